// The check classes of the design inspector. Their rules on the IR come with the walk that shows
// them the IR; until then each one finds nothing.

#include "krav_xform/dom_core/analysis/designinspector/irnodeinspector.hpp"

#include "voxr/type/type.hpp"

namespace CG::analysis {

InspectorBase::~InspectorBase() = default;

#define KRAV_INSPECTOR_PENDING(Name, Object)                                                                 \
    Name::~Name() = default;                                                                                 \
    bool Name::inspectObject(Object*) { return false; }
KRAV_INSPECTOR_PENDING(InspectorCumbersomeMultiply, CG::CallExpr)
KRAV_INSPECTOR_PENDING(InspectorCumbersomeDivide, CG::CallExpr)
KRAV_INSPECTOR_PENDING(InspectorMultiwordOps, CG::CallExpr)
KRAV_INSPECTOR_PENDING(InspectorProductRounding, CG::Expr)
KRAV_INSPECTOR_PENDING(InspectorLookupRounding, CG::CallExpr)
KRAV_INSPECTOR_PENDING(InspectorLookupSpacing, CG::CallExpr)
KRAV_INSPECTOR_PENDING(InspectorPreLookupDivision, CG::CallExpr)
KRAV_INSPECTOR_PENDING(InspectorDatatypeConversion, CG::CastExpr)
KRAV_INSPECTOR_PENDING(InspectorDtcRounding, CG::CastExpr)
KRAV_INSPECTOR_PENDING(InspectorBinaryRelop, CG::RelationalExpr)
KRAV_INSPECTOR_PENDING(InspectorSumDatatypeMismatch, CG::BinaryExpr)
KRAV_INSPECTOR_PENDING(InspectorSignedBitwiseOps, CG::Expr)
KRAV_INSPECTOR_PENDING(InspectorFunctionRecursion, CG::CallExpr)
KRAV_INSPECTOR_PENDING(InspectorFloatEquality, CG::BinaryExpr)
#undef KRAV_INSPECTOR_PENDING

template <class F>
InspectorStowawayFloatingPoint<F>::~InspectorStowawayFloatingPoint() = default;
template <class F>
bool InspectorStowawayFloatingPoint<F>::inspectObject(CG::Expr*) {
    return false;
}
template class InspectorStowawayFloatingPoint<CG::DoubleType>;
template class InspectorStowawayFloatingPoint<CG::SingleType>;

} // namespace CG::analysis
