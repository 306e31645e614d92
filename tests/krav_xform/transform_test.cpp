/*
 * Runs function passes and scope passes over a small tree of scopes and checks, entry by entry,
 * the order in which service hooks and pass bodies run. Pass and service append to one shared log,
 * so a single list comparison shows how their calls interleave; a test that compares several runs
 * clears the log in between. Later tests look at which service a pass finds during, after and
 * outside an apply, at walks over nested scopes and over a scope that shrinks meanwhile, and at
 * answers of the base classes.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "passfixture.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/factory/constfactory.hpp"

namespace {

using passtest::Log;
using passtest::LoggingFcnPass;
using passtest::LoggingScopePass;
using passtest::RecordingService;

// S holds f1, a constant that is no function, a variable, f2, f3 and a nested scope C with g; N holds two
// functions without a control-flow graph.
class TransformBaseTest : public passtest::IrFixture {
  protected:
    TransformBaseTest() {
        S = makeScope("S");
        f1 = addFcn(S, "f1");
        // The constant has a name and sits between the functions, so a walk over S has to choose
        // by the kind of symbol, not by position or by having a name.
        cg_symbol_move_to_new_scope(CG::ConstFactory(ctx).doubleConst(1, ctx->cgString("notAFcn")), S);
        S->create<CG::Symbol>(CG_VAR, ctx->cgString("notAConst"));
        f2 = addFcn(S, "f2");
        f3 = addFcn(S, "f3");
        C = makeScope("C", S);
        addFcn(C, "g");
        N = makeScope("N");
        n1 = addFcn(N, "n1", false);
        addFcn(N, "n2", false);
    }
    CG::Scope *S, *C, *N;
    CG::Fcn *f1, *f2, *f3, *n1;
};

enum class Pass { Fcn, Scope };

struct HookCase {
    const char* what;
    Pass pass;
    const char* target; // "f:<name>", "s:<name>", "f:null" or "s:null"
    // Entries are spelled as in the log, such as "f:f2". A vetoed target still gets its should
    // entry, but its pre, work and post are missing from the expected log.
    std::vector<std::string> vetoed;
    Log expected;
};

const HookCase kHookCases[] = {
    {"function pass on a function",
     Pass::Fcn,
     "f:f1",
     {},
     {"S.should(f:f1)", "S.pre(f:f1)", "P.work(f:f1)", "S.post(f:f1)"}},
    {"vetoed function", Pass::Fcn, "f:f1", {"f:f1"}, {"S.should(f:f1)"}},
    {"function without a graph", Pass::Fcn, "f:n1", {}, {}},
    {"null function", Pass::Fcn, "f:null", {}, {}},
    {"function pass on a scope, second function vetoed",
     Pass::Fcn,
     "s:S",
     {"f:f2"},
     {"S.should(s:S)", "S.pre(s:S)", "S.should(f:f1)", "S.pre(f:f1)", "P.work(f:f1)", "S.post(f:f1)",
      "S.should(f:f2)", "S.should(f:f3)", "S.pre(f:f3)", "P.work(f:f3)", "S.post(f:f3)", "S.post(s:S)"}},
    {"function pass on a scope of functions without graphs",
     Pass::Fcn,
     "s:N",
     {},
     {"S.should(s:N)", "S.pre(s:N)", "S.post(s:N)"}},
    {"function pass on a vetoed scope", Pass::Fcn, "s:S", {"s:S"}, {"S.should(s:S)"}},
    {"function pass on a scope without functions",
     Pass::Fcn,
     "s:C",
     {},
     {"S.should(s:C)", "S.pre(s:C)", "S.should(f:g)", "S.pre(f:g)", "P.work(f:g)", "S.post(f:g)",
      "S.post(s:C)"}},
    {"scope pass on a scope",
     Pass::Scope,
     "s:S",
     {},
     {"S.should(s:S)", "S.pre(s:S)", "P.work(s:S)", "S.post(s:S)"}},
    {"vetoed scope pass", Pass::Scope, "s:S", {"s:S"}, {"S.should(s:S)"}},
    {"null scope", Pass::Scope, "s:null", {}, {}},
};

TEST_F(TransformBaseTest, ServiceSeesTheHooksInProtocolOrder) {
    for (const HookCase& c : kHookCases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // Each case gets a new service, since vetoes would otherwise carry over into the next
        // case.
        RecordingService service("S", log);
        for (const std::string& v : c.vetoed)
            service.veto(v);
        LoggingFcnPass fcnPass(&log, "P");
        LoggingScopePass scopePass(&log, "P");
        const std::string target = c.target;
        // Both lookups end in nullptr, which is how "s:null" and "f:null" work. A new target name
        // has to be added here as well, or its case would quietly run on null.
        CG::Scope* scope = target == "s:S" ? S : target == "s:N" ? N : target == "s:C" ? C : nullptr;
        CG::Fcn* fcn = target == "f:f1" ? f1 : target == "f:n1" ? n1 : nullptr;
        // The pointer's type picks the overload, so the two null targets take different paths. For
        // a function target c.pass is not consulted.
        if (target[0] == 'f')
            fcnPass.apply(fcn, service);
        else if (c.pass == Pass::Fcn)
            fcnPass.apply(scope, service);
        else
            scopePass.apply(scope, service);
        EXPECT_EQ(log, c.expected);
    }
}

// A pass that reports the service it finds, applies an inner pass under another service, and then
// looks again.
class NestingPass : public CG::FcnTransform {
  public:
    std::string name() const override { return "Nesting"; }
    // Has to be set before apply, because processFcn dereferences it.
    const CG::Service* inner = nullptr;
    // processFcn is const, so what it observes can only be kept in mutable fields.
    mutable const CG::Service* before = nullptr;
    mutable const CG::Service* after = nullptr;
    mutable const CG::Service* innerSaw = nullptr;
    const CG::Service& current() const { return getCurrentService(); }

  protected:
    void processFcn(CG::Fcn* aFcn) const override {
        before = &getCurrentService();
        // Built without a log, so the inner pass writes no work entry: in the expected log I.pre
        // is followed directly by I.post.
        LoggingFcnPass innerPass;
        innerPass.apply(aFcn, *inner);
        innerSaw = innerPass.fSeen;
        after = &getCurrentService();
    }
};

TEST_F(TransformBaseTest, NestedApplyRestoresTheOuterService) {
    RecordingService outer("O", log), inner("I", log);
    NestingPass pass;
    pass.inner = &inner;
    pass.apply(f1, outer);
    EXPECT_EQ(pass.before, &outer);
    EXPECT_EQ(pass.innerSaw, &inner);
    EXPECT_EQ(pass.after, &outer);
    EXPECT_EQ(log, (Log{"O.should(f:f1)", "O.pre(f:f1)", "I.should(f:f1)", "I.pre(f:f1)", "I.post(f:f1)",
                        "O.post(f:f1)"}));
}

// Outside an apply a pass has no service: the access is reported and a service that does nothing
// answers, also after a veto and after a pass that threw.
TEST_F(TransformBaseTest, NoCurrentServiceOutsideApply) {
    CG::AssertionRecorder recorder;
    NestingPass pass;
    // Taken before the first apply, so this covers a pass that has never had a service.
    const CG::Service& none = pass.current();
    ASSERT_EQ(recorder.size(), 1u);
    EXPECT_EQ(recorder.reports()[0].text, "fCurrentService != nullptr");
    EXPECT_EQ(none.shouldApplyTransform(f1, &pass), CG::Service::ApplyTransform);

    RecordingService service("S", log);
    service.veto("f:f1");
    pass.apply(f1, service);
    // Drops the report from the first access, so that the count of 1 below belongs to the access
    // after the vetoed apply alone.
    recorder.clear();
    pass.current();
    EXPECT_EQ(recorder.size(), 1u);
}

TEST_F(TransformBaseTest, ThrowingPassRestoresTheService) {
    struct Throwing : LoggingFcnPass {
        const CG::Service& current() const { return getCurrentService(); }
        void processFcn(CG::Fcn*) const override { throw std::runtime_error("boom"); }
    };
    RecordingService service("S", log);
    Throwing pass;
    EXPECT_THROW(pass.apply(f1, service), std::runtime_error);
    // The exception leaves after pre, and no post entry follows it.
    EXPECT_EQ(log, (Log{"S.should(f:f1)", "S.pre(f:f1)"}));
    // Created after the throwing apply, so it counts just the next access. A service left in place
    // by the throw would answer without a report, and the size would be 0.
    CG::AssertionRecorder recorder;
    pass.current();
    EXPECT_EQ(recorder.size(), 1u);
}

TEST_F(TransformBaseTest, ApplyToAllWalksTheTreeRootFirstWithoutScopeHooks) {
    CG::Scope* T = makeScope("T");
    CG::Scope* U = makeScope("U", T);
    makeScope("V", U);
    makeScope("W", T);
    RecordingService service("S", log);
    LoggingScopePass pass(&log, "P");
    pass.applyToAll(T, service);
    // V comes before W: the walk finishes U's subtree before it moves on to U's sibling.
    EXPECT_EQ(log, (Log{"P.work(s:T)", "P.work(s:U)", "P.work(s:V)", "P.work(s:W)"}));

    // A function pass still asks for each function of each scope.
    log.clear();
    LoggingFcnPass fcnPass(&log, "P");
    fcnPass.applyToAll(C, service);
    EXPECT_EQ(log, (Log{"S.should(f:g)", "S.pre(f:g)", "P.work(f:g)", "S.post(f:g)"}));

    log.clear();
    pass.applyToAll(nullptr, service);
    EXPECT_TRUE(log.empty());
}

// The walk takes the successor first, so a pass may take out the function it is given.
TEST_F(TransformBaseTest, RemovingTheCurrentFunctionDoesNotStopTheWalk) {
    struct Removing : LoggingFcnPass {
        using LoggingFcnPass::LoggingFcnPass;
        void processFcn(CG::Fcn* aFcn) const override {
            // Logs first, while the function is still in its scope.
            LoggingFcnPass::processFcn(aFcn);
            aFcn->scope()->remove(aFcn);
        }
    };
    // This service writes nothing to the log, so the expected entries are the pass's own.
    CG::DefaultServices service;
    Removing pass(&log, "P");
    pass.apply(S, service);
    EXPECT_EQ(log, (Log{"P.work(f:f1)", "P.work(f:f2)", "P.work(f:f3)"}));
    EXPECT_EQ(S->size(), 2); // the constant that is no function, and the variable
}

TEST_F(TransformBaseTest, FunctionPassMayOptIntoFunctionsWithoutAGraph) {
    struct NullCfg : LoggingFcnPass {
        using LoggingFcnPass::LoggingFcnPass;
        // Without this override n1 is skipped before the service is even asked, as the "function
        // without a graph" case shows with its empty log.
        bool canOperateOnNullCfg() const override { return true; }
    };
    RecordingService service("S", log);
    NullCfg pass(&log, "P");
    pass.apply(n1, service);
    EXPECT_EQ(log, (Log{"S.should(f:n1)", "S.pre(f:n1)", "P.work(f:n1)", "S.post(f:n1)"}));
}

TEST_F(TransformBaseTest, FunctionPassProcessScopeIsNotToBeCalled) {
    struct Direct : LoggingFcnPass {
        using LoggingFcnPass::LoggingFcnPass;
        // The qualified name bypasses virtual dispatch, so the body in FcnTransform itself runs
        // and not an override.
        void callProcessScope(CG::Scope* s) const { CG::FcnTransform::processScope(s); }
    };
    CG::AssertionRecorder recorder;
    Direct pass(&log, "P");
    pass.callProcessScope(S);
    ASSERT_EQ(recorder.size(), 1u);
    // The message is compared word for word, so a change to the assertion's text has to be
    // repeated here.
    EXPECT_EQ(
        recorder.reports()[0].text,
        "this function should not be called -- processScopeWithService is the actual implementation in this "
        "class");
    EXPECT_TRUE(log.empty());
}

TEST_F(TransformBaseTest, BaseAnswersOfAPass) {
    LoggingScopePass pass;
    EXPECT_FALSE(pass.isRequiredTransform(CG::ScopeTransform::DefaultClient));
    EXPECT_FALSE(pass.isRequiredTransform(CG::ScopeTransform::OtherClient));
    EXPECT_EQ(static_cast<int>(CG::ScopeTransform::OtherClient), 1);
}

} // namespace
