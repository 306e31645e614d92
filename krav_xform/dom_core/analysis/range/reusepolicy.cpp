// The reuse policies that choose among a function's live instances by their input ranges alone, the
// common search that serves a recursive call from the instance in progress, and the factory.

#include "krav_xform/dom_core/analysis/range/reusepolicy.hpp"

#include "krav_xform/dom_core/analysis/range/env.hpp"
#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/reusepolicy";

// 2^31 - 1: an upper bound at or above it is no bound for a size or an index.
constexpr double kUnboundedLimit = 2147483647.0;

template <class P, class... A> ReusePolicy* make(MemPool* aPool, A... aArgs) {
    void* block = mempool_alloc_fast(aPool, sizeof(P));
    return block ? new (block) P(aArgs...) : nullptr;
}
} // namespace

Instance* ReusePolicy::findInstance(Fcn* aFcn, Env* aEnv, AbstractCallExpr* aCall) {
    // A recursive call is served by the instance in progress (the innermost on the stack).
    if (Instance* active = fGlobalAnalysis->innermostActive(aFcn))
        return active;
    IdSet<Instance*>* live = fGlobalAnalysis->getInstances(aFcn);
    if (live && !live->isEmpty())
        return selectInstance(live, aEnv, aFcn, aCall);
    return nullptr;
}

Instance* ReusePolicyAlways::selectInstance(IdSet<Instance*>* aCandidates, Env*, Fcn*, AbstractCallExpr*) {
    if (aCandidates->size() != 1)
        client_assertion_failed(kFile, 69, "aCandidates->size() == 1");
    for (Instance* i : aCandidates->elements())
        return i;
    return nullptr;
}

Instance* ReusePolicyEqual::selectInstance(IdSet<Instance*>* aCandidates, Env* aEnv, Fcn*, AbstractCallExpr*) {
    for (Instance* i : aCandidates->elements())
        if (i->getEnv()->inputsEqual(*aEnv))
            return i;
    return nullptr;
}

Instance* ReusePolicyContain::selectInstance(IdSet<Instance*>* aCandidates, Env* aEnv, Fcn* aFcn,
                                             AbstractCallExpr*) {
    for (Instance* i : aCandidates->elements())
        if (i->getEnv()->inputsEqual(*aEnv))
            return i;
    // A bounded call of a one-input function is not served by an instance for an unbounded input: the
    // bound is what a caller of such a function usually needs.
    bool boundedSingle = false;
    if (aFcn->numInputs() == 1 && aEnv->getNumInputs() == 1) {
        RangeValue in = aEnv->getInput(0);
        boundedSingle = in.isPrim() && in.isScalar() && in.getRange().getmax() < kUnboundedLimit;
    }
    for (Instance* i : aCandidates->elements()) {
        if (!i->getEnv()->inputsContain(*aEnv))
            continue;
        if (boundedSingle && i->getEnv()->getInput(0).getUnitedRange().getmax() >= kUnboundedLimit)
            continue;
        return i;
    }
    return nullptr;
}

ReusePolicy* ReusePolicyFactory::reusePolicyAlways(MemPool* aPool) {
    return make<ReusePolicyAlways>(aPool);
}

ReusePolicy* ReusePolicyFactory::reusePolicyEqual(MemPool* aPool) {
    return make<ReusePolicyEqual>(aPool);
}

ReusePolicy* ReusePolicyFactory::reusePolicyContain(MemPool* aPool) {
    return make<ReusePolicyContain>(aPool);
}

} // namespace CG::analysis::range
