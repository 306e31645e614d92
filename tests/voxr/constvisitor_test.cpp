// The constant visitor: the kind of a constant's type selects the operation, defaults walk up the
// class tree to visitConst, function constants are told apart by their function kind, and what the
// table does not know is reported.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/visitor/constvisitor.hpp"

namespace {

using namespace CG;

// Records the route one visit takes through the operations. Each override logs its name and then
// calls the default of the same operation, and that default moves on to the next more general
// operation, which is again an override here. The path therefore reads from the most specific
// operation down to visitConst. The tests build constants, visit them and compare the joined path
// with the expected chain.
class PathVisitor : public ConstVisitor<int> {
  public:
    std::vector<std::string> path;
    // Starts as a non-null address that is merely compared and never dereferenced. With nullptr as
    // the start value, a visit of a null constant could not be told from a visit that never got to
    // visitConst.
    Const* reached = reinterpret_cast<Const*>(1);

  protected:
// The operation's name is stringized and substr(5) drops its "visit" prefix, so visitBoolConst is
// logged as "BoolConst". The call is qualified with ConstVisitor<int> to run the default; an
// unqualified call would dispatch back to this override and recurse without end.
#define CG_STEP(op, cls)                                                                                     \
    int op(cls* aConst) override {                                                                           \
        path.push_back(std::string(#op).substr(5));                                                          \
        return ConstVisitor<int>::op(aConst);                                                                \
    }
    // An operation without an entry here would still run its default but leave no trace in the
    // path, so the expected chains depend on this list.
    CG_STEP(visitFcnOrMethodConst, FcnOrMethodConst)
    CG_STEP(visitIntrinsicOrLibraryFcn, IntrinsicOrLibraryFcn)
    CG_STEP(visitIntrinsicFcn, IntrinsicFcn)
    CG_STEP(visitLibraryFcn, LibraryFcn)
    CG_STEP(visitCoreFcn, CoreFcn)
    CG_STEP(visitCorePrototype, CorePrototype)
    CG_STEP(visitMethodConst, MethodConst)
    CG_STEP(visitMatrixConst, MatrixConst)
    CG_STEP(visitStaticMatrixConst, StaticMatrixConst)
    CG_STEP(visitScalarConst, ScalarConst)
    CG_STEP(visitEnumConst, EnumConst)
    CG_STEP(visitPointerConst, PointerConst)
    CG_STEP(visitQuasiNumericConst, QuasiNumericConst)
    CG_STEP(visitBoolConst, BoolConst)
    CG_STEP(visitCharConst, CharConst)
    CG_STEP(visitNumericConst, NumericConst)
    CG_STEP(visitDoubleConst, DoubleConst)
    CG_STEP(visitFixptConst, FixptConst)
    CG_STEP(visitIntegerConst, IntegerConst)
    CG_STEP(visitSingleConst, SingleConst)
    CG_STEP(visitJrkIntegerConst, JrkIntegerConst)
    CG_STEP(visitStringConst, StringConst)
    CG_STEP(visitStructConst, StructConst)
#undef CG_STEP
    int visitConst(Const* aConst) override {
        // The chain ends here because the base class is not called. The 7 has to travel back
        // through the defaults unchanged, which the table test checks on the result of visit.
        path.push_back("Const");
        reached = aConst;
        return 7;
    }
};

// A constant of a type the constant classes do not cover.
class AnyConst : public Const {
  public:
    // The type is the caller's choice, so this one class can present any kind of type to the
    // visitor without going through ConstFactory.
    AnyConst(CG_Ctx* aCtx, Type* aType) : Const(aCtx, aType, nullptr, nullptr, false) {}

  protected:
    // Equality is identity, and the constant hash agrees with it: equal objects have equal hashes,
    // though unequal ones collide.
    bool sameValue(const Const* aOther) const override { return aOther == this; }
    std::size_t valueHash() const override { return 0; }
};

// A function of a function kind outside the known ones.
class OddFcn : public Fcn {
  public:
    // The kind is forced with a cast, while the type remains an ordinary function type. The
    // visitor thus sees a genuine function and has nothing but the kind to stumble over.
    OddFcn(CG_Ctx* aCtx, FcnType* aType)
        : Fcn(aCtx, aType, static_cast<FcnKind>(7), nullptr, nullptr, nullptr, false, false) {}
};

// The separator is added only once the result holds text, so {"StringConst", "Const"} gives
// "StringConst Const" and an empty path gives "".
std::string join(const std::vector<std::string>& aPath) {
    std::string s;
    for (const std::string& p : aPath)
        s += (s.empty() ? "" : " ") + p;
    return s;
}

// Each test gets a context of its own. TearDown runs after the test body has returned, so
// factories, recorders and constants that live on the stack there are gone before the context is
// destroyed.
class ConstVisitorTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(ctx); }
    CG_Ctx* ctx = nullptr;
};

// One row of the table: a label for failure messages, a maker that picks what it needs from the
// two factories and the root scope, and the expected path, most specific operation first.
struct PathCase {
    const char* what;
    std::function<Const*(ConstFactory&, TypeFactory&, Scope*)> make;
    const char* path;
};

TEST_F(ConstVisitorTest, EachKindTakesItsOperationAndFallsBack) {
    const std::vector<PathCase> cases = {
        {"bool", [](ConstFactory& c, TypeFactory&, Scope*) { return c.boolConst(false); },
         "BoolConst QuasiNumericConst ScalarConst Const"},
        {"char", [](ConstFactory& c, TypeFactory&, Scope*) { return c.charConst('a'); },
         "CharConst QuasiNumericConst ScalarConst Const"},
        {"double", [](ConstFactory& c, TypeFactory&, Scope*) { return c.doubleConst(1); },
         "DoubleConst NumericConst QuasiNumericConst ScalarConst Const"},
        {"enum",
         [](ConstFactory& c, TypeFactory& t, Scope*) {
             const EnumElement e[1] = {{"A", 1}};
             return c.enumConst(t.enumType("E", e, 1), 0);
         },
         "EnumConst ScalarConst Const"},
        {"fixpt",
         [](ConstFactory& c, TypeFactory& t, Scope*) {
             return c.fixptConst(t.fixptTypeBinptScaling(true, 8, 2), 1);
         },
         "FixptConst NumericConst QuasiNumericConst ScalarConst Const"},
        {"pointer", [](ConstFactory& c, TypeFactory&, Scope*) { return c.nullPointerToVoidConst(); },
         "PointerConst ScalarConst Const"},
        {"host array", [](ConstFactory& c, TypeFactory&, Scope*) { return c.qyArrayConst(nullptr); },
         "PointerConst ScalarConst Const"},
        {"int (12)", [](ConstFactory& c, TypeFactory&, Scope*) { return c.signedInt32Const(1); },
         "IntegerConst NumericConst QuasiNumericConst ScalarConst Const"},
        {"uint (20)", [](ConstFactory& c, TypeFactory&, Scope*) { return c.unsignedInt32Const(1); },
         "IntegerConst NumericConst QuasiNumericConst ScalarConst Const"},
        {"single", [](ConstFactory& c, TypeFactory&, Scope*) { return c.singleConst(1); },
         "SingleConst NumericConst QuasiNumericConst ScalarConst Const"},
        {"matrix",
         [](ConstFactory& c, TypeFactory& t, Scope*) {
             Const* e[1] = {c.doubleConst(1)};
             return c.matrixConst(t.matrixType(t.doubleType(), {1}), e, 1);
         },
         "StaticMatrixConst MatrixConst Const"},
        {"string", [](ConstFactory& c, TypeFactory&, Scope*) { return c.stringConst("s"); },
         "StringConst Const"},
        {"struct",
         [](ConstFactory& c, TypeFactory& t, Scope*) {
             Const* f[1] = {c.doubleConst(1)};
             return c.structConst(t.structType("S", {{"a", t.doubleType()}}), f, 1);
         },
         "StructConst Const"},
        {"jrk int",
         [](ConstFactory& c, TypeFactory& t, Scope*) { return c.jrkIntegerConst(t.jrkIntegerType(8), 1); },
         "JrkIntegerConst NumericConst QuasiNumericConst ScalarConst Const"},
        {"method",
         [](ConstFactory& c, TypeFactory& t, Scope*) {
             const AggregateTypeField fl[1] = {{"x", t.sint32T()}};
             return c.methodConst(t.methodType(t.classType("K", fl, 1), t.fcnType({}, {})), "m");
         },
         "MethodConst FcnOrMethodConst Const"},
        {"complex",
         [](ConstFactory& c, TypeFactory& t, Scope*) {
             return c.complexConst(t.complexType(t.doubleType()), 1, 1);
         },
         "Const"},
        {"core fcn",
         [](ConstFactory&, TypeFactory&, Scope* s) {
             // The five function rows create their functions in the same root scope, each under
             // its own name.
             return FcnBuilder(s, "f0", nullptr, CoreFcnKind).create();
         },
         "CoreFcn FcnOrMethodConst Const"},
        {"host prototype",
         [](ConstFactory&, TypeFactory&, Scope* s) {
             return FcnBuilder(s, "f1", nullptr, HostPrototypeKind).create();
         },
         "CorePrototype FcnOrMethodConst Const"},
        {"external prototype",
         [](ConstFactory&, TypeFactory&, Scope* s) {
             return FcnBuilder(s, "f2", nullptr, ExternalPrototypeKind, false, true).create();
         },
         "CorePrototype FcnOrMethodConst Const"},
        {"intrinsic",
         [](ConstFactory&, TypeFactory&, Scope* s) {
             return FcnBuilder(s, "f3", nullptr, IntrinsicFcnKind).create();
         },
         "IntrinsicFcn IntrinsicOrLibraryFcn FcnOrMethodConst Const"},
        {"library",
         [](ConstFactory&, TypeFactory&, Scope* s) {
             return FcnBuilder(s, "f4", nullptr, LibraryFcnKind).create();
         },
         "LibraryFcn IntrinsicOrLibraryFcn FcnOrMethodConst Const"},
    };
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    // Declared before the loop, so that the final check for no reports covers both making and
    // visiting the constants of all rows.
    AssertionRecorder rec;
    for (const PathCase& k : cases) {
        SCOPED_TRACE(k.what);
        Const* x = k.make(c, t, ctx->rootScope());
        // The visitor never clears its path, so a shared one would carry the steps of one row into
        // the next.
        PathVisitor v;
        EXPECT_EQ(v.visit(x), 7);
        EXPECT_EQ(join(v.path), k.path);
        EXPECT_EQ(v.reached, x);
    }
    EXPECT_TRUE(rec.empty());
}

TEST_F(ConstVisitorTest, KindsWithoutAClassGoToVisitConstWithTheConstant) {
    TypeFactory t(ctx);
    const Size64 b[1] = {3};
    const bool var[1] = {true};
    AssertionRecorder rec;
    // None of these types leads to a more specific operation. Even the dynamic matrix skips
    // MatrixConst and goes straight to visitConst, unlike the static matrix in the table above.
    for (Type* type : std::vector<Type*>{t.dynamicMatrixType(t.doubleType(), b, var, 1), t.voidType(),
                                         t.unionType("U", nullptr, 0), t.referenceType(t.doubleType())}) {
        AnyConst k(ctx, type);
        PathVisitor v;
        v.visit(&k);
        EXPECT_EQ(join(v.path), "Const");
        EXPECT_EQ(v.reached, &k);
    }
    // A null constant is accepted without a report and is handed on as null; the non-null start
    // value of reached shows that visitConst really received it.
    PathVisitor v;
    v.visit(nullptr);
    EXPECT_EQ(join(v.path), "Const");
    EXPECT_EQ(v.reached, nullptr);
    EXPECT_TRUE(rec.empty());
}

TEST_F(ConstVisitorTest, FunctionKindsTheTableDoesNotKnowAreReported) {
    TypeFactory t(ctx);
    {
        // A constant of function type that is not a function.
        AnyConst k(ctx, t.fcnType({}, {}));
        // The recorder lives in the inner block, so each of the two cases sees its own reports
        // alone.
        AssertionRecorder rec;
        PathVisitor v;
        v.visit(&k);
        // The report is tied to a fixed place in the visitor header, so an edit there that shifts
        // the assertion also needs a new number here. After the report the visit still falls back
        // to visitConst.
        EXPECT_TRUE(rec.contains("voxr/export/include/voxr/visitor/constvisitor", 130, "asFcn != 0"));
        EXPECT_EQ(join(v.path), "Const");
        EXPECT_EQ(v.reached, &k);
    }
    {
        // This constant is a real function, so it passes the check that failed above and fails at
        // the next stage, where no known kind matches.
        OddFcn f(ctx, t.fcnType({}, {}));
        AssertionRecorder rec;
        PathVisitor v;
        v.visit(&f);
        EXPECT_TRUE(rec.contains("voxr/export/include/voxr/visitor/constvisitor", 143,
                                 "This code should be unreachable!"));
        EXPECT_EQ(join(v.path), "Const");
        EXPECT_EQ(v.reached, &f);
    }
}

} // namespace
