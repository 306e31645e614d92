#pragma once
// Services that measure transforms.
//
// CG::NamePrintingService writes one line per scope transform: the transform's name left-aligned in 40
// columns before it runs, then " took " and the seconds it took, right-aligned in 12. Each application
// times itself, so a scope transform run inside another one leaves the outer one's time whole.
//
// CG::PoolMemoryTrackingService watches the context's memory pools around every transform: the largest
// pool maximum seen with where it was seen (CG::PoolHighWaterMark), optionally one statistics line per
// hook in "StatsReport.txt" of the debug log's directory, and optionally the pools' leak reports into
// that directory (the leak-report hook is put back when the service goes).

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "krav_xform/dom_core/service/debugservice.hpp"
#include "voxr/base/timer.hpp"

struct CG_Ctx;

namespace CG {

class NamePrintingService : public Service {
  public:
    explicit NamePrintingService(std::ostream& aStream = std::cout) : fStream(&aStream) {}
    NamePrintingService(const NamePrintingService& aOther) : Service(aOther), fStream(aOther.fStream) {}
    NamePrintingService& operator=(const NamePrintingService& aOther) {
        fStream = aOther.fStream;
        return *this;
    }
    ~NamePrintingService() override;

    std::string getName() const { return "NamePrintingService"; }

    void prepass(const Fcn*, const FcnTransform*) const override {}
    void postpass(const Fcn*, const FcnTransform*) const override {}
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

  private:
    std::ostream* fStream;
    mutable std::vector<Timer> fRunning; // one per running scope transform, innermost last
};

class PoolHighWaterMark {
  public:
    PoolHighWaterMark() = default;

    std::string transformName() const { return fTransformName; }
    std::string scopeFlavor() const { return fScopeFlavor; }
    std::string functionName() const { return fFunctionName; }
    std::string when() const { return fWhen; }
    unsigned long long poolMaxAllocated() const { return fPoolMaxAllocated; }
    void setTransformName(std::string aName) { fTransformName = std::move(aName); }
    void setScopeFlavor(std::string aFlavor) { fScopeFlavor = std::move(aFlavor); }
    void setFunctionName(std::string aName) { fFunctionName = std::move(aName); }
    void setWhen(std::string aWhen) { fWhen = std::move(aWhen); }
    void setPoolMaxAllocated(unsigned long long aSize) { fPoolMaxAllocated = aSize; }

    // Keeps the first of equal maxima: only a strictly larger size replaces the record.
    void update(const std::string& aTransform, const std::string& aFlavor, const std::string& aName,
                const std::string& aWhen, unsigned long long aSize);
    void reset();

    const char* getFullyQualifiedQobsTypeName() const { return qobsClassName(); }
    static const char* qobsClassName() { return "internal.krav.PoolHighWaterMark"; }

  private:
    std::string fTransformName;
    std::string fScopeFlavor;
    std::string fFunctionName;
    std::string fWhen;
    unsigned long long fPoolMaxAllocated = 0;
};

class PoolMemoryTrackingService : public DebugService {
  public:
    explicit PoolMemoryTrackingService(bool aBefore = false, bool aAfter = false);
    PoolMemoryTrackingService(const PoolMemoryTrackingService& aOther);
    PoolMemoryTrackingService& operator=(const PoolMemoryTrackingService& aOther);
    ~PoolMemoryTrackingService() override;

    bool collectPoolStats() const { return fCollectPoolStats; }
    void setCollectPoolStats(bool aOn) { fCollectPoolStats = aOn; }
    bool poolInternalLeakDetection() const { return fPoolInternalLeakDetection; }
    void setPoolInternalLeakDetection(bool aOn) { fPoolInternalLeakDetection = aOn; }
    int poolStatsLevel() const { return fPoolStatsLevel; }
    void setPoolStatsLevel(int aLevel) { fPoolStatsLevel = aLevel; }
    const PoolHighWaterMark& poolHighWaterMark() { return fPoolHighWaterMark; }
    void resetPoolHighWaterMark() { fPoolHighWaterMark.reset(); }

    // The hooks act whatever the before and after requests say.
    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

  private:
    void hook(CG_Ctx* aCtx, const char* aWhen, const char* aFlavor, const char* aName,
              const std::string& aTransform) const;
    void setup(CG_Ctx* aCtx) const;
    void updatePoolHWM(CG_Ctx* aCtx, const char* aWhen, const char* aFlavor, const char* aName,
                       const char* aTransform) const;
    void appendToStatsFile(const char* aLine) const;

    mutable PoolHighWaterMark fPoolHighWaterMark;
    int fPoolStatsLevel = 1;
    bool fCollectPoolStats = false;
    bool fPoolInternalLeakDetection = false;
    // The leak-report hook's value before this service first set it.
    mutable std::optional<int> fSavedLeakHook;
};

} // namespace CG
