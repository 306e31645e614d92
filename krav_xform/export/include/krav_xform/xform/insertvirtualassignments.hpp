#pragma once
// InsertVirtualAssignments: runs the complete assignment analysis on every function of a scope that
// has a graph, which puts a virtual assignment of a matrix or struct variable where it is about to be
// written completely before being read (see
// krav_xform/dom_core/analysis/completeassignmentanalysis/newcompleteassignmentanalysis.hpp).
// RemoveVirtualAssignments takes them out again once the analyses that need them have run.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG::transform {

class InsertVirtualAssignments : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "InsertVirtualAssignments"; }
    bool isRequiredTransform(TransformClientType) const override { return true; }
    // One function; the second form runs the loop analysis with every option cleared.
    static void applyToFcn(Fcn* aFcn);
    static void applyToFcnForVr9k(Fcn* aFcn);

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace CG::transform
