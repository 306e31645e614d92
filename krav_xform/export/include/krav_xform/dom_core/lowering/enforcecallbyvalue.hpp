#pragma once
// Call by value: generated C passes some arguments and results by reference (a pointer to the
// caller's data) although the IR passes everything by value. At every call where that could be
// observed, the argument is copied into a temporary first: when the callee may write its parameter
// and the caller still needs the value, when the callee may change a global that is passed, or when
// an argument may overlap an output of the same call; results that cannot be written in place go
// through temporaries too. The pass-by-reference policy says which parameters are passed so.

#include <string>

#include "krav_xform/dom_core/lowering/passbyreferenceparams.hpp"
#include "krav_xform/dom_core/optimization/markconstparams.hpp"
#include "krav_xform/xform/transform.hpp"

struct PtrSet;

namespace CG {

class Scope;

namespace transform {

class EnforceCallByValue : public ::CG::ScopeTransform {
  public:
    // aUseModRefInfo: ask the mod-ref records what callees write (else every by-reference argument
    // counts as written); aFcnArgOption: an element or member of a variable stands for the variable;
    // aMatrixTemps, when given, receives every matrix temporary the pass makes.
    EnforceCallByValue(const PassByReferenceParams& aParams, bool aUseModRefInfo, bool aConstifyParams,
                       bool aFcnArgOption, PtrSet* aMatrixTemps, const optimize::MakeParamConstPredicate* aConstPredicate)
        : fParams(&aParams), fUseModRefInfo(aUseModRefInfo), fConstifyParams(aConstifyParams),
          fFcnArgOption(aFcnArgOption), fMatrixTemps(aMatrixTemps), fConstPredicate(aConstPredicate) {}
    explicit EnforceCallByValue(bool aUseModRefInfo = true, bool aConstifyParams = false, bool aFcnArgOption = true,
                                PtrSet* aMatrixTemps = nullptr,
                                const optimize::MakeParamConstPredicate* aConstPredicate = nullptr)
        : EnforceCallByValue(getParams(), aUseModRefInfo, aConstifyParams, aFcnArgOption, aMatrixTemps,
                             aConstPredicate) {}
    EnforceCallByValue(const EnforceCallByValue&) = default;
    EnforceCallByValue& operator=(const EnforceCallByValue&) = delete;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "EnforceCallByValue"; }
    static const PassByReferenceParams& getParams() { return enforceCallByValueDefaultParams(); }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    const PassByReferenceParams* fParams;
    bool fUseModRefInfo;
    bool fConstifyParams;
    bool fFcnArgOption;
    PtrSet* fMatrixTemps;
    const optimize::MakeParamConstPredicate* fConstPredicate;
};

} // namespace transform

void EnforceCallByValue_Scope(Scope* aScope, const PassByReferenceParams& aParams, bool aUseModRefInfo,
                              bool aConstifyParams, bool aFcnArgOption, PtrSet* aMatrixTemps,
                              const optimize::MakeParamConstPredicate* aConstPredicate);

} // namespace CG
