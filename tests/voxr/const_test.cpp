// IR constants and values: a constant of each kind (its kind is its type's), uniqueness per context,
// numbers compared across types, native readings with their checked conversions, and values.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;

// GoogleTest builds a new fixture for each test, so every test starts with its own context. Since
// constants are unique per context, nothing one test makes can be found by the lookups of another.
class ConstTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        // The pool is made from the context, so the context has to exist first.
        pool = cg_pool_create(ctx);
    }
    // The locals of a test body, its Ref<Value> holders included, are gone before TearDown runs,
    // so no holder outlives the context it came from.
    void TearDown() override { cg_ctx_destroy(ctx); }
    CG_Ctx* ctx = nullptr;
    // Holds the Values that tests make. Constants do not go here: they live in the context's own
    // constPool().
    MemPool* pool = nullptr;
};

// One row of the table of kinds. The constant is given as a function because the table is built
// without a context, and because the test calls it twice to see that both calls return the same
// pointer.
struct ConstCase {
    const char* what;
    std::function<Const*(ConstFactory&, TypeFactory&)> make;
    bool (*isa)(const CG_Obj*);
};

// Makers must be repeatable and must differ from one another: the test asks each one twice for the
// same constant and then compares the result with those of all earlier rows. The two IntegerConst
// rows therefore differ in both type and number.
std::vector<ConstCase> constCases() {
    return {
        {"bool", [](ConstFactory& c, TypeFactory&) { return c.boolConst(true); }, BoolConst::isa},
        {"char", [](ConstFactory& c, TypeFactory&) { return c.charConst('x'); }, CharConst::isa},
        {"complex",
         [](ConstFactory& c, TypeFactory& t) { return c.complexConst(t.complexType(t.doubleType()), 1, -2); },
         ComplexConst::isa},
        {"double", [](ConstFactory& c, TypeFactory&) { return c.doubleConst(2.5); }, DoubleConst::isa},
        {"enum",
         [](ConstFactory& c, TypeFactory& t) {
             const EnumElement e[2] = {{"A", 3}, {"B", 7}};
             return c.enumConst(t.enumType("E", e, 2), 1);
         },
         EnumConst::isa},
        {"fixpt",
         [](ConstFactory& c, TypeFactory& t) {
             // With 4 fraction bits 1.25 is stored as 20 (1.25 * 16), so the constant holds it
             // without rounding.
             return c.fixptConst(t.fixptTypeBinptScaling(true, 16, 4), 1.25);
         },
         FixptConst::isa},
        {"pointer", [](ConstFactory& c, TypeFactory&) { return c.nullPointerToVoidConst(); },
         PointerConst::isa},
        {"host array",
         [](ConstFactory& c, TypeFactory&) {
             // Static, so that both calls of the maker pass the same address. With an automatic
             // variable the address could change between calls and the uniqueness check would
             // fail.
             static int h;
             return c.qyArrayConst(&h);
         },
         QyArrayConst::isa},
        {"int", [](ConstFactory& c, TypeFactory&) { return c.signedInt32Const(-5); }, IntegerConst::isa},
        {"single", [](ConstFactory& c, TypeFactory&) { return c.singleConst(0.5f); }, SingleConst::isa},
        {"matrix",
         [](ConstFactory& c, TypeFactory& t) {
             // The elements are themselves constants of the matrix's element type, and the count
             // passed with them matches the {2} of that type.
             Const* e[2] = {c.doubleConst(1), c.doubleConst(2)};
             return c.matrixConst(t.matrixType(t.doubleType(), {2}), e, 2);
         },
         StaticMatrixConst::isa},
        {"string", [](ConstFactory& c, TypeFactory&) { return c.stringConst("hello"); }, StringConst::isa},
        {"struct",
         [](ConstFactory& c, TypeFactory& t) {
             // Fields follow the order of the struct type's members: the int32 1 goes to "a", the
             // double 2 to "b".
             Const* f[2] = {c.signedInt32Const(1), c.doubleConst(2)};
             return c.structConst(t.structType("S", {{"a", t.sint32T()}, {"b", t.doubleType()}}), f, 2);
         },
         StructConst::isa},
        {"jrk int",
         [](ConstFactory& c, TypeFactory& t) { return c.jrkIntegerConst(t.jrkIntegerType(16), 9); },
         JrkIntegerConst::isa},
        {"uint", [](ConstFactory& c, TypeFactory&) { return c.unsignedInt32Const(7); }, IntegerConst::isa},
    };
}

// Runs every row through the same checks, then looks at the class names by kind and at how the isa
// tests nest.
TEST_F(ConstTest, EachKindHasItsClassAndItsTypesKind) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    std::vector<Const*> seen;
    for (const ConstCase& k : constCases()) {
        SCOPED_TRACE(k.what);
        Const* a = k.make(c, t);
        ASSERT_NE(a, nullptr);
        // Pointer equality is the test of uniqueness here: the second call has to find the first
        // constant, not make an equal one beside it.
        EXPECT_EQ(a, k.make(c, t)); // unique
        EXPECT_TRUE(k.isa(a));
        EXPECT_EQ(a->kind(), a->type()->kind());
        EXPECT_EQ(a->ctx(), ctx);
        // The constant belongs to the context's constant pool, not to the fixture's pool, so
        // callers do not delete it.
        EXPECT_EQ(mempool_of(a), ctx->constPool());
        // The new constant joins the list after this loop, so it is not compared with itself and
        // each pair of rows is compared once.
        for (Const* o : seen)
            EXPECT_NE(o, a);
        seen.push_back(a);
    }
    // The lookup accepts a named kind or a plain number, and two numbers may share a class, as 12
    // and 20 do. Some kinds have no name here and give null, TypeKind::Complex among them, so a
    // caller must check the result before using it as a string.
    EXPECT_STREQ(cg_const_kind_class_name(ConstKind::Bool), "BoolConst");
    EXPECT_STREQ(cg_const_kind_class_name(12), "IntegerConst");
    EXPECT_STREQ(cg_const_kind_class_name(20), "IntegerConst");
    EXPECT_STREQ(cg_const_kind_class_name(9), "Fcn");
    EXPECT_EQ(cg_const_kind_class_name(TypeKind::Complex), nullptr);
    EXPECT_EQ(cg_const_kind_class_name(TypeKind::DynamicMatrix), nullptr);
    // The class tests see the tree.
    EXPECT_TRUE(NumericConst::isa(c.fixptConst(t.fixptTypeBinptScaling(true, 8, 0), 1)));
    // Bool sits outside the numeric branch, and char is checked at the wider quasi-numeric level.
    // A pointer is a scalar, while a string is not.
    EXPECT_FALSE(NumericConst::isa(c.boolConst(true)));
    EXPECT_TRUE(QuasiNumericConst::isa(c.charConst(0)));
    EXPECT_TRUE(ScalarConst::isa(c.nullPointerToVoidConst()));
    EXPECT_FALSE(ScalarConst::isa(c.stringConst("s")));
    // A host array constant also passes as a pointer constant, but not the other way round. Both
    // addresses here are null, so it is not the address that tells the two classes apart.
    EXPECT_TRUE(PointerConst::isa(c.qyArrayConst(nullptr)));
    EXPECT_FALSE(QyArrayConst::isa(c.nullPointerToVoidConst()));
}

// A constant's identity is made of its type, its exact value and its user name. Two requests that
// differ in one of these must give two pointers, and two that agree in all of them must give one.
TEST_F(ConstTest, UniquenessKeepsDistinctValuesApart) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares unequal to itself, so a lookup that matched values with == would miss here and
    // make a new constant at each request.
    EXPECT_EQ(c.doubleConst(nan), c.doubleConst(nan));
    // -0.0 and +0.0 are the same number but not the same constant: 1/x tells them apart.
    EXPECT_NE(c.doubleConst(-0.0), c.doubleConst(0.0));
    // The sign bit is read directly because -0.0 == 0.0 holds and an ordinary comparison could not
    // show that the sign was lost.
    EXPECT_TRUE(std::signbit(c.doubleConst(-0.0)->toDouble()));
    EXPECT_NE(c.signedInt32Const(1), c.unsignedInt32Const(1));
    // The name is part of the identity: the named 1 and the plain 1 are two constants, and asking
    // for the same name again finds the first.
    EXPECT_NE(c.doubleConst(1, "one"), c.doubleConst(1));
    EXPECT_EQ(c.doubleConst(1, "one"), c.doubleConst(1, "one"));
    EXPECT_TRUE(c.doubleConst(1, "one")->isUserNamed());
    // Names count in equals() unless the caller passes IGNORE_NAMES, as the default call after
    // this one shows.
    EXPECT_TRUE(c.doubleConst(1, "one")->equals(c.doubleConst(1), Const::IGNORE_NAMES, Const::IGNORE_SCOPES));
    EXPECT_FALSE(c.doubleConst(1, "one")->equals(c.doubleConst(1)));
    // Renaming to null gives back the plain constant that already stands for the value, not a
    // nameless copy of the named one.
    EXPECT_EQ(c.renameConst(c.doubleConst(1, "one"), nullptr), c.doubleConst(1));
    // Integers keep the low bits of their width, as C converts.
    EXPECT_EQ(c.integerConst(t.uint8T(), 257), c.integerConst(t.uint8T(), 1));
    // 255 is 0xFF, whose top bit is the sign bit of an 8-bit signed type, so it reads back as -1.
    EXPECT_EQ(c.integerConst(t.sint8T(), 255)->toInt(), -1);
}

// A constant keeps a one-word value in itself and a wider one beside it in the constant pool: every bit of
// either comes back, values that differ only above the low word stay apart, and a probe's copy of a wide
// value goes back to the pool instead of piling up there.
TEST_F(ConstTest, ValuesOfEveryWidthComeBackWhole) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    const std::uint64_t ones = ~std::uint64_t(0);
    struct Case {
        const char* what;
        QuasiNumericType* type;
        // Lowest word first: {0, 1} is 2^64.
        std::vector<std::uint64_t> limbs; // the stored integer; unused for floating types
        double number;                    // of floating types
    };
    // The values must all give different constants, since each is compared with those made before
    // it. Negative integers are written sign-extended over whole words, so int8 -1 is 64 ones and
    // int65 -1 is two such words. A 200-bit number takes four words with 8 bits in the last; 0x55
    // leaves the top one of these clear, so the number is positive.
    const std::vector<Case> cases = {
        {"double -0", t.doubleType(), {}, -0.0},
        {"double NaN", t.doubleType(), {}, std::numeric_limits<double>::quiet_NaN()},
        {"single", t.singleType(), {}, 0.1f},
        {"int8 -1", t.sint8T(), {ones}, 0},
        {"uint64 max", t.integerType(64, false), {ones}, 0},
        {"int64 min", t.sint64T(), {std::uint64_t(1) << 63}, 0},
        {"int65 2^64", t.integerType(65, true), {0, 1}, 0},
        {"int65 -1", t.integerType(65, true), {ones, ones}, 0},
        {"uint128 high word only", t.integerType(128, false), {0, 0x8000000000000001ull}, 0},
        {"uint128 low word only", t.integerType(128, false), {5, 0}, 0},
        {"fixpt 200 bits", t.fixptTypeBinptScaling(true, 200, 7), {3, 0, 0, 0x55}, 0},
        {"fixpt 64 bits", t.fixptTypeBinptScaling(false, 64, -3), {ones - 4}, 0},
        {"fixpt 16 bits, exponent -20", t.fixptType(true, 16, 1.0, -20, 0.0, false), {ones - 7}, 0},
        // One word of a type that scales or shifts: the type does not fit beside the value.
        {"fixpt 16 bits, slope 1.25 bias -3", t.fixptType(true, 16, 1.25, 2, -3.0, false), {ones - 1}, 0},
        {"fixpt 8 bits, bias -0", t.fixptType(false, 8, 1.0, 0, -0.0, false), {200}, 0},
    };
    std::vector<Const*> made;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const FXP::DataType dt = k.type->fxpType();
        // Floating types are built from a double, all others from their raw words. For the single
        // row, 0.1f was widened to double without loss, so converting it back to single gives the
        // same float.
        const FXP::DataValue v = dt.isFloat() ? FXP::DataValue::fromDouble(dt, k.number, ConstFactory::defaultMathMode())
                                              : FXP::DataValue::fromStoredBits(dt, k.limbs.data(),
                                                                               static_cast<int>(k.limbs.size()));
        auto* q = QuasiNumericConst::cast(c.quasiNumericConst(k.type, v));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->fxpType() == dt);
        EXPECT_EQ(q->fxpValue().toString(), v.toString());
        // Floating values are compared as bit patterns, because with == a NaN would fail against
        // itself and -0.0 would pass for +0.0. For the other types the stored words are compared,
        // so a lost high word shows.
        if (dt.isFloat())
            EXPECT_EQ(std::bit_cast<std::uint64_t>(q->fxpValue().toDouble()), std::bit_cast<std::uint64_t>(v.toDouble()));
        else
            EXPECT_EQ(q->fxpValue().getFatVal().fBits, v.getFatVal().fBits);
        // Asked again, the same constant, and the pool holds no more blocks than before.
        const unsigned long long blocks = mempool_live_blocks(ctx->constPool());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.quasiNumericConst(k.type, v), q);
        EXPECT_EQ(mempool_live_blocks(ctx->constPool()), blocks);
        for (Const* o : made)
            EXPECT_NE(o, q);
        made.push_back(q);
    }
}

// A constant keeps its one-word value's type as a number of one byte: past as many types as those
// numbers can tell apart, values still come back whole in their own types, and so do the ones made
// first, once the numbers are all taken.
TEST_F(ConstTest, ValuesOfMoreTypesThanTheTypeNumbersHoldComeBackWhole) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    struct Made {
        QuasiNumericConst* k;
        FXP::DataType type;
        FXP::DataValue value;
    };
    std::vector<Made> made;
    // 30 widths by 10 scalings give 300 different types, more than the 256 that one byte can
    // number.
    for (int w = 8; w < 38; ++w)
        for (int e = -5; e < 5; ++e) {
            QuasiNumericType* type = t.fixptTypeBinptScaling((w + e) % 2 == 0, w, e);
            const FXP::DataType dt = type->fxpType();
            // Mixes width and scaling into the value so that neighbouring types tend to hold
            // different numbers, then masks it to w - 1 bits, which keeps the top bit clear. For w
            // = 12 and e = 0 this is 0xC05 & 0x7FF = 0x405.
            const std::uint64_t bits = (std::uint64_t(w) << 8 | std::uint64_t(e + 5)) & ((std::uint64_t(1) << (w - 1)) - 1);
            const FXP::DataValue v = FXP::DataValue::fromStoredBits(dt, &bits, 1);
            auto* q = QuasiNumericConst::cast(c.quasiNumericConst(type, v));
            ASSERT_NE(q, nullptr);
            // Type and value are kept beside the constant, so the second pass compares with what
            // was asked for and not with something read from the constant itself.
            made.push_back({q, dt, v});
        }
    // Guards the test's own premise: if the loops were narrowed to 256 types or fewer, the checks
    // below could pass without the type numbers ever running out.
    ASSERT_GT(made.size(), 256u);
    for (const Made& m : made) {
        SCOPED_TRACE(m.type.toString());
        EXPECT_TRUE(m.k->fxpType() == m.type);
        EXPECT_EQ(m.k->fxpValue().getFatVal().fBits, m.value.getFatVal().fBits);
        // Looking the value up through the constant's own type must lead back to the same pointer,
        // which fails if a wrong type was recorded.
        EXPECT_EQ(c.quasiNumericConst(m.k->quasiNumericType(), m.value), m.k);
    }
}

// Integers of every width and signedness, asked alternately: each keeps its own type and the low bits of
// the number, and is the constant the general path makes of the same value, and the one the folds' path
// (newIntegerConst) makes or finds, whichever of the two made it first.
TEST_F(ConstTest, IntegersOfEachWidthAndSignednessKeepTheirType) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    // Covers all bits set, a small number, the top bit alone, all bits but the top one, and a
    // mixed pattern. In narrow types several of them fall together: at 1 bit -1, 5 and the maximum
    // all keep a 1, so a request can also find what an earlier number made.
    const std::int64_t numbers[] = {-1, 5, std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max(), 0x5a5a'5a5a'5a5a'5a5a};
    for (int round = 0; round < 2; ++round)
        for (int bits : {1, 2, 7, 8, 16, 31, 32, 33, 63, 64})
            for (bool isSigned : {true, false})
                for (std::int64_t n : numbers) {
                    SCOPED_TRACE(std::to_string(bits) + (isSigned ? " signed " : " unsigned ") + std::to_string(n));
                    IntegerType* type = t.integerType(bits, isSigned);
                    // The first round makes each value on the folds' path, the second finds it there.
                    IntegerConst* made = round == 0 ? c.newIntegerConst(type, n) : nullptr;
                    IntegerConst* k = c.integerConst(type, n);
                    ASSERT_NE(k, nullptr);
                    if (made)
                        EXPECT_EQ(made, k);
                    else
                        EXPECT_EQ(c.newIntegerConst(type, n), k);
                    EXPECT_EQ(k->type(), type);
                    EXPECT_TRUE(k->fxpType() == type->fxpType());
                    // The stored word has zeros above the type's width, even for negative numbers:
                    // -1 in 7 bits is 0x7F. Width 64 is handled apart because shifting a 64-bit
                    // value by 64 is undefined in C++.
                    const std::uint64_t low =
                        bits == 64 ? std::uint64_t(n) : std::uint64_t(n) & ((std::uint64_t(1) << bits) - 1);
                    EXPECT_EQ(k->fxpValue().getFatVal().fBits[0], low);
                    // The word is passed whole, without masking, so the general path has to cut it
                    // to the type's width itself to reach the same constant.
                    const std::uint64_t word = static_cast<std::uint64_t>(n);
                    const FXP::DataValue general = FXP::DataValue::fromStoredBits(type->fxpType(), &word, 1);
                    EXPECT_EQ(c.quasiNumericConst(type, general), k);
                    // The word kept is the general value's, whichever path made the constant (a type
                    // that came after every packed-type number was taken keeps its values whole).
                    std::uint64_t packed = 0, kept = 0;
                    // A false result means the constant does not keep its value in the packed
                    // form, and there is then no word to compare.
                    if (k->oneWordValue(packed, kept)) {
                        EXPECT_EQ(kept, general.oneWord());
                    }
                }
}

// Goes from constant to Value and back. Because constants are unique, the way back must end at the
// very same pointer, which checks type and content together.
TEST_F(ConstTest, ZeroAndValueRoundTrips) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    // Zero is no special object: it is the constant that the ordinary maker returns for 0 in that
    // type.
    EXPECT_EQ(c.createConst0(t.sint16T()), c.integerConst(t.sint16T(), 0));
    EXPECT_EQ(c.createConst0(t.complexType(t.singleType())),
              c.complexConst(t.complexType(t.singleType()), 0.0, 0.0));
    // A type without values has no zero, and the result is null.
    EXPECT_EQ(c.createConst0(t.voidType()), nullptr);
    // The matrix member makes the zero nested: the struct's zero needs a zero for "m", which in
    // turn needs four int8 zeros.
    StructType* s = t.structType("P", {{"x", t.doubleType()}, {"m", t.matrixType(t.sint8T(), {2, 2})}});
    Const* z = c.createConst0(s);
    ASSERT_TRUE(StructConst::isa(z));
    // The casts give the braced list one element type; without them the pointers to different
    // constant classes could not form one list.
    for (Const* k :
         {z, (Const*)c.doubleConst(-3.25), (Const*)c.stringConst("abc"),
          (Const*)c.complexConst(t.complexType(t.doubleType()), 1, 2), (Const*)c.boolConst(true)}) {
        SCOPED_TRACE(k->toString());
        Ref<Value> v = k->value(pool);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type(), k->type());
        EXPECT_EQ(c.createConst(v.get()), k);
        // copy() hands back a plain pointer, unlike value(), whose result sits in a Ref. That is
        // why the copy is deleted by hand below.
        Value* copy = v->copy(pool);
        EXPECT_EQ(c.createConst(copy), k);
        poolDelete(copy);
    }
}

// Checks how a Value reads under both signednesses, how it wraps when set, and what a newly made
// one holds.
TEST_F(ConstTest, ValuesOfIntegersReadBothWays) {
    ValueFactory vf(ctx, pool);
    TypeFactory t(ctx);
    Ref<Value> v = vf.signedIntValue(-1, 8);
    auto* i = static_cast<IntegerValue*>(v.get());
    EXPECT_EQ(i->toSignedInt64(), -1);
    // The 8-bit -1 is sign-extended to 64 bits before it is read as unsigned, so the result is all
    // ones and not 255.
    EXPECT_EQ(i->toUnsignedInt64(), ~std::uint64_t(0));
    i->set(300); // wraps to 44 in 8 bits
    EXPECT_EQ(i->toInt(), 44);
    Ref<Value> u = vf.unsignedIntValue(200, 8);
    // The type's signedness decides the number, not the reading function: an unsigned 200 stays
    // 200 and does not become -56.
    EXPECT_EQ(static_cast<IntegerValue*>(u.get())->toSignedInt64(), 200);
    // The matrix value is held by a plain pointer, so the test deletes it itself at the end of
    // this part.
    StaticMatrixValue* m = vf.matrixValueCG(t.matrixType(t.doubleType(), {3}));
    EXPECT_EQ(m->numElements(), Size64(3));
    // A new matrix has equal elements; changing one of the three is enough to end that.
    EXPECT_TRUE(m->isAllEqual());
    m->setElement(1, *vf.doubleValue(2.0));
    EXPECT_FALSE(m->isAllEqual());
    poolDelete(m);
    Ref<Value> e = vf.valueRef(t.sint32T());
    EXPECT_TRUE(static_cast<QuasiNumericValue*>(e.get())->toFxpValue().isZero());
    // A new double value does not yet count as holding a number, whereas the int32 above already
    // reads as zero. Code that reads a fresh floating value should ask holdsDeterminateNumber()
    // first.
    Ref<Value> d = vf.valueRef(t.doubleType());
    EXPECT_FALSE(static_cast<QuasiNumericValue*>(d.get())->holdsDeterminateNumber());
    static_cast<QuasiNumericValue*>(d.get())->setFxpValue(
        FXP::DataValue::fromDouble(FXP::DataType::doubleT(), 1.5, FXP::MathMode()));
    EXPECT_TRUE(static_cast<QuasiNumericValue*>(d.get())->holdsDeterminateNumber());
}

// A pair of constants and whether they stand for the same mathematical number. The pair is made on
// demand, since the table is written before the factories exist.
struct SameNumberCase {
    const char* what;
    std::function<std::pair<Const*, Const*>(ConstFactory&, TypeFactory&)> make;
    bool same;
};

// First a table of pairs across types, then integers against plain int64 numbers, with the
// expected answers there worked out by an exact comparison.
TEST_F(ConstTest, RepresentsSameNumberAcrossTypes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<SameNumberCase> cases = {
        {"int8 and int64",
         [](ConstFactory& c, TypeFactory& t) {
             return std::pair<Const*, Const*>(c.integerConst(t.sint8T(), -7),
                                              c.integerConst(t.sint64T(), -7));
         },
         true},
        {"int8 -1 and uint8 255",
         [](ConstFactory& c, TypeFactory& t) {
             // Both are stored as 0xFF, so comparing the stored bits would wrongly call them
             // equal.
             return std::pair<Const*, Const*>(c.integerConst(t.sint8T(), -1),
                                              c.integerConst(t.uint8T(), 255));
         },
         false},
        {"uint64 max and int64 -1",
         [](ConstFactory& c, TypeFactory& t) {
             return std::pair<Const*, Const*>(c.unsignedIntegerConst(t.uint64T(), ~0ull),
                                              c.integerConst(t.sint64T(), -1));
         },
         false},
        {"uint64 max and double 2^64",
         [](ConstFactory& c, TypeFactory& t) {
             // The maximum is 2^64 - 1, which a double cannot hold and rounds up to 2^64.
             // Comparing after a conversion to double would therefore report equality.
             return std::pair<Const*, Const*>(c.unsignedIntegerConst(t.uint64T(), ~0ull),
                                              c.doubleConst(18446744073709551616.0));
         },
         false},
        {"int and double",
         [](ConstFactory& c, TypeFactory&) {
             return std::pair<Const*, Const*>(c.signedInt32Const(3), c.doubleConst(3.0));
         },
         true},
        {"single and double",
         [](ConstFactory& c, TypeFactory&) {
             return std::pair<Const*, Const*>(c.singleConst(0.5f), c.doubleConst(0.5));
         },
         true},
        {"single 0.1 and double 0.1",
         [](ConstFactory& c, TypeFactory&) {
             // Each type rounds 0.1 to its own precision, and the single, widened to double, is
             // not the double nearest to 0.1.
             return std::pair<Const*, Const*>(c.singleConst(0.1f), c.doubleConst(0.1));
         },
         false},
        {"fixpt and double",
         [](ConstFactory& c, TypeFactory& t) {
             return std::pair<Const*, Const*>(c.fixptConst(t.fixptTypeBinptScaling(true, 16, 4), 1.25),
                                              c.doubleConst(1.25));
         },
         true},
        {"two fixpt scalings",
         [](ConstFactory& c, TypeFactory& t) {
             // The same 2 is stored as 32 with 4 fraction bits and as 4 with 1, so the scaling has
             // to be taken into account.
             return std::pair<Const*, Const*>(c.fixptConst(t.fixptTypeBinptScaling(true, 16, 4), 2),
                                              c.fixptConst(t.fixptTypeBinptScaling(false, 8, 1), 2));
         },
         true},
        {"fixpt and int",
         [](ConstFactory& c, TypeFactory& t) {
             // Turning the fixed-point side into an integer first would drop the .5 and make these
             // look equal.
             return std::pair<Const*, Const*>(c.fixptConst(t.fixptTypeBinptScaling(true, 16, 4), 1.5),
                                              c.signedInt32Const(1));
         },
         false},
        {"bool and int 1",
         [](ConstFactory& c, TypeFactory&) {
             return std::pair<Const*, Const*>(c.boolConst(true), c.signedInt32Const(1));
         },
         true},
        {"+0 and -0",
         [](ConstFactory& c, TypeFactory&) {
             // Here the sign of zero does not matter, although the two are separate constants.
             return std::pair<Const*, Const*>(c.doubleConst(0.0), c.doubleConst(-0.0));
         },
         true},
        {"NaN and itself",
         [nan](ConstFactory& c, TypeFactory&) {
             // Both sides are the same pointer, so a shortcut that answered true for identical
             // constants would be wrong for NaN.
             return std::pair<Const*, Const*>(c.doubleConst(nan), c.doubleConst(nan));
         },
         false},
        {"NaN single and NaN double",
         [nan](ConstFactory& c, TypeFactory&) {
             return std::pair<Const*, Const*>(c.singleConst(static_cast<float>(nan)), c.doubleConst(nan));
         },
         false},
        {"complex with zero imaginary and real",
         [](ConstFactory& c, TypeFactory& t) {
             // A zero imaginary part lets a complex constant equal a real one; in the next row an
             // imaginary part of 1 against 0 is enough to tell two apart.
             return std::pair<Const*, Const*>(c.complexConst(t.complexType(t.doubleType()), 2, 0),
                                              c.signedInt32Const(2));
         },
         true},
        {"complex parts differ",
         [](ConstFactory& c, TypeFactory& t) {
             return std::pair<Const*, Const*>(c.complexConst(t.complexType(t.doubleType()), 2, 1),
                                              c.complexConst(t.complexType(t.singleType()), 2, 0));
         },
         false},
        {"string and number",
         [](ConstFactory& c, TypeFactory&) {
             // The text of a string is not read as a number.
             return std::pair<Const*, Const*>(c.stringConst("1"), c.signedInt32Const(1));
         },
         false},
    };
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    for (const SameNumberCase& k : cases) {
        SCOPED_TRACE(k.what);
        auto [a, b] = k.make(c, t);
        EXPECT_EQ(ConstTools::representsSameNumber(a, b), k.same);
        // Asked in the other order too, since the answer must not depend on which side has which
        // type.
        EXPECT_EQ(ConstTools::representsSameNumber(b, a), k.same);
    }
    EXPECT_TRUE(ConstTools::representsSameNumber(c.doubleConst(-4), -4));
    // Integers of every width and sign against nearby values, as the exact comparison of values has it.
    struct Width {
        bool fSigned;
        int fBits;
    };
    const Width widths[] = {{true, 8}, {false, 8}, {true, 16}, {false, 16}, {true, 32}, {false, 32},
                            {true, 64}, {false, 64}, {true, 1}, {false, 1}, {true, 13}, {false, 63}};
    // Used both as stored values and as questions. They lie at and just past the limits of common
    // widths, where wrapping changes the number: 256 becomes 0 in 8 bits, and 255 becomes -1 if
    // these are signed. INT64_MAX and INT64_MAX - 1 round to the same double, so they catch a
    // comparison made in floating point.
    const std::int64_t probes[] = {0, 1, -1, 2, 127, -128, 128, 255, 256, -129, 65535, -32768, 2147483647,
                                   -2147483648LL, 4294967295LL, INT64_MAX, INT64_MIN, INT64_MAX - 1};
    for (const Width& w : widths) {
        const FXP::DataType type = FXP::DataType::intT(w.fSigned, w.fBits);
        IntegerType* it = t.integerType(w.fBits, w.fSigned);
        ASSERT_NE(it, nullptr);
        for (std::int64_t stored : probes) {
            // The constant's value: the probe wrapped into the type.
            const FXP::DataValue v = FXP::DataValue::fromInt64(FXP::DataType::signedT(64), stored, FXP::MathMode())
                                         .convert(type, FXP::MathMode::floorWrap());
            Const* k = c.quasiNumericConst(it, v);
            for (std::int64_t asked : probes) {
                SCOPED_TRACE(type.toString() + " " + v.toString() + " against " + std::to_string(asked));
                // The expected answer comes from the values' own comparison, where 0 means equal,
                // and the constant is not consulted for it.
                const bool exact =
                    v.compare(FXP::DataValue::fromInt64(FXP::DataType::signedT(64), asked, FXP::MathMode())) == 0;
                EXPECT_EQ(ConstTools::representsSameNumber(k, asked), exact);
            }
        }
    }
    // NaN equals no integer, and a null constant gives false instead of being an error.
    EXPECT_FALSE(ConstTools::representsSameNumber(c.doubleConst(nan), std::int64_t{0}));
    EXPECT_FALSE(ConstTools::representsSameNumber(nullptr, c.doubleConst(1)));
}

// Each block has its own recorder, so the reports counted in it come from that block's calls
// alone.
TEST_F(ConstTest, ConstToNativeAndItsReports) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    const char* inappropriate = "Inappropriate Const type.";
    const char* path = "voxr/export/include/voxr/const/consttools";
    {
        AssertionRecorder rec;
        EXPECT_EQ(ConstTools::constToNative<long long>(c.integerConst(t.sint32T(), -1)), -1);
        EXPECT_EQ(ConstTools::constToNative<long long>(c.integerConst(t.sint8T(), -1)), -1);
        // The char is widened with its sign, so -2 becomes 4294967294 as unsigned int. No report
        // is expected for this change of sign.
        EXPECT_EQ(ConstTools::constToNative<unsigned int>(c.charConst(-2)), static_cast<unsigned int>(-2));
        EXPECT_TRUE(ConstTools::constToNative<bool>(c.charConst(5)));
        EXPECT_EQ(ConstTools::constToNative<double>(c.boolConst(true)), 1.0);
        EXPECT_EQ(ConstTools::constToNative<float>(c.doubleConst(0.5)), 0.5f);
        EXPECT_EQ(ConstTools::constToNative<unsigned long long>(c.unsignedIntegerConst(t.uint64T(), ~0ull)),
                  ~0ull);
        EXPECT_TRUE(rec.empty());
    }
    {
        AssertionRecorder rec; // 2^63 in an unsigned type does not fit long long
        // The returned number is deliberately not checked; what counts is that the loss is
        // reported once.
        ConstTools::constToNative<long long>(c.unsignedIntegerConst(t.uint64T(), 1ull << 63));
        EXPECT_EQ(rec.size(), 1u);
    }
    {
        AssertionRecorder rec;
        // The fraction is dropped and 2 still comes back, but the loss is reported. The NaN below
        // adds to the same recorder, so its report is the second one, at index 1.
        EXPECT_EQ(ConstTools::constToNative<int>(c.singleConst(2.5f)), 2);
        EXPECT_EQ(rec.size(), 1u);
        ConstTools::constToNative<int>(c.singleConst(std::numeric_limits<float>::quiet_NaN()));
        ASSERT_EQ(rec.size(), 2u);
        EXPECT_EQ(rec.reports()[1].text, "CG::checked_cast - NaN input and cast to integer requested");
    }
    // Fixed-point, jrk integer and null constants have no native reading here: the result is 0 or
    // false whatever the value, so the jrk 3 also gives 0. A caller cannot tell this from a real
    // zero except by the report.
    for (const QuasiNumericConst* k :
         {(const QuasiNumericConst*)c.fixptConst(t.fixptTypeBinptScaling(true, 16, 4), 1.25),
          (const QuasiNumericConst*)c.jrkIntegerConst(t.jrkIntegerType(8), 3),
          (const QuasiNumericConst*)nullptr}) {
        AssertionRecorder rec;
        EXPECT_EQ(ConstTools::constToNative<int>(k), 0);
        EXPECT_FALSE(ConstTools::constToNative<bool>(k));
        // One report from each of the two calls above.
        EXPECT_EQ(rec.size(), 2u);
        EXPECT_TRUE(rec.contains(path, 229, inappropriate));
    }
}

// Precise conversion returns null when the number would change, while the imprecise one returns
// the nearest fitting constant.
TEST_F(ConstTest, ConversionsKeepOrRefuseTheNumber) {
    ConstFactory c(ctx);
    TypeFactory t(ctx);
    EXPECT_EQ(ConstTools::convertPrecise(c.doubleConst(100), t.sint8T()), c.integerConst(t.sint8T(), 100));
    // int8 ends at 127, so 200 is refused here, and the imprecise conversion below stops at 127
    // instead of wrapping to -56. The 0.5 is refused for its fraction, not its size.
    EXPECT_EQ(ConstTools::convertPrecise(c.doubleConst(200), t.sint8T()), nullptr);
    EXPECT_EQ(ConstTools::convertPrecise(c.doubleConst(0.5), t.sint8T()), nullptr);
    EXPECT_EQ(ConstTools::convertImprecise(c.doubleConst(200), t.sint8T()), c.integerConst(t.sint8T(), 127));
    // 8 signed bits with 4 fraction bits reach from -8 to 7.9375: 3 is stored as 48, but 30 would
    // need 480.
    EXPECT_TRUE(ConstTools::fitsInTypePrecisely(c.signedInt32Const(3), t.fixptTypeBinptScaling(true, 8, 4)));
    EXPECT_FALSE(
        ConstTools::fitsInTypePrecisely(c.signedInt32Const(30), t.fixptTypeBinptScaling(true, 8, 4)));
    // The sign is extended through all 64 bits, so a 16-bit -1 does not read as 65535.
    EXPECT_EQ(ConstTools::toUint64(c.integerConst(t.sint16T(), -1)), ~0ull);
    EXPECT_EQ(ConstTools::nativeToConstBool(ctx, true), c.boolConst(true));
    // -1 means the first is smaller; 2 means the two cannot be ordered, so a caller must not take
    // every positive result for "greater".
    EXPECT_EQ(cg_const_compare_values(c.doubleConst(1), c.signedInt32Const(2)), -1);
    EXPECT_EQ(cg_const_compare_values(c.stringConst("a"), c.signedInt32Const(2)), 2);
    // A constant keeps its kind: a type of another kind is refused.
    AssertionRecorder rec;
    Const* d = c.doubleConst(1);
    // The refused call leaves the constant's type as it was and makes one report. A change of type
    // here would also break the lookup by type on which uniqueness rests.
    d->setType(t.singleType());
    EXPECT_EQ(d->type(), t.doubleType());
    EXPECT_EQ(rec.size(), 1u);
}

} // namespace
