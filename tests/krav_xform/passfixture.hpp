/*
 * Gives tests a shared vector of strings in which services and passes leave their entries, so one
 * comparison checks the order of hooks and work together. Services write when their hooks are
 * called, and passes write from the function that does their work. Both hold a plain pointer to
 * the log, which has to outlive them. The fixture owns such a log together with the context in
 * which it builds scopes and functions.
 */
#pragma once
// Small functions, passes and services that write what happens to them into one log, for the tests of
// the transform bases, the wrappers and the driver.
//
// A function of a test has an empty control-flow graph or none.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace passtest {

using Log = std::vector<std::string>;

// The prefix keeps a function and a scope of the same name apart, both in the log and in a veto
// set. A null unit still gets a readable entry.
inline std::string unit(const CG::Fcn* aFcn) {
    return std::string("f:") + (aFcn ? aFcn->name() : "null");
}
inline std::string unit(const CG::Scope* aScope) {
    return std::string("s:") + (aScope ? aScope->name() : "null");
}

// Records every hook as "<service>.<hook>(<unit>)"; answers aVeto for the units in its veto set.
class RecordingService : public CG::Service {
  public:
    RecordingService(std::string aName, Log& aLog) : fName(std::move(aName)), fLog(&aLog) {}
    // The unit is written as in the log, for example "f:a". One answer serves the whole set: a
    // second call without an answer puts SkipTransform back for the units vetoed before.
    void veto(const std::string& aUnit, ResultType aAnswer = SkipTransform) {
        fVetoed.insert(aUnit);
        fAnswer = aAnswer;
    }

    ResultType shouldApplyTransform(const CG::Fcn* aFcn, const CG::FcnTransform*) const override {
        return answer(unit(aFcn));
    }
    ResultType shouldApplyTransform(const CG::Scope* aScope, const CG::ScopeTransform*) const override {
        return answer(unit(aScope));
    }
    void prepass(const CG::Fcn* aFcn, const CG::FcnTransform*) const override { note("pre", unit(aFcn)); }
    void prepass(const CG::Scope* aScope, const CG::ScopeTransform*) const override {
        note("pre", unit(aScope));
    }
    void postpass(const CG::Fcn* aFcn, const CG::FcnTransform*) const override { note("post", unit(aFcn)); }
    void postpass(const CG::Scope* aScope, const CG::ScopeTransform*) const override {
        note("post", unit(aScope));
    }

  private:
    // The question is logged before the veto is looked up, so a vetoed unit leaves its "should"
    // entry too.
    ResultType answer(const std::string& aUnit) const {
        note("should", aUnit);
        return fVetoed.count(aUnit) ? fAnswer : ApplyTransform;
    }
    void note(const char* aHook, const std::string& aUnit) const {
        fLog->push_back(fName + "." + aHook + "(" + aUnit + ")");
    }
    std::string fName;
    Log* fLog;
    std::set<std::string> fVetoed;
    ResultType fAnswer = SkipTransform;
};

// A function pass that logs "<name>.work(f:..)" and remembers the service it ran under.
class LoggingFcnPass : public CG::FcnTransform {
  public:
    // Without a log the pass still counts its runs, so it can be default-built.
    explicit LoggingFcnPass(Log* aLog = nullptr, std::string aName = "LoggingFcnPass")
        : fLog(aLog), fName(std::move(aName)) {}
    std::string name() const override { return fName; }
    // Mutable, as is the counter, because the work function is const.
    mutable const CG::Service* fSeen = nullptr;
    mutable int fRuns = 0;
    Log* fLog;

  protected:
    void processFcn(CG::Fcn* aFcn) const override {
        ++fRuns;
        // Keeps the address and not a copy, so a test may compare it at any time but may follow it
        // only while that service exists.
        fSeen = &getCurrentService();
        if (fLog)
            fLog->push_back(fName + ".work(" + unit(aFcn) + ")");
    }

  private:
    std::string fName;
};

// The counterpart for scopes, with the same log format and run counter; it does not record the
// service.
class LoggingScopePass : public CG::ScopeTransform {
  public:
    explicit LoggingScopePass(Log* aLog = nullptr, std::string aName = "LoggingScopePass")
        : fLog(aLog), fName(std::move(aName)) {}
    std::string name() const override { return fName; }
    mutable int fRuns = 0;
    Log* fLog;

  protected:
    void processScope(CG::Scope* aScope) const override {
        ++fRuns;
        if (fLog)
            fLog->push_back(fName + ".work(" + unit(aScope) + ")");
    }

  private:
    std::string fName;
};

class IrFixture : public ::testing::Test {
  protected:
    IrFixture() : ctx(cg_ctx_create()) {}
    ~IrFixture() override { cg_ctx_destroy(ctx); }
    // Without a parent the new scope goes directly under the root scope of the context.
    CG::Scope* makeScope(const char* aName, CG::Scope* aParent = nullptr) {
        return cg_scope_create_in_ctx(ctx, aParent ? aParent : ctx->rootScope(), ctx->cgString(aName),
                                      cg_ctx_pool(ctx));
    }
    // Without aHasCfg the function keeps no graph, which gives a test the case of a function that
    // has nothing to walk.
    CG::Fcn* addFcn(CG::Scope* aScope, const char* aName, bool aHasCfg = true) {
        CG::Fcn* f = CG::FcnBuilder(aScope, ctx->cgString(aName)).create();
        if (aHasCfg)
            f->setCfg(CG::Cfg::create(ctx, f));
        return f;
    }

    CG_Ctx* ctx = nullptr;
    Log log;
};

} // namespace passtest
