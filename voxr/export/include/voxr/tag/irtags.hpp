#pragma once
// Tag classes that the IR library defines for the passes (each its own category).

#include <list>

#include "voxr/tag/tag.hpp"
#include "voxr/type/type.hpp"

namespace CG {

// A check node that no value can pass: the check always fails.
class CheckNodeAlwaysFalseTag : public GenericTagCategory<CheckNodeAlwaysFalseTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override { return StringBuffer("CheckNodeAlwaysFalse"); }
};

// A check node that lets its value through unchanged.
class CheckNodePassThroughTag : public GenericTagCategory<CheckNodePassThroughTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override { return StringBuffer("CheckNodePassThrough"); }
};

// A memory-copy call: which arguments are destination (lhs) and source (rhs), and whether the whole
// destination is written.
class MemcpyCompleteCopyTag : public GenericTagCategory<MemcpyCompleteCopyTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override;

    void setArgIndex(int aLhs, int aRhs) {
        fLhsArgIndex = aLhs;
        fRhsArgIndex = aRhs;
    }
    int lhsArgIndex() const { return fLhsArgIndex; }
    int rhsArgIndex() const { return fRhsArgIndex; }
    bool isCompleteCopy() const { return fComplete; }
    void setIsCompleteCopy(bool aOn) { fComplete = aOn; }

  private:
    int fLhsArgIndex = 0;
    int fRhsArgIndex = 1;
    bool fComplete = false;
};

// Facts about a call: which of its input arguments the callee only reads.
class JRKCallExprInfoTag : public GenericTagCategory<JRKCallExprInfoTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    bool isReadOnlyInputArg(int aIndex) const {
        return aIndex >= 0 && aIndex < 64 && ((fReadOnly >> aIndex) & 1u);
    }
    void setReadOnlyInputArg(int aIndex, bool aOn = true) {
        if (aIndex < 0 || aIndex >= 64)
            return;
        const unsigned long long bit = 1ull << aIndex;
        fReadOnly = aOn ? (fReadOnly | bit) : (fReadOnly & ~bit);
    }

  private:
    unsigned long long fReadOnly = 0;
};

// A call resolved through the target library lookup.
class TagCrlLookup : public GenericTagCategory<TagCrlLookup> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
};

// A variable that came into its function by inlining.
class VarIsFromInlinedFcnTag : public GenericTagCategory<VarIsFromInlinedFcnTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
};

// How parallel code treats a variable or a function: a thread-spilled or thread-persistent variable
// keeps a copy per thread of its own (no private or firstprivate copy is made of it), and a maintenance
// function may write through pointers to exported types inside parallel loops.
class ParallelClassifierTag : public GenericTagCategory<ParallelClassifierTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    static bool isVarThreadSpilled(const CG_Obj* aVar) {
        const ParallelClassifierTag* t = aVar ? getTagIfReg(aVar) : nullptr;
        return t && t->fThreadSpilled;
    }
    static bool isVarThreadPersistent(const CG_Obj* aVar) {
        const ParallelClassifierTag* t = aVar ? getTagIfReg(aVar) : nullptr;
        return t && t->fThreadPersistent;
    }
    static bool isMaintenanceFunction(const CG_Obj* aFcn) {
        const ParallelClassifierTag* t = aFcn ? getTagIfReg(aFcn) : nullptr;
        return t && t->fMaintenance;
    }
    bool fThreadSpilled = false;
    bool fThreadPersistent = false;
    bool fMaintenance = false;
};

// A constant that enumeration lowering made from an enumeration constant: the ordinals it held and
// the name of the constant it replaces (null when that one had none).
class WasEnumConstTag : public GenericTagCategory<WasEnumConstTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override;

    const std::list<int>& ordinals() const { return fOrdinals; }
    void setOrdinals(const std::list<int>& aOrdinals) { fOrdinals = aOrdinals; }
    const char* name() const { return fName; }
    void setName(const char* aName) { fName = aName; }
    const char* generatedName() const { return fGeneratedName; }
    void setGeneratedName(const char* aName) { fGeneratedName = aName; }

  private:
    std::list<int> fOrdinals;
    const char* fName = nullptr;          // a context string
    const char* fGeneratedName = nullptr; // a context string
};

// An integer storage type that enumeration lowering made for an enumeration type: the enumeration and
// its hash, so that raising finds it again.
class WasEnumTypeTag : public GenericTagCategory<WasEnumTypeTag> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override;

    Type* originalType() const { return fOriginalType; }
    std::size_t originalTypeHash() const { return fOriginalTypeHash; }
    void setOriginalType(Type* aType);

  private:
    Type* fOriginalType = nullptr;
    std::size_t fOriginalTypeHash = 0;
};

// An enumeration type that is to be written as a C enumeration.
class TagCEnumType : public GenericTagCategory<TagCEnumType> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
};

// Where a variable comes from, and the names of the variables merged into it. Origin 2 is a user
// variable (never merged away); a variable without the tag has origin 0.
class OriginTag : public GenericTagCategory<OriginTag> {
  public:
    enum Origin { GENERATED = 0, DERIVED = 1, USER = 2 };

    OriginTag() = default;
    OriginTag(const OriginTag& aOther);
    ~OriginTag() override;
    Tag* clone(MemPool* aPool) const override;
    StringBuffer toPrettyPrintString() const override;

    static Origin origin(const CG_Obj* aVar);
    static void setOrigin(const CG_Obj* aVar, Origin aOrigin);
    static Origin maxOrigin(const CG_Obj* aA, const CG_Obj* aB);
    // aVar now also stands for aFrom: it takes the greater origin.
    static void pushOrigin(const CG_Obj* aVar, const CG_Obj* aFrom);
    // The same, recording aRemoved's name (and the names it had recorded) on aKept.
    static void pushNameAndOrigin(const CG_Obj* aKept, const CG_Obj* aRemoved);

    Origin value() const { return fOrigin; }
    int numNames() const;
    const char* name(int aIndex) const; // in the order recorded

  private:
    struct NameCell {
        const char* name;
        NameCell* next;
    };
    void addName(const char* aName);
    static OriginTag* tagFor(const CG_Obj* aVar);

    Origin fOrigin = GENERATED;
    NameCell* fNames = nullptr; // in the tag's own pool
    NameCell* fLastName = nullptr;
};

} // namespace CG
