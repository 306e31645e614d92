#include "analysisservice.hpp"

#include "krav_xform/xform/transform.hpp"

namespace kravopt {

void AnalysisService::prepass(const CG::Fcn* aFcn, const CG::FcnTransform*) const {
    fManager.fcnBegin(const_cast<CG::Fcn*>(aFcn));
}

void AnalysisService::postpass(const CG::Fcn*, const CG::FcnTransform*) const {
    fManager.dropStale();
}

namespace {
// A function pass run over a scope comes here too, around its runs on the functions, which it leaves as
// a function pass does: only a pass of the scope as a whole may add or delete functions.
bool isFcnPass(const CG::ScopeTransform* aTransform) {
    return dynamic_cast<const CG::FcnTransform*>(aTransform) != nullptr;
}
} // namespace

AnalysisService::AnalysisService(CG_Ctx* aCtx) : fManager(aCtx) {
    fManager.setTakesHandOvers(true);
}

void AnalysisService::prepass(const CG::Scope*, const CG::ScopeTransform* aTransform) const {
    if (!isFcnPass(aTransform)) {
        fManager.fcnEnd(nullptr);
        // What an earlier pass handed over points into functions this one may delete.
        fManager.dropHandOvers();
    }
}

void AnalysisService::postpass(const CG::Scope*, const CG::ScopeTransform* aTransform) const {
    // What the pass handed over stays for the next one: each is checked against its graph's
    // modification count when its function becomes current.
    if (!isFcnPass(aTransform))
        fManager.fcnEnd(nullptr);
}

} // namespace kravopt
