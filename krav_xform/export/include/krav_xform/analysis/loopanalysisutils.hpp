#pragma once
// Memory references as the loop analyzer records them.
//
// An access component is one level of the way a reference reaches into its base variable: a matrix
// subscript (A(i,j)) or a structure member selection (s.f). The components of one reference form a
// chain that starts next to the base variable and runs outward: for A(i).f(j) the top component is
// the subscript (i) on A, its next component the member f, whose field component is the subscript
// (j). An access descriptor is one reference of a statement: the variable it reaches (or other
// memory), the expression it stands at, read or write, certain or possible, and its chain.
// Everything here lives in an IR memory pool and is destroyed with poolDelete; a chain is owned by its
// descriptor (or by the component of the level before).

#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/tools/indexinfo.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {
class Expr;
class MatrixSubExpr;
class MatrixType;
class StructMemberExpr;
class StructType;
class Var;
namespace analysis {

// Comparator tag of lists whose values are never compared.
struct DummyComparator {};

enum AccessComponentType : int { MatSubComponentType = 0, StructMemberComponentType = 1 };

class MatSubComponent;
class StructMemberComponent;

class AccessComponent {
  public:
    explicit AccessComponent(AccessComponentType aType) : fType(aType) {}
    AccessComponent(const AccessComponent&) = default;
    AccessComponent& operator=(const AccessComponent&) = default;
    virtual ~AccessComponent() = default;

    virtual bool analyzable() const { return !fInscrutable; }
    // The subscripts of this level (not of the levels after it) name aVar.
    virtual bool offsetDependsOnVar(Var* aVar) const = 0;
    // The long form (aCompact false) indents by aIndent blanks; the compact form writes this level on
    // one line, the rest of the chain always in the long form.
    virtual void toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const = 0;
    virtual void dump() const = 0;

    AccessComponentType type() const { return fType; }
    bool inscrutable() const { return fInscrutable; }
    void setInscrutable(bool aValue) { fInscrutable = aValue; }
    // Null (after a report) when the component is of the other kind.
    const MatSubComponent* castToMatSubComponent() const;
    const StructMemberComponent* castToStructMemberComponent() const;
    // A deep copy from aPool.
    AccessComponent* clone(MemPool* aPool) const;
    // An inscrutable component equals nothing, itself included. With aDeep the levels after this one
    // take part too.
    bool equal(const AccessComponent& aOther, bool aDeep) const;
    // The long form at indentation 0, on the heap (free it).
    char* dumpToCStr() const;

  private:
    AccessComponentType fType;
    bool fInscrutable = false;
};

class MatSubComponent : public AccessComponent {
  public:
    MatSubComponent(const MatrixSubExpr* aMatSubExpr, MemPool* aPool);
    MatSubComponent(const MatSubComponent& aOther, MemPool* aPool);
    ~MatSubComponent() override = default; // the next component, then the items

    // One item per subscript, in subscript order.
    IndexingItemArray& indices() const { return *fIndices; }
    const MatrixSubExpr* matSubExpr() const { return fMatSubExpr; }
    AccessComponent* getNextComponent() const { return fNextComponent.get(); }
    // Takes aComp; the previous next component is destroyed.
    void setNextComponent(AccessComponent* aComp, MemPool* aPool);
    // One subscript into a matrix of two or more dimensions (linear indexing in storage order).
    bool flattened() const { return fFlattened; }
    void setFlattened() { fFlattened = true; }
    // The matrix type indexed (through a pointer), or null.
    MatrixType* getMatrixType() const;
    // Both index matrices of the same type; false when either has no matrix type.
    bool matTypesConsistent(const MatSubComponent& aOther) const;

    bool analyzable() const override;
    bool offsetDependsOnVar(Var* aVar) const override;
    bool equal(const MatSubComponent& aOther, bool aDeep) const;
    void toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const override;
    void dump() const override;

  private:
    PoolOwnedPtr<IndexingItemArray> fIndices;
    PoolOwnedPtr<AccessComponent> fNextComponent;
    const MatrixSubExpr* fMatSubExpr;
    bool fFlattened = false;
};

class StructMemberComponent : public AccessComponent {
  public:
    using ComponentArray = Array<AccessComponent*, IdComparator<AccessComponent*>, 1>;
    using FlagArray = Array<bool, IdComparator<bool>, 1>;

    StructMemberComponent(const StructMemberExpr* aExpr, MemPool* aPool);
    StructMemberComponent(const StructMemberComponent& aOther, MemPool* aPool);
    ~StructMemberComponent() override;

    const StructMemberExpr* structMemberExpr() const { return fStructMemberExpr; }
    const ComponentArray& fieldComponents() const { return fFieldComponents; }
    const FlagArray& fields() const { return fFields; }
    // The structure type selected from (through a pointer), or null.
    StructType* getStructType() const;
    // Selects the field and takes aComp as its component (a component already there is kept alive:
    // each field is added once).
    void addFieldComponent(int aFieldIndex, AccessComponent* aComp);
    void clearFields(MemPool* aPool);

    bool offsetDependsOnVar(Var* aVar) const override;
    bool equal(const StructMemberComponent& aOther, bool aDeep) const;
    void toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const override;
    void dump() const override;

  private:
    int numFields() const;
    const StructMemberExpr* fStructMemberExpr;
    ComponentArray fFieldComponents;
    FlagArray fFields;
};

// Walks a chain from its top component: a subscript leads to its next component, a member to its one
// field component.
class AccessComponentIterator {
  public:
    explicit AccessComponentIterator(AccessComponent* aTop) : fCurrent(aTop) {}
    AccessComponent* current() const { return fCurrent; }
    bool done() const { return fCurrent == nullptr; }
    void advance();

  private:
    AccessComponent* fCurrent;
};

using AccessComponentArray = Array<AccessComponent*, IdComparator<AccessComponent*>, 1>;

class AccessDesc {
  public:
    AccessDesc(MemPool* aPool, bool aIsWrite) : fPool(aPool), fIsWrite(aIsWrite) {}
    AccessDesc(const AccessDesc& aOther, MemPool* aPool);
    AccessDesc& operator=(const AccessDesc&) = delete;
    ~AccessDesc() = default; // the chain goes with fTopComponent

    AccessDesc* clone(MemPool* aPool) const;
    // Null: memory other than a known variable.
    Var* baseVar() const { return fBaseVar; }
    void setBaseVar(Var* aBaseVar);
    void setUnknownVar() { fBaseVar = nullptr; }
    Expr* accessExpr() const;
    void setAccessExpr(Expr* aExpr);
    AccessComponent* getTopComponent() const { return fTopComponent.get(); }
    void setTopComponent(AccessComponent* aComp, MemPool* aPool);
    bool isWrite() const { return fIsWrite; }
    // For the maker of a descriptor, before it is recorded.
    void setIsWrite(bool aValue) { fIsWrite = aValue; }
    bool mustAccess() const { return fMustAccess; }
    void setMustAccess(bool aValue) { fMustAccess = aValue; }
    bool isDimsExpr() const { return fIsDimsExpr; }
    void markDimsExpr() { fIsDimsExpr = true; }

    // The components in walking order, in a new array from aPool that the caller destroys (poolDelete).
    AccessComponentArray* accessComponents(MemPool* aPool) const;
    // Adds, per loop level, the number of subscripts of the top level whose index uses it; a member's
    // fields are alternatives (the largest count of them counts). Needs a top component.
    void getMivInfo(IdMap<int, int>& aMap) const;

    void toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const;
    void dump() const;
    // The long form at indentation 0, on the heap (free it).
    const char* dumpToCStr() const;

  private:
    static void getMivHelper(IdMap<int, int>& aMap, AccessComponent* aComponent, MemPool* aPool);

    PoolOwnedPtr<AccessComponent> fTopComponent;
    Expr* fAccessExpr = nullptr;
    MemPool* fPool;
    Var* fBaseVar = nullptr;
    bool fIsWrite;
    bool fIsDimsExpr = false;
    bool fMustAccess = true;
};

using AccessDescList = LinkedList<AccessDesc*, DummyComparator>;

} // namespace analysis
} // namespace CG
