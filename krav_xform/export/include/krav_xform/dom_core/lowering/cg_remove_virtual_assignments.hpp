#pragma once
// Virtual assignments (expression statements holding a CORE_VIRTUAL_ASSIGN of a variable) generate
// no code: they tell data-flow analyses that a variable is defined as a whole at that point. Once the
// analyses that need them have run they must go. These remove every one, joining each statement's
// predecessor to its successor; the graph is compacted afterwards, also when there was none.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Fcn;
class Scope;

// Every function of the scope (not of nested scopes); functions without a graph are left alone.
void cg_remove_virtual_assignments_module(Scope* aScope);
// Requires the core, unchained form.
void cg_remove_virtual_assignments_fcn(Fcn* aFcn);

namespace transform {

class RemoveVirtualAssignments : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "RemoveVirtualAssignments"; }
    bool isRequiredTransform(TransformClientType) const override { return true; }

  protected:
    void processScope(Scope* aScope) const override { cg_remove_virtual_assignments_module(aScope); }
};

} // namespace transform
} // namespace CG
