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

void AnalysisService::prepass(const CG::Scope*, const CG::ScopeTransform* aTransform) const {
    if (!isFcnPass(aTransform))
        fManager.fcnEnd(nullptr);
}

void AnalysisService::postpass(const CG::Scope*, const CG::ScopeTransform* aTransform) const {
    if (!isFcnPass(aTransform))
        fManager.fcnEnd(nullptr);
}

} // namespace kravopt
