#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"

#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/var/var.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/optimization/cg_local_dead_code_elimination";
constexpr std::uint32_t kShielded = 0x100000;

bool isStructuralOp(int aOp) {
    return aOp == CORE_START || aOp == CORE_END || aOp == 1007 || aOp == 1008 || aOp == CORE_COMMENT ||
           aOp == CORE_OPEN_SCOPE || aOp == CORE_CLOSE_SCOPE;
}

class LocalDeadCodeElim {
  public:
    LocalDeadCodeElim(Fcn* aFcn, PtrSet* aKeepVars, IdSet<Node*>* aKeepNodes)
        : fFcn(aFcn), fCfg(aFcn ? aFcn->cfg() : nullptr), fPool(aFcn->ctx()), fKeepVars(aKeepVars),
          fKeepNodes(aKeepNodes) {
        fOverwritten = cg_set_create(fPool);
        fReadLater = cg_set_create(fPool);
        fOverwrittenAfterEffect = cg_set_create(fPool);
    }
    ~LocalDeadCodeElim() {
        cg_set_destroy(fOverwritten);
        cg_set_destroy(fReadLater);
        cg_set_destroy(fOverwrittenAfterEffect);
    }
    LocalDeadCodeElim(const LocalDeadCodeElim&) = delete;
    LocalDeadCodeElim& operator=(const LocalDeadCodeElim&) = delete;

    int sweeps(const ListedStmts* aListed = nullptr) {
        int total = 0;
        if (!fCfg)
            return 0;
        for (const ListedStmts* listed = aListed && aListed->fValid ? aListed : nullptr;; listed = nullptr) {
            const int removed = removeDeadRootStmts(listed);
            if (removed == 0)
                break;
            total += removed;
            tidy();
        }
        return total;
    }

    int deadStores() {
        if (!fCfg || !fCfg->end())
            return 0;
        PtrSet* visited = cg_set_create(fPool);
        fRemoved = 0;
        removeDeadStores(fCfg->end(), visited);
        cg_set_destroy(visited);
        if (fRemoved > 0)
            tidy();
        return fRemoved;
    }

  private:
    bool keeps(Node* aNode) const { return fKeepNodes && fKeepNodes->contains(aNode); }

    // Frees what was unlinked and merges left with one way in.
    void tidy() {
        fCfg->makeCompact();
        if (fCfg->removeUselessMerges() > 0)
            fCfg->makeCompact();
    }

    // aListed, when given, holds the statements of the node list up to its last node, in order: the
    // walk takes them and goes on over the nodes made since.
    int removeDeadRootStmts(const ListedStmts* aListed) {
        int removed = 0;
        auto visit = [&](Node* aNode) {
            Stmt* s = Stmt::cast(aNode);
            if (s && !keeps(s) && !s->markedForDeletion() && removeIfDead(s))
                ++removed;
        };
        Node* rest = fCfg->firstNode();
        if (aListed) {
            for (Stmt* s : aListed->fStmts)
                visit(s);
            rest = aListed->fLast ? aListed->fLast->next() : fCfg->firstNode();
        }
        for (Node* n = rest; n;) {
            Node* next = n->next();
            visit(n);
            n = next;
        }
        return removed;
    }

    bool removeIfDead(Stmt* aStmt) {
        if (!Core::is_root(aStmt)) {
            client_assertion_failed(kPath, 211, "is_root(stmt)");
            return false;
        }
        Edge* e = Core::in_edge(aStmt, 0);
        const int op = aStmt->op();
        if (op != CORE_IF && op != CORE_SWITCH) {
            // A statement of a store or a call stays: its operand does (isDeadAndMark).
            if (op == CORE_EXPR_STMT && aStmt->numInData() > 0)
                if (Node* x = aStmt->inData(0); x && (opIsAssignment(x->op()) || AbstractCallExpr::isa(x)))
                    return false;
            if (!e || !isDeadAndMark(aStmt, e))
                return false;
            if (Core::ninedges(aStmt) != 1 || Core::noutedges(aStmt) != 1) {
                client_assertion_failed(kPath, 226, "ninedges(node) == 1 && noutedges(node) == 1");
                return false;
            }
        } else {
            if (fCfg->inSsaForm() || !e)
                return false;
            Stmt* target = nullptr;
            for (int i = 0; i < aStmt->numOutEdges(); ++i) {
                Stmt* d = Core::dst(Core::out_edge(aStmt, i));
                if (!d || (target && d != target))
                    return false;
                target = d;
            }
            if (!target || !Core::out_edge(aStmt, 0))
                return false;
            Node* cond = aStmt->inData(0);
            if (cond && !isDeadAndMark(cond, e))
                return false;
            // The other ways into the merge go with the branch.
            for (int i = aStmt->numOutEdges() - 1; i >= 1; --i)
                if (Edge* out = Core::out_edge(aStmt, i))
                    fCfg->disconnect(out);
        }
        cg_edge_connect_edges(e, Core::out_edge(aStmt, 0));
        aStmt->markForDeletion();
        return true;
    }

    void hoistAsExprStmt(Node* aOperand, Edge* aEdge) {
        Node* parent = aOperand->outData();
        if (parent)
            parent->setInData(parent->inDataIndex(aOperand), nullptr);
        NodeFactory nf(fCfg);
        ExprStmt* s = nf.exprStmt(Expr::cast(aOperand));
        deriveTag(s, aOperand);
        fCfg->insertStmt(aEdge, s);
    }

    // Whether aNode itself may go (its operands aside); aPure: an enclosing choice found no effect below
    // it, and is set when aNode is such a choice.
    bool mayGo(Node* aNode, bool& aPure) const {
        // Stores and calls, the commonest kept nodes, are told at once: every test below would keep them
        // too, and none of those before the operands have an effect.
        if (opIsAssignment(aNode->op()) || AbstractCallExpr::isa(aNode))
            return false;
        // A choice that only some runs take (?:, && and ||) with an effect below it stays whole: its
        // effects, hoisted alone, would run every time.
        const int op = aNode->op();
        if (!aPure && (op == CORE_CONDITIONAL || op == CORE_LOGICAL_AND || op == CORE_LOGICAL_OR)) {
            if (aNode->hasSideEffects())
                return false;
            aPure = true;
        }
        if (keeps(aNode))
            return false;
        if (aNode->isStmt() && (Core::ninedges(aNode) != 1 || Core::noutedges(aNode) != 1))
            return false;
        if (isStructuralOp(aNode->op()) || aNode->hasSideEffectsShallow())
            return false;
        if (aNode->op() == CORE_DEREF && cg_type_is_unknown(aNode->type()))
            return false;
        return true;
    }

    struct DeadFrame {
        Node* fNode;
        int fNext;
        bool fPure;
    };
    // The frames of isDeadAndMark, reused by every call.
    std::vector<DeadFrame> fDeadWork;

    // Marks aNode and its operand tree for deletion when evaluating it has no effect; an operand that
    // must stay is hoisted before aEdge as a statement of its own (an expression statement keeps
    // everything instead). The tree is walked from an explicit stack in the order of a recursive walk:
    // operands in slot order, each finished before the next.
    bool isDeadAndMark(Node* aNode, Edge* aEdge, bool aPure = false) {
        if (!mayGo(aNode, aPure))
            return false;
        const std::size_t base = fDeadWork.size();
        fDeadWork.push_back({aNode, 0, aPure});
        bool childDead = true;
        bool returning = false;
        while (fDeadWork.size() > base) {
            DeadFrame& f = fDeadWork.back();
            Node* n = f.fNode;
            if (returning) {
                returning = false;
                if (!childDead) {
                    if (n->op() == CORE_EXPR_STMT) {
                        fDeadWork.pop_back();
                        childDead = false;
                        returning = true;
                        continue;
                    }
                    hoistAsExprStmt(n->inData(f.fNext - 1), aEdge);
                }
            }
            if (f.fNext >= n->numInData()) {
                n->markForDeletion();
                fDeadWork.pop_back();
                childDead = true;
                returning = true;
                continue;
            }
            Node* o = n->inData(f.fNext++);
            if (!o)
                continue;
            bool pure = f.fPure;
            if (!mayGo(o, pure)) {
                childDead = false;
                returning = true;
                continue;
            }
            fDeadWork.push_back({o, 0, pure});
        }
        return childDead;
    }

    // Whether evaluating aExpr has no effect and reads through at most two dereferences (pointer
    // depth aDepth so far); the tree is walked from an explicit stack, as it can be arbitrarily deep.
    bool isPureExpr(Node* aExpr, int aDepth) {
        NodeStack<std::pair<Node*, int>> work;
        work.push({aExpr, aDepth});
        while (!work.empty()) {
            auto [e, depth] = work.pop();
            if (!e)
                continue;
            const int op = e->op();
            if (op == CORE_NONE)
                return false;
            if (op == CORE_CALL) {
                Const* callee = call_node_fcn_const(e);
                Fcn* f = Fcn::cast(callee);
                if (!f || EffectTools::isStateful(f))
                    return false;
            } else if (op == CORE_MULTI_OUTPUT_CALL) {
                if (e->hasSideEffects())
                    return false;
            } else if (op == CORE_DEREF) {
                if (depth > 1)
                    return false;
                work.push({e->inData(0), depth + 1});
                continue;
            }
            for (int i = e->numInData() - 1; i >= 0; --i)
                if (e->inData(i))
                    work.push({e->inData(i), depth});
        }
        return true;
    }

    void reset(PtrSet*& aSet) {
        if (!cg_set_is_empty(aSet)) {
            cg_set_destroy(aSet);
            aSet = cg_set_create(fPool);
        }
    }

    bool effectCounts(Var* aVar) const {
        return fEffectSeen && !aVar->flagsTest(kShielded) && !cg_set_is_member(fOverwrittenAfterEffect, aVar);
    }
    bool isUsedLater(Var* aVar) const { return effectCounts(aVar) || cg_set_is_member(fReadLater, aVar); }
    void markUsed(Var* aVar) {
        if (!effectCounts(aVar))
            cg_set_insert(fReadLater, aVar);
    }
    void killUses(Var* aVar) {
        if (effectCounts(aVar))
            cg_set_insert(fOverwrittenAfterEffect, aVar);
        cg_set_delete(fReadLater, aVar);
    }

    // The reads of an operand tree (arbitrarily deep) and of a written place, noted from an explicit
    // stack in the order of a recursive walk; each entry is a node and whether it is a target.
    std::vector<std::pair<Node*, bool>> fNoteWork;

    void noteUses(Node* aExpr) { runNotes(aExpr, false); }
    void noteTarget(Node* aTarget) { runNotes(aTarget, true); }

    void runNotes(Node* aNode, bool aTarget) {
        const std::size_t base = fNoteWork.size();
        fNoteWork.push_back({aNode, aTarget});
        while (fNoteWork.size() > base) {
            auto [node, target] = fNoteWork.back();
            fNoteWork.pop_back();
            if (target)
                stepTarget(node);
            else
                stepUses(node);
        }
    }
    void pushNote(Node* aNode, bool aTarget) { fNoteWork.push_back({aNode, aTarget}); }

    void stepUses(Node* aExpr) {
        if (!aExpr)
            return;
        switch (aExpr->op()) {
        case CORE_MULTI_OUTPUT_CALL: {
            AbstractCallExpr* call = AbstractCallExpr::cast(aExpr);
            const int inputs = call ? call->numInputs() : 0;
            for (int i = aExpr->numInData() - 1; i >= 0; --i)
                pushNote(aExpr->inData(i), i > inputs);
            return;
        }
        case CORE_ASSIGN:
            pushNote(aExpr->inData(1), false);
            pushNote(aExpr->inData(0), true);
            return;
        case CORE_VAR:
            if (Var* v = Core::var_node_var(aExpr))
                markUsed(v);
            return;
        case CORE_VIRTUAL_ASSIGN:
            pushNote(aExpr->inData(0), true);
            return;
        case CORE_DEREF:
            // A read through a pointer value may read any variable whose address was taken, so no
            // store above it counts as overwritten any more.
            if (!ExprTools::getPartiallyReferencedVar(Expr::cast(aExpr->inData(0)), true))
                reset(fOverwritten);
            pushNote(aExpr->inData(0), false);
            return;
        default:
            for (int i = aExpr->numInData() - 1; i >= 0; --i)
                pushNote(aExpr->inData(i), false);
        }
    }

    void stepTarget(Node* aTarget) {
        while (aTarget && aTarget->op() == CORE_CAST)
            aTarget = aTarget->inData(0);
        if (!aTarget)
            return;
        if (aTarget->op() == CORE_MATRIX_REF || aTarget->op() == CORE_MEMBER_REF) {
            for (int i = aTarget->numInData() - 1; i >= 1; --i)
                pushNote(aTarget->inData(i), false);
            pushNote(aTarget->inData(0), true);
        } else if (aTarget->op() != CORE_VAR) {
            stepUses(aTarget);
        }
    }

    void deleteStmt(Stmt* aStmt) {
        if (Core::ninedges(aStmt) != 1 || Core::noutedges(aStmt) != 1) {
            client_assertion_failed(kPath, 402, "ninedges(node) == 1 && noutedges(node) == 1");
            return;
        }
        cg_edge_connect_edges(Core::in_edge(aStmt, 0), Core::out_edge(aStmt, 0));
        aStmt->markForDeletion();
        ++fRemoved;
    }

    // The graph is walked backwards from aStart, chain by chain; at a merge each predecessor's chain
    // follows in turn (before the next predecessor), from an explicit stack as merges can nest deeply.
    std::vector<Stmt*> fChainStarts;
    void removeDeadStores(Stmt* aStart, PtrSet* aVisited) {
        const std::size_t base = fChainStarts.size();
        fChainStarts.push_back(aStart);
        while (fChainStarts.size() > base) {
            Stmt* n = fChainStarts.back();
            fChainStarts.pop_back();
            removeDeadStoresFrom(n, aVisited);
        }
    }
    void removeDeadStoresFrom(Stmt* aStart, PtrSet* aVisited) {
        Stmt* n = aStart;
        while (n) {
            if (cg_set_is_member(aVisited, n))
                return;
            cg_set_insert(aVisited, n);
            reset(fOverwritten);
            reset(fReadLater);
            reset(fOverwrittenAfterEffect);
            fEffectSeen = false;
            Stmt* branchPoint = nullptr;
            for (;;) {
                if (n->numInEdges() != 1) {
                    for (int i = n->numInEdges() - 1; i >= 0; --i)
                        if (Stmt* p = Core::pred(n, i))
                            fChainStarts.push_back(p);
                    return;
                }
                if (n->op() == CORE_START)
                    return;
                // The way in outlives a removed store, and what of its value stays (hoisted onto that
                // edge) is visited next: its reads keep the stores above it.
                Edge* in = Core::in_edge(n, 0);
                visitStmt(n);
                Stmt* p = in ? in->src() : nullptr;
                if (!p)
                    return;
                if (p->numOutEdges() != 1) {
                    branchPoint = p;
                    break;
                }
                n = p;
            }
            n = branchPoint;
        }
    }

    void visitStmt(Stmt* aStmt) {
        const int op = aStmt->op();
        if (op == CORE_COMMENT)
            return;
        if (op == CORE_EXPR_STMT) {
            Expr* x = ExprStmt::cast(aStmt)->expr();
            const bool pure = isPureExpr(x, 0);
            if (!pure)
                reset(fOverwritten);
            bool removed = false;
            if (x && (x->op() == CORE_ASSIGN || x->op() == CORE_VIRTUAL_ASSIGN)) {
                Expr* target = Expr::cast(x->inData(0));
                Var* v = target ? ExprTools::getPartiallyReferencedVar(target, true) : nullptr;
                if (v && !cg_set_is_member(fKeepVars, v) && cg_set_is_member(fOverwritten, v) && !isUsedLater(v)) {
                    if (x->op() == CORE_ASSIGN && x->inData(1) && !isDeadAndMark(x->inData(1), aStmt->inEdge(0)))
                        hoistAsExprStmt(x->inData(1), aStmt->inEdge(0));
                    deleteStmt(aStmt);
                    removed = true;
                }
                if (v && ExprTools::getFullyReferencedVar(target) == v) {
                    cg_set_insert(fOverwritten, v);
                    killUses(v);
                }
            }
            if (!removed)
                noteUses(x);
            // The value's effects run before the store and may read any variable: what is overwritten
            // below them no longer hides a variable from them.
            if (!pure) {
                reset(fOverwrittenAfterEffect);
                fEffectSeen = true;
            }
            return;
        }
        if (op == CORE_OUTPUT) {
            noteUses(aStmt);
            return;
        }
        if (NodeTools::isEffectivelyWhiteSpace(aStmt))
            return;
        reset(fOverwritten);
    }

    Fcn* fFcn;
    Cfg* fCfg;
    ManagedCGPool fPool;
    PtrSet* fOverwritten;
    PtrSet* fReadLater;
    PtrSet* fKeepVars;
    PtrSet* fOverwrittenAfterEffect;
    bool fEffectSeen = false;
    IdSet<Node*>* fKeepNodes;
    int fRemoved = 0;
};

} // namespace

int cg_local_dead_code_elimination(Const* aFcn, PtrSet* aKeepVars, IdSet<Node*>* aKeepNodes) {
    return cg_local_dead_code_elimination(aFcn, aKeepVars, aKeepNodes, nullptr);
}

int cg_local_dead_code_elimination(Const* aFcn, PtrSet* aKeepVars, IdSet<Node*>* aKeepNodes,
                                   const ListedStmts* aListed) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return 0;
    LocalDeadCodeElim state(fcn, aKeepVars, aKeepNodes);
    return state.sweeps(aListed);
}

int cg_local_dead_code_elimination(Const* aFcn) { return cg_local_dead_code_elimination(aFcn, nullptr, nullptr); }

int cg_local_dead_code_elimination_kpvcg_fcn(Const* aFcn, PtrSet* aKeepVars) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return 0;
    LocalDeadCodeElim state(fcn, aKeepVars, nullptr);
    int removed = state.sweeps();
    removed += state.deadStores();
    return removed;
}

int cg_local_dead_code_elimination_enhanced_fcn(Const* aFcn) {
    return cg_local_dead_code_elimination_kpvcg_fcn(aFcn, nullptr);
}

namespace {
// The variable reference an address expression reaches through element, field and reshape
// references and casts, or null.
VarExpr* writtenVarExpr(Node* aAddr) {
    Node* n = aAddr;
    while (n && (MatrixRefExpr::isa(n) || CastExpr::isa(n) || MemberRefExpr::isa(n) || MatrixReshapeRefExpr::isa(n)))
        n = n->inData(0);
    return VarExpr::cast(n);
}
bool refersTo(Node* aAddr, Var* aVar) {
    VarExpr* v = writtenVarExpr(aAddr);
    return v && v->var() == aVar;
}
} // namespace

bool stmtWritesVar(Stmt* aStmt, Var* aVar) {
    if (!aStmt || aStmt->op() != CORE_EXPR_STMT)
        return false;
    Expr* e = skip_casts(ExprStmt::cast(aStmt)->expr());
    if (AssignExpr::isa(e) || VirtualAssignExpr::isa(e))
        return refersTo(e->inData(0), aVar);
    if (MultiOutputCallExpr* mc = MultiOutputCallExpr::cast(e)) {
        for (int k = 0; k < mc->numOutputs(); ++k)
            if (refersTo(mc->output(k), aVar))
                return true;
        return false;
    }
    if (CallExpr* c = CallExpr::cast(e))
        for (int k = 0; k < c->numInputs(); ++k)
            if (refersTo(c->input(k), aVar))
                return true;
    return false;
}

namespace transform {

void LocalDeadCodeElimination::processFcn(Fcn* aFcn) const {
    if (fProtectVars)
        cg_local_dead_code_elimination_kpvcg_fcn(aFcn, fKeepVars);
    else if (fEnhanced)
        cg_local_dead_code_elimination_enhanced_fcn(aFcn);
    else
        cg_local_dead_code_elimination(aFcn);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(LocalDeadCodeElimination)
