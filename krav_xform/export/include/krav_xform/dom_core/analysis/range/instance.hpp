#pragma once
// One analysis of one function in one calling context of the whole-program range analysis, and the
// graph that links instances by the call sites that reach them. The engine creates, links and
// destroys instances; the graph tells it which instance a call site reached before, who calls an
// instance, and which instances no call site reaches any more.

#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

struct MemPool;
struct CG_Graph;
struct CG_GraphNode;
struct CG_GraphEdge;

namespace CG {
class Fcn;
class AbstractCallExpr;
} // namespace CG

namespace CG::analysis::range {

class Env;
class LocalAnalysisImpl;

// A plain record: the engine fills it and frees it.
class Instance {
  public:
    Instance(CG::Fcn* aFcn, Env* aEnv, LocalAnalysisImpl* aLocalAnalysis)
        : fFcn(aFcn), fEnv(aEnv), fLocalAnalysis(aLocalAnalysis) {}

    CG::Fcn* getFcn() const { return fFcn; }
    Env* getEnv() const { return fEnv; }
    LocalAnalysisImpl* getLocalAnalysis() const { return fLocalAnalysis; }
    bool inProgress() const { return fActive; }
    bool globalsChanged() const { return fGlobalsChanged; }
    bool isRecursive() const { return fRecursive; }
    bool isNarrowed() const { return fNarrowed; }
    void setActive(bool aOn) { fActive = aOn; }
    void setGlobalsChanged(bool aOn) { fGlobalsChanged = aOn; }
    void setRecursive(bool aOn) { fRecursive = aOn; }
    void setNarrowed(bool aOn) { fNarrowed = aOn; }
    // The next instance of the same function further down the engine's instance stack.
    Instance* outerActive() const { return fOuterActive; }
    void setOuterActive(Instance* aIns) { fOuterActive = aIns; }

  private:
    CG::Fcn* fFcn;
    Env* fEnv;
    LocalAnalysisImpl* fLocalAnalysis;
    Instance* fOuterActive = nullptr;
    bool fActive = false;
    bool fGlobalsChanged = false;
    bool fRecursive = false;
    bool fNarrowed = false;
};

// Nodes are instances, edges call sites; a root without an instance leads to the entry instances.
// Between one caller and one call site there is at most one edge; after detachChild the edge has no
// destination until the next addEdge for the same caller and call site.
class InstanceGraph {
  public:
    explicit InstanceGraph(MemPool* aPool);
    ~InstanceGraph();
    InstanceGraph(const InstanceGraph&) = delete;
    InstanceGraph& operator=(const InstanceGraph&) = delete;

    void addRoot(Instance* aChild) { addEdge(nullptr, aChild, nullptr); }
    void addEdge(Instance* aCaller, Instance* aChild, CG::AbstractCallExpr* aCall);
    // The child the call site led to, now without an edge destination; null when the call site had no edge.
    Instance* detachChild(Instance* aCaller, CG::AbstractCallExpr* aCall);
    Instance* childOf(Instance* aCaller, CG::AbstractCallExpr* aCall);
    bool hasChild(Instance* aCaller, CG::AbstractCallExpr* aCall);
    // For each caller (not the root) the set of its call sites leading to aChild, but aExcluded; the sets
    // come from aPool and belong to the caller of this function.
    void callersOf(Instance* aChild, CG::IdMap<Instance*, CG::IdSet<CG::AbstractCallExpr*>*>& aOut, MemPool* aPool,
                   CG::AbstractCallExpr* aExcluded);
    bool contains(Instance* aIns) const { return fNodeOfInstance->containsKey(aIns); }
    bool hasIncomingEdges(Instance* aIns) const;
    bool isRootChild(Instance* aIns);
    // Removes the nodes of the instances no longer reachable from the root.
    void collectGarbage();

  private:
    CG_GraphEdge* findEdge(Instance* aIns, CG::AbstractCallExpr* aCall, bool aOutgoing);
    void removeNode(CG_GraphNode* aNode, bool aCollectChildren);

    MemPool* fPool;
    CG_Graph* fGraph;
    CG_GraphNode* fRoot;
    CG::IdMap<Instance*, CG_GraphNode*>* fNodeOfInstance;
    CG::IdMap<CG_GraphNode*, Instance*>* fInstanceOfNode;
    CG::IdMap<CG_GraphEdge*, CG::AbstractCallExpr*>* fCallOfEdge;
    CG::IdSet<CG_GraphNode*>* fGarbageNodes;
    bool fNeedsSweep = false;
};

} // namespace CG::analysis::range
