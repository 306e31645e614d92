// Services that watch transforms from outside: the transaction monitor, the transform log with nested
// transforms, user-variable blocks, name printing, pool tracking and shape statistics.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

#include "debuglogdir_fixture.hpp"
#include "irutil_fixture.hpp"
#include "kq/debuglog.hpp"
#include "krav_xform/dom_core/service/collectstatisticsservice.hpp"
#include "krav_xform/dom_core/service/nameprintingservice.hpp"
#include "krav_xform/dom_core/service/transactmonservice.hpp"
#include "krav_xform/dom_core/service/transformlogservice.hpp"
#include "krav_xform/dom_core/service/uservarloggingservice.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/activitylog.hpp"
#include "voxr/base/irhooks.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace irutiltest {
namespace {

namespace fs = std::filesystem;
using namespace CG;

// A scope pass whose work is a callback (so a test can nest transforms and log from inside).
class CallbackScopePass : public ScopeTransform {
  public:
    // With no callback the function is empty. processScope tests for that before the call, because
    // calling an empty std::function throws std::bad_function_call.
    CallbackScopePass(std::string aName, std::function<void(Scope*)> aWork = {})
        : fName(std::move(aName)), fWork(std::move(aWork)) {}
    std::string name() const override { return fName; }

  protected:
    void processScope(Scope* aScope) const override {
        if (fWork)
            fWork(aScope);
    }

  private:
    std::string fName;
    std::function<void(Scope*)> fWork;
};

// Does no work on the function, so whatever a test sees after apply comes from the services alone.
class CallbackFcnPass : public FcnTransform {
  public:
    explicit CallbackFcnPass(std::string aName) : fName(std::move(aName)) {}
    std::string name() const override { return fName; }
    void processFcn(Fcn*) const override {}

  private:
    std::string fName;
};

// The tests depend on the exact statements. The user-variable test expects the uses in f in this
// order, and the shape test needs exactly two additions of two plain double variables: a + b and c
// + d. The addition in t * t + a has a product on its left and must stay a different shape.
const char* const kTwoFcns = R"(scope S {
  fcn f(in a: double, in b: double, out y: double) {
    local t: double;
    t = a + b;
    y = t * t + a;
  }
  fcn g(in c: double, in d: double, out z: double) {
    z = c + d;
  }
})";

// Each test gets a debug-log directory of its own.
class Services : public IrText {
  protected:
    void SetUp() override {
        IrText::SetUp();
        read(kTwoFcns);
    }
    std::set<std::string> files() const { return logDir.files(); }
    static std::string slurp(const fs::path& aPath) { return testfixture::ScopedDebugLogDir::read(aPath); }
    Fcn* fcn(const char* aName) { return CG::tyxoTest::IrScope(fScope).findFcn(aName); }

    // Must be declared before dir: members are initialized in declaration order, and dir binds to
    // the path this object returns.
    testfixture::ScopedDebugLogDir logDir{"krav_periphery_"};
    const fs::path& dir = logDir.path();
};

// ---------------------------------------------------------------- transaction monitor

TEST_F(Services, MonitorRecordsWhatItIsAskedAndHoldsTheHookWhileItLives) {
    // The value is saved instead of assumed to be 0, so the later check tests restoration whatever
    // the hook held when the test began.
    const int outside = KQFEAT_KRAVTransformActivityLog->peekValue();
    // The log is one shared instance, so events left by earlier code would spoil the counts below.
    ActivityLog::instance().reset();
    DefaultServices services;
    CallbackScopePass pass("P");
    {
        TransActMonService quiet;
        // Merely constructing a monitor turns the hook on. With the default arguments it still
        // records no event, so the hook's value and recording are separate things.
        EXPECT_EQ(KQFEAT_KRAVTransformActivityLog->peekValue(), 1);
        pass.apply(fScope, services);
        EXPECT_EQ(quiet.eventCount(), 0u);
    }
    EXPECT_EQ(KQFEAT_KRAVTransformActivityLog->peekValue(), outside);
    {
        // With only the first flag set, each apply leaves one event, so two applies give 2. With
        // both flags set, as for the monitor further down, a single apply gives 2.
        TransActMonService before(true, false);
        pass.apply(fScope, services);
        pass.apply(fScope, services);
        ASSERT_EQ(before.eventCount(), 2u);
        EXPECT_EQ(ActivityLog::instance().events()[0].event, 0);
        EXPECT_EQ(ActivityLog::instance().events()[1].transform, "P");
    }
    TransActMonService fresh(true, true);
    EXPECT_EQ(fresh.eventCount(), 0u); // the last monitor cleared the log
    pass.apply(fScope, services);
    EXPECT_EQ(fresh.eventCount(), 2u);
}

TEST_F(Services, NestedMonitorsRestoreInReverseOrderAndCopiesKeepTheOriginalsHold) {
    // Fixes a known starting value, so the final check can expect exactly 0 after the outermost
    // monitor has gone.
    KQFEAT_KRAVTransformActivityLog->setHookValFromC(0);
    DefaultServices services;
    CallbackScopePass pass("P");
    {
        TransActMonService outer(true, true);
        {
            TransActMonService inner;
            // The inner monitor saves the 1 that the outer one set, not the original 0. Putting
            // back 1 when it ends keeps the outer monitor working, which is why lifetimes must
            // nest.
            EXPECT_EQ(inner.savedHookValue(), 1);
        }
        EXPECT_EQ(KQFEAT_KRAVTransformActivityLog->peekValue(), 1);
        pass.apply(fScope, services);
        {
            // Covers both copy construction and assignment. Both objects are destroyed at the end
            // of this block; if either put the hook back to 0 or cleared the log, the two checks
            // that follow would fail.
            TransActMonService copy(outer);
            TransActMonService assigned(copy);
            assigned = outer;
        }
        // The copies went while the original lives: the hook and the events stay.
        EXPECT_EQ(KQFEAT_KRAVTransformActivityLog->peekValue(), 1);
        EXPECT_EQ(outer.eventCount(), 2u);
    }
    EXPECT_EQ(KQFEAT_KRAVTransformActivityLog->peekValue(), 0);
    EXPECT_EQ(ActivityLog::instance().eventCount(), 0u);
}

// ---------------------------------------------------------------- transform log

TEST_F(Services, NestedTransformsEachWriteTheirOwnCountsOnce) {
    TransformLogService::enable(true);
    // The depth is static state, so the test compares with the value found here instead of
    // assuming 0.
    const int depth = TransformLogService::depth();
    {
        TransformLogService service;
        DefaultServices services;
        CallbackScopePass inner("Inner", [](Scope*) { TransformLogService::log("inner", 1); });
        // Logs the same key on both sides of a nested apply. The two amounts must add up in one
        // line, 2 + 3 = 5, and the nested pass's 1 must go to its own file, so the outer counts
        // have to survive the inner transform.
        CallbackScopePass outer("Outer", [&](Scope* aScope) {
            TransformLogService::log("Outer count", 2);
            inner.apply(aScope, services);
            TransformLogService::log("Outer count", 3);
        });
        outer.apply(fScope, services);
        // Logs no count, so the file set expected below has no entry for it: a transform without
        // counts leaves no file.
        CallbackScopePass silent("Silent");
        silent.apply(fScope, services);
        EXPECT_EQ(TransformLogService::depth(), depth);
    }
    // The switch is static and outlives the service, so it is turned off again here for the tests
    // that run later in the same process.
    TransformLogService::enable(false);
    EXPECT_EQ(files(), (std::set<std::string>{"Inner_1.log", "Outer_1.log"}));
    const std::string outer = slurp(dir / "Outer_1.log");
    EXPECT_NE(outer.find("\n# Outer\n- Outer count: 5\n\n"), std::string::npos) << outer;
    EXPECT_EQ(outer.find("inner"), std::string::npos) << outer;
    EXPECT_NE(slurp(dir / "Inner_1.log").find("\n# Inner\n- inner: 1\n\n"), std::string::npos);
}

TEST_F(Services, DisabledTransformLogWritesNothing) {
    TransformLogService::enable(false);
    TransformLogService service;
    DefaultServices services;
    // The callback still runs and calls log, so this checks that a count given while logging is
    // off is dropped without creating a file.
    CallbackScopePass pass("P", [](Scope*) { TransformLogService::log("k", 1); });
    pass.apply(fScope, services);
    EXPECT_TRUE(files().empty());
}

// ---------------------------------------------------------------- user variables

TEST_F(Services, UserVariableBlocksListEachUseInStatementOrder) {
    Fcn* f = fcn("f");
    Var* a = f->inputVar(0);
    Var* t = Var::cast(f->localScope()->findByName("t"));
    OriginTag::ensureCategoryRegistered(fCtx);
    // Only a and t are tagged as user variables. b and y stay untagged and so must be missing from
    // the expected text.
    OriginTag::setOrigin(a, OriginTag::USER);
    OriginTag::setOrigin(t, OriginTag::USER);
    UserVarLoggingService service;
    std::ostringstream out;
    service.logUserVars(f, out);
    std::ostringstream address;
    address << static_cast<const void*>(f);
    // The target comes before the operands, and repeated uses are kept: t = a + b gives t, a, and
    // y = t * t + a gives t, t, a. The address is formatted through const void*, so it matches the
    // pointer text in the block.
    EXPECT_EQ(out.str(), ">FCN_START\nf\n" + address.str() + "\nt\na\nt\nt\na\n>FCN_END\n");

    std::ostringstream g;
    service.logUserVars(fcn("g"), g);
    std::ostringstream gAddress;
    gAddress << static_cast<const void*>(fcn("g"));
    // No variable of g is tagged, yet its block still has both markers, the name and the address.
    EXPECT_EQ(g.str(), ">FCN_START\ng\n" + gAddress.str() + "\n>FCN_END\n");

    std::ostringstream scope;
    service.logUserVars(fScope, scope);
    // A scope's text is just the blocks of its functions in order, f then g, with no header of its
    // own.
    EXPECT_EQ(scope.str(), out.str() + g.str());
}

TEST_F(Services, UserVariableFilesFollowTheRequests) {
    UserVarLoggingService service(false, true);
    DefaultServices services;
    CallbackFcnPass fp("FP");
    fp.apply(fcn("f"), services);
    CallbackScopePass sp("SP");
    sp.apply(fScope, services);
    // With these flags only files marked "after" appear. A function transform's file names both
    // function and scope, a scope transform's only the scope.
    EXPECT_EQ(files(), (std::set<std::string>{"fcn_f_scope_S_after_FP_1.txt", "scope_S_after_SP_1.txt"}));
    EXPECT_EQ(slurp(dir / "scope_S_after_SP_1.txt").rfind(">FCN_START\nf\n", 0), 0u);
}

// ---------------------------------------------------------------- name printing and pools

TEST_F(Services, NamePrintingWritesOneLinePerScopeTransform) {
    std::ostringstream out;
    NamePrintingService printer(out);
    ServiceContainer services;
    services.addService(&printer);
    CallbackFcnPass fp("FcnPass");
    fp.apply(fcn("f"), services);
    EXPECT_EQ(out.str(), "");
    // At 45 characters this is longer than the 40-character column that "Outer" is padded to (5
    // letters and 35 spaces), which shows that long names are not cut.
    const std::string longName(45, 'L');
    CallbackScopePass inner(longName);
    CallbackScopePass outer("Outer", [&](Scope* aScope) { inner.apply(aScope, services); });
    outer.apply(fScope, services);
    // The outer name is printed before its work starts and without a line break, so the inner name
    // lands on the same line. The inner time ends that line, and the outer time follows alone on
    // the next.
    const std::regex line("Outer {35}L{45} took +([0-9]+\\.[0-9]{6})\n took +([0-9]+\\.[0-9]{6})\n");
    std::smatch m;
    const std::string text = out.str();
    // Must stop the test on a mismatch: the groups would then be empty, and std::stod throws on an
    // empty string.
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    // Each application keeps its own time: the outer one includes the inner one.
    EXPECT_GE(std::stod(m[2].str()), std::stod(m[1].str()));
    EXPECT_EQ(m[1].str().size() <= 12, true);
}

TEST(PoolHighWaterMarkTest, OnlyALargerMaximumReplacesTheRecord) {
    PoolHighWaterMark mark;
    mark.update("A", "function", "f", "before", 10);
    // An equal maximum does not replace the record: 10 against 10 leaves A in place, while 11
    // replaces it.
    mark.update("B", "scope", "s", "after", 10);
    EXPECT_EQ(mark.transformName(), "A");
    mark.update("C", "scope", "s", "after", 11);
    EXPECT_EQ(mark.transformName(), "C");
    EXPECT_EQ(mark.scopeFlavor(), "scope");
    EXPECT_EQ(mark.functionName(), "s");
    EXPECT_EQ(mark.when(), "after");
    EXPECT_EQ(mark.poolMaxAllocated(), 11u);
    mark.reset();
    EXPECT_EQ(mark.poolMaxAllocated(), 0u);
    EXPECT_EQ(mark.transformName(), "");
    EXPECT_STREQ(PoolHighWaterMark::qobsClassName(), "internal.krav.PoolHighWaterMark");
}

TEST_F(Services, PoolTrackingLinesAndTheLeakHookItPutsBack) {
    DefaultServices services;
    CallbackScopePass pass("SP");
    {
        // Neither statistics nor a level has been set, so the transform leaves the mark at 0 and
        // creates no file.
        PoolMemoryTrackingService idle(true, false);
        pass.apply(fScope, services);
        EXPECT_EQ(idle.poolHighWaterMark().poolMaxAllocated(), 0u);
    }
    EXPECT_TRUE(files().empty());
    const int leakHook = KQFEAT_KRAVPoolInternalLeakDetection->peekValue();
    {
        PoolMemoryTrackingService service(true, false); // acts after the transform too
        service.setCollectPoolStats(true);
        service.setPoolStatsLevel(2);
        service.setPoolInternalLeakDetection(true);
        pass.apply(fScope, services);
        // Switching detection on sets the hook to 2, not 1. This has to be checked while the
        // service lives, since its end puts the old value back.
        EXPECT_EQ(KQFEAT_KRAVPoolInternalLeakDetection->peekValue(), 2);
        EXPECT_GT(service.poolHighWaterMark().poolMaxAllocated(), 0u);
        EXPECT_EQ(service.poolHighWaterMark().transformName(), "SP");
    }
    EXPECT_EQ(KQFEAT_KRAVPoolInternalLeakDetection->peekValue(), leakHook);
    const std::string stats = slurp(dir / "StatsReport.txt");
    // regex_match must cover the whole text, so an additional line would fail the test as surely
    // as a missing one.
    const std::regex lines("before scope S SP: TOT=[0-9]+ MAX=[0-9]+\nafter scope S SP: TOT=[0-9]+ MAX=[0-9]+\n");
    EXPECT_TRUE(std::regex_match(stats, lines)) << stats;
}

// ---------------------------------------------------------------- shapes

TEST(DatumText, TypeKindsAndTheirBases) {
    // Different numbers may share a name, as 12 and 20 do. 0 gives its digit as text, unlike -1
    // and 26, which give INVALID.
    EXPECT_STREQ(Datum::kindName(12), "INT");
    EXPECT_STREQ(Datum::kindName(20), "INT");
    EXPECT_STREQ(Datum::kindName(26), "INVALID");
    EXPECT_STREQ(Datum::kindName(-1), "INVALID");
    EXPECT_STREQ(Datum::kindName(0), "0");
    CG_Ctx* ctx = cg_ctx_create();
    TypeFactory types(ctx);
    Type* m = types.matrixType(types.doubleType(), {Size64(2)});
    // The text runs from the outermost type inwards, with one kind for each level down to the
    // element type.
    EXPECT_EQ(Datum::typeText(types.pointerType(m)), "POINTER|STATIC_MATRIX|DOUBLE");
    cg_ctx_destroy(ctx);
}

TEST_F(Services, ShapesAreCountedOverTransformsAndWrittenUnderTheLastName) {
    CollectStatisticsService stats;
    ServiceContainer services;
    services.addService(&stats);
    CallbackScopePass first("First"), second("Second");
    first.apply(fScope, services);
    const unsigned long long shapes = stats.datumCount();
    int adds = 0;
    // The comma after the operation number keeps it from matching a longer number with the same
    // leading digits. Requiring a dereference for both operands leaves out t * t + a.
    for (const auto& [datum, count] : stats.counts())
        if (datum.toString().rfind(std::to_string(CORE_ADD) + ", ", 0) == 0 &&
            datum.toString().find("DOUBLE, " + std::to_string(CORE_DEREF) + ", DOUBLE, " +
                                  std::to_string(CORE_DEREF)) != std::string::npos)
            adds += count;
    EXPECT_EQ(adds, 2); // a + b in f and c + d in g: one shape
    // A classic graph adds nothing; statements are not described.
    fcn("g")->cfg()->markClassic();
    // f is still described here, but its shapes are already known, so the number of distinct
    // shapes does not change.
    second.apply(fScope, services);
    fcn("g")->cfg()->markCore();
    EXPECT_EQ(stats.datumCount(), shapes);
    const std::string file = kqsv::debug::DebugLog::getFileNameFromCurrentTestPoint("log");
    std::ifstream in(file);
    std::string header;
    std::getline(in, header);
    // The first line names the last transform and the rows match the shapes once, so the second
    // apply replaced the file's content and did not append to it.
    EXPECT_EQ(header, "Second");
    std::string row;
    int rows = 0;
    while (std::getline(in, row))
        ++rows;
    EXPECT_EQ(rows, static_cast<int>(shapes));
}

} // namespace
} // namespace irutiltest
