#include "krav_xform/testing/tyxoteststate.hpp"

#include <sstream>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/sanity/sanitychecker.hpp"

namespace CG::TyxoTesterInternal {

namespace {
const char* const kFile = "krav_xform/testing/tyxoteststate";

std::string narrow(const std::wstring& aText) {
    std::string out;
    out.reserve(aText.size());
    for (wchar_t c : aText)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Depth first, the scope's own members before its sub-scopes; the last function met wins.
void lastFunctionIn(CG::Scope* aScope, CG::Fcn*& aLast) {
    for (CG::Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (sym->id() == CG_CONST && cg_const_is_function(sym))
            aLast = static_cast<CG::Fcn*>(sym);
    for (CG::Scope* sub = aScope->firstChild(); sub; sub = sub->nextSibling())
        lastFunctionIn(sub, aLast);
}
} // namespace

std::string messageComponent(const std::string& aComponent) {
    static const std::string kTwoPart = ":legacy_two_part";
    const std::size_t at = aComponent.find(kTwoPart);
    if (at != std::string::npos && aComponent.compare(0, at, "Tessel") == 0 && at == 6 &&
        aComponent == "Tessel" + kTwoPart)
        return "Tessel";
    return aComponent;
}

std::string messageKey(const resource_core::BaseMsgID& aId) {
    return messageComponent(aId.component()) + ":" + aId.id();
}

TyxoTestState::TyxoTestState(const std::string& aName, const std::string& aTyxoText, CG_Ctx* aCtx,
                             const char* aTgtModScopeName, Preprocessor aPreprocessor,
                             CG::SanityCheckOptions* aSanityCheckOptions)
    : fName(aName), fTyxoText(aTyxoText), fCtx(aCtx ? aCtx : fAutoCtx.ctx()), fPreprocessor(aPreprocessor),
      fTgtModScopeName(aTgtModScopeName), fSanityCheckOptions(aSanityCheckOptions) {}

TyxoTestState::~TyxoTestState() = default;

CG::tyxoTest::IrScope TyxoTestState::buildFunction() {
    CG::tyxoTest::IrScope parsed =
        CG::tyxoTest::TextScope::parse(fCtx, fTyxoText, static_cast<Orrindale::System::Level>(192));
    fParsedScope = parsed.scope();
    CG::Fcn* fcn = findLastFunction(parsed);
    fIrFcn = std::make_unique<CG::tyxoTest::IrFcn>(fcn);
    fFcn = fIrFcn->fcn();
    if (fPreprocessor && fFcn)
        fPreprocessor(fFcn);
    return parsed;
}

void TyxoTestState::setUp() { buildFunction(); }

CG::Fcn* TyxoTestState::findLastFunction(const CG::tyxoTest::IrScope& aParsed) const {
    if (!fFcnUnderTest.empty()) {
        CG::Fcn* named = aParsed.scope() ? aParsed.findFcn(fFcnUnderTest.c_str()) : nullptr;
        if (!named)
            client_assertion_failed(
                kFile, __LINE__,
                cg_assert_msgf_helper("no function '%s' in the text", fFcnUnderTest.c_str()).c_str());
        return named;
    }
    CG::Fcn* last = nullptr;
    if (aParsed.scope())
        lastFunctionIn(aParsed.scope(), last);
    if (!last)
        client_assertion_failed(kFile, __LINE__, "lastFunction");
    return last;
}

// The parse builds the text's scope below the context's root scope, so without a (matching) target
// name the transform and the checker work on the scope that the text wrote.
CG::Scope* TyxoTestState::scopeUnderTest(CG_Ctx* aCtx) const {
    CG::Scope* root = aCtx->rootScope();
    CG::Scope* fallback = fParsedScope && aCtx == fCtx ? fParsedScope : root;
    if (!fTgtModScopeName)
        return fallback;
    CG::tyxoTest::IrScope sub = CG::tyxoTest::IrScope(root).findSubScope(fTgtModScopeName);
    return sub.scope() ? sub.scope() : fallback;
}

bool TyxoTestState::isSane(CG_Ctx* aCtx, std::string& aDiagnostic) const {
    const CG::SanityCheckOptions options =
        fSanityCheckOptions ? *fSanityCheckOptions : CG::sanityCheckerDefaultOptions();
    Trevix::IsSane sane(options);
    const bool verdict = sane.isSatisfiedBy(scopeUnderTest(aCtx));
    if (!verdict)
        aDiagnostic = sane.getDiagnosticFor(aCtx);
    return verdict;
}

bool TyxoTestState::isSane() { return isSane(fCtx, fSanityCheckOutput); }

void TyxoTestState::computeResult(ConstArgs* aInputs) {
    if (!fFcn) {
        client_assertion_failed(kFile, __LINE__, "fFcn");
        fResult = nullptr;
        return;
    }
    // A transform may drop the parameters of a function nothing calls; the check's inputs are those of
    // the function before it, and calling with other inputs reads past the parameters.
    const int given = aInputs ? aInputs->size() : 0;
    if (given != fFcn->numInputs()) {
        client_assertion_failed(kFile, __LINE__,
                                cg_assert_msgf_helper("the function under test takes %d inputs here, not %d",
                                                      fFcn->numInputs(), given)
                                    .c_str());
        fResult = nullptr;
        return;
    }
    fGlobals.clear();
    try {
        CG::Scope* scope = fParsedScope ? fParsedScope : fCtx->rootScope();
        fResult = CG::InterpTools::runInterpreterThrowErrors(fFcn, aInputs, scope, fGlobals);
    } catch (const CGI::InterpError& e) {
        fResult = nullptr;
        fGlobals.clear();
        std::ostringstream line;
        line << "CGI::InterpError thrown with message: ";
        if (CGI::InterpError::Message msg = e.message())
            line << narrow(resource_core::MutableBaseMsgID::getMessageFromCatalog(messageKey(*msg),
                                                                                   msg->arguments(), true));
        line << "\n";
        fInterpErrorMessage += line.str();
    } catch (...) {
        fResult = nullptr;
        throw;
    }
}

TyxoAfterState::TyxoAfterState(const std::string& aName, const std::string& aTyxoText, CG_Ctx* aCtx,
                               const char* aTgtModScopeName, Preprocessor aPreprocessor,
                               CG::SanityCheckOptions* aSanityCheckOptions, CG::ScopeTransform* aTransform)
    : TyxoTestState(aName, aTyxoText, aCtx, aTgtModScopeName, aPreprocessor, aSanityCheckOptions),
      fTransform(aTransform) {}

TyxoAfterState::~TyxoAfterState() = default;

void TyxoAfterState::setUp() {
    buildFunction();
    if (fTransform)
        fTransform->apply(scopeUnderTest(fCtx), fServices);
    if (fIrFcn && fIrFcn->fcn())
        fTyxoText = fIrFcn->tyxo();
}

} // namespace CG::TyxoTesterInternal
