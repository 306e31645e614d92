/*
 * Judges whether a transform preserves a function's results and globals by running two states
 * built from the same text, one of them transformed. The TyxoTesterImpl that owns both states is
 * created on first use, and the two TyxoStateInfo objects forward to it, so even a simple query
 * can trigger parsing and the transform. transformIsSound picks a native type from the output,
 * transformIsSoundFor walks the input combinations and runsAgree compares a single run. What went
 * wrong is left in fMismatchInput and fMismatchGlobal.
 */
#include "krav_xform/testing/tyxotester.hpp"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <type_traits>
#include <vector>

#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/testing/tyxotesterimpl.hpp"
#include "krav_xform/testing/tyxotesterinputs.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
const char* const kFile = "krav_xform/testing/tyxotester";
// Tied to the five values that transformIsSoundFor passes to packageArgs.
constexpr int kMaxInputs = 5;
} // namespace

TyxoTester::Options::Options(OptionSpec aSanityBefore, OptionSpec aSanityAfter, CG_Ctx* aCtxBefore,
                             CG_Ctx* aCtxAfter, void (*aPreprocessor)(Fcn*), const char* aTgtModScopeName,
                             SanityCheckOptions* aSanityCheckOptions, const char* aFileName, int aLineNumber)
    : fCtxBefore(aCtxBefore), fCtxAfter(aCtxAfter), fPreprocessor(aPreprocessor), fTgtModScopeName(aTgtModScopeName),
      fSanityBefore(aSanityBefore), fSanityAfter(aSanityAfter), fSanityCheckOptions(aSanityCheckOptions),
      fFileName(aFileName), fLineNumber(aLineNumber) {}

// A null pointer gives the default options.
TyxoTester::Options::Options(const Options* aOther) : Options() {
    if (aOther)
        *this = *aOther;
}

// Both infos keep this tester's address and go through it on each query, so they depend on the
// tester staying where it is. No state is set up yet.
TyxoTester::TyxoTester(ScopeTransform* aTransform, const std::string& aTyxoText, const Options& aOptions)
    : fTransform(aTransform), fTyxoText(aTyxoText), fOptions(aOptions), fBeforeInfo(this, TyxoStateInfo::BEFORE),
      fAfterInfo(this, TyxoStateInfo::AFTER) {}

TyxoTester::~TyxoTester() = default;

// The states are set up once and then reused, so what one run leaves in the globals is still there
// for the next.
std::unique_ptr<TyxoTesterImpl>& TyxoTester::impl() {
    if (!fImpl) {
        fImpl = std::make_unique<TyxoTesterImpl>(fTransform, fTyxoText, fOptions);
        fImpl->prepareStates();
    }
    return fImpl;
}

bool TyxoTester::computeResults(ConstArgs* aArgs) { return impl()->computeResults(aArgs); }
bool TyxoTester::resultsAreQuasiNumericConst() { return impl()->resultsAreQuasiNumericConst(); }
bool TyxoTester::resultsHaveSameType() { return impl()->resultsHaveSameType(); }
bool TyxoTester::resultsHaveSameValue() { return impl()->resultsHaveSameValue(); }
bool TyxoTester::supportsType(Type* aType) { return TyxoTesterInputs::supportsType(aType); }

template <class T> bool TyxoTester::resultsAreBothNaN() {
    // The casts below hold only for quasi-numeric constants, so other results have to be turned
    // away first.
    if (!resultsAreQuasiNumericConst())
        return false;
    const T b = ConstTools::constToNative<T>(static_cast<QuasiNumericConst*>(fBeforeInfo.result()));
    const T a = ConstTools::constToNative<T>(static_cast<QuasiNumericConst*>(fAfterInfo.result()));
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(b) && std::isnan(a);
    else
        return false;
}

// One run passes if both sides give a result, the values agree or are both NaN, and the globals
// agree. If both return 7 but a global ends as 1 before and 2 after, the run fails. When the
// results already differ, the globals are not compared and fMismatchGlobal is not updated.
bool TyxoTester::runsAgree(ConstArgs* aArgs, bool (TyxoTester::*aBothNaN)()) {
    if (!computeResults(aArgs))
        return false;
    if (!(this->*aBothNaN)() && !resultsHaveSameValue())
        return false;
    // A later call reads what this one left in the globals.
    fMismatchGlobal = impl()->globalsDiffer();
    return fMismatchGlobal.empty();
}

// T matters only for the NaN test; other values are compared by resultsHaveSameValue whatever T
// is.
template <class T> bool TyxoTester::transformIsSoundFor(int aNumInputs) {
    Fcn* fcn = fBeforeInfo.fcn();
    bool (TyxoTester::*bothNaN)() = &TyxoTester::resultsAreBothNaN<T>;
    // Without inputs there is a single run with null arguments, and a failure leaves no text in
    // fMismatchInput.
    if (aNumInputs == 0)
        return runsAgree(nullptr, bothNaN);

    // Set 0 outermost, the last set innermost. A parameter without candidates means nothing can run,
    // which proves nothing.
    ConstArgs args(cg_ctx_pool(fBeforeInfo.ctx()), aNumInputs);
    // The return value of forEachCombination only names an input without candidates, so the
    // verdict needs a flag of its own.
    bool agreed = true;
    const int none = TyxoTesterInputs::forEachCombination(fcn, [&](const std::vector<Const*>& aValues) {
        Const* v[kMaxInputs] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        for (int k = 0; k < aNumInputs; ++k)
            v[k] = aValues[k];
        InterpTools::packageArgs(args, v[0], v[1], v[2], v[3], v[4]);
        if (runsAgree(&args, bothNaN))
            return true;
        std::basic_stringstream<char> out;
        InterpTools::printArgs(args, out);
        fMismatchInput = out.str();
        agreed = false;
        // Ends the walk, so fMismatchInput describes the first combination that disagreed.
        return false;
    });
    if (none >= 0) {
        fMismatchInput = "input " + std::to_string(none) + " has no candidate values";
        return false;
    }
    return agreed;
}

// False covers both a real disagreement and a function that cannot be tested; the mismatch texts
// tell the two apart where one was recorded.
bool TyxoTester::transformIsSound() {
    Fcn* fcn = fBeforeInfo.fcn();
    if (!fcn) {
        fMismatchInput = "no function under test";
        return false;
    }
    // This check does not return. If the assertion lets execution continue, only output 0
    // determines the type.
    if (fcn->numOutputs() > 1)
        client_assertion_failed(kFile, __LINE__, "Unsupported number of outputs for transformIsSound.");
    const int n = fcn->numInputs();
    if (n > kMaxInputs) {
        client_assertion_failed(kFile, __LINE__, "Unsupported number of inputs for transformIsSound");
        fMismatchInput = "too many inputs (" + std::to_string(n) + ")";
        return false;
    }
    Type* out = fcn->numOutputs() > 0 ? fcn->outputVar(0)->type() : nullptr;
    if (IntegerType::isa(out)) {
        auto* it = static_cast<IntegerType*>(out);
        const int bits = it->numBits();
        const bool s = it->isSigned();
        // Widths round up to a native size, so a signed 24-bit output uses int32_t. Anything wider
        // than 64 bits is refused below.
        if (bits <= 8)
            return s ? transformIsSoundFor<std::int8_t>(n) : transformIsSoundFor<std::uint8_t>(n);
        if (bits <= 16)
            return s ? transformIsSoundFor<std::int16_t>(n) : transformIsSoundFor<std::uint16_t>(n);
        if (bits <= 32)
            return s ? transformIsSoundFor<std::int32_t>(n) : transformIsSoundFor<std::uint32_t>(n);
        if (bits <= 64)
            return s ? transformIsSoundFor<std::int64_t>(n) : transformIsSoundFor<std::uint64_t>(n);
        client_assertion_failed(kFile, __LINE__, "Unsupported number of bits in IntegerType");
        fMismatchInput = "unsupported output: integer of " + std::to_string(bits) + " bits";
        return false;
    }
    if (SingleType::isa(out))
        return transformIsSoundFor<float>(n);
    if (DoubleType::isa(out))
        return transformIsSoundFor<double>(n);
    client_assertion_failed(kFile, __LINE__, "Unexpected type for transformIsSound");
    fMismatchInput = "unsupported output type";
    return false;
}

namespace {
// The reference points into the impl and lasts no longer than it does.
TyxoTesterInternal::TyxoTestState& stateOf(TyxoTesterImpl& aImpl, TyxoTester::TyxoStateInfo::WhichTyxoState aWhich) {
    if (aWhich == TyxoTester::TyxoStateInfo::BEFORE)
        return aImpl.before();
    return aImpl.after();
}
} // namespace

CG_Ctx* TyxoTester::TyxoStateInfo::ctx() { return stateOf(*fTester->impl(), fWhich).ctx(); }
Fcn* TyxoTester::TyxoStateInfo::fcn() { return stateOf(*fTester->impl(), fWhich).fcn(); }
// Reflects the latest computeResults call for this side, not a run of its own.
Const* TyxoTester::TyxoStateInfo::result() { return stateOf(*fTester->impl(), fWhich).result(); }
bool TyxoTester::TyxoStateInfo::isSane() { return stateOf(*fTester->impl(), fWhich).isSane(); }
std::string TyxoTester::TyxoStateInfo::tyxo() { return stateOf(*fTester->impl(), fWhich).tyxo(); }
std::string TyxoTester::TyxoStateInfo::interpErrorMessage() {
    return stateOf(*fTester->impl(), fWhich).interpErrorMessage();
}
std::string TyxoTester::TyxoStateInfo::sanityCheckOutput() {
    return stateOf(*fTester->impl(), fWhich).sanityCheckOutput();
}

} // namespace CG
