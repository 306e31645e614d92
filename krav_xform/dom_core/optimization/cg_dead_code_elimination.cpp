#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace CG {

namespace {

bool isStructural(const Node* aNode) {
    const int op = aNode->op();
    return op == CORE_START || op == CORE_END || op == CORE_OPEN_SCOPE || op == CORE_CLOSE_SCOPE;
}

bool isBranch(const Stmt* aStmt) {
    return AbstractForEntryStmt::isa(aStmt) || AbstractForExitStmt::isa(aStmt) || aStmt->numOutEdges() > 1;
}

// One run on one function: mark what is live from effects, spread liveness backwards through use-def
// and control dependence, then take away the rest.
class DeadCodeElim {
  public:
    DeadCodeElim(Fcn* aFcn, bool aUseDefMode, int aMatrixThreshold, IdSet<Node*>* aKeepNodes, PtrSet* aKeepVars)
        : fFcn(aFcn), fCfg(aFcn->cfg()), fPool(aFcn->ctx()),
          fParams(UseDefParams::UseDefAndDefUseChains,
                  aUseDefMode ? UseDefParams::Mode(1) : UseDefParams::Mode(0), false, aMatrixThreshold),
          fKeepNodes(aKeepNodes), fKeepVars(aKeepVars) {
        fUseDef = analysis::AnalysisManager::getUseDef(fFcn, fPool, fParams);
        fInSsa = fCfg->inSsaForm();
    }

    int run() {
        collectNodes();
        computeControlDependence();
        initialMarking();
        propagate();
        rescue();
        removeDeadStmts();
        if (!fInSsa)
            bypassDeadBranches();
        if (fCount > 0) {
            // The bypassed arms go first, so that the merges they fed are left with one way in.
            fCfg->makeCompact();
            if (fCollapse)
                cg_cfg_make_compact_collapse_merge_cones(fCfg);
        }
        removeUnusedVars();
        return fCount;
    }

  private:
    bool keptVar(Var* aVar) const { return aVar && fKeepVars && cg_set_is_member(fKeepVars, aVar); }

    // A store to a target the analysis cannot see through is never removed.
    bool keptTarget(Node* aExpr) const {
        Var* v = ExprTools::getPartiallyReferencedVar(Expr::cast(aExpr), true);
        return !v || !fUseDef->analyzed(v) || keptVar(v);
    }

    void collectNodes() {
        for (Node* n = fCfg->firstNode(); n; n = n->next()) {
            if (n->markedForDeletion())
                continue;
            fNodes.push_back(n);
            if (Stmt* s = Stmt::cast(n)) {
                fIndex[s] = static_cast<int>(fStmts.size());
                fStmts.push_back(s);
            }
        }
    }

    // Post-dominators over the statements (end as exit), then for every branch the statements that
    // depend on which way it goes. Statements that cannot reach the end keep every branch live.
    void computeControlDependence() {
        const int n = static_cast<int>(fStmts.size());
        std::vector<int> order; // reverse graph post-order from the end
        std::vector<int> rpoNum(n, -1);
        std::vector<char> seen(n, 0);
        EndStmt* end = fCfg->end();
        fIpdom.assign(n, -1);
        if (!end || !fIndex.count(end))
            return;
        std::vector<std::pair<int, int>> stack;
        const int e = fIndex[end];
        stack.push_back({e, 0});
        seen[e] = 1;
        while (!stack.empty()) {
            auto& [v, i] = stack.back();
            Stmt* s = fStmts[v];
            if (i < s->numInEdges()) {
                Edge* in = s->inEdge(i++);
                if (in && in->src() && fIndex.count(in->src())) {
                    const int w = fIndex[in->src()];
                    if (!seen[w]) {
                        seen[w] = 1;
                        stack.push_back({w, 0});
                    }
                }
                continue;
            }
            order.push_back(v);
            stack.pop_back();
        }
        std::vector<int> rpo(order.rbegin(), order.rend());
        for (int k = 0; k < static_cast<int>(rpo.size()); ++k)
            rpoNum[rpo[k]] = k;
        fIpdom[e] = e;
        auto intersect = [&](int a, int b) {
            while (a != b) {
                while (rpoNum[a] > rpoNum[b])
                    a = fIpdom[a];
                while (rpoNum[b] > rpoNum[a])
                    b = fIpdom[b];
            }
            return a;
        };
        for (bool changed = true; changed;) {
            changed = false;
            for (int v : rpo) {
                if (v == e)
                    continue;
                Stmt* s = fStmts[v];
                int nd = -1;
                for (int i = 0; i < s->numOutEdges(); ++i) {
                    Edge* out = s->outEdge(i);
                    if (!out || !out->dst() || !fIndex.count(out->dst()))
                        continue;
                    const int w = fIndex[out->dst()];
                    if (fIpdom[w] < 0)
                        continue;
                    nd = nd < 0 ? w : intersect(w, nd);
                }
                if (nd >= 0 && fIpdom[v] != nd) {
                    fIpdom[v] = nd;
                    changed = true;
                }
            }
        }
        fDeps.assign(n, {});
        for (int b = 0; b < n; ++b) {
            Stmt* s = fStmts[b];
            if (fIpdom[b] < 0) {
                fAllBranchesLive = true;
                continue;
            }
            if (s->numOutEdges() < 2)
                continue;
            for (int i = 0; i < s->numOutEdges(); ++i) {
                Edge* out = s->outEdge(i);
                if (!out || !out->dst() || !fIndex.count(out->dst()))
                    continue;
                for (int r = fIndex[out->dst()]; r >= 0 && r != fIpdom[b]; r = fIpdom[r]) {
                    fDeps[r].push_back(b);
                    if (r == fIpdom[r])
                        break;
                }
            }
        }
    }

    bool liveFromStart(Node* aNode) {
        if (isStructural(aNode))
            return true;
        if (AbstractCallExpr* call = AbstractCallExpr::cast(aNode)) {
            Fcn* f = Fcn::cast(call_node_fcn_const(call));
            if (!f || EffectTools::hasUserVisibleEffect(f) || aNode->hasSideEffectsShallow())
                return true;
            for (int i = 0; i < call->numInputs(); ++i) {
                Expr* in = call->input(i);
                if (in && PointerType::isa(in->type()) && keptTarget(in))
                    return true;
            }
            if (MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(call))
                for (int o = 0; o < multi->numOutputs(); ++o)
                    if (keptTarget(multi->output(o)))
                        return true;
            return false;
        }
        if (AssignExpr::isa(aNode) || VirtualAssignExpr::isa(aNode) || InitStmt::isa(aNode))
            return keptTarget(aNode->inData(0));
        if (Stmt* s = Stmt::cast(aNode)) {
            if (isBranch(s)) {
                if (fAllBranchesLive)
                    return true;
                AbstractForEntryStmt* entry = AbstractForEntryStmt::cast(s);
                if (!entry)
                    if (AbstractForExitStmt::isa(s))
                        entry = AbstractForEntryStmt::cast(s->pred(0));
                return entry && !entry->indexVar();
            }
            if (MergeStmt::isa(s) || CommentStmt::isa(s))
                return false;
            if (ExprStmt::isa(s))
                return false;
        }
        if (Expr::isa(aNode) && !aNode->hasSideEffectsShallow())
            return false;
        return !CommentStmt::isa(aNode);
    }

    // The branches that decide whether a loop other than a counted one goes round again: a statement on a
    // cycle with a way out of it. They stay, so that a loop which may not end still does not end.
    void markLoopExitBranches() {
        const int n = static_cast<int>(fStmts.size());
        std::vector<int> comp(n, -1), low(n, 0), order(n, -1), stack;
        std::vector<bool> onStack(n, false);
        std::vector<int> compSize;
        std::vector<std::pair<int, int>> work; // (statement, next successor to look at)
        int counter = 0;
        auto succIndex = [&](int aV, int aK) {
            Stmt* t = fStmts[aV]->succ(aK);
            auto it = t ? fIndex.find(t) : fIndex.end();
            return it == fIndex.end() ? -1 : it->second;
        };
        for (int root = 0; root < n; ++root) {
            if (order[root] >= 0)
                continue;
            work.push_back({root, 0});
            order[root] = low[root] = counter++;
            stack.push_back(root);
            onStack[root] = true;
            while (!work.empty()) {
                auto& [v, k] = work.back();
                if (k < fStmts[v]->numOutEdges()) {
                    const int w = succIndex(v, k++);
                    if (w < 0)
                        continue;
                    if (order[w] < 0) {
                        order[w] = low[w] = counter++;
                        stack.push_back(w);
                        onStack[w] = true;
                        work.push_back({w, 0});
                    } else if (onStack[w]) {
                        low[v] = std::min(low[v], order[w]);
                    }
                    continue;
                }
                const int done = v;
                work.pop_back();
                if (!work.empty())
                    low[work.back().first] = std::min(low[work.back().first], low[done]);
                if (low[done] == order[done]) {
                    const int id = static_cast<int>(compSize.size());
                    compSize.push_back(0);
                    int w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        onStack[w] = false;
                        comp[w] = id;
                        ++compSize[id];
                    } while (w != done);
                }
            }
        }
        for (int v = 0; v < n; ++v) {
            Stmt* st = fStmts[v];
            if (st->numOutEdges() < 2 || AbstractForEntryStmt::isa(st) || AbstractForExitStmt::isa(st))
                continue;
            bool inCycle = compSize[comp[v]] > 1, leaves = false;
            for (int k = 0; k < st->numOutEdges(); ++k) {
                const int w = succIndex(v, k);
                inCycle = inCycle || w == v;
                leaves = leaves || (w >= 0 && comp[w] != comp[v]);
            }
            if (inCycle && leaves)
                enqueue(st);
        }
    }

    void initialMarking() {
        markLoopExitBranches();
        for (Node* n : fNodes) {
            bool live = liveFromStart(n);
            if (!live && fKeepVars)
                if (VarExpr* v = VarExpr::cast(n))
                    live = keptVar(v->var());
            if (!live && fKeepNodes && fKeepNodes->contains(n))
                live = true;
            if (live)
                enqueue(n);
        }
    }

    void enqueue(Node* aNode) {
        if (aNode && !aNode->markedForDeletion() && fQueued.insert(aNode).second)
            fQueue.push_back(aNode);
    }

    // A definition may be named by its written occurrence: the store around it is what must stay.
    void enqueueDef(Node* aDef) {
        enqueue(aDef);
        for (Node* n = aDef; n && !Stmt::isa(n); n = n->outData()) {
            if (AssignExpr::isa(n) || VirtualAssignExpr::isa(n) || AbstractCallExpr::isa(n)) {
                enqueue(n);
                return;
            }
            if (Stmt::isa(n->outData())) {
                enqueue(n->outData());
                return;
            }
        }
    }

    void propagate() {
        while (!fQueue.empty()) {
            Node* n = fQueue.back();
            fQueue.pop_back();
            fLive.insert(n);
            if (VarExpr::isa(n) || EndStmt::isa(n))
                for (UseDef::NodeIterator it = fUseDef->defs(n); it.hasCurrent(); it.advance())
                    enqueueDef(it.current());
            if (!ParallelVarClassifierStmt::isa(n))
                for (int i = 0; i < n->numInData(); ++i)
                    enqueue(n->inData(i));
            if (isStructural(n))
                continue;
            Stmt* s = n->rootStmt();
            if (!s)
                continue;
            auto it = fIndex.find(s);
            if (it == fIndex.end())
                continue;
            // A loop's entry and exit decide together.
            if (AbstractForEntryStmt* entry = AbstractForEntryStmt::cast(s))
                enqueue(entry->abstractForExitStmt());
            if (AbstractForExitStmt::isa(s))
                enqueue(s->pred(0));
            for (int b : fDeps[it->second])
                enqueue(fStmts[b]);
        }
    }

    bool live(Node* aNode) const { return fLive.count(aNode) != 0; }

    // A live expression under a dead consumer keeps running as a statement of its own.
    void rescue() {
        NodeFactory nf(fCfg);
        for (Node* n : fNodes) {
            if (!live(n) || Stmt::isa(n))
                continue;
            Node* c = n->outData();
            if (!c || live(c))
                continue;
            if (ExprStmt::isa(c)) {
                fLive.insert(c);
                continue;
            }
            Stmt* s = n->rootStmt();
            if (!(s->numInEdges() == 1 || ForEntryStmt::isa(s) || ParallelForEntryStmt::isa(s))) {
                client_assertion_failed("dom_core/optimization/cg_dead_code_elimination", 0,
                                        "st->numInEdges() == 1 || ForLoopStmt::isa(st) || "
                                        "ParallelForLoopStmt::isa(st)");
                continue;
            }
            c->setInData(c->inDataIndex(n), nullptr);
            ExprStmt* w = nf.exprStmt(Expr::cast(n));
            fCfg->insertStmt(s->inEdge(0), w);
            w->derivedFrom(s);
            fLive.insert(w);
        }
    }

    void removeDeadStmts() {
        for (Stmt* s : fStmts) {
            SeseStmt* sese = SeseStmt::cast(s);
            if (!sese || live(s) || CommentStmt::isa(s) || s->markedForDeletion())
                continue;
            fCfg->removeStmt(sese);
            ++fCount;
        }
    }

    enum OccursEnum { OCCURS_WITHOUT_INCOMING_VALUE = 0, NEVER_OCCURS = 1 };

    // Locals nothing refers to go; an input whose incoming value nobody reads gives its body uses to a
    // local and keeps a fresh, unread parameter in its place.
    void removeUnusedVars() {
        std::unordered_map<Var*, OccursEnum> vars;
        std::vector<Var*> order;
        auto enter = [&](Var* aVar) {
            if (aVar && !keptVar(aVar) && vars.emplace(aVar, NEVER_OCCURS).second)
                order.push_back(aVar);
        };
        for (int i = 0; i < fFcn->numInputs(); ++i)
            if (fUseDef->analyzed(fFcn->inputVar(i)))
                enter(fFcn->inputVar(i));
        if (Scope* locals = fFcn->localScope())
            for (int i = 0; i < locals->size(); ++i)
                enter(Var::cast(locals->get(i)));
        if (vars.empty())
            return;
        for (Node* n = fCfg->firstNode(); n && !vars.empty(); n = n->next()) {
            VarExpr* use = VarExpr::cast(n);
            if (!use || n->markedForDeletion())
                continue;
            auto it = vars.find(use->var());
            if (it == vars.end())
                continue;
            if (!fFcn->isIoVar(use->var())) {
                vars.erase(it);
                continue;
            }
            bool incoming = false;
            for (UseDef::NodeIterator d = fUseDef->defs(use); d.hasCurrent(); d.advance())
                incoming = incoming || StartStmt::isa(d.current());
            if (incoming)
                vars.erase(it);
            else
                it->second = OCCURS_WITHOUT_INCOMING_VALUE;
        }
        for (Var* v : order) {
            auto it = vars.find(v);
            if (it == vars.end())
                continue;
            if (!fFcn->isIoVar(v)) {
                v->destroy();
                ++fCount;
            } else if (it->second == OCCURS_WITHOUT_INCOMING_VALUE && fFcn->isInputVar(v)) {
                splitIoVar(v);
                ++fCount;
            }
        }
    }

    // The parameter keeps its name, type and place under a fresh variable; the body's uses stay on
    // aVar, which becomes a local.
    void splitIoVar(Var* aVar) {
        const int position = fFcn->inputVarIndex(aVar);
        aVar->move(fFcn->localScope());
        Var* fresh = fFcn->insertInput(position, aVar->type(), aVar->name());
        if (!fresh)
            return;
        fresh->copyPropertiesFrom(aVar);
        fresh->derivedFrom(aVar);
    }

    // First edge behind aFrom whose destination is live, searching through dead statements only.
    Edge* nextLiveEdge(Edge* aFrom) {
        std::unordered_set<Stmt*> seen;
        std::vector<Edge*> stack{aFrom};
        while (!stack.empty()) {
            Edge* e = stack.back();
            stack.pop_back();
            Stmt* d = e->dst();
            if (!d)
                continue;
            if (live(d))
                return e;
            if (!seen.insert(d).second)
                continue;
            for (int i = d->numOutEdges() - 1; i >= 0; --i)
                if (Edge* o = d->outEdge(i))
                    stack.push_back(o);
        }
        return nullptr;
    }

    void bypassDeadBranches() {
        std::unordered_set<Stmt*> visited;
        std::vector<Edge*> work;
        if (fCfg->startEdge())
            work.push_back(fCfg->startEdge());
        while (!work.empty()) {
            Edge* e = work.back();
            work.pop_back();
            Stmt* n = e->dst();
            if (!n || !visited.insert(n).second)
                continue;
            if (isBranch(n) && !live(n)) {
                Edge* l = nextLiveEdge(e);
                if (!l || l == e) {
                    client_assertion_failed("dom_core/optimization/cg_dead_code_elimination", 0,
                                            "nextLiveEdge!=0 && currEdge!=nextLiveEdge");
                    continue;
                }
                const int k = n->numInEdges();
                MergeStmt* m = fCfg->createMerge(k + 1);
                deriveTag(m, n);
                for (int j = 0; j < k; ++j)
                    if (Edge* in = n->inEdge(j))
                        fCfg->redirectDst(in, m, j);
                Stmt* d = l->dst();
                const int di = l->dstInIndex();
                fCfg->redirectDst(l, m, k);
                fCfg->connect(m, 0, d, di);
                n->markForDeletion();
                fCollapse = true;
                ++fCount;
                visited.insert(m);
                work.push_back(m->outEdge(0));
                continue;
            }
            for (int i = n->numOutEdges() - 1; i >= 0; --i)
                if (Edge* o = n->outEdge(i))
                    work.push_back(o);
        }
    }

    Fcn* fFcn;
    Cfg* fCfg;
    ManagedCGPool fPool;
    UseDefParams fParams;
    Ref<UseDef> fUseDef;
    IdSet<Node*>* fKeepNodes;
    PtrSet* fKeepVars;
    bool fInSsa = false;
    bool fAllBranchesLive = false;
    bool fCollapse = false;
    int fCount = 0;
    std::vector<Node*> fNodes;
    std::vector<Stmt*> fStmts;
    std::unordered_map<Stmt*, int> fIndex;
    std::vector<int> fIpdom;
    std::vector<std::vector<int>> fDeps;
    std::vector<Node*> fQueue;
    std::unordered_set<Node*> fQueued;
    std::unordered_set<Node*> fLive;
};

} // namespace

int cg_dead_code_elimination(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, IdSet<Node*>* aKeepNodes, PtrSet* aKeepVars) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return 0;
    ScopeRecorder record(Prof::ALL_PROFILES, "cg_dead_code_elimination", __FILE__, __LINE__);
    cg_local_dead_code_elimination(aFcn, aKeepVars, aKeepNodes);
    int removed = 0;
    {
        DeadCodeElim run(fcn, aUseDefMode, aMatrixThreshold, aKeepNodes, aKeepVars);
        removed = run.run();
    }
    if (Prof::enabled())
        Prof::Top(removed);
    return removed;
}

void cg_dead_code_elimination_scope(Scope* aScope, bool aUseDefMode, int aMatrixThreshold,
                                    IdSet<Node*>* aKeepNodes) {
    if (!aScope)
        return;
    ScopeRecorder record(Prof::ALL_PROFILES, "cg_dead_code_elimination_scope", __FILE__, __LINE__);
    for (int i = 0; i < aScope->size(); ++i) {
        Symbol* sym = aScope->get(i);
        if (cg_const_is_function(sym))
            cg_dead_code_elimination(cg_const(sym), aUseDefMode, aMatrixThreshold, aKeepNodes, nullptr);
    }
}

namespace transform {

void DeadCodeElimination::processFcn(Fcn* aFcn) const {
    cg_dead_code_elimination(aFcn, fUseDefMode, fMatrixThreshold, fKeepNodes, fKeepVars);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(DeadCodeElimination)
