// Outputs to inputs (see moveoutputstoinputs.hpp). All signatures change first, then the calls: a
// call is rewritten from the signature its callee expression was made with, against the callee's new
// parameters, so an argument becomes an address exactly where its parameter became a pointer.
#include "krav_xform/dom_core/lowering/moveoutputstoinputs.hpp"

#include <vector>

#include "krav_xform/dom_core/utility/callsites.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/iterator/exprpostorderiterator.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {
namespace {

const char* const kPath = "dom_core/lowering/moveoutputstoinputsimpl";

class ScopeRewrite {
  public:
    ScopeRewrite(CG_Ctx* aCtx, const PassByReferenceParams& aParams)
        : fParams(aParams), fPool(aCtx), fMoved(fPool.pool()), fTypes(aCtx), fChecker(aCtx, &fTypes) {}

    // Signature and body of one function.
    void rewriteDefinition(Fcn* aFcn) {
        std::vector<Var*> pointers;
        rewritePrototype(aFcn, pointers);
        if (aFcn->cfg() && !pointers.empty())
            rewriteReferences(aFcn, pointers);
    }

    void rewriteCalls(Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        ManagedCGPool pool(aFcn->ctx());
        Array<Stmt*>* order = cfg->topological(pool.pool());
        std::vector<AbstractCallExpr*> calls;
        for (int s = 0; s < order->size(); ++s) {
            Stmt* stmt = (*order)[s];
            for (ExprPostOrderIterator<AbstractCallExpr> it(stmt); it.hasCurrent(); it.advance())
                calls.push_back(it.current());
        }
        if (calls.empty())
            return;
        TranslationCtx tc(aFcn);
        NodeFactory nf(aFcn, &fChecker);
        for (AbstractCallExpr* c : calls) {
            if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(c))
                rewriteMultiCall(aFcn, nf, tc, m);
            else if (CallExpr* p = CallExpr::cast(c))
                rewriteCall(aFcn, nf, tc, p);
        }
        cfg->makeCompact();
    }

  private:
    void makePointer(Var* aVar, std::vector<Var*>& aPointers) {
        aVar->setType(fTypes.pointerType(aVar->type(), nullptr, false, false));
        aPointers.push_back(aVar);
    }

    void rewritePrototype(Fcn* aFcn, std::vector<Var*>& aPointers) {
        const Scope* s = aFcn->scope();
        const int nIn = aFcn->numInputs();
        const int nOut = aFcn->numOutputs();
        // The policy is asked before anything changes.
        const bool moveOutputs = nOut > 0 && fParams.passOutputsAsReference(s, aFcn);
        for (int i = 0; i < nIn; ++i) {
            Type* t = aFcn->inputType(i);
            if (fParams.passInputAsReference(s, aFcn, i, t) && fParams.passArgumentAsPointer(t))
                makePointer(aFcn->inputVar(i), aPointers);
        }
        if (!moveOutputs) {
            if (!aPointers.empty())
                cg_fcn_adjust_type_based_on_io(aFcn, nIn);
            return;
        }
        fMoved.put(aFcn);
        for (int j = 0; j < nOut; ++j) {
            Var* v = aFcn->outputVar(j);
            if (fParams.passArgumentAsPointer(v->type()))
                makePointer(v, aPointers);
        }
        cg_fcn_adjust_type_based_on_io(aFcn, nIn + nOut);
        EffectTools::markAllEffects(aFcn, Effect::CONSERVATIVE);
    }

    // Every occurrence of a variable that became a pointer (its address) becomes the pointer's value.
    void rewriteReferences(Fcn* aFcn, const std::vector<Var*>& aPointers) {
        IdSet<Var*> vars(fPool.pool());
        for (Var* v : aPointers)
            vars.put(v);
        Cfg* cfg = aFcn->cfg();
        ManagedCGPool pool(aFcn->ctx());
        Array<Stmt*>* order = cfg->topological(pool.pool());
        std::vector<VarExpr*> found;
        std::vector<Node*> stack;
        for (int s = 0; s < order->size(); ++s) {
            Stmt* stmt = (*order)[s];
            stack.assign(1, stmt);
            while (!stack.empty()) {
                Node* n = stack.back();
                stack.pop_back();
                if (VarExpr* v = VarExpr::cast(n); v && vars.contains(v->var())) {
                    found.push_back(v);
                    continue;
                }
                for (int k = 0; k < n->numInData(); ++k)
                    if (Node* in = n->inData(k))
                        stack.push_back(in);
            }
        }
        NodeFactory nf(aFcn, &fChecker);
        std::vector<Node*> phiReads;
        for (VarExpr* old : found) {
            VarExpr* fresh = nf.varExpr(old->var());
            fresh->derivedFrom(old);
            DerefExpr* d = nf.derefExpr(fresh, old->type());
            d->copy(old);
            swap_expr_node(old, d);
            // In SSA form a phi takes variables only: the value the pointer gives on entry (no
            // version is ever written through it) goes through a temporary set there.
            Node* read = d->outData();
            if (cfg->inSsaForm() && DerefExpr::isa(read) && read->outData() && SSAPhiExpr::isa(read->outData()))
                phiReads.push_back(read);
        }
        if (!phiReads.empty()) {
            TranslationCtx tc(aFcn);
            for (Node* read : phiReads)
                tc.insert_temp(cfg->startEdge(), read);
        }
        cfg->makeCompact();
    }

    // Argument k as its callee's parameter k now takes it: its address where the parameter became a
    // pointer to the type it had, a value that has no address going through a temporary first.
    Expr* adaptInput(TranslationCtx& aTc, Fcn* aCallee, const FcnType* aOld, AbstractCallExpr* aCall, int aK,
                     bool& ioChanged) {
        Expr* a = aCall->input(aK);
        const PointerType* now = aK < aCallee->numInputs() ? PointerType::cast(aCallee->inputType(aK)) : nullptr;
        if (!a || !now || now->base() != aOld->inputType(aK) || PointerType::isa(a->type()))
            return a;
        // A value seen as a matrix of open size keeps its own shape in the temporary: a local of open
        // size has no storage to run with. The temporary's address is seen as the open shape instead.
        CastExpr* open = CastExpr::cast(a);
        if (open && open->expr() && StaticMatrixType::isa(open->type()) && StaticMatrixType::isa(open->expr()->type()) &&
            open->type()->compileTimeSize().isUnknown() && open->expr()->type()->compileTimeSize().isKnown()) {
            Type* seen = open->type();
            Expr* value = open->expr();
            // A copy, as for any other value without an address of its own.
            aTc.insert_temp(aCall->rootStmt()->inEdge(0), value);
            value = open->expr();
            Expr* address = ExprTools::takeAddress(value);
            Expr* viewed = Expr::cast(aTc.cast_node(address, fTypes.pointerType(seen, nullptr, false, false)));
            ioChanged = true;
            return viewed;
        }
        if (!ExprTools::canTakeAddress(a)) {
            aTc.insert_temp(aCall->rootStmt()->inEdge(0), a);
            a = aCall->input(aK);
        }
        ioChanged = true;
        return ExprTools::takeAddress(a);
    }

    // An output's target, as the moved output parameter takes it.
    Expr* outputArgument(NodeFactory& aNf, Fcn* aCallee, int aPosition, Expr* aAddress) {
        const bool pointer = aPosition < aCallee->numInputs() && PointerType::isa(aCallee->inputType(aPosition));
        return pointer ? aAddress : aNf.derefExpr(aAddress);
    }

    // The function a call names and the signature its callee expression was made with; null for calls
    // through other expressions and for a call whose count of arguments is not the signature's.
    static const FcnType* oldSignature(AbstractCallExpr* aCall, Fcn*& oCallee) {
        oCallee = callsites::directCallee(aCall);
        const FcnType* old = oCallee ? FcnType::cast(aCall->callee()->type()) : nullptr;
        if (old && old->numInputs() != aCall->numInputs()) {
            client_assertion_failed(kPath, __LINE__, "nInputs == aCallExpr->numInputs()");
            return nullptr;
        }
        return old;
    }

    void rewriteCall(Fcn* aCaller, NodeFactory& aNf, TranslationCtx& aTc, CallExpr* aCall) {
        Fcn* f = nullptr;
        const FcnType* old = oldSignature(aCall, f);
        if (!old)
            return;
        const int n = old->numInputs();
        const int m = old->numOutputs();
        const bool moved = fMoved.contains(f) && m > 0;
        bool changed = moved || f->numInputs() != n;
        std::vector<Expr*> args;
        for (int k = 0; k < n; ++k)
            args.push_back(adaptInput(aTc, f, old, aCall, k, changed));
        if (!changed)
            return;
        ConstExpr* callee = aNf.constExpr(f);
        callee->copy(aCall->callee());
        if (!moved) {
            CallExpr* c = aNf.callExpr(callee, args.data(), n);
            callsites::copyCallAttributes(c, aCall);
            if (!c->type() || UnknownType::isa(c->type()))
                c->setType(aCall->type());
            swap_expr_node(aCall, c);
            return;
        }
        Node* parent = aCall->outData();
        if (ExprStmt::isa(parent)) {
            // The result is not used: locals receive the outputs.
            for (int j = 0; j < m; ++j) {
                Var* v = aCaller->createLocalVar(old->outputType(j), aCaller->unusedVarName("unusedExpr"));
                VarExpr* ref = aNf.varExpr(v);
                ref->derivedFrom(aCall);
                args.push_back(outputArgument(aNf, f, n + j, ref));
            }
            CallExpr* c = aNf.callExpr(callee, args.data(), n + m);
            callsites::copyCallAttributes(c, aCall);
            swap_expr_node(aCall, c);
            return;
        }
        if (ForEntryStmt::isa(parent)) {
            client_assertion_failed(kPath, __LINE__, "!ForEntryStmt::isa(parent)");
            return;
        }
        if (m != 1) {
            client_assertion_failed(kPath, __LINE__, "nOutputs == 1");
            return;
        }
        // The value goes to a target of its own: an assignment statement of the call, else a temporary.
        AssignExpr* as = AssignExpr::cast(parent);
        if (!as || as->inData(1) != aCall || !ExprStmt::isa(as->outData())) {
            Stmt* s = aTc.insert_temp(aCall->rootStmt()->inEdge(0), aCall);
            as = s ? AssignExpr::cast(s->inData(0)) : nullptr;
            if (!as || as->inData(1) != aCall) {
                client_assertion_failed(kPath, __LINE__, "AssignExpr::isa(parent)");
                return;
            }
        }
        args.push_back(outputArgument(aNf, f, n, Expr::cast(as->inData(0))));
        CallExpr* c = aNf.callExpr(callee, args.data(), n + 1);
        callsites::copyCallAttributes(c, aCall);
        swap_expr_node(as, c);
    }

    void rewriteMultiCall(Fcn*, NodeFactory& aNf, TranslationCtx& aTc, MultiOutputCallExpr* aCall) {
        Fcn* f = nullptr;
        const FcnType* old = oldSignature(aCall, f);
        if (!old)
            return;
        const int n = old->numInputs();
        const int m = old->numOutputs();
        if (m != aCall->numOutputs()) {
            client_assertion_failed(kPath, __LINE__, "nOutputs == aCallExpr->numOutputs()");
            return;
        }
        const bool moved = fMoved.contains(f);
        bool changed = moved || f->numInputs() != n;
        std::vector<Expr*> ins;
        for (int k = 0; k < n; ++k)
            ins.push_back(adaptInput(aTc, f, old, aCall, k, changed));
        if (!changed)
            return;
        std::vector<Expr*> outs;
        for (int j = 0; j < m; ++j) {
            Expr* o = aCall->output(j);
            if (moved)
                ins.push_back(outputArgument(aNf, f, n + j, o));
            else
                outs.push_back(o);
        }
        Node* repl = nullptr;
        if (outs.size() < 2) {
            ConstExpr* callee = aNf.constExpr(f);
            callee->copy(aCall->callee());
            callee->derivedFrom(aCall->callee());
            CallExpr* c = aNf.callExpr(callee, ins.data(), static_cast<int>(ins.size()));
            callsites::copyCallAttributes(c, aCall, 1, 0);
            repl = c;
            if (outs.size() == 1) {
                AssignExpr* as = aNf.assignExpr(outs[0], c);
                as->derivedFrom(aCall);
                repl = as;
            }
        } else {
            MultiOutputCallExpr* c = aNf.multiOutputCallExpr(f, ins.data(), static_cast<int>(ins.size()), outs.data(),
                                                             static_cast<int>(outs.size()));
            c->callee()->copy(aCall->callee());
            c->callee()->derivedFrom(aCall->callee());
            callsites::copyCallAttributes(c, aCall, 1, 1);
            repl = c;
        }
        swap_expr_node(aCall, repl);
    }

    const PassByReferenceParams& fParams;
    ManagedCGPool fPool;
    IdSet<Fcn*> fMoved;
    TypeFactory fTypes;
    CoreDomainTypeChecker fChecker;
};

} // namespace

namespace lowering {

void move_outputs_to_inputs_module(Scope* aScope, const PassByReferenceParams& aParams) {
    if (!aScope)
        return;
    ScopeRecorder rec(Prof::ALL_PROFILES, "CG::lowering::move_outputs_to_inputs_module", kPath, 680);
    std::vector<Fcn*> fcns;
    callsites::scopeTreeFcns(aScope, fcns);
    ScopeRewrite rewrite(aScope->ctx(), aParams);
    // Every signature first: the calls are rewritten against the new ones.
    for (Fcn* f : fcns)
        rewrite.rewriteDefinition(f);
    for (Fcn* f : fcns)
        rewrite.rewriteCalls(f);
}

} // namespace lowering

namespace transform {
void MoveOutputsToInputs::processScope(Scope* aScope) const {
    lowering::move_outputs_to_inputs_module(aScope, *fParams);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(MoveOutputsToInputs)
