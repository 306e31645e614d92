// The instance graph over the IR library's directed graph: call sites as edges, a root leading to the
// entry instances, and the collection of instances that no call site reaches any more (a cascade from
// the nodes that lost their last caller, and a sweep from the root once sharing made cycles possible).

#include "krav_xform/dom_core/analysis/range/instance.hpp"

#include <deque>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/graph.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/instance";

// Hands the condition back after reporting a failure, so a caller can test and bail out in one
// expression.
bool require(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kFile, aLine, aText);
    return aCond;
}

// Builds the object in pool memory and passes it the same pool for its own storage. What it
// returns has no plain delete; the tables made here for the graph are released with poolDelete.
template <class T> T* makeIn(MemPool* aPool) {
    return new (mempool_alloc_fast(aPool, sizeof(T))) T(aPool);
}
} // namespace

// The two instance/node maps are inverses of each other: addEdge fills both and removeNode clears
// both. The root has a graph node but no entry in either map, so code that walks edges backwards
// has to test for fRoot before looking up an instance.
InstanceGraph::InstanceGraph(MemPool* aPool)
    : fPool(aPool), fGraph(cg_graph_create(aPool)), fRoot(cg_graph_node_create(fGraph)),
      fNodeOfInstance(makeIn<IdMap<Instance*, CG_GraphNode*>>(aPool)),
      fInstanceOfNode(makeIn<IdMap<CG_GraphNode*, Instance*>>(aPool)),
      fCallOfEdge(makeIn<IdMap<CG_GraphEdge*, AbstractCallExpr*>>(aPool)),
      fGarbageNodes(makeIn<IdSet<CG_GraphNode*>>(aPool)) {}

// The tables go before the graph whose nodes and edges they use as keys. The instances themselves
// are not destroyed here.
InstanceGraph::~InstanceGraph() {
    poolDelete(fGarbageNodes);
    poolDelete(fCallOfEdge);
    poolDelete(fInstanceOfNode);
    poolDelete(fNodeOfInstance);
    cg_graph_destroy(fGraph);
}

// Finds the edge for a call site by a linear walk over one node's edges, comparing the call kept
// in fCallOfEdge. The instance must already have a node; otherwise the failure is reported and
// null comes back, the same result as for a call with no edge.
CG_GraphEdge* InstanceGraph::findEdge(Instance* aIns, AbstractCallExpr* aCall, bool aOutgoing) {
    CG_GraphNode* node = fNodeOfInstance->get(aIns);
    if (!require(node != nullptr, __LINE__, "node != 0"))
        return nullptr;
    for (CG_GraphEdge* e = aOutgoing ? cg_graph_node_first_outedge(node) : cg_graph_node_first_inedge(node); e;
         e = aOutgoing ? cg_graph_edge_next_out(e) : cg_graph_edge_next_in(e))
        if (fCallOfEdge->get(e) == aCall)
            return e;
    return nullptr;
}

// Links a child under a call site of the caller, or under the root when the caller is null. A
// caller that is not null must already have a node, so callers have to enter the graph before the
// instances they call.
void InstanceGraph::addEdge(Instance* aCaller, Instance* aChild, AbstractCallExpr* aCall) {
    CG_GraphNode* childNode = fNodeOfInstance->get(aChild);
    if (childNode) {
        // A node waiting as garbage has no incoming edge, so giving it one simply revives it. A
        // live node that gains another caller may close a cycle, which incoming edge counts cannot
        // detect. Suppose P calls A, A calls B and B calls A: once P drops A, A still has the edge
        // from B and never reaches zero, so a sweep is requested.
        if (fGarbageNodes->contains(childNode))
            fGarbageNodes->remove(childNode); // reached again
        else
            fNeedsSweep = true;
    } else {
        childNode = cg_graph_node_create(fGraph);
        fNodeOfInstance->put(aChild, childNode);
        fInstanceOfNode->put(childNode, aChild);
    }
    if (!aCaller) {
        fCallOfEdge->put(cg_graph_edge_create(fGraph, fRoot, childNode), nullptr);
        return;
    }
    CG_GraphEdge* e = findEdge(aCaller, aCall, true);
    if (e) {
        if (cg_graph_edge_dst(e) == childNode)
            return;
        // An edge whose destination detachChild removed is reused, which keeps a single edge and a
        // single fCallOfEdge entry for the call site.
        if (!cg_graph_edge_dst(e))
            cg_graph_edge_connect_dst(fGraph, e, childNode);
        return;
    }
    CG_GraphNode* callerNode = fNodeOfInstance->get(aCaller);
    if (!require(callerNode != nullptr, __LINE__, "node != 0"))
        return;
    fCallOfEdge->put(cg_graph_edge_create(fGraph, callerNode, childNode), aCall);
}

// Takes the child off the call site but leaves the edge and its call entry in place, so addEdge
// can connect a new child to it later. The childless node is only queued: it stays in the graph
// until collectGarbage runs.
Instance* InstanceGraph::detachChild(Instance* aCaller, AbstractCallExpr* aCall) {
    CG_GraphEdge* e = findEdge(aCaller, aCall, true);
    if (!e)
        return nullptr;
    CG_GraphNode* childNode = cg_graph_edge_dst(e);
    if (!require(childNode != nullptr, __LINE__, "childNode != 0"))
        return nullptr;
    Instance* child = fInstanceOfNode->get(childNode);
    cg_graph_edge_disconnect_dst(fGraph, e);
    if (cg_graph_node_ninedges(childNode) == 0)
        fGarbageNodes->put(childNode);
    return child;
}

Instance* InstanceGraph::childOf(Instance* aCaller, AbstractCallExpr* aCall) {
    CG_GraphEdge* e = findEdge(aCaller, aCall, true);
    if (!require(e != nullptr, __LINE__, "edge != 0"))
        return nullptr;
    CG_GraphNode* childNode = cg_graph_edge_dst(e);
    if (!require(childNode != nullptr, __LINE__, "childNode != 0"))
        return nullptr;
    Instance* child = fInstanceOfNode->get(childNode);
    require(child != nullptr, __LINE__, "childIns != 0");
    return child;
}

// Tests for the edge alone and does not look at its destination.
bool InstanceGraph::hasChild(Instance* aCaller, AbstractCallExpr* aCall) {
    return findEdge(aCaller, aCall, true) != nullptr;
}

// Adds to whatever aOut already holds. A parent that reaches the child through two call sites gets
// one set with two calls; new sets are allocated in aPool, not in the graph's pool.
void InstanceGraph::callersOf(Instance* aChild, IdMap<Instance*, IdSet<AbstractCallExpr*>*>& aOut, MemPool* aPool,
                              AbstractCallExpr* aExcluded) {
    CG_GraphNode* childNode = fNodeOfInstance->get(aChild);
    if (!require(childNode != nullptr, __LINE__, "aChildNode != 0"))
        return;
    for (CG_GraphEdge* e = cg_graph_node_first_inedge(childNode); e; e = cg_graph_edge_next_in(e)) {
        CG_GraphNode* src = cg_graph_edge_src(e);
        // Root edges carry a null call and their source has no instance, so they would trip both
        // checks below.
        if (src == fRoot)
            continue;
        Instance* parent = fInstanceOfNode->get(src);
        if (!require(parent != nullptr, __LINE__, "parentIns != 0"))
            continue;
        AbstractCallExpr* call = fCallOfEdge->get(e);
        if (!require(call != nullptr, __LINE__, "callExpr != 0"))
            continue;
        if (call == aExcluded)
            continue;
        IdSet<AbstractCallExpr*>* calls = aOut.get(parent);
        if (!calls) {
            calls = makeIn<IdSet<AbstractCallExpr*>>(aPool);
            aOut.put(parent, calls);
        }
        calls->put(call);
    }
}

// Edges from the root count too, so an entry instance answers true. An instance without a node
// gives false with no failure reported, unlike isRootChild.
bool InstanceGraph::hasIncomingEdges(Instance* aIns) const {
    CG_GraphNode* node = fNodeOfInstance->get(aIns);
    return node && cg_graph_node_ninedges(node) > 0;
}

bool InstanceGraph::isRootChild(Instance* aIns) {
    CG_GraphNode* node = fNodeOfInstance->get(aIns);
    if (!require(node != nullptr, __LINE__, "node != 0"))
        return false;
    for (CG_GraphEdge* e = cg_graph_node_first_inedge(node); e; e = cg_graph_edge_next_in(e))
        if (cg_graph_edge_src(e) == fRoot)
            return true;
    return false;
}

// Unregisters the node's outgoing edges and the node itself, then destroys it. The table entries
// have to go first, because they are keyed by pointers that mean nothing once the graph has freed
// them.
void InstanceGraph::removeNode(CG_GraphNode* aNode, bool aCollectChildren) {
    for (CG_GraphEdge* e = cg_graph_node_first_outedge(aNode); e; e = cg_graph_edge_next_out(e)) {
        if (aCollectChildren) {
            CG_GraphNode* childNode = cg_graph_edge_dst(e);
            // The edge being dropped is still counted here, so a count of one means this node was
            // the last caller. A node that calls itself is skipped, since it is already being
            // removed.
            if (require(childNode != nullptr, __LINE__, "childNode != 0") && childNode != aNode &&
                cg_graph_node_ninedges(childNode) < 2)
                fGarbageNodes->put(childNode);
        }
        fCallOfEdge->remove(e);
    }
    Instance* ins = fInstanceOfNode->get(aNode);
    if (!require(ins != nullptr, __LINE__, "nodeInstance != 0"))
        return;
    fInstanceOfNode->remove(aNode);
    fNodeOfInstance->remove(ins);
    cg_graph_node_destroy(fGraph, aNode);
}

void InstanceGraph::collectGarbage() {
    while (!fGarbageNodes->isEmpty()) {
        IdSet<CG_GraphNode*>* old = fGarbageNodes;
        // A fresh set is installed before the loop because removeNode puts newly orphaned children
        // into fGarbageNodes, which would otherwise change the set being iterated. The outer loop
        // then handles those children as the next round.
        fGarbageNodes = makeIn<IdSet<CG_GraphNode*>>(fPool);
        for (CG_GraphNode* n : old->elements())
            removeNode(n, true);
        poolDelete(old);
    }
    if (fNeedsSweep) {
        IdSet<CG_GraphNode*> marked(fPool);
        std::deque<CG_GraphNode*> pending{fRoot};
        while (!pending.empty()) {
            CG_GraphNode* n = pending.front();
            pending.pop_front();
            // A node is queued once for each edge that reaches it, so this test drops the repeats
            // and also makes the walk end on cycles.
            if (marked.contains(n))
                continue;
            marked.put(n);
            for (CG_GraphEdge* e = cg_graph_node_first_outedge(n); e; e = cg_graph_edge_next_out(e))
                if (CG_GraphNode* d = cg_graph_edge_dst(e))
                    pending.push_back(d);
        }
        for (CG_GraphNode* n = cg_graph_first_node(fGraph); n;) {
            // The successor is read before removeNode destroys n. The root is marked first in the
            // walk above, so it is never removed.
            CG_GraphNode* next = cg_graph_node_next(n);
            if (!marked.contains(n))
                removeNode(n, false);
            n = next;
        }
    }
    require(fGarbageNodes->isEmpty(), __LINE__, "fGarbageNodes->isEmpty()");
    fNeedsSweep = false;
}

} // namespace CG::analysis::range
