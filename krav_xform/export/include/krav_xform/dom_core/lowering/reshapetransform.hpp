#pragma once
// Conversions between shape-changing casts of static matrices and explicit reshape expressions.
// IntroduceReshape makes every such cast (also a pointer reinterpretation under a dereference) an
// explicit reshape, keeping a cast only where the element type changes too; EliminateReshape turns
// reshapes on non-dynamic types back into casts, for code generators that only know casts.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Fcn;
class Scope;

namespace transform {

class IntroduceReshape : public ::CG::ScopeTransform {
  public:
    IntroduceReshape() = default;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "IntroduceReshape"; }

  protected:
    void processScope(Scope* aScope) const override;
};

class EliminateReshape : public ::CG::ScopeTransform {
  public:
    EliminateReshape() = default;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "EliminateReshape"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform

// The number of expressions rewritten.
int cg_introduce_reshape_scope(Scope* aScope);
int cg_eliminate_reshape_scope(Scope* aScope);
int cg_introduce_reshape_fcn(Fcn* aFcn);
int cg_eliminate_reshape_fcn(Fcn* aFcn);

} // namespace CG
