#pragma once
// Configuration records and client callbacks of the composite lowerings: the scalarization's five
// flags, the fixed-point lowering's two client configurations, and the interfaces through which a code
// generator follows both lowerings. The records only store what they are given; the lowerings decide
// what each value means.

struct PtrBag_struct;

namespace CG {

class Scope;

namespace transform {

// Flags of the greater scalarization. The lowering holds a pointer to the record, so it must outlive
// the pass.
class ScalConfig {
  public:
    ScalConfig(bool aCudaEnabled, bool aMinimizeCopies, bool aConstifyParams, bool aSanityCheck,
               bool aScopeEqualsMachineScope)
        : fCudaEnabled(aCudaEnabled), fMinimizeCopies(aMinimizeCopies), fConstifyParams(aConstifyParams),
          fSanityCheck(aSanityCheck), fScopeEqualsMachineScope(aScopeEqualsMachineScope) {}

    bool cudaEnabled() { return fCudaEnabled; }
    bool minimizeCopies() { return fMinimizeCopies; }
    bool constifyParams() { return fConstifyParams; }
    bool sanityCheck() { return fSanityCheck; }
    bool scopeEqualsMachineScope() { return fScopeEqualsMachineScope; }

  private:
    bool fCudaEnabled;
    bool fMinimizeCopies;
    bool fConstifyParams;
    bool fSanityCheck;
    bool fScopeEqualsMachineScope;
};

// The fixed-point lowering's configuration for the code generator's own clients, copied into the pass.
// The prefix is not copied: the string must outlive every pass that holds a copy of the record.
class KpvGFConfig {
  public:
    // Nothing set: for a pass that never reads its configuration.
    KpvGFConfig() = default;
    KpvGFConfig(Scope* aTypeScope, Scope* aUtilityScope, const char* aPrefix, bool aScopeDifferent)
        : fTypeScope(aTypeScope), fUtilityScope(aUtilityScope), fPrefix(aPrefix),
          fScopeDifferent(aScopeDifferent) {}

    Scope* getTypeScope() const { return fTypeScope; }
    Scope* getUtilityScope() const { return fUtilityScope; }
    const char* getPrefix() const { return fPrefix; }
    bool scopeDifferent() const { return fScopeDifferent; }

  private:
    Scope* fTypeScope = nullptr;
    Scope* fUtilityScope = nullptr;
    const char* fPrefix = nullptr;
    bool fScopeDifferent = false;
};

// The fixed-point lowering's configuration for the state-chart client, copied into the pass.
class QjConfig {
  public:
    QjConfig() = default;
    QjConfig(Scope* aMachineScope, bool aSimCG) : fMachineScope(aMachineScope), fSimCG(aSimCG) {}

    Scope* getMachineScope() const { return fMachineScope; }
    bool getSimCG() const { return fSimCG; }

  private:
    Scope* fMachineScope = nullptr;
    bool fSimCG = false;
};

// What a client implements to follow the greater fixed-point lowering. Held by pointer, owned by the
// client. The declaration order is the order of the virtual slots.
class FixedPointCallback {
  public:
    FixedPointCallback() = default;
    FixedPointCallback(const FixedPointCallback&) = default;
    FixedPointCallback& operator=(const FixedPointCallback&) = default;

    virtual void beforeMultiWordLowering() = 0;
    // The functions that fixed-point lowering generated.
    virtual void afterFixptLowering(PtrBag_struct* aGenerated) = 0;
    // What multi-word lowering returned.
    virtual void afterMultiWordLowering(int aResult) = 0;
    virtual void afterTypeScopeLowering() = 0;
    virtual ~FixedPointCallback();
    virtual void beginPhase(const char* aPhase) = 0;
    virtual void endPhase(const char* aPhase) = 0;
};

// What a client implements to follow the greater scalarization. The last two hooks do nothing unless
// overridden.
class ScalCallback {
  public:
    ScalCallback() = default;
    ScalCallback(const ScalCallback&) = default;
    ScalCallback& operator=(const ScalCallback&) = default;

    virtual void afterLinalgLowering() = 0;
    // Where the client homogenizes input and output buses.
    virtual void ioBusHomogenization() = 0;
    virtual void beginPhase(const char* aPhase) = 0;
    virtual void endPhase(const char* aPhase) = 0;
    // aLabel names the moment, e.g. "after_enforce_call_by_value".
    virtual void servicePrintScope(const char* aLabel);
    virtual void callbackLowerMatrixRangeInstr();
    virtual ~ScalCallback();
};

} // namespace transform
} // namespace CG
