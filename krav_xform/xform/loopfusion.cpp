// The guard of the loop fusion's implementation switch (see loopfusion.hpp).
#include "krav_xform/xform/loopfusion.hpp"

#include "krav_xform/featureflags.hpp"

namespace CG::transform {

NewLoopFusionController::NewLoopFusionController(bool aEnable)
    : fSavedValue(kqGetFeatureValueFcn(KQFEAT_KRAVNewLoopFusion)) {
    KQFEAT_KRAVNewLoopFusion->setHookValFromC(aEnable ? 1 : 0);
}

NewLoopFusionController::~NewLoopFusionController() {
    KQFEAT_KRAVNewLoopFusion->setHookValFromC(fSavedValue);
}

} // namespace CG::transform
