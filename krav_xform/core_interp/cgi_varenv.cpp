#include "krav_xform/core_interp/cgi_varenv.hpp"

#include "fxp/datatypeprop.hpp"
#include "krav_xform/core_interp/cgi_fiobject.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CGI {

bool VarEnv::fiattributes(CG::Node*, void**, void**, bool*, bool*) {
    return false;
}

// The report of a constant answer without its constant, out of the inline maker's way.
void VarEnv::constantMissing() {
    client_assertion_failed("core_interp/cgi_var_env", __LINE__, "constant");
}

bool CGIVarEnv::fiattributes(CG::Node* aNode, void** aFimathOut, void** aNumericTypeOut, bool* aIsFimathLocal,
                             bool* aCallerDeletes) {
    *aCallerDeletes = true;
    auto* math = new fimath();
    *aFimathOut = math;
    CG::Type* t = aNode ? CG::TypeTools::stripMatrixAndComplex(aNode->type()) : nullptr;
    // The hook is read on every call, like the machine's cast does.
    if (t && kqGetFeatureValueFcn(KQFEAT_OutputMultiWordAsFi) != 0 &&
        CG::CoreAnalysisFacade::isLoweredMultiWord(t))
        t = CG::TypeFactory(t->ctx(), t->scope()).raiseLoweredMultiWordToIntegerType(t);
    const CG::QuasiNumericType* q = t ? CG::QuasiNumericType::cast(t) : nullptr;
    const fxpDataTypeProp p = q ? q->fxpType().toProp() : fxpDataTypeProp::doubleDataType();
    const fxpDataTypeMode mode = p.getMode();
    if (mode != FXP_DT_FIXPT && mode != FXP_DT_SCALED_DOUBLE) {
        // Nothing is handed out, so the fimath made above is not left to a caller that gets false.
        delete math;
        *aFimathOut = nullptr;
        return false;
    }
    const double slope = p.getSlopeAdjustmentFactor();
    const double bias = p.getBias();
    const int scaling = slope == 1.0 && bias == 0.0 ? 0 : 1;
    *aNumericTypeOut = new EmbeddedTypeSystem::NumericType(
        static_cast<int>(mode), scaling, p.isSigned(), p.getWordLength(), slope, p.getFixedExponent(), bias);
    *aIsFimathLocal = false;
    return true;
}

} // namespace CGI
