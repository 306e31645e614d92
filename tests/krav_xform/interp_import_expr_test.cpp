// Expressions into instruction trees: matrices, structs, checks, calls and the operand rules.

#include "interp_import_fixture.hpp"

#include "krav_xform/core_interp/cgi_import_control.hpp"

namespace {

using CG::Var;

class ImportExprTest : public ImportFixture {
  protected:
    ImportExprTest() {
        fFcn = function("f", {"x"}, {"y"});
        fX = fFcn->inputVar(0);
    }
    // Imports the function (so its variables have slots), then the expression alone.
    std::string expr(CG::Expr* aExpr) {
        fImporter.import_function(fFcn, nullptr);
        return text(fImporter.import_expr(aExpr));
    }
    CG::Fcn* fFcn;
    Var* fX;
};

TEST_F(ImportExprTest, MatrixReadsAndReferences) {
    CG::Type* m = fTypes.matrixType(fDouble, {2, 3});
    Var* a = fFcn->createLocalVar(m, str("a"));
    EXPECT_EQ(expr(node(CG::CORE_MATRIX_VAL, fDouble, {rd(a), k(4)})), "matrix_val1(deref(a), 4)");
    EXPECT_EQ(expr(node(CG::CORE_MATRIX_VAL, fDouble, {rd(a), k(1), k(2)})), "matrix_val(deref(a), 1, 2)");
    CGI::Instr r =
        fImporter.import_expr(node(CG::CORE_MATRIX_REF, fTypes.pointerType(fDouble), {ref(a), k(1), k(2)}));
    EXPECT_EQ(text(r), "matrix_ref(a, 1, 2)");
    EXPECT_EQ(r.type()->kind(), CGI::Type::POINTER);
}

TEST_F(ImportExprTest, ScalarOperandOfAMatrixOperationIsExpanded) {
    CG::Type* m = fTypes.matrixType(fDouble, {2, 2});
    Var* a = fFcn->createLocalVar(m, str("a"));
    fImporter.import_function(fFcn, nullptr);
    CGI::Instr in = fImporter.import_expr(node(CG::CORE_ADD, m, {rd(a), kd(1)}));
    EXPECT_EQ(text(in), "add(deref(a), matrix_static_expand(1))");
    EXPECT_EQ(in.input(1).type()->kind(), CGI::Type::MATRIX);
}

TEST_F(ImportExprTest, ConcatenationOf600ScalarsGoesInGroupsOf255) {
    fImporter.import_function(fFcn, nullptr);
    CG::Expr* cat = node(CG::CORE_MATRIX_HCAT, fTypes.matrixType(fDouble, {1, 600}), {});
    for (int i = 0; i < 600; ++i)
        cat->setInData(i, kd(i));
    CGI::Instr in = fImporter.import_expr(cat);
    ASSERT_EQ(in.rawOpcode(), CGI::I_MATRIX_HCAT);
    ASSERT_EQ(in.numInputs(), 3u);
    const unsigned sizes[] = {255, 255, 90};
    for (int g = 0; g < 3; ++g) {
        CGI::Instr part = in.input(g);
        EXPECT_EQ(part.rawOpcode(), CGI::I_MATRIX_HCAT);
        EXPECT_EQ(part.numInputs(), sizes[g]);
        auto* t = static_cast<CGI::MatrixType*>(part.type());
        EXPECT_EQ(t->dim(0), 1u);
        EXPECT_EQ(t->dim(1), sizes[g]);
    }
    EXPECT_EQ(static_cast<CGI::MatrixType*>(in.type())->dim(1), 600u);
}

TEST_F(ImportExprTest, ComplexTimesRealImportsAndComparisonCarriesTheComplexFlag) {
    CG::Type* c = fTypes.complexType(fDouble);
    CG::Expr* z = k(fConsts.complexConst(fTypes.complexType(fDouble), 1.0, 2.0));
    EXPECT_EQ(expr(node(CG::CORE_MUL, c, {z, kd(2)})).substr(0, 4), "mul(");
    CG::Expr* z2 = k(fConsts.complexConst(fTypes.complexType(fDouble), 1.0, 3.0));
    CGI::Instr eq = fImporter.import_expr(node(CG::CORE_EQ, fTypes.boolType(), {z, z2}));
    EXPECT_TRUE(eq.isComplex());
    EXPECT_EQ(eq.type()->kind(), CGI::Type::BOOL);
}

TEST_F(ImportExprTest, StructMembersUseFieldOffsets) {
    CG::StructType* s = fTypes.structType(nullptr, {{str("a"), fInt}, {str("b"), fDouble}});
    Var* v = fFcn->createLocalVar(s, str("s"));
    auto* val = static_cast<CG::MemberValExpr*>(node(CG::CORE_MEMBER_VAL, fDouble, {rd(v)}));
    val->setFieldIndex(1);
    CGI::Instr in;
    fImporter.import_function(fFcn, nullptr);
    in = fImporter.import_expr(val);
    ASSERT_EQ(in.rawOpcode(), CGI::I_MEMBER_VAL);
    auto* st = static_cast<CGI::StructType*>(fImporter.import_type(s));
    EXPECT_EQ(in.memberField(), st->fieldOffset(1));
    auto* ref1 =
        static_cast<CG::MemberRefExpr*>(node(CG::CORE_MEMBER_REF, fTypes.pointerType(fInt), {ref(v)}));
    ref1->setFieldIndex(0);
    EXPECT_EQ(fImporter.import_expr(ref1).rawOpcode(), CGI::I_MEMBER_REF);
    // A field whose type is not the node's becomes an abort that fails only when run.
    auto* bad = static_cast<CG::MemberValExpr*>(node(CG::CORE_MEMBER_VAL, fInt, {rd(v)}));
    bad->setFieldIndex(1);
    EXPECT_EQ(fImporter.import_expr(bad).rawOpcode(), CGI::I_ABORT);
    CG::Expr* sv = node(CG::CORE_STRUCT_VAL, s, {k(1), k(2)});
    EXPECT_EQ(text(fImporter.import_expr(sv)), "structval(1, 2)");
}

TEST_F(ImportExprTest, BoundsCheckPutsTheTestedValueLast) {
    CG::CheckExpr* c = fCfg->createCheck(CG_CHECK_STATIC_BOUNDS);
    c->setType(fInt);
    c->setInData(0, rd(fX));
    static_cast<CG::StaticBoundsCheckExpr*>(c)->setBounds(0, 9);
    fImporter.import_function(fFcn, nullptr);
    CGI::Instr in = fImporter.import_expr(c);
    ASSERT_EQ(in.rawOpcode(), CGI::I_CHECK);
    ASSERT_EQ(in.numInputs(), 4u);
    EXPECT_EQ(text(in.input(3)), "deref(x)");
    EXPECT_EQ(static_cast<CGI::AtomicConst*>(in.input(1).word0())->to_double(), 0.0);
    EXPECT_EQ(static_cast<CGI::AtomicConst*>(in.input(2).word0())->to_double(), 9.0);
}

TEST_F(ImportExprTest, CheckKindsAndOneOperandOperations) {
    fImporter.import_function(fFcn, nullptr);
    struct {
        int kind;
        const char* text;
    } cases[] = {{CG_CHECK_INTEGER, "check(K, deref(x))"},
                 {CG_CHECK_PASS_THROUGH, "deref(x)"},
                 {CG_CHECK_NOT_NAN, "check(K, deref(x))"},
                 {CG_CHECK_NON_NEGATIVE, "check(K, deref(x))"},
                 {CG_CHECK_AUTOVERIFIER, "skip"}};
    for (auto& c : cases) {
        CG::CheckExpr* e = fCfg->createCheck(c.kind);
        e->setType(fInt);
        e->setInData(0, rd(fX));
        EXPECT_EQ(text(fImporter.import_expr(e)), c.text) << c.kind;
    }
    EXPECT_EQ(text(fImporter.import_expr(node(CG::CORE_UMINUS, fInt, {rd(fX)}))), "uminus(deref(x))");
    EXPECT_EQ(text(fImporter.import_expr(node(CG::CORE_BIT_NOT, fInt, {rd(fX)}))), "bit_not(deref(x))");
    EXPECT_EQ(text(fImporter.import_expr(node(CG::CORE_CAST, fDouble, {rd(fX)}))), "cast(deref(x))");
    EXPECT_EQ(text(fImporter.import_expr(node(CG::CORE_CONDITIONAL, fInt, {rd(fX), k(1), k(2)}))),
              "logical_cond(deref(x), 1, 2)");
}

TEST_F(ImportExprTest, ExpansionsTooLargeOrDynamicAbort) {
    fImporter.import_function(fFcn, nullptr);
    CG::Expr* big =
        node(CG::CORE_MATRIX_STATIC_EXPAND, fTypes.matrixType(fDouble, {1 << 20, 1 << 10}), {kd(0)});
    EXPECT_EQ(text(fImporter.import_expr(big)),
              "abort \"Object too large given virtual machine's memory limit.\"");
    CG::Expr* small = node(CG::CORE_MATRIX_STATIC_EXPAND, fTypes.matrixType(fDouble, {2, 2}), {kd(0)});
    EXPECT_EQ(text(fImporter.import_expr(small)), "matrix_static_expand(0)");
    CG::Size64 bounds[] = {4};
    bool variable[] = {true};
    CG::Expr* dyn =
        node(CG::CORE_MATRIX_EXPAND, fTypes.dynamicMatrixType(fDouble, bounds, variable, 1), {kd(0), k(4)});
    EXPECT_EQ(text(fImporter.import_expr(dyn)), "abort \"Dynamic expand is not supported.\"");
}

} // namespace

namespace {

// One row per core operation: the root mnemonic that the operation imports to.
struct OpCase {
    int op;
    const char* mnemonic;
    int arity; // operands: deref(x) repeated
};

class ImportOpTable : public ImportExprTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(ImportOpTable, ProducesItsInstruction) {
    const OpCase& c = GetParam();
    fImporter.import_function(fFcn, nullptr);
    CG::Expr* e = node(c.op, fInt, {});
    for (int i = 0; i < c.arity; ++i)
        e->setInData(i, rd(fX));
    CGI::Instr in = fImporter.import_expr(e);
    EXPECT_STREQ(in.mnemonic(), c.mnemonic);
    EXPECT_EQ(in.numInputs(), static_cast<unsigned>(c.arity));
}

INSTANTIATE_TEST_SUITE_P(
    Ops, ImportOpTable,
    ::testing::Values(
        OpCase{CG::CORE_LOGICAL_OR, "log_or", 2}, OpCase{CG::CORE_LOGICAL_AND, "log_and", 2},
        OpCase{CG::CORE_BIT_OR, "bit_or", 2}, OpCase{CG::CORE_BIT_XOR, "bit_xor", 2},
        OpCase{CG::CORE_BIT_AND, "bit_and", 2}, OpCase{CG::CORE_EQ, "eq", 2}, OpCase{CG::CORE_NE, "ne", 2},
        OpCase{CG::CORE_LT, "lt", 2}, OpCase{CG::CORE_LE, "le", 2}, OpCase{CG::CORE_GT, "gt", 2},
        OpCase{CG::CORE_GE, "ge", 2}, OpCase{CG::CORE_SHIFT_LEFT, "shift_left", 2},
        OpCase{CG::CORE_SHIFT_RIGHT, "shift_right", 2},
        OpCase{CG::CORE_SHIFT_RIGHT_LOGICAL, "shift_right_log", 2},
        OpCase{CG::CORE_SHIFT_RIGHT_ARITH, "shift_right_arith", 2}, OpCase{CG::CORE_ADD, "add", 2},
        OpCase{CG::CORE_MINUS, "minus", 2}, OpCase{CG::CORE_MUL, "mul", 2}, OpCase{CG::CORE_DIV, "div", 2},
        OpCase{CG::CORE_MOD, "mod", 2}, OpCase{CG::CORE_LOGICAL_NOT, "log_not", 1},
        OpCase{CG::CORE_BIT_NOT, "bit_not", 1}, OpCase{CG::CORE_UMINUS, "uminus", 1},
        OpCase{CG::CORE_CAST, "cast", 1}, OpCase{CG::CORE_STRIP, "fixpt_strip", 1},
        OpCase{CG::CORE_COMPLEX, "complex", 2}, OpCase{CG::CORE_COMPLEX_REAL, "re", 1},
        OpCase{CG::CORE_COMPLEX_IMAG, "im", 1}, OpCase{CG::CORE_COMPLEX_CONJ, "conjugate", 1},
        OpCase{CG::CORE_TRANSPOSE, "matrix_transpose", 1}, OpCase{CG::CORE_MATRIX_MULTIPLY, "matrix_mul", 2},
        OpCase{CG::CORE_MATRIX_VECTOR, "matrix_vector", 3}, OpCase{CG::CORE_MATRIX_ALL, "matrix_all", 1},
        OpCase{CG::CORE_MATRIX_ANY, "matrix_any", 1}, OpCase{CG::CORE_CONDITIONAL, "logical_cond", 3},
        OpCase{CG::CORE_VIRTUAL_ASSIGN, "vassign", 1}, OpCase{CG::CORE_DEREF, "deref", 1},
        OpCase{CG::CORE_CELL_ARRAY, "cell_array", 2}, OpCase{CG::CORE_CELL_EMPTY, "cell_empty", 0},
        OpCase{CG::CORE_CELL_HCAT, "cell_hcat", 2}, OpCase{CG::CORE_CELL_VCAT, "cell_vcat", 2},
        OpCase{CG::CORE_CELL_VAL, "cell_val", 2}, OpCase{CG::CORE_CELL_REF, "cell_ref", 2},
        OpCase{CG::CORE_CELL_TO_MATRIX, "cell_to_matrix", 1}, OpCase{CG::CORE_STRUCT_VAL, "structval", 2}),
    [](const ::testing::TestParamInfo<OpCase>& aInfo) { return "Op" + std::to_string(aInfo.param.op); });

TEST_F(ImportExprTest, CellOnlyAsTheRightSideOfAnAssignment) {
    CG::Type* cellT =
        fTypes.structType(nullptr, {{str("_size"), fTypes.matrixType(fDouble, {1, 1})},
                                    {str("_data"), fTypes.structType(nullptr, {{str("f0"), fInt}})}});
    CG::Var* c = fFcn->createLocalVar(cellT, str("c"));
    CG::Expr* cell = node(CG::CORE_CELL, cellT, {});
    stmt(node(CG::CORE_ASSIGN, cellT, {ref(c), cell}));
    fImporter.import_function(fFcn, nullptr);
    CGI::Instr in = fImporter.import_expr(cell);
    EXPECT_EQ(in.rawOpcode(), CGI::I_CELL);
    EXPECT_EQ(in.type()->kind(), CGI::Type::POINTER);
    CG::Expr* loose = node(CG::CORE_CELL, cellT, {});
    stmt(loose);
    try {
        fImporter.import_expr(loose);
        FAIL();
    } catch (const CGI::Meltdown& m) {
        EXPECT_STREQ(m.message(),
                     "Core interpreter unable to import cell in form other than lhs = cell(...)");
    }
}

} // namespace
