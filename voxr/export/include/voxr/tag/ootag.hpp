#pragma once
// The object-oriented tag (kind OBJECT_ORIENTED): what a plain struct, function type or function keeps
// of the class, method type or method it was lowered from, so that raising can make it again.
//  - on a struct type: the visibility of each field, in field order;
//  - on a function type: the type owning the method (a class, or a struct standing for one) and the
//    method kind;
//  - on a function: its visibility.
// Types are unique per context, so a struct's tag is shared by every use of that struct.

#include "voxr/tag/tag.hpp"
#include "voxr/type/type.hpp"

namespace CG {

// A fixed array of visibilities whose index is checked on every access.
class VisibilityArray {
  public:
    VisibilityArray() = default;
    VisibilityArray(Visibility* aItems, int aSize) : fItems(aItems), fSize(aSize) {}
    int size() const { return fSize; }
    Visibility get(int aIndex) const;
    Visibility operator[](int aIndex) const { return get(aIndex); }

  private:
    friend class OOTag;
    Visibility* fItems = nullptr;
    int fSize = 0;
};

class OOTag final : public Tag {
  public:
    OOTag() = default;
    OOTag(const OOTag&) = delete;
    OOTag& operator=(const OOTag&) = delete;
    ~OOTag() override = default;
    Kind kind() const override { return OBJECT_ORIENTED; }
    Tag* clone(MemPool* aPool) const override;
    StringBuffer toPrettyPrintString() const override;

    bool hasFieldVisibilities() const { return fHasFields; }
    const VisibilityArray& fieldVisibilities() const { return fFields; }
    // Function types: the owning type (null when the tag says nothing of a method).
    Type* owningType() const { return fOwner; }
    MethodKind methodKind() const { return fMethodKind; }
    bool hasVisibility() const { return fHasVisibility; }
    Visibility visibility() const { return fVisibility; }

  private:
    friend class OOTagHandler;
    OOTag* copyInto(MemPool* aPool) const;
    VisibilityArray fFields;
    bool fHasFields = false;
    Type* fOwner = nullptr;
    MethodKind fMethodKind = MethodKind::Ordinary;
    bool fHasVisibility = false;
    Visibility fVisibility = Visibility::Public;
};

class OOTagHandler final : public TagHandler {
  public:
    int kind() const override { return Tag::OBJECT_ORIENTED; }
    // A derived object keeps the tag only when it is of the same sort (a struct from a struct, ...):
    // a class raised from a tagged struct does not carry the struct's tag.
    void derived(CG_Obj* aNew, const CG_Obj* aOld) override;

    // Each setter keeps the other parts of the object's tag.
    void setFieldVisibilities(Type* aStruct, const Visibility* aVisibilities, int aNumFields);
    void setMethodOwner(Type* aFcnType, Type* aOwner, MethodKind aKind);
    void setVisibility(CG_Obj* aFcn, Visibility aVisibility);
    // Drops the owner and kind of a function type's tag (the tag goes when nothing else is left).
    void clearMethodOwner(Type* aFcnType);

    // The tag of aObj (the handler need not be registered to read it), or null.
    static const OOTag* tagOf(const CG_Obj* aObj);
    // The handler registered for the kind, or null.
    static OOTagHandler* of(CG_Ctx* aCtx);
    // The registered handler; one is made in the context's pool and registered when there is none.
    // Null when another class holds the kind.
    static OOTagHandler* ensure(CG_Ctx* aCtx);

  private:
    OOTag* editable(CG_Obj* aObj);
};

const char* cg_visibility_name(Visibility aVisibility);
const char* cg_method_kind_name(MethodKind aKind);

} // namespace CG
