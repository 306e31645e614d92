#pragma once
// C has no literals for matrices, complex numbers or structures inside expressions: each such constant
// that a function body uses as an operand is read instead from a static, read-only local variable
// initialised with it, so that the back end writes the aggregate once, as an initialised declaration.
// One function that uses a constant several times gets one variable; two functions get one each.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Fcn;
class Scope;

// A function without a graph is left alone; the graph of any other is compacted afterwards.
void cg_elim_aggregate_const(Fcn* aFcn);
// Every function of the scope, in the scope's order (nested scopes are not visited); null does nothing.
void cg_elim_aggregate_const_module(Scope* aScope);

namespace transform {
class ElimAggregateConst : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ElimAggregateConst"; }

  protected:
    void processFcn(Fcn* aFcn) const override { cg_elim_aggregate_const(aFcn); }
};
} // namespace transform

} // namespace CG
