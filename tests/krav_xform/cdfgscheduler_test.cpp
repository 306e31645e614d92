// Schedulers of the control/data-flow graph on IR text: the latency table, finish times, critical path
// and largest latency of small graphs; the pipelined scheduler's stages, its bound search and log, the
// fallbacks with one stage and without pipelining, predicates placed with what they control; the stage
// crossings and the rewrite of reads merging definitions of different stages; the pipeline DOT file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>

#include "cdfgtext.hpp"
#include "krav_xform/dom_core/analysis/cdfgscheduler.hpp"
#include "krav_xform/dom_core/utility/dotcdfg.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/op.hpp"

namespace {

using namespace CG;
using ExprList = IdLinkedList<Expr*>;

std::string slurp(const std::filesystem::path& aPath) {
    std::ifstream in(aPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Sched : cdfgtest::TextCdfg {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cdfgsched_test_" + std::to_string(::getpid()));
    std::vector<CdfgIterativeASAPScheduler*> made;
    Sched() { std::filesystem::create_directories(dir); }
    ~Sched() override {
        // Schedulers own heap members (their output directory): they go before the pool and the graph.
        for (CdfgIterativeASAPScheduler* s : made)
            s->~CdfgIterativeASAPScheduler();
        std::filesystem::remove_all(dir);
    }
    CdfgIterativeASAPScheduler* scheduler(bool aPipelinable, int aStages) {
        auto* s = new (pool) CdfgIterativeASAPScheduler(g, pool, aPipelinable, aStages);
        made.push_back(s);
        s->setOutputDirectory(dir.string());
        return s;
    }
    short stageOf(CdfgIterativeASAPScheduler* aS, const std::string& aText, int aSkip = 0) {
        return aS->getPipeStage()->get(find(aText, aSkip));
    }
};

struct Latency : cdfgtest::TextCdfg {};

TEST_F(Latency, TableByKind) {
    build("scope s { fcn f(in a: int32) { } }");
    struct Base : CdfgScheduler {
        using CdfgScheduler::CdfgScheduler;
        void perform() override {}
    } s(g, pool, true);
    const std::pair<int, double> kCases[] = {
        {CORE_ASSIGN, 0},  {CORE_CONDITIONAL, 0}, {CORE_BIT_XOR, 0},   {CORE_GE, 0},     {CORE_SHIFT_RIGHT_LOGICAL, 0},
        {CORE_DEREF, 0},   {CORE_FXP_CAST, 0},    {CORE_MATRIX_VCAT, 0}, {CORE_TYPE_QUAL, 0}, {CORE_CONST, 0},
        {CORE_MUL, 2},     {CORE_FXP_MUL, 2},     {CORE_DIV, 10},      {CORE_MOD, 10},   {CORE_FXP_DIV, 1},
        {CORE_ADD, 1},     {CORE_FXP_ADD, 1},     {CORE_FXP_LT, 1},    {CORE_UMINUS, 1}, {CORE_CALL, 1},
        {CORE_PRE_INCR, 1},
    };
    for (auto [op, lat] : kCases) {
        Expr* e = Expr::cast(f->cfg()->createNode(op));
        ASSERT_NE(e, nullptr) << op;
        EXPECT_EQ(s.opLatency(e), lat) << opName(op);
    }
    EXPECT_FALSE(cdfgTimeLater(3.00005, 3));
    EXPECT_TRUE(cdfgTimeLater(3.0002, 3));
}

// One row: a function, its critical path and largest latency, and the finish time of some nodes.
struct PathCase {
    const char* name;
    const char* text;
    double critical, maxLatency;
    std::vector<std::pair<const char*, double>> finish;
};

const std::vector<PathCase> kPathCases = {
    {"empty", "scope s { fcn f(in a: int32) { local t: int32; t = a; } }", 0, 0, {}},
    {"mul add assign", "scope s { fcn f(in a: int32, in b: int32, out y: int32) { y = (a * b) + a; } }", 3, 2,
     {{"(@a * @b)", 2}, {"((@a * @b) + @a)", 3}, {"(y = ((@a * @b) + @a))", 3}, {"@a", 0}}},
    {"division alone", "scope s { fcn f(in a: int32, in b: int32, out y: int32) { y = a / b; } }", 10, 10,
     {{"(@a / @b)", 10}}},
    {"chains of 4 and 11",
     "scope s { fcn f(in a: int32, in b: int32, out y: int32, out z: int32) { y = (((a + 1) + 1) + 1) + 1; "
     "z = (a / b) + 1; } }",
     11, 10, {{"((((@a + 1) + 1) + 1) + 1)", 4}, {"((@a / @b) + 1)", 11}}},
    {"control predecessor",
     "scope s { fcn f(in a: int32, in b: int32, in c: int32, out y: int32) { if ((a * b) > 0) { y = c; } } }",
     2, 2, {{"((@a * @b) > 0)", 2}, {"(y = @c)", 2}, {"@c", 0}}},
};

class CriticalPath : public cdfgtest::TextCdfg, public ::testing::WithParamInterface<PathCase> {};

TEST_P(CriticalPath, FinishTimes) {
    build(GetParam().text);
    CdfgIterativeASAPScheduler s(g, pool, true, 1);
    EXPECT_EQ(s.criticalPathLatency(), GetParam().critical);
    EXPECT_EQ(s.maxOpLatency(), GetParam().maxLatency);
    if (GetParam().finish.empty()) {
        EXPECT_TRUE(s.criticalPathMap()->isEmpty());
    }
    for (auto [expr, t] : GetParam().finish)
        EXPECT_EQ(s.criticalPathMap()->get(find(expr)), t) << expr;
}

INSTANTIATE_TEST_SUITE_P(Graphs, CriticalPath, ::testing::ValuesIn(kPathCases), [](const auto& aInfo) {
    std::string n;
    for (const char* c = aInfo.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// A derived latency model changes scheduling, never the critical path computed at construction.
TEST_F(Latency, OverrideLeavesCriticalPath) {
    build("scope s { fcn f(in a: int32, in b: int32, out y: int32) { y = a * b; } }");
    struct Slow : CdfgIterativeASAPScheduler {
        using CdfgIterativeASAPScheduler::CdfgIterativeASAPScheduler;
        double opLatency(Expr* aExpr) override { return 5 * CdfgScheduler::opLatency(aExpr); }
    } s(g, pool, true, 1);
    EXPECT_EQ(s.criticalPathLatency(), 2);
    EXPECT_EQ(s.effectiveOpLatency(find("(@a * @b)")), 10);
}

const char* kChain7 = "scope s { fcn f(in a: int32, out y: int32) { y = ((((((a + 1) + 1) + 1) + 1) + 1) + 1) + 1; } }";
std::string add(int k) {
    std::string s = "@a";
    for (int i = 0; i < k; ++i)
        s = "(" + s + " + 1)";
    return s;
}

// Seven unit steps in two stages: the first bound (3.5) is missed, the search meets 4 and stops when
// the bound moves by less than one.
TEST_F(Sched, BoundSearchAndLog) {
    build(kChain7);
    auto* s = scheduler(true, 1);
    s->perform();
    EXPECT_EQ(s->logFileName(), "f_running.log");
    EXPECT_EQ(slurp(dir / "f_running.log"), "iter#   t_bound    solution\n"
                                            "---------------------------\n"
                                            "0\t3.5\t\t4\n"
                                            "1\t4\t\t4\n"
                                            "2\t3.75\t\t4\n"
                                            "---------------------------\n"
                                            "Final cycle count = 4\n");
    EXPECT_EQ(s->numTrials(), 3);
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(stageOf(s, add(k)), k <= 4 ? 0 : 1) << k;
    EXPECT_EQ(stageOf(s, "(y = " + add(7) + ")"), 1);
    EXPECT_NEAR(s->cycleReciprocal(), 1.0 / 4.0001, 1e-12);
    // The value of the fourth step crosses into the second stage, and so does the constant read there.
    IdMap<Expr*, IdLinkedList<Expr*>*>* regs = s->getPipeRegsInserted();
    ASSERT_TRUE(regs->containsKey(find(add(4))));
    EXPECT_EQ(regs->get(find(add(4)))->size(), 1);
    EXPECT_EQ(regs->get(find(add(4)))->first()->value(), find(add(5)));
    EXPECT_EQ(s->getPipeRegSrcList()->size(), 4) << "the fourth step and the constants of steps 5 to 7";
    EXPECT_EQ(s->getPipeRegSrcList()->first()->value(), find(add(4)));
}

// A critical path of 12 in three stages: bound 4 is met at once; no search.
TEST_F(Sched, FirstBoundMet) {
    build("scope s { fcn f(in a: int32, out y: int32) { y = " + std::string("") +
          "(((((((((((a + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1; } }");
    auto* s = scheduler(true, 2);
    s->perform();
    EXPECT_EQ(slurp(dir / "f_running.log"), "iter#   t_bound    solution\n"
                                            "---------------------------\n"
                                            "0\t4\t\t4\n"
                                            "---------------------------\n"
                                            "Final cycle count = 4\n");
    EXPECT_EQ(s->numTrials(), 1);
}

// A single division of 10 with three stages: the bound is raised to the largest latency, the best
// count equals the critical path, so the registers go to the outputs and no final line is written.
TEST_F(Sched, BoundRaisedToLargestLatency) {
    build("scope s { fcn f(in a: int32, in b: int32, out y: int32) { y = a / b; } }");
    auto* s = scheduler(true, 2);
    s->perform();
    EXPECT_EQ(slurp(dir / "f_running.log"), "iter#   t_bound    solution\n"
                                            "---------------------------\n"
                                            "0\t10\t\t10\n");
    EXPECT_EQ(stageOf(s, "(@a / @b)"), 0);
    EXPECT_EQ(stageOf(s, "(y = (@a / @b))"), 2);
    ASSERT_EQ(s->getPipeRegSrcList()->size(), 1);
    EXPECT_EQ(s->getPipeRegSrcList()->first()->value(), find("(@a / @b)"));
}

// One stage: the search runs, every node stays in stage 0, the fallback applies and nothing crosses.
TEST_F(Sched, OneStage) {
    build(kChain7);
    auto* s = scheduler(true, 0);
    s->perform();
    std::string log = slurp(dir / "f_running.log");
    EXPECT_EQ(log.rfind("iter#   t_bound    solution\n---------------------------\n0\t7\t\t7\n", 0), 0u) << log;
    EXPECT_EQ(log.find("Final"), std::string::npos);
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(stageOf(s, add(k)), 0);
    EXPECT_TRUE(s->getPipeRegsInserted()->isEmpty());
    EXPECT_TRUE(s->getPipeRegSrcList()->isEmpty());
}

// Without pipelining: no log, every node in stage 0 but the outputs and what a last-stage predicate
// controls.
TEST_F(Sched, NotPipelinable) {
    build(R"(scope s {
  fcn f(in a: int32, in c: bool, out y: int32, out z: int32) {
    y = a + 1;
    if (c) {
      z = a * 2;
    }
  }
})");
    auto* s = scheduler(false, 2);
    s->perform();
    EXPECT_EQ(s->logFileName(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "f_running.log"));
    EXPECT_EQ(stageOf(s, "(y = (@a + 1))"), 2);
    EXPECT_EQ(stageOf(s, "(z = (@a * 2))"), 2);
    EXPECT_EQ(stageOf(s, "(@a + 1)"), 0);
    EXPECT_EQ(stageOf(s, "@c"), 0);
    // Each output assignment reads a value of stage 0: one crossing per source, recorded once.
    EXPECT_EQ(s->getPipeRegSrcList()->size(), 3) << "the sum, the product and the condition";
}

// A condition and the assignment it guards land in the same stage.
TEST_F(Sched, PredicatePlacedWithWhatItControls) {
    build(R"(scope s {
  fcn f(in a: int32, in b: int32, out y: int32) {
    local t: int32;
    t = ((a + 1) + 1) + 1;
    if (t > 0) {
      y = b * b;
    }
  }
})");
    auto* s = scheduler(true, 1);
    s->perform();
    Expr* cond = find("(@t > 0)");
    short cs = s->getPipeStage()->get(cond);
    EXPECT_EQ(s->getPipeStage()->get(find("(y = (@b * @b))")), cs);
    EXPECT_EQ(cs, 1) << "the sum it reads ends after the first stage's bound of 2";
    // The operands of a guarded value are no successors of the condition: they go as early as they can.
    EXPECT_EQ(s->getPipeStage()->get(find("(@b * @b)")), 0) << slurp(dir / "f_running.log");
}

TEST_F(Sched, UnopenableLogGoesOn) {
    build(kChain7);
    auto* s = scheduler(true, 1);
    s->setOutputDirectory((dir / "missing").string());
    testing::internal::CaptureStderr();
    s->perform();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open"), std::string::npos);
    EXPECT_EQ(s->logFileName(), "");
    EXPECT_EQ(stageOf(s, add(5)), 1) << "scheduling is done all the same";
    testing::internal::CaptureStderr();
    EXPECT_EQ(s->dumpDOT(), "");
    testing::internal::GetCapturedStderr();
}

TEST_F(Sched, PipelineDotFile) {
    build("scope s { fcn f(in a: int32, in b: int32, out y: int32) { y = a / b; } }");
    auto* s = scheduler(true, 1);
    s->perform();
    ASSERT_EQ(s->dumpDOT(), "f_pipeinfo.dot");
    EXPECT_EQ(cdfgtest::symbolicAddresses(slurp(dir / "f_pipeinfo.dot")),
              "digraph G{\n"
              "N1 -> y [color = blue];\n"
              "N1 [color=lightblue,style=filled,label=\"=(10)\"]\n"
              "N2 -> N1 [fontcolor=red,labelfontcolor=red,color=red,label=\"(0,1)\"];\n"
              "N2 [color=lightblue,style=filled,label=\"/(10)\"]\n"
              "N3 -> N2 [color=blue];\n"
              "N3 [color=lightblue,style=filled,label=\"@(0)\"]\n"
              "N4 [color=white,style=filled,label=\"a\"]\n"
              "N4 -> N3 [color = blue];\n"
              "N5 -> N2 [color=blue];\n"
              "N5 [color=lightblue,style=filled,label=\"@(0)\"]\n"
              "N6 [color=white,style=filled,label=\"b\"]\n"
              "N6 -> N5 [color = blue];\n"
              "\n}");
}

} // namespace

namespace {

// A read merging an unguarded definition of stage 0 and a guarded one of stage 1, read in stage 1:
// each definition is followed by a copy into a new temporary, the stage-0 one crossing once, and the
// read becomes a read of the copy.
TEST_F(Sched, MergeOfTwoStagesReadsACopy) {
    build(R"(scope s {
  fcn f(in a: int32, in c: bool, out z: int32) {
    local y: int32;
    y = a;
    if (c) {
      y = (a * a) * a;
    }
    z = y + 1;
  }
})");
    Expr* early = find("(y = @a)");
    Expr* late = find("(y = ((@a * @a) * @a))");
    Expr* read = find("@y");
    auto* s = scheduler(true, 1);
    s->perform();
    ASSERT_EQ(s->getPipeStage()->get(early), 0);
    ASSERT_EQ(s->getPipeStage()->get(late), 1);
    std::string text = tyxoTest::IrFcn(f).tyxo();
    EXPECT_NE(text.find("    y = a;\n    temp = y;\n    if (c) {\n      y = a * a * a;\n      temp = y;\n    }\n"
                        "    z = temp + 1;\n"),
              std::string::npos)
        << text;
    // The stage-0 definition crosses once, into the copy made in stage 1.
    IdLinkedList<Expr*>* readers = s->getPipeRegsInserted()->get(early);
    ASSERT_NE(readers, nullptr);
    ASSERT_EQ(readers->size(), 1);
    EXPECT_EQ(s->getPipeStage()->get(readers->first()->value()), 1);
    EXPECT_FALSE(s->getPipeRegsInserted()->containsKey(late));
    bool stillListed = false;
    for (auto it = s->nodes()->iterator(); it.hasCurrent(); it.advance())
        stillListed |= it.current() == read;
    EXPECT_FALSE(stillListed) << "the replaced read leaves the node list";
}

} // namespace

namespace {

// A merging read of stage 0 whose reader lies in a later stage is copied into a temporary right
// before the reader's statement, and the reader reads the copy.
TEST_F(Sched, MergedReadCopiedBeforeALaterReader) {
    build(R"(scope s {
  fcn f(in a: int32, in b: int32, in c: bool, out z: int32) {
    local y: int32;
    y = a;
    if (c) {
      y = b;
    }
    z = y;
  }
})");
    auto* s = scheduler(false, 1);
    s->perform();
    std::string ir = tyxoTest::IrFcn(f).tyxo();
    EXPECT_NE(ir.find("    if (c) {\n      y = b;\n    }\n    temp = y;\n    z = temp;\n"), std::string::npos) << ir;
    std::string regs;
    for (auto it = s->getPipeRegSrcList()->iterator(); it.hasCurrent(); it.advance())
        regs += text(it.current()) + " -> " + text(s->getPipeRegsInserted()->get(it.current())->first()->value()) + ";";
    EXPECT_EQ(regs, "@temp -> (z = @temp);") << "the copy crosses, once";
}

} // namespace

namespace {

// Candidates found from counts of unplaced inputs give the same stages, start times, trials and
// crossings as the walk over every unplaced node, on generated functions with merges, guarded
// definitions and chains.
std::string generated(int aStmts, int aSeed) {
    std::string decls, body;
    unsigned r = static_cast<unsigned>(aSeed) * 2654435761u + 1;
    auto next = [&](int aBound) {
        r = r * 1103515245u + 12345u;
        return static_cast<int>((r >> 8) % static_cast<unsigned>(aBound));
    };
    for (int i = 0; i < aStmts; ++i) {
        decls += "    local t" + std::to_string(i) + ": int32;\n";
        const std::string t = "t" + std::to_string(i);
        const std::string a = i ? "t" + std::to_string(next(i)) : "x";
        const std::string b = i ? "t" + std::to_string(next(i)) : "x";
        const char* ops[] = {" + ", " * ", " - ", " / "};
        if (i > 2 && next(4) == 0)
            body += "    if (" + a + " > 0) {\n      " + t + " = " + b + ops[next(4)] + "x;\n    } else {\n      " + t +
                    " = " + a + " + 1;\n    }\n";
        else
            body += "    " + t + " = " + a + ops[next(3)] + b + ";\n";
    }
    return "scope s {\n  fcn f(in x: int32, out y: int32, out z: int32) {\n" + decls + body + "    y = t" +
           std::to_string(aStmts - 1) + ";\n    z = t" + std::to_string(aStmts / 2) + ";\n  }\n}\n";
}

struct Outcome {
    std::vector<int> stages;
    std::vector<double> starts;
    std::string regs;
    int trials;
};

TEST(CdfgSchedulerPlacement, CountsMatchTheLinearWalk) {
    for (int seed = 1; seed <= 12; ++seed)
        for (int stages : {0, 1, 3}) {
            Outcome out[2];
            for (int linear = 0; linear < 2; ++linear) {
                CG_Ctx* ctx = cg_ctx_create();
                MemPool* pool = mempool_create("placement");
                Fcn* f = tyxoTest::TextScope::parse(ctx, generated(10 + 7 * seed, seed)).findFcn("f");
                CDFG* g = cg_construct_Cdfg(pool, f, nullptr, false, false, false, nullptr, nullptr);
                {
                    CdfgIterativeASAPScheduler s(g, pool, true, stages);
                    s.setOutputDirectory(std::filesystem::temp_directory_path().string());
                    s.setLinearScan(linear);
                    s.perform();
                    std::remove((std::filesystem::temp_directory_path() / "f_running.log").c_str());
                    for (auto it = s.nodes()->iterator(); it.hasCurrent(); it.advance()) {
                        out[linear].stages.push_back(s.getPipeStage()->get(it.current()));
                        out[linear].starts.push_back(s.startTimes()->get(it.current()));
                    }
                    for (auto it = s.getPipeRegSrcList()->iterator(); it.hasCurrent(); it.advance())
                        out[linear].regs += std::to_string(s.getPipeRegsInserted()->get(it.current())->size()) + ",";
                    out[linear].trials = s.numTrials();
                }
                g->~CDFG();
                mempool_destroy(pool);
                cg_ctx_destroy(ctx);
            }
            EXPECT_EQ(out[0].stages, out[1].stages) << "seed " << seed << " stages " << stages;
            EXPECT_EQ(out[0].starts, out[1].starts) << "seed " << seed;
            EXPECT_EQ(out[0].regs, out[1].regs) << "seed " << seed;
            EXPECT_EQ(out[0].trials, out[1].trials) << "seed " << seed;
        }
}

} // namespace

namespace {

// A condition whose guarded assignment (made slower here) cannot finish within the bound in the first
// stage waits, with the assignment, for the second; the operand they read stays in the first and
// crosses.
TEST_F(Sched, PredicateWaitsForWhatItControls) {
    build(R"(scope s {
  fcn f(in a: int32, in c: bool, out y: int32, out z: int32) {
    local t: int32;
    z = (((((a + 1) + 1) + 1) + 1) + 1) + 1;
    if (c) {
      t = a + 2;
    }
    y = t;
  }
})");
    struct SlowGuarded : CdfgIterativeASAPScheduler {
        using CdfgIterativeASAPScheduler::CdfgIterativeASAPScheduler;
        Expr* fSlow = nullptr;
        double opLatency(Expr* aExpr) override { return aExpr == fSlow ? 2 : CdfgScheduler::opLatency(aExpr); }
    } s(g, pool, true, 2);
    s.setOutputDirectory(dir.string());
    s.fSlow = find("(t = (@a + 2))");
    s.perform();
    EXPECT_EQ(slurp(dir / "f_running.log"), "iter#   t_bound    solution\n"
                                            "---------------------------\n"
                                            "0\t2\t\t2\n"
                                            "---------------------------\n"
                                            "Final cycle count = 2\n");
    EXPECT_EQ(s.getPipeStage()->get(find("(@a + 2)")), 0);
    EXPECT_EQ(s.getPipeStage()->get(find("@c")), 1);
    EXPECT_EQ(s.getPipeStage()->get(find("(t = (@a + 2))")), 1);
    ExprList* readers = s.getPipeRegsInserted()->get(find("(@a + 2)"));
    ASSERT_NE(readers, nullptr);
    EXPECT_EQ(readers->first()->value(), find("(t = (@a + 2))"));
}

// Crossings without pipelining (every node in stage 0, outputs in the last): one row per function,
// the sources in recorded order, each with its readers.
struct CrossingCase {
    const char* name;
    const char* text;
    const char* crossings;
};

const std::vector<CrossingCase> kCrossingCases = {
    // The reader copies a plain read: the read crosses, and the condition adds nothing.
    {"plain read under a condition",
     "scope s { fcn f(in a: int32, in c: bool, out y: int32) { if (c) { y = a; } } }", "@a: (y = @a);"},
    {"computed value under a condition",
     "scope s { fcn f(in a: int32, in c: bool, out y: int32) { if (c) { y = a * 2; } } }",
     "(@a * 2): (y = (@a * 2));@c: (y = (@a * 2));"},
    // Two reads of one value, each its own node: each crosses into its reader.
    {"two reads of one value",
     "scope s { fcn f(in a: int32, out y: int32, out z: int32) { local t: int32; t = a + 1; y = t; z = t; } }",
     "@t: (y = @t);@t#1: (z = @t);"},
};

class Crossings : public Sched, public ::testing::WithParamInterface<CrossingCase> {};

TEST_P(Crossings, RecordedOncePerSourceAndReader) {
    build(GetParam().text);
    auto* s = scheduler(false, 1);
    s->perform();
    std::string got;
    std::vector<Expr*> seen;
    for (auto it = s->getPipeRegSrcList()->iterator(); it.hasCurrent(); it.advance()) {
        std::string name = text(it.current());
        int again = 0;
        for (Expr* e : seen)
            again += text(e) == name;
        seen.push_back(it.current());
        got += name + (again ? "#" + std::to_string(again) : "") + ":";
        for (auto r = s->getPipeRegsInserted()->get(it.current())->iterator(); r.hasCurrent(); r.advance())
            got += " " + text(r.current());
        got += ";";
    }
    EXPECT_EQ(got, GetParam().crossings);
}

INSTANTIATE_TEST_SUITE_P(Unpipelined, Crossings, ::testing::ValuesIn(kCrossingCases), [](const auto& aInfo) {
    std::string n;
    for (const char* c = aInfo.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

} // namespace

namespace {

TEST_F(Latency, ReachingDefinitionsIteratorWalksByIndex) {
    build("scope s { fcn f(in a: int32, out y: int32, out z: int32) { y = a; z = a; } }");
    GrowableArray<Stmt*> stmts(pool);
    stmts.append(find("(y = @a)")->root());
    stmts.append(find("(z = @a)")->root());
    ReachingDefinitionsIterator it(&stmts);
    std::vector<Stmt*> seen;
    for (; it.hasCurrent(); it.advance())
        seen.push_back(it.currentStmt());
    EXPECT_EQ(seen, (std::vector<Stmt*>{stmts.get(0), stmts.get(1)}));
    ReachingDefinitionsIterator copy;
    copy = it;
    EXPECT_EQ(copy.index(), 2);
    EXPECT_FALSE(copy.hasCurrent());
    AssertionRecorder reports;
    copy.currentStmt();
    EXPECT_TRUE(reports.contains("aIndex>=0 && aIndex<fSize"));
}

} // namespace

namespace {

// Copies' variables named like one of the function's own stay apart in the text, which parses back to
// the same function.
TEST_F(Sched, CopiesTakeUnusedNames) {
    build(R"(scope s {
  fcn f(in a: int32, in b: int32, in c: bool, out z: int32, out w: int32) {
    local y: int32;
    local temp: int32;
    y = a;
    temp = b;
    if (c) {
      y = b;
      temp = a;
    }
    z = y;
    w = temp;
  }
})");
    auto* s = scheduler(false, 1);
    s->perform();
    std::string ir = tyxoTest::IrFcn(f).tyxo();
    EXPECT_EQ(ir.find("local temp:"), ir.rfind("local temp:")) << ir;
    EXPECT_NE(ir.find("    z = temp_"), std::string::npos) << ir;
    CG_Ctx* other = cg_ctx_create();
    EXPECT_EQ(tyxoTest::IrFcn(tyxoTest::TextScope::parse(other, ir).findFcn("f")).tyxo(), ir);
    cg_ctx_destroy(other);
}

} // namespace

namespace {

// A condition whose value crosses stages still has its control edge drawn, without a report.
TEST_F(Sched, PipelineDotOfACrossingCondition) {
    build("scope s { fcn f(in a: int32, in c: bool, out y: int32) { if (c) { y = a * 2; } } }");
    auto* s = scheduler(false, 1);
    s->perform();
    ASSERT_TRUE(s->getPipeRegsInserted()->containsKey(find("@c")));
    AssertionRecorder reports;
    ASSERT_EQ(s->dumpDOT(), "f_pipeinfo.dot");
    EXPECT_TRUE(reports.empty());
    std::string dot = cdfgtest::symbolicAddresses(slurp(dir / "f_pipeinfo.dot"));
    EXPECT_NE(dot.find(" [color=green,fontcolor=green,labelfontcolor=green,label=\"T\"];\n"), std::string::npos) << dot;
    EXPECT_NE(dot.find("[color=yellowgreen,style=filled,label=\"@(0)\"]\n"), std::string::npos) << dot;
}

} // namespace
