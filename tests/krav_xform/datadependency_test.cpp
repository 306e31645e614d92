// Data dependency tests on references taken from functions written as IR text: the three answers for
// variables, members, elements, pointers, constants and calls; the same-location test; the member
// paths and their assertions; and the independence of a reference from an assignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/dom_core/analysis/datadependency.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"

namespace {

using namespace CG;

// Ends inside the body of f; parse() adds the statements and the closing braces. Member positions
// matter to the path tests: in S, f is 0 and g is 1; in T, h is 0 and k is 1. Only al is marked
// aliased, and only ps and qs are marked alias_safe.
const char kDecls[] = R"(scope s {
  global gv: int32;
  fcn g(in a: int32, out b: int32);
  fcn f(in i: int32, in p: ptr<int32>, in q: ptr<int32>, in ps: ptr<int32> [alias_safe],
        in qs: ptr<int32> [alias_safe], out y: int32) {
    local x: int32;
    local z: int32;
    local al: int32 [aliased];
    local s: struct S {f: struct T {h: int32, k: int32}, g: int32};
    local tt: struct T {h: int32, k: int32};
    local u: union U {a: int32, b: int32};
    local A: matrix<int32, 3, 4>;
)";

struct DataDep : ::testing::Test {
    // Declared ahead of the pool, whose initializer uses it; members are initialized in
    // declaration order.
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope text;
    Fcn* f = nullptr;
    MemPool* pool = cg_pool_create(ctx);
    Alias* alias = nullptr;
    std::vector<Stmt*> stmts; // the statements of the body, in order

    // Teardown runs inside out: the alias object lives in the pool and the pool comes from the
    // context, so each must go before what holds it.
    ~DataDep() override {
        if (alias)
            poolDelete(alias);
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
    // May be called again within a test. The old alias object and statement list describe the
    // previous function, so both are dropped first, and expressions picked earlier must not be
    // mixed with new ones.
    void parse(const std::string& aBody) {
        if (alias)
            poolDelete(alias);
        stmts.clear();
        text = tyxoTest::TextScope::parse(ctx, std::string(kDecls) + aBody + "\n  }\n}\n");
        f = text.findFcn("f");
        alias = new (pool) Alias(pool, f, Alias::DefaultOptions);
        Array<Stmt*>* order = f->cfg()->topological(pool);
        // Skips the first entry of the order and keeps expression statements only. An if therefore
        // takes no index: "x = 1; if (x > 0) { z = 3; }" gives x = 1 as 0 and z = 3 as 1.
        for (int k = 1; k < order->size(); ++k)
            if (ExprStmt::isa(order->get(k)))
                stmts.push_back(order->get(k));
    }
    // "L2": the target of statement 2; "R0": the value of statement 0.
    Expr* pick(const std::string& aWhich) const {
        // The digits after the first letter are the index; at() throws when the body has too few
        // statements. The statement has to be an assignment, as its two sides are what is handed
        // out.
        AssignExpr* a = AssignExpr::cast(stmts.at(std::stoi(aWhich.substr(1)))->inData(0));
        return aWhich[0] == 'L' ? a->lhs() : a->rhs();
    }
};

struct DepCase {
    const char* name;
    const char* body;
    const char* a;
    const char* b;
    // Answers are plain numbers. 2 goes with references that cannot meet, such as x against z; for
    // x against x the by-value answer is 0 and the by-address answer is 1.
    int byValue;   // -1: not asked
    int byAddress; // a written, b read
    int byValueOrDeref;
};

// Rows mostly come in contrasting groups. A(1, 2) against A(1, 3) gives 2, but against A(i, 2) it
// gives 1, because i may be 1. A store through p gives 2 against the unaliased x, whereas a read
// through q gives 1 against the aliased al. Each name becomes part of a test name, so it must be
// unique and made of letters and digits.
const DepCase kCases[] = {
    {"DifferentVariables", "x = 1; z = 2;", "L0", "L1", 2, 2, 2},
    {"SameVariable", "x = 1; x = 2;", "L0", "L1", 0, 1, 0},
    {"WriteThenReadOfIt", "x = 1; y = x;", "L0", "R1", -1, 1, -1},
    {"WriteThenReadOfAnother", "x = 1; y = z;", "L0", "R1", -1, 2, -1},
    {"OtherFieldOfTheSameStructure", "*&s->g = 1; y = s.f.h;", "L0", "R1", 2, 2, 2},
    {"SiblingFieldsOfANestedStructure", "*&s->f->h = 1; y = s.f.k;", "L0", "R1", 2, 2, 2},
    {"FieldAgainstItsEnclosingMember", "*&s->f->h = 1; tt = s.f;", "L0", "R1", -1, 1, -1},
    {"SameField", "*&s->g = 1; y = s.g;", "L0", "R1", -1, 1, -1},
    {"UnionMembersShareStorage", "*&u->a = 1; y = u.b;", "L0", "R1", -1, 1, -1},
    {"OtherConstantElement", "*matref<ptr<int32>>(&A, 1, 2) = 5; y = matval<int32>(A, 1, 3);", "L0", "R1", -1, 2, -1},
    {"SameConstantElement", "*matref<ptr<int32>>(&A, 1, 2) = 5; y = matval<int32>(A, 1, 2);", "L0", "R1", -1, 1, -1},
    {"ElementWithAVariableSubscript", "*matref<ptr<int32>>(&A, 1, 2) = 5; y = matval<int32>(A, i, 2);", "L0", "R1", -1, 1,
     -1},
    // The columns differ, so the row does not matter.
    {"OtherColumnWithAVariableRow", "*matref<ptr<int32>>(&A, 1, 2) = 5; y = matval<int32>(A, i, 3);", "L0", "R1", -1, 2,
     -1},
    {"ConstantIsNeverWritten", "*p = 1; y = 5;", "L0", "R1", -1, 2, -1},
    {"StoreThroughAPointerAgainstAnotherPointer", "*p = 1; y = *q;", "L0", "R1", -1, 1, -1},
    {"StoreThroughAPointerAgainstAnUnaliasedLocal", "*p = 1; y = x;", "L0", "R1", -1, 2, -1},
    {"AliasedVariableAgainstAReadThroughAPointer", "al = 1; y = *q;", "L0", "R1", -1, 1, -1},
    {"AliasedVariableAgainstACall", "al = 1; y = g(z);", "L0", "R1", -1, 1, -1},
    {"UnaliasedLocalAgainstACall", "x = 1; y = g(z);", "L0", "R1", -1, 2, -1},
    {"GlobalAgainstACall", "gv = 1; y = g(z);", "L0", "R1", -1, 1, -1},
};

class DataDepTable : public DataDep, public ::testing::WithParamInterface<DepCase> {};

TEST_P(DataDepTable, Answers) {
    const DepCase& c = GetParam();
    parse(c.body);
    Expr* a = pick(c.a);
    Expr* b = pick(c.b);
    if (c.byValue >= 0) {
        // Every question is put to both the class member and the free function, which have to
        // agree.
        EXPECT_EQ(DataDependency::dependenceByValue(a, b, alias), c.byValue);
        EXPECT_EQ(dependenceByValue(a, b, alias), c.byValue);
    }
    EXPECT_EQ(DataDependency::dependenceByAddress(a, b, alias), c.byAddress);
    EXPECT_EQ(dependenceByAddress(a, b, alias), c.byAddress);
    if (c.byValueOrDeref >= 0) {
        EXPECT_EQ(DataDependency::dependenceByValueOrDeref(a, b, alias), c.byValueOrDeref);
        EXPECT_EQ(dependenceByValueOrDeref(a, b, alias), c.byValueOrDeref);
    }
    // Without alias information every variable may be aliased: never more independent than with it.
    if (c.byAddress != DataDependency::Independent) {
        // Rows expected to be independent are left out, since losing the alias information may
        // weaken that answer. A dependent row has to stay dependent.
        EXPECT_NE(DataDependency::dependenceByAddress(a, b, nullptr), DataDependency::Independent);
    }
}

INSTANTIATE_TEST_SUITE_P(References, DataDepTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DepCase>& aInfo) { return std::string(aInfo.param.name); });

// Through pointers: one pointer is the same location as itself and never a plain unaliased variable;
// two pointers are told apart only when both are known not to share what they point to.
TEST_F(DataDep, SameLocationThroughPointers) {
    // Six statements, so L0 to L5 are the targets in the order written; L0 and L1 are separate
    // expressions through the same pointer p.
    parse("*p = 1; *p = 2; *q = 3; *ps = 4; *qs = 5; x = 6;");
    Expr* p1 = pick("L0");
    Expr* p2 = pick("L1");
    Expr* q = pick("L2");
    Expr* ps = pick("L3");
    Expr* qs = pick("L4");
    Expr* x = pick("L5");
    EXPECT_TRUE(DataDependency::referSameLocation(p1, p2, alias).isTrue());
    EXPECT_TRUE(DataDependency::referSameLocation(p1, x, alias).isFalse());
    EXPECT_TRUE(DataDependency::referSameLocation(p1, q, alias).isUnknown());
    // One alias_safe pointer is not enough: q carries no mark, so the answer stays unknown. The
    // next check has the mark on both sides and gets a definite no.
    EXPECT_TRUE(DataDependency::referSameLocation(ps, q, alias).isUnknown());
    EXPECT_TRUE(DataDependency::referSameLocation(ps, qs, alias).isFalse());
    // Two nulls are equal pointers, yet the answer is unknown and not true.
    EXPECT_TRUE(DataDependency::referSameLocation(nullptr, nullptr, alias).isUnknown());
    EXPECT_TRUE(DataDependency::referSameLocation(x, x, alias).isTrue());
    // Input 1 is p, as i is input 0. The expected value is taken from the alias analysis itself,
    // so the check holds whichever way that analysis classes p.
    EXPECT_TRUE(DataDependency::sameUnaliasedDerefVar(p1, p2, alias) == !alias->mayBeAliased(f->inputVar(1)));
}

TEST_F(DataDep, FieldPaths) {
    parse("*&s->f->h = 1; y = s.f.k; *&s->g = 2; y = u.b; y = x;");
    GrowableArray<unsigned> path(pool);
    // For s.f.k the path runs from the outermost member inwards: f is 0 in S, then k is 1 in T,
    // giving {0, 1}.
    StructType* outer = DataDependency::getFieldsPath(pick("R1"), path);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(path.size(), 2);
    EXPECT_EQ(path.get(0), 0u);
    EXPECT_EQ(path.get(1), 1u);
    EXPECT_TRUE(DataDependency::fieldPathsOverlap(pick("L0"), pick("L0")));
    // {0, 0} and {0, 1} part at the second step. In the next check {1} and {0, 1} part at the
    // first, so differing lengths do not matter there.
    EXPECT_FALSE(DataDependency::fieldPathsOverlap(pick("L0"), pick("R1")));
    EXPECT_FALSE(DataDependency::fieldPathsOverlap(pick("L2"), pick("R1")));
    // Only a member reference on the left is asked.
    EXPECT_FALSE(DataDependency::fieldsDisjoint(pick("R1"), pick("L2")));
    // The same two expressions as just before, swapped. A false answer thus does not prove that
    // two members overlap.
    EXPECT_TRUE(DataDependency::fieldsDisjoint(pick("L2"), pick("R1")));

    AssertionRecorder rec;
    // The path still holds {0, 1} from the first call. A path that is not empty is reported and
    // yields null, so each call needs a fresh or emptied one.
    EXPECT_EQ(DataDependency::getFieldsPath(pick("R1"), path), nullptr);
    EXPECT_TRUE(rec.contains("oFieldsPath.isEmpty()"));
    GrowableArray<unsigned> other(pool);
    // u.b has a union outermost, so there is no structure to return even though the path passed in
    // is empty.
    EXPECT_EQ(DataDependency::getFieldsPath(pick("R3"), other), nullptr);
    EXPECT_TRUE(rec.contains("retval != nullptr"));
    // x has no member path at all. After the report the answer falls back to overlapping, the
    // cautious choice.
    EXPECT_TRUE(DataDependency::fieldPathsOverlap(pick("R4"), pick("R1")));
    EXPECT_TRUE(rec.contains("!fieldsLHS.isEmpty() && !fieldsRHS.isEmpty()"));
    // A union outermost is no structure: its members are never disjoint, and nothing is asserted.
    rec.clear();
    // Replaces the function under test, so L0 and R1 now name the union members. The recorder was
    // cleared first so that the earlier reports do not count against the final check.
    parse("*&u->a = 1; y = u.b;");
    EXPECT_FALSE(DataDependency::fieldsDisjoint(pick("L0"), pick("R1")));
    EXPECT_TRUE(rec.empty());
}

TEST_F(DataDep, ElementsOfMatrices) {
    parse("*matref<ptr<int32>>(&A, 1, 2) = 5; y = matval<int32>(A, 1, 3); y = matval<int32>(A, i, 2);"
          " y = matval<int32>(A, 1, 2);");
    // The write goes through matref and the reads through matval, yet both cast to the same
    // expression class and can be compared.
    MatrixSubExpr* w = MatrixSubExpr::cast(pick("L0"));
    MatrixSubExpr* other = MatrixSubExpr::cast(pick("R1"));
    MatrixSubExpr* varying = MatrixSubExpr::cast(pick("R2"));
    MatrixSubExpr* same = MatrixSubExpr::cast(pick("R3"));
    ASSERT_TRUE(w && other && varying && same);
    // The subscripts are (1, 2) and (1, 3): constant columns that differ settle it. With (i, 2)
    // the row may turn out to be 1, so the elements may coincide.
    EXPECT_FALSE(DataDependency::mayBeSameElement(w, other, true));
    EXPECT_TRUE(DataDependency::mayBeSameElement(w, varying, true));
    EXPECT_TRUE(DataDependency::mayBeSameElement(w, same, true));
    bool seen = false;
    // This overload takes general expressions and also reports through seen. The flag stays false
    // when the elements differ and turns true when a matching element is found.
    EXPECT_FALSE(DataDependency::mayBeSameElement(static_cast<Expr*>(w), other, true, seen));
    EXPECT_FALSE(seen);
    EXPECT_TRUE(DataDependency::mayBeSameElement(static_cast<Expr*>(w), same, true, seen));
    EXPECT_TRUE(seen);
    // Still true from the previous call, so it is reset to show that the next one leaves it alone.
    seen = false;
    // R0 is the constant 5, no matrix element. The answer is the cautious true, and seen staying
    // false tells it apart from a real match.
    EXPECT_TRUE(DataDependency::mayBeSameElement(pick("L0"), pick("R0"), true, seen));
    EXPECT_FALSE(seen);
}

// A reference is independent of an assignment when the target cannot meet it and the value does not
// name its variable; any other statement is never independent.
TEST_F(DataDep, IndependentOfAssignment) {
    // The indices are 0 for x = 1, 1 for z = 2, 2 for z = x + 1 and 3 for z = 3; the if has none.
    parse("x = 1; z = 2; z = x + 1; if (x > 0) { z = 3; }");
    Expr* x = pick("L0");
    EXPECT_TRUE(DataDependency::isIndependentOfAssignment(x, stmts[1], alias));
    // The target z cannot meet x, but the value x + 1 reads it. In the next check it is the target
    // that is x.
    EXPECT_FALSE(DataDependency::isIndependentOfAssignment(x, stmts[2], alias));
    EXPECT_FALSE(DataDependency::isIndependentOfAssignment(x, stmts[0], alias));
    Stmt* branch = nullptr;
    // The if is not in stmts, which holds expression statements only, so the order is walked again
    // to find it.
    Array<Stmt*>* order = f->cfg()->topological(pool);
    for (int k = 0; k < order->size(); ++k)
        if (IfStmt::isa(order->get(k)))
            branch = order->get(k);
    ASSERT_NE(branch, nullptr);
    EXPECT_FALSE(DataDependency::isIndependentOfAssignment(x, branch, alias));
    // R2 is the sum x + 1, not a plain reference. It gets false although z = 2 writes nothing the
    // sum reads.
    EXPECT_FALSE(DataDependency::isIndependentOfAssignment(pick("R2"), stmts[1], alias));
}

TEST_F(DataDep, TreeMayTouch) {
    parse("x = 1; al = 2; y = z + 1; y = *q; y = g(z); y = x;");
    VarExpr* x = VarExpr::cast(pick("L0"));
    VarExpr* al = VarExpr::cast(pick("L1"));
    // None of z + 1, *q and g(z) names x, and since x is unaliased neither the pointer read nor
    // the call can reach it.
    EXPECT_FALSE(DataDependency::treeMayTouch(x, pick("R2"), nullptr, alias));
    EXPECT_FALSE(DataDependency::treeMayTouch(x, pick("R3"), nullptr, alias));
    EXPECT_FALSE(DataDependency::treeMayTouch(x, pick("R4"), nullptr, alias));
    EXPECT_TRUE(DataDependency::treeMayTouch(x, pick("R5"), nullptr, alias));
    // The skipped node is not looked at, its operands are.
    EXPECT_FALSE(DataDependency::treeMayTouch(x, pick("R5"), Expr::cast(pick("R5")->inData(0)), alias));
    // The aliased al can be reached through a pointer or a call without being named. The sum z + 1
    // has neither, so it still cannot touch al.
    EXPECT_TRUE(DataDependency::treeMayTouch(al, pick("R3"), nullptr, alias));
    EXPECT_TRUE(DataDependency::treeMayTouch(al, pick("R4"), nullptr, alias));
    EXPECT_FALSE(DataDependency::treeMayTouch(al, pick("R2"), nullptr, alias));
    // With no variable given, the call counts as a possible touch.
    EXPECT_TRUE(DataDependency::treeMayTouch(nullptr, pick("R4"), nullptr, alias));
}

} // namespace
