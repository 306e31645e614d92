// Interprocedural dead code elimination. The call graph is built once and walked callers first, so a
// function is cleaned after its callers have dropped the code that fed its parameters. The calls of a
// function are looked up again in its callers' bodies when it loses parameters: a caller's own clean-up
// may have removed calls the call graph still lists.

#include "krav_xform/dom_core/optimization/cg_interproc_dead_code_elimination.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "krav_xform/analysis/callgraph.hpp"
#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/pair.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

namespace {
constexpr const char* kFile = "dom_core/optimization/cg_interproc_dead_code_elimination";
using IOEnum = InterprocDeadCodeElimination::Impl::IOEnum;

struct KeepTables {
    std::vector<int> fInputs;
    std::vector<int> fOutputs;
};

// Puts a statement evaluating aExpr just ahead of the statement holding aAt.
void insertAhead(CoreConstructionFacade& aFacade, Stmt* aAt, Expr* aExpr) {
    Cfg* cfg = aAt->cfg();
    ExprStmt* s = aFacade.nodeFactory().exprStmt(aExpr);
    cfg->insertStmt(aAt->inEdge(0), s);
}

// Whether aExpr runs only on one side of a choice of the expression that holds it.
bool inBranch(Expr* aExpr) {
    for (Node* n = aExpr; n->outData() && Expr::isa(n->outData()); n = n->outData()) {
        Node* up = n->outData();
        if ((ConditionalExpr::isa(up) || LogicalAndExpr::isa(up) || LogicalOrExpr::isa(up)) &&
            n->outDataDstIndex() > 0)
            return true;
    }
    return false;
}

// The live calls to aCallee in aCaller's body.
void collectCalls(Fcn* aCaller, Fcn* aCallee, MemPool* aPool, std::vector<AbstractCallExpr*>& aOut) {
    Cfg* cfg = aCaller->cfg();
    if (!cfg)
        return;
    RootStmtMemo roots(aPool);
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        AbstractCallExpr* call = AbstractCallExpr::cast(n);
        if (!call || n->markedForDeletion() || ExprTools::calledFcn(call) != aCallee)
            continue;
        Stmt* root = roots.rootStmt(n);
        if (root && !root->markedForDeletion())
            aOut.push_back(call);
    }
}

// The operands of the rewritten call, in evaluation order. A dropped operand whose effects must stay
// runs ahead of the statement; what the statement evaluates before it (the operands ahead of the call
// in each expression that holds it, then the call's kept operands before it) is first computed into
// temporaries ahead of it as well, so that the effects still come after them.
class Operands {
  public:
    Operands(CoreConstructionFacade& aFacade, Stmt* aAt, Expr* aCall)
        : fFacade(aFacade), fAt(aAt), fCall(aCall) {}

    void keep(Expr* aExpr) { fKept.push_back(aExpr); }
    // What the statement evaluates before the call goes ahead first (once).
    void pinAhead() {
        if (!fPathPinned) {
            fPathPinned = true;
            pinPath();
        }
    }
    void dropWithEffects(Expr* aEffects) {
        pinAhead();
        for (; fPinned < fKept.size(); ++fPinned) {
            Expr* e = fKept[fPinned];
            // Constants and variable addresses come out the same whenever they are evaluated.
            if (!e || ConstExpr::isa(e) || VarExpr::isa(e))
                continue;
            Var* t = fFacade.localV(e->type(), nullptr);
            insertAhead(fFacade, fAt, fFacade.assignE(fFacade.varE(t), e));
            fKept[fPinned] = fFacade.derefE(t);
        }
        insertAhead(fFacade, fAt, aEffects);
    }
    std::vector<Expr*>& kept() { return fKept; }

  private:
    static bool stable(Expr* aExpr) { return !aExpr || ConstExpr::isa(aExpr) || VarExpr::isa(aExpr); }

    // The operands ahead of the call's branch in each expression up to the statement, outermost first.
    void pinPath() {
        std::vector<std::pair<Node*, int>> path;
        for (Node* n = fCall; n->outData() && Expr::isa(n->outData()); n = n->outData())
            path.emplace_back(n->outData(), n->outDataDstIndex());
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            // Of a choice only the condition runs before each branch.
            const bool choice = ConditionalExpr::isa(it->first) || LogicalAndExpr::isa(it->first) ||
                                LogicalOrExpr::isa(it->first);
            for (int i = 0; i < (choice ? std::min(it->second, 1) : it->second); ++i) {
                Expr* e = Expr::cast(it->first->inData(i));
                if (stable(e))
                    continue;
                it->first->setInData(i, nullptr);
                Var* t = fFacade.localV(e->type(), nullptr);
                insertAhead(fFacade, fAt, fFacade.assignE(fFacade.varE(t), e));
                it->first->setInData(i, fFacade.derefE(t));
            }
        }
    }

    CoreConstructionFacade& fFacade;
    Stmt* fAt;
    Expr* fCall;
    std::vector<Expr*> fKept;
    std::size_t fPinned = 0;
    bool fPathPinned = false;
};

void rewriteCall(AbstractCallExpr* aCall, const KeepTables& aKeep) {
    Fcn* caller = aCall->fcn();
    Stmt* at = aCall->rootStmt();
    CoreDomainTypeChecker checker(caller->ctx());
    CoreConstructionFacade facade(caller, &checker);
    NodeFactory& nodes = facade.nodeFactory();

    Operands operands(facade, at, aCall);
    const int numInputs = aCall->numInputs();
    for (int i = 0; i < numInputs; ++i) {
        Expr* arg = aCall->input(i);
        if (i < static_cast<int>(aKeep.fInputs.size()) && !aKeep.fInputs[i]) {
            aCall->setInData(i + 1, nullptr);
            if (arg && arg->hasSideEffects())
                operands.dropWithEffects(arg);
            else if (arg)
                arg->markForDeletion();
            continue;
        }
        operands.keep(arg);
    }
    MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(aCall);
    int numOutputs = 0;
    if (multi) {
        const int first = multi->firstOutputIndex();
        for (int j = 0; j < multi->numOutputs(); ++j) {
            Expr* out = multi->output(j);
            if (j < static_cast<int>(aKeep.fOutputs.size()) && !aKeep.fOutputs[j]) {
                multi->setInData(first + j, nullptr);
                if (out && out->hasSideEffects())
                    operands.dropWithEffects(facade.derefE(out));
                else if (out)
                    out->markForDeletion();
                continue;
            }
            operands.keep(out);
            ++numOutputs;
        }
    } else if (!aKeep.fOutputs.empty() && !aKeep.fOutputs[0] && aCall->outData() &&
               !aCall->outData()->isStmt()) {
        // The value is no longer computed: the call runs on its own ahead of the statement and its
        // consumer reads a temporary instead.
        Var* tmp = facade.localV(aCall->type(), nullptr);
        DerefExpr* read = facade.derefE(tmp);
        Node* consumer = aCall->outData();
        operands.pinAhead();
        aCall->replaceWith(read);
        insertAhead(facade, at, aCall);
        // A matrix copied from the temporary is a dead copy of a whole matrix: the copy goes.
        if (MatrixType::isa(tmp->type()))
            if (AssignExpr* assign = AssignExpr::cast(consumer); assign && assign->rhs() == read)
                if (ExprStmt::isa(assign->outData())) {
                    Expr* lhs = assign->lhs();
                    assign->setInData(0, nullptr);
                    assign->replaceWith(lhs);
                    assign->markForDeletion();
                }
    }
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (!(callee != nullptr)) {
        client_assertion_failed(kFile, 150, "calleeFcn != 0");
        return;
    }
    std::vector<Expr*>& kept = operands.kept();
    Expr** inputs = kept.data();
    const int numKeptInputs = static_cast<int>(kept.size()) - numOutputs;
    Expr* replacement;
    if (numOutputs >= 2) {
        replacement =
            nodes.multiOutputCallExpr(callee, inputs, numKeptInputs, inputs + numKeptInputs, numOutputs);
    } else {
        // A call writes its outputs in place as it runs: with an address among its inputs the callee
        // may see the target change, so one output left keeps the call's form; else it becomes an
        // assignment of the call's value.
        bool addressIn = false;
        for (int i = 0; multi && numOutputs == 1 && i < numKeptInputs; ++i)
            addressIn = addressIn || !inputs[i] || AddressType::isa(inputs[i]->type());
        if (multi && numOutputs == 1 && addressIn) {
            replacement = nodes.multiOutputCallExpr(callee, inputs, numKeptInputs, inputs + numKeptInputs, 1);
        } else {
            CallExpr* call = nodes.callExpr(callee, inputs, numKeptInputs);
            replacement = call;
            if (multi && numOutputs == 1) {
                call->derivedFrom(aCall);
                replacement = facade.assignE(kept.back(), call);
            }
        }
    }
    replacement->derivedFrom(aCall);
    aCall->replaceWith(replacement);
    aCall->markForDeletion();
}

class Run {
  public:
    Run(const InterprocDeadCodeElimination::Impl& aImpl, const Service& aService, Scope* aScope)
        : fImpl(aImpl), fService(aService), fPool(aScope->ctx()), fGraph(aScope) {}

    void run() {
        // The topological order lists callers before callees.
        Array<Const*>* order = fGraph.topological(fPool.pool());
        IdSet<Fcn*>* escaping = fGraph.getEscapingFcns();
        for (int i = 0; i < order->size(); ++i) {
            Fcn* f = Fcn::cast(order->get(i));
            if (!(f != nullptr)) {
                client_assertion_failed(kFile, 190, "aFcn != 0");
                continue;
            }
            if (f->isPrototype() || !f->cfg())
                continue;
            f->cfg()->makeCompact();
            DeadCodeElimination(fImpl.fUseDefMode, fImpl.fMatrixThreshold, fImpl.fKeepNodes)
                .apply(f, fService);
            // A function called through its address keeps the signature its indirect calls expect.
            if (!escaping->contains(f))
                removeUnusedParameters(f);
            f->cfg()->makeCompact();
        }
        for (Fcn* caller : fEdited)
            if (caller->cfg())
                caller->cfg()->makeCompact();
    }

  private:
    void removeUnusedParameters(Fcn* aFcn) {
        if (aFcn->isExported())
            return;
        KeepTables keep{std::vector<int>(aFcn->numInputs(), 1), std::vector<int>(aFcn->numOutputs(), 1)};
        IdMap<Var*, Pair<int, IOEnum>> candidates(fPool.pool());
        for (int i = 0; i < aFcn->numInputs(); ++i)
            candidates.put(aFcn->inputVar(i), Pair<int, IOEnum>(i, IOEnum::Input));
        for (int j = 0; j < aFcn->numOutputs(); ++j)
            if (!aFcn->outputVar(j)->initialValue())
                candidates.put(aFcn->outputVar(j), Pair<int, IOEnum>(j, IOEnum::Output));
        if (candidates.isEmpty())
            return;
        std::vector<VirtualAssignExpr*> virtuals;
        for (OrderedCfgNodeIterator<VarExpr> it(aFcn->cfg()); it.hasCurrent() && !candidates.isEmpty();
             it.advance()) {
            Var* v = it.current()->var();
            Pair<int, IOEnum> entry;
            if (!v || !candidates.get(v, entry))
                continue;
            VirtualAssignExpr* va = VirtualAssignExpr::cast(it.current()->outData());
            if (entry.second() == IOEnum::Output && va)
                virtuals.push_back(va);
            else
                candidates.remove(v);
        }
        if (candidates.isEmpty())
            return;
        // What a call drops runs ahead of its statement: a call on one side of a choice keeps the
        // parameters whose dropping would make that unconditional.
        std::vector<AbstractCallExpr*> calls;
        for (Const* caller : fGraph.getCallers(aFcn)->elements())
            if (Fcn* f = Fcn::cast(caller))
                collectCalls(f, aFcn, fPool.pool(), calls);
        for (AbstractCallExpr* call : calls) {
            if (!call || !inBranch(call))
                continue;
            for (int i = 0; i < call->numInputs() && i < aFcn->numInputs(); ++i)
                if (Expr* arg = call->input(i); arg && arg->hasSideEffects())
                    candidates.remove(aFcn->inputVar(i));
            if (!MultiOutputCallExpr::isa(call) && aFcn->numOutputs() > 0)
                candidates.remove(aFcn->outputVar(0));
        }
        if (candidates.isEmpty())
            return;
        for (VirtualAssignExpr* va : virtuals) {
            VarExpr* ref = VarExpr::cast(va->varExpr());
            if (!ref || !candidates.containsKey(ref->var()))
                continue;
            if (SeseStmt* s = SeseStmt::cast(va->rootStmt()); s && !s->markedForDeletion())
                aFcn->cfg()->removeStmt(s);
        }
        int removedInputs = 0;
        std::vector<Var*> doomed;
        for (auto& e : candidates.entries()) {
            if (e.fValue.second() == IOEnum::Input) {
                keep.fInputs[e.fValue.first()] = 0;
                ++removedInputs;
            } else {
                keep.fOutputs[e.fValue.first()] = 0;
            }
            doomed.push_back(e.fKey);
        }
        // The body still holds the removed virtual assignments until compaction.
        aFcn->cfg()->makeCompact();
        for (Var* v : doomed)
            v->destroy();
        cg_fcn_adjust_type_based_on_io(aFcn, static_cast<int>(keep.fInputs.size()) - removedInputs);
        for (AbstractCallExpr* call : calls) {
            if (!(call != nullptr)) {
                client_assertion_failed(kFile, 260, "ce != 0");
                continue;
            }
            rewriteCall(call, keep);
            fEdited.push_back(call->fcn());
        }
    }

    const InterprocDeadCodeElimination::Impl& fImpl;
    const Service& fService;
    ManagedCGPool fPool;
    CallGraph fGraph;
    std::vector<Fcn*> fEdited;
};

} // namespace

void InterprocDeadCodeElimination::processScope(Scope* aScope) const {
    if (!aScope)
        return;
    Run(fImpl, getCurrentService(), aScope).run();
}

} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(InterprocDeadCodeElimination)
