#pragma once
// Empty matrix lowering: static matrices without elements, and structs whose fields are all such
// types (or that have no fields), vanish from a scope's types, declarations and code. Expressions of
// those types go, their side effects are kept as statements, calls lose the arguments of eliminated
// parameters, and a statement that cannot survive becomes an empty statement.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Scope;

namespace transform {

class EmptyMatrixLowering : public ::CG::ScopeTransform {
  public:
    EmptyMatrixLowering() = default;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "EmptyMatrixLowering"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform

void cg_lower_empty_matrices_scope(Scope* aScope);

} // namespace CG
