#pragma once
// CG::analysis::AnalysisManager: the per-context cache of a function's analyses.
//
// A run of passes (the scheduler) creates one for its duration. It installs itself in its context's
// fAnalysisManager when the context has none, and takes itself out again when it is destroyed; passes
// reach it through the context. The manager works on one function at a time: fcnBegin makes a function
// current (dropping what was cached for another one) and fcnEnd drops everything. The caches themselves
// come with the analyses; until they do, the manager keeps the current function and counts the drops, so
// what a run asks of it can be observed.

#include <cstdint>
#include <optional>

#include "voxr/base/ctx.hpp"

namespace CG {
class Fcn;
}

namespace CG::analysis {

class AnalysisManager {
  public:
    explicit AnalysisManager(CG_Ctx* aCtx);
    ~AnalysisManager();
    AnalysisManager(const AnalysisManager&) = delete;
    AnalysisManager& operator=(const AnalysisManager&) = delete;

    // Makes aFcn current, dropping the cached results first, unless it already is current. A function
    // without a control-flow graph has nothing to analyse: the current function is then null.
    void fcnBegin(Fcn* aFcn);
    // Drops the cached results and clears the current function, whatever aFcn is.
    void fcnEnd(Fcn* aFcn);

    Fcn* currentFcn() const { return fCurrentFcn; }
    CG_Ctx* ctx() const { return fCtx; }
    // Null only for a manager made without a context.
    MemPool* pool() const { return fPool ? fPool->pool() : nullptr; }
    // Whether this manager is the one its context points to because it installed itself there.
    bool installedInCtx() const { return fInstalled; }
    // How many times the cached results were dropped.
    std::uint64_t dropCount() const { return fDrops; }

  private:
    void dropResults();

    CG_Ctx* fCtx;
    std::optional<ManagedCGPool> fPool;
    Fcn* fCurrentFcn = nullptr;
    bool fInstalled = false;
    std::uint64_t fDrops = 0;
};

} // namespace CG::analysis
