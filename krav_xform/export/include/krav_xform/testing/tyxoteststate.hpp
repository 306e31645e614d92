#pragma once
// One copy of a test function built from expression-language text: its context, the function, the
// result of its last interpretation, the messages of failed interpretations and the last sanity
// diagnostic. The after state applies the transform under test as soon as the IR is built.

#include <memory>
#include <string>
#include <vector>

#include "fl/msgid.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/testing/trevix.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace CG {
class Const;
class Fcn;
class Scope;
class ScopeTransform;
struct SanityCheckOptions;
} // namespace CG

namespace CG::TyxoTesterInternal {

using ConstArgs = CG::Array<CG::Const*, CG::IdComparator<CG::Const*>, 1>;
using Preprocessor = void (*)(CG::Fcn*);

std::string messageComponent(const std::string& aComponent);
std::string messageKey(const resource_core::BaseMsgID& aId);

class TyxoTestState {
  public:
    TyxoTestState(const std::string& aName, const std::string& aTyxoText, CG_Ctx* aCtx,
                  const char* aTgtModScopeName, Preprocessor aPreprocessor,
                  CG::SanityCheckOptions* aSanityCheckOptions);
    virtual ~TyxoTestState();
    // A state owns its automatic context and the wrapper of its function: one owner each.
    TyxoTestState(const TyxoTestState&) = delete;
    TyxoTestState& operator=(const TyxoTestState&) = delete;

    virtual void setUp();
    // The function under test by name; empty for the text's last function.
    void setFcnUnderTest(const std::string& aName) { fFcnUnderTest = aName; }
    void computeResult(ConstArgs* aInputs);
    bool isSane();

    CG_Ctx* ctx() const { return fCtx; }
    CG::Fcn* fcn() const { return fFcn; }
    CG::Const* result() const { return fResult; }
    // The globals of the text after the last interpretation (none when it failed).
    const std::vector<CG::InterpTools::GlobalValue>& globals() const { return fGlobals; }
    std::string tyxo() const { return fTyxoText; }
    std::string interpErrorMessage() const { return fInterpErrorMessage; }
    std::string sanityCheckOutput() const { return fSanityCheckOutput; }

  protected:
    CG::Fcn* findLastFunction(const CG::tyxoTest::IrScope& aParsed) const;
    CG::Scope* scopeUnderTest(CG_Ctx* aCtx) const;
    bool isSane(CG_Ctx* aCtx, std::string& aDiagnostic) const;
    // Parse, find the function, wrap it, preprocess; the parse handle is returned.
    CG::tyxoTest::IrScope buildFunction();

    std::string fName;
    std::string fTyxoText;
    Trevix::AutoCtx fAutoCtx;
    CG_Ctx* fCtx;
    CG::Fcn* fFcn = nullptr;
    CG::Const* fResult = nullptr;
    std::vector<CG::InterpTools::GlobalValue> fGlobals;
    Preprocessor fPreprocessor;
    std::unique_ptr<CG::tyxoTest::IrFcn> fIrFcn;
    std::string fInterpErrorMessage;
    std::string fSanityCheckOutput;
    const char* fTgtModScopeName;
    CG::SanityCheckOptions* fSanityCheckOptions;
    // The scope that the last parse built.
    CG::Scope* fParsedScope = nullptr;
    std::string fFcnUnderTest;
};

class TyxoAfterState : public TyxoTestState {
  public:
    TyxoAfterState(const std::string& aName, const std::string& aTyxoText, CG_Ctx* aCtx,
                   const char* aTgtModScopeName, Preprocessor aPreprocessor,
                   CG::SanityCheckOptions* aSanityCheckOptions, CG::ScopeTransform* aTransform);
    ~TyxoAfterState() override;
    void setUp() override;

  private:
    CG::ScopeTransform* fTransform;
    CG::DefaultServices fServices;
};

} // namespace CG::TyxoTesterInternal
