#pragma once
// A dense numbering of the variables of one function that an analysis tracks (liveness, variable
// equivalence, interference). Variables the function's alias information may alias get no number:
// no bit-vector analysis can follow them.
//
// Numbers follow the first reference in the statements taken in topological order (each statement's
// operand trees in pre-order); then come the requested variables the code does not refer to, then the
// io variables it does not refer to. In ANALYZE_GLOBALS mode a referenced variable that is neither
// requested nor io is numbered too and listed among the globals; in DONT_ANALYZE_GLOBALS it gets none.
// The index describes the function as it was built; it does not follow later edits.

#include "voxr/base/ref.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

struct MemPool;

namespace CG {
class Fcn;
class Type;
class Var;
class ModRefInfo;
} // namespace CG

namespace CG::analysis {

class AnalyzableVarsIndex {
  public:
    enum GlobalsMode { DONT_ANALYZE_GLOBALS = 0, ANALYZE_GLOBALS = 1 };

    // aRequested null: every local variable of the function is requested. Globals need mod-ref
    // information (what a call does to them); without it, the records of the context's mod-ref
    // manager are taken when there is one.
    AnalyzableVarsIndex(Fcn* aFcn, ModRefInfo* aModRefInfo, IdSet<Var*>* aRequested, GlobalsMode aGlobals);
    ~AnalyzableVarsIndex();
    AnalyzableVarsIndex(const AnalyzableVarsIndex&) = delete;
    AnalyzableVarsIndex& operator=(const AnalyzableVarsIndex&) = delete;

    Fcn* fcn() const { return fFcn; }
    ModRefInfo* modRefInfo() const { return fModRefInfo; }
    bool isRequested(Var* aVar) const { return fRequested->contains(aVar); }
    // A candidate (requested) variable: a local of the function unless a set was given.
    bool isLocal(Var* aVar) const { return isRequested(aVar); }
    int numVars() const { return fSize; }
    Var* getVar(int aIndex) const;
    // The number of a variable; reports and answers -1 when it has none.
    int getIndex(Var* aVar) const;
    bool hasIndex(Var* aVar) const { return fNumbers->containsKey(aVar); }
    bool isAnalyzable(Var* aVar) const { return hasIndex(aVar); }
    // hasIndex and getIndex in one look-up: false, aOut untouched, for a variable without number.
    bool findIndex(Var* aVar, int& aOut) const { return fNumbers->get(aVar, aOut); }
    int numGlobals() const { return fNumGlobals; }
    Var* getGlobal(int aIndex) const;

  protected:
    MemPool* pool() const { return fPool; }

  private:
    void consider(Var* aVar);
    void number(Var* aVar);

    MemPool* fPool;
    Fcn* fFcn;
    ModRefInfo* fModRefInfo;
    Ref<ModRefInfo> fHeldModRef; // the manager's, when it supplied the records
    GlobalsMode fAnalyzeGlobals;
    IdSet<Var*>* fRequested;
    bool fOwnsRequested;
    IdMap<Var*, int>* fNumbers;
    Var** fVars = nullptr;
    int fSize = 0;
    int fCapacity = 0;
    Var** fGlobals = nullptr;
    int fNumGlobals = 0;
    int fGlobalsCapacity = 0;
};

// The numbering with a type class per variable: variables of equal types (compared with every
// option off) share a class, numbered in order of the variables' numbers. An alias-safe pointer
// variable is classed by the type it points to (it stands for the storage it points to) and is listed
// among the alias-safe pointers. Storage can be shared only within a class.
class AnalyzableTypedVarsIndex : public AnalyzableVarsIndex {
  public:
    AnalyzableTypedVarsIndex(Fcn* aFcn, ModRefInfo* aModRefInfo, IdSet<Var*>* aRequested, GlobalsMode aGlobals);
    ~AnalyzableTypedVarsIndex();

    unsigned typeClass(int aIndex) const;
    bool sameTypeClass(int aI, int aJ) const;
    int numTypeClasses() const { return fNumClasses; }
    // The type a class stands for (the first variable's type, or its pointee).
    Type* classType(int aClass) const;
    // Numbered by its pointee's type.
    bool isAliasSafePointer(Var* aVar) const { return fAliasSafePointers && fAliasSafePointers->contains(aVar); }
    const IdSet<Var*>* aliasSafePointers() const { return fAliasSafePointers; }

  private:
    unsigned* fClasses = nullptr;
    Type** fTypes = nullptr;
    int fNumClasses = 0;
    IdSet<Var*>* fAliasSafePointers = nullptr;
};

} // namespace CG::analysis
