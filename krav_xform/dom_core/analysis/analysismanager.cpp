#include "krav_xform/dom_core/analysis/analysismanager.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "krav_xform/dom_core/analysis/analysismanager";

} // namespace

AnalysisManager::AnalysisManager(CG_Ctx* aCtx) : fCtx(aCtx) {
    if (!fCtx) {
        client_assertion_failed(kFile, __LINE__, "fCtx");
        return;
    }
    fPool.emplace(fCtx);
    if (!fCtx->fAnalysisManager) {
        fCtx->fAnalysisManager = this;
        fInstalled = true;
    }
}

AnalysisManager::~AnalysisManager() {
    if (fInstalled) {
        if (!fCtx->fAnalysisManager)
            client_assertion_failed(kFile, __LINE__, "fCtx->fAnalysisManager");
        else if (fCtx->fAnalysisManager != this)
            client_assertion_failed(kFile, __LINE__, "fCtx->fAnalysisManager == &fManager");
        // Never leave the context pointing at a destroyed manager.
        if (fCtx->fAnalysisManager == this || !fCtx->fAnalysisManager)
            fCtx->fAnalysisManager = nullptr;
    }
    dropResults();
}

void AnalysisManager::dropResults() {
    ++fDrops;
}

void AnalysisManager::fcnBegin(Fcn* aFcn) {
    if (aFcn == fCurrentFcn)
        return;
    dropResults();
    fCurrentFcn = aFcn && aFcn->cfg() ? aFcn : nullptr;
}

void AnalysisManager::fcnEnd(Fcn*) {
    dropResults();
    fCurrentFcn = nullptr;
}

} // namespace CG::analysis
