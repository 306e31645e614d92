// The local range engine under the whole-program analysis: callee environments per call site, the
// instance's inputs merged from its callers, outputs and global variables handed back after each
// widening run and narrowed after the narrowing run.

#include "krav_xform/analysis/range/rangevaluefactory.hpp"
#include "krav_xform/dom_core/analysis/range/env.hpp"
#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/localanalysisimpl";

// Reports a failed condition and hands it back, so a caller can leave early instead of going on
// with the value it just tested.
bool require(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kFile, aLine, aText);
    return aCond;
}

// Null when there is no callee, when the index lies outside its outputs or when the output has no
// variable, so callers may ask with an index they have not tested.
Type* outputTypeOf(Fcn* aFcn, int aIndex) {
    return aFcn && aIndex >= 0 && aIndex < aFcn->numOutputs() && aFcn->outputVar(aIndex)
               ? aFcn->outputVar(aIndex)->type()
               : nullptr;
}
} // namespace

// Null before the control-flow information exists; updateChangedGlobals treats that like an empty
// set.
IdSet<Var*>* LocalAnalysisImpl::usedGlobalVars() const {
    return fCfgInfo ? fCfgInfo->getUseDef().getGlobalVars() : nullptr;
}

// While the analysis runs, asking for an output analyzes the callee first. Once it is complete, or
// while the listing is printed, the environment stored for the call is only read, so asking
// changes nothing.
RangeValue LocalAnalysisImpl::analyzedCallOutputRange(AbstractCallExpr* aCall, int aIndex) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    Env* e = nullptr;
    if (fAnalysisComplete || fPrinting)
        e = fCallEnvs.get(aCall);
    else
        e = analyzeCall(aCall);
    // With no environment, or an index past its outputs, the answer is the unknown value of the
    // output's declared type, not bottom, which would claim that no value arrives.
    if (!e || aIndex < 0 || aIndex >= e->getNumOutputs())
        return fFactory->getUnknown(outputTypeOf(callee, aIndex));
    return e->getOutput(aIndex);
}

// An elementwise callee is analyzed on the base ranges of its arguments, so its result describes a
// single element. This puts the matrix shape back: from the call's type when that is static,
// otherwise from an argument.
RangeValue LocalAnalysisImpl::elementwiseCallResult(CallExpr* aCall, const RangeValue& aValue) {
    if (StaticMatrixType* t = StaticMatrixType::cast(aCall->type()))
        return fFactory->createStaticMatrix(t, fFactory->baseRangeValue(aValue));
    // For a result of dynamic size the first matrix argument supplies the dimensions; the scalar
    // arguments before it are passed over.
    Expr* matInput = nullptr;
    for (int i = 0; i < aCall->numInputs() && !matInput; ++i)
        if (aCall->input(i) && MatrixType::isa(aCall->input(i)->type()))
            matInput = aCall->input(i);
    if (!require(matInput != nullptr, __LINE__, "matInput != 0"))
        return fFactory->getUnknown(aCall->type());
    return fFactory->createDynamicMatrix(fFactory->baseRangeValue(aValue), fInterp->exprRange(matInput));
}

// Finds or creates the environment of one call site. In the widening run each visit unites the
// current argument ranges into it; in the narrowing run it is returned untouched, as its inputs
// must not grow there.
Env* LocalAnalysisImpl::calleeEnv(AbstractCallExpr* aCall) {
    Env* e = fCallEnvs.get(aCall);
    if (fNarrowing) {
        require(e != nullptr, __LINE__, "calleeEnv != 0"); // narrowing never creates one
        return e;
    }
    if (e) {
        updateCalleeInputs(aCall, e);
        return e;
    }
    Fcn* f = ExprTools::calledFcn(aCall);
    if (!require(f && fGlobalAnalysis->isAnalyzableFcn(f), __LINE__, "fGlobalAnalysis->isAnalyzableFcn(fcn)"))
        return nullptr;
    // Every input and output starts at bottom, so the first union yields just the ranges that
    // arrive.
    e = new (mempool_alloc_fast(fPool, sizeof(Env))) Env(fFactory, f->numInputs(), f->numOutputs());
    for (int i = 0; i < f->numInputs(); ++i)
        e->setInput(fFactory->getBottom(f->inputType(i)), i);
    for (int j = 0; j < f->numOutputs(); ++j)
        e->setOutput(fFactory->getBottom(outputTypeOf(f, j)), j);
    fCallEnvs.put(aCall, e);
    // A call not yet reachable keeps its inputs at bottom, which makes analyzeCall stop before the
    // callee for a function with inputs.
    if (isReachable(aCall))
        updateCalleeInputs(aCall, e);
    return e;
}

// Unites with what earlier visits left, so the inputs only grow. A missing argument, or a callee
// input beyond the call's arguments, keeps its earlier range: with three inputs and two arguments
// the third stays as calleeEnv set it.
void LocalAnalysisImpl::updateCalleeInputs(AbstractCallExpr* aCall, Env* aEnv) {
    const bool elementwise = CallExpr::isa(aCall) && aCall->isElementwise();
    const int n = std::min(aEnv->getNumInputs(), aCall->numInputs());
    for (int i = 0; i < n; ++i) {
        Expr* arg = aCall->input(i);
        if (!arg)
            continue;
        // The callee of an elementwise call sees one element at a time, so a matrix argument is
        // reduced to its base range before the union.
        RangeValue r = fInterp->exprRange(arg);
        if (elementwise)
            r = fFactory->baseRangeValue(r);
        aEnv->setInput(fFactory->r_union_with_dims(r, aEnv->getInput(i)), i);
    }
}

// Runs the callee for this call and folds its result into the call's own environment, which is
// returned. A call left early for a bottom input is not put in fAnalyzedCalls, so
// analyzeRemainingCalls still tries it.
Env* LocalAnalysisImpl::analyzeCall(AbstractCallExpr* aCall) {
    Env* e = calleeEnv(aCall);
    if (!e || e->hasBottomInput())
        return e; // an argument has no value yet
    Env* r = fNarrowing ? fGlobalAnalysis->narrowCallee(aCall) : fGlobalAnalysis->computeCalleeRange(aCall, e);
    if (!fAnalyzedCalls)
        fAnalyzedCalls = new (mempool_alloc_fast(fPool, sizeof(IdSet<AbstractCallExpr*>))) IdSet<AbstractCallExpr*>(fPool);
    fAnalyzedCalls->put(aCall);
    // Without a result the outputs keep what earlier runs gave them.
    if (r)
        mergeCalleeOutputs(e, r);
    return e;
}

// Widening unites and narrowing intersects: with an old output of [0, 10] and a result of [0, 4],
// the first keeps [0, 10] and the second gives [0, 4].
void LocalAnalysisImpl::mergeCalleeOutputs(Env* aCalleeEnv, Env* aResultEnv) {
    if (!require(aCalleeEnv != nullptr, __LINE__, "aCalleeEnv != 0"))
        return;
    const int n = std::min(aCalleeEnv->getNumOutputs(), aResultEnv->getNumOutputs());
    for (int j = 0; j < n; ++j) {
        RangeValue old = aCalleeEnv->getOutput(j);
        aCalleeEnv->setOutput(fNarrowing ? fFactory->r_intersect(old, aResultEnv->getOutput(j))
                                         : fFactory->r_union_with_dims(old, aResultEnv->getOutput(j)),
                              j);
    }
}

// Reaches the calls for which no output was asked during the run, since their callees may still
// write global variables. It belongs after the run's evaluation, because it relies on
// fAnalyzedCalls to skip the calls already done.
void LocalAnalysisImpl::analyzeRemainingCalls() {
    Cfg* cfg = fFcn->cfg();
    for (Node* n = cfg ? cfg->firstNode() : nullptr; n; n = n->next()) {
        AbstractCallExpr* c = AbstractCallExpr::cast(n);
        if (!c || n->markedForDeletion() || !c->rootStmt())
            continue;
        if (fInterp->isClientNode(c) || (fAnalyzedCalls && fAnalyzedCalls->contains(c)))
            continue;
        Fcn* f = ExprTools::calledFcn(c);
        if (IntrinsicFcn::isa(f))
            fInterp->exprRange(c); // the value is not kept
        else if (f && fGlobalAnalysis->isAnalyzableFcn(f))
            analyzeCall(c);
    }
    // The set covers a single run: with the pointer null, the next analyzeCall starts a new one
    // and every call is due again.
    if (fAnalyzedCalls) {
        poolDelete(fAnalyzedCalls);
        fAnalyzedCalls = nullptr;
    }
}

// Unites the values of those definitions of the variable that reach the end of the function. An
// invalid result means that none has been met so far.
RangeValue LocalAnalysisImpl::exitRange(Var* aVar) {
    Cfg* cfg = fFcn->cfg();
    if (!fCfgInfo || !cfg || !cfg->end())
        return undefinedVarRange(aVar);
    RangeValue result;
    bool anyDef = false;
    for (LocalAnalysisCfgInfo::Chain it = fCfgInfo->defsOf(cfg->end()); it.hasCurrent(); it.advance()) {
        anyDef = true;
        VarExpr* x = VarExpr::cast(it.current());
        if (!x || x->var() != aVar)
            continue;
        RangeValue r = defRange(x, aVar);
        // The first value is taken as it is, since an invalid handle has no record to unite with.
        result = result.isInvalid() ? r : fFactory->r_union_with_dims(result, r);
    }
    if (!result.isInvalid())
        return result;
    // If definitions reach the end but none is of this variable, it has no value there yet and
    // gets bottom. If nothing reaches the end at all, it counts as undefined.
    return anyDef ? fFactory->getBottom(aVar->type()) : undefinedVarRange(aVar);
}

// Starts the set of changed globals afresh, then adds each global whose recorded range did not yet
// contain what this function writes. True means that at least one range grew.
bool LocalAnalysisImpl::updateChangedGlobals() {
    if (!fChangedGlobals)
        fChangedGlobals = new (mempool_alloc_fast(fPool, sizeof(IdSet<Var*>))) IdSet<Var*>(fPool);
    else
        fChangedGlobals->removeAll();
    IdSet<Var*>* used = usedGlobalVars();
    if (!used || used->isEmpty())
        return false;
    // The first updates are joined as they are, which keeps precision; from a count of two the
    // range is expanded, so that a global growing a little each time cannot prolong the iteration.
    const bool widenNow = fEnv->getGlobalUpdateCount() >= 2;
    // Every value the function writes to a global, not only the last one: a callee or a later
    // reader may see any of them.
    IdMap<Var*, RangeValue> written(fPool);
    for (int i = 0; i < fCfgInfo->getNumDefs(); ++i) {
        VarExpr* d = fCfgInfo->getDef(i);
        if (!used->contains(d->var()))
            continue;
        const RangeValue& v = fDefValues[static_cast<std::size_t>(i)];
        RangeValue old = written.get(d->var());
        written.put(d->var(), old.isInvalid() ? v : fFactory->r_union_with_dims(old, v));
    }
    bool changed = false;
    for (Var* g : used->elements()) {
        RangeValue old = fGlobalAnalysis->globalVarRange(g);
        RangeValue now = written.get(g);
        // An invalid entry is a global the function uses without writing it, so there is nothing
        // to hand back.
        if (now.isInvalid())
            continue;
        if (old.contains(now))
            continue;
        if (widenNow)
            now = fFactory->restrict(fFactory->expand(old, now, true), g->type(), false).second();
        // Tested again because restricting to the variable's type may bring the widened range back
        // inside the old one; then nothing is reported as changed.
        if (!old.contains(now)) {
            fGlobalAnalysis->joinGlobalVarRange(g, now);
            fChangedGlobals->put(g);
            changed = true;
        }
    }
    return changed;
}

// Joins the exit ranges into the outputs and tells whether any changed. Counts 0 to 4 unite, from
// 5 on the range is widened; mergeInputs resets the count when the inputs change.
bool LocalAnalysisImpl::updateOutputs() {
    const bool widenNow = fEnv->getOutputUpdateCount() >= 5;
    const int n = std::min(fEnv->getNumOutputs(), fFcn->numOutputs());
    bool changed = false;
    for (int j = 0; j < n; ++j) {
        Var* v = fFcn->outputVar(j);
        RangeValue old = fEnv->getOutput(j);
        RangeValue now = exitRange(v);
        if (old.contains(now))
            continue;
        now = widenNow ? fFactory->expand(old, now, true) : fFactory->r_union_with_dims(old, now);
        now = fFactory->restrict(now, v->type(), false).second();
        // Compared after the restriction to the type: growth that the type cuts off again must not
        // count as a change, or the iteration would go on for nothing.
        if (!now.equals(old)) {
            fEnv->setOutput(now, j);
            changed = true;
        }
    }
    return changed;
}

// Can only tighten. With an old output of [0, 100], an exit range of [0, 10] gives [0, 10], while
// one of [0, 200] contains the old range and leaves it alone.
void LocalAnalysisImpl::narrowOutputs() {
    const int n = std::min(fEnv->getNumOutputs(), fFcn->numOutputs());
    for (int j = 0; j < n; ++j) {
        Var* v = fFcn->outputVar(j);
        RangeValue old = fEnv->getOutput(j);
        RangeValue now = exitRange(v);
        if (now.contains(old))
            continue;
        fEnv->setOutput(fFactory->restrict(fFactory->r_intersect(old, now), v->type(), false).second(), j);
    }
}

// Input counts 0, 1 and 2 are joined exactly; from 3 on the inputs are widened, provided the
// caller allows it.
bool LocalAnalysisImpl::mergeCallEnv(Env* aEnv, bool aAllowWidening) {
    return mergeInputs(aEnv, aAllowWidening && fEnv->getInputUpdateCount() > 2);
}

bool LocalAnalysisImpl::mergeCallEnvWidening(Env* aEnv) {
    return mergeInputs(aEnv, true);
}

// Merges a caller's environment into this instance. True means the inputs really changed, so the
// function's ranges no longer cover them and it has to be analyzed again.
bool LocalAnalysisImpl::mergeInputs(Env* aEnv, bool aWiden) {
    // The merge alters fEnv in place, so a copy is needed to tell afterwards whether anything
    // changed.
    Env before(*fEnv);
    if (fEnv->inputsContain(*aEnv))
        return false;
    if (aWiden)
        widenInputs(aEnv);
    else
        fEnv->joinInputs(aEnv);
    fEnv->joinOutputs(aEnv);
    if (fEnv->inputsEqual(before))
        return false;
    fEnv->incrementInputUpdateCount();
    // New inputs may move the outputs for good reason, so updateOutputs gets its exact joins again
    // before it widens.
    fEnv->resetOutputUpdateCount();
    return true;
}

void LocalAnalysisImpl::widenInputs(Env* aEnv) {
    const int n = fEnv->getNumInputs();
    if (!require(n == aEnv->getNumInputs(), __LINE__, "nInputs == aEnv->getNumInputs()"))
        return;
    for (int i = 0; i < n; ++i) {
        RangeValue old = fEnv->getInput(i);
        RangeValue w = fFactory->expand(old, aEnv->getInput(i), false);
        // The union with the old range keeps an input from shrinking, whatever the expansion
        // returned; the restriction to the declared type comes last so that it bounds the widened
        // range.
        w = fFactory->r_union_with_dims(old, w);
        w = fFactory->restrict(w, fFcn->inputType(i), false).second();
        fEnv->setInput(w, i);
    }
}

// Collects the inputs seen for a call over several visits, apart from fCallEnvs. The collecting
// environment has no outputs, and its inputs start at bottom so that the first join yields the
// given ranges.
void LocalAnalysisImpl::recordCalleeInputs(AbstractCallExpr* aCall, Env* aEnv) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (!require(callee && callee->cfg() != nullptr, __LINE__, "aCallExpr->calleeFcn()->cfg() != 0"))
        return;
    if (!fPendingCalleeInputs)
        fPendingCalleeInputs = new (mempool_alloc_fast(fPool, sizeof(IdMap<AbstractCallExpr*, Env*>)))
            IdMap<AbstractCallExpr*, Env*>(fPool);
    Env* p = fPendingCalleeInputs->get(aCall);
    if (!p) {
        p = new (mempool_alloc_fast(fPool, sizeof(Env))) Env(fFactory, aEnv->getNumInputs(), 0);
        for (int i = 0; i < aEnv->getNumInputs() && i < callee->numInputs(); ++i)
            p->setInput(fFactory->getBottom(callee->inputType(i)), i);
        fPendingCalleeInputs->put(aCall, p);
    }
    p->joinInputs(aEnv);
}

// Seeds the variable table with the merged inputs, uniting with an entry already there so that its
// values are not lost.
void LocalAnalysisImpl::addInputRanges() {
    const int n = std::min(fEnv->getNumInputs(), fFcn->numInputs());
    for (int i = 0; i < n; ++i) {
        Var* v = fFcn->inputVar(i);
        RangeValue r = fEnv->getInput(i);
        RangeValue old = fVarRanges->get(v);
        fVarRanges->put(v, old.isInvalid() ? r : fFactory->r_union_with_dims(old, r));
    }
}

// An output with an initial value has that value before any statement runs. Unlike addInputRanges,
// this replaces an existing entry.
void LocalAnalysisImpl::addOutputInitRanges() {
    for (int j = 0; j < fFcn->numOutputs(); ++j) {
        Var* v = fFcn->outputVar(j);
        if (v && v->initialValue())
            fVarRanges->put(v, initValueRange(v));
    }
}

} // namespace CG::analysis::range
