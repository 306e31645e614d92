// The call graph of a scope: built from the calls with a known callee in every function body, one edge
// per call site; the derived sets are computed on demand. The walks are iterative, so deep call chains
// do not exhaust the stack.

#include "krav_xform/analysis/callgraph.hpp"

#include <algorithm>
#include <functional>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/operandwalk.hpp"

namespace CG {

namespace {
constexpr const char* kFile = "dom_core/analysis/cg_core_call_graph";

Fcn* calleeOf(const AbstractCallExpr* aCall) {
    const ConstExpr* callee = ConstExpr::cast(aCall->callee());
    return callee ? Fcn::cast(callee->value()) : nullptr;
}

// The functions of a scope and of its nested scopes: the scope's own first, then each child's.
template <class F> void forEachFcn(Scope* aScope, F aVisit) {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s))
            aVisit(f);
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        forEachFcn(c, aVisit);
}

bool liveNode(Node* aNode, RootStmtMemo& aRoots) {
    return !aNode->markedForDeletion() && aRoots.rootStmt(aNode) != nullptr;
}
} // namespace

CallGraph::CallGraph(Scope* aScope) : fScope(aScope) {
    initializeCallGraph();
}

CallGraph::CallGraph(Scope* aScope, GrowableArray<Fcn*>* aEntryFcns, FcnFilter* aFilter)
    : fScope(aScope), fEntryFcns(aEntryFcns), fFilter(aFilter) {
    initializeCallGraph();
}

CallGraph::~CallGraph() {
    destroyCallGraph();
}

void CallGraph::Refresh(Scope* aScope) {
    fScope = aScope;
    destroyCallGraph();
    initializeCallGraph();
}

void CallGraph::Refresh() {
    destroyCallGraph();
    initializeCallGraph();
}

void CallGraph::initializeCallGraph() {
    fCtx = fScope ? fScope->ctx() : nullptr;
    fPool = fCtx ? cg_pool_create_(fCtx, kFile, 29) : nullptr;
    auto addNode = [&](Fcn* aFcn) {
        if (fIndex.count(aFcn))
            return fIndex[aFcn];
        const int n = static_cast<int>(fNodes.size());
        fIndex[aFcn] = n;
        fNodes.push_back(GraphNode{aFcn, {}, {}, false});
        return n;
    };
    std::vector<int> pending;
    if (fEntryFcns) {
        for (int i = 0; i < fEntryFcns->size(); ++i)
            pending.push_back(addNode(fEntryFcns->get(i)));
    } else {
        forEachFcn(fScope, [&](Fcn* aFcn) { pending.push_back(addNode(aFcn)); });
    }
    // Edges; with entry functions the graph grows with the callees it meets.
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const int src = pending[k];
        Cfg* cfg = fNodes[src].fcn->cfg();
        if (!cfg)
            continue;
        RootStmtMemo roots(fPool);
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            // The list lies in memory much as it was made: nodes asked for ahead keep misses in flight.
            __builtin_prefetch(reinterpret_cast<const char*>(n) + 2048);
            AbstractCallExpr* call = AbstractCallExpr::cast(n);
            if (!call || !liveNode(n, roots))
                continue;
            Fcn* callee = calleeOf(call);
            if (!callee)
                continue;
            int dst;
            if (fEntryFcns) {
                if (fFilter && !fFilter->accept(callee))
                    continue;
                const bool known = fIndex.count(callee) != 0;
                dst = addNode(callee);
                if (!known)
                    pending.push_back(dst);
            } else {
                auto it = fIndex.find(callee);
                if (it == fIndex.end())
                    continue;
                dst = it->second;
            }
            const int e = static_cast<int>(fEdges.size());
            fEdges.push_back(GraphEdge{src, dst, n});
            fNodes[src].out.push_back(e);
            fNodes[dst].in.push_back(e);
            fCallEdge[n] = e;
        }
    }
}

void CallGraph::destroyCallGraph() {
    fNodes.clear();
    fEdges.clear();
    fIndex.clear();
    fCallEdge.clear();
    for (auto& cache : fCaches)
        cache.clear();
    fRootFcns = nullptr;
    fStartFcns = nullptr;
    fEscapingFcns = nullptr;
    fCyclesDone = false;
    fComponents.clear();
    fCycles = nullptr;
    fInCycle.clear();
    // Every set lives in the pool and goes with it.
    if (fPool)
        cg_pool_destroy(fCtx, fPool);
    fPool = nullptr;
}

int CallGraph::nodeOf(const Const* aFcn) const {
    auto it = fIndex.find(aFcn);
    return it == fIndex.end() ? -1 : it->second;
}

template <class Set> Set* CallGraph::cached(int aKind, Const* aFcn) {
    auto& cache = fCaches[aKind];
    auto it = cache.find(aFcn);
    if (it != cache.end())
        return static_cast<Set*>(it->second);
    Set* bag = new (fPool) Set(fPool);
    const int node = nodeOf(aFcn);
    if (node < 0) {
        client_assertion_failed(kFile, 60, "node != 0");
    } else {
        const bool outgoing = aKind == kCallNodesIn || aKind == kCallees;
        for (int e : outgoing ? fNodes[node].out : fNodes[node].in) {
            const GraphEdge& edge = fEdges[e];
            if constexpr (std::is_same_v<Set, IdSet<Node*>>)
                bag->put(edge.call);
            else
                bag->put(fNodes[outgoing ? edge.dst : edge.src].fcn);
        }
    }
    cache[aFcn] = bag;
    return bag;
}

const IdSet<Node*>* CallGraph::getCallNodesInCaller(Const* aFcn) {
    return cached<IdSet<Node*>>(kCallNodesIn, aFcn);
}
const IdSet<Node*>* CallGraph::getCallNodesToCallee(Const* aFcn) {
    return cached<IdSet<Node*>>(kCallNodesTo, aFcn);
}
const IdSet<Const*>* CallGraph::getCallees(Const* aFcn) {
    return cached<IdSet<Const*>>(kCallees, aFcn);
}
const IdSet<Const*>* CallGraph::getCallers(Const* aFcn) {
    return cached<IdSet<Const*>>(kCallers, aFcn);
}

Const* CallGraph::getCallee(Node* aCallNode) {
    auto it = fCallEdge.find(aCallNode);
    if (it == fCallEdge.end()) {
        client_assertion_failed(kFile, 120, "edge != 0");
        return nullptr;
    }
    return fNodes[fEdges[it->second].dst].fcn;
}

Const* CallGraph::getCaller(Node* aCallNode) {
    auto it = fCallEdge.find(aCallNode);
    if (it == fCallEdge.end()) {
        client_assertion_failed(kFile, 127, "edge != 0");
        return nullptr;
    }
    return fNodes[fEdges[it->second].src].fcn;
}

IdSet<Const*>* CallGraph::getRootFcns() {
    if (!fRootFcns) {
        fRootFcns = new (fPool) IdSet<Const*>(fPool);
        for (const GraphNode& n : fNodes)
            if (n.in.empty())
                fRootFcns->put(n.fcn);
    }
    return fRootFcns;
}

bool CallGraph::isFcnRoot(Const* aFcn) {
    return getRootFcns()->contains(aFcn);
}

IdSet<Fcn*>* CallGraph::getStartFcns() {
    if (!fStartFcns) {
        fStartFcns = new (fPool) IdSet<Fcn*>(fPool);
        forEachFcn(fScope, [&](Fcn* aFcn) {
            if (aFcn->isExported())
                fStartFcns->put(aFcn);
        });
    }
    return fStartFcns;
}

IdSet<Fcn*>* CallGraph::getEscapingFcns() {
    if (fEscapingFcns)
        return fEscapingFcns;
    fEscapingFcns = new (fPool) IdSet<Fcn*>(fPool);
    std::vector<Node*> work;
    forEachFcn(fScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        for (Node* s = cfg->firstNode(); s; s = s->next()) {
            if (!Stmt::isa(s) || s->markedForDeletion())
                continue;
            work.assign(1, s);
            while (!work.empty()) {
                Node* n = work.back();
                work.pop_back();
                if (!n)
                    continue;
                if (ConstExpr* c = ConstExpr::cast(n)) {
                    if (Fcn* f = Fcn::cast(c->value()))
                        fEscapingFcns->put(f);
                    continue;
                }
                // A callee in slot 0 is called, not taken: only the inputs can carry an address away.
                if (AbstractCallExpr* call = AbstractCallExpr::cast(n)) {
                    // An element-wise call's callee is an expansion of the function, whose calls the
                    // graph does not list: the function escapes as well.
                    if (call->callee() && !ConstExpr::isa(call->callee()))
                        work.push_back(call->callee());
                    for (int i = 0; i < call->numInputs(); ++i)
                        work.push_back(call->input(i));
                    continue;
                }
                for (int i = 0; i < n->numInData(); ++i)
                    work.push_back(n->inData(i));
            }
        }
    });
    return fEscapingFcns;
}

void CallGraph::addEscapingFcnsToStartFcns() {
    IdSet<Fcn*>* start = getStartFcns();
    for (Fcn* f : getEscapingFcns()->elements())
        if (f->cfg())
            start->put(f);
}

int CallGraph::resetVisited() {
    for (GraphNode& n : fNodes)
        n.visited = false;
    return static_cast<int>(fNodes.size());
}

void CallGraph::markReachable(int aNode) {
    std::vector<int> work{aNode};
    fNodes[aNode].visited = true;
    while (!work.empty()) {
        const int n = work.back();
        work.pop_back();
        for (int e : fNodes[n].out) {
            const int d = fEdges[e].dst;
            if (!fNodes[d].visited) {
                fNodes[d].visited = true;
                work.push_back(d);
            }
        }
    }
}

IdSet<Const*>* CallGraph::getUnreachableFcns(IdSet<Fcn*>* aStartFcns) {
    resetVisited();
    if (aStartFcns)
        for (Fcn* f : aStartFcns->elements()) {
            const int n = nodeOf(f);
            // A start function outside the graph reaches nothing in it.
            if (n >= 0 && !fNodes[n].visited)
                markReachable(n);
        }
    IdSet<Const*>* out = new (fPool) IdSet<Const*>(fPool);
    for (GraphNode& n : fNodes) {
        if (!n.visited)
            out->put(n.fcn);
        n.visited = false;
    }
    return out;
}

IdSet<Const*>* CallGraph::getUnreachableFcns() {
    return getUnreachableFcns(getStartFcns());
}

void CallGraph::computeCycles() {
    if (fCyclesDone)
        return;
    fCyclesDone = true;
    // Tarjan's components, iteratively.
    const int n = numFcns();
    std::vector<int> index(n, -1), low(n, 0), stack;
    std::vector<char> onStack(n, 0);
    fInCycle.assign(n, 0);
    int counter = 0;
    struct Frame {
        int node;
        std::size_t next;
    };
    for (int root = 0; root < n; ++root) {
        if (index[root] >= 0)
            continue;
        std::vector<Frame> frames{{root, 0}};
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        while (!frames.empty()) {
            Frame& f = frames.back();
            const GraphNode& gn = fNodes[f.node];
            if (f.next < gn.out.size()) {
                const int d = fEdges[gn.out[f.next++]].dst;
                if (index[d] < 0) {
                    index[d] = low[d] = counter++;
                    stack.push_back(d);
                    onStack[d] = 1;
                    frames.push_back({d, 0});
                } else if (onStack[d]) {
                    low[f.node] = std::min(low[f.node], index[d]);
                }
                continue;
            }
            const int v = f.node;
            frames.pop_back();
            if (!frames.empty())
                low[frames.back().node] = std::min(low[frames.back().node], low[v]);
            if (low[v] != index[v])
                continue;
            std::vector<int> component;
            int w;
            do {
                w = stack.back();
                stack.pop_back();
                onStack[w] = 0;
                component.push_back(w);
            } while (w != v);
            bool cyclic = component.size() > 1;
            if (!cyclic)
                for (int e : fNodes[v].out)
                    cyclic = cyclic || fEdges[e].dst == v;
            if (!cyclic)
                continue;
            std::reverse(component.begin(), component.end());
            for (int c : component)
                fInCycle[c] = 1;
            fComponents.push_back(std::move(component));
        }
    }
}

IdSet<PtrXarray_struct*>* CallGraph::getCycles() {
    computeCycles();
    if (fCycles)
        return fCycles;
    fCycles = new (fPool) IdSet<PtrXarray_struct*>(fPool);
    for (const std::vector<int>& component : fComponents) {
        PtrXarray_struct* fcns = ptr_xarray_create(10, fPool);
        for (int c : component)
            ptr_xarray_append(fcns, static_cast<Const*>(fNodes[c].fcn));
        fCycles->put(fcns);
    }
    return fCycles;
}

bool CallGraph::isFcnInCycle(Const* aFcn) {
    computeCycles();
    const int n = nodeOf(aFcn);
    return n >= 0 && fInCycle[n];
}

void CallGraph::topologicalTraverse(int aNode, GrowableArray<Const*>& aOut) {
    if (fNodes[aNode].visited)
        return;
    // Post-order: a function is appended once every callee below it is.
    struct Frame {
        int node;
        std::size_t next;
    };
    std::vector<Frame> frames{{aNode, 0}};
    fNodes[aNode].visited = true;
    while (!frames.empty()) {
        Frame& f = frames.back();
        const GraphNode& gn = fNodes[f.node];
        if (f.next < gn.out.size()) {
            const int d = fEdges[gn.out[f.next++]].dst;
            if (!fNodes[d].visited) {
                fNodes[d].visited = true;
                frames.push_back({d, 0});
            }
            continue;
        }
        aOut.append(gn.fcn);
        frames.pop_back();
    }
}

namespace {
Array<Const*>* reversedCopy(MemPool* aPool, GrowableArray<Const*>& aOrder) {
    Array<Const*>* out = new (aPool) Array<Const*>(aPool, aOrder.size());
    for (int i = 0; i < aOrder.size(); ++i)
        out->get(i) = aOrder.get(aOrder.size() - 1 - i);
    return out;
}
} // namespace

Array<Const*>* CallGraph::topological(MemPool* aPool) {
    const int n = resetVisited();
    GrowableArray<Const*> order(aPool);
    for (Const* root : getRootFcns()->elements())
        topologicalTraverse(nodeOf(root), order);
    if (order.size() < n)
        forEachFcn(fScope, [&](Fcn* aFcn) {
            const int k = nodeOf(aFcn);
            if (k >= 0 && aFcn->isExported() && !fNodes[k].visited)
                topologicalTraverse(k, order);
        });
    if (order.size() < n) {
        // Functions outside the scope tree (callees met from entry functions) come last.
        for (int k = 0; k < n; ++k)
            if (!fNodes[k].visited)
                topologicalTraverse(k, order);
        if (order.size() != n)
            client_assertion_failed(kFile, 250, "result->size() == nFunctions");
    }
    return reversedCopy(aPool, order);
}

Array<Const*>* CallGraph::topological(MemPool* aPool, Const* aStart) {
    resetVisited();
    GrowableArray<Const*> order(aPool);
    const int start = nodeOf(aStart);
    if (start >= 0)
        topologicalTraverse(start, order);
    return reversedCopy(aPool, order);
}

IdSet<Fcn*>* CallGraph::reachableFcns(Array<Fcn*> const& aRoots) {
    MemPool* pool = aRoots.pool();
    IdSet<Fcn*>* result = new (pool) IdSet<Fcn*>(pool);
    std::vector<Fcn*> work;
    for (int i = 0; i < aRoots.size(); ++i) {
        work.push_back(aRoots.get(i));
        result->put(aRoots.get(i));
    }
    while (!work.empty()) {
        Fcn* f = work.back();
        work.pop_back();
        Cfg* cfg = f ? f->cfg() : nullptr;
        if (!cfg)
            continue;
        RootStmtMemo roots(pool);
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            ConstExpr* c = ConstExpr::cast(n);
            Fcn* target = c && liveNode(n, roots) ? Fcn::cast(c->value()) : nullptr;
            if (target && !result->contains(target)) {
                result->put(target);
                work.push_back(target);
            }
        }
    }
    return result;
}

} // namespace CG
