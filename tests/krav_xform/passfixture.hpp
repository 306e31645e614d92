#pragma once
// Small functions, passes and services that write what happens to them into one log, for the tests of
// the transform bases, the wrappers and the driver.
//
// Functions are constants of function kind in a scope; whether one has a control-flow graph is a flag
// of the test's function model.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/xform/fcnqueries.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/obj/scope.hpp"

namespace passtest {

using Log = std::vector<std::string>;

struct TestFcn : CG::Symbol {
    TestFcn(const char* aName, bool aHasCfg) : CG::Symbol(CG_CONST, aName), hasCfg(aHasCfg) {}
    bool hasCfg;
};

inline CG::Fcn* asFcn(CG::Symbol* aSym) {
    return reinterpret_cast<CG::Fcn*>(dynamic_cast<TestFcn*>(aSym));
}
inline bool hasCfg(const CG::Fcn* aFcn) {
    return reinterpret_cast<const TestFcn*>(aFcn)->hasCfg;
}
inline TestFcn* testFcn(CG::Fcn* aFcn) {
    return reinterpret_cast<TestFcn*>(aFcn);
}
inline CG::Fcn* fcn(TestFcn* aFcn) {
    return reinterpret_cast<CG::Fcn*>(aFcn);
}
inline std::string unit(const CG::Fcn* aFcn) {
    return std::string("f:") + (aFcn ? reinterpret_cast<const TestFcn*>(aFcn)->name() : "null");
}
inline std::string unit(const CG::Scope* aScope) {
    return std::string("s:") + (aScope ? aScope->name() : "null");
}

// Records every hook as "<service>.<hook>(<unit>)"; answers aVeto for the units in its veto set.
class RecordingService : public CG::Service {
  public:
    RecordingService(std::string aName, Log& aLog) : fName(std::move(aName)), fLog(&aLog) {}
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
    explicit LoggingFcnPass(Log* aLog = nullptr, std::string aName = "LoggingFcnPass")
        : fLog(aLog), fName(std::move(aName)) {}
    std::string name() const override { return fName; }
    mutable const CG::Service* fSeen = nullptr;
    mutable int fRuns = 0;
    Log* fLog;

  protected:
    void processFcn(CG::Fcn* aFcn) const override {
        ++fRuns;
        fSeen = &getCurrentService();
        if (fLog)
            fLog->push_back(fName + ".work(" + unit(aFcn) + ")");
    }

  private:
    std::string fName;
};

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

// A context with the test's function model installed.
class IrFixture : public ::testing::Test {
  protected:
    IrFixture() {
        fPrevious = CG::setFcnQueries({&asFcn, &hasCfg});
        ctx = cg_ctx_create();
    }
    ~IrFixture() override {
        cg_ctx_destroy(ctx);
        CG::setFcnQueries(fPrevious);
    }
    CG::Scope* makeScope(const char* aName, CG::Scope* aParent = nullptr) {
        return cg_scope_create_in_ctx(ctx, aParent ? aParent : ctx->rootScope(), ctx->cgString(aName),
                                      cg_ctx_pool(ctx));
    }
    TestFcn* addFcn(CG::Scope* aScope, const char* aName, bool aHasCfg = true) {
        return aScope->create<TestFcn>(ctx->cgString(aName), aHasCfg);
    }

    CG_Ctx* ctx = nullptr;
    Log log;

  private:
    CG::FcnQueries fPrevious{};
};

} // namespace passtest
