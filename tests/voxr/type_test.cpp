// IR types: every kind made by the factory, uniqueness per context, the class tree's isa tests,
// equality with each of its six options, sizes and the basic type tools.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/typetools.hpp"

namespace {

using namespace CG;

// Builds types through TypeFactory in a fresh context and checks what the rest of the code relies
// on: asking twice for the same type yields the same pointer, while a name, a qualifier, a scope
// or a struct tag yields another. Since pointer identity is that strict, the looser comparisons
// are tested apart, through equals with its options and through the C-style functions. One table
// with a maker for each kind drives both the uniqueness test and the class-tree test. The
// remaining tests cover sizes, including unknown ones, type tools and numeric bounds.
class TypeTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(ctx); }
    CG_Ctx* ctx = nullptr;
};

// One maker per kind; each makes the type from scratch, so calling it twice tests uniqueness.
struct KindCase {
    // The number expected from kind(), pinned here as a plain integer.
    int kind;
    // Name of the concrete class; kinds 12 and 20 share IntegerType, so the name alone does not
    // identify a kind.
    const char* cls;
    std::function<Type*(TypeFactory&)> make;
};

// Lists kinds 1 to 26 in order with no gaps. A new kind needs an entry here, a new count in the
// uniqueness test and an entry in the group map, where at() throws for a missing number.
std::vector<KindCase> kindCases() {
    return {
        {1, "BoolType", [](TypeFactory& f) { return f.boolType(); }},
        {2, "CharType", [](TypeFactory& f) { return f.charType(); }},
        {3, "ComplexType", [](TypeFactory& f) { return f.complexType(f.doubleType()); }},
        {4, "DoubleType", [](TypeFactory& f) { return f.doubleType(); }},
        {5, "DynamicMatrixType",
         [](TypeFactory& f) {
             // One fixed dimension of 1 and one of unknown size; only the second is flagged in the
             // array below.
             const Size64 b[2] = {1, Size64::unknown()};
             const bool v[2] = {false, true};
             return f.dynamicMatrixType(f.singleType(), b, v, 2);
         }},
        {6, "EnumType",
         [](TypeFactory& f) {
             // The values 1 and 4 are given explicitly and do not follow from the positions.
             const EnumElement e[2] = {{"Red", 1}, {"Green", 4}};
             return f.enumType("Color", e, 2, 1);
         }},
        {7, "ErrorType", [](TypeFactory& f) { return f.errorType(); }},
        {8, "FixptType", [](TypeFactory& f) { return f.fixptTypeBinptScaling(true, 16, 3); }},
        {9, "FcnType",
         [](TypeFactory& f) {
             return f.fcnType({f.doubleType(), f.sint32T()}, {f.boolType()});
         }},
        {10, "InferredType", [](TypeFactory& f) { return f.inferredType(); }},
        {11, "PointerType", [](TypeFactory& f) { return f.pointerType(f.charType()); }},
        {12, "IntegerType", [](TypeFactory& f) { return f.integerType(24, true); }},
        {13, "SingleType", [](TypeFactory& f) { return f.singleType(); }},
        {14, "StaticMatrixType",
         [](TypeFactory& f) {
             return f.matrixType(f.doubleType(), {2, 3});
         }},
        {15, "StringType", [](TypeFactory& f) { return f.stringType(); }},
        {16, "StructType",
         [](TypeFactory& f) {
             return f.structType("S", {{"a", f.sint32T()}, {"b", f.doubleType()}});
         }},
        {17, "JrkIntegerType", [](TypeFactory& f) { return f.jrkIntegerType(32); }},
        {18, "UnionType",
         [](TypeFactory& f) {
             const AggregateTypeField fl[2] = {{"i", f.sint32T()}, {"d", f.doubleType()}};
             return f.unionType("U", fl, 2);
         }},
        {19, "UnknownType", [](TypeFactory& f) { return f.unknownType("jmp_buf"); }},
        {20, "IntegerType", [](TypeFactory& f) { return f.integerType(24, false); }},
        {21, "UntypedType", [](TypeFactory& f) { return f.untypedType(); }},
        {22, "VoidType", [](TypeFactory& f) { return f.voidType(); }},
        {23, "ClassType",
         [](TypeFactory& f) {
             const AggregateTypeField fl[1] = {{"x", f.sint32T()}};
             return f.classType("C", fl, 1);
         }},
        {24, "MethodType",
         [](TypeFactory& f) {
             // Builds the class type afresh on each call; because types are unique, the method
             // type still gets the same class type both times.
             const AggregateTypeField fl[1] = {{"x", f.sint32T()}};
             return f.methodType(f.classType("C", fl, 1), f.fcnType({}, {f.voidType()}));
         }},
        {25, "GpuType", [](TypeFactory& f) { return f.gpuType("dim3"); }},
        {26, "ReferenceType", [](TypeFactory& f) { return f.referenceType(f.doubleType()); }},
    };
}

TEST_F(TypeTest, EveryKindIsMadeOnceAndHasItsClass) {
    TypeFactory f(ctx);
    const auto cases = kindCases();
    ASSERT_EQ(cases.size(), 26u);
    std::vector<Type*> seen;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.cls);
        Type* a = c.make(f);
        Type* b = c.make(f);
        ASSERT_NE(a, nullptr);
        // Pointer equality, which is stronger than equals: the second call must find the first
        // type again.
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->kind(), c.kind);
        EXPECT_STREQ(cg_type_kind_class_name(a->kind()), c.cls);
        EXPECT_EQ(a->ctx(), ctx);
        EXPECT_TRUE(a->equals(b));
        // Compares with every type made so far, so all 325 pairs among the 26 kinds are checked to
        // be unequal.
        for (Type* other : seen)
            EXPECT_FALSE(a->equals(other));
        seen.push_back(a);
    }
}

TEST_F(TypeTest, GroupTestsFollowTheClassTree) {
    // Expected membership: A aggregate, M matrix, S scalar, Q quasi-numeric, N numeric, D address.
    const std::map<int, std::string> groups = {
        {1, "SQ"},  {2, "SQ"}, {3, ""},     {4, "SQN"}, {5, "M"},    {6, ""},     {7, ""},
        {8, "SQN"}, {9, ""},   {10, "SQN"}, {11, "SD"}, {12, "SQN"}, {13, "SQN"}, {14, "M"},
        {15, ""},   {16, "A"}, {17, "SQN"}, {18, "A"},  {19, ""},    {20, "SQN"}, {21, ""},
        {22, ""},   {23, "A"}, {24, ""},    {25, "S"},  {26, "SD"},
    };
    TypeFactory f(ctx);
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.cls);
        Type* t = c.make(f);
        // Letters are appended in the fixed order A, M, S, Q, N, D, so the expected strings must
        // use that order too: a signed integer gives "SQN" and a pointer "SD".
        std::string got;
        if (AggregateType::isa(t))
            got += 'A';
        if (MatrixType::isa(t))
            got += 'M';
        if (ScalarType::isa(t))
            got += 'S';
        if (QuasiNumericType::isa(t))
            got += 'Q';
        if (NumericType::isa(t))
            got += 'N';
        if (AddressType::isa(t))
            got += 'D';
        EXPECT_EQ(got, groups.at(c.kind));
        // cast must give null in exactly the cases where isa says no.
        EXPECT_EQ(AggregateType::cast(t) != nullptr, AggregateType::isa(t));
        // Goes through the base object pointer, so the type has to be recognised without its
        // static type.
        EXPECT_EQ(Type::cast(static_cast<CG_Obj*>(t)), t);
    }
    // A null type belongs to no group; isa answers false and does not fail.
    EXPECT_FALSE(ScalarType::isa(nullptr));
    EXPECT_EQ(IntegerType::cast(f.doubleType()), nullptr);
}

TEST_F(TypeTest, ScalarsOfEveryWidthAndSignAreDistinct) {
    TypeFactory f(ctx);
    std::vector<Type*> all;
    // Eight widths with two signs make 16 types. Widths such as 7 and 33 show that the factory
    // does not round to a machine size.
    for (int bits : {1, 7, 8, 16, 32, 33, 64, 128})
        for (bool s : {true, false}) {
            IntegerType* t = f.integerType(bits, s);
            EXPECT_EQ(t->numBits(), bits);
            EXPECT_EQ(t->isSigned(), s);
            EXPECT_EQ(t->kind(), s ? TypeKind::SignedInteger : TypeKind::UnsignedInteger);
            for (Type* o : all)
                EXPECT_NE(o, t);
            all.push_back(t);
        }
    EXPECT_EQ(f.sint32T(), f.integerType(32, true));
    EXPECT_EQ(f.targetIntType(), f.sint32T());
    EXPECT_EQ(f.targetUlargestIntType(), f.uint64T());
    // Fixed point through the fixed-point layer's data type: the same type either way.
    EXPECT_EQ(f.fixptType(FXP::DataType::fixptT(true, 16, -3)), f.fixptTypeBinptScaling(true, 16, 3));
    EXPECT_NE(f.fixptTypeBinptScaling(true, 16, 3), f.fixptTypeBinptScaling(false, 16, 3));
    // The name shows 16 bits and a binary point of 3; the fixed-point layer writes the same
    // scaling as exponent -3, with the sign turned round.
    EXPECT_EQ(f.fixptTypeBinptScaling(true, 16, 3)->createStdName(), "sfix16_En3");
    EXPECT_EQ(f.quasiNumericType(FXP::DataType::singleT()), f.singleType());
    EXPECT_EQ(f.quasiNumericType(FXP::DataType::fixptT(false, 8, 0)), f.fixptTypeBinptScaling(false, 8, 0));
    // fixptType takes fixed-point data types only: a double gives null and one assertion, whereas
    // quasiNumericType above accepts a single.
    AssertionRecorder rec;
    EXPECT_EQ(f.fixptType(FXP::DataType::doubleT()), nullptr);
    EXPECT_EQ(rec.size(), 1u);
}

TEST_F(TypeTest, UniquenessIsPerContext) {
    CG_Ctx* other = cg_ctx_create();
    // Two factories on two contexts share nothing, so even the plain double type exists once in
    // each.
    TypeFactory f(ctx), g(other);
    EXPECT_NE(f.doubleType(), g.doubleType());
    EXPECT_EQ(g.doubleType()->ctx(), other);
    // g's types belong to this context and are not used after this point.
    cg_ctx_destroy(other);
}

TEST_F(TypeTest, QualifiersAndNamesMakeOtherTypes) {
    TypeFactory f(ctx);
    IntegerType* i = f.sint32T();
    Type* ro = f.makeReadOnly(i);
    EXPECT_NE(ro, i);
    EXPECT_TRUE(ro->isReadOnly());
    EXPECT_EQ(f.makeReadOnly(i), ro);
    // Making a read-only type read-only again returns the type itself.
    EXPECT_EQ(f.makeReadOnly(ro), ro);
    EXPECT_EQ(f.stripQualifiersHelper(ro), i);
    // Qualifiers add up: the volatile type made from ro is still read-only, and unqualified takes
    // both off at once.
    Type* cv = f.makeVolatile(ro);
    EXPECT_TRUE(cv->isReadOnly() && cv->isVolatile());
    EXPECT_EQ(cv->unqualified(), i);
    Type* named = f.renamed(i, "myint");
    EXPECT_NE(named, i);
    EXPECT_STREQ(named->name(), "myint");
    // unqualified also removes the name, not just const and volatile.
    EXPECT_EQ(named->unqualified(), i);
    EXPECT_EQ(IntegerType::cast(named)->numBits(), 32);
}

// One comparison: two types made from the factory and two sibling scopes, the options to use and
// the expected answer. Most makers ignore the scopes.
struct EqualsCase {
    const char* what;
    std::function<std::pair<Type*, Type*>(TypeFactory&, Scope*, Scope*)> make;
    TypeEqualsOptions options;
    bool expected;
};

// Turns a bit mask into the option struct; opt(6), for example, sets ignoreScopes and ignoreNames.
// The lowest bit works the other way round from the rest: it makes the comparison stricter, while
// the others loosen it.
TypeEqualsOptions opt(int aFlags) {
    TypeEqualsOptions o;
    o.dontIgnoreEnums = aFlags & 1;
    o.ignoreScopes = aFlags & 2;
    o.ignoreNames = aFlags & 4;
    o.ignoreDims = aFlags & 8;
    o.ignoreQualifiers = aFlags & 16;
    o.ignoreStructTags = aFlags & 32;
    return o;
}
// Must match the bits tested in opt. All six together make 63, the mask used by the case that
// mixes kinds.
constexpr int kEnums = 1, kScopes = 2, kNames = 4, kDims = 8, kQual = 16, kTags = 32;

// Same name and element names; the only difference is the value of B, 1 against 2.
std::pair<Type*, Type*> twoEnums(TypeFactory& f) {
    const EnumElement a[2] = {{"A", 0}, {"B", 1}};
    const EnumElement b[2] = {{"A", 0}, {"B", 2}};
    return {f.enumType("E", a, 2), f.enumType("E", b, 2)};
}
// Uses a factory of its own bound to the given scope, so equal fields in two scopes give two
// distinct struct types. The tag stays null unless a case needs it.
Type* structIn(TypeFactory& f, Scope* aScope, const char* aTag = nullptr) {
    TypeFactory g(f.ctx(), aScope);
    return g.structType("S", {{"a", f.sint32T()}, {"b", f.doubleType()}}, aTag);
}

TEST_F(TypeTest, EqualsHonoursEachOption) {
    Scope* s1 = ctx->rootScope()->createChild("s1");
    Scope* s2 = ctx->rootScope()->createChild("s2");
    const std::vector<EqualsCase> cases = {
        {"names strict",
         [](TypeFactory& f, Scope*, Scope*) {
             // The cast gives both halves of the pair the type Type*, as the maker's signature
             // needs.
             return std::pair(f.renamed(f.sint32T(), "n"), (Type*)f.sint32T());
         },
         opt(0), false},
        {"names ignored",
         [](TypeFactory& f, Scope*, Scope*) {
             return std::pair(f.renamed(f.sint32T(), "n"), (Type*)f.sint32T());
         },
         opt(kNames), true},
        {"names inside a pointer",
         [](TypeFactory& f, Scope*, Scope*) {
             // The name sits one level down, which shows that the option is applied to the
             // pointed-to types as well.
             return std::pair((Type*)f.pointerType(f.renamed(f.sint32T(), "n")),
                              (Type*)f.pointerType(f.sint32T()));
         },
         opt(kNames), true},
        {"field names always count",
         [](TypeFactory& f, Scope*, Scope*) {
             // Both structs are unnamed, so the field name is the only difference; ignoring names
             // covers type names, not fields.
             return std::pair((Type*)f.structType(nullptr, {{"a", f.sint32T()}}),
                              (Type*)f.structType(nullptr, {{"b", f.sint32T()}}));
         },
         opt(kNames | kScopes), false},
        {"scopes strict",
         [](TypeFactory& f, Scope* a, Scope* b) { return std::pair(structIn(f, a), structIn(f, b)); }, opt(0),
         false},
        {"scopes ignored",
         [](TypeFactory& f, Scope* a, Scope* b) { return std::pair(structIn(f, a), structIn(f, b)); },
         opt(kScopes), true},
        {"dims strict",
         [](TypeFactory& f, Scope*, Scope*) {
             // Both shapes hold 6 elements, so only the order of the dimensions tells the types
             // apart.
             return std::pair((Type*)f.matrixType(f.doubleType(), {2, 3}),
                              (Type*)f.matrixType(f.doubleType(), {3, 2}));
         },
         opt(0), false},
        {"dims ignored",
         [](TypeFactory& f, Scope*, Scope*) {
             return std::pair((Type*)f.matrixType(f.doubleType(), {2, 3}),
                              (Type*)f.matrixType(f.doubleType(), {3, 2}));
         },
         opt(kDims), true},
        {"dims ignored, base still counts",
         [](TypeFactory& f, Scope*, Scope*) {
             // Equal shapes with different element types: ignoring dimensions must not hide the
             // base.
             return std::pair((Type*)f.matrixType(f.doubleType(), {2}),
                              (Type*)f.matrixType(f.singleType(), {2}));
         },
         opt(kDims), false},
        {"qualifiers strict",
         [](TypeFactory& f, Scope*, Scope*) {
             return std::pair(f.makeReadOnly(f.doubleType()), (Type*)f.doubleType());
         },
         opt(0), false},
        {"qualifiers ignored",
         [](TypeFactory& f, Scope*, Scope*) {
             return std::pair(f.makeReadOnly(f.doubleType()), (Type*)f.doubleType());
         },
         opt(kQual), true},
        {"struct tags strict",
         [](TypeFactory& f, Scope* a, Scope*) {
             // Both structs are made in the same scope, so the tag alone separates them.
             return std::pair(structIn(f, a, "t1"), structIn(f, a, "t2"));
         },
         opt(0), false},
        {"struct tags ignored",
         [](TypeFactory& f, Scope* a, Scope*) {
             return std::pair(structIn(f, a, "t1"), structIn(f, a, "t2"));
         },
         opt(kTags), true},
        {"enums ignored by default", [](TypeFactory& f, Scope*, Scope*) { return twoEnums(f); }, opt(0),
         true},
        {"enums compared", [](TypeFactory& f, Scope*, Scope*) { return twoEnums(f); }, opt(kEnums), false},
        {"kinds never mix",
         [](TypeFactory& f, Scope*, Scope*) { return std::pair((Type*)f.sint32T(), (Type*)f.uint32T()); },
         opt(63), false},
        {"unknown types are their names",
         [](TypeFactory& f, Scope*, Scope*) {
             // The name is all there is to such a type, so it counts even when names are ignored.
             return std::pair((Type*)f.unknownType("FILE *"), (Type*)f.unknownType("jmp_buf"));
         },
         opt(kNames), false},
    };
    TypeFactory f(ctx);
    for (const EqualsCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto [a, b] = c.make(f, s1, s2);
        // The two must be different objects, since comparing a type with itself would prove
        // nothing about the options.
        ASSERT_NE(a, b);
        EXPECT_EQ(a->equals(b, c.options), c.expected);
        // The answer must not depend on which type is asked.
        EXPECT_EQ(b->equals(a, c.options), c.expected);
        // The positional spelling agrees with the option struct.
        const TypeEqualsOptions& o = c.options;
        // The six flags are passed by position and all are bool, so a swapped pair would still
        // compile; the table catches it.
        EXPECT_EQ(a->equals(b, o.dontIgnoreEnums, o.ignoreScopes, o.ignoreNames, o.ignoreDims,
                            o.ignoreQualifiers, o.ignoreStructTags),
                  c.expected);
    }
    EXPECT_FALSE(f.doubleType()->equals(nullptr));
    // 1 accepts a type that differs only in its name and 0 does not.
    EXPECT_TRUE(TypeEquality(1).equal(f.renamed(f.sint32T(), "n"), f.sint32T()));
    EXPECT_FALSE(TypeEquality(0).equal(f.renamed(f.sint32T(), "n"), f.sint32T()));
}

TEST_F(TypeTest, Size64KeepsUnknownThroughArithmetic) {
    const Size64 u = Size64::unknown();
    EXPECT_FALSE(u.isKnown());
    // Unknown reads back as -1, the same number that stands for an unknown dimension in the matrix
    // tests.
    EXPECT_EQ(u.toInt64(), -1);
    EXPECT_EQ(Size64(3) + Size64(4), Size64(7));
    EXPECT_FALSE((Size64(3) + u).isKnown());
    // Unknown times 0 stays unknown; there is no shortcut to 0.
    EXPECT_FALSE((u * Size64(0)).isKnown());
    EXPECT_EQ(u, Size64::unknown());
    EXPECT_TRUE(Size64(5).isAtLeast(5));
    // An unknown size on either side makes isAtLeast false, even against 0, so true means that the
    // bound is known to hold.
    EXPECT_FALSE(u.isAtLeast(0));
    EXPECT_FALSE(Size64(5).isAtLeast(u));
    AssertionRecorder rec;
    // 2 to the power of 40 does not fit a 32-bit int, so the result is 0 together with one
    // assertion.
    EXPECT_EQ(Size64(std::int64_t(1) << 40).toInt(), 0);
    EXPECT_EQ(rec.size(), 1u);
    u.assertKnownI();
    EXPECT_EQ(rec.size(), 2u);
}

TEST_F(TypeTest, CompileTimeSizes) {
    TypeFactory f(ctx);
    EXPECT_EQ(f.boolType()->compileTimeSize(), Size64(1));
    // 24 bits need 3 bytes but are stored in 4; in the same way 65 bits take 16 bytes.
    EXPECT_EQ(f.integerType(24, true)->compileTimeSize(), Size64(4));
    EXPECT_EQ(f.integerType(65, false)->compileTimeSize(), Size64(16));
    EXPECT_EQ(f.doubleType()->compileTimeSize(), Size64(8));
    EXPECT_EQ(f.complexType(f.singleType())->compileTimeSize(), Size64(8));
    // 2 times 3 elements of 2 bytes each make 12.
    EXPECT_EQ(f.matrixType(f.sint16T(), {2, 3})->compileTimeSize(), Size64(12));
    // A single unknown dimension makes the whole size unknown. The struct below has 1 byte, 7 of
    // padding and 8 for the double, which makes 16.
    EXPECT_FALSE(f.matrixType(f.doubleType(), {2, -1})->compileTimeSize().isKnown());
    // {char; double} is padded to the double's alignment.
    EXPECT_EQ(f.structType("P", {{"c", f.charType()}, {"d", f.doubleType()}})->compileTimeSize(), Size64(16));
    EXPECT_FALSE(f.voidType()->compileTimeSize().isKnown());
}

TEST_F(TypeTest, MatricesAndSymbolicSizes) {
    TypeFactory f(ctx);
    SymbolicSizeFactory sf(ctx);
    // Symbolic sizes are unique as well, so they can be compared by pointer.
    EXPECT_EQ(sf.size64(4), sf.size64(4));
    const SymbolicSize* n = sf.named("N", 10);
    EXPECT_EQ(n, sf.named("N", 10));
    EXPECT_EQ(n->upperBound(), Size64(10));
    // The bound of 10 is only a limit; the value of N itself remains unknown.
    EXPECT_FALSE(n->value().isKnown());
    // Constant symbolic sizes are the plain sizes.
    const SymbolicSize* c[2] = {sf.size64(2), sf.size64(3)};
    // Both sizes are constants, so this has to find the very type made from the plain numbers.
    EXPECT_EQ(f.matrixType(f.doubleType(), c, 2), f.matrixType(f.doubleType(), {2, 3}));
    const SymbolicSize* s[2] = {n, sf.size64(3)};
    StaticMatrixType* m = f.matrixType(f.doubleType(), s, 2);
    // Neither type has a known first dimension, but one refers to N and the other to nothing, so
    // they must stay two types.
    EXPECT_NE(m, f.matrixType(f.doubleType(), {-1, 3}));
    EXPECT_EQ(m->symbolicDimension(0), n);
    EXPECT_FALSE(m->numElements().isKnown());
    StaticMatrixType* v = f.vectorType(f.doubleType(), 5);
    EXPECT_TRUE(v->isVector());
    EXPECT_EQ(v->numElements(), Size64(5));
    EXPECT_EQ(f.matrixTypeNewBase(v, f.singleType())->base(), f.singleType());
    // sameShape looks at the dimensions and not at the element type, which has just changed from
    // double to single.
    EXPECT_TRUE(v->sameShape(f.matrixTypeNewBase(v, f.singleType())));
}

TEST_F(TypeTest, TypeToolsStripAndReplace) {
    TypeFactory f(ctx);
    // Two layers over single, so each stripping function can be seen to stop at its own depth.
    Type* cm = f.matrixType(f.complexType(f.singleType()), {4});
    EXPECT_EQ(TypeTools::stripMatrix(cm), f.complexType(f.singleType()));
    EXPECT_EQ(TypeTools::stripMatrixAndComplex(cm), f.singleType());
    EXPECT_EQ(TypeTools::scalarBase(cm), f.singleType());
    EXPECT_TRUE(TypeTools::isComplexOrComplexMatrix(cm));
    EXPECT_TRUE(TypeTools::containsAnyComplexType(f.structType("W", {{"z", cm}})));
    // The complex layer goes too: the result is a matrix of double, not of complex double.
    EXPECT_EQ(TypeTools::replaceBase(cm, f.doubleType()), f.matrixType(f.doubleType(), {4}));
    Type* p = f.pointerType(f.sint32T());
    EXPECT_EQ(TypeTools::stripPointer(p), f.sint32T());
    // Replaces what is pointed to and keeps the read-only qualifier on the pointer.
    EXPECT_EQ(TypeTools::replaceBase(f.makeReadOnly(p), f.doubleType()),
              f.makeReadOnly(f.pointerType(f.doubleType())));
    EXPECT_TRUE(TypeTools::isSizeT(f.sizeTType()));
    EXPECT_TRUE(TypeTools::isPtrDiffT(f.ptrDiffTType()));
    // The two types must stay distinguishable from each other.
    EXPECT_FALSE(TypeTools::isSizeT(f.ptrDiffTType()));
    EXPECT_TRUE(TypeTools::isFloatType(f.singleType()));
    EXPECT_FALSE(TypeTools::isFloatType(f.fixptTypeBinptScaling(true, 8, 2)));
    EXPECT_TRUE(TypeTools::typeFitsInType(f.sint16T(), f.sint32T()));
    // An unsigned 32-bit value goes up to 4294967295, past the signed limit of 2147483647, so
    // equal width is not enough.
    EXPECT_FALSE(TypeTools::typeFitsInType(f.uint32T(), f.sint32T()));
    EXPECT_TRUE(PointerType::isanQyArrayType(f.qyArrayType()));
    // An ordinary void pointer must not be mistaken for the special pointer type checked just
    // above.
    EXPECT_FALSE(PointerType::isanQyArrayType(f.pointerType(f.voidType())));
}

TEST_F(TypeTest, NumericBoundsComeFromTheFixedPointLayer) {
    TypeFactory f(ctx);
    EXPECT_EQ(f.sint8T()->minToDouble(), -128.0);
    EXPECT_EQ(f.integerType(8, false)->maxToDouble(), 255.0);
    // 127 is the largest signed 8-bit value and 128 the first outside. Both are passed as doubles,
    // so contains goes by the value and not by the argument's type.
    EXPECT_TRUE(f.integerType(8, true)->contains(
        FXP::DataValue::fromDouble(FXP::DataType::doubleT(), 127, FXP::MathMode())));
    EXPECT_FALSE(f.integerType(8, true)->contains(
        FXP::DataValue::fromDouble(FXP::DataType::doubleT(), 128, FXP::MathMode())));
    // The largest stored integer is 255 and the 4 fraction bits divide it by 16, giving 15.9375.
    EXPECT_EQ(f.fixptTypeBinptScaling(false, 8, 4)->maxToDouble(), 255.0 / 16);
}

} // namespace

namespace {

TEST_F(TypeTest, PredefinedTypesAndTypeKindsAreTwoNumberings) {
    TypeFactory f(ctx);
    EXPECT_EQ(cg_ctx_type(ctx, 1), f.voidType());
    EXPECT_EQ(cg_ctx_type(ctx, 2), f.singleType());
    EXPECT_EQ(cg_ctx_type(ctx, 3), f.doubleType());
    EXPECT_EQ(cg_ctx_type(ctx, 6), f.sint32T());
    EXPECT_EQ(cg_ctx_type(ctx, 9), f.uint16T());
    EXPECT_EQ(cg_ctx_type(ctx, 12), f.boolType());
    EXPECT_EQ(cg_ctx_type(ctx, 13), f.charType());
    EXPECT_EQ(cg_ctx_type(ctx, 14), f.stringType());
    EXPECT_EQ(cg_ctx_type(ctx, 19), f.targetIntType());
    EXPECT_EQ(cg_ctx_type(ctx, 23), f.qyArrayType());
    // Numbers 2 and 24 both lead to the single type, so the numbering does not map one to one onto
    // types.
    EXPECT_EQ(cg_ctx_type(ctx, 24), f.singleType());
    // Valid numbers lie between 0 and 34, with both ends outside and giving null.
    EXPECT_EQ(cg_ctx_type(ctx, 0), nullptr);
    EXPECT_EQ(cg_ctx_type(ctx, 34), nullptr);
    // The boolean type is predefined number 12 and of class kind 1.
    EXPECT_EQ(cg_ctx_type_index(ctx, f.boolType()), 12);
    EXPECT_EQ(f.boolType()->kind(), TypeKind::Bool);
    // 0 means that the type is not a predefined one, which fits with 0 not being a valid number
    // above.
    EXPECT_EQ(cg_ctx_type_index(ctx, f.complexType(f.doubleType())), 0);
}

TEST_F(TypeTest, CStyleQuestions) {
    TypeFactory f(ctx);
    // With no fraction bits a fixed-point type counts as integral; a single fraction bit ends
    // that.
    EXPECT_TRUE(cg_type_is_integral(f.fixptTypeBinptScaling(true, 8, 0)));
    EXPECT_FALSE(cg_type_is_integral(f.fixptTypeBinptScaling(true, 8, 1)));
    EXPECT_TRUE(cg_type_is_integral_or_boolean(f.boolType()));
    EXPECT_TRUE(cg_type_contains_fixed_point_type(f.matrixType(f.fixptTypeBinptScaling(true, 8, 1), {2})));
    // A dynamic matrix counts under the wide question but not under the narrow one, so callers
    // have to choose the one they mean.
    EXPECT_TRUE(cg_type_is_any_matrix(f.dynamicMatrixType(f.doubleType(), nullptr, nullptr, 0)));
    EXPECT_FALSE(cg_type_is_matrix(f.dynamicMatrixType(f.doubleType(), nullptr, nullptr, 0)));
    // An unknown dimension gives a length of -1, so callers must check for it before using the
    // length as a count.
    EXPECT_EQ(cg_type_matrix_length(f.matrixType(f.doubleType(), {2, -1})), -1);
    EXPECT_EQ(cg_type_nbits(f.uint16T()), 16);
    // Takes off the read-only qualifier and the name in one step.
    EXPECT_EQ(cg_type_plain_type(f.makeReadOnly(f.renamed(f.sint8T(), "byte"))), f.sint8T());
    EXPECT_EQ(cg_type_numeric(ctx, false, 64), f.uint64T());
    // The name goes on a returned type and sint8T itself stays unnamed, which is why the strict
    // comparison below tells the two apart and the structural one does not.
    EXPECT_STREQ(cg_type_set_name(f.sint8T(), "byte")->name(), "byte");
    EXPECT_TRUE(cg_type_equals_type_structural(cg_type_set_name(f.sint8T(), "byte"), f.sint8T()));
    EXPECT_FALSE(cg_type_equals_type(cg_type_set_name(f.sint8T(), "byte"), f.sint8T()));
    // The C-style question may be asked about null and answers no.
    EXPECT_FALSE(cg_type_is_bool(nullptr));
}

} // namespace

namespace {

// Wide types take their scratch space from a pool rather than the stack; they are unique all the same.
TEST_F(TypeTest, WideTypesAreUniqueToo) {
    TypeFactory f(ctx);
    std::vector<std::string> names;
    std::vector<AggregateTypeField> fields;
    std::vector<Type*> inputs;
    std::vector<Size64> dims;
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(i));
        // Odd positions are double and even ones sint32, so the last one, 39, has to be a double
        // in the checks below.
        inputs.push_back(i % 2 ? (Type*)f.doubleType() : (Type*)f.sint32T());
        dims.push_back(1);
    }
    // A second loop, because the fields keep c_str() pointers: adding more names could move the
    // strings, and short ones store their text inside the string object.
    for (int i = 0; i < 40; ++i)
        fields.push_back({names[i].c_str(), inputs[i]});
    StructType* s = f.structType("Wide", fields.data(), 40);
    EXPECT_EQ(s, f.structType("Wide", fields.data(), 40));
    // Looks at the last field, so a list cut short on the way would show.
    EXPECT_EQ(s->fieldIndex("f39"), 39);
    EXPECT_EQ(s->fieldType(39), f.doubleType());
    FcnType* fn = f.fcnType(inputs.data(), 40, inputs.data(), 1);
    EXPECT_EQ(fn, f.fcnType(inputs.data(), 40, inputs.data(), 1));
    EXPECT_EQ(fn->inputType(39), f.doubleType());
    // All 40 dimensions are 1, so the product stays 1 however many there are.
    StaticMatrixType* m = f.matrixType(f.doubleType(), dims.data(), 40);
    EXPECT_EQ(m->numElements(), Size64(1));
    // Replacing the base must carry over all 40 dimensions.
    EXPECT_EQ(MatrixType::cast(TypeTools::replaceBase(m, f.singleType()))->numDimensions(), 40);
}

} // namespace
