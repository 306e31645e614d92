// Liveness: live-in and live-out per statement and per loop exit on functions written as IR text,
// calls with and without mod-ref records, the text dumps and the exported iterator.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "krav_xform/analysis/liveness.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using CG::analysis::AnalyzableVarsIndex;

// Each test gets its own context, made by the member initialiser and destroyed in the destructor,
// so a parsed function must not be kept past its test. Members stay public because callRows, a
// free function, calls rows through a reference to the fixture.
struct Liveness : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~Liveness() override { cg_ctx_destroy(ctx); }

    // The text is parsed into the shared ctx, and the parsed scope object is a temporary that is
    // gone on return, while the Fcn goes on being used by the tests. A name that findFcn doesn't
    // find is expected to come back as null, which the table test checks before going on.
    Fcn* parse(const std::string& aText, const char* aFcn = "f") {
        return tyxoTest::TextScope::parse(ctx, aText).findFcn(aFcn);
    }
    // One line per statement from the end back to the start: "text | in | out".
    std::vector<std::string> rows(analysis::LivenessIterator& aIt) {
        std::vector<std::string> out;
        PrettyPrinter printer(ctx, false);
        // The walk starts with reset, so the position the caller had is lost, and it ends with no
        // current statement. A caller that needs the iterator afterwards must call reset or
        // resetTo first. Because the walk runs backwards, row 0 is the end statement, row 1 the
        // last real statement and the final row is start.
        for (aIt.reset(); aIt.hasCurrent(); aIt.advance()) {
            StringBuffer b;
            b.appendFormat("%s | ", printer.stmtText(aIt.currentStmt()).c_str());
            aIt.appendBitVector(aIt.liveIn(), b);
            b.appendFormat(" | ");
            aIt.appendBitVector(aIt.liveOut(), b);
            out.push_back(b.asString());
        }
        return out;
    }
};

struct Case {
    const char* fName;
    const char* fBody; // statements of f, after its declarations
    // Passed straight on to LivenessIterator. With true, inputs that are no longer read still show
    // up in the sets after their last use, as x and v do in InputsLiveAtEndWhenAsked.
    bool fInputsLiveAtEnd;
    // Compared as exact text, so the order of names inside the braces counts as well. That order
    // is the variable's number in the index, not the alphabet: t comes before m in the first case.
    std::vector<std::string> fRows; // end statement first
};

// Deliberately left open: both the scope and the body of f still need their closing braces, which
// the test adds after the statements of the case. The declarations here are shared by all cases,
// so a new variable may change the order of names in the expected rows.
const char kDecls[] = R"(scope s {
  fcn g(in a: int32, out b: int32);
  fcn f(in x: int32, in v: int32, out y: int32, out m: matrix<int32, 2>) {
    local t: int32;
    local a: matrix<int32, 2>;
    local b: matrix<int32, 2>;
)";

// The outputs y and m are live at the end, so they stay live wherever nothing writes them.
const Case kCases[] = {
    {"SelfIncrementKeepsTheVariableLive",
     "t = t + 1; y = t;",
     false,
     {"end | { } | { }", "y = @t | { t m } | { y m }", "t = (@t + 1) | { t m } | { t m }",
      "start | { t m } | { t m }"}},
    {"PartialWriteKeepsTheMatrixWholeWriteKillsIt",
     "a = b; *matref<ptr<int32>>(&a, 1) = v; m = a;",
     false,
     {"end | { } | { }", "m = @a | { a y } | { m y }", "matref(a, 1) = @v | { a v y } | { a y }",
      "a = @b | { b v y } | { a v y }", "start | { b y } | { b v y }"}},
    {"InputsDieAfterTheirLastUse",
     "y = x; t = 1;",
     false,
     {"end | { } | { }", "t = 1 | { y m } | { y m }", "y = @x | { x m } | { y m }",
      "start | { m } | { x m }"}},
    {"InputsLiveAtEndWhenAsked",
     "y = x; t = 1;",
     true,
     {"end | { } | { }", "t = 1 | { y x v m } | { y x v m }", "y = @x | { x v m } | { y x v m }",
      "start | { m } | { x v m }"}},
    {"BranchesJoinAtTheMerge",
     "if (x > 0) { t = 1; } else { t = v; } y = t;",
     false,
     {"end | { } | { }", "y = @t | { t m } | { y m }", "merge | { t m } | { t m }",
      "t = @v | { v m } | { t m }", "t = 1 | { m } | { t m }", "if (@x > 0) | { x v m } | { v m }",
      "start | { m } | { x v m }"}},
};

// Combines the fixture with gtest's parameter interface, so a table case can use parse and rows
// like any plain test.
class LivenessTable : public Liveness, public ::testing::WithParamInterface<Case> {};

// To check a row by hand, take live-out, drop what the statement wholly writes and add what it
// reads. For a = b with live-out { a v y }, a goes and b comes, giving { b v y }. The write to
// element 1 of a leaves the other element untouched, so there a stays live and v joins it: { a y }
// becomes { a v y }.
TEST_P(LivenessTable, RowsPerStatement) {
    const Case& c = GetParam();
    Fcn* f = parse(std::string(kDecls) + "    " + c.fBody + "\n  }\n}\n");
    ASSERT_NE(f, nullptr);
    // Declared before the iterator, which is given its address, so that it is still alive when the
    // iterator is destroyed.
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    analysis::LivenessIterator it(f, &index, c.fInputsLiveAtEnd);
    std::vector<std::string> got = rows(it);
    EXPECT_EQ(got, c.fRows);
}

// The last argument turns fName into the test's name suffix. gtest accepts only letters, digits
// and underscores there, and each name must be unique in the suite.
INSTANTIATE_TEST_SUITE_P(Fixtures, LivenessTable, ::testing::ValuesIn(kCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

// Three locals are told apart: s, marked static, is live after the last statement in both runs; r,
// marked readonly, only when inputs are live at the end; and t never, since nothing reads it.
TEST_F(Liveness, StaticLocalsAlwaysAndReadOnlyLocalsWithInputsLiveAtTheEnd) {
    Fcn* f = parse(R"(scope s {
  fcn f(in x: int32) {
    local s: int32 [static];
    local r: int32 [readonly];
    local t: int32;
    t = x;
  }
})");
    for (bool inputs : {false, true}) {
        AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        analysis::LivenessIterator it(f, &index, inputs);
        // Row 1 is t = x, the one real statement. x is in live-in both times because the statement
        // reads it, but in live-out only when inputs is true.
        EXPECT_EQ(rows(it).at(1), inputs ? "t = @x | { x s r } | { x s r }" : "t = @x | { x s } | { s }")
            << inputs;
    }
}

// The loop head sets i on entry and reads it again after each pass. So i must be live along the
// edge from the body's end, but neither before the loop nor after it.
TEST_F(Liveness, LoopIndexLiveOnTheBackEdgeOnlyAndTheLoopExitSet) {
    Fcn* f = parse(R"(scope s {
  fcn f(in x: int32, out y: int32) {
    local t: int32;
    local i: int32;
    t = x;
    for (i = 0 : 1 : 9) {
      t = t + i;
    }
    y = t;
  }
})");
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    analysis::LivenessIterator it(f, &index, false);
    // The row of the loop head has i in both its sets, yet t = x just before it has only t in
    // live-out. A statement's live-out therefore can't be taken from the printed live-in of a loop
    // head; the edge it arrives by matters.
    EXPECT_EQ(rows(it), (std::vector<std::string>{
                            "end | { } | { }", "y = @t | { t } | { y }", "t = (@t + @i) | { t i } | { t i }",
                            "for_exit | { t i } | { t i }", "for i = range(0, 1, 9) | { t i } | { t i }",
                            "t = @x | { x } | { t }", "start | { } | { x }"}));
    AbstractForEntryStmt* loop = nullptr;
    // The rows call above left the cursor past the last statement, so the search has to reset
    // first. It keeps the last match, which is enough here as f has one loop.
    for (it.reset(); it.hasCurrent(); it.advance())
        if (AbstractForEntryStmt::isa(it.currentStmt()))
            loop = AbstractForEntryStmt::cast(it.currentStmt());
    ASSERT_NE(loop, nullptr);
    // The set of variables live once the loop is left. y = t follows the loop and reads t, so t is
    // the one member: count is 1 and i isn't in it.
    BitVector* after = it.loopExitLiveSet(loop);
    ASSERT_NE(after, nullptr);
    Var* i = loop->indexVar();
    EXPECT_FALSE(it.isLive(i, after));
    EXPECT_EQ(after->count(), 1);
    // The back edge: the body's end is a block end whose stored set holds the index.
    Stmt* bodyEnd = loop->pred(1);
    // Predecessor 1 of the loop head is the edge from the body and predecessor 0 the edge from
    // outside, as the two checks below rely on.
    it.resetTo(bodyEnd);
    EXPECT_TRUE(it.isLive(i, it.liveOut()));
    // The entry edge: the statement before the loop does not keep the index alive.
    it.resetTo(loop->pred(0));
    EXPECT_FALSE(it.isLive(i, it.liveOut()));
}

// Both callees are prototypes, so nothing about their effects can be learnt from a body. t is
// passed before it gets a value, and its later assignment is never read, so it can be live only
// through the call of g. u is touched only through its address.
const char kCallText[] = R"(scope s {
  fcn g(in a: int32, out b: int32);
  fcn h(in p: ptr<int32>, out b: int32);
  fcn f(out y: int32, out z: int32) {
    local t: int32;
    local u: int32;
    y = g(t);
    t = 1;
    z = h(&u);
  }
})";

// Live-in of the first call statement and of the second, with the callees' records.
std::pair<std::string, std::string> callRows(Liveness& aTest, Fcn* aFcn, ModRefInfo* aInfo) {
    // The mod-ref records reach the analysis through the index, not through the iterator. A null
    // aInfo means that there are no records at all.
    AnalyzableVarsIndex index(aFcn, aInfo, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    analysis::LivenessIterator it(aFcn, &index, false);
    std::vector<std::string> r = aTest.rows(it);
    // Rows run backwards: 0 is end, 1 is z = h(&u), 2 is t = 1, 3 is y = g(t) and 4 is start.
    // Adding a statement to kCallText shifts these indices.
    return {r.at(3), r.at(1)};
}

TEST_F(Liveness, CallsWithAndWithoutModRefRecords) {
    Fcn* f = parse(kCallText);
    // The prototypes are siblings of f, so they are looked up in the parent of f's parameter
    // scope.
    Fcn* g = tyxoTest::IrScope(f->ioScope()->parent()).findFcn("g");
    Fcn* h = tyxoTest::IrScope(f->ioScope()->parent()).findFcn("h");
    ASSERT_TRUE(g && h);
    // Without records every argument is read.
    auto plain = callRows(*this, f, nullptr);
    // Passing &u to h counts as a read of u. Nothing writes u earlier, so it stays live all the
    // way up through the first call.
    EXPECT_EQ(plain.first, "y = g(@t) | { t u } | { y u }");
    EXPECT_EQ(plain.second, "z = h(u) | { y u } | { y z }");

    // Unknown callees (no record) read their arguments before writing them.
    MemPool* pool = mempool_create("modref");
    {
        // An existing but empty ModRefInfo must give the same rows as a null one. The braces end
        // its lifetime before the pool it was given is destroyed.
        ModRefInfo unknown(ctx, pool);
        auto r = callRows(*this, f, &unknown);
        EXPECT_EQ(r.first, plain.first);
        EXPECT_EQ(r.second, plain.second);
    }
    // g writes its parameter before reading it: the dead t stays dead. h certainly overwrites *p:
    // u dies before the call.
    {
        ModRefInfo info(ctx, pool);
        Ref<FunctionModRefInfo> gi =
            Ref<FunctionModRefInfo>::make(pool, g, pool, FunctionModRefInfo::ANALYZED_FUNCTION);
        // setWrites concerns the parameter variable itself, whereas the calls on h's record
        // concern the memory its pointer refers to.
        gi->getParameterInfo(0)->setWrites(nullptr, nullptr);
        Ref<FunctionModRefInfo> hi =
            Ref<FunctionModRefInfo>::make(pool, h, pool, FunctionModRefInfo::ANALYZED_FUNCTION);
        hi->getParameterInfo(0)->setWritesMemory(nullptr, nullptr);
        hi->getParameterInfo(0)->setKill(nullptr, nullptr);
        // Records are entered under the callee's Fcn before callRows builds its index, so that the
        // analysis can find them.
        info.insert(g, gi);
        info.insert(h, hi);
        auto r = callRows(*this, f, &info);
        // Compared with the run without records, t is missing from live-in because g no longer
        // reads it. u is missing from both sets because the later call of h no longer needs its
        // old value.
        EXPECT_EQ(r.first, "y = g(@t) | { } | { y }");
        EXPECT_EQ(r.second, "z = h(u) | { y } | { y z }");
    }
    mempool_destroy(pool);
}

TEST_F(Liveness, StoreThroughAPointerKillsItOnlyWhenAliasSafe) {
    const char* text = R"(scope s {
  fcn f(in q: ptr<int32>) {
    local p: ptr<int32>;
    p = q;
    *p = 1;
  }
})";
    // The text is parsed afresh in each pass, so the flag set on p in one pass doesn't carry over
    // to the next.
    for (bool safe : {false, true}) {
        Fcn* f = parse(text);
        Var* p = nullptr;
        // Leaves p at the last symbol of the local scope. That works because the text declares a
        // single local, and it is a variable; a second declaration would need a lookup by name.
        for (Symbol* sym = f->localScope()->head(); sym; sym = sym->next())
            p = static_cast<Var*>(sym);
        // Must be set before the index is built, because the index and the iterator are what the
        // flag is meant to influence.
        p->setAliasSafe(safe);
        AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        analysis::LivenessIterator it(f, &index, false);
        EXPECT_EQ(rows(it).at(1), safe ? "@p = 1 | { } | { }" : "@p = 1 | { p } | { }") << safe;
    }
}

// Covers a prototype, an empty body, and calls of resetTo and appendBitVector that break their
// preconditions.
TEST_F(Liveness, EdgeFunctionsAndCursorChecks) {
    Fcn* f = parse("scope s { fcn p(in x: int32); fcn f(in x: int32) { } fcn k(in x: int32, out y: int32) { "
                   "y = x; y = y + 1; } }");
    Fcn* proto = tyxoTest::IrScope(f->ioScope()->parent()).findFcn("p");
    {
        AnalyzableVarsIndex index(proto, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        analysis::LivenessIterator it(proto, &index, false);
        // A prototype has no statements to visit. The iterator must report that at once, and a
        // dump must leave the caller's string as it was.
        EXPECT_FALSE(it.hasCurrent());
        std::string text = "kept";
        it.dumpToString(text);
        EXPECT_EQ(text, "kept");
    }
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    analysis::LivenessIterator it(f, &index, true);
    // With inputs live at the end, x is in the live-out of start, although both sets of the end
    // statement print as empty.
    EXPECT_EQ(rows(it), (std::vector<std::string>{"end | { } | { }", "start | { } | { x }"}));
    // From here on failed assertions are collected by the recorder and execution goes on, so the
    // test can look up module, number and condition text. It is cleared between steps so that each
    // check sees just the calls made since.
    AssertionRecorder rec;
    Fcn* k = tyxoTest::IrScope(f->ioScope()->parent()).findFcn("k");
    AnalyzableVarsIndex kIndex(k, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    analysis::LivenessIterator kIt(k, &kIndex, false);
    Stmt* first = k->cfg()->start()->succ(0);
    // k has two statements in one block, and first is y = x. resetTo takes block ends only, so
    // this call must raise the assertion, while its successor y = y + 1 is accepted.
    kIt.resetTo(first); // inside a block
    EXPECT_TRUE(rec.contains("dom_core/analysis/cg_liveness_analysis", 370, "aStmt->isBasicBlockEnd()"));
    rec.clear();
    kIt.resetTo(first->succ(0)); // the block's end
    EXPECT_TRUE(rec.empty());
    EXPECT_EQ(kIt.currentStmt(), first->succ(0));
    // y = y + 1 reads y, and x has already had its last use, so y alone is live before it.
    EXPECT_EQ(kIt.liveIn()->count(), 1);
    Fcn* other = parse("scope t { fcn f(in x: int32) { } }");
    // A statement from a different function can't be found by this iterator, which is a separate
    // assertion from the one on block ends.
    it.resetTo(other->cfg()->end());
    EXPECT_TRUE(rec.contains("dom_core/analysis/cg_liveness_analysis", 380, "foundStmt"));
    rec.clear();
    StringBuffer text;
    it.appendBitVector(nullptr, text);
    EXPECT_TRUE(rec.contains("dom_core/analysis/cg_liveness_analysis", 440, "aBV"));
    // After the assertion on the null vector nothing may have been written, not even the opening
    // brace.
    EXPECT_EQ(text.asString(), "");
}

// Here the records are computed from the callees' bodies instead of being set by hand as in the
// previous call test.
TEST_F(Liveness, ModRefOfTheScopeDecidesWhatACallReadsAndKills) {
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32;
  global h: int32;
  fcn init(in p: ptr<int32>) {
    *p = 0;
  }
  fcn readsG(out r: int32) {
    r = g;
  }
  fcn f(out y: int32, out z: int32) {
    local u: int32;
    init(&u);
    y = u;
    z = readsG();
    g = 2;
  }
  fcn viaPointer(out y: int32) {
    local u: int32;
    local pu: ptr<int32>;
    pu = &u;
    init(pu);
    y = u;
  }
})");
    Fcn* f = sc.findFcn("f");
    MemPool* pool = mempool_create("modref");
    ModRefInfo* info = computeModRefAnalysis(sc.scope(), pool, nullptr);
    {
        // Only this index asks for globals; with DONT_ANALYZE_GLOBALS g would not be tracked and
        // the rows below would lack it.
        AnalyzableVarsIndex index(f, info, nullptr, AnalyzableVarsIndex::ANALYZE_GLOBALS);
        analysis::LivenessIterator it(f, &index, false);
        std::vector<std::string> r = rows(it);
        // g is live at the end (a global), dead before its write, live again before the callee that
        // reads it first. h is not referenced by f, so it is not tracked.
        EXPECT_EQ(r.at(1), "g = 2 | { y z } | { y z g }");
        EXPECT_EQ(r.at(2), "z = readsG() | { y g } | { y z }");
        // init overwrites *p before reading it: u is dead before the call.
        EXPECT_EQ(r.at(4), "init(u) | { g } | { u g }");
    }
    {
        // The pointer itself is read by init, which goes through it: pu stays live before the call.
        Fcn* v = sc.findFcn("viaPointer");
        // Row 2 is the call init(pu), and the comparison starts at the first bar, so the printed
        // form of the call itself isn't checked. Live-out is empty because the next statement
        // writes y and pu has no later use.
        AnalyzableVarsIndex index(v, info, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        analysis::LivenessIterator it(v, &index, false);
        std::vector<std::string> r = rows(it);
        EXPECT_EQ(r.at(2).substr(r.at(2).find('|')), "| { pu } | { }"); // u is aliased: untracked
    }
    // The object is ended by a direct destructor call, not delete, since its storage goes with the
    // pool. It has to come before mempool_destroy, or the destructor would run on memory that is
    // already gone.
    info->~ModRefInfo();
    mempool_destroy(pool);
}

// The dump prints variable addresses, which differ from run to run, so the expected text is put
// together at run time in the platform's own %p format.
std::string addr(const void* aPtr) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", aPtr);
    return b;
}

TEST_F(Liveness, DumpTextAndTheCursorIsKept) {
    Fcn* f = parse(R"(scope s {
  fcn f(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    t = x;
    y = t;
  }
})");
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    analysis::LivenessIterator it(f, &index, false);
    // A new iterator stands on the end statement, so one step brings it to y = t. The dump must
    // visit every statement and still leave the cursor here, which the checks after it confirm.
    it.advance(); // on "y = @t"
    Stmt* at = it.currentStmt();
    // The leading bracket proves that dumpToString appends to the string instead of replacing it.
    std::string text = "<";
    it.dumpToString(text);
    // First comes the variable table in index order, with L ahead of the locals t and u, then the
    // statements from the end back to the start. The S numbers count from the start, so they fall
    // from 3 to 0.
    const std::string expected = "<Liveness for f:\n"
                                 "L00000: " +
                                 addr(index.getVar(0)) +
                                 " \"t: int\"\n"
                                 " 00001: " +
                                 addr(index.getVar(1)) +
                                 " \"x: int\"\n"
                                 " 00002: " +
                                 addr(index.getVar(2)) +
                                 " \"y: int\"\n"
                                 "L00003: " +
                                 addr(index.getVar(3)) +
                                 " \"u: int\"\n"
                                 "\n S3: \"end\"\n  LiveIn: { }\n  LiveOut: { }\n"
                                 "\n S2: \"y = @t\"\n  LiveIn: { t }\n  LiveOut: { y }\n"
                                 "\n S1: \"t = @x\"\n  LiveIn: { x }\n  LiveOut: { t }\n"
                                 "\n S0: \"start\"\n  LiveIn: { }\n  LiveOut: { x }\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(it.currentStmt(), at);
    EXPECT_EQ(it.liveIn()->count(), 1);
    EXPECT_EQ(it.liveOut()->count(), 1);

    const std::string path = ::testing::TempDir() + "liveness_dump.txt";
    it.dumpToFile(path.c_str());
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string back;
    char buf[256];
    // Reads pieces of up to 256 bytes until fread returns 0, so the dump may be longer than the
    // buffer.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;)
        back.append(buf, n);
    std::fclose(file);
    std::remove(path.c_str());
    // The file holds the same text as the string dump, without the bracket that the test had put
    // in front.
    EXPECT_EQ(back, expected.substr(1));
    ::testing::internal::CaptureStderr();
    // The directory doesn't exist, so the open fails. The expected outcome is one message on
    // stderr and a normal return, with capture switched on before the call.
    it.dumpToFile("/nonexistent-dir/liveness.txt");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "CG::analysis::LivenessIterator::dumpToFile: open failed on /nonexistent-dir/liveness.txt; "
              "dump skipped\n");
}

TEST_F(Liveness, BitVectorTextBreaksTheLineEveryTwentyNames) {
    std::string text = "scope s {\n  fcn f() {\n";
    // 22 names are two more than fit on a line, so the text has one break with names on both sides
    // of it.
    for (int i = 0; i < 22; ++i)
        text += "    local v" + std::to_string(i) + ": int32;\n";
    text += "  }\n}\n";
    Fcn* f = parse(text);
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    analysis::LivenessIterator it(f, &index, false);
    // Stops the test here if the count differs, because bits 0 to 21 are set below and each must
    // belong to a variable.
    ASSERT_EQ(index.numVars(), 22);
    BitVector* all = it.createBitVector();
    StringBuffer b;
    // The new vector has no bits set and prints as { }. Both calls append to the same buffer,
    // hence the expected text begins with the empty set directly followed by the second brace.
    it.appendBitVector(all, b);
    for (int i = 0; i < 22; ++i)
        all->set_bit(i);
    it.appendBitVector(all, b);
    std::string want = "{ }{";
    // Bit i belongs to vi, so after v19 comes a line break and a tab, then v20 and v21.
    for (int i = 0; i < 22; ++i)
        want += (i == 20 ? "\n\t v" : " v") + std::to_string(i);
    EXPECT_EQ(b.asString(), want + " }");
}

// This LivenessIterator is the one in namespace CG, not the one in CG::analysis used above. It
// takes a pool and a function, needs no index from the caller, and hands out a nested iterator
// over the live-in variables of the current statement.
TEST_F(Liveness, ExportedIteratorWalksLiveInOverTheChosenVariables) {
    Fcn* f = parse(R"(scope s {
  fcn f(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    t = x;
    u = t;
    y = t + u;
  }
})");
    MemPool* pool = mempool_create("facade");
    std::vector<std::string> seen;
    {
        // Kept in its own block so that it is gone before the pool it was given is destroyed at
        // the end of the test.
        LivenessIterator it(pool, f, nullptr);
        for (; it.hasCurrent(); it.advance()) {
            std::string line;
            for (LivenessVarIterator v = it.current(); v.hasCurrent(); v.advance())
                line += std::string(v.current()->name()) + " ";
            seen.push_back(line);
        }
    }
    // end, y = t + u, u = t, t = x, start
    EXPECT_EQ(seen, (std::vector<std::string>{"", "t u ", "t ", "x ", ""}));
    {
        // Only u requested: t is not tracked.
        IdSet<Var*> only(pool);
        for (Symbol* sym = f->localScope()->head(); sym; sym = sym->next())
            if (std::string(sym->name()) == "u")
                only.put(static_cast<Var*>(sym));
        LivenessIterator it(pool, f, &only);
        // One step from the end reaches y = t + u, where both t and u are live. With the filter, u
        // is the only variable reported.
        it.advance();
        LivenessVarIterator v = it.current();
        ASSERT_TRUE(v.hasCurrent());
        EXPECT_STREQ(v.current()->name(), "u");
        v.advance();
        EXPECT_FALSE(v.hasCurrent());
    }
    Fcn* proto = parse("scope p { fcn f(in x: int32); }");
    {
        LivenessIterator it(pool, proto, nullptr);
        EXPECT_FALSE(it.hasCurrent());
    }
    mempool_destroy(pool);
}

} // namespace
