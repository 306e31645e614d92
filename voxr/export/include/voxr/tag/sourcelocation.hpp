#pragma once
// Source locations: handler tags of kind SOURCE_LOCATION that say where in the model an IR object
// comes from, and the means by which new IR takes the location of the IR it replaces.
//
// Every context has a source-location handler registered from its creation (a host may put its own
// in its place). While a TagCreatorSourceLocationPropagator lives, every object that a factory makes
// (cg_obj_created) takes a copy of the propagator's location.

#include "voxr/tag/tag.hpp"

namespace CG {

class TagSourceLocation : public Tag {
  public:
    // Strings are context strings (or null).
    TagSourceLocation(const char* aPath, int aLine, int aColumn, const char* aFunction = nullptr,
                      const char* aSid = nullptr)
        : fPath(aPath), fFunction(aFunction), fSid(aSid), fLine(aLine), fColumn(aColumn) {}

    Kind kind() const override { return SOURCE_LOCATION; }
    Tag* clone(MemPool* aPool) const override { return new (aPool) TagSourceLocation(*this); }
    StringBuffer toPrettyPrintString() const override { return toString(); }

    // "path:line:column" (what is known of it); empty for a location that knows nothing.
    StringBuffer toString() const;
    // The model element's identifier, or "" when there is none.
    const char* getSIDStr() const { return fSid ? fSid : ""; }
    const char* path() const { return fPath; }
    const char* functionName() const { return fFunction; }
    int line() const { return fLine; }
    int column() const { return fColumn; }
    virtual bool isDummy() const { return false; }

  private:
    const char* fPath;
    const char* fFunction;
    const char* fSid;
    int fLine;
    int fColumn;
};

// A location that stands for "none": objects made under it get no real location.
class TagSourceLocationDummy : public TagSourceLocation {
  public:
    TagSourceLocationDummy() : TagSourceLocation(nullptr, 0, 0) {}
    Tag* clone(MemPool* aPool) const override { return new (aPool) TagSourceLocationDummy(*this); }
    bool isDummy() const override { return true; }
};

class TagHandlerForSourceLocation : public TagHandler {
  public:
    int kind() const override { return Tag::SOURCE_LOCATION; }
    // New objects take a copy of the current location, if there is one.
    void created(CG_Obj* aObj) override;

    // Gives aObj a copy of aTag as its location (replacing the one it had).
    virtual void attachTag(CG_Obj* aObj, const Tag* aTag);
    // The location that new objects take (null: none).
    virtual const Tag* currentSource() const { return fCurrent; }
    virtual void setCurrentSource(const Tag* aTag) { fCurrent = aTag; }
    virtual bool isDebuggingEnabled() const { return fDebugging; }
    virtual void enableDebugging(bool aOn) { fDebugging = aOn; }
    virtual void setLocationType(int aType) { fLocationType = aType; }
    int locationType() const { return fLocationType; }

    TagSourceLocation* getLocation(const CG_Obj* aObj) const {
        return static_cast<TagSourceLocation*>(getTag(aObj));
    }
    // The source-location handler registered in aCtx, when it is one of this class.
    static TagHandlerForSourceLocation* of(const CG_Ctx* aCtx);

  private:
    const Tag* fCurrent = nullptr;
    bool fDebugging = false;
    int fLocationType = 0;
};

// While it lives, IR made in the object's context takes the object's source location. Propagators
// nest; each gives back the location that was current before it.
class TagCreatorSourceLocationPropagator {
  public:
    explicit TagCreatorSourceLocationPropagator(const CG_Obj* aObj, bool aEnabled = true);
    // Propagates aTag itself (a dummy, for instance) in aCtx.
    TagCreatorSourceLocationPropagator(CG_Ctx* aCtx, const Tag* aTag);
    ~TagCreatorSourceLocationPropagator() { disable(); }
    TagCreatorSourceLocationPropagator(const TagCreatorSourceLocationPropagator&) = delete;
    TagCreatorSourceLocationPropagator& operator=(const TagCreatorSourceLocationPropagator&) = delete;
    // Gives back the previous location now.
    void disable();

  private:
    void start(TagHandlerForSourceLocation* aHandler, const Tag* aTag);
    TagHandlerForSourceLocation* fHandler = nullptr;
    const Tag* fSaved = nullptr;
};

// aNew was made from aOld: it takes the tags that follow derivation (its source location among them).
inline void deriveTag(CG_Obj* aNew, const CG_Obj* aOld) {
    if (aNew)
        aNew->derivedFrom(aOld);
}
// Drops the object's source location.
void cleanTagOnObj(CG_Obj* aObj);
// Replaces the object's source location by a dummy one.
void replaceTagWithDummy(CG_Obj* aObj);

// Block-diagram tags: what the model says of an object (kind DREVANT).
class TagDrevant : public Tag {
  public:
    enum DrevantTagValue {
#define CG_DREVANT_VALUE(name, code, text) name = code,
#include "voxr/tag/drevantvalue.def"
    };
    explicit TagDrevant(DrevantTagValue aValue = DREVANT_NONE) : fValue(aValue) {}
    Kind kind() const override {
        return DREVANT;
    }
    Tag* clone(MemPool* aPool) const override {
        return new (aPool) TagDrevant(*this);
    }
    StringBuffer toPrettyPrintString() const override;
    DrevantTagValue value() const {
        return fValue;
    }
    void setValue(DrevantTagValue aValue) {
        fValue = aValue;
    }

  private:
    DrevantTagValue fValue;
};

class TagHandlerForDrevant : public TagHandler {
  public:
    int kind() const override { return Tag::DREVANT; }
    void destroyed(const CG_Obj* /*aObj*/) override { ++fDestroyedNotices; }
    // Tags aObj with a new TagDrevant of aValue.
    void putValue(CG_Obj* aObj, TagDrevant::DrevantTagValue aValue);
    // The value of aObj's block-diagram tag (DREVANT_NONE when it has none).
    TagDrevant::DrevantTagValue valueOf(const CG_Obj* aObj) const;
    int destroyedNotices() const { return fDestroyedNotices; }

    // The handler registered for kind DREVANT in aCtx; one is made (in the context's pool) and
    // registered when there is none. Null when another class holds the kind.
    static TagHandlerForDrevant* ensure(CG_Ctx* aCtx);

  private:
    int fDestroyedNotices = 0;
};

} // namespace CG
