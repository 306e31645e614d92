#pragma once
// Gives every dynamically sized matrix dimension without an upper bound in the functions of a scope a
// finite one, so that later passes can treat such matrices as bounded. A matrix has a budget of 14 bits
// of element count: the known bounds use up their base-2 logarithms, the unbounded dimensions share
// the rest equally, each getting a power of two. The chosen bounds are marked on the new types as
// assumed (DynamicMatrixType::isAssumedBound): nothing proves them, and nothing checks them at run time.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Scope;

namespace analysis {

// Bits of element count per matrix.
constexpr int kMatrixUpperBoundBudget = 14;

void compute_matrix_upper_bounds(Scope* aScope);

} // namespace analysis

namespace transform {

// The bounds as a pass of its own, so that a tool can run them on IR text.
class MatrixUpperBounds : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "MatrixUpperBounds"; }

  protected:
    void processScope(Scope* aScope) const override { analysis::compute_matrix_upper_bounds(aScope); }
};

} // namespace transform
} // namespace CG
