/*
 * Owns the two states behind a TyxoTester, built from the same text and options, with the
 * transform given to the second one only. prepareStates must come first: it sets up each state and
 * checks its sanity. computeResults then interprets both on the same arguments, and the comparison
 * methods read the stored results. Objects of the two sides can belong to different contexts, so
 * types and globals are matched by text and name rather than by address.
 */
#include "krav_xform/testing/tyxotesterimpl.hpp"

#include <cmath>
#include <sstream>
#include <unordered_map>

#include "voxr/base/assert.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/var/var.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {
const char* const kFile = "krav_xform/testing/tyxotesterimpl";

std::string textOf(const CG_Obj* aValue, CG_Ctx* aCtx) {
    std::basic_stringstream<char> out;
    PrettyPrinter printer(aCtx);
    printer.dumpObjEz(aValue, out, PrettyPrinter::Text, false);
    return out.str();
}

// Reading a single as double is enough here, because a NaN stays a NaN when widened.
bool isNaN(Const* aValue) {
    return (DoubleConst::isa(aValue) || SingleConst::isa(aValue)) &&
           std::isnan(ConstTools::constToNative<double>(static_cast<QuasiNumericConst*>(aValue)));
}

// Types of two contexts, as their declarations write them.
bool sameType(CG_Ctx* aBeforeCtx, const Type* aBefore, CG_Ctx* aAfterCtx, const Type* aAfter) {
    return emitTyxoType(aBeforeCtx, aBefore) == emitTyxoType(aAfterCtx, aAfter);
}

// Numbers compare by value, with two NaNs taken as equal. If either side is not quasi-numeric, the
// printed texts decide.
bool sameValue(Const* aBefore, Const* aAfter) {
    if (QuasiNumericConst::isa(aBefore) && QuasiNumericConst::isa(aAfter))
        return ConstTools::representsSameNumber(aBefore, aAfter) || (isNaN(aBefore) && isNaN(aAfter));
    return textOf(aBefore, aBefore->ctx()) == textOf(aAfter, aAfter->ctx());
}
} // namespace

TyxoTesterImpl::TyxoTesterImpl(ScopeTransform* aTransform, std::string aText, const TyxoTester::Options& aOptions)
    : fOptions(aOptions),
      fBefore("before", aText, aOptions.ctxBefore(), aOptions.getTgtModScopeName(), aOptions.getKRAVPreprocessor(),
              aOptions.sanityCheckOptions()),
      fAfter("after", aText, aOptions.ctxAfter(), aOptions.getTgtModScopeName(), aOptions.getKRAVPreprocessor(),
             aOptions.sanityCheckOptions(), aTransform) {
    fBefore.setFcnUnderTest(aOptions.fcnUnderTest());
    fAfter.setFcnUnderTest(aOptions.fcnUnderTest());
}

// aFormat needs two %s: the first receives "not " or nothing, the second the checker's output. A
// failed MUST_BE_SANE thus reads "is not sane: ...", while IR that was expected to be insane but
// passes reads "is sane: ...".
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
    // The untransformed IR is checked before the second state is set up, so a problem in the input
    // text is reported ahead of one caused by the transform.
    checkSanity(fBefore, fOptions.sanityCheckBefore(), "The IR before the transform is %ssane: %s");
    fAfter.setUp();
    checkSanity(fAfter, fOptions.sanityCheckAfter(), "The IR after the transform is %ssane: %s");
}

bool TyxoTesterImpl::computeResults(TyxoTesterInternal::ConstArgs* aInputs) {
    fBefore.computeResult(aInputs);
    // Without a first result there is nothing to compare, so the second state is not run and keeps
    // the result of an earlier call, if it had one.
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
    // Only the kinds are compared, not the type objects, which may come from two contexts.
    return b->type()->kind() == a->type()->kind();
}

// Has no special case for NaN; runsAgree asks resultsAreBothNaN separately for that.
bool TyxoTesterImpl::resultsHaveSameValue() const {
    if (!resultsAreQuasiNumericConst())
        return false;
    return ConstTools::representsSameNumber(fBefore.result(), fAfter.result());
}

std::string TyxoTesterImpl::globalsDiffer() const {
    return TyxoTester::globalsDiffer(fBefore.ctx(), fBefore.globals(), fAfter.ctx(), fAfter.globals());
}

// Returns a description of the first differing global, or an empty string if no comparable pair
// differs. The order of aBefore decides which one is reported.
std::string TyxoTester::globalsDiffer(CG_Ctx* aBeforeCtx, const std::vector<InterpTools::GlobalValue>& aBefore,
                                      CG_Ctx* aAfterCtx, const std::vector<InterpTools::GlobalValue>& aAfter) {
    // Keyed by the characters of the name, since the name pointers of two contexts need not be
    // equal. The values point into aAfter, which must stay unchanged during the search. If a name
    // occurs twice, emplace keeps the first.
    std::unordered_map<std::string, const InterpTools::GlobalValue*> after;
    for (const InterpTools::GlobalValue& g : aAfter)
        if (g.fVar->name())
            after.emplace(g.fVar->name(), &g);
    for (const InterpTools::GlobalValue& g : aBefore) {
        // A global without a name has nothing to be matched by, and pointer values are left out of
        // the comparison.
        if (!g.fVar->name() || !g.fValue || !g.fVar->type() || PointerType::isa(g.fVar->type()))
            continue;
        auto it = after.find(g.fVar->name());
        // A global that is absent after the transform, or has no value there, does not count as a
        // difference.
        if (it == after.end() || !it->second->fValue || !it->second->fVar->type())
            continue;
        Const* a = it->second->fValue;
        // A global whose declared type changed is skipped as well, even if its value differs.
        if (!sameType(aBeforeCtx, g.fVar->type(), aAfterCtx, it->second->fVar->type()) || sameValue(g.fValue, a))
            continue;
        return std::string(g.fVar->name()) + ": " + textOf(g.fValue, g.fValue->ctx()) + " before, " +
               textOf(a, a->ctx()) + " after";
    }
    return "";
}

} // namespace CG
