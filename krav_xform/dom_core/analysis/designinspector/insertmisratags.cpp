#include "krav_xform/dom_core/analysis/designinspector/insertmisratags.hpp"

#include "krav_xform/dom_core/analysis/designinspector/misratags.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CG::transform {

namespace {
bool isBitwiseOrShift(int aOp) {
    switch (aOp) {
    case CORE_BIT_OR:
    case CORE_BIT_XOR:
    case CORE_BIT_AND:
    case CORE_SHIFT_LEFT:
    case CORE_SHIFT_RIGHT:
    case CORE_SHIFT_RIGHT_ARITH:
    case CORE_BIT_NOT:
        return true;
    default:
        return false; // a logical right shift is not restricted
    }
}
} // namespace

void InsertMisraTags::processFcn(Fcn* aFcn) const {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg)
        return;
    CG_Ctx* ctx = aFcn->ctx();
    if (!ensureMisraCategory<MisraBitwiseOpTag>(ctx))
        return;
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (!BinaryExpr::isa(n) || !isBitwiseOrShift(n->op()))
            continue;
        const Node* first = n->inData(0);
        Type* type = first ? first->type() : nullptr;
        if (!type || UnknownType::isa(type))
            continue;
        // A dynamically sized matrix is not marked, though the strip below looks through it too.
        if (DynamicMatrixType::isa(type) || DynamicMatrixType::isa(TypeTools::stripComplex(type)))
            continue;
        Type* base = TypeTools::stripMatrixAndComplex(type);
        if (base && base->isSigned())
            MisraBitwiseOpTag::set(n); // a tag is made once; setting it again changes nothing
    }
}

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(InsertMisraTags)
