#pragma once
// What krav-opt's --print-after, --verify-each and --time-passes do around each transform. The tool runs
// the passes of its command line one at a time and names each here, so --print-after matches the names
// the passes were asked for by, whatever the transforms inside them call themselves.

#include <string>
#include <vector>

#include "krav_xform/dom_core/service/service.hpp"
#include "voxr/base/timer.hpp"
#include "voxr/obj/obj.hpp"

namespace kravopt {

class ToolService : public CG::Service {
  public:
    struct Options {
        std::vector<std::string> fPrintAfter; // pass names of the command line; "all" matches every one
        bool fVerifyEach = false;
        // What --verify-each checks: "sanity" (the sanity checker) or an invariant's name.
        std::vector<std::string> fChecks{"sanity"};
        bool fTimePasses = false;
    };
    explicit ToolService(Options aOptions) : fOptions(std::move(aOptions)) {}

    void prepass(const CG::Fcn* aFcn, const CG::FcnTransform* aTransform) const override;
    void prepass(const CG::Scope* aScope, const CG::ScopeTransform* aTransform) const override;
    void postpass(const CG::Fcn* aFcn, const CG::FcnTransform* aTransform) const override;
    void postpass(const CG::Scope* aScope, const CG::ScopeTransform* aTransform) const override;

    // After the pass aName (as the command line names it) has run over aScope: prints the scope to stderr
    // when --print-after asks for that pass.
    void afterPass(const std::string& aName, CG::Scope* aScope) const;

    // Findings of --verify-each, one "after TRANSFORM: id: message" line each.
    const std::string& failures() const { return fFailures; }
    bool failed() const { return !fFailures.empty(); }

    // Sanity findings of an object as "id: message" lines; empty when it is sane.
    static std::string check(CG_Obj* aObj);
    // The findings of the checks of --verify-each on aObj: failures as lines, returned, prefixed with
    // aMoment ("after T: "); warnings printed to stderr at once.
    std::string verify(CG_Obj* aObj, const std::string& aMoment) const;
    // The names --verify-each=NAME,... accepts.
    static std::vector<std::string> checkNames();
    static bool isCheckName(const std::string& aName);

  private:
    bool printsAfter(const std::string& aName) const;
    void after(CG::Timer& aTimer, CG_Obj* aObj, const std::string& aWhat,
               const std::string& aTransform) const;

    Options fOptions;
    // A function pass run over a scope is timed for each function inside the scope's own interval, so
    // the two need a stopwatch each.
    mutable CG::Timer fFcnTimer;
    mutable CG::Timer fScopeTimer;
    mutable std::string fFailures;
};

} // namespace kravopt
