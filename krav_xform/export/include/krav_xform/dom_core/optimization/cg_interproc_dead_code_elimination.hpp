#pragma once
// Dead code elimination over a scope, callers before callees; after a function is cleaned it loses the
// parameters its body no longer needs: inputs the body never mentions and outputs it mentions only
// through virtual assignments. Every call of the function is rewritten to the new signature; a dropped
// argument or output with side effects still runs, as a statement of its own ahead of the call. Exported
// functions and functions whose address is taken keep their signatures.

#include <string>

#include "krav_xform/xform/transform.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class Node;
class Scope;

namespace transform {

class InterprocDeadCodeElimination : public ::CG::ScopeTransform {
  public:
    // The flag, threshold and node set go unchanged to every dead code elimination run.
    explicit InterprocDeadCodeElimination(bool aUseDefMode = true, int aMatrixThreshold = 1024,
                                          IdSet<Node*>* aKeepNodes = nullptr)
        : fImpl{aUseDefMode, aMatrixThreshold, aKeepNodes} {}
    std::string name() const override { return "InterprocDeadCodeElimination"; }

    struct Impl {
        enum IOEnum { Input = 0, Output = 1 };
        bool fUseDefMode;
        int fMatrixThreshold;
        IdSet<Node*>* fKeepNodes;
    };

  protected:
    void processScope(Scope* aScope) const override;

  private:
    Impl fImpl;
};

} // namespace transform
} // namespace CG
