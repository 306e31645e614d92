/*
 * Turns phase and check ids into their names by expanding the same tables that list them, so a new
 * table row gets its name without an edit here. The check names are also sent to the host, so
 * renaming a row changes what the host receives.
 */
#include "krav_xform/dom_core/analysis/designinspector/inspectorids.hpp"

namespace CG::analysis {

std::string inspectorPhaseIdName(const InspectorPhaseId& aPhase) {
    switch (aPhase) {
#define CG_INSPECTOR_PHASE(id, NAME)                                                                         \
    case InspectorPhaseId::NAME:                                                                             \
        return #NAME;
#include "krav_xform/dom_core/analysis/designinspector/inspectorphases.def"
#undef CG_INSPECTOR_PHASE
    }
    return "UNKNOWN_PHASE";
}

std::string inspectorCheckIdName(const InspectorCheckId& aId) {
    switch (aId) {
#define CG_INSPECTOR_CHECK(id, NAME, Inspector, Object)                                                      \
    case InspectorCheckId::NAME:                                                                             \
        return #NAME;
#include "krav_xform/dom_core/analysis/designinspector/inspectorchecks.def"
#undef CG_INSPECTOR_CHECK
    // Not a row of the table, hence its own case.
    case InspectorCheckId::NONE:
        break;
    }
    return "UNKNOWN_CHECK";
}

} // namespace CG::analysis
