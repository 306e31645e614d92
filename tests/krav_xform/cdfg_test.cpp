// The control/data-flow graph on IR text: data inputs and control edges of straight code, of ifs at the
// top and nested, of switches with a default, of for-loop bodies and ifs inside loops; reads that no
// assignment reaches; matrix references as nodes; the edits by which schedulers rewire data edges and
// the position checks of the queries; the topological order; the IR builders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

struct Cdfg : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("cdfg test");
    tyxoTest::IrScope scope;
    Fcn* f = nullptr;
    CDFG* g = nullptr;
    ~Cdfg() override {
        if (g)
            g->~CDFG();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    void parse(const std::string& aText, const char* aFcn = "f") {
        scope = tyxoTest::TextScope::parse(ctx, aText);
        f = scope.findFcn(aFcn);
    }
    void build(const std::string& aText, bool aMatrixRefs = false) {
        parse(aText);
        g = cg_construct_Cdfg(pool, f, nullptr, aMatrixRefs, false, false, nullptr, nullptr);
    }
    std::string text(const Node* aNode) {
        if (!aNode)
            return "-";
        PrettyPrinter p(ctx);
        return p.exprText(aNode);
    }
    Expr* find(const std::string& aText, int aSkip = 0) {
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (Expr::isa(n) && !n->markedForDeletion() && text(n) == aText && aSkip-- == 0)
                return Expr::cast(n);
        ADD_FAILURE() << "no expression " << aText;
        return nullptr;
    }
    std::vector<std::string> ins(Expr* aExpr) {
        std::vector<std::string> out;
        for (int i = 0; i < g->numInData(aExpr); ++i)
            out.push_back(text(g->inData(aExpr, i)));
        return out;
    }
    std::string dump() {
        std::string out;
        IdLinkedList<Expr*>* order = g->toposort(pool);
        for (auto it = order->iterator(); it.hasCurrent(); it.advance()) {
            Expr* e = it.current();
            out += text(e) + " <-";
            for (const std::string& s : ins(e))
                out += " [" + s + "]";
            if (g->inControl(e))
                out += std::string(" ") + CDFG::controlTypeLabel(g->inControlType(e)) + ":" +
                       text(g->inControl(e));
            out += "\n";
        }
        return out;
    }
};

const char* kBranches = R"(scope s {
  fcn f(in a: int32, in b: int32, in c: bool, out y: int32) {
    if (c) {
      y = a;
    } else {
      y = b;
    }
  }
})";

// One row: a function, then per expression (by its text) the expected inputs and control edge.
struct QueryCase {
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, const char*>> nodes; // expression, "inputs | control"
};

const std::vector<QueryCase> kQueryCases = {
    {"straight line",
     "scope s { fcn f(in a: int32, in b: int32, out y: int32) { local t: int32; t = a * b; y = t + a; } }",
     {{"(@a * @b)", "@a @b | U"},
      {"(t = (@a * @b))", "(@a * @b) | U"},
      {"@t", "(t = (@a * @b)) | U"},
      {"(y = (@t + @a))", "(@t + @a) | U"}}},
    {"top-level if", kBranches, {{"@c", " | U"}, {"(y = @a)", "@a | T:@c"}, {"(y = @b)", "@b | F:@c"}}},
    {"nested if",
     "scope s { fcn f(in a: int32, in c: bool, in d: bool, out y: int32) { if (c) { if (d) { y = a; } } } }",
     {{"@c", " | U"}, {"@d", " | T:@c"}, {"(y = @a)", "@a | T:@d"}}},
    {"switch with a default",
     "scope s { fcn f(in x: int32, out y: int32) { switch (x) { case 1: { y = 5; } case 2: { y = 6; } "
     "default: { y = 7; } } } }",
     {{"@x", " | U"}, {"(y = 5)", "5 | C:@x"}, {"(y = 6)", "6 | C:@x"}, {"(y = 7)", "7 | D:@x"}}},
    {"for-loop body under an if",
     "scope s { fcn f(in n: int32, in c: bool, out y: int32) { local i: int32; y = 0; if (c) { "
     "for (i = 0 : 1 : n) { y = y + i; } } } }",
     {{"@n", " | T:@c"},
      {"range(0, 1, @n)", "0 1 @n | U"},
      {"(y = (@y + @i))", "(@y + @i) | L:range(0, 1, @n)"},
      {"@y", "(y = (@y + @i)) (y = 0) | U"},
      {"@i", " | U"}}},
    {"if inside a loop",
     "scope s { fcn f(in n: int32, in x: int32, out y: int32) { local i: int32; y = 0; "
     "for (i = 0 : 1 : n) { if (x > i) { y = i; } } } }",
     {{"(@x > @i)", "@x @i | L:range(0, 1, @n)"}, {"(y = @i)", "@i | T:(@x > @i)"}}},
};

class CdfgQueries : public Cdfg, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(CdfgQueries, InputsAndControlEdges) {
    AssertionRecorder reports;
    build(GetParam().text);
    for (const auto& [expr, expected] : GetParam().nodes) {
        Expr* e = find(expr);
        std::string got;
        for (const std::string& s : ins(e))
            got += (got.empty() ? "" : " ") + s;
        got += " | ";
        got += CDFG::controlTypeLabel(g->inControlType(e));
        if (Expr* p = g->inControl(e))
            got += ":" + text(p);
        EXPECT_EQ(got, expected) << expr;
    }
    EXPECT_TRUE(reports.empty()) << reports.reports()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Shapes, CdfgQueries, ::testing::ValuesIn(kQueryCases), [](const auto& aInfo) {
    std::string n;
    for (const char* c = aInfo.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// Both assignments of the if are sinks; the condition is the one predicate and controls both.
TEST_F(Cdfg, TopLevelIfSinksAndPredicates) {
    build(kBranches);
    Expr* c = find("@c");
    Expr* t = find("(y = @a)");
    Expr* e = find("(y = @b)");
    EXPECT_EQ(g->getCdfgOutExprs()->size(), 2);
    ASSERT_EQ(g->getPredicateNodes()->size(), 1);
    EXPECT_EQ(g->getPredicateNodes()->first()->value(), c);
    EXPECT_TRUE(g->isPredicate(c));
    EXPECT_FALSE(g->isPredicate(t));
    ASSERT_EQ(g->numOutControl(c), 2);
    EXPECT_EQ(g->outControl(c, 0), t);
    EXPECT_EQ(g->outControl(c, 1), e);
    EXPECT_EQ(g->numOutControl(t), 0);
    // The consumers of a value: an operand's is its operator; an assignment's are the reads it reaches.
    EXPECT_EQ(g->numOutData(find("@a")), 1);
    EXPECT_EQ(g->outData(find("@a"), 0), t);
    EXPECT_EQ(g->numOutData(t), 0);
    EXPECT_EQ(g->getRootExpr(find("@a")), t);
    EXPECT_EQ(g->getRootExpr(c), c);
}

// A read of an input that nothing writes has no inputs; a read of an output reached from two arms has
// both, and after consolidation the read is controlled by the arms' predicate too.
TEST_F(Cdfg, UnreachedAndMergedReads) {
    build(R"(scope s {
  fcn f(in a: int32, in c: bool, out y: int32, out z: int32) {
    if (c) {
      y = a;
    } else {
      y = 2;
    }
    z = y + 1;
  }
})");
    AssertionRecorder reports;
    Expr* a = find("@a");
    EXPECT_EQ(g->numInData(a), 0);
    EXPECT_EQ(g->inData(a, 0), nullptr);
    EXPECT_EQ(reports.size(), 1u) << "a position past the count is reported";
    Expr* y = find("@y");
    EXPECT_EQ(g->numInData(y), 2);
    EXPECT_EQ(g->numOutData(find("(y = @a)")), 1);
    EXPECT_EQ(g->outData(find("(y = @a)"), 0), y);
    Expr* c = find("@c");
    EXPECT_EQ(g->numOutControl(c), 2);
    g->consolidateDerefPredicates();
    ASSERT_EQ(g->numOutControl(c), 3);
    EXPECT_EQ(g->outControl(c, 2), y);
    EXPECT_EQ(g->inControl(y), nullptr) << "the read's own control edge stays";
    g->consummateCntrlPaths();
    EXPECT_EQ(g->numOutControl(c), 3) << "reads and constants end the descent";
}

TEST_F(Cdfg, ConsummateControlPathsMarksOperators) {
    build("scope s { fcn f(in a: int32, in c: bool, out y: int32) { if (c) { y = (a + 1) * a; } } }");
    Expr* c = find("@c");
    g->consummateCntrlPaths();
    ASSERT_EQ(g->numOutControl(c), 3);
    EXPECT_EQ(text(g->outControl(c, 1)), "((@a + 1) * @a)");
    EXPECT_EQ(text(g->outControl(c, 2)), "(@a + 1)");
}

// With matrix references as nodes an element write has the reference and the value as inputs, and a
// reference the subscripts; without, the assignment has only its value.
TEST_F(Cdfg, MatrixReferencesAsNodes) {
    const char* text2 = R"(scope s {
  fcn f(in i: int32, in j: int32, in v: int32, out m: matrix<int32, 2, 2>) {
    *matref<ptr<int32>>(&m, i, j) = v;
  }
})";
    build(text2, true);
    Expr* assign = find("(matref(m, @i, @j) = @v)");
    Expr* ref = find("matref(m, @i, @j)");
    EXPECT_EQ(ins(assign), (std::vector<std::string>{"matref(m, @i, @j)", "@v"}));
    EXPECT_EQ(ins(ref), (std::vector<std::string>{"@i", "@j"}));
    g->~CDFG();
    g = cg_construct_Cdfg(pool, f, nullptr, false, false, false, nullptr, nullptr);
    EXPECT_EQ(ins(assign), (std::vector<std::string>{"@v"}));
}

// Positions at or past a count are reported and answer null; the right side of an assignment is its
// one input.
TEST_F(Cdfg, PositionsAreChecked) {
    build(kBranches);
    AssertionRecorder reports;
    Expr* t = find("(y = @a)");
    Expr* c = find("@c");
    EXPECT_EQ(g->inData(t, 1), nullptr);
    EXPECT_EQ(g->inData(t, -1), nullptr);
    EXPECT_EQ(g->outData(find("@a"), 1), nullptr);
    EXPECT_EQ(g->outData(t, 0), nullptr);
    EXPECT_EQ(g->outControl(c, 2), nullptr);
    EXPECT_EQ(g->outControl(t, 0), nullptr);
    EXPECT_EQ(reports.size(), 6u);
    EXPECT_EQ(g->inData(t, 0), find("@a"));
    EXPECT_EQ(g->getSingleInData(t), find("@a"));
    EXPECT_EQ(g->getSingleInData(find("@c")), nullptr);
    EXPECT_EQ(reports.size(), 6u);
}

// swap moves every consumer, in order, behind the new assignment's own; set and unset work one
// occurrence at a time; counts past 32,767 do not wrap.
TEST_F(Cdfg, Edits) {
    build(R"(scope s {
  fcn f(in a: int32, in c: bool, out y: int32) {
    local t: int32;
    local u: int32;
    u = 1;
    t = a;
    if (c) {
      y = t + t * t;
    }
    y = u;
  }
})");
    auto* ta = AssignExpr::cast(find("(t = @a)"));
    auto* ua = AssignExpr::cast(find("(u = 1)"));
    ASSERT_EQ(g->numOutData(ta), 3);
    ASSERT_EQ(g->numOutData(ua), 1);
    Expr* uRead = g->outData(ua, 0);
    std::vector<Expr*> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(g->outData(ta, i));
    g->swap(ta, ua);
    EXPECT_EQ(g->numOutData(ta), 0);
    ASSERT_EQ(g->numOutData(ua), 4);
    EXPECT_EQ(g->outData(ua, 0), uRead);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g->outData(ua, i + 1), readers[i]);
        EXPECT_EQ(g->numInData(readers[i]), 1);
        EXPECT_EQ(g->inData(readers[i], 0), ua);
    }
    g->swap(ta, ua); // nothing left to move
    EXPECT_EQ(g->numOutData(ua), 4);

    Expr* r = readers[0];
    g->setInData(r, ta);
    g->setInData(r, ta);
    EXPECT_EQ(g->numInData(r), 3);
    g->unsetInData(r, ta);
    EXPECT_EQ(ins(r), (std::vector<std::string>{"(u = 1)", "(t = @a)"}));
    Expr* a = find("@a");
    g->unsetInData(a, ta); // no list yet: an empty one is made
    EXPECT_EQ(g->numInData(a), 0);

    const int many = 40000;
    for (int i = 0; i < many; ++i)
        g->setOutData(ta, r);
    EXPECT_EQ(g->numOutData(ta), many);
    EXPECT_EQ(g->outData(ta, many - 1), r);
    g->unsetOutData(ta, r);
    EXPECT_EQ(g->numOutData(ta), many - 1);
}

// Post-order from the sinks: the reads, then the sum, then the assignment.
TEST_F(Cdfg, ToposortPutsInputsFirst) {
    build("scope s { fcn f(in a: int32, in b: int32, out x: int32) { x = a + b; } }");
    IdLinkedList<Expr*>* order = g->toposort(pool);
    std::vector<std::string> got;
    for (auto it = order->iterator(); it.hasCurrent(); it.advance())
        got.push_back(text(it.current()));
    EXPECT_EQ(got, (std::vector<std::string>{"@a", "@b", "(@a + @b)", "(x = (@a + @b))"}));
    poolDelete(order);
}

// A loop-carried value makes a cycle of data edges: the order still lists each node once.
TEST_F(Cdfg, ToposortStopsOnCycles) {
    build("scope s { fcn f(in n: int32, out y: int32) { local i: int32; y = 0; for (i = 0 : 1 : n) "
          "{ y = y + 1; } } }");
    IdLinkedList<Expr*>* order = g->toposort(pool);
    IdSet<Expr*> seen(pool);
    for (auto it = order->iterator(); it.hasCurrent(); it.advance())
        EXPECT_TRUE(seen.put(it.current())) << text(it.current());
    EXPECT_TRUE(seen.contains(find("(y = (@y + 1))")));
    EXPECT_TRUE(seen.contains(find("range(0, 1, @n)")));
    poolDelete(order);
}

// The builders make IR of the function; the statement is free until placed.
TEST_F(Cdfg, Builders) {
    build(kBranches);
    Var* v = g->createVar("reg", Var::cast(f->outputVar(0))->type());
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(f->isLocalVar(v));
    AssignExpr* a = g->createAssignExpr(v, g->createDerefExpr(f->inputVar(0)));
    EXPECT_EQ(text(a), "(reg = @a)");
    EXPECT_EQ(text(g->createAssignExpr(g->createVarExpr(v), g->createDerefExpr(v))), "(reg = @reg)");
    Stmt* s = g->createExprStmt(a);
    EXPECT_EQ(s->inData(0), a);
    EXPECT_EQ(s->numInEdges() > 0 && s->inEdge(0), false);
}

// A second build through reconstruct gives the same graph.
TEST_F(Cdfg, Reconstruct) {
    build(kBranches);
    std::string before = dump();
    g->reconstruct();
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(g->getPredicateNodes()->size(), 1);
}

#ifndef KRAV_DEEP_SCALE
#define KRAV_DEEP_SCALE 1
#endif

// Nested ifs and a long chain of operators, deeper than the host stack would take recursively.
TEST_F(Cdfg, DeepNesting) {
    const int depth = 20000 / KRAV_DEEP_SCALE;
    TypeFactory types(ctx);
    FcnBuilder b(ctx->rootScope(), "deep");
    Var* a = b.createInput(types.integerType(32, true), "a");
    Var* y = b.createOutput(types.integerType(32, true), "y");
    f = b.create();
    f->setCfg(Cfg::create(ctx));
    CoreDomainTypeChecker checker(ctx);
    {
        CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        Expr* e = c.readVarE(a);
        for (int k = 0; k < depth; ++k)
            e = c.addE(e, c.int32E(1));
        c.assignS(y, e);
        for (int k = 0; k < depth; ++k)
            c.beginIf(c.notEqualE(c.readVarE(a), c.int32E(-1 - k)));
        c.assignS(y, c.readVarE(y));
        for (int k = 0; k < depth; ++k)
            c.endIf();
        c.endControlFlowStack();
    }
    g = cg_construct_Cdfg(pool, f, nullptr, false, false, false, nullptr, nullptr);
    EXPECT_EQ(g->getPredicateNodes()->size(), depth);
    IdLinkedList<Expr*>* order = g->toposort(pool);
    // The chain (2 nodes a level), its read and assignment, the conditions (3 nodes each), the inner
    // assignment and its read.
    EXPECT_EQ(order->size(), 2 * depth + 2 + 3 * depth + 2);
    Expr* inner = order->last()->value();
    EXPECT_EQ(g->inControlType(inner), CDFG::TrueControl);
    poolDelete(order);
}

} // namespace
