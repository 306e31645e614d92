// Type visitors: every kind reaches its class operation and then walks up the super-type chain;
// host-array pointers and size_t / ptrdiff_t take their own operations; unknown kinds are reported.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/visitor/typevisitor.hpp"

namespace {

using namespace CG;

// Records every operation it passes through, down to visitType.
class PathVisitor : public SuperTypeVisitor<std::string> {
  public:
    // One entry per operation in call order, so a whole walk can be compared with the expected
    // chain.
    std::vector<std::string> path;
    // The pointer that arrives at visitType; the test compares it with the visited type to show
    // that the walk hands on the same object.
    Type* reached = nullptr;

  protected:
// Each generated override stores its own name through #op, then calls the base class operation
// with a qualified name. The qualification keeps the override from calling itself, while the step
// the base takes next is virtual and lands in this class again, so the complete chain is recorded.
#define CG_STEP(op, cls)                                                                                     \
    std::string op(cls* aType) override {                                                                    \
        path.push_back(#op);                                                                                 \
        return SuperTypeVisitor<std::string>::op(aType);                                                     \
    }
    // The parameter types follow the base class, or `override` would not compile. Operations for
    // special cases share a class with the general one: visitQyArrayType takes a PointerType, and
    // visitSizeTType and visitPtrDiffTType take an UnknownType.
    CG_STEP(visitDynamicMatrixType, DynamicMatrixType)
    CG_STEP(visitStructType, StructType)
    CG_STEP(visitUnionType, UnionType)
    CG_STEP(visitClassType, ClassType)
    CG_STEP(visitComplexType, ComplexType)
    CG_STEP(visitErrorType, ErrorType)
    CG_STEP(visitFcnType, FcnType)
    CG_STEP(visitMethodType, MethodType)
    CG_STEP(visitStaticMatrixType, StaticMatrixType)
    CG_STEP(visitQyArrayType, PointerType)
    CG_STEP(visitBoolType, BoolType)
    CG_STEP(visitCharType, CharType)
    CG_STEP(visitGpuType, GpuType)
    CG_STEP(visitDoubleType, DoubleType)
    CG_STEP(visitFixptType, FixptType)
    CG_STEP(visitEnumType, EnumType)
    CG_STEP(visitIntegerType, IntegerType)
    CG_STEP(visitSingleType, SingleType)
    CG_STEP(visitJrkIntegerType, JrkIntegerType)
    CG_STEP(visitPointerType, PointerType)
    CG_STEP(visitReferenceType, ReferenceType)
    CG_STEP(visitStringType, StringType)
    CG_STEP(visitUnknownType, UnknownType)
    CG_STEP(visitSizeTType, UnknownType)
    CG_STEP(visitPtrDiffTType, UnknownType)
    CG_STEP(visitUntypedType, UntypedType)
    CG_STEP(visitVoidType, VoidType)
    CG_STEP(visitInferredType, InferredType)
    CG_STEP(visitAggregateType, AggregateType)
    CG_STEP(visitMatrixType, MatrixType)
    CG_STEP(visitScalarType, ScalarType)
    CG_STEP(visitQuasiNumericType, QuasiNumericType)
    CG_STEP(visitNumericType, NumericType)
    CG_STEP(visitAddressType, AddressType)
#undef CG_STEP
    std::string visitType(Type* aType) override {
        // The chain ends here without a call to the base. "done" then travels back through every
        // recorded override, so getting it from visit() shows that no step lost the result.
        path.push_back("visitType");
        reached = aType;
        return "done";
    }
};

// A visitor that overrides only visitType: every type reaches it unchanged.
class CatchAll : public SuperTypeVisitor<Type*> {
  protected:
    // Returning the argument lets the test check by pointer comparison that the defaults of all
    // other operations lead here.
    Type* visitType(Type* aType) override { return aType; }
};

// A type of a kind the table does not have.
class BogusType : public Type {
  public:
    // The kind goes to Type unchecked by this class, which lets a test build a type with a number
    // that no factory call would be asked for.
    BogusType(CG_Ctx* aCtx, int aKind) : Type(aCtx, aKind) {}
    Type* rebuild(TypeFactory&, const char*, Scope*, std::uint8_t) const override { return nullptr; }
};

// Joins the steps with single spaces and cuts the first five characters of each: {"visitBoolType",
// "visitType"} becomes "BoolType Type". Every entry must therefore start with "visit"; an empty
// path gives an empty string.
std::string join(const std::vector<std::string>& aPath) {
    std::string s;
    for (const std::string& p : aPath)
        s += (s.empty() ? "" : " ") + p.substr(5); // drop "visit"
    return s;
}

// The type is built by a callback and not stored, because the table is set up before the factory
// exists. `path` is written in the format that join() produces.
struct PathCase {
    const char* what;
    std::function<Type*(TypeFactory&)> make;
    const char* path;
};

// Each test gets a context of its own. Factories and types are locals of the test body, so they
// are gone before TearDown destroys the context they were made with.
class TypeVisitorTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(ctx); }
    CG_Ctx* ctx = nullptr;
};

// Each row gives the most specific operation first and "Type" last. A new kind needs a row here
// and, if it has its own operation, a CG_STEP line in PathVisitor; without that line the step
// would be missing from the recorded path.
TEST_F(TypeVisitorTest, EveryKindWalksItsSuperChain) {
    // The struct, union and class rows capture this array by reference, so it has to outlive the
    // loop that calls them. The field's type can stay null because the walk concerns the aggregate
    // itself.
    const AggregateTypeField fl[1] = {{"x", nullptr}};
    const std::vector<PathCase> cases = {
        {"bool", [](TypeFactory& f) { return f.boolType(); }, "BoolType QuasiNumericType ScalarType Type"},
        {"char", [](TypeFactory& f) { return f.charType(); }, "CharType QuasiNumericType ScalarType Type"},
        {"complex", [](TypeFactory& f) { return f.complexType(f.doubleType()); }, "ComplexType Type"},
        {"double", [](TypeFactory& f) { return f.doubleType(); },
         "DoubleType NumericType QuasiNumericType ScalarType Type"},
        {"dynamic matrix",
         [](TypeFactory& f) {
             const Size64 b[1] = {4};
             const bool v[1] = {true};
             return f.dynamicMatrixType(f.doubleType(), b, v, 1);
         },
         "DynamicMatrixType MatrixType Type"},
        {"enum",
         [](TypeFactory& f) {
             const EnumElement e[1] = {{"A", 0}};
             return f.enumType("E", e, 1);
         },
         "EnumType Type"},
        {"error", [](TypeFactory& f) { return f.errorType(); }, "ErrorType Type"},
        {"fixpt", [](TypeFactory& f) { return f.fixptTypeBinptScaling(true, 8, 1); },
         "FixptType NumericType QuasiNumericType ScalarType Type"},
        {"fcn", [](TypeFactory& f) { return f.fcnType({}, {}); }, "FcnType Type"},
        {"inferred", [](TypeFactory& f) { return f.inferredType(); },
         "InferredType NumericType QuasiNumericType ScalarType Type"},
        {"pointer", [](TypeFactory& f) { return f.pointerType(f.doubleType()); },
         "PointerType AddressType ScalarType Type"},
        {"host array", [](TypeFactory& f) { return f.qyArrayType(); },
         "QyArrayType PointerType AddressType ScalarType Type"},
        {"int (12)", [](TypeFactory& f) { return f.sint32T(); },
         "IntegerType NumericType QuasiNumericType ScalarType Type"},
        {"uint (20)", [](TypeFactory& f) { return f.uint8T(); },
         "IntegerType NumericType QuasiNumericType ScalarType Type"},
        {"single", [](TypeFactory& f) { return f.singleType(); },
         "SingleType NumericType QuasiNumericType ScalarType Type"},
        {"static matrix", [](TypeFactory& f) { return f.matrixType(f.doubleType(), {2}); },
         "StaticMatrixType MatrixType Type"},
        {"string", [](TypeFactory& f) { return f.stringType(); }, "StringType Type"},
        {"struct", [&](TypeFactory& f) { return f.structType("S", fl, 1); }, "StructType AggregateType Type"},
        {"jrk int", [](TypeFactory& f) { return f.jrkIntegerType(16); },
         "JrkIntegerType NumericType QuasiNumericType ScalarType Type"},
        {"union", [&](TypeFactory& f) { return f.unionType("U", fl, 1); }, "UnionType AggregateType Type"},
        {"unknown", [](TypeFactory& f) { return f.unknownType("FILE *"); }, "UnknownType Type"},
        {"size_t", [](TypeFactory& f) { return f.sizeTType(); }, "SizeTType UnknownType Type"},
        {"ptrdiff_t", [](TypeFactory& f) { return f.ptrDiffTType(); }, "PtrDiffTType UnknownType Type"},
        {"both size_t and ptrdiff_t", [](TypeFactory& f) { return f.unknownType("odd", true, true); },
         "SizeTType UnknownType Type"},
        {"untyped", [](TypeFactory& f) { return f.untypedType(); }, "UntypedType Type"},
        {"void", [](TypeFactory& f) { return f.voidType(); }, "VoidType Type"},
        {"class", [&](TypeFactory& f) { return f.classType("C", fl, 1); }, "ClassType AggregateType Type"},
        {"method", [&](TypeFactory& f) { return f.methodType(f.classType("C", fl, 1), f.fcnType({}, {})); },
         "MethodType Type"},
        {"gpu", [](TypeFactory& f) { return f.gpuType("dim3"); }, "GpuType ScalarType Type"},
        {"reference", [](TypeFactory& f) { return f.referenceType(f.doubleType()); },
         "ReferenceType AddressType ScalarType Type"},
    };
    TypeFactory f(ctx);
    // Declared outside the loop, so one check at the end covers the visits of all rows as well as
    // the making of their types.
    AssertionRecorder rec;
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        Type* t = c.make(f);
        // A fresh visitor per row, since path is never cleared and would otherwise still hold the
        // steps of the row before.
        PathVisitor v;
        EXPECT_EQ(v.visit(t), "done");
        EXPECT_EQ(join(v.path), c.path);
        EXPECT_EQ(v.reached, t);
        EXPECT_EQ(CatchAll().visit(t), t);
    }
    EXPECT_TRUE(rec.empty());
}

// Zero, negative and unassigned positive kinds must all end in a report and not in some operation.
TEST_F(TypeVisitorTest, KindsOutsideTheTableAreReported) {
    for (int kind : {0, 27, 31, -1, -32}) {
        SCOPED_TRACE(kind);
        BogusType t(ctx, kind);
        // Made anew for each kind, so the count below belongs to a single visit.
        AssertionRecorder rec;
        PathVisitor v;
        // The result is an empty string and not "done", and the path stays empty: even visitType,
        // the general fallback, is not reached for such a kind.
        EXPECT_EQ(v.visit(&t), "");
        EXPECT_TRUE(v.path.empty());
        // ASSERT leaves the test at once when the count is off; the content check below is made
        // only with exactly one report.
        ASSERT_EQ(rec.size(), 1u);
        // The number and the text are matched along with the file, so an edit to the visitor
        // header that changes either has to be repeated here.
        EXPECT_TRUE(rec.contains("voxr/export/include/voxr/visitor/typevisitor", 159,
                                 "Encountered a type that is not handled"));
    }
    // CatchAll would also return null if it were handed null, so the returned value alone proves
    // little; the single report shows that the null was noticed.
    AssertionRecorder rec;
    EXPECT_EQ(CatchAll().visit(nullptr), nullptr);
    EXPECT_EQ(rec.size(), 1u);
}

// Void visitors compile and dispatch too.
class CountNumeric : public SuperTypeVisitor<void> {
  public:
    // Both counters grow only in the overrides below, neither of which calls its base, so a
    // visited type is counted once.
    int numeric = 0, other = 0;

  protected:
    // Ending the walk here keeps numeric types out of `other`, which the step to visitType would
    // otherwise raise too.
    void visitNumericType(NumericType*) override { ++numeric; }
    void visitType(Type*) override { ++other; }
};

// Double and inferred pass through NumericType and give numeric == 2. Bool goes from
// QuasiNumericType to ScalarType without it, and the enum goes straight to Type, which gives other
// == 2.
TEST_F(TypeVisitorTest, VoidVisitor) {
    TypeFactory f(ctx);
    CountNumeric c;
    c.visit(f.doubleType());
    c.visit(f.inferredType());
    c.visit(f.boolType());
    c.visit(f.enumType("E", nullptr, 0));
    EXPECT_EQ(c.numeric, 2);
    EXPECT_EQ(c.other, 2);
}

} // namespace
