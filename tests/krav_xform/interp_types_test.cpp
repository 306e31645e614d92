/*
 * Pins down the interpreter's type objects: their sizes and tokens, equality, struct layout, value
 * ranges, matrix addressing and the host arrays made from them or turned into them. Types come
 * from the fixture's helpers and are queried directly, without running a program. Refused input
 * shows up in two ways: a meltdown, whose text is compared, or an assertion, which a recorder
 * captures while the call goes on and returns. Host arrays created here are destroyed by the test
 * that made them.
 */
#include <cmath>
#include <limits>

#include "interp_fixture.hpp"
#include "kq/registry.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/assert.hpp"

using namespace CGI;

namespace {

class InterpTypes : public InterpFixture {};

TEST_F(InterpTypes, KindsTokensAndSizesFollowTheOneTable) {
    struct Row {
        Type* type;
        Type::Kind kind;
        const char* token;
        std::uint64_t size;
        bool needsConversion;
    };
    auto* d = doubleT();
    // Integer sizes round up to a power of two in bytes: 12 bits take 2 bytes and 65 bits take 16.
    // A 24-bit fixed-point value likewise takes 4, and the 3 by 4 matrix of doubles 3 * 4 * 8 =
    // 96. The last row shows that a pointer needs conversion when its target does, though its own
    // size stays 8.
    const Row rows[] = {
        {make<UnknownType>(), Type::UNKNOWN, "?", 0, true},
        {make<VoidType>(), Type::VOID, "v", 0, false},
        {boolT(), Type::BOOL, "b", 1, false},
        {make<CharType>(), Type::CHAR, "char", 1, false},
        {intT(16), Type::INT, "i", 2, false},
        {intT(12), Type::INT, "i", 2, false},
        {intT(65), Type::INT, "i", 16, false},
        {make<FixptType>(true, 24, 1.0, 0.0, -8, false), Type::FIXPT, "fixpt", 4, true},
        {make<SingleType>(), Type::SINGLE, "s", 4, false},
        {d, Type::DOUBLE, "d", 8, false},
        {make<ComplexType>(make<SingleType>()), Type::COMPLEX, "c", 8, false},
        {matrixT(d, {3, 4}), Type::MATRIX, "m", 96, false},
        {make<PointerType>(d), Type::POINTER, "p", 8, false},
        {make<QyArrayType>(), Type::QYARRAY, "qy", 8, false},
        {make<FcnType>(), Type::FCN, "fcn", 0, true},
        {make<StringType>(), Type::STRING, "string", 8, false},
        {make<EnumType>(nullptr), Type::ENUM, "enum", 4, false},
        {make<PointerType>(make<FixptType>(true, 8, 1.0, 0.0, -2, false)), Type::POINTER, "p", 8, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.token);
        EXPECT_EQ(r.type->kind(), r.kind);
        EXPECT_STREQ(Type::kindToken(r.type->kind()), r.token);
        EXPECT_EQ(r.type->size(), r.size);
        EXPECT_EQ(r.type->needsConversion(), r.needsConversion);
    }
    // A number without a token gives null, so callers can test for it.
    EXPECT_EQ(Type::kindToken(17), nullptr);
}

TEST_F(InterpTypes, EqualityIsStructuralButUnknownEqualsNothing) {
    auto* u = make<UnknownType>();
    // Even one and the same object is not equal to itself here, so equality can't stand in for a
    // pointer comparison.
    EXPECT_FALSE(Type::equals(u, u));
    EXPECT_TRUE(Type::equals(make<VoidType>(), make<VoidType>()));
    EXPECT_TRUE(Type::equals(intT(16), intT(16)));
    EXPECT_FALSE(Type::equals(intT(16), intT(16, false)));
    EXPECT_FALSE(Type::equals(intT(16), intT(32)));
    EXPECT_TRUE(Type::equals(make<FixptType>(true, 16, 1.0, 0.0, -4, false),
                             make<FixptType>(true, 16, 1.0, 0.0, -4, false)));
    EXPECT_FALSE(Type::equals(make<FixptType>(true, 16, 1.0, 0.0, -4, false),
                              make<FixptType>(true, 16, 1.0, 0.0, -5, false)));
    EXPECT_TRUE(Type::equals(matrixT(doubleT(), {3, 4}), matrixT(doubleT(), {3, 4})));
    // Storage order is part of the type: same extents, but one is column-major and the other
    // row-major.
    EXPECT_FALSE(Type::equals(matrixT(doubleT(), {3, 4}), matrixT(doubleT(), {3, 4}, false)));
    // Extents compare in order; the equal element count of 12 is not enough.
    EXPECT_FALSE(Type::equals(matrixT(doubleT(), {3, 4}), matrixT(doubleT(), {4, 3})));
    EXPECT_TRUE(Type::equals(make<PointerType>(make<ComplexType>(doubleT())),
                             make<PointerType>(make<ComplexType>(doubleT()))));
    EXPECT_FALSE(Type::equals(make<PointerType>(doubleT()), make<PointerType>(boolT())));
}

TEST_F(InterpTypes, StructFieldsCompareByNameObjectNotText) {
    auto* a = structT({{"x", doubleT()}});
    auto* b = structT({{"x", doubleT()}});
    EXPECT_TRUE(Type::equals(a, b)); // one interned "x" in the context
    // Same text, another name object.
    static char other[] = "x";
    auto* c = make<StructType>(a->irType(), fPool, 1u);
    c->addField(other, doubleT());
    EXPECT_FALSE(Type::equals(a, c));
}

TEST_F(InterpTypes, StructLayoutComesFromTheIrTypeAndLocksOnQuery) {
    // The bool sits at 0, the double is aligned to 8 and the 16-bit integer follows at 16. The
    // fields end at byte 18, which rounds up to 24 for the double's alignment.
    auto* st = structT({{"a", boolT()}, {"b", doubleT()}, {"c", intT(16)}});
    EXPECT_EQ(st->size(), 24u);
    EXPECT_EQ(st->fieldOffset(0), 0u);
    EXPECT_EQ(st->fieldOffset(1), 8u);
    EXPECT_EQ(st->fieldOffset(2), 16u);
    EXPECT_EQ(st->fieldIndex(st->fieldName(2)), 2);
    EXPECT_EQ(st->fieldIndex("nope"), -1);
    EXPECT_EQ(st->fieldType("nope"), nullptr);

    // A second type over the same IR struct starts out unlocked, so fields can still be added one
    // by one.
    auto* open = make<StructType>(st->irType(), fPool, 1u);
    open->addField(st->fieldName(0), boolT());
    EXPECT_FALSE(open->isLocked());
    (void)open->fieldOffset(0); // does not lock
    EXPECT_FALSE(open->isLocked());
    // Asking for the number of fields is what locks the type; the offset query before it did not.
    // From here on addField asserts and leaves the count at 1.
    EXPECT_EQ(open->numFields(), 1);
    CG::AssertionRecorder rec;
    open->addField(st->fieldName(1), doubleT());
    EXPECT_TRUE(rec.contains("StructType is locked and cannot be changed!"));
    EXPECT_EQ(open->numFields(), 1);
}

TEST_F(InterpTypes, IntegerHostClassesFollowTheNonStandardIntegerFlag) {
    struct Row {
        int bits;
        bool isSigned;
        int flag;
        int cls;
        int words;
    };
    // Widths such as 12 and 100 bits have a host class only while the flag is nonzero; 7 works
    // like 1. Widths of 96 and 128 need no flag. Above 64 bits the class is the unsigned 64-bit
    // one with two words, even for signed types.
    const Row rows[] = {
        {8, true, 0, qyINT8_CLASS, 1},      {8, false, 0, qyUINT8_CLASS, 1},
        {16, true, 0, qyINT16_CLASS, 1},    {32, false, 0, qyUINT32_CLASS, 1},
        {64, true, 0, qyINT64_CLASS, 1},    {12, true, 0, qyUNKNOWN_CLASS, 1},
        {12, true, 1, qyINT16_CLASS, 1},    {12, false, 7, qyUINT16_CLASS, 1},
        {100, true, 0, qyUNKNOWN_CLASS, 1}, {100, true, 1, qyUINT64_CLASS, 2},
        {128, true, 0, qyUINT64_CLASS, 2},  {96, true, 0, qyUINT64_CLASS, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits, flag " << r.flag);
        kq::ScopedValue flag(*KQFEAT_OutputNonStandardInteger, r.flag);
        // Starts at a value no row expects, so a word count that is not written would show.
        int words = -1;
        EXPECT_EQ(intT(r.bits, r.isSigned)->qyClass(&words), r.cls);
        EXPECT_EQ(words, r.words);
    }
}

TEST_F(InterpTypes, OtherHostClasses) {
    int words = 0;
    EXPECT_EQ(boolT()->qyClass(&words), qyLOGICAL_CLASS);
    EXPECT_EQ(make<CharType>()->qyClass(&words), qyCHAR_CLASS);
    EXPECT_EQ(make<SingleType>()->qyClass(&words), qySINGLE_CLASS);
    EXPECT_EQ(make<VoidType>()->qyClass(&words), qyVOID_CLASS);
    // Complex and matrix types answer with the class of their base type; being complex or having
    // extents does not show in the class.
    EXPECT_EQ(make<ComplexType>(intT(16))->qyClass(&words), qyINT16_CLASS);
    EXPECT_EQ(matrixT(make<SingleType>(), {2, 2})->qyClass(&words), qySINGLE_CLASS);
    EXPECT_EQ(make<FixptType>(true, 16, 1.0, 0.0, -4, false)->qyClass(&words), qyUNKNOWN_CLASS);
    EXPECT_EQ(structT({{"a", doubleT()}})->qyClass(&words), qySTRUCT_CLASS);
}

TEST_F(InterpTypes, HostArraysOfWideIntegersUsePairsOfWords) {
    // One 128-bit value becomes a column of two 64-bit words, so the array is 2 by 1.
    qyArray_tag* a = intT(128)->createQyArray();
    EXPECT_EQ(a->classID(), qyUINT64_CLASS);
    EXPECT_EQ(a->get_dimensions()[0], 2u);
    EXPECT_EQ(a->get_dimensions()[1], 1u);
    qyDestroyArray(a);

    // The words multiply the first extent only: 3 rows of two-word elements give 6 rows, and the 4
    // columns stay.
    qyArray_tag* m = matrixT(intT(96), {3, 4})->createQyArray();
    EXPECT_EQ(m->get_dimensions()[0], 6u);
    EXPECT_EQ(m->get_dimensions()[1], 4u);
    qyDestroyArray(m);

    qyArray_tag* c = make<ComplexType>(doubleT())->createQyArray();
    EXPECT_TRUE(c->isComplex());
    qyDestroyArray(c);

    std::size_t dims[2] = {3, 1};
    EXPECT_EQ(meltdownText([&] { make<FcnType>()->createQyArray(2, dims, 1, qyUNKNOWN_CLASS, false); }),
              "Unknown class.");
    // The third argument is the number of words per element: 2 words turn the first extent 3 into
    // 6 in the array alone.
    qyArray_tag* w = doubleT()->createQyArray(2, dims, 2, qyDOUBLE_CLASS, false);
    EXPECT_EQ(w->get_dimensions()[0], 6u);
    EXPECT_EQ(dims[0], 3u); // the caller's extents are left as they were
    qyDestroyArray(w);
}

TEST_F(InterpTypes, MatrixOfStructsGivesAStructArray) {
    auto* st = structT({{"re", doubleT()}, {"n", intT(32)}});
    qyArray_tag* a = matrixT(st, {2, 1})->createQyArray();
    EXPECT_EQ(a->classID(), qySTRUCT_CLASS);
    EXPECT_EQ(qyGetNumberOfFields(a), 2);
    EXPECT_STREQ(qyGetFieldNameByNumber(a, 1), "n");
    qyDestroyArray(a);
}

TEST_F(InterpTypes, FixptContainers) {
    // The container is the next wider integer of a standard size with the same sign: 7 bits go to
    // 8, 17 to 32 and 65 to 128. At 129 bits there is none left, which is a meltdown, as is a type
    // that is not fixed-point.
    EXPECT_EQ(fixptContainerType(make<FixptType>(true, 7, 1.0, 0.0, -2, false)),
              FXP::DataType::intT(true, 8));
    EXPECT_EQ(fixptContainerType(make<FixptType>(false, 17, 1.0, 0.0, -2, false)),
              FXP::DataType::intT(false, 32));
    EXPECT_EQ(fixptContainerType(make<FixptType>(true, 65, 1.0, 0.0, -2, false)),
              FXP::DataType::intT(true, 128));
    EXPECT_EQ(meltdownText([&] { fixptContainerType(make<FixptType>(true, 129, 1.0, 0.0, 0, false)); }),
              "Unsupported integer size for fixpt container");
    EXPECT_EQ(meltdownText([&] { fixptContainerType(make<FixptType>(true, 16, 1.0, 0.0, -3, true)); }),
              "Unsupported type for fixpt container");
    EXPECT_EQ(meltdownText([&] { fixptContainerType(doubleT()); }), "Unsupported type for fixpt container");
}

TEST_F(InterpTypes, MatrixAddressing) {
    auto* col = matrixT(doubleT(), {3, 4});
    auto* row = matrixT(doubleT(), {3, 4}, false);
    // For row 1, column 2 of a 3 by 4 matrix, column-major order gives 1 + 2 * 3 = 7 and row-major
    // order 1 * 4 + 2 = 6.
    const std::size_t s[2] = {1, 2};
    EXPECT_EQ(col->linearIndex(s), 7u);
    EXPECT_EQ(row->linearIndex(s), 6u);
    // Subscripts count from zero, so 3 is the first row past the end.
    const std::size_t bad[2] = {3, 0};
    EXPECT_EQ(meltdownText([&] { col->linearIndex(bad); }), "Index is out of bounds accessing matrix.");
    // Dimensions past the last one count as 1, so callers may ask beyond the rank; a negative
    // dimension is a meltdown.
    EXPECT_EQ(col->dim(5), 1u);
    EXPECT_EQ(col->dim(1), 4u);
    EXPECT_EQ(meltdownText([&] { col->dim(-1); }), "Invalid dimension");
    EXPECT_FALSE(col->isVector());
    EXPECT_TRUE(matrixT(doubleT(), {1, 5})->isVector());
    EXPECT_TRUE(matrixT(doubleT(), {5})->isVector());
    // With no dimensions the element count is the empty product, 1, and the index is 0. There are
    // no subscripts to read, so null is accepted for them.
    auto* scalarLike = make<MatrixType>(fPool, doubleT(), true, 0, nullptr);
    EXPECT_EQ(scalarLike->numElements(), 1u);
    EXPECT_EQ(scalarLike->linearIndex(nullptr), 0u);
}

TEST_F(InterpTypes, MatrixSizesThatOverflowAreRefused) {
    // Two different products overflow 64 bits. 2^62 * 4 = 2^64 is already too many elements; 2^62
    // * 1 is a valid count, but at 8 bytes each it comes to 2^65 bytes.
    const std::size_t big = std::size_t{1} << 62;
    EXPECT_EQ(meltdownText([&] {
                  matrixT(doubleT(), {big, 4});
              }),
              "Size of the matrix type exceeds maximum representable value.");
    EXPECT_EQ(meltdownText([&] {
                  matrixT(doubleT(), {big, 1});
              }),
              "Size of the matrix type exceeds maximum representable value.");
    // A base of size 0 never overflows the byte size.
    EXPECT_EQ(matrixT(make<VoidType>(), {big, 1})->size(), 0u);
}

TEST_F(InterpTypes, RangesAndRepresentability) {
    EXPECT_FALSE(boolT()->isRepresentable(0.5));
    EXPECT_TRUE(boolT()->isRepresentable(1.0));
    EXPECT_TRUE(doubleT()->isRepresentable(std::nan("")));
    EXPECT_TRUE(intT(8)->isRepresentable(-128));
    // Signed 8-bit values end at 127, so 128 is the first one refused; fractions are refused even
    // inside the range.
    EXPECT_FALSE(intT(8)->isRepresentable(128));
    EXPECT_FALSE(intT(8)->isRepresentable(1.5));
    EXPECT_EQ(intT(8, false)->maxValue(), 255.0);
    EXPECT_EQ(make<CharType>()->minValue(), -128.0);
    EXPECT_EQ(make<SingleType>()->maxValue(), std::numeric_limits<double>::infinity());
    // Unsigned, 8 bits, in steps of 2^-4 = 1/16: the largest value is 255/16 = 15.9375. 0.25 is
    // exactly 4 steps, while 0.03 is 0.48 of a step and can't be represented.
    auto* fx = make<FixptType>(false, 8, 1.0, 0.0, -4, false);
    EXPECT_EQ(fx->minValue(), 0.0);
    EXPECT_EQ(fx->maxValue(), 255.0 / 16.0);
    EXPECT_TRUE(fx->isRepresentable(0.25));
    EXPECT_FALSE(fx->isRepresentable(0.03));
    // 1.03125 is 16.5 steps, which floor takes to 16 steps, or 1.0. In the next check 100.0 would
    // be 1600 steps and saturates at 255.
    EXPECT_EQ(fx->toDouble(1.03125, FXP::MathMode::floorWrap()), 1.0);
    EXPECT_EQ(fx->toDouble(100.0, FXP::MathMode::nearSaturate()), 255.0 / 16.0);
}

TEST_F(InterpTypes, NullLoadsNameTheirClass) {
    EXPECT_EQ(meltdownText([&] { boolT()->load(nullptr); }), "BoolType tried to load NULL");
    EXPECT_EQ(meltdownText([&] { intT(8)->load(nullptr); }), "IntType tried to load NULL");
    EXPECT_EQ(meltdownText([&] { make<EnumType>(nullptr)->load(nullptr); }), "EnumType tried to load NULL");
    EXPECT_EQ(meltdownText([&] { make<StringType>()->load(nullptr); }), "StringType tried to load NULL");
    EXPECT_EQ(meltdownText([&] { make<QyArrayType>()->load(nullptr); }), "QyArrayType tried to load NULL");
}

TEST_F(InterpTypes, BrokenInvariantsAreAssertions) {
    CG::AssertionRecorder rec;
    // One bit above the limit asserts, but still gives a usable type, cut down to 128 bits.
    auto* t = intT(129);
    EXPECT_TRUE(rec.contains("supportedWordLength(nBits)"));
    EXPECT_EQ(t->numBits(), 128);
    rec.clear();
    auto* st = structT({{"a", doubleT()}});
    // The struct has one field, so index 1 is the first invalid one: the call asserts and returns
    // null.
    EXPECT_EQ(st->fieldName(1), nullptr);
    EXPECT_TRUE(rec.contains("0 <= aIndex && aIndex < fFields->size()"));
}

TEST_F(InterpTypes, TypesFromHostArrays) {
    qyArray_tag* s = qyCreateDoubleScalar(2.0);
    // A 1 by 1 host array gives the plain element type, not a matrix of one element.
    EXPECT_EQ(typeFromQyArray(fPool, s)->kind(), Type::DOUBLE);
    qyArray_tag* m = qyCreateNumericMatrix(2, 3, qyINT16_CLASS, qyCOMPLEX);
    // The complex property moves into the element type: the result is a matrix whose base is
    // complex. The kind is asserted before the casts below, which check nothing themselves.
    Type* mt = typeFromQyArray(fPool, m);
    ASSERT_EQ(mt->kind(), Type::MATRIX);
    EXPECT_TRUE(static_cast<MatrixType*>(mt)->isColumnMajor());
    EXPECT_EQ(static_cast<MatrixType*>(mt)->numElements(), 6u);
    EXPECT_EQ(static_cast<MatrixType*>(mt)->baseType()->kind(), Type::COMPLEX);
    qyArray_tag* cell = qyCreateCellMatrix(1, 1);
    // Cell arrays have no interpreter type, so callers must be ready for null.
    EXPECT_EQ(typeFromQyArray(fPool, cell), nullptr);
    qyArray_tag* logical = qyCreateLogicalScalar(true);
    EXPECT_EQ(scalarTypeFromQyArray(fPool, logical)->kind(), Type::BOOL);
    for (qyArray_tag* a : {s, m, cell, logical})
        qyDestroyArray(a);
}

TEST_F(InterpTypes, CellStructsAreRecognised) {
    // The match depends on the shape of the struct: a first field named _size and a second field
    // after it. Cutting the list to one field or renaming the first is enough to lose it.
    CG::AggregateTypeField f[2];
    f[0].fName = "_size";
    f[0].fType = fTypes.integerType(32, true);
    f[1].fName = "data";
    f[1].fType = fTypes.doubleType();
    EXPECT_TRUE(isCellStruct(fTypes.structType(nullptr, f, 2)));
    EXPECT_FALSE(isCellStruct(fTypes.structType(nullptr, f, 1)));
    f[0].fName = "size";
    EXPECT_FALSE(isCellStruct(fTypes.structType(nullptr, f, 2)));
    EXPECT_FALSE(isCellStruct(fTypes.doubleType()));
}

} // namespace
