#pragma once
// CG::ScrambleService: a debug service that perturbs functions around transforms without changing what
// they compute: it reorders the node list of a function's graph, reorders the declarations of its locals
// and, when asked, routes some variable accesses through new pointer variables. A transform that only
// works for one incidental order, or only for direct accesses, then shows it. Every choice comes from one
// seeded generator, so a run repeats; a count and a limit bound the perturbations.
//
// It writes no files: the debug file name of a function or scope is only matched against the filter.

#include <cstdint>
#include <limits>
#include <string>

#include "krav_xform/dom_core/service/debugservice.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

class Cfg;

// Carried by a function whose intermediate pointers were introduced: it gets them once.
class ScrambleTag : public GenericTagCategory<ScrambleTag, 0> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override { return StringBuffer(); }
};

class ScrambleService : public DebugService {
  public:
    static constexpr std::uint32_t kDefaultSeed = 0x2545f491u;

    explicit ScrambleService(bool aBefore = false, bool aAfter = false);
    ScrambleService(const ScrambleService& aOther) = default;
    ScrambleService& operator=(const ScrambleService& aOther) = default;
    ~ScrambleService() override;

    unsigned long long getLimit() const { return fLimit; }
    void setLimit(unsigned long long aLimit) { fLimit = aLimit; }
    unsigned long long getCount() const { return fCount; }
    void resetCount() { fCount = 0; }
    void setSeed(unsigned int aSeed) { fSeed = aSeed; }
    bool verbose() const { return fVerbose; }
    void setVerbose(bool aOn) { fVerbose = aOn; }
    bool scrambleNodeList() const { return fScrambleNodeList; }
    void setScrambleNodeList(bool aOn) { fScrambleNodeList = aOn; }
    bool scrambleLocalVars() const { return fScrambleLocalVars; }
    void setScrambleLocalVars(bool aOn) { fScrambleLocalVars = aOn; }
    bool introducePointers() const { return fIntroducePointers; }
    void setIntroducePointers(bool aOn) { fIntroducePointers = aOn; }
    int scalarVarPointerizationThresh() const { return fScalarVarPointerizationThresh; }
    // 0..100 (other values are reported and ignored).
    void setScalarVarPointerizationThresh(int aVal);
    int aggregateVarPointerizationThresh() const { return fAggregateVarPointerizationThresh; }
    void setAggregateVarPointerizationThresh(int aVal);

    static std::string getName() { return "ScrambleService"; }

    // Puts the node list back in statement order (each statement followed by its operand trees in
    // post-order, then the nodes no walk reaches, in their order), whatever scrambled it before.
    static void canonicalizeNodeList(Cfg* aCfg);

    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

    // What the hooks do to one function (matched by the filter already).
    void doFunction(Fcn* aFcn) const;

  private:
    friend class IntermediatePointerIntroducer;
    void doScope(const Scope* aScope) const;
    void scrambleNodeList(Cfg* aCfg) const;
    void scrambleLocalVariableDeclOrder(Fcn* aFcn) const;
    void introduceIntermediatePointers(Fcn* aFcn) const;

    std::uint64_t fLimit = std::numeric_limits<std::uint64_t>::max();
    mutable std::uint64_t fCount = 0;
    mutable std::uint32_t fSeed = kDefaultSeed;
    int fScalarVarPointerizationThresh = 50;
    int fAggregateVarPointerizationThresh = 50;
    bool fVerbose = false;
    bool fScrambleNodeList = true;
    bool fScrambleLocalVars = true;
    bool fIntroducePointers = false;
};

} // namespace CG
