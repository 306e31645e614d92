// Variable equivalence on functions written as IR text: the copy classes recorded for each copy,
// the redundant copies on straight-line code, at joins and around loops, what breaks a class (reads,
// calls that write globals, calls of target-language functions), memory copies, and the removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "krav_xform/dom_core/analysis/variableequivalence.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using CG::analysis::AnalyzableVarsIndex;
using CG::analysis::VariableEquivalence;

// GoogleTest builds a new fixture for each test, so every test starts with its own context. The
// table-driven tests below don't parse into this one: they create and destroy a context for each
// case, so nothing carries over between cases.
struct VarEquiv : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~VarEquiv() override { cg_ctx_destroy(ctx); }

    // One line per copy statement, in statement order: "text: { names equal to the source }", with
    // " redundant" after a redundant one.
    static std::vector<std::string> report(Fcn* aFcn, AnalyzableVarsIndex& aIndex, VariableEquivalence& aVe) {
        // The index passed in must be the one the analysis was built on, because the classes come
        // back as index numbers and are turned into names through it.
        PrettyPrinter printer(aFcn->ctx(), false);
        std::vector<std::string> out;
        MemPool* pool = mempool_create("ve-test");
        Array<Stmt*>* order = aFcn->cfg()->topological(pool);
        for (int k = 0; k < order->size(); ++k) {
            Stmt* s = order->get(k);
            // Statements that are neither kind of copy leave no line, so expected lists skip
            // tests, calls and computed values such as "t = x + 1". A whole memory copy does get a
            // line, and the casts to ExprStmt below rely on this filter.
            if (!aVe.isCopyAssignStmt(s) && !aVe.isCompleteMemcpy(s))
                continue;
            std::string line = printer.stmtText(s) + ": {";
            // A null result prints as "{ }". Names are written in the order the array gives them,
            // and the tests compare whole strings, so that order matters: "{ x y }" and "{ y x }"
            // are different results.
            if (Array<unsigned int>* a = aVe.getEquivalentIndices(static_cast<ExprStmt*>(s)->expr()))
                for (int i = 0; i < a->size(); ++i)
                    line += std::string(" ") + aIndex.getVar(static_cast<int>(a->get(i)))->name();
            line += " }";
            if (aVe.redundantCopies().contains(static_cast<SeseStmt*>(s)))
                line += " redundant";
            out.push_back(line);
        }
        // The array was made from the pool, so it is released before the pool goes.
        poolDelete(order);
        mempool_destroy(pool);
        return out;
    }
};

// The text stops inside the body of f. Each user appends statements and then closes both f and the
// scope. The pointers p and q differ in the alias_safe attribute, which decides whether a write
// through them is listed as a copy.
const char kHead[] = R"(scope s {
  global g: int32 = 0;
  fcn w() { g = 1; }
  fcn r(out v: int32) { v = g; }
  fcn f(in c: bool, in y: int32, out z: int32) {
    local x: int32;
    local t: int32;
    local u: int16;
    local p: ptr<int32> [alias_safe];
    local q: ptr<int32>;
)";

// The body is spliced in after kHead. The expected list has one entry per reported copy, in
// topological order.
struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> expected;
};

// A class is what equals the source just before the copy runs, and a copy is redundant when its
// target is already in it. In "x = y; y = x; z = x;" the first copy sees { y }. The second sees {
// x y }, which holds its target y, so it is redundant. The third sees the same class, but z is not
// in it, so that copy stays.
TEST_F(VarEquiv, CopyClassesAndRedundantCopies) {
    // Where paths meet, an equality survives if it holds on every incoming path. With "x = y" on
    // both arms the next copy sees { x y }; with "x = y" on one and "x = t" on the other it sees {
    // y }. A loop head is such a meeting point too: entry brings x equal to y, but a body with "x
    // = t" brings x equal to t over the back edge, so neither is kept.
    const Case cases[] = {
        {"a copy back is redundant; its class holds both",
         "x = y; y = x; z = x;",
         {"x = @y: { y }", "y = @x: { x y } redundant", "z = @x: { x y }"}},
        {"a read of x takes it out of the class again",
         "x = y; t = x + 1; x = y; z = x;",
         {"x = @y: { y }", "x = @y: { y } ", "z = @x: { x y }"}},
        {"a statement that does not name them keeps the class",
         "x = y; t = 1; x = y; z = t;",
         {"x = @y: { y }", "x = @y: { x y } redundant", "z = @t: { t }"}},
        {"copies from one source on both arms stay equal after the join",
         "if (c) { x = y; } else { x = y; } x = y; z = x;",
         {"x = @y: { y }", "x = @y: { y }", "x = @y: { x y } redundant", "z = @x: { x y }"}},
        {"copies from different sources do not",
         "if (c) { x = y; } else { x = t; } x = y; z = x;",
         {"x = @y: { y }", "x = @t: { t }", "x = @y: { y }", "z = @x: { x y }"}},
        {"a loop whose body leaves the copy alone keeps it",
         "x = y; while (c) { t = 1; } x = y; z = x;",
         {"x = @y: { y }", "x = @y: { x y } redundant", "z = @x: { x y }"}},
        {"a loop whose body overwrites x breaks the class over the back edge",
         "x = y; while (c) { x = t; } x = y; z = x;",
         {"x = @y: { y }", "x = @t: { t }", "x = @y: { y }", "z = @x: { x y }"}},
        {"a copy between different types is no copy", "u = cast<int16>(y); x = y; z = x;",
         {"x = @y: { y }", "z = @x: { y x }"}},
        {"a write through an alias-safe pointer copies into what it points to", "*p = y; z = y;",
         {"@p = @y: { y }", "z = @y: { p y }"}},
        {"one through any other pointer is none", "*q = y; z = y;", {"z = @y: { y }"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CG_Ctx* local = cg_ctx_create();
        {
            Fcn* f = tyxoTest::TextScope::parse(local, std::string(kHead) + c.body + "\n  }\n}\n").findFcn("f");
            AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
            VariableEquivalence ve(f, &index);
            std::vector<std::string> expected = c.expected;
            // Report lines end in "}" or "redundant", so one trailing blank in an expected entry
            // is dropped before comparing.
            for (std::string& e : expected)
                if (!e.empty() && e.back() == ' ')
                    e.pop_back();
            EXPECT_EQ(report(f, index, ve), expected);
        }
        cg_ctx_destroy(local);
    }
}

TEST_F(VarEquiv, CallsBreakWhatTheyMayWrite) {
    // The first closing brace ends f, which kHead left open; jrk and j then follow in the same
    // scope. The scope object is kept in a variable because both blocks below look functions up in
    // it.
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, std::string(kHead) + R"(
    x = g; w(); x = g;
    t = g; z = r(); t = g;
    z = x + t;
  }
  fcn jrk() { }
  fcn j(in y: int32, out z: int32) {
    local x: int32;
    x = y; jrk(); x = y; z = x;
  }
})");
    MemPool* pool = mempool_create("modref");
    // The result lives in the pool, so its destructor is called by hand at the end, before the
    // pool is destroyed and after the block whose index was given it.
    ModRefInfo* info = computeModRefAnalysis(sc.scope(), pool, nullptr);
    {
        Fcn* f = sc.findFcn("f");
        // Globals have to be indexed here, otherwise g could not appear in a class.
        AnalyzableVarsIndex index(f, info, nullptr, AnalyzableVarsIndex::ANALYZE_GLOBALS);
        VariableEquivalence ve(f, &index);
        // w writes g: the second x = g is needed; r only reads it: the second t = g is not, and x
        // still holds g's value there.
        EXPECT_EQ(report(f, index, ve), (std::vector<std::string>{"x = @g: { g }", "x = @g: { g }",
                                                                   "t = @g: { x g }", "t = @g: { x g t } redundant"}));
    }
    {
        Fcn* j = sc.findFcn("j");
        // The flag is set before the analysis is built. The body of jrk is empty, so nothing in
        // its text hints at a change to x or y.
        sc.findFcn("jrk")->setJrkFcn(true);
        AnalyzableVarsIndex index(j, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        VariableEquivalence ve(j, &index);
        // A target-language function may change anything.
        EXPECT_EQ(report(j, index, ve),
                  (std::vector<std::string>{"x = @y: { y }", "x = @y: { y }", "z = @x: { x y }"}));
    }
    info->~ModRefInfo();
    mempool_destroy(pool);
}

TEST_F(VarEquiv, MemoryCopies) {
    // srcAttrs is pasted straight after the type of b, hence its leading space. The last field
    // says whether "a = b" after the call is expected to be redundant, which shows whether the
    // call made a and b equal.
    struct MemcpyCase {
        const char* name;
        bool whole;
        const char* srcAttrs;
        bool copies;
    };
    const MemcpyCase cases[] = {
        {"a whole copy is a copy", true, "", true},
        {"without the whole-copy flag it is not", false, "", false},
        {"from a read-only source it is not", true, " [readonly]", false},
        {"from a source constant in C it is not", true, " [const_in_c]", false},
    };
    for (const MemcpyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CG_Ctx* local = cg_ctx_create();
        {
            tyxoTest::IrScope sc = tyxoTest::TextScope::parse(local, std::string(R"(scope s {
  fcn cp(in d: ptr<matrix<int32, 2>>, in s: ptr<matrix<int32, 2>>);
  fcn f(out z: matrix<int32, 2>) {
    local a: matrix<int32, 2>;
    local b: matrix<int32, 2>)") + c.srcAttrs + R"(;
    cp(&a, &b);
    a = b;
    z = a;
  }
})");
            Fcn* f = sc.findFcn("f");
            // Each case has a new context, so the tag category is registered there before a tag is
            // created.
            MemcpyCompleteCopyTag::ensureCategoryRegistered(local);
            // The call is the first statement of f, so it is the first successor of the start
            // node.
            Stmt* call = f->cfg()->start()->succ(0);
            ASSERT_TRUE(CallExpr::isa(static_cast<ExprStmt*>(call)->expr()));
            MemcpyCompleteCopyTag* tag = MemcpyCompleteCopyTag::getOrCreateTag(static_cast<ExprStmt*>(call)->expr());
            // 0 and 1 are the positions of &a and &b in the call.
            tag->setArgIndex(0, 1);
            tag->setIsCompleteCopy(c.whole);
            AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
            VariableEquivalence ve(f, &index);
            // This answer follows the flag alone. A read-only or const_in_c source still counts as
            // a whole copy here, although it leaves a and b unequal for the analysis.
            EXPECT_EQ(ve.isCompleteMemcpy(call), c.whole);
            std::vector<std::string> r = report(f, index, ve);
            // The line is picked from the end because the call adds a line of its own in front
            // when it counts as a whole copy. The prefix check makes the result false if some
            // other statement sits at that position.
            const bool redundant = !r.empty() && r.size() >= 2 &&
                                   r[r.size() - 2].find("a = @b") == 0 &&
                                   r[r.size() - 2].find("redundant") != std::string::npos;
            EXPECT_EQ(redundant, c.copies) << ::testing::PrintToString(r);
        }
        cg_ctx_destroy(local);
    }
}

TEST_F(VarEquiv, NoVariablesNothingSolved) {
    Fcn* f = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn f() { comment "nothing"; }
})").findFcn("f");
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    // The rest of the test is about an empty index, so it stops here if the function has any
    // variable.
    ASSERT_EQ(index.numVars(), 0);
    VariableEquivalence ve(f, &index);
    EXPECT_TRUE(ve.redundantCopies().isEmpty());
    EXPECT_EQ(ve.getEquivalentIndices(nullptr), nullptr);
    // With nothing to remove the graph is still compacted: a node marked for deletion goes.
    Cfg* cfg = f->cfg();
    Node* orphan = cfg->createNode(CORE_CONST);
    orphan->markForDeletion();
    // Counted after the marking, so the drop by one can be put down to removeRedundantCopies().
    const int nodes = cfg->numNodes();
    ve.removeRedundantCopies();
    EXPECT_EQ(cfg->numNodes(), nodes - 1);
    ve.recompute();
    EXPECT_TRUE(ve.redundantCopies().isEmpty());
}

TEST_F(VarEquiv, RemovingAndRecomputing) {
    Fcn* f = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn f(in y: int32, out z: int32) {
    local x: int32;
    x = y;
    y = x;
    x = y;
    z = x;
  }
})").findFcn("f");
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    VariableEquivalence ve(f, &index);
    // After the first "x = y" both names are in one class, so "y = x" and the second "x = y" each
    // write a value their target already has.
    EXPECT_EQ(ve.redundantCopies().size(), 2);
    const auto before = f->cfg()->modCount();
    ve.removeRedundantCopies();
    EXPECT_GT(f->cfg()->modCount(), before);
    EXPECT_EQ(tyxoTest::IrFcn(f).tyxo(), "scope s {\n  fcn f(in y: int32, out z: int32) {\n    local x: int32;\n"
                                         "    x = y;\n    z = x;\n  }\n}\n");
    // The same index is reused on the smaller graph. "x = y" and "z = x" keep the classes they
    // need, and with no target left in its source's class there is nothing more to remove.
    ve.recompute();
    EXPECT_TRUE(ve.redundantCopies().isEmpty());
    EXPECT_EQ(report(f, index, ve), (std::vector<std::string>{"x = @y: { y }", "z = @x: { x y }"}));
}

} // namespace
