#include "toolservice.hpp"

#include <algorithm>
#include <cstdio>

#include "fl/i18n.hpp"
#include "krav_xform/invariant/fixptguarantee.hpp"
#include "krav_xform/invariant/idealtyping.hpp"
#include "krav_xform/invariant/matrixinvariants.hpp"
#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/sanity/invariant.hpp"
#include "voxr/sanity/sanitychecker.hpp"

namespace kravopt {

namespace {
template <class T> std::string nameOf(const T* aNamed) {
    return aNamed && aNamed->name() ? aNamed->name() : "?";
}

// The invariants --verify-each can check.
const std::vector<const CG::Invariant*>& knownInvariants() {
    static const CG::IdealTyping sTyping;
    static const std::vector<const CG::Invariant*> sKnown{
        CG::CoreExprTypeInvariant::instance(),
        &sTyping,
        CG::MatrixScalarizationInvariant::instance(),
        CG::MatrixStaticExpandRefAbsentInvariant::instance(),
        CG::MatrixStaticExpandRefOccurrencesInvariant::instance(),
        CG::PostFixptNoEmulatedTypeInvariant::instance(),
        CG::PostFixptOnlyWrapInvariant::instance(),
    };
    return sKnown;
}

const CG::Invariant* findInvariant(const std::string& aName) {
    for (const CG::Invariant* i : knownInvariants())
        if (aName == i->name())
            return i;
    return nullptr;
}

// Reports as "fail|warn INVARIANT ID: MESSAGE on OBJECT", one line each.
class LinePolicy : public CG::InvariantViolationPolicy {
  public:
    void fail(const CG::Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char*, int) const override {
        fFailures += line("fail", aInvariant, aObj, aMessage, aId);
    }
    void warn(const CG::Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char*, int) const override {
        fWarnings += line("warn", aInvariant, aObj, aMessage, aId);
    }
    mutable std::string fFailures;
    mutable std::string fWarnings;

  private:
    static std::string line(const char* aKind, const CG::Invariant& aInvariant, const CG_Obj* aObj,
                            const std::wstring& aMessage, const char* aId) {
        // One line each: line breaks of a message become spaces, runs of spaces one.
        std::string text;
        for (char c : fl::i18n::narrow(aMessage)) {
            if (c == '\n')
                c = ' ';
            if (c != ' ' || (!text.empty() && text.back() != ' '))
                text += c;
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return std::string(aKind) + " " + aInvariant.name() + " " + (aId ? aId : "") + ": " + text + " on " +
               cg_pps(aObj) + "\n";
    }
};

// Whether a function of aObj is in classic form: between the two halves of a round trip through it,
// which the checks (made for the core form) cannot judge.
bool holdsClassicForm(CG_Obj* aObj) {
    auto classic = [](const CG::Fcn* aFcn) { return aFcn && aFcn->cfg() && aFcn->cfg()->isClassic(); };
    if (const CG::Fcn* f = CG::Fcn::cast(aObj))
        return classic(f);
    if (CG::Scope* s = CG::Scope::cast(aObj))
        for (CG::ScopeTreeSymbolIterator it(s, CG_CONST); it.hasCurrent(); it.advance())
            if (classic(CG::Fcn::cast(it.current())))
                return true;
    return false;
}

// Each line of aLines with aPrefix before it.
std::string prefixLines(const std::string& aPrefix, const std::string& aLines) {
    std::string out;
    size_t start = 0;
    while (start < aLines.size()) {
        const size_t end = aLines.find('\n', start);
        out += aPrefix + aLines.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}
} // namespace

std::vector<std::string> ToolService::checkNames() {
    std::vector<std::string> names{"sanity"};
    for (const CG::Invariant* i : knownInvariants())
        names.push_back(i->name());
    return names;
}

bool ToolService::isCheckName(const std::string& aName) {
    return aName == "sanity" || findInvariant(aName);
}

std::string ToolService::verify(CG_Obj* aObj, const std::string& aMoment) const {
    std::string failures;
    LinePolicy policy;
    const CG::InvariantServices services(&policy);
    for (const std::string& name : fOptions.fChecks)
        if (name == "sanity")
            failures += check(aObj);
        else if (const CG::Invariant* invariant = findInvariant(name))
            invariant->evaluate(aObj, &services);
    failures += policy.fFailures;
    if (!policy.fWarnings.empty())
        std::fputs(prefixLines("krav-opt: warning: " + (aMoment.empty() ? std::string("input: ") : aMoment),
                               policy.fWarnings)
                       .c_str(),
                   stderr);
    return prefixLines(aMoment, failures);
}

std::string ToolService::check(CG_Obj* aObj) {
    CG::RecordingSanityReporter reporter;
    CG::SanityChecker checker(aObj->ctx(), CG::sanityCheckerDefaultOptions(), &reporter);
    checker.doObj(aObj);
    std::string out;
    for (const auto& f : reporter.findings())
        if (f.fError)
            out += f.fId + ": " + f.fMessage + "\n";
    return out;
}

bool ToolService::printsAfter(const std::string& aName) const {
    return std::any_of(fOptions.fPrintAfter.begin(), fOptions.fPrintAfter.end(),
                       [&](const std::string& n) { return n == "all" || n == aName; });
}

void ToolService::prepass(const CG::Fcn*, const CG::FcnTransform*) const {
    fFcnTimer.reset();
    fFcnTimer.start();
}

void ToolService::prepass(const CG::Scope*, const CG::ScopeTransform*) const {
    fScopeTimer.reset();
    fScopeTimer.start();
}

void ToolService::afterPass(const std::string& aName, CG::Scope* aScope) const {
    if (printsAfter(aName))
        std::fprintf(stderr, "// after %s on scope %s\n%s", aName.c_str(), nameOf(aScope).c_str(),
                     CG::emitTyxo(aScope).c_str());
}

void ToolService::after(CG::Timer& aTimer, CG_Obj* aObj, const std::string& aWhat,
                        const std::string& aTransform) const {
    aTimer.stop();
    if (fOptions.fTimePasses)
        std::fprintf(stderr, "%s phase %s took: %1.12f seconds\n", aWhat.c_str(), aTransform.c_str(),
                     aTimer.elapsedTime());
    if (fOptions.fVerifyEach && !holdsClassicForm(aObj))
        fFailures += verify(aObj, "after " + aTransform + ": ");
}

void ToolService::postpass(const CG::Fcn* aFcn, const CG::FcnTransform* aTransform) const {
    CG::Fcn* f = const_cast<CG::Fcn*>(aFcn);
    after(fFcnTimer, f, "fcn " + nameOf(f), aTransform->name());
}

void ToolService::postpass(const CG::Scope* aScope, const CG::ScopeTransform* aTransform) const {
    CG::Scope* s = const_cast<CG::Scope*>(aScope);
    after(fScopeTimer, s, "scope " + nameOf(s), aTransform->name());
}

} // namespace kravopt
