#include "analysisservice.hpp"

namespace kravopt {

void AnalysisService::prepass(const CG::Fcn* aFcn, const CG::FcnTransform*) const {
    fManager.fcnBegin(const_cast<CG::Fcn*>(aFcn));
}

void AnalysisService::postpass(const CG::Fcn*, const CG::FcnTransform*) const {
    fManager.dropStale();
}

void AnalysisService::prepass(const CG::Scope*, const CG::ScopeTransform*) const {
    fManager.fcnEnd(nullptr);
}

void AnalysisService::postpass(const CG::Scope*, const CG::ScopeTransform*) const {
    fManager.fcnEnd(nullptr);
}

} // namespace kravopt
