#pragma once
// Outputs to inputs, for C: as the pass-by-reference policy decides, function outputs become trailing
// pointer parameters and inputs passed by reference become pointer parameters; bodies and every call
// are rewritten to match (y = f(x) becomes f(x, &y), g(s) becomes g(&s)). A call whose result is not
// used passes locals named "unusedExpr" for the moved outputs.

#include <string>

#include "krav_xform/dom_core/lowering/passbyreferenceparams.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG {

class Scope;

namespace transform {

class MoveOutputsToInputs : public ::CG::ScopeTransform {
  public:
    MoveOutputsToInputs() : fParams(&getParams()) {}
    explicit MoveOutputsToInputs(const PassByReferenceParams& aParams) : fParams(&aParams) {}
    MoveOutputsToInputs(const MoveOutputsToInputs&) = default;
    MoveOutputsToInputs& operator=(const MoveOutputsToInputs&) = delete;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "MoveOutputsToInputs"; }
    static const PassByReferenceParams& getParams() { return moveOutputsToInputsDefaultParams(); }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    const PassByReferenceParams* fParams;
};

} // namespace transform

namespace lowering {
void move_outputs_to_inputs_module(Scope* aScope, const PassByReferenceParams& aParams);
} // namespace lowering

} // namespace CG
