// Call by value (see enforcecallbyvalue.hpp). Per function, the liveness, the analyzable-variable
// index and the alias information are computed once; the statements that hold calls are collected
// first (with their live-out sets) and rewritten afterwards.
#include "krav_xform/dom_core/lowering/enforcecallbyvalue.hpp"

#include <algorithm>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/dom_c/cg_elim_aggregate_const.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"
#include "krav_xform/dom_core/analysis/datadependency.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "krav_xform/dom_core/utility/callsites.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/iterator/exprpostorderiterator.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace {

const char* const kPath = "dom_core/lowering/enforcecallbyvalueimpl";

struct Copy {
    int fInput;
    bool fWritten;
};

class EnforceCtx {
  public:
    EnforceCtx(Fcn* aFcn, ModRefInfo* aModRef, const PassByReferenceParams& aParams, bool aFcnArgOption,
               PtrSet* aMatrixTemps, MemPool* aPool)
        : fFcn(aFcn), fTc(aFcn), fModRef(aModRef), fParams(aParams), fFcnArgOption(aFcnArgOption),
          fMatrixTemps(aMatrixTemps), fAlias(analysis::AnalysisManager::getAlias(aFcn, aPool, Alias::DefaultOptions)),
          fIndex(aFcn, aModRef, nullptr, analysis::AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS),
          fLiveness(aFcn, &fIndex, false) {}

    void run() {
        // The statements with calls, each with a copy of its live-out set, before anything changes.
        std::vector<Stmt*> stmts;
        std::vector<BitVector*> liveOuts;
        for (fLiveness.reset(); fLiveness.hasCurrent(); fLiveness.advance()) {
            Stmt* s = fLiveness.currentStmt();
            if (!(ExprStmt::isa(s) || IfStmt::isa(s) || SwitchStmt::isa(s)) || !holdsCall(s))
                continue;
            BitVector* live = fLiveness.createBitVector();
            live->copy(fLiveness.liveOut());
            stmts.push_back(s);
            liveOuts.push_back(live);
        }
        if (stmts.size() != liveOuts.size())
            client_assertion_failed(kPath, __LINE__, "stmts.size() == live_outs.size()");
        for (size_t i = 0; i < stmts.size(); ++i)
            rewriteStmt(stmts[i], liveOuts[i]);
    }

  private:
    static bool holdsCall(Stmt* aStmt) {
        for (ExprPostOrderIterator<AbstractCallExpr> it(aStmt); it.hasCurrent(); it.advance())
            if (!it.current()->isElementwise())
                return true;
        return false;
    }

    void rewriteStmt(Stmt* aStmt, BitVector* aLiveOut) {
        std::vector<AbstractCallExpr*> calls;
        for (ExprPostOrderIterator<AbstractCallExpr> it(aStmt); it.hasCurrent(); it.advance())
            if (!it.current()->isElementwise())
                calls.push_back(it.current());
        fStmt = aStmt;
        fLiveOut = aLiveOut;
        for (AbstractCallExpr* c : calls)
            rewriteCall(c);
    }

    // ---- answers
    bool calleeWrites(Fcn* aCallee, int aInput) const {
        if (aCallee && aInput < aCallee->numInputs() && aCallee->inputVar(aInput)->isReadOnly())
            return false;
        if (!fModRef || !aCallee)
            return true;
        return fModRef->lookup(aCallee)->getParameterInfo(aInput)->getWrites();
    }
    bool calleeMayTouch(Fcn* aCallee, Var* aVar) const {
        if (!fModRef || !aCallee)
            return true;
        Ref<GlobalVarSet> globals = fModRef->lookup(aCallee)->getGlobals();
        if (!globals.get() || globals->containsVarInCategory(aVar, Write))
            return true;
        return fAlias.get() && fAlias->mayBeAliased(aVar);
    }
    bool neededAfter(Var* aVar) const {
        if (aVar->scope() == fFcn->ioScope() || fFcn->isIoVar(aVar))
            return true;
        if (aVar->isAliasFlagSet())
            return false;
        int bit = -1;
        if (!fIndex.findIndex(aVar, bit))
            return true;
        return fLiveOut->bit_is_set(bit);
    }
    int uses(Var* aVar) const {
        int count = 0;
        std::vector<const Node*> stack(1, fStmt);
        while (!stack.empty()) {
            const Node* n = stack.back();
            stack.pop_back();
            if (const VarExpr* v = VarExpr::cast(n); v && v->var() == aVar)
                ++count;
            for (int k = 0; k < n->numInData(); ++k)
                if (const Node* in = n->inData(k))
                    stack.push_back(in);
        }
        return count;
    }
    bool usedOnce(Var* aVar) const {
        const int count = uses(aVar);
        if (count < 1)
            client_assertion_failed(kPath, __LINE__, "use_count >= 1");
        return count == 1;
    }
    bool canWriteDirectly(Expr* aOut, Fcn* aCallee) const {
        Var* v = nullptr;
        if (!ExprTools::canBeFcnOutput(aOut, v, fFcnArgOption) || (fAlias.get() && fAlias->mayBeAliased(v)))
            return false;
        if (!fTc.is_non_local_var(v))
            return true;
        if (!fModRef || !aCallee)
            return false;
        Ref<GlobalVarSet> globals = fModRef->lookup(aCallee)->getGlobals();
        return globals.get() && !globals->containsVarInCategory(v, Read) && !globals->containsVarInCategory(v, Write);
    }

    bool byReference(Fcn* aCallee, int aInput, const Expr* aArg) const {
        return aArg && fParams.passInputAsReference(fFcn->scope(), aCallee, aInput, aArg->type());
    }

    // ---- rewriting
    // Whether input i must be copied before the call.
    bool mustCopy(AbstractCallExpr* aCall, Fcn* aCallee, int aInput, bool aWritten) const {
        Expr* a = aCall->input(aInput);
        if (ConstExpr::isa(a))
            return aWritten;
        Expr* base = a;
        const CastExpr* cast = CastExpr::cast(a);
        if (cast && cast->isDmtConversion())
            base = Expr::cast(a->inData(0));
        Var* v = nullptr;
        if (!ExprTools::canBeFcnInput(base, v, fFcnArgOption))
            return true;
        if (fTc.is_non_local_var(v))
            return aWritten || (!v->isReadOnly() && calleeMayTouch(aCallee, v));
        if (!aWritten)
            return false;
        // A conversion to a dynamically sized matrix may grow the data the callee writes.
        if (cast && cast->isDmtConversion())
            return true;
        if (neededAfter(v))
            return true;
        return !(usedOnce(v) && !v->isReadOnly());
    }

    static bool isOpenExtent(Type* aType) {
        StaticMatrixType* m = StaticMatrixType::cast(aType);
        return m && !m->numElements().isKnown();
    }

    // `*cast<ptr<M>>(a)` with M of open extent and `a` the address of a buffer of known size: the cast.
    static CastExpr* openExtentView(Node* aOperand) {
        DerefExpr* d = DerefExpr::cast(aOperand);
        if (!d || !isOpenExtent(d->type()))
            return nullptr;
        CastExpr* c = CastExpr::cast(d->inData(0));
        Expr* a = c ? Expr::cast(c->inData(0)) : nullptr;
        PointerType* p = a ? PointerType::cast(a->type()) : nullptr;
        if (!p || !p->base() || isOpenExtent(p->base()) || PointerType::isa(p->base()))
            return nullptr;
        return c;
    }

    // The operand in slot aSlot of aConsumer goes to a temporary before the statement (on aEdge when
    // given).
    void copyOperand(Node* aConsumer, int aSlot, Edge* aEdge = nullptr) {
        Node* operand = aConsumer->inData(aSlot);
        if (CastExpr* c = CastExpr::cast(operand); c && c->isDmtConversion())
            operand = c->inData(0);
        Edge* edge = aEdge ? aEdge : fStmt->inEdge(0);
        Stmt* s = nullptr;
        if (CastExpr* view = openExtentView(operand)) {
            // A buffer read as a matrix of open extent has no size of its own to declare a copy with:
            // the buffer is copied and the copy read the same way.
            Expr* address = Expr::cast(view->inData(0));
            s = fTc.insert_temp(edge, fTc.nodeFactory().derefExpr(address, PointerType::cast(address->type())->base()));
            if (const AssignExpr* as = s ? AssignExpr::cast(s->inData(0)) : nullptr)
                if (const VarExpr* tv = VarExpr::cast(as->inData(0)))
                    view->setInData(0, fTc.nodeFactory().varExpr(tv->var()));
        } else if (isOpenExtent(Expr::cast(operand) ? Expr::cast(operand)->type() : nullptr)) {
            // Nothing with a known size to copy: the argument stays as it is.
            return;
        } else {
            s = fTc.insert_temp(edge, operand);
        }
        const AssignExpr* as = s ? AssignExpr::cast(s->inData(0)) : nullptr;
        const VarExpr* tv = as ? VarExpr::cast(as->inData(0)) : nullptr;
        Var* tmp = tv ? tv->var() : nullptr;
        if (!tmp)
            return;
        if (AggregateType::isa(tmp->type()))
            tmp->setAliasFlag(true);
        if (MatrixType::isa(tmp->type())) {
            if (!tmp)
                client_assertion_failed(kPath, __LINE__, "aVar != 0");
            else if (fMatrixTemps)
                cg_set_insert(fMatrixTemps, tmp);
        }
    }

    void rewriteCall(AbstractCallExpr* aCall) {
        Fcn* f = callsites::directCallee(aCall);
        const Scope* scope = fFcn->scope();
        // Input decision and copies.
        std::vector<Copy> copies;
        for (int i = 0; i < aCall->numInputs(); ++i) {
            if (!byReference(f, i, aCall->input(i)))
                continue;
            const bool w = calleeWrites(f, i);
            if (mustCopy(aCall, f, i, w))
                copies.push_back({i, w});
        }
        // Copies of values that cannot change and that the callee only reads stand together, apart
        // from the others, in one region per call.
        Edge* guard = nullptr;
        for (const Copy& c : copies) {
            Edge* at = nullptr;
            if (!c.fWritten && ExprTools::isTriviallyInvariantExpr(aCall->input(c.fInput))) {
                if (!guard)
                    guard = ExprTools::constructGuardRegion(fStmt, fTc.nodeFactory());
                at = guard;
            }
            copyOperand(aCall, c.fInput + 1, at);
        }
        // Outputs.
        std::vector<Expr*> outputs;
        if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(aCall)) {
            // The outputs of a multi-output call are written in place while the callee runs (what the
            // interpreter does too): moving one to a temporary would hide from the callee what it writes
            // there, so they stay, and only the inputs that overlap them are copied.
            for (int j = 0; j < m->numOutputs(); ++j)
                outputs.push_back(m->output(j));
        } else if (fParams.passOutputsAsReference(scope, f)) {
            Node* consumer = aCall->outData();
            if (Expr::isa(consumer)) {
                AssignExpr* as = AssignExpr::cast(consumer);
                Expr* target = as && as->inData(1) == aCall ? Expr::cast(as->inData(0)) : nullptr;
                if (!target || !canWriteDirectly(target, f)) {
                    copyOperand(consumer, aCall->outDataDstIndex());
                } else {
                    outputs.push_back(target);
                }
            }
        }
        // Overlap of by-reference inputs with the outputs.
        for (int i = 0; i < aCall->numInputs() && !outputs.empty(); ++i) {
            Expr* in = aCall->input(i);
            if (!byReference(f, i, in))
                continue;
            // A copy made above is a fresh temporary: it overlaps nothing.
            if (std::any_of(copies.begin(), copies.end(), [i](const Copy& c) { return c.fInput == i; }))
                continue;
            for (Expr* o : outputs)
                if (DataDependency::dependenceByAddress(o, in, fAlias.get()) != DataDependency::Independent) {
                    copyOperand(aCall, i + 1);
                    break;
                }
        }
        // Sub-matrices are passed as the address of their first element.
        for (int i = 0; i < aCall->numInputs(); ++i)
            passSubmatrixByAddress(aCall, i + 1, "input data is a matrix but not contiguous");
        if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(aCall)) {
            for (int j = 0; j < m->numOutputs(); ++j)
                passSubmatrixByAddress(m, m->firstOutputIndex() + j, "output data is a matrix but not contiguous");
        } else if (AssignExpr* as = AssignExpr::cast(aCall->outData()); as && as->inData(1) == aCall) {
            passSubmatrixByAddress(as, 0, "output data is a matrix but not contiguous");
        }
    }

    // The sub-matrix in slot aSlot of aConsumer (below casts and reshapes) becomes the address of its
    // first element, which stands for the elements only when they lie together in one variable.
    void passSubmatrixByAddress(Node* aConsumer, int aSlot, const char* aMessage) {
        Expr* arg = Expr::cast(aConsumer->inData(aSlot));
        Expr* sub = arg ? ExprTools::skipCastsAndReshapes(arg) : nullptr;
        if (!MatrixSubExpr::isa(sub) || !MatrixType::isa(TypeTools::stripPointer(sub->type())))
            return;
        // An element that is itself a matrix has its own storage already.
        if (!ExprTools::indexingNeedsLowered(sub))
            return;
        const bool isAddress = MatrixRefExpr::isa(sub);
        const Expr* address = isAddress ? sub : ExprTools::takeAddress(MatrixSubExpr::cast(sub)->matrix());
        Var* v = nullptr;
        if (!address || !ExprTools::canBeFcnOutput(address, v, true) ||
            !ExprTools::isMatrixContiguousIndexingMemory(sub)) {
            client_assertion_failed(kPath, __LINE__, aMessage);
            return;
        }
        keepDroppedEffects(MatrixSubExpr::cast(sub));
        NodeFactory& nf = fTc.nodeFactory();
        TypeFactory tf(fFcn->ctx());
        Expr* replacement = nullptr;
        if (isAddress) {
            Expr* first = ExprTools::getSubmatrixFirstElem(nf, tf, sub);
            replacement = first ? nf.castExpr(first, sub->type()) : nullptr;
        } else if (Expr* at = ExprTools::takeAddressForFcnArg(nf, tf, sub)) {
            replacement = nf.derefExpr(at, sub->type());
        }
        if (!replacement) {
            client_assertion_failed(kPath, __LINE__, aMessage);
            return;
        }
        deriveTag(replacement, sub);
        swap_expr_node(sub, replacement);
        NodeTools::markForDeletionRecursively(sub);
    }

    // The address form keeps only each range's start: a step or end with an effect (a call, a store,
    // a check) is evaluated into a temporary before the statement, as the copies are, and so is every
    // other subscript part with an effect, so that they keep their order.
    void keepDroppedEffects(MatrixSubExpr* aSub) {
        auto effect = [](const Node* aNode) { return aNode && aNode->hasSideEffects(); };
        bool dropped = false;
        for (int d = 0; d < aSub->numDimensions(); ++d)
            if (const VectorExpr* r = VectorExpr::cast(aSub->subscript(d)))
                dropped = dropped || effect(r->step()) || effect(r->end());
        if (!dropped)
            return;
        std::vector<Node*> parts;
        for (int d = 0; d < aSub->numDimensions(); ++d) {
            Expr* s = aSub->subscript(d);
            if (VectorExpr* r = VectorExpr::cast(s)) {
                for (Node* part : {static_cast<Node*>(r->start()), static_cast<Node*>(r->step()),
                                   static_cast<Node*>(r->end())})
                    if (effect(part))
                        parts.push_back(part);
            } else if (effect(s)) {
                parts.push_back(s);
            }
        }
        for (Node* part : parts)
            fTc.insert_temp(fStmt->inEdge(0), part);
    }

    Fcn* fFcn;
    TranslationCtx fTc;
    ModRefInfo* fModRef;
    const PassByReferenceParams& fParams;
    bool fFcnArgOption;
    PtrSet* fMatrixTemps;
    Ref<Alias> fAlias;
    analysis::AnalyzableVarsIndex fIndex;
    analysis::LivenessIterator fLiveness;
    Stmt* fStmt = nullptr;
    BitVector* fLiveOut = nullptr;
};

} // namespace

void EnforceCallByValue_Scope(Scope* aScope, const PassByReferenceParams& aParams, bool aUseModRefInfo,
                              bool aConstifyParams, bool aFcnArgOption, PtrSet* aMatrixTemps,
                              const optimize::MakeParamConstPredicate* aConstPredicate) {
    if (!aScope)
        return;
    ScopeRecorder rec(Prof::ALL_PROFILES, "CG::EnforceCallByValue_Scope", kPath, __LINE__);
    // Aggregate constants become reads of read-only variables before the calls are looked at.
    if (aConstifyParams)
        cg_elim_aggregate_const_module(aScope);
    ManagedCGPool pool(aScope->ctx());
    Ref<ModRefInfo> modRef;
    if (aUseModRefInfo)
        modRef = getModRefInfo(aScope, pool.pool());
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        cfg->markEnforceCallByValue(true);
        {
            ScopeRecorder fcnRec(Prof::ALL_PROFILES, "CG::EnforceCallByValue_Fcn", kPath, __LINE__);
            ManagedCGPool fcnPool(aScope->ctx());
            EnforceCtx ctx(aFcn, modRef.get(), aParams, aFcnArgOption, aMatrixTemps, fcnPool.pool());
            ctx.run();
        }
        cfg->makeCompact();
    });
    if (aConstifyParams) {
        // The copies changed the bodies: the records are taken again.
        if (aUseModRefInfo)
            modRef = getModRefInfo(aScope, pool.pool());
        constifyScopeParams(aScope, modRef.get(), aConstPredicate);
    }
}

namespace transform {
void EnforceCallByValue::processScope(Scope* aScope) const {
    EnforceCallByValue_Scope(aScope, *fParams, fUseModRefInfo, fConstifyParams, fFcnArgOption, fMatrixTemps,
                             fConstPredicate);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(EnforceCallByValue)
