// Depth-first orders and dominator trees; the iterative algorithm over post-order numbers (each
// vertex's dominator is the meeting point of its processed predecessors' dominator chains).
#include "voxr/cfg/dominator.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

// Writes the vertices reachable from aRoot to aOrder, each after the walk below it has ended, and
// returns how many there are. With edges 0-1, 0-2, 1-3 and 2-3 and root 0, the order is 3, 1, 2,
// 0. An invalid root gives 0 and leaves aOrder untouched.
int graphPostOrder(const IndexGraph& aGraph, int aRoot, bool aReverse, MemPool* aPool, int* aOrder) {
    const int n = aGraph.fSize;
    if (aRoot < 0 || aRoot >= n)
        return 0;
    const int* start = aReverse ? aGraph.fPredStart : aGraph.fSuccStart;
    const int* next = aReverse ? aGraph.fPred : aGraph.fSucc;
    // Two entries per vertex are enough, since a vertex is marked seen when pushed and so is
    // pushed once.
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
            // The edge index advances in the stack itself, so the walk resumes at the next edge
            // when w is finished. A negative w stands for an edge without a usable end.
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

// aOrder and aReached must come from graphPostOrder with the same root and direction. On return
// the root is its own dominator and unreached vertices hold -1.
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
    // A dominator has a higher post-order number than what it dominates, so the side with the
    // lower number climbs. In the order 3, 1, 2, 0, meeting 2 (number 2) with 1 (number 1) moves 1
    // up to 0, then 2 up to 0, and returns 0.
    auto intersect = [&](int a, int b) {
        while (a != b) {
            while (num[a] < num[b])
                a = aIdom[a];
            while (num[b] < num[a])
                b = aIdom[b];
        }
        return a;
    };
    // A loop's back edge comes from a vertex not yet processed in the first pass, so passes repeat
    // until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        // Going down the post-order meets at least one processed predecessor of each vertex
        // already in the first pass.
        for (int k = aReached - 1; k >= 0; --k) {
            const int v = aOrder[k];
            if (v == aRoot)
                continue;
            int nd = -1;
            for (int i = inStart[v]; i < inStart[v + 1]; ++i) {
                const int w = in[i];
                // A predecessor that is absent, unreached or not yet processed has no chain to
                // climb and must stay out of the meeting.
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

// Takes a snapshot: vertices are numbered in the graph's list order, leaving out statements marked
// for deletion, and later edits of the graph do not show here. A null aCfg gives an empty order.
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
    // Needs a second loop, because an edge may lead to a statement further down the list, whose
    // vertex number must already be known.
    for (int v = 0; v < n; ++v) {
        Stmt* s = fStmts.get(v);
        fSuccStart.set(v, o);
        fPredStart.set(v, i);
        for (int k = 0; k < s->numOutEdges(); ++k) {
            Edge* e = s->outEdge(k);
            // An edge to a statement left out above keeps its place with -1, so the offsets still
            // match the port counts.
            fSucc.set(o++, e ? vertex(e->dst()) : -1);
        }
        for (int k = 0; k < s->numInEdges(); ++k) {
            Edge* e = s->inEdge(k);
            fPred.set(i++, e ? vertex(e->src()) : -1);
        }
    }
    // The closing offset lets start[v + 1] end the range of the last vertex too.
    fSuccStart.set(n, o);
    fPredStart.set(n, i);
    // The graph borrows the arrays' storage, so they must have their final size by now.
    fGraph = IndexGraph{n, fSuccStart.begin(), fSucc.begin(), fPredStart.begin(), fPred.begin()};
    if (n > 0)
        fOrder.setAndGrow(n - 1, -1);
    fReached = graphPostOrder(fGraph, aCfg ? vertex(aCfg->start()) : -1, false, aPool, fOrder.begin());
    if (n > 0)
        fPositionByVertex.setAndGrow(n - 1, -1);
    // Turns post-order around: with 4 reached vertices the root, finished last at k = 3, gets
    // position 0. Unreached vertices keep -1.
    for (int k = 0; k < fReached; ++k)
        fPositionByVertex.set(fOrder.get(k), fReached - 1 - k);
}

// Looks at the serial alone, so aStmt must belong to the graph this order was made from.
int ReversePostOrder::vertex(const Stmt* aStmt) const {
    // Serials are unique within a graph; the table holds vertex + 1, 0 for none.
    const int s = aStmt ? static_cast<int>(aStmt->serial()) : -1;
    return s >= 0 && s < fVertexBySerial.size() ? fVertexBySerial.get(s) - 1 : -1;
}

// Gives -1 both for a statement without a vertex and for one the start does not reach.
int ReversePostOrder::position(const Stmt* aStmt) const {
    const int v = vertex(aStmt);
    return v < 0 ? -1 : fPositionByVertex.get(v);
}

// Borrows aOrder, which must outlive this object.
Dominator::Dominator(const ReversePostOrder& aOrder)
    : fOrder(&aOrder), fIdom(aOrder.pool()), fPre(aOrder.pool()), fPost(aOrder.pool()) {
    build();
}

// With no order given, makes one in the graph's pool and owns it; aCfg must then not be null.
Dominator::Dominator(Cfg* aCfg, ReversePostOrder* aRpo)
    : fOrder(aRpo), fIdom(aRpo ? aRpo->pool() : aCfg->pool()), fPre(fIdom.pool()), fPost(fIdom.pool()) {
    if (!aRpo)
        fOrder = fOwnedOrder = new (aCfg->pool()) ReversePostOrder(aCfg, aCfg->pool());
    build();
}

Dominator::~Dominator() {
    if (fOwnedOrder)
        poolDelete(fOwnedOrder);
}

void Dominator::build() {
    const ReversePostOrder& order = *fOrder;
    const IndexGraph& g = order.graph();
    const int n = g.fSize;
    if (n == 0)
        return;
    MemPool* pool = order.pool();
    fIdom.setAndGrow(n - 1, -1);
    const int root = order.vertex(order.cfg()->start());
    graphImmediateDominators(g, root, false, order.postOrder(), order.size(), pool, fIdom.begin());
    // Entry and exit times of a depth-first walk of the tree answer dominance in constant time.
    const int* idom = fIdom.begin();
    // Children are grouped by parent: count, sum to offsets, then place. If 0 is the parent of 1,
    // 2 and 3, childStart becomes 0, 3, 3, 3, 3 and child starts with 1, 2, 3.
    Array<int> childStart(pool, n + 1, 0), child(pool, n, 0), fill(pool, n, 0);
    for (int v = 0; v < n; ++v)
        if (idom[v] >= 0 && idom[v] != v)
            ++childStart[idom[v] + 1];
    for (int v = 0; v < n; ++v)
        childStart[v + 1] += childStart[v];
    for (int v = 0; v < n; ++v)
        if (idom[v] >= 0 && idom[v] != v)
            child[childStart[idom[v]] + fill[idom[v]]++] = v;
    fPre.setAndGrow(n - 1, -1);
    fPost.setAndGrow(n - 1, -1);
    int* pre = fPre.begin();
    int* post = fPost.begin();
    for (int v = 0; v < n; ++v)
        pre[v] = post[v] = -1;
    if (root < 0)
        return;
    Array<int> stackA(pool, 2 * n);
    int* stack = stackA.begin(); // pairs (vertex, next child)
    int top = 0, clock = 0;
    stack[top++] = root;
    stack[top++] = childStart[root];
    pre[root] = clock++;
    while (top > 0) {
        const int v = stack[top - 2];
        int& i = stack[top - 1];
        if (i < childStart[v + 1]) {
            const int c = child[i++];
            pre[c] = clock++;
            stack[top++] = c;
            stack[top++] = childStart[c];
            continue;
        }
        // One clock serves entries and exits, so a subtree's times nest inside its root's. For
        // root 0 with leaves 1, 2 and 3 the spans are 0-7, 1-2, 3-4 and 5-6.
        post[v] = clock++;
        top -= 2;
    }
}

// Null for the root as well as for unreached or unknown statements.
Stmt* Dominator::immediateDominator(const Stmt* aStmt) const {
    const int v = fOrder->vertex(aStmt);
    if (v < 0)
        return nullptr;
    const int d = fIdom.get(v);
    return d < 0 || d == v ? nullptr : fOrder->stmtOf(d);
}

// A reached vertex dominates itself; an unreached one dominates nothing, itself included. With
// spans 0-7 for 0, 1-2 for 1 and 5-6 for 3, vertex 0 dominates 3 but 1 does not.
bool Dominator::dominatesVertex(int aA, int aB) const {
    if (aA < 0 || aB < 0 || aA >= fPre.size() || aB >= fPre.size())
        return false;
    const int* pre = fPre.begin();
    const int* post = fPost.begin();
    return pre[aA] >= 0 && pre[aB] >= 0 && pre[aA] <= pre[aB] && post[aB] <= post[aA];
}

bool Dominator::dominates(const Stmt* aA, const Stmt* aB) const {
    return dominatesVertex(fOrder->vertex(aA), fOrder->vertex(aB));
}

// Climbs the post-dominator tree from each successor of a branch b up to b's immediate
// post-dominator; the vertices passed depend on b. aDepStart needs n + 1 zeroed entries, as counts
// are added to them. Where the climbs from two edges of b overlap, b is counted once for each.
void graphControlDependence(const IndexGraph& aGraph, const int* aIpdom, GrowableArray<int>& aDepStart,
                            GrowableArray<int>& aDeps, MemPool* aPool) {
    const int n = aGraph.fSize;
    const int* succStart = aGraph.fSuccStart;
    const int* succ = aGraph.fSucc;
    // Two passes over the same walks: count, then fill.
    auto walk = [&](auto&& aVisit) {
        for (int b = 0; b < n; ++b) {
            // A vertex with fewer than two out-edges decides nothing, and without a post-dominator
            // there is no place to stop.
            if (aIpdom[b] < 0 || succStart[b + 1] - succStart[b] < 2)
                continue;
            for (int i = succStart[b]; i < succStart[b + 1]; ++i) {
                for (int r = succ[i]; r >= 0 && r != aIpdom[b]; r = aIpdom[r]) {
                    aVisit(r, b);
                    // A post-dominator root points to itself, so the climb must stop here or it
                    // would repeat forever.
                    if (r == aIpdom[r])
                        break;
                }
            }
        }
    };
    int* depStart = aDepStart.begin();
    // Counts go one place up so that the sums turn them into start offsets: one dependence each
    // for vertices 1 and 2 of 4 gives 0, 0, 1, 2, 2.
    walk([&](int aR, int) { ++depStart[aR + 1]; });
    for (int i = 0; i < n; ++i)
        depStart[i + 1] += depStart[i];
    aDeps.setAndGrow(depStart[n], 0);
    int* deps = aDeps.begin();
    Array<int> fillA(aPool, n);
    int* fill = fillA.begin();
    walk([&](int aR, int aB) { deps[depStart[aR] + fill[aR]++] = aB; });
}

// ---- loop depth

LoopDepth::LoopDepth(Cfg* aCfg, MemPool* aPool)
    : fOrder(aCfg, aPool), fDom(fOrder), fDepth(aPool), fHeader(aPool) {
    const IndexGraph& g = fOrder.graph();
    const int n = g.fSize;
    if (n == 0)
        return;
    fDepth.setAndGrow(n - 1, -1);
    fHeader.setAndGrow(n - 1, -1);
    int* header = fHeader.begin();
    int* depth = fDepth.begin();
    for (int v = 0; v < n; ++v)
        header[v] = depth[v] = -1;
    const int* predStart = g.fPredStart;
    const int* pred = g.fPred;
    // Headers in decreasing reverse post-order: the loops inside a loop are found before it. A found
    // loop is folded into its header (union-find), so an outer loop crosses an inner one in one step.
    Array<int> rep(aPool, n), mark(aPool, n, -1), parent(aPool, n, -1);
    Array<unsigned char> isHeader(aPool, n, 0);
    Array<int> work(aPool, predStart[n] > 0 ? predStart[n] : 1);
    for (int v = 0; v < n; ++v)
        rep[v] = v;
    auto find = [&](int v) { return unionFindRoot(rep.begin(), v); };
    const int* post = fOrder.postOrder();
    for (int k = 0; k < fOrder.size(); ++k) {
        const int h = post[k];
        int top = 0;
        for (int i = predStart[h]; i < predStart[h + 1]; ++i) {
            const int p = pred[i];
            // An edge from a vertex that h dominates, h itself included, is a back edge and makes
            // h a loop header. A cycle entered at several places, with no dominating vertex,
            // yields no header.
            if (p >= 0 && fDom.dominatesVertex(h, p)) {
                isHeader[h] = 1;
                work[top++] = p;
            }
        }
        if (!isHeader[h])
            continue;
        mark[h] = h;
        while (top > 0) {
            // Work entries may lie in an inner loop already folded; find leads to the outermost
            // header found so far, which stands for that whole loop.
            const int x = find(work[--top]);
            if (mark[x] == h)
                continue;
            mark[x] = h;
            if (isHeader[x])
                parent[x] = h;
            else
                header[x] = h;
            rep[x] = h;
            for (int i = predStart[x]; i < predStart[x + 1]; ++i) {
                const int q = pred[i];
                // Only what the header dominates: a way into the middle of the loop is no part of it.
                if (q >= 0 && fDom.dominatesVertex(h, q) && mark[find(q)] != h)
                    work[top++] = q;
            }
        }
    }
    // Outer headers come first in reverse post-order, so a header's parent has its depth already.
    for (int k = fOrder.size() - 1; k >= 0; --k) {
        const int v = post[k];
        if (isHeader[v]) {
            header[v] = v;
            // A header without a parent has depth 1, and one nested directly in it has depth 2.
            depth[v] = 1 + (parent[v] >= 0 ? depth[parent[v]] : 0);
        }
    }
    for (int k = 0; k < fOrder.size(); ++k) {
        const int v = post[k];
        // Runs after all headers have their depths. Reached statements outside loops get 0, while
        // unreached ones keep -1.
        if (!isHeader[v])
            depth[v] = header[v] >= 0 ? depth[header[v]] : 0;
    }
}

int LoopDepth::depth(const Stmt* aStmt) const {
    const int v = fOrder.vertex(aStmt);
    return v >= 0 && v < fDepth.size() ? fDepth.get(v) : -1;
}

// A header is its own loop header; a statement outside loops gives null.
Stmt* LoopDepth::loopHeader(const Stmt* aStmt) const {
    const int v = fOrder.vertex(aStmt);
    const int h = v >= 0 && v < fHeader.size() ? fHeader.get(v) : -1;
    return h >= 0 ? fOrder.stmtOf(h) : nullptr;
}

} // namespace CG
