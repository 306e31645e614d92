/*
 * Tests whether a transform keeps what a function computes, by interpreting the function, applying
 * the tester's transform and interpreting it again on the same inputs. ResultsMatch is the matcher
 * and creates a new ResultsMatchImpl for each check; that object holds the argument pool, the NaN
 * test chosen from the output type and the diagnostic text. The first results must be gathered
 * before apply, since the transform works on the same scope. getDiagnosticFor reads the text that
 * the latest check left behind.
 */
#include "krav_xform/testing/resultsmatch.hpp"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/testing/kravtesttools.hpp"
#include "krav_xform/testing/tyxoteststate.hpp"
#include "krav_xform/testing/tyxotesterinputs.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::testing {

namespace {
const char* const kFile = "krav_xform/testing/resultsmatch";
// Equals the number of values handed to packageArgs in makeInputSets; raising it means widening
// that array and that call as well.
constexpr int kMaxInputs = 5;

std::string narrow(const std::wstring& aText) {
    std::string out;
    // Each character outside ASCII becomes one question mark, so an é (0xE9) turns into '?'.
    for (wchar_t c : aText)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

CG::QuasiNumericConst* asQuasiNumeric(CG::Const* aC) {
    return CG::QuasiNumericConst::isa(aC) ? static_cast<CG::QuasiNumericConst*>(aC) : nullptr;
}

std::string textOf(CG::QuasiNumericConst* aC) { return aC ? aC->toString() : std::string("<none>"); }

// Covers nested scopes too; a function without a Cfg is passed over.
void compactIn(CG::Scope* aScope) {
    for (CG::Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (sym->id() == CG_CONST && cg_const_is_function(sym))
            if (CG::Cfg* cfg = static_cast<CG::Fcn*>(sym)->cfg())
                cfg->makeCompact();
    for (CG::Scope* sub = aScope->firstChild(); sub; sub = sub->nextSibling())
        compactIn(sub);
}
} // namespace

ResultsMatchImpl::ResultsMatchImpl(CG::Tester* aTester)
    : fTester(aTester), fPool(aTester->testState()->ctx()) {}

// For integer and bool types this is false, since only floating-point types have a NaN.
template <class T> bool ResultsMatchImpl::resultsAreBothNaN(CG::QuasiNumericConst* aA, CG::QuasiNumericConst* aB) {
    const T a = CG::ConstTools::constToNative<T>(aA);
    const T b = CG::ConstTools::constToNative<T>(aB);
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(a) && std::isnan(b);
    else
        return false;
}

// Chooses the native type in which later results are tested for NaN. When the type is unsupported
// it returns false and installs no test, which is why resultsMatch checks fBothNaN before calling
// it.
bool ResultsMatchImpl::setOutputType(CG::Type* aType) {
    // The argument's value is ignored; only its type matters, which turns a type test at run time
    // into a choice of template instance.
    auto pick = [this](auto aTag) {
        using T = decltype(aTag);
        // The stored function captures this, so it is valid only while this object stays at its
        // address. isSatisfiedBy ensures that by keeping the object behind a unique_ptr.
        fBothNaN = [this](CG::QuasiNumericConst* aA, CG::QuasiNumericConst* aB) {
            return resultsAreBothNaN<T>(aA, aB);
        };
        return true;
    };
    if (CG::BoolType::isa(aType))
        return pick(bool());
    if (CG::SingleType::isa(aType))
        return pick(float());
    if (CG::DoubleType::isa(aType))
        return pick(double());
    if (CG::IntegerType::isa(aType)) {
        auto* it = static_cast<CG::IntegerType*>(aType);
        const int bits = it->numBits();
        const bool s = it->isSigned();
        // Widths round up to the next native size: a signed 12-bit integer is read as int16_t, an
        // unsigned 33-bit one as uint64_t.
        if (bits <= 8)
            return s ? pick(std::int8_t()) : pick(std::uint8_t());
        if (bits <= 16)
            return s ? pick(std::int16_t()) : pick(std::uint16_t());
        if (bits <= 32)
            return s ? pick(std::int32_t()) : pick(std::uint32_t());
        if (bits <= 64)
            return s ? pick(std::int64_t()) : pick(std::uint64_t());
        client_assertion_failed(kFile, __LINE__, "Unsupported number of bits");
        addDiagnostic("Unsupported output: integer of " + std::to_string(bits) + " bits");
        return false;
    }
    client_assertion_failed(kFile, __LINE__, "Unsupported output type for function under test");
    addDiagnostic("Unsupported output type for function under test");
    return false;
}

// An interpreter error becomes a diagnostic and a null result, so one failing input does not end
// the whole check. Other exceptions pass through to the caller.
CG::Const* ResultsMatchImpl::computeResult(CG::Fcn* aFcn, ConstArgs* aArgs) {
    try {
        return CG::InterpTools::runInterpreterThrowErrors(aFcn, aArgs);
    } catch (const CGI::InterpError& e) {
        std::string text = "CGI::InterpError thrown with message: ";
        // The error may carry no message; the diagnostic then consists of the prefix alone.
        if (CGI::InterpError::Message msg = e.message())
            text += narrow(resource_core::MutableBaseMsgID::getMessageFromCatalog(
                CG::TyxoTesterInternal::messageKey(*msg), msg->arguments(), true));
        addDiagnostic(text + "\n");
        return nullptr;
    }
}

void ResultsMatchImpl::compactFunctions(CG::Scope* aScope) {
    if (aScope)
        compactIn(aScope);
}

bool ResultsMatchImpl::makeInputSets(CG::Fcn* aFcn, std::vector<InputSet>& aSets) {
    const int n = aFcn->numInputs();
    if (n > kMaxInputs) {
        client_assertion_failed(kFile, __LINE__, "Unsupported number of input arguments");
        addDiagnostic("Unsupported number of input arguments: " + std::to_string(n));
        return false;
    }
    // A function without inputs still gets one empty set, so that it is run once rather than not
    // at all.
    if (n == 0) {
        aSets.push_back(std::make_shared<ConstArgs>(fPool.pool(), 0));
        return true;
    }
    ConstArgs scratch(fPool.pool(), n);
    // Two inputs with 3 and 4 candidate values give 12 sets. Returning true from the callback asks
    // for the next combination.
    const int none = CG::TyxoTesterInputs::forEachCombination(aFcn, [&](const std::vector<CG::Const*>& aValues) {
        // Slots past the last input stay null: with n = 2 the call receives two values and three
        // nulls.
        CG::Const* v[kMaxInputs] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        for (int k = 0; k < n; ++k)
            v[k] = aValues[k];
        CG::InterpTools::packageArgs(scratch, v[0], v[1], v[2], v[3], v[4]);
        // A copy is stored because scratch is filled again for the next combination.
        aSets.push_back(std::make_shared<ConstArgs>(scratch));
        return true;
    });
    // A value of zero or more is the index of an input that has no candidates; a negative value
    // means that each input had some.
    if (none >= 0) {
        addDiagnostic("Input " + std::to_string(none) + " has no candidate values");
        return false;
    }
    return true;
}

std::vector<CG::Const*> ResultsMatchImpl::computeAllResults(CG::Fcn* aFcn, const std::vector<InputSet>& aSets) {
    std::vector<CG::Const*> results;
    results.reserve(aSets.size());
    for (const InputSet& set : aSets) {
        CG::Const* result = computeResult(aFcn, set.get());
        if (!result)
            client_assertion_failed(kFile, __LINE__, "result");
        else if (!CG::QuasiNumericConst::isa(result))
            client_assertion_failed(kFile, __LINE__, "QuasiNumericConst::isa(result)");
        // Failed runs are stored too. allResultsMatch indexes both result vectors by input set, so
        // leaving one out would pair later results with the wrong inputs.
        results.push_back(result);
    }
    return results;
}

bool ResultsMatchImpl::resultsMatch(CG::QuasiNumericConst* aBefore, CG::QuasiNumericConst* aAfter) {
    // A missing result matches nothing.
    if (!aBefore || !aAfter)
        return false;
    // Equal numbers of different type kinds do not match here, so a transform that changes the
    // kind of the result is noticed.
    if (aBefore->type() && aAfter->type() && aBefore->type()->kind() == aAfter->type()->kind() &&
        CG::ConstTools::representsSameNumber(aBefore, aAfter))
        return true;
    // Two NaNs count as a match. Both values are read in the native type picked from the output
    // type before the transform.
    return fBothNaN && fBothNaN(aBefore, aAfter);
}

bool ResultsMatchImpl::allResultsMatch(const std::vector<InputSet>& aSets, const std::vector<CG::Const*>& aBefore,
                                       const std::vector<CG::Const*>& aAfter) {
    for (std::size_t i = 0; i < aSets.size(); ++i) {
        CG::QuasiNumericConst* before = asQuasiNumeric(aBefore[i]);
        CG::QuasiNumericConst* after = asQuasiNumeric(aAfter[i]);
        // The first mismatch ends the comparison, so the diagnostic describes one input set only.
        if (!resultsMatch(before, after)) {
            std::basic_stringstream<char> out;
            out << "Inputs Used\n";
            CG::InterpTools::printArgs(*aSets[i], out);
            out << "\nResult Before: " << textOf(before) << "\n Result After: " << textOf(after) << "\n";
            addDiagnostic(out.str());
            return false;
        }
        fTester->testState()->setResults(before);
    }
    return true;
}

void ResultsMatchImpl::addDiagnostic(const std::string& aText) { fDiagnostic << "\n" << aText; }

// The implementation object moves to the copy. The source then has an empty diagnostic until its
// next isSatisfiedBy.
ResultsMatch::ResultsMatch(const ResultsMatch& aOther)
    : Trevix::Constraint<std::string, ResultsMatch>(aOther), fImpl(std::move(aOther.fImpl)), fInputs(aOther.fInputs) {}

ResultsMatch::~ResultsMatch() = default;

bool ResultsMatch::isSatisfiedBy(CG::Tester* aTester) const {
    if (!aTester) {
        client_assertion_failed(kFile, __LINE__, "aTester");
        return false;
    }
    // A new object for each check drops the diagnostic and the NaN test of the previous one.
    fImpl = std::make_unique<ResultsMatchImpl>(aTester);
    CG::TestState& state = *aTester->testState();
    CG::Fcn* fcn = state.fcn();
    if (!fcn) {
        client_assertion_failed(kFile, __LINE__, "fcn");
        fImpl->addDiagnostic("No function under test");
        return false;
    }
    // Read before the transform, because afterwards fcn may no longer be the current function.
    const bool comparable =
        fImpl->setOutputType(fcn->numOutputs() > 0 ? fcn->outputVar(0)->type() : nullptr);
    CG::Scope* scope = state.ctx()->rootScope();

    // Inputs given by the caller replace the generated combinations, and only that one set is run.
    if (fInputs) {
        CG::QuasiNumericConst* before = asQuasiNumeric(fImpl->computeResult(fcn, fInputs));
        fImpl->compactFunctions(scope);
        aTester->apply();
        CG::QuasiNumericConst* after = asQuasiNumeric(fImpl->computeResult(state.fcn(), fInputs));
        return comparable && fImpl->resultsMatch(before, after);
    }

    // Every input set is interpreted before and after; results stay paired with their own set.
    std::vector<ResultsMatchImpl::InputSet> sets;
    // Failure here does not return at once: the transform is still applied, so the tester ends in
    // its transformed state, and the check reports false afterwards.
    const bool complete = fImpl->makeInputSets(fcn, sets);
    std::vector<CG::Const*> before = fImpl->computeAllResults(fcn, sets);
    fImpl->compactFunctions(scope);
    aTester->apply();
    CG::Fcn* transformed = state.fcn();
    std::vector<CG::Const*> after = transformed ? fImpl->computeAllResults(transformed, sets)
                                                : std::vector<CG::Const*>(sets.size(), nullptr);
    if (!complete || !comparable)
        return false;
    return fImpl->allResultsMatch(sets, before, after);
}

std::string ResultsMatch::getDiagnosticFor(CG::Tester*) const { return fImpl ? fImpl->diagnostic() : std::string(); }

} // namespace CG::testing
