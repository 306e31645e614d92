#pragma once
// Which variables of a function may not share storage: two interfere when one is defined or used
// while the other is live. Built backwards over the statements with the liveness iterator, as one
// bit vector per variable over the dense numbering of a typed index; variables of different type
// classes always interfere. Passes that share storage merge the rows of the variables they join.

#include <string>
#include <vector>

#include "voxr/base/ref.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/map/map.hpp"

struct MemPool;

namespace CG {
class BitVector;
class Expr;
class Fcn;
class GlobalVarSet;
class Node;
class Stmt;
class Var;
} // namespace CG

namespace CG::analysis {

class AnalyzableTypedVarsIndex;
class LivenessIterator;

struct InterferenceGraphOptions {
    bool noLiveInAtOutputs = false; // outputs of a call are not charged with its live-in set
    int matrixPointerMode = 0;      // 1: pointers to matrices assigned element-wise are places
};

class InterferenceGraph {
  public:
    // Per assignment or memory-copy call, the variables the defined one need not interfere with
    // (variable equivalence's copy classes are such a map).
    using Exclusions = IdMap<Expr*, Array<unsigned int>*>;
    using Options = InterferenceGraphOptions;

    // aExclusions may be null; the index, the exclusions and the liveness must outlive the graph.
    InterferenceGraph(Fcn* aFcn, AnalyzableTypedVarsIndex* aIndex, const Exclusions* aExclusions,
                      LivenessIterator* aLiveness, Options aOptions = Options());
    ~InterferenceGraph();
    InterferenceGraph(const InterferenceGraph&) = delete;
    InterferenceGraph& operator=(const InterferenceGraph&) = delete;

    void build();
    bool interferes(int aI, int aJ) const;
    void addInterference(Var* aA, Var* aB);
    // aRemove's neighbours become aKeep's; aRemove's row goes.
    void merge(int aKeep, int aRemove);
    int degree(int aI) const;
    // Over all ordered pairs: 1 for different type classes, else whether they interfere.
    long long numInterferences() const;
    void dumpToString(std::string& aOut) const;
    void dumpToFile(const char* aPath) const;

  private:
    // The walks of a statement: a value walk, the walk of a place whose base is only addressed, and
    // the definition of a place.
    enum class Task : unsigned char { Walk, Place, Define };
    struct Pending {
        Node* node;
        Task task;
    };
    void run(Node* aExpr, Task aTask);
    void push(Node* aNode, Task aTask);
    void stmt(Stmt* aStmt);
    void walk(Node* aExpr);
    void walkPlace(Node* aExpr);
    void definePlace(Node* aExpr);
    void call(Expr* aCall);
    void assignment(Expr* aAssign);
    void arguments(Expr* aCall);
    void chargeWrittenGlobals(Expr* aCall);
    void charge(Var* aVar, const BitVector* aSet);
    void chargeAllIn(Node* aTree);
    bool elementWise(Node* aExpr) const;
    bool row(int aI, int aJ) const;
    void finalize();

    Fcn* fFcn;
    MemPool* fPool;
    AnalyzableTypedVarsIndex* fIndex;
    const Exclusions* fExclusions;
    LivenessIterator* fLiveness;
    Options fOptions;
    unsigned fNumVars;
    BitVector** fRows;
    Ref<GlobalVarSet> fCachedGlobals;
    BitVector* fCachedLive;
    unsigned long long fCachedCount = 0;
    BitVector* fScratch;
    BitVector* fJoined; // the live set of a call joined with the cached one
    std::vector<Pending> fStack;
    BitVector* fLiveOut = nullptr; // of the statement being processed
    BitVector* fLiveIn = nullptr;
};

} // namespace CG::analysis
