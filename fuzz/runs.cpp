#include "runs.hpp"

#include <cmath>
#include <cstdio>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "krav_xform/testing/tyxotesterinputs.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/fcn/fcn.hpp"

namespace krav_fuzz {

namespace {

// A candidate input as krav-opt's --run reads it.
std::string argText(CG::Const* aValue) {
    if (CG::BoolConst::isa(aValue))
        return static_cast<CG::BoolConst*>(aValue)->isTrue() ? "true" : "false";
    auto* q = static_cast<CG::QuasiNumericConst*>(aValue);
    char buf[64];
    if (CG::DoubleConst::isa(aValue) || CG::SingleConst::isa(aValue))
        std::snprintf(buf, sizeof buf, "%.17g", CG::ConstTools::constToNative<double>(q));
    else
        std::snprintf(buf, sizeof buf, "%lld", CG::ConstTools::constToNative<long long>(q));
    return buf;
}

} // namespace

bool Outcome::sameResult(const Outcome& aOther) const {
    if (!error.empty() || !aOther.error.empty())
        return error == aOther.error;
    return value == aOther.value || (std::isnan(value) && std::isnan(aOther.value));
}

std::string Outcome::text() const {
    if (!error.empty())
        return "error " + error;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

bool Runs::anyError() const {
    for (const Outcome& o : outcomes)
        if (!o.error.empty())
            return true;
    return false;
}

Runs runAll(CG::Fcn* aFcn) {
    Runs r;
    r.ctx = aFcn->ctx();
    // Each text is parsed into a context of its own: every global there is the text's.
    CG::Scope* scope = cg_ctx_root_scope(r.ctx);
    const int n = aFcn->numInputs();
    CG::InterpTools::Args args(aFcn->pool(), n);
    const int none = CG::TyxoTesterInputs::forEachCombination(aFcn, [&](const std::vector<CG::Const*>& aValues) {
        std::string call = "f(";
        for (int k = 0; k < n; ++k) {
            args[k] = aValues[k];
            call += (k ? ", " : "") + argText(args[k]);
        }
        r.calls.push_back(call + ")");
        Outcome o;
        try {
            CG::Const* v = CG::InterpTools::runInterpreterThrowErrors(aFcn, n ? &args : nullptr, scope, o.globals);
            if (!v || !CG::QuasiNumericConst::isa(v))
                o.error = "no number";
            else
                o.value = CG::ConstTools::constToNative<double>(static_cast<CG::QuasiNumericConst*>(v));
        } catch (const CGI::InterpError& e) {
            o.error = e.key();
            o.globals.clear();
            const CGI::InterpError::Type t = e.type();
            o.limitation = t == CGI::InterpError::Unsupported || t == CGI::InterpError::UnsupportedRoundingMode ||
                           t == CGI::InterpError::NotImplemented || t == CGI::InterpError::ImportError;
        }
        r.outcomes.push_back(std::move(o));
        return true;
    });
    if (none >= 0)
        r.failure = "input " + std::to_string(none) + " has no candidate values";
    return r;
}

std::string differ(const Runs& aA, const Runs& aB, std::string& aCall, bool aSkipLimits) {
    if (!aA.failure.empty() || !aB.failure.empty())
        return aA.failure.empty() ? aB.failure : aA.failure;
    if (aA.outcomes.size() != aB.outcomes.size())
        return "the functions take other inputs";
    for (std::size_t k = 0; k < aA.outcomes.size(); ++k) {
        const Outcome& a = aA.outcomes[k];
        const Outcome& b = aB.outcomes[k];
        if (aSkipLimits && a.limitation)
            continue;
        if (!a.sameResult(b)) {
            aCall = aA.calls[k];
            return aCall + ": " + a.text() + " before, " + b.text() + " after";
        }
        // A later call reads what this one left in the globals.
        if (a.error.empty())
            if (const std::string g = CG::TyxoTester::globalsDiffer(aA.ctx, a.globals, aB.ctx, b.globals); !g.empty()) {
                aCall = aA.calls[k];
                return aCall + ": global " + g;
            }
    }
    return "";
}

} // namespace krav_fuzz
