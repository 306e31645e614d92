// The facade and the convenience entries on IR functions built with the construction facade.
#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

// Runs IR functions through the interpreter's outer entries and checks the constants, errors and
// log records that come out. The fixture builds small IR functions, either a multiply-add or an
// endless loop, and a caller holding two call nodes that can be folded on their own. The static
// entries take a function with an argument array, while the folding entry of an interpreter object
// takes a call node. That object keeps its statement budget and time-out flag from one fold to the
// next, so the order of folds within a test matters. The tests also check that no function named
// main is left in the context after a run, whether it succeeded or failed.
class InterpFacade : public InterpFixture {
  protected:
    InterpFacade() : fConsts(fCtx) {}

    // y = a * b + 1 over int32, or (aSpin) a loop that never ends.
    CG::Fcn* fcn(const char* aName, bool aSpin = false) {
        CG::FcnBuilder b(cg_ctx_root_scope(fCtx), aName);
        CG::Var* a = b.createInput(fTypes.integerType(32, true), "a");
        // The IR input is named "b", but the C++ variable is x because b is already the function
        // builder.
        CG::Var* x = b.createInput(fTypes.integerType(32, true), "b");
        CG::Var* y = b.createOutput(fTypes.integerType(32, true), "y");
        CG::Fcn* f = b.create();
        f->setCfg(CG::Cfg::create(fCtx));
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        if (aSpin) {
            c.assignS(y, c.int32E(0));
            // The condition is y >= 0. With y starting at 0 and the body adding 0, it stays true
            // and the loop can end only through the interpreter's limit.
            c.beginCFor(nullptr, c.greaterThanEqualE(c.readVarE(y), c.int32E(0)), nullptr);
            c.assignS(y, c.addE(c.readVarE(y), c.int32E(0)));
            c.endCFor();
        } else {
            c.assignS(y, c.addE(c.multiplyE(c.readVarE(a), c.readVarE(x)), c.int32E(1)));
        }
        c.endControlFlowStack();
        return f;
    }
    // A function "caller" of two call statements, aFirst and then aSecond on int32 arguments.
    struct TwoCalls {
        // The two call nodes are kept beside the caller so that a test can fold each of them
        // directly, without running the caller.
        CG::Fcn* caller;
        CG::CallExpr* first;
        CG::CallExpr* second;
    };
    TwoCalls twoCalls(CG::Fcn* aFirst, std::pair<int, int> aFirstArgs, CG::Fcn* aSecond,
                      std::pair<int, int> aSecondArgs) {
        CG::Fcn* caller = CG::FcnBuilder(cg_ctx_root_scope(fCtx), "caller").create();
        caller->setCfg(CG::Cfg::create(fCtx));
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(caller, &checker);
        c.beginControlFlowStack();
        CG::CallExpr* first = c.callE(aFirst, {c.int32E(aFirstArgs.first), c.int32E(aFirstArgs.second)});
        c.exprS(first);
        CG::CallExpr* second = c.callE(aSecond, {c.int32E(aSecondArgs.first), c.int32E(aSecondArgs.second)});
        c.exprS(second);
        c.endControlFlowStack();
        return {caller, first, second};
    }
    // The array lives in the fixture's memory pool and has exactly as many slots as values; null
    // entries are allowed and stored as they are.
    CG::InterpTools::Args args(std::initializer_list<CG::Const*> aValues) {
        CG::InterpTools::Args r(fPool, static_cast<int>(aValues.size()));
        int i = 0;
        for (CG::Const* c : aValues)
            r[i++] = c;
        return r;
    }

    CG::ConstFactory fConsts;
};

TEST_F(InterpFacade, RunsOneFunctionOnConstantArgumentsAndLeavesNoCaller) {
    CG::Fcn* f = fcn("muladd");
    auto a = args({fConsts.signedInt32Const(6), fConsts.doubleConst(7.0)}); // the double arrives as int32
    CG::Const* v = CG::InterpTools::runInterpreter(f, &a);
    ASSERT_TRUE(CG::IntegerConst::isa(v));
    // 6 * 7 + 1 = 43.
    EXPECT_EQ(static_cast<CG::IntegerConst*>(v)->toInt(), 43);
    EXPECT_EQ(fcnsNamed("main"), 0);
    EXPECT_EQ(fcnsNamed("muladd"), 1);
}

TEST_F(InterpFacade, AFunctionOfSeveralOutputsGivesOutput0OrEveryOutput) {
    CG::tyxoTest::IrScope s = CG::tyxoTest::TextScope::parse(
        fCtx, "scope s {\n"
              "  fcn split(in a: int32, out lo: int32, out hi: int32) { lo = a + 1; hi = a * 2; }\n"
              "  fcn one(in a: int32, out y: int32) { y = a - 1; }\n"
              "  fcn none(in a: int32) { }\n"
              "}\n");
    auto a = args({fConsts.signedInt32Const(5)});
    auto values = [](const std::vector<CG::Const*>& aOutputs) {
        std::vector<long long> out;
        // An output that is not an integer constant is recorded as -999, so it shows up as a
        // mismatch in the comparison instead of being cast wrongly.
        for (CG::Const* c : aOutputs)
            out.push_back(CG::IntegerConst::isa(c) ? static_cast<CG::IntegerConst*>(c)->toInt() : -999);
        return out;
    };
    CG::Const* v = CG::InterpTools::runInterpreterThrowErrors(s.findFcn("split"), &a);
    ASSERT_TRUE(CG::IntegerConst::isa(v));
    // With a = 5, lo is 6 and hi is 10; the single-value entry gives only output 0, which is lo.
    EXPECT_EQ(static_cast<CG::IntegerConst*>(v)->toInt(), 6);
    EXPECT_EQ(values(CG::InterpTools::runInterpreterOutputsThrowErrors(s.findFcn("split"), &a)),
              (std::vector<long long>{6, 10}));
    EXPECT_EQ(values(CG::InterpTools::runInterpreterOutputsThrowErrors(s.findFcn("one"), &a)),
              (std::vector<long long>{4}));
    // A function without outputs gives an empty list, not a list holding a null.
    EXPECT_TRUE(CG::InterpTools::runInterpreterOutputsThrowErrors(s.findFcn("none"), &a).empty());
    EXPECT_EQ(fcnsNamed("main"), 0);
}

TEST_F(InterpFacade, TimeOutGivesNullOrReachesTheCaller) {
    CG::Fcn* f = fcn("spin", true);
    auto a = args({fConsts.signedInt32Const(1), fConsts.signedInt32Const(1)});
    // This entry turns the time-out into null, whereas the throwing entry below lets the same
    // error through with its key and type.
    EXPECT_EQ(CG::InterpTools::runInterpreter(f, &a), nullptr);
    try {
        CG::InterpTools::runInterpreterThrowErrors(f, &a);
        ADD_FAILURE() << "no error";
    } catch (const CGI::InterpError& e) {
        EXPECT_EQ(e.key(), "TimeOut");
        EXPECT_EQ(e.type(), CGI::InterpError::TimeOut);
    }
    // The error leaves through an exception here, so the cleanup has to work on that path too.
    EXPECT_EQ(fcnsNamed("main"), 0);
}

TEST_F(InterpFacade, ConstantFoldEzFoldsACallNodeAndRecordsTimeOuts) {
    CG::Fcn* f = fcn("muladd");
    CG::Fcn* spin = fcn("spin", true);
    const TwoCalls calls = twoCalls(f, {2, 5}, spin, {2, 5});
    CG::CallExpr* good = calls.first;
    CG::CallExpr* bad = calls.second;

    // The second argument limits the statements to 1000, which the endless loop is certain to
    // reach.
    CGI::Interp interp(fCtx, 1000, 0, nullptr);
    CG::Const* v = interp.constant_fold_ez(good);
    ASSERT_TRUE(CG::IntegerConst::isa(v));
    // 2 * 5 + 1 = 11.
    EXPECT_EQ(static_cast<CG::IntegerConst*>(v)->toInt(), 11);
    // The endless loop uses up the whole budget, which is why the good call fails right after it
    // until the count is reset.
    EXPECT_EQ(interp.constant_fold_ez(bad), nullptr);
    EXPECT_TRUE(interp.constant_folding_timed_out());
    EXPECT_NE(interp.get_current_node(0), nullptr); // the failing instruction's node
    // The statement budget runs on across folds until it is reset.
    EXPECT_EQ(interp.constant_fold_ez(good), nullptr);
    interp.reset_timeout_count();
    EXPECT_NE(interp.constant_fold_ez(good), nullptr);
    EXPECT_TRUE(interp.constant_folding_timed_out()); // stays set
    EXPECT_EQ(interp.machine()->stackMemory(), 0u);

    // From here on errors reach the caller as exceptions instead of becoming null.
    interp.set_allow_errors(true);
    EXPECT_THROW(interp.constant_fold_ez(bad), CGI::InterpError);
}

// Every fold of a node is logged for the function holding the node, also when it fails; a null
// node logs nothing.
TEST_F(InterpFacade, ConstantFoldEzLogsTheFoldForTheFunctionOfTheNode) {
    CG::CompileTimeEventLog& log = CG::CompileTimeEventLog::instance();
    // The log is one shared instance, so entries left by earlier work would spoil the counts
    // below.
    log.reset();
    log.setRecording(true);
    CG::Fcn* f = fcn("muladd");
    // The second call multiplies 2147483647 by itself, far beyond int32. Its result is not
    // checked, only that the attempt is logged.
    const TwoCalls calls = twoCalls(f, {2, 5}, f, {2147483647, 2147483647});
    CG::Fcn* caller = calls.caller;
    CG::CallExpr* good = calls.first;
    CG::CallExpr* overflow = calls.second;
    CGI::Interp interp(fCtx, 0, 0, nullptr);
    EXPECT_NE(interp.constant_fold_ez(good), nullptr);
    EXPECT_EQ(interp.constant_fold_ez(nullptr), nullptr);
    (void)interp.constant_fold_ez(overflow);
    log.setRecording(false);
    // Three folds are asked for, but the one on a null node adds no entry.
    EXPECT_EQ(log.count(CG::CT_EVENT_INTERP_FOLD), 2);
    // Counts the entries that name the caller, which holds the call nodes, and not muladd, which
    // is being called; they must also be single events without a second function.
    int forCaller = 0;
    for (const CG::CompileTimeEventLog::Entry& e : log.entries())
        if (e.event == CG::CT_EVENT_INTERP_FOLD && e.first == caller && !e.isScope && !e.second)
            ++forCaller;
    EXPECT_EQ(forCaller, 2);
}

TEST_F(InterpFacade, PackageAndPrintArguments) {
    auto a = args({nullptr, nullptr, nullptr});
    CG::Const* c0 = fConsts.signedInt32Const(1);
    CG::Const* c2 = fConsts.signedInt32Const(3);
    // A null among the packed values has to land in its slot rather than being skipped, or c2
    // would move to the wrong position.
    CG::InterpTools::packageArgs(a, c0, nullptr, c2);
    EXPECT_EQ(a[0], c0);
    EXPECT_EQ(a[2], nullptr);
    // Fills the slots again so that no null is left when the arguments are printed.
    CG::InterpTools::packageArgs(a, c0, c2, c0);
    std::stringstream out;
    CG::InterpTools::printArgs(a, out);
    const std::string text = out.str();
    // Three arguments need two separators; the checks below rule out a trailing comma and a line
    // break.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 2) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.back(), ',');
}

} // namespace
