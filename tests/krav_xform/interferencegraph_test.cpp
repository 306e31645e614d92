// The interference graph on functions written as IR text: which pairs interfere, symmetric rows,
// type classes, exclusions from variable equivalence, call arguments and outputs, written globals,
// merging, the degree and count, and the exact dump text.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/cg_interference_graph.hpp"
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "krav_xform/dom_core/analysis/variableequivalence.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using CG::analysis::AnalyzableTypedVarsIndex;
using CG::analysis::AnalyzableVarsIndex;
using CG::analysis::InterferenceGraph;
using Pairs = std::set<std::string>;

// The graph of one function with what it needs, in the order they must die.
struct Built {
    AnalyzableTypedVarsIndex index;
    analysis::LivenessIterator liveness;
    analysis::VariableEquivalence equivalence;
    InterferenceGraph graph;
    Built(Fcn* aFcn, bool aExclusions, ModRefInfo* aModRef = nullptr,
          AnalyzableVarsIndex::GlobalsMode aGlobals = AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS)
        : index(aFcn, aModRef, nullptr, aGlobals), liveness(aFcn, &index, false), equivalence(aFcn, &index),
          graph(aFcn, &index, aExclusions ? &equivalence.copyClasses() : nullptr, &liveness) {
        graph.build();
    }
    int num(const char* aName) const {
        for (int i = 0; i < index.numVars(); ++i)
            if (std::string(index.getVar(i)->name()) == aName)
                return i;
        ADD_FAILURE() << "no variable " << aName;
        return 0;
    }
    // The interfering pairs of one type class, "a-b" in name order; also checks
    // that the rows are symmetric and that no variable interferes with itself.
    Pairs pairs() const {
        Pairs out;
        for (int i = 0; i < index.numVars(); ++i) {
            EXPECT_FALSE(graph.interferes(i, i)) << index.getVar(i)->name();
            for (int j = i + 1; j < index.numVars(); ++j) {
                EXPECT_EQ(graph.interferes(i, j), graph.interferes(j, i));
                if (index.sameTypeClass(i, j) && graph.interferes(i, j)) {
                    std::string m = index.getVar(i)->name(), n = index.getVar(j)->name();
                    out.insert(m < n ? m + "-" + n : n + "-" + m);
                }
            }
        }
        return out;
    }
};

struct InterferenceTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~InterferenceTest() override { cg_ctx_destroy(ctx); }
    Fcn* parse(const std::string& aText, const char* aFcn = "f") {
        return tyxoTest::TextScope::parse(ctx, aText).findFcn(aFcn);
    }
};

struct Case {
    const char* name;
    const char* body; // of f(in a: int32, in c: bool, out y: int32) after its locals x, t: int32
    bool exclusions;
    Pairs expected;
};

TEST_F(InterferenceTest, PairsOfOneTypeClass) {
    const Case cases[] = {
        {"never live together: no interference; defined while another is live: interference",
         "x = a; y = x; t = a; y = y + t;", false, {"a-x", "a-y", "t-y"}},
        {"a copy interferes with its source where both stay live", "x = a; t = x; y = t + x;", false,
         {"t-x"}},
        {"unless the copy's class is excluded", "x = a; t = x; y = t + x;", true, {}},
        {"both arms of a branch", "if (c) { x = a; y = x; } else { t = a; y = t; }", false, {}},
        {"a loop keeps its carried variable live across the body",
         "x = a; t = 0; while (t < x) { t = t + 1; } y = t;", false, {"t-x"}},
        {"two writable variables handed to one call interfere", "x = 1; t = 2; two(&x, &t); y = x + t;", false,
         {"t-x"}},
        {"outputs of one call interfere with each other, also when dead, and with its live-in",
         "call split(a) -> (x, t); y = 0;", false, {"a-t", "a-x", "t-x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = parse(std::string(R"(scope s {
  fcn two(in p: ptr<int32>, in q: ptr<int32>) { *p = *q; }
  fcn split(in a: int32, out lo: int32, out hi: int32) { lo = a; hi = a; }
  fcn f(in a: int32, in c: bool, out y: int32) {
    local x: int32;
    local t: int32;
    )") + c.body + "\n  }\n}\n");
        {
            Built b(f, c.exclusions);
            EXPECT_EQ(b.pairs(), c.expected);
        }
        cg_ctx_destroy(ctx);
        ctx = cg_ctx_create();
    }
}

TEST_F(InterferenceTest, TypeClassesMergeDegreeAndCount) {
    Fcn* f = parse(R"(scope s {
  fcn f(in a: int32, out y: int32) {
    local x: int32;
    local t: int32;
    local u: int16;
    x = a;
    t = a;
    y = x + t;
    u = 1i16;
  }
})");
    Built b(f, false);
    const int a = b.num("a"), x = b.num("x"), t = b.num("t"), y = b.num("y"), u = b.num("u");
    // u is never live with anything, yet of another class it interferes with every int32.
    for (int v : {a, x, t, y})
        EXPECT_TRUE(b.graph.interferes(u, v));
    // a is dead once t is written.
    EXPECT_EQ(b.pairs(), (Pairs{"a-x", "t-x"}));
    EXPECT_EQ(b.graph.degree(x), 2);
    EXPECT_EQ(b.graph.degree(u), 0);
    // Ordered pairs: 2 * 2 within the int32s, 2 * 4 between u and them.
    EXPECT_EQ(b.graph.numInterferences(), 4 + 8);
    // y takes over t: t's neighbours become y's.
    b.graph.merge(y, t);
    EXPECT_TRUE(b.graph.interferes(y, x));
    EXPECT_FALSE(b.graph.interferes(y, a));
    EXPECT_FALSE(b.graph.interferes(x, t));
    EXPECT_FALSE(b.graph.interferes(y, y));
    EXPECT_EQ(b.graph.degree(t), 0);
    EXPECT_EQ(b.graph.degree(y), 1);
    b.graph.addInterference(b.index.getVar(x), b.index.getVar(y));
    EXPECT_TRUE(b.graph.interferes(x, y) && b.graph.interferes(y, x));
}

TEST_F(InterferenceTest, CallsChargeTheGlobalsTheyWrite) {
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32 = 0;
  global h: int32 = 0;
  fcn w() { g = 1; }
  fcn f(in a: int32, out y: int32) {
    local x: int32;
    x = h;
    w();
    y = x + g + h;
  }
})");
    MemPool* pool = mempool_create("modref");
    ModRefInfo* info = computeModRefAnalysis(sc.scope(), pool, nullptr);
    {
        Built b(sc.findFcn("f"), false, info, AnalyzableVarsIndex::ANALYZE_GLOBALS);
        // w writes g while x and h are live; h is only read.
        const Pairs p = b.pairs();
        EXPECT_TRUE(p.count("g-x"));
        EXPECT_TRUE(p.count("g-h"));
    }
    info->~ModRefInfo();
    mempool_destroy(pool);
}

std::string addr(const void* aPtr) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", aPtr);
    return b;
}

TEST_F(InterferenceTest, DumpText) {
    Fcn* f = parse(R"(scope s {
  fcn f(in a: int32, out y: int32) {
    local x: int32;
    local t: int32;
    x = a;
    t = a;
    y = x + t;
  }
})");
    Built b(f, false);
    std::string text = "<";
    b.graph.dumpToString(text);
    auto line = [&](int i, const char* aMark, const char* aText, const char* aRow) {
        char n[8];
        std::snprintf(n, sizeof n, "%05d", i);
        return std::string(aMark) + n + ": " + addr(b.index.getVar(i)) + " \"" + aText + "\" { " + aRow;
    };
    // Numbers by first appearance: x, a, t, y.
    EXPECT_EQ(text, "<InterferenceGraph for f:\n" + line(0, "L", "x: int", "{ a t } }\n") +
                        line(1, " ", "a: int", "{ x } }\n") + line(2, "L", "t: int", "{ x } }\n") +
                        line(3, " ", "y: int", "{ } }\n"));
    // A merged-away row leaves its line open.
    b.graph.merge(3, 2);
    text.clear();
    b.graph.dumpToString(text);
    EXPECT_EQ(text, "InterferenceGraph for f:\n" + line(0, "L", "x: int", "{ a y } }\n") +
                        line(1, " ", "a: int", "{ x } }\n") + line(2, "L", "t: int", "") +
                        line(3, " ", "y: int", "{ x } }\n"));
    EXPECT_EQ(b.graph.numInterferences(), 4);
}

TEST_F(InterferenceTest, NoVariablesAndFailedFile) {
    Fcn* f = parse(R"(scope s {
  fcn f() { comment "nothing"; }
})");
    Built b(f, false);
    std::string text;
    b.graph.dumpToString(text);
    EXPECT_EQ(text, "InterferenceGraph for f:\n");
    EXPECT_EQ(b.graph.numInterferences(), 0);
    ::testing::internal::CaptureStderr();
    b.graph.dumpToFile("/nonexistent-dir/graph.txt");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "CG::analysis::InterferenceGraph::dumpToFile: open failed on /nonexistent-dir/graph.txt; dump skipped\n");
}


// A matrix written through its pointer need not interfere with the matrices its value is read from
// when every element is computed from the same element of each (the pointer mode on); otherwise the
// whole assignment is walked and the written matrix interferes with what is live into it.
TEST_F(InterferenceTest, MatrixPointersAssignedElementWise) {
    struct MatrixCase {
        const char* rhs; // assigned to x, of a's type, with a dead after
        bool noLiveInAtOutputs;
        bool interferes; // x with a
    };
    const MatrixCase cases[] = {
        {"*&a + *&b", false, false},
        {"*&a", false, false},
        {"-*&a * *&b", false, false},
        // A subscript by single indexes reads its matrix element-wise...
        {"CORE_MATRIX_VAL<matrix<double, 3>>(*&m2, i) + *&a", false, false},
        // ... an index vector reads it in any order.
        {"CORE_MATRIX_VAL<matrix<double, 3>>(*&a, v)", false, true},
        {"CORE_MATRIX_VAL<matrix<double, 3>>(*&m2, i) + CORE_MATRIX_VAL<matrix<double, 3>>(*&a, v)", false, true},
        // A scalar function expanded over the matrix is element-wise, a matrix function is not.
        {"CORE_CALL<matrix<double, 3>>(CORE_MATRIX_STATIC_EXPAND<matrix<fcn(double) -> (double), 3>>(sq), *&a)",
         false, false},
        {"CORE_CALL<matrix<double, 3>>(mm, *&a)", false, true},
        {"*&a + CORE_CALL<matrix<double, 3>>(mm, *&b)", false, true},
        // Unless outputs are not charged with the live-in set.
        {"CORE_CALL<matrix<double, 3>>(mm, *&a)", true, false},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.rhs);
        for (int mode : {0, 1}) {
            Fcn* f = parse(std::string(R"(scope s {
  fcn sq(in d: double, out e: double) { e = d * d; }
  fcn mm(in d: matrix<double, 3>, out e: matrix<double, 3>) { e = d; }
  fcn f(in a: matrix<double, 3>, in b: matrix<double, 3>, in m2: matrix<double, 2, 3>, in i: int32,
        in v: matrix<int32, 3>, out y: matrix<double, 3>) {
    local x: matrix<double, 3>;
    x = )") + c.rhs + ";\n    y = x;\n  }\n}\n");
            {
                AnalyzableTypedVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
                analysis::LivenessIterator liveness(f, &index, false);
                InterferenceGraph::Options options;
                options.noLiveInAtOutputs = c.noLiveInAtOutputs;
                options.matrixPointerMode = mode;
                InterferenceGraph graph(f, &index, nullptr, &liveness, options);
                graph.build();
                int x = -1, a = -1;
                for (int k = 0; k < index.numVars(); ++k) {
                    const std::string name = index.getVar(k)->name();
                    x = name == "x" ? k : x;
                    a = name == "a" ? k : a;
                }
                ASSERT_TRUE(x >= 0 && a >= 0);
                // Without the mode a matrix written through its pointer is only a place.
                EXPECT_EQ(graph.interferes(x, a), mode == 1 && c.interferes) << "mode " << mode;
                EXPECT_EQ(graph.interferes(a, x), graph.interferes(x, a));
            }
            cg_ctx_destroy(ctx);
            ctx = cg_ctx_create();
        }
    }
}

} // namespace
