#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"

#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

StmtCycles::StmtCycles(Cfg* aCfg, MemPool* aPool) : fComponent(aPool), fSize(aPool) {
    GrowableArray<Stmt*> stmts(aPool);
    GrowableArray<int> index(aPool); // by serial: position in stmts + 1
    for (Node* n = aCfg ? aCfg->firstNode() : nullptr; n; n = n->next())
        if (Stmt* s = Stmt::cast(n); s && !s->markedForDeletion()) {
            index.setAndGrow(static_cast<int>(s->serial()), stmts.size() + 1);
            stmts.append(s);
        }
    const int n = stmts.size();
    if (n == 0)
        return;
    auto indexOf = [&](const Stmt* aStmt) {
        const int s = aStmt ? static_cast<int>(aStmt->serial()) : -1;
        return s >= 0 && s < index.size() ? index.get(s) - 1 : -1;
    };
    // Iterative Tarjan: work holds pairs (statement, next out-edge to look at).
    Array<int> order(aPool, n, -1), low(aPool, n, 0), comp(aPool, n, -1);
    Array<std::uint8_t> onStack(aPool, n, 0);
    GrowableArray<int> stack(aPool), work(aPool);
    int counter = 0;
    for (int root = 0; root < n; ++root) {
        if (order[root] >= 0)
            continue;
        order[root] = low[root] = counter++;
        stack.append(root);
        onStack[root] = 1;
        work.append(root);
        work.append(0);
        while (!work.isEmpty()) {
            const int v = work.get(work.size() - 2);
            int& k = work.get(work.size() - 1);
            if (k < stmts.get(v)->numOutEdges()) {
                const int w = indexOf(stmts.get(v)->succ(k++));
                if (w < 0)
                    continue;
                if (order[w] < 0) {
                    order[w] = low[w] = counter++;
                    stack.append(w);
                    onStack[w] = 1;
                    work.append(w);
                    work.append(0);
                } else if (onStack[w] && order[w] < low[v]) {
                    low[v] = order[w];
                }
                continue;
            }
            work.removeRange(work.size() - 2, 2);
            if (!work.isEmpty()) {
                const int parent = work.get(work.size() - 2);
                if (low[v] < low[parent])
                    low[parent] = low[v];
            }
            if (low[v] == order[v]) {
                const int id = fSize.size();
                fSize.append(0);
                int w;
                do {
                    w = stack.get(stack.size() - 1);
                    stack.removeAt(stack.size() - 1);
                    onStack[w] = 0;
                    comp[w] = id;
                    ++fSize.get(id);
                } while (w != v);
            }
        }
    }
    for (int i = 0; i < n; ++i)
        fComponent.setAndGrow(static_cast<int>(stmts.get(i)->serial()), comp[i] + 1);
}

int StmtCycles::component(const Stmt* aStmt) const {
    const int s = aStmt ? static_cast<int>(aStmt->serial()) : -1;
    return s >= 0 && s < fComponent.size() ? fComponent.get(s) - 1 : -1;
}

bool StmtCycles::onCycle(const Stmt* aStmt) const {
    const int c = component(aStmt);
    if (c < 0)
        return false;
    if (fSize.get(c) > 1)
        return true;
    for (int k = 0; k < aStmt->numOutEdges(); ++k)
        if (aStmt->succ(k) == aStmt)
            return true;
    return false;
}

bool StmtCycles::isCycleExit(const Stmt* aStmt) const {
    if (!onCycle(aStmt))
        return false;
    const int c = component(aStmt);
    for (int k = 0; k < aStmt->numOutEdges(); ++k) {
        const int w = component(aStmt->succ(k));
        if (w >= 0 && w != c)
            return true;
    }
    return false;
}

} // namespace CG
