#include "krav_xform/testing/tyxotesterimpl.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {
const char* const kFile = "krav_xform/testing/tyxotesterimpl";
}

TyxoTesterImpl::TyxoTesterImpl(ScopeTransform* aTransform, std::string aText, const TyxoTester::Options& aOptions)
    : fOptions(aOptions),
      fBefore("before", aText, aOptions.ctxBefore(), aOptions.getTgtModScopeName(), aOptions.getKRAVPreprocessor(),
              aOptions.sanityCheckOptions()),
      fAfter("after", aText, aOptions.ctxAfter(), aOptions.getTgtModScopeName(), aOptions.getKRAVPreprocessor(),
             aOptions.sanityCheckOptions(), aTransform) {
    fBefore.setFcnUnderTest(aOptions.fcnUnderTest());
    fAfter.setFcnUnderTest(aOptions.fcnUnderTest());
}

void TyxoTesterImpl::checkSanity(TyxoTesterInternal::TyxoTestState& aState, TyxoTester::OptionSpec aSpec,
                                 const char* aFormat) {
    if (aSpec == TyxoTester::NO_CHECK)
        return;
    const bool mustBeSane = aSpec == TyxoTester::MUST_BE_SANE;
    if (aState.isSane() == mustBeSane)
        return;
    const std::string output = aState.sanityCheckOutput();
    const std::string msg = cg_assert_msgf_helper(aFormat, mustBeSane ? "not " : "", output.c_str());
    client_assertion_failed(kFile, __LINE__, msg.c_str());
}

void TyxoTesterImpl::prepareStates() {
    fBefore.setUp();
    checkSanity(fBefore, fOptions.sanityCheckBefore(), "The IR before the transform is %ssane: %s");
    fAfter.setUp();
    checkSanity(fAfter, fOptions.sanityCheckAfter(), "The IR after the transform is %ssane: %s");
}

bool TyxoTesterImpl::computeResults(TyxoTesterInternal::ConstArgs* aInputs) {
    fBefore.computeResult(aInputs);
    if (!fBefore.result())
        return false;
    fAfter.computeResult(aInputs);
    return fAfter.result() != nullptr;
}

bool TyxoTesterImpl::resultsAreQuasiNumericConst() const {
    return QuasiNumericConst::isa(fBefore.result()) && QuasiNumericConst::isa(fAfter.result());
}

bool TyxoTesterImpl::resultsHaveSameType() const {
    Const* b = fBefore.result();
    Const* a = fAfter.result();
    // A missing result or type is no match.
    if (!b || !a || !b->type() || !a->type())
        return false;
    return b->type()->kind() == a->type()->kind();
}

bool TyxoTesterImpl::resultsHaveSameValue() const {
    if (!resultsAreQuasiNumericConst())
        return false;
    return ConstTools::representsSameNumber(fBefore.result(), fAfter.result());
}

} // namespace CG
