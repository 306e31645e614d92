// The directed graph: intrusive doubly linked lists of nodes, of out-edges and of in-edges.

#include "voxr/util_prim/graph.hpp"

#include "voxr/base/mempool.hpp"

struct CG_GraphEdge {
    CG_GraphNode* fSrc;
    CG_GraphNode* fDst;
    CG_GraphEdge* fPrevOut;
    CG_GraphEdge* fNextOut;
    CG_GraphEdge* fPrevIn;
    CG_GraphEdge* fNextIn;
};

struct CG_GraphNode {
    CG_GraphNode* fPrev;
    CG_GraphNode* fNext;
    CG_GraphEdge* fFirstOut;
    CG_GraphEdge* fLastOut;
    CG_GraphEdge* fFirstIn;
    CG_GraphEdge* fLastIn;
    int fNumOut;
    int fNumIn;
};

struct CG_Graph {
    MemPool* fPool;
    CG_GraphNode* fFirst;
    CG_GraphNode* fLast;
    int fNumNodes;
};

namespace {

void linkIn(CG_GraphEdge* aEdge, CG_GraphNode* aDst) {
    aEdge->fDst = aDst;
    aEdge->fNextIn = nullptr;
    aEdge->fPrevIn = aDst->fLastIn;
    if (aDst->fLastIn)
        aDst->fLastIn->fNextIn = aEdge;
    else
        aDst->fFirstIn = aEdge;
    aDst->fLastIn = aEdge;
    ++aDst->fNumIn;
}

void unlinkIn(CG_GraphEdge* aEdge) {
    CG_GraphNode* d = aEdge->fDst;
    if (!d)
        return;
    if (aEdge->fPrevIn)
        aEdge->fPrevIn->fNextIn = aEdge->fNextIn;
    else
        d->fFirstIn = aEdge->fNextIn;
    if (aEdge->fNextIn)
        aEdge->fNextIn->fPrevIn = aEdge->fPrevIn;
    else
        d->fLastIn = aEdge->fPrevIn;
    --d->fNumIn;
    aEdge->fDst = nullptr;
    aEdge->fPrevIn = aEdge->fNextIn = nullptr;
}

void unlinkOut(CG_GraphEdge* aEdge) {
    CG_GraphNode* s = aEdge->fSrc;
    if (aEdge->fPrevOut)
        aEdge->fPrevOut->fNextOut = aEdge->fNextOut;
    else
        s->fFirstOut = aEdge->fNextOut;
    if (aEdge->fNextOut)
        aEdge->fNextOut->fPrevOut = aEdge->fPrevOut;
    else
        s->fLastOut = aEdge->fPrevOut;
    --s->fNumOut;
}

} // namespace

CG_Graph* cg_graph_create(MemPool* aPool) {
    CG_Graph* g = static_cast<CG_Graph*>(mempool_alloc_fast(aPool, sizeof(CG_Graph)));
    *g = CG_Graph{aPool, nullptr, nullptr, 0};
    return g;
}

void cg_graph_destroy(CG_Graph* aGraph) {
    if (!aGraph)
        return;
    while (aGraph->fFirst)
        cg_graph_node_destroy(aGraph, aGraph->fFirst);
    mempool_recycle(aGraph);
}

CG_GraphNode* cg_graph_node_create(CG_Graph* aGraph) {
    CG_GraphNode* n = static_cast<CG_GraphNode*>(mempool_alloc_fast(aGraph->fPool, sizeof(CG_GraphNode)));
    *n = CG_GraphNode{aGraph->fLast, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
    if (aGraph->fLast)
        aGraph->fLast->fNext = n;
    else
        aGraph->fFirst = n;
    aGraph->fLast = n;
    ++aGraph->fNumNodes;
    return n;
}

void cg_graph_node_destroy(CG_Graph* aGraph, CG_GraphNode* aNode) {
    if (!aNode)
        return;
    while (aNode->fFirstOut)
        cg_graph_edge_destroy(aGraph, aNode->fFirstOut);
    while (aNode->fFirstIn)
        cg_graph_edge_destroy(aGraph, aNode->fFirstIn);
    if (aNode->fPrev)
        aNode->fPrev->fNext = aNode->fNext;
    else
        aGraph->fFirst = aNode->fNext;
    if (aNode->fNext)
        aNode->fNext->fPrev = aNode->fPrev;
    else
        aGraph->fLast = aNode->fPrev;
    --aGraph->fNumNodes;
    mempool_recycle(aNode);
}

CG_GraphEdge* cg_graph_edge_create(CG_Graph* aGraph, CG_GraphNode* aSrc, CG_GraphNode* aDst) {
    CG_GraphEdge* e = static_cast<CG_GraphEdge*>(mempool_alloc_fast(aGraph->fPool, sizeof(CG_GraphEdge)));
    *e = CG_GraphEdge{aSrc, nullptr, aSrc->fLastOut, nullptr, nullptr, nullptr};
    if (aSrc->fLastOut)
        aSrc->fLastOut->fNextOut = e;
    else
        aSrc->fFirstOut = e;
    aSrc->fLastOut = e;
    ++aSrc->fNumOut;
    if (aDst)
        linkIn(e, aDst);
    return e;
}

void cg_graph_edge_destroy(CG_Graph*, CG_GraphEdge* aEdge) {
    if (!aEdge)
        return;
    unlinkIn(aEdge);
    unlinkOut(aEdge);
    mempool_recycle(aEdge);
}

void cg_graph_edge_disconnect_dst(CG_Graph*, CG_GraphEdge* aEdge) {
    if (aEdge)
        unlinkIn(aEdge);
}

void cg_graph_edge_connect_dst(CG_Graph*, CG_GraphEdge* aEdge, CG_GraphNode* aDst) {
    if (!aEdge || !aDst)
        return;
    unlinkIn(aEdge);
    linkIn(aEdge, aDst);
}

int cg_graph_num_nodes(const CG_Graph* aGraph) {
    return aGraph ? aGraph->fNumNodes : 0;
}
int cg_graph_node_ninedges(const CG_GraphNode* aNode) {
    return aNode ? aNode->fNumIn : 0;
}
int cg_graph_node_noutedges(const CG_GraphNode* aNode) {
    return aNode ? aNode->fNumOut : 0;
}
CG_GraphNode* cg_graph_first_node(const CG_Graph* aGraph) {
    return aGraph ? aGraph->fFirst : nullptr;
}
CG_GraphNode* cg_graph_node_next(const CG_GraphNode* aNode) {
    return aNode ? aNode->fNext : nullptr;
}
CG_GraphEdge* cg_graph_node_first_outedge(const CG_GraphNode* aNode) {
    return aNode ? aNode->fFirstOut : nullptr;
}
CG_GraphEdge* cg_graph_edge_next_out(const CG_GraphEdge* aEdge) {
    return aEdge ? aEdge->fNextOut : nullptr;
}
CG_GraphEdge* cg_graph_node_first_inedge(const CG_GraphNode* aNode) {
    return aNode ? aNode->fFirstIn : nullptr;
}
CG_GraphEdge* cg_graph_edge_next_in(const CG_GraphEdge* aEdge) {
    return aEdge ? aEdge->fNextIn : nullptr;
}
CG_GraphNode* cg_graph_edge_src(const CG_GraphEdge* aEdge) {
    return aEdge ? aEdge->fSrc : nullptr;
}
CG_GraphNode* cg_graph_edge_dst(const CG_GraphEdge* aEdge) {
    return aEdge ? aEdge->fDst : nullptr;
}
