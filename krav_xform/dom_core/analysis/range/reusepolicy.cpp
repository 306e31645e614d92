// The reuse policies that choose among a function's live instances by their input ranges alone, the
// common search that serves a recursive call from the instance in progress, and the factory.

#include "krav_xform/dom_core/analysis/range/reusepolicy.hpp"

#include <cstring>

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

namespace {
std::uint64_t mix(std::uint64_t aHash, std::uint64_t aValue) {
    aHash ^= aValue + 0x9e3779b97f4a7c15ull + (aHash << 6) + (aHash >> 2);
    return aHash;
}

std::uint64_t bitsOf(double aValue) {
    std::uint64_t b = 0;
    std::memcpy(&b, &aValue, sizeof b);
    return b;
}

// The hash of a function and its inputs when every input is a plain number: two environments whose
// inputs are equal have equal bounds, bit for bit, and equal flags. False for any other input.
bool inputsKey(Fcn* aFcn, const Env* aEnv, std::uint64_t& oKey) {
    std::uint64_t h = mix(reinterpret_cast<std::uintptr_t>(aFcn), static_cast<std::uint64_t>(aEnv->getNumInputs()));
    for (int i = 0; i < aEnv->getNumInputs(); ++i) {
        const RangeValue v = aEnv->getInput(i);
        if (v.isInvalid() || !v.isPrim())
            return false;
        const CG::Range r = v.getRange();
        h = mix(h, bitsOf(r.getmin()));
        h = mix(h, bitsOf(r.getmax()));
        h = mix(h, (r.contains_nan() ? 1u : 0u) | (r.is_integral() ? 2u : 0u));
    }
    oKey = h;
    return true;
}

template <class T> void eraseOne(std::vector<T>& aList, T aElement) {
    for (std::size_t k = 0; k < aList.size(); ++k)
        if (aList[k] == aElement) {
            aList[k] = aList.back();
            aList.pop_back();
            return;
        }
}
} // namespace

void ReusePolicyEqual::unlink(Instance* aIns, const Place& aPlace) {
    if (aPlace.fHashed) {
        auto it = fByInputs.find(aPlace.fKey);
        if (it != fByInputs.end()) {
            eraseOne(it->second, aIns);
            if (it->second.empty())
                fByInputs.erase(it);
        }
    } else {
        eraseOne(fOthers[aIns->getFcn()], aIns);
    }
}

// Files the instances made or given new inputs since the last search under their inputs as they are.
void ReusePolicyEqual::catchUp() {
    const std::vector<Instance*>& log = fGlobalAnalysis->inputsLog();
    for (; fLogSeen < log.size(); ++fLogSeen) {
        Instance* ins = log[fLogSeen];
        Place now{0, false};
        now.fHashed = inputsKey(ins->getFcn(), ins->getEnv(), now.fKey);
        auto [it, added] = fPlaces.try_emplace(ins, now);
        if (!added) {
            if (it->second.fHashed == now.fHashed && it->second.fKey == now.fKey)
                continue;
            unlink(ins, it->second);
            it->second = now;
        }
        if (now.fHashed)
            fByInputs[now.fKey].push_back(ins);
        else
            fOthers[ins->getFcn()].push_back(ins);
    }
}

void ReusePolicyEqual::instanceRemoved(Instance* aIns) {
    catchUp();
    auto it = fPlaces.find(aIns);
    if (it == fPlaces.end())
        return;
    unlink(aIns, it->second);
    fPlaces.erase(it);
}

Instance* ReusePolicyEqual::selectInstance(IdSet<Instance*>* aCandidates, Env* aEnv, Fcn* aFcn, AbstractCallExpr*) {
    auto firstInOrder = [&]() -> Instance* {
        for (Instance* i : aCandidates->elements())
            if (i->getEnv()->inputsEqual(*aEnv))
                return i;
        return nullptr;
    };
    std::uint64_t key = 0;
    if (!fGlobalAnalysis || !inputsKey(aFcn, aEnv, key))
        return firstInOrder();
    catchUp();
    Instance* found = nullptr;
    int matches = 0;
    auto consider = [&](const std::vector<Instance*>& aList) {
        for (Instance* i : aList)
            if (aCandidates->contains(i) && i->getEnv()->inputsEqual(*aEnv)) {
                found = i;
                ++matches;
            }
    };
    if (auto it = fByInputs.find(key); it != fByInputs.end())
        consider(it->second);
    if (auto it = fOthers.find(aFcn); it != fOthers.end())
        consider(it->second);
    // Only the candidates' order tells two equal instances apart.
    return matches > 1 ? firstInOrder() : found;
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
