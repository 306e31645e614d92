#include "krav_xform/dom_core/service/nameprintingservice.hpp"

#include <cstdio>
#include <fstream>

#include "kq/debuglog.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/irhooks.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

NamePrintingService::~NamePrintingService() = default;

void NamePrintingService::prepass(const Scope*, const ScopeTransform* aTransform) const {
    fRunning.emplace_back("NamePrintingServiceTimer");
    fRunning.back().reset();
    fStream->width(40);
    fStream->flags(std::ios::left);
    *fStream << aTransform->name();
    fStream->flush();
    fRunning.back().start();
}

void NamePrintingService::postpass(const Scope*, const ScopeTransform*) const {
    double seconds = 0;
    if (!fRunning.empty()) {
        fRunning.back().stop();
        seconds = fRunning.back().elapsedTime();
        fRunning.pop_back();
    }
    *fStream << " took ";
    fStream->width(12);
    fStream->flags(std::ios::fixed | std::ios::dec | std::ios::right | std::ios::showpoint);
    *fStream << seconds << "\n";
    fStream->flush();
}

void PoolHighWaterMark::update(const std::string& aTransform, const std::string& aFlavor, const std::string& aName,
                               const std::string& aWhen, unsigned long long aSize) {
    if (aSize <= fPoolMaxAllocated)
        return;
    fPoolMaxAllocated = aSize;
    fTransformName = aTransform;
    fScopeFlavor = aFlavor;
    fFunctionName = aName;
    fWhen = aWhen;
}

void PoolHighWaterMark::reset() {
    *this = PoolHighWaterMark();
}

PoolMemoryTrackingService::PoolMemoryTrackingService(bool aBefore, bool aAfter) : DebugService(aBefore, aAfter) {}

// A copy has set no hook: what it sets, it puts back itself.
PoolMemoryTrackingService::PoolMemoryTrackingService(const PoolMemoryTrackingService& aOther)
    : DebugService(aOther), fPoolHighWaterMark(aOther.fPoolHighWaterMark), fPoolStatsLevel(aOther.fPoolStatsLevel),
      fCollectPoolStats(aOther.fCollectPoolStats), fPoolInternalLeakDetection(aOther.fPoolInternalLeakDetection) {}

PoolMemoryTrackingService& PoolMemoryTrackingService::operator=(const PoolMemoryTrackingService& aOther) {
    DebugService::operator=(aOther);
    fPoolHighWaterMark = aOther.fPoolHighWaterMark;
    fPoolStatsLevel = aOther.fPoolStatsLevel;
    fCollectPoolStats = aOther.fCollectPoolStats;
    fPoolInternalLeakDetection = aOther.fPoolInternalLeakDetection;
    return *this;
}

PoolMemoryTrackingService::~PoolMemoryTrackingService() {
    if (fSavedLeakHook)
        KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(*fSavedLeakHook);
}

void PoolMemoryTrackingService::prepass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    hook(aFcn->ctx(), "before", "function", aFcn->name(), aTransform->name());
}
void PoolMemoryTrackingService::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    hook(aScope->ctx(), "before", "scope", aScope->name(), aTransform->name());
}
void PoolMemoryTrackingService::postpass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    hook(aFcn->ctx(), "after", "function", aFcn->name(), aTransform->name());
}
void PoolMemoryTrackingService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    hook(aScope->ctx(), "after", "scope", aScope->name(), aTransform->name());
}

void PoolMemoryTrackingService::hook(CG_Ctx* aCtx, const char* aWhen, const char* aFlavor, const char* aName,
                                     const std::string& aTransform) const {
    setup(aCtx);
    if (fCollectPoolStats)
        updatePoolHWM(aCtx, aWhen, aFlavor, aName, aTransform.c_str());
}

void PoolMemoryTrackingService::setup(CG_Ctx* aCtx) const {
    if (!fPoolInternalLeakDetection)
        return;
    const std::string directory = debugLog().logDirectory();
    debugLog().prepareLogDirectory();
    if (!fSavedLeakHook)
        fSavedLeakHook = KQFEAT_KRAVPoolInternalLeakDetection->peekValue();
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(2);
    MemPool* first = cg_ctx_first_pool(aCtx);
    for (MemPool* p = first; p; p = mempool_list_next(first, p))
        mempool_set_leak_report_log_dir(p, aCtx, directory.c_str());
}

void PoolMemoryTrackingService::updatePoolHWM(CG_Ctx* aCtx, const char* aWhen, const char* aFlavor,
                                              const char* aName, const char* aTransform) const {
    unsigned long long total = 0, max = 0;
    cg_ctx_pool_stats(aCtx, &total, &max);
    const char* name = aName ? aName : "__";
    fPoolHighWaterMark.update(aTransform, aFlavor, name, aWhen, max);
    if (fPoolStatsLevel > 1) {
        const std::string line = std::string(aWhen) + " " + aFlavor + " " + name + " " + aTransform +
                                 ": TOT=" + std::to_string(total) + " MAX=" + std::to_string(max);
        appendToStatsFile(line.c_str());
    }
}

void PoolMemoryTrackingService::appendToStatsFile(const char* aLine) const {
    debugLog().prepareLogDirectory();
    std::ofstream out(debugLog().logFilePathNoCount("StatsReport", "txt"), std::ios::out | std::ios::app);
    if (out)
        out << aLine << "\n";
}

} // namespace CG
