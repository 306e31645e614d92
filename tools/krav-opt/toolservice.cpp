#include "toolservice.hpp"

#include <algorithm>
#include <cstdio>

#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/sanity/sanitychecker.hpp"

namespace kravopt {

namespace {
template <class T> std::string nameOf(const T* aNamed) {
    return aNamed && aNamed->name() ? aNamed->name() : "?";
}
} // namespace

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
    if (fOptions.fVerifyEach) {
        const std::string findings = check(aObj);
        if (!findings.empty()) {
            std::string lines;
            size_t start = 0;
            while (start < findings.size()) {
                const size_t end = findings.find('\n', start);
                lines += "after " + aTransform + ": " + findings.substr(start, end - start) + "\n";
                start = end + 1;
            }
            fFailures += lines;
        }
    }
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
