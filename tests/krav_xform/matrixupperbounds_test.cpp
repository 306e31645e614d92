// Matrix upper bounds on IR text: the share of the 14-bit budget for 2-D and 3-D matrices, known bounds
// that use it up, pointers to dynamic and static matrices, function types, the expressions of a body and
// the function's own type; and the assumed mark on the new types, which prints, parses back and keeps
// a bounded type apart from the same bounds given by the program.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/analysis/matrixupperbounds.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

struct Bounds : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~Bounds() override { cg_ctx_destroy(ctx); }

    tyxoTest::IrScope parse(const std::string& aText) { return tyxoTest::TextScope::parse(ctx, aText); }
    // The type of input a of f after the bounds, as text.
    std::string bounded(const std::string& aType) {
        tyxoTest::IrScope s =
            parse("scope s {\n  fcn f(in a: " + aType + ", out y: int32) {\n    y = 1;\n  }\n}\n");
        Fcn* f = s.findFcn("f");
        Type* before = f->inputVar(0)->type();
        analysis::compute_matrix_upper_bounds(s.scope());
        Type* after = f->inputVar(0)->type();
        if (after == before)
            return "same";
        const std::string text = emitTyxoFcn(f);
        const std::string::size_type from = text.find("in a: ") + 6;
        return text.substr(from, text.find(", out y") - from);
    }
};

struct Case {
    const char* fType;
    const char* fBounded;
};

const Case kCases[] = {
    {"dynmatrix<int32, *100, *?>", "dynmatrix<int32, *100, *~256>"},        // 14 - 6 = 8 bits left
    {"dynmatrix<int32, *?, *?, *?>", "dynmatrix<int32, *~32, *~32, *~32>"}, // ceil(14 / 3) = 5 each
    {"dynmatrix<int32, *?, *?>", "dynmatrix<int32, *~128, *~128>"},
    {"dynmatrix<int32, *20000, *?>", "dynmatrix<int32, *20000, *~1>"}, // the budget used up
    {"dynmatrix<int32, *40000, *40000, *?, *?>", "dynmatrix<int32, *40000, *40000, *~1, *~1>"},
    {"dynmatrix<int32, *1, *0, *?>", "dynmatrix<int32, *1, *0, *~16384>"}, // bounds 0 and 1 use nothing
    {"dynmatrix<int32, *3, *5>", "same"},                                  // all bounds known
    {"dynmatrix<int32, *2, *~64>", "same"},                                // a second run changes nothing
    {"ptr<dynmatrix<double, *?>>", "ptr<dynmatrix<double, *~16384>>"},
    {"ptr<matrix<int32, 3>>", "same"},
    {"matrix<int32, 3>", "same"},
    {"struct S {m: dynmatrix<int32, *?>}", "same"},
    {"fcn(dynmatrix<int8, *?>) -> (int32)", "fcn(dynmatrix<int8, *~16384>) -> (int32)"},
    {"fcn(int8) -> (int32)", "same"},
    {"ref<dynmatrix<int32, *?>>", "ref<dynmatrix<int32, *~16384>>"},
    {"enum E {A = 0, B = 1}", "same"},
    {"union U {m: dynmatrix<int32, *?>}", "same"},
};

class BoundsCases : public Bounds, public ::testing::WithParamInterface<Case> {};

TEST_P(BoundsCases, InputType) {
    EXPECT_EQ(bounded(GetParam().fType), GetParam().fBounded) << GetParam().fType;
}

INSTANTIATE_TEST_SUITE_P(Types, BoundsCases, ::testing::ValuesIn(kCases));

TEST_F(Bounds, ExpressionsAndTheFunctionTypeFollow) {
    tyxoTest::IrScope s =
        parse("scope s {\n  fcn f(in a: ptr<dynmatrix<int32, *?>>, out y: ptr<dynmatrix<int32, *?>>) {\n"
              "    local t: ptr<dynmatrix<int32, *?>>;\n    t = a;\n    y = t;\n  }\n}\n");
    Fcn* f = s.findFcn("f");
    analysis::compute_matrix_upper_bounds(s.scope());
    // No expression of the body and no type of the function keeps a dimension without a bound.
    auto unbounded = [](const Type* aType) {
        const std::string t = aType ? aType->toString() : "";
        return t.find('?') != std::string::npos;
    };
    int exprs = 0;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (Expr* e = Expr::cast(n)) {
            ++exprs;
            EXPECT_FALSE(unbounded(e->type())) << e->type()->toString();
        }
    EXPECT_GT(exprs, 0);
    EXPECT_FALSE(unbounded(f->type())) << f->type()->toString();
    EXPECT_FALSE(unbounded(f->localScope()->head() ? Var::cast(f->localScope()->head())->type() : nullptr));
}

TEST_F(Bounds, AssumedBoundsAreAMarkOfTheirOwn) {
    tyxoTest::IrScope s =
        parse("scope s {\n  fcn f(in a: dynmatrix<int32, *~256>, in b: dynmatrix<int32, *256>, "
              "out y: int32) {\n    y = 1;\n  }\n}\n");
    Fcn* f = s.findFcn("f");
    auto* a = DynamicMatrixType::cast(f->inputVar(0)->type());
    auto* b = DynamicMatrixType::cast(f->inputVar(1)->type());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isAssumedBound(0));
    EXPECT_FALSE(b->isAssumedBound(0));
    EXPECT_EQ(a->upperBound(0), b->upperBound(0));
    EXPECT_NE(emitTyxoFcn(f).find("in a: dynmatrix<int32, *~256>, in b: dynmatrix<int32, *256>"),
              std::string::npos);
    EXPECT_THROW(parse("scope t {\n  global g: dynmatrix<int32, *~?>;\n}\n"), tyxoTest::ParseError);
}

TEST_F(Bounds, EveryTypeOfTheTextIsKnown) {
    tyxoTest::IrScope s =
        parse("scope s {\n  fcn f(in a: ref<int32>, in e: enum E {A = 0}, in g: gpu<G>, in i: inferred, "
              "in c: class C {x: int32}, out y: int32) {\n    y = 1;\n  }\n}\n");
    AssertionRecorder asserts;
    analysis::compute_matrix_upper_bounds(s.scope());
    EXPECT_TRUE(asserts.empty());
}

TEST_F(Bounds, NestedScopesAndEmptyScopes) {
    tyxoTest::IrScope s =
        parse("scope s {\n  scope inner {\n    fcn g(in a: dynmatrix<int32, *?>, out y: int32);\n  }\n}\n");
    Fcn* g = s.findSubScope("inner").findFcn("g");
    Type* before = g->inputVar(0)->type();
    analysis::compute_matrix_upper_bounds(s.scope());
    EXPECT_EQ(g->inputVar(0)->type(), before); // only the scope's own functions
    analysis::compute_matrix_upper_bounds(s.findSubScope("inner").scope());
    EXPECT_NE(g->inputVar(0)->type(), before);
}

} // namespace
