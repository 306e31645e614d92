// The complete assignment analysis from C++: the developer switches (an ordinary run writes nothing;
// the dump, the dispositions and the statistics when asked), the per-function entries, the scope
// form, and the stand-alone virtual assignment before a full assignment.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/dom_core/analysis/completeassignmentanalysis/newcompleteassignmentanalysis.hpp"
#include "krav_xform/xform/insertvirtualassignments.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using namespace CG;
using analysis::CompleteAssignmentSwitches;

// The loop bounds give the indices 0, 1, 2 and 3, which are all four elements of m, so m is
// completely written before it is read and one virtual assignment can go ahead of the loop. In f a
// two-armed if comes before the loop, g has the loop alone, noLoops has none, and proto has no
// body at all.
const char kLoops[] = R"(scope s {
  global k: int32 = 0;
  fcn f(in a: int32, in c: bool, out y: int32) {
    local m: matrix<int32, 4>;
    local i: int32;
    if (c) {
      y = 1;
    } else {
      y = 2;
    }
    for (i = 0 : 1 : 3) {
      *matref<ptr<int32>>(&m, i) = a;
    }
    y = y + matval<int32>(m, 2);
  }
  fcn g(in a: int32, out y: int32) {
    local m: matrix<int32, 4>;
    local i: int32;
    for (i = 0 : 1 : 3) {
      *matref<ptr<int32>>(&m, i) = a;
    }
    y = matval<int32>(m, 1);
  }
  fcn noLoops(in a: int32, out y: int32) {
    y = a;
  }
  fcn proto(in a: int32, out y: int32);
}
)";

// The analysis changes the graph it runs on, so the text is parsed anew for each test and the
// counts start from zero.
struct Caa : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope scope;
    ~Caa() override { cg_ctx_destroy(ctx); }
    void SetUp() override { scope = tyxoTest::TextScope::parse(ctx, kLoops); }
    Fcn* fcn(const char* aName) { return scope.findFcn(aName); }
    // Walks every node of the graph and leaves out those marked for deletion, which can still be
    // in the list. The function must have a graph, as cfg() is used without a test for null.
    static int countVirtualAssigns(Fcn* aFcn) {
        int n = 0;
        for (Node* x = aFcn->cfg()->firstNode(); x; x = x->next())
            n += VirtualAssignExpr::isa(x) && !x->markedForDeletion();
        return n;
    }
    // What a run with the switches writes to its stream.
    static std::string run(Fcn* aFcn, CompleteAssignmentSwitches aSwitches, int* aInserted = nullptr) {
        std::FILE* out = std::tmpfile();
        aSwitches.fOut = out;
        const int inserted = analysis::runCompleteAssignmentAnalysis(aFcn, aSwitches);
        if (aInserted)
            *aInserted = inserted;
        std::string text;
        // The position is at the end after the run's writing. A stream also needs a positioning
        // call between writing and reading.
        std::rewind(out);
        // Kept as an int until after the test, because as a char a valid byte could compare equal
        // to EOF.
        for (int ch; (ch = std::fgetc(out)) != EOF;)
            text += static_cast<char>(ch);
        std::fclose(out);
        return text;
    }
};

TEST_F(Caa, OrdinaryRunWritesNothing) {
    int inserted = -1;
    // Output sent to stderr would not show up in the temporary file, so both places are checked
    // for silence.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(fcn("f"), CompleteAssignmentSwitches(), &inserted), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The returned number and the nodes found in the graph must agree, which shows that the
    // insertion was made and not just counted.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(countVirtualAssigns(fcn("f")), 1);
}

TEST_F(Caa, DumpShowsDispositionsAndLoops) {
    CompleteAssignmentSwitches sw;
    sw.fDebugFlags = CompleteAssignmentSwitches::DumpAndReport;
    const std::string text = run(fcn("f"), sw);
    // The if, its arms and their join lead to the loop header alone: each is skipped, forwarded to it.
    const std::string dump = "\nStmts in topological order:\n"
                             "     S1: DS F5 if @c\n"
                             "     S2: DS F5 y = 1\n"
                             "     S3: DS F5 y = 2\n"
                             "     S4: DS F5 mergemerge 0x";
    // Compared as a prefix that stops right after 0x, since the digits that follow are not fixed.
    // The remaining statements are therefore searched for on their own below.
    EXPECT_EQ(text.substr(0, dump.size()), dump) << text;
    const std::string rest = "L 0: S5: DN for i = range(0, 1, 3)\n"
                             "L 0: S6: DN for_exit\n"
                             "L 0: S7: DH matref(m, @i) = @a\n"
                             "     S8: DH y = (@y + matval(@m, 2))\n"
                             "     S9: DH end\n"
                             "\nLoops:\n"
                             " L00: H:005      for i = range(0, 1, 3)\n";
    EXPECT_NE(text.find(rest), std::string::npos) << text;
    // The statistics follow, with no phase lines while phases are not timed.
    EXPECT_NE(text.find("fcn f section builder stats:\n+ sections created: "), std::string::npos) << text;
    EXPECT_EQ(text.find(" phase "), std::string::npos) << text;
}

TEST_F(Caa, FullDumpToAFileHasTheSetsAndTheDispositionCounts) {
    const std::string path = ::testing::TempDir() + "caa_dump.txt";
    CompleteAssignmentSwitches sw;
    sw.fDebugFlags = CompleteAssignmentSwitches::MaterializeSets;
    sw.fDumpFile = path.c_str();
    // With a dump file named, the dump goes there and the stream stays empty.
    EXPECT_EQ(run(fcn("f"), sw), "");
    std::FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::string text;
    for (int ch; (ch = std::fgetc(in)) != EOF;)
        text += static_cast<char>(ch);
    std::fclose(in);
    std::remove(path.c_str());
    EXPECT_NE(text.find("stmt 8 read(1):\n"), std::string::npos) << text;
    // The counts add up to the nine statements of the plain dump of f: S7, S8 and S9 are the three
    // with sections, S5 and S6 the two needing a summary, and S1 to S4 the four skipped.
    EXPECT_NE(text.find(" + has sections: 3\n + needs summary: 2\n + skip stmt: 4\n"), std::string::npos) << text;
    // A file that cannot be opened is skipped.
    sw.fDumpFile = "/nonexistent-dir/caa.txt";
    EXPECT_EQ(run(fcn("g"), sw), "");
}

TEST_F(Caa, StatisticsAloneAndTimedPhases) {
    CompleteAssignmentSwitches sw;
    sw.fDebugFlags = CompleteAssignmentSwitches::ReportOnly;
    std::string text = run(fcn("g"), sw);
    // Searching backwards from position 0 can match only at the very start, so this also shows
    // that no dump comes before the statistics.
    EXPECT_EQ(text.rfind("fcn g section builder stats:\n", 0), 0u) << text;
    EXPECT_EQ(text.find("Stmts in topological order"), std::string::npos);
    EXPECT_EQ(text.find(" phase "), std::string::npos);
    sw.fTimePhases = true;
    // The first run has already changed g, so the timed run gets a newly parsed one.
    scope = tyxoTest::TextScope::parse(ctx, kLoops);
    text = run(fcn("g"), sw);
    std::string phases;
    // Each phase must have its line, but neither their order nor the times are checked.
    for (const char* p : {"initialize", "analyzeIndirectReadsAndLoopWrites", "analyzeStmtVarUsage", "analyze"}) {
        const std::size_t at = text.find(std::string("fcn g phase ") + p + " took: ");
        EXPECT_NE(at, std::string::npos) << p << "\n" << text;
    }
    EXPECT_EQ(text.find("analyzeIrreducibleLoops"), std::string::npos) << text;
}

TEST_F(Caa, OnlyForEntriesAndCapLimitTheRecordings) {
    CompleteAssignmentSwitches sw;
    // A cap of 0 allows no insertion at all, while -1 below lifts it, as the next run then inserts
    // one.
    sw.fMaxVirtualAssigns = 0;
    EXPECT_EQ(run(fcn("g"), sw), "");
    EXPECT_EQ(countVirtualAssigns(fcn("g")), 0);
    sw.fMaxVirtualAssigns = -1;
    sw.fOnlyForEntries = true;
    run(fcn("g"), sw);
    EXPECT_EQ(countVirtualAssigns(fcn("g")), 1);
    // Without the look for one already there, a second run puts another one before the loop.
    sw.fNoDuplicateCheck = true;
    run(fcn("g"), sw);
    EXPECT_EQ(countVirtualAssigns(fcn("g")), 2);
}

TEST_F(Caa, EntriesOfOneFunctionAndOfTheScope) {
    // An equal modification count is stronger than an equal number of nodes, since it also rules
    // out a change that was undone.
    const std::uint64_t before = fcn("noLoops")->cfg()->modCount();
    transform::InsertVirtualAssignments::applyToFcn(fcn("noLoops"));
    EXPECT_EQ(fcn("noLoops")->cfg()->modCount(), before); // no for loop: the IR is left alone
    transform::InsertVirtualAssignments::applyToFcnForVr9k(fcn("g"));
    EXPECT_EQ(countVirtualAssigns(fcn("g")), 1);
    // By now g has its assignment from the call above and must stay at one, while f gets its
    // first.
    analysis::insertVirtualAssignments(scope.scope()); // globals and prototypes are passed over
    EXPECT_EQ(countVirtualAssigns(fcn("f")), 1);
    EXPECT_EQ(countVirtualAssigns(fcn("g")), 1);
    EXPECT_EQ(countVirtualAssigns(fcn("noLoops")), 0);
}

TEST_F(Caa, StandAloneBeforeAFullAssignmentThatDoesNotReadTheTarget) {
    Fcn* f = tyxoTest::TextScope::parse(ctx, R"(scope t {
  fcn h(in b: matrix<int32, 2>, in x: int32, out y: int32) {
    local m: matrix<int32, 2>;
    local n: matrix<int32, 2>;
    m = b;
    n = n + b;
    x = x + 1;
    y = matval<int32>(m, 0) + matval<int32>(n, 1) + x;
  }
}
)").findFcn("h");
    // The three statements are fetched before any insertion. Afterwards the node following start
    // is the virtual assignment, and the same walk would be off by one.
    Stmt* assignM = f->cfg()->start()->succ(0);
    Stmt* assignN = assignM->succ(0);
    Stmt* scalar = assignN->succ(0);
    analysis::insertVirtualAssignmentBeforeFullAssignment(assignM);
    analysis::insertVirtualAssignmentBeforeFullAssignment(assignN); // reads n: nothing
    analysis::insertVirtualAssignmentBeforeFullAssignment(scalar);  // a scalar: nothing
    EXPECT_EQ(countVirtualAssigns(f), 1);
    // The new statement must sit on the edge between start and m = b: it is the predecessor of the
    // assignment and has start as its own predecessor.
    Stmt* before = assignM->pred(0);
    ASSERT_TRUE(ExprStmt::isa(before));
    VirtualAssignExpr* va = VirtualAssignExpr::cast(ExprStmt::cast(before)->expr());
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(VarExpr::cast(va->inData(0))->var()->name(), std::string("m"));
    EXPECT_EQ(before->pred(0), f->cfg()->start());
}

} // namespace
