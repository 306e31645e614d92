// Call environments: the inputs and outputs of a calling context, compared, joined and copied entry by
// entry. The other environment of a comparison or merge is never changed, and a mismatch in the number
// of entries is reported before any entry changes.

#include "krav_xform/dom_core/analysis/range/env.hpp"

#include "voxr/base/assert.hpp"

namespace CG::analysis::range {

namespace {

constexpr const char* kPath = "dom_core/analysis/range/env";

bool require(bool aCondition, int aLine, const char* aText) {
    if (!aCondition)
        client_assertion_failed(kPath, aLine, aText);
    return aCondition;
}

// A comparison over two arrays of one size, stopping at the first pair that fails.
template <class Test> bool allPairs(const RangeValueArray& aMine, const RangeValueArray& aTheirs, Test aTest) {
    for (int i = 0; i < aMine.size(); ++i)
        if (!aTest(aMine.get(i), aTheirs.get(i)))
            return false;
    return true;
}

} // namespace

Env::Env(RangeValueFactory* aFactory, int aNumInputs, int aNumOutputs)
    : fFactory(aFactory), fInputs(aFactory->getPool(), aNumInputs), fOutputs(aFactory->getPool(), aNumOutputs) {}

Env::Env(const Env& aEnv)
    : fFactory(aEnv.fFactory), fInputs(aEnv.fInputs), fOutputs(aEnv.fOutputs),
      fInputUpdateCount(aEnv.fInputUpdateCount), fOutputUpdateCount(aEnv.fOutputUpdateCount),
      fGlobalUpdateCount(aEnv.fGlobalUpdateCount) {}

Env::~Env() = default; // members go in reverse order: outputs, then inputs

RangeValue Env::getInput(int aIndex) const {
    if (!require(aIndex < getNumInputs(), 35, "aIndex < getNumInputs()"))
        return RangeValue();
    return fInputs.get(aIndex);
}

// A negative index is refused like one past the end: it names no input.
void Env::setInput(const RangeValue& aValue, int aIndex) {
    if (!require(aIndex < getNumInputs(), 41, "aIndex < getNumInputs()") ||
        !require(aIndex >= 0, 41, "aIndex >= 0"))
        return;
    fInputs.set(aIndex, aValue);
}

RangeValue Env::getOutput(int aIndex) const {
    if (!require(aIndex < getNumOutputs(), 47, "aIndex < getNumOutputs()"))
        return RangeValue();
    return fOutputs.get(aIndex);
}

void Env::setOutput(const RangeValue& aValue, int aIndex) {
    if (!require(aIndex < getNumOutputs(), 53, "aIndex < getNumOutputs()") ||
        !require(aIndex >= 0, 53, "aIndex >= 0"))
        return;
    fOutputs.set(aIndex, aValue);
}

bool Env::inputsContain(const Env& aEnv) const {
    const int n = getNumInputs();
    if (!require(n == aEnv.getNumInputs(), 61, "n == aEnv.getNumInputs()"))
        return false;
    return allPairs(fInputs, aEnv.fInputs, [](const RangeValue& a, const RangeValue& b) { return a.contains(b); });
}

bool Env::outputsContain(const Env& aEnv) const {
    const int n = getNumOutputs();
    if (!require(n == aEnv.getNumOutputs(), 74, "n == aEnv.getNumOutputs()"))
        return false;
    return allPairs(fOutputs, aEnv.fOutputs, [](const RangeValue& a, const RangeValue& b) { return a.contains(b); });
}

bool Env::inputsEqual(const Env& aEnv) const {
    const int n = getNumInputs();
    if (!require(n == aEnv.getNumInputs(), 87, "n == aEnv.getNumInputs()"))
        return false;
    return allPairs(fInputs, aEnv.fInputs, [](const RangeValue& a, const RangeValue& b) { return a.equals(b); });
}

bool Env::outputsEqual(const Env& aEnv) const {
    const int n = getNumOutputs();
    if (!require(n == aEnv.getNumOutputs(), 100, "n == aEnv.getNumOutputs()"))
        return false;
    return allPairs(fOutputs, aEnv.fOutputs, [](const RangeValue& a, const RangeValue& b) { return a.equals(b); });
}

bool Env::hasBottomInput() const {
    for (int i = 0; i < getNumInputs(); ++i)
        if (fInputs.get(i).isBottom())
            return true;
    return false;
}

void Env::joinInputs(const Env* aEnv) {
    const int n = getNumInputs();
    if (!require(n == aEnv->getNumInputs(), 130, "n == aEnv->getNumInputs()"))
        return;
    for (int i = 0; i < n; ++i)
        setInput(fFactory->r_union_with_dims(fInputs.get(i), aEnv->fInputs.get(i)), i);
}

void Env::joinOutputs(const Env* aEnv) {
    const int n = getNumOutputs();
    if (!require(n == aEnv->getNumOutputs(), 139, "n == aEnv->getNumOutputs()"))
        return;
    for (int i = 0; i < n; ++i)
        setOutput(fFactory->r_union_with_dims(fOutputs.get(i), aEnv->fOutputs.get(i)), i);
}

void Env::join(const Env* aEnv) {
    joinInputs(aEnv);
    joinOutputs(aEnv);
}

void Env::assignInputs(const Env* aEnv) {
    const int n = getNumInputs();
    if (!require(n == aEnv->getNumInputs(), 148, "n == aEnv->getNumInputs()"))
        return;
    for (int i = 0; i < n; ++i)
        setInput(aEnv->fInputs.get(i), i);
}

void Env::assignOutputs(const Env* aEnv) {
    const int n = getNumOutputs();
    if (!require(n == aEnv->getNumOutputs(), 157, "n == aEnv->getNumOutputs()"))
        return;
    for (int i = 0; i < n; ++i)
        setOutput(aEnv->fOutputs.get(i), i);
}

void Env::assign(const Env* aEnv) {
    assignInputs(aEnv);
    assignOutputs(aEnv);
}

} // namespace CG::analysis::range
