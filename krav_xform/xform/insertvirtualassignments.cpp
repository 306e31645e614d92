#include "krav_xform/xform/insertvirtualassignments.hpp"

#include "krav_xform/dom_core/analysis/completeassignmentanalysis/newcompleteassignmentanalysis.hpp"
#include "krav_xform/driver/registration.hpp"

namespace CG::transform {

void InsertVirtualAssignments::applyToFcn(Fcn* aFcn) {
    analysis::insertVirtualAssignments(aFcn);
}

void InsertVirtualAssignments::applyToFcnForVr9k(Fcn* aFcn) {
    analysis::insertVirtualAssignmentsForDb4u(aFcn);
}

void InsertVirtualAssignments::processScope(Scope* aScope) const {
    analysis::insertVirtualAssignments(aScope);
}

} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(InsertVirtualAssignments)
