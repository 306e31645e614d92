// Depth-first orders and dominator trees; the iterative algorithm over post-order numbers (each
// vertex's dominator is the meeting point of its processed predecessors' dominator chains).
#include "voxr/cfg/dominator.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

int graphPostOrder(const IndexGraph& aGraph, int aRoot, bool aReverse, MemPool* aPool, int* aOrder) {
    const int n = aGraph.fSize;
    if (aRoot < 0 || aRoot >= n)
        return 0;
    const int* start = aReverse ? aGraph.fPredStart : aGraph.fSuccStart;
    const int* next = aReverse ? aGraph.fPred : aGraph.fSucc;
    Array<int> stackA(aPool, 2 * n);
    Array<unsigned char> seenA(aPool, n, 0);
    int* stack = stackA.begin(); // pairs (vertex, next edge)
    unsigned char* seen = seenA.begin();
    int top = 0, reached = 0;
    stack[top++] = aRoot;
    stack[top++] = start[aRoot];
    seen[aRoot] = 1;
    while (top > 0) {
        const int v = stack[top - 2];
        int& i = stack[top - 1];
        if (i < start[v + 1]) {
            const int w = next[i++];
            if (w >= 0 && !seen[w]) {
                seen[w] = 1;
                stack[top++] = w;
                stack[top++] = start[w];
            }
            continue;
        }
        aOrder[reached++] = v;
        top -= 2;
    }
    return reached;
}

void graphImmediateDominators(const IndexGraph& aGraph, int aRoot, bool aReverse, const int* aOrder, int aReached,
                              MemPool* aPool, int* aIdom) {
    const int n = aGraph.fSize;
    for (int v = 0; v < n; ++v)
        aIdom[v] = -1;
    if (aReached == 0)
        return;
    // The dominator's inputs are the edges the walk came in by: predecessors for dominators,
    // successors for post-dominators.
    const int* inStart = aReverse ? aGraph.fSuccStart : aGraph.fPredStart;
    const int* in = aReverse ? aGraph.fSucc : aGraph.fPred;
    Array<int> numA(aPool, n, -1);
    int* num = numA.begin(); // post-order number
    for (int k = 0; k < aReached; ++k)
        num[aOrder[k]] = k;
    aIdom[aRoot] = aRoot;
    auto intersect = [&](int a, int b) {
        while (a != b) {
            while (num[a] < num[b])
                a = aIdom[a];
            while (num[b] < num[a])
                b = aIdom[b];
        }
        return a;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = aReached - 1; k >= 0; --k) {
            const int v = aOrder[k];
            if (v == aRoot)
                continue;
            int nd = -1;
            for (int i = inStart[v]; i < inStart[v + 1]; ++i) {
                const int w = in[i];
                if (w < 0 || aIdom[w] < 0)
                    continue;
                nd = nd < 0 ? w : intersect(w, nd);
            }
            if (nd >= 0 && aIdom[v] != nd) {
                aIdom[v] = nd;
                changed = true;
            }
        }
    }
}

ReversePostOrder::ReversePostOrder(Cfg* aCfg, MemPool* aPool)
    : fCfg(aCfg), fPool(aPool), fStmts(aPool), fVertexBySerial(aPool), fSuccStart(aPool), fSucc(aPool),
      fPredStart(aPool), fPred(aPool), fOrder(aPool), fPositionByVertex(aPool) {
    int outs = 0, ins = 0;
    for (Node* n = aCfg ? aCfg->firstNode() : nullptr; n; n = n->next()) {
        Stmt* s = Stmt::cast(n);
        if (!s || s->markedForDeletion())
            continue;
        fVertexBySerial.setAndGrow(static_cast<int>(s->serial()), fStmts.size() + 1);
        fStmts.append(s);
        outs += s->numOutEdges();
        ins += s->numInEdges();
    }
    const int n = fStmts.size();
    fSuccStart.setAndGrow(n, 0);
    fPredStart.setAndGrow(n, 0);
    if (outs > 0)
        fSucc.setAndGrow(outs - 1, -1);
    if (ins > 0)
        fPred.setAndGrow(ins - 1, -1);
    int o = 0, i = 0;
    for (int v = 0; v < n; ++v) {
        Stmt* s = fStmts.get(v);
        fSuccStart.set(v, o);
        fPredStart.set(v, i);
        for (int k = 0; k < s->numOutEdges(); ++k) {
            Edge* e = s->outEdge(k);
            fSucc.set(o++, e ? vertex(e->dst()) : -1);
        }
        for (int k = 0; k < s->numInEdges(); ++k) {
            Edge* e = s->inEdge(k);
            fPred.set(i++, e ? vertex(e->src()) : -1);
        }
    }
    fSuccStart.set(n, o);
    fPredStart.set(n, i);
    fGraph = IndexGraph{n, fSuccStart.begin(), fSucc.begin(), fPredStart.begin(), fPred.begin()};
    if (n > 0)
        fOrder.setAndGrow(n - 1, -1);
    fReached = graphPostOrder(fGraph, aCfg ? vertex(aCfg->start()) : -1, false, aPool, fOrder.begin());
    if (n > 0)
        fPositionByVertex.setAndGrow(n - 1, -1);
    for (int k = 0; k < fReached; ++k)
        fPositionByVertex.set(fOrder.get(k), fReached - 1 - k);
}

int ReversePostOrder::vertex(const Stmt* aStmt) const {
    // Serials are unique within a graph; the table holds vertex + 1, 0 for none.
    const int s = aStmt ? static_cast<int>(aStmt->serial()) : -1;
    return s >= 0 && s < fVertexBySerial.size() ? fVertexBySerial.get(s) - 1 : -1;
}

int ReversePostOrder::position(const Stmt* aStmt) const {
    const int v = vertex(aStmt);
    return v < 0 ? -1 : fPositionByVertex.get(v);
}

Dominator::Dominator(const ReversePostOrder& aOrder) : fOrder(aOrder), fIdom(aOrder.pool()) {
    const IndexGraph& g = aOrder.graph();
    if (g.fSize == 0)
        return;
    fIdom.setAndGrow(g.fSize - 1, -1);
    graphImmediateDominators(g, aOrder.vertex(aOrder.cfg()->start()), false, aOrder.postOrder(), aOrder.size(),
                             aOrder.pool(), fIdom.begin());
}

Stmt* Dominator::immediateDominator(const Stmt* aStmt) const {
    const int v = fOrder.vertex(aStmt);
    if (v < 0)
        return nullptr;
    const int d = fIdom.get(v);
    return d < 0 || d == v ? nullptr : fOrder.stmtOf(d);
}

bool Dominator::dominates(const Stmt* aA, const Stmt* aB) const {
    const int a = fOrder.vertex(aA);
    int b = fOrder.vertex(aB);
    if (a < 0 || b < 0 || fIdom.get(b) < 0)
        return false;
    while (b != a) {
        const int d = fIdom.get(b);
        if (d == b)
            return false;
        b = d;
    }
    return true;
}

} // namespace CG
