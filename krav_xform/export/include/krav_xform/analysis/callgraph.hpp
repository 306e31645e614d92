#pragma once
// CG::CallGraph: which functions of a scope (and of its nested scopes) call which, one edge per call
// site. It answers callers, callees and the call nodes of each edge, root functions (nobody calls
// them), start functions (exported), escaping functions (their address is taken), unreachable
// functions, recursion cycles and a topological order that lists callers before callees.
//
// The derived sets are computed on first request and kept until Refresh; they do not follow IR edits.
// Every set and array handed out belongs to the graph (or, for topological and reachableFcns, to the
// pool the caller gives).

#include <unordered_map>
#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/set.hpp"

struct CG_Ctx;

namespace CG {

class Const;
class Fcn;
class Node;
class Scope;

// Chooses which functions of a scope a call graph with entry functions takes in.
class FcnFilter {
  public:
    virtual ~FcnFilter() = default;
    virtual bool accept(Fcn* aFcn) const = 0;
};

class CallGraph {
  public:
    explicit CallGraph(Scope* aScope);
    // Only the entry functions and what they reach (through calls to functions aFilter accepts; a
    // null filter accepts all).
    CallGraph(Scope* aScope, GrowableArray<Fcn*>* aEntryFcns, FcnFilter* aFilter);
    ~CallGraph();
    // The graph owns its pool and caches: a copy would free them twice.
    CallGraph(const CallGraph&) = delete;
    CallGraph& operator=(const CallGraph&) = delete;

    void Refresh(Scope* aScope);
    void Refresh();

    int numFcns() const { return static_cast<int>(fNodes.size()); }
    bool hasFcn(const Const* aFcn) const { return fIndex.count(aFcn) != 0; }

    const IdSet<Node*>* getCallNodesInCaller(Const* aFcn);
    const IdSet<Node*>* getCallNodesToCallee(Const* aFcn);
    const IdSet<Const*>* getCallees(Const* aFcn);
    const IdSet<Const*>* getCallers(Const* aFcn);
    Const* getCallee(Node* aCallNode);
    Const* getCaller(Node* aCallNode);

    IdSet<Const*>* getRootFcns();
    bool isFcnRoot(Const* aFcn);
    IdSet<Fcn*>* getStartFcns();
    IdSet<Fcn*>* getEscapingFcns();
    void addEscapingFcnsToStartFcns();
    IdSet<Const*>* getUnreachableFcns(IdSet<Fcn*>* aStartFcns);
    IdSet<Const*>* getUnreachableFcns();

    // Strongly connected components with a cycle (more than one function, or one that calls itself):
    // one array of the component's function constants each, in the order its functions were found.
    IdSet<PtrXarray_struct*>* getCycles();
    bool isFcnInCycle(Const* aFcn);

    // The graph itself, for printers: nodes 0 .. numFcns() - 1 in the order they were made, each with
    // its out-edges in call-site order. The handles identify a node or an edge until Refresh.
    Fcn* fcnOfNode(int aNode) const { return fNodes[aNode].fcn; }
    int numOutEdges(int aNode) const { return static_cast<int>(fNodes[aNode].out.size()); }
    int outEdgeTarget(int aNode, int aK) const { return fEdges[fNodes[aNode].out[aK]].dst; }
    const void* nodeHandle(int aNode) const { return &fNodes[aNode]; }
    const void* outEdgeHandle(int aNode, int aK) const { return &fEdges[fNodes[aNode].out[aK]]; }

    // Callers before callees; on a cycle the function entered first comes first.
    Array<Const*>* topological(MemPool* aPool);
    // The same over the functions reachable from aStart.
    Array<Const*>* topological(MemPool* aPool, Const* aStart);

    // Every function referred to (called or addressed) from the roots, transitively; in the pool of aRoots.
    static IdSet<Fcn*>* reachableFcns(Array<Fcn*> const& aRoots);

  private:
    struct GraphNode {
        Fcn* fcn;
        std::vector<int> out; // edge numbers, in call-site order
        std::vector<int> in;
        bool visited;
    };
    struct GraphEdge {
        int src, dst;
        Node* call;
    };
    enum CacheKind { kCallNodesIn = 0, kCallees = 1, kCallNodesTo = 2, kCallers = 3 };

    void initializeCallGraph();
    void destroyCallGraph();
    int nodeOf(const Const* aFcn) const;
    int resetVisited();
    void markReachable(int aNode);
    void topologicalTraverse(int aNode, GrowableArray<Const*>& aOut);
    void computeCycles();
    template <class Set> Set* cached(int aKind, Const* aFcn);

    Scope* fScope;
    CG_Ctx* fCtx = nullptr;
    MemPool* fPool = nullptr;
    GrowableArray<Fcn*>* fEntryFcns = nullptr;
    FcnFilter* fFilter = nullptr;
    std::vector<GraphNode> fNodes;
    std::vector<GraphEdge> fEdges;
    std::unordered_map<const Const*, int> fIndex;
    std::unordered_map<const Node*, int> fCallEdge;
    std::unordered_map<const Const*, void*> fCaches[4];
    IdSet<Const*>* fRootFcns = nullptr;
    IdSet<Fcn*>* fStartFcns = nullptr;
    IdSet<Fcn*>* fEscapingFcns = nullptr;
    bool fCyclesDone = false;
    std::vector<std::vector<int>> fComponents; // the cyclic ones, as node numbers
    IdSet<PtrXarray_struct*>* fCycles = nullptr;
    std::vector<char> fInCycle;
};

} // namespace CG
