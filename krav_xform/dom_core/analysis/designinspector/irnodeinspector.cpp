// The check classes of the design inspector. Their rules on the IR come with the walk that shows
// them the IR; until then each one finds nothing.

#include "krav_xform/dom_core/analysis/designinspector/irnodeinspector.hpp"

#include "voxr/type/type.hpp"

namespace CG::analysis {

InspectorBase::~InspectorBase() = default;

#define CG_INSPECTOR_CLASS(Name, Object)                                                                     \
    Name::~Name() = default;                                                                                 \
    bool Name::inspectObject(Object*) {                                                                      \
        return false;                                                                                        \
    }
#include "krav_xform/dom_core/analysis/designinspector/inspectorclasses.def"
#undef CG_INSPECTOR_CLASS

template <class F> InspectorStowawayFloatingPoint<F>::~InspectorStowawayFloatingPoint() = default;
template <class F> bool InspectorStowawayFloatingPoint<F>::inspectObject(CG::Expr*) {
    return false;
}
template class InspectorStowawayFloatingPoint<CG::DoubleType>;
template class InspectorStowawayFloatingPoint<CG::SingleType>;

} // namespace CG::analysis
