// Host arrays of every class: shape, data blocks, scalars and misuse.

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qy/matrix.hpp"
#include "qy/qyarray.hpp"

namespace {

using Owner = matrix::unique_qyarray_ptr;

// Copies the extents into a vector, so one comparison checks both their number and their values.
std::vector<qySize> dimsOf(const qyArray_tag* a) {
    return std::vector<qySize>(a->get_dimensions(), a->get_dimensions() + a->get_number_of_dimensions());
}

// One data class with the bytes per element and the class name it must report; a complex element
// has this size in each of its two blocks.
struct ClassCase {
    qyClassID fClass;
    std::size_t fElemSize;
    const char* fName;
};

class QyDataClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(QyDataClass, ShapeAndZeroedBlocksOfTheClassSize) {
    const ClassCase& c = GetParam();
    qySize dims[3] = {2, 3, 4};
    for (qyComplexity cx : {qyREAL, qyCOMPLEX}) {
        Owner a = matrix::from_tessel(qyCreateNumericArray(3, dims, c.fClass, cx));
        EXPECT_EQ(a->classID(), c.fClass);
        EXPECT_EQ(qyGetClassID(a.get()), c.fClass);
        EXPECT_STREQ(qyGetClassName(a.get()), c.fName);
        EXPECT_EQ(dimsOf(a.get()), (std::vector<qySize>{2, 3, 4}));
        EXPECT_EQ(qyGetNumberOfElements(a.get()), 24u);
        EXPECT_EQ(qyGetM(a.get()), 2u);
        // The column count folds all dimensions after the first: 2 by 3 by 4 has 2 rows and 3 * 4
        // = 12 columns.
        EXPECT_EQ(qyGetN(a.get()), 12u);
        EXPECT_EQ(qyGetElementSize(a.get()), c.fElemSize);
        EXPECT_FALSE(qyIsScalar(a.get()));
        EXPECT_FALSE(qyIsEmpty(a.get()));
        EXPECT_EQ(qyIsComplex(a.get()), cx == qyCOMPLEX);
        ASSERT_NE(qyGetData(a.get()), nullptr);
        // A real array has no imaginary block and gives null for it; a complex one has a second
        // block as large as the first.
        EXPECT_EQ(qyGetImagData(a.get()) != nullptr, cx == qyCOMPLEX);
        // 24 elements times the element size, all zero: 192 bytes for double, 48 for char. Both
        // blocks are compared with it.
        std::vector<std::byte> zeros(24 * c.fElemSize);
        EXPECT_EQ(std::memcmp(qyGetData(a.get()), zeros.data(), zeros.size()), 0);
        if (cx == qyCOMPLEX) {
            EXPECT_EQ(std::memcmp(qyGetImagData(a.get()), zeros.data(), zeros.size()), 0);
        }
        // The whole block is writable in place (the sanitizer build checks the bounds).
        std::memset(qyGetData(a.get()), 0x5a, zeros.size());
        EXPECT_EQ(static_cast<unsigned char*>(qyGetData(a.get()))[zeros.size() - 1], 0x5a);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllDataClasses, QyDataClass,
    ::testing::Values(ClassCase{qyLOGICAL_CLASS, 1, "logical"}, ClassCase{qyCHAR_CLASS, 2, "char"},
                      ClassCase{qyDOUBLE_CLASS, 8, "double"}, ClassCase{qySINGLE_CLASS, 4, "single"},
                      ClassCase{qyINT8_CLASS, 1, "int8"}, ClassCase{qyUINT8_CLASS, 1, "uint8"},
                      ClassCase{qyINT16_CLASS, 2, "int16"}, ClassCase{qyUINT16_CLASS, 2, "uint16"},
                      ClassCase{qyINT32_CLASS, 4, "int32"}, ClassCase{qyUINT32_CLASS, 4, "uint32"},
                      ClassCase{qyINT64_CLASS, 8, "int64"}, ClassCase{qyUINT64_CLASS, 8, "uint64"}));

// The plain numbers are pinned because callers may hold them as integers. VOID and OTHER share 5,
// so one switch statement can't have a case for each.
TEST(QyClassIds, NumberingOfTheHostInterface) {
    EXPECT_EQ(qyUNKNOWN_CLASS, 0);
    EXPECT_EQ(qyCELL_CLASS, 1);
    EXPECT_EQ(qySTRUCT_CLASS, 2);
    EXPECT_EQ(qyLOGICAL_CLASS, 3);
    EXPECT_EQ(qyCHAR_CLASS, 4);
    EXPECT_EQ(qyVOID_CLASS, 5);
    EXPECT_EQ(qyOTHER_CLASS, 5);
    EXPECT_EQ(qyDOUBLE_CLASS, 6);
    EXPECT_EQ(qySINGLE_CLASS, 7);
    EXPECT_EQ(qyINT8_CLASS, 8);
    EXPECT_EQ(qyUINT64_CLASS, 15);
    EXPECT_EQ(qyOBJECT_CLASS, 17);
    EXPECT_EQ(qyREAL, 0);
    EXPECT_EQ(qyCOMPLEX, 1);
}

TEST(QyClassIds, ClassesWithoutDataCannotBeNumeric) {
    // The shape is a valid 1 by 1, which leaves the class as the only reason for the refusal. The
    // last class in the list, 42, is a bare number outside the range numbered above.
    qySize dims[2] = {1, 1};
    for (qyClassID c : {qyUNKNOWN_CLASS, qyCELL_CLASS, qySTRUCT_CLASS, qyVOID_CLASS, qyFUNCTION_CLASS,
                        qyOBJECT_CLASS, static_cast<qyClassID>(42)}) {
        try {
            qyCreateNumericArray(2, dims, c, qyREAL);
            ADD_FAILURE() << "class " << c << " was accepted";
        } catch (const Qy::Error& e) {
            EXPECT_STREQ(e.msgId(), Qy::MsgId::BadClass);
            EXPECT_EQ(e.getMsgID().component(), "qy");
            EXPECT_EQ(e.getMsgID().id(), "badClass");
        }
    }
}

// An object reports the name it was created with, not a fixed class name, and its data pointer is
// null because it has no element block.
TEST(QyClassIds, ObjectClassIsReadThroughTheObject) {
    Owner o = matrix::from_tessel(qyCreateObject("TException"));
    EXPECT_EQ(o->classID(), qyOBJECT_CLASS);
    EXPECT_EQ(o->_get_class_id_non_trivial(), qyOBJECT_CLASS);
    EXPECT_STREQ(qyGetClassName(o.get()), "TException");
    EXPECT_TRUE(qyIsObject(o.get()));
    EXPECT_EQ(qyGetData(o.get()), nullptr);
}

// The extents asked for, the extents the array must report, and the number of elements.
struct DimsCase {
    std::vector<qySize> fIn;
    std::vector<qySize> fOut;
    qySize fCount;
};

// Ones are dropped from the end only, and never below two dimensions: {2, 1, 4, 1} loses its last
// 1 and keeps the inner one, and {1, 1, 1} stops at {1, 1}. No extents at all give a 1 by 1 array
// with one element, not an empty one.
TEST(QyShape, DimensionsArePaddedToTwoAndTrailingOnesDropped) {
    const DimsCase cases[] = {
        {{}, {1, 1}, 1},
        {{5}, {5, 1}, 5},
        {{0, 3}, {0, 3}, 0},
        {{2, 3, 1, 1}, {2, 3}, 6},
        {{2, 1, 4, 1}, {2, 1, 4}, 8},
        {{1, 1, 1}, {1, 1}, 1},
        {{3, 0, 2}, {3, 0, 2}, 0},
    };
    for (const DimsCase& c : cases) {
        Owner a =
            matrix::from_tessel(qyCreateNumericArray(c.fIn.size(), c.fIn.data(), qyDOUBLE_CLASS, qyREAL));
        EXPECT_EQ(dimsOf(a.get()), c.fOut);
        EXPECT_EQ(qyGetNumberOfElements(a.get()), c.fCount);
        EXPECT_EQ(qyIsScalar(a.get()), c.fCount == 1);
        EXPECT_EQ(qyIsEmpty(a.get()), c.fCount == 0);
        // Cell arrays must follow the same shape rule as numeric ones.
        Owner cell = matrix::from_tessel(qyCreateCellArray(c.fIn.size(), c.fIn.data()));
        EXPECT_EQ(dimsOf(cell.get()), c.fOut);
    }
}

TEST(QyShape, OverflowingElementCountIsRefused) {
    qySize dims[3] = {qySize(1) << 40, qySize(1) << 30, 0};
    // A zero extent makes the product 0 whatever came before: no overflow.
    Owner empty = matrix::from_tessel(qyCreateCellArray(3, dims));
    EXPECT_EQ(qyGetNumberOfElements(empty.get()), 0u);
    // Now the product is 2^40 * 2^30 * 2 = 2^71, more than a 64-bit count can hold.
    dims[2] = 2;
    EXPECT_THROW(qyCreateCellArray(3, dims), Qy::Error);
    // Here the count 2^61 still fits in 64 bits, but at 8 bytes an element the block would need
    // 2^64 bytes. The size in bytes has to be checked as well as the count.
    qySize big[2] = {qySize(1) << 61, 1};
    EXPECT_THROW(qyCreateNumericArray(2, big, qyDOUBLE_CLASS, qyREAL), Qy::Error);
}

// With no elements there is no imaginary data to go by, so being complex has to be remembered
// apart from the contents.
TEST(QyShape, EmptyComplexArrayStaysComplex) {
    Owner a = matrix::from_tessel(qyCreateDoubleMatrix(0, 0, qyCOMPLEX));
    EXPECT_TRUE(qyIsComplex(a.get()));
    EXPECT_TRUE(qyIsEmpty(a.get()));
}

TEST(QyData, ComplexDoubleKeepsBothParts) {
    Owner a = matrix::from_tessel(qyCreateDoubleMatrix(2, 1, qyCOMPLEX));
    // The real and the imaginary parts lie in two separate blocks, each indexed by element and not
    // interleaved. The typed and the untyped accessors must show the same memory.
    qyGetPr(a.get())[1] = 1.5;
    qyGetPi(a.get())[1] = -2.5;
    EXPECT_EQ(static_cast<double*>(qyGetData(a.get()))[1], 1.5);
    EXPECT_EQ(static_cast<double*>(qyGetImagData(a.get()))[1], -2.5);
    EXPECT_EQ(qyGetPi(a.get())[0], 0.0);
}

TEST(QyData, TypedAccessorsCheckTheClass) {
    Owner d = matrix::from_tessel(qyCreateDoubleScalar(1.0));
    Owner l = matrix::from_tessel(qyCreateLogicalScalar(true));
    EXPECT_THROW(qyGetLogicals(d.get()), Qy::Error);
    EXPECT_THROW(qyGetChars(d.get()), Qy::Error);
    EXPECT_THROW(qyGetPr(l.get()), Qy::Error);
    // Null is refused like a wrong class. The next line differs: a real double array has the right
    // class and merely lacks an imaginary part, so qyGetPi gives null instead of throwing.
    EXPECT_THROW(qyGetPr(nullptr), Qy::Error);
    EXPECT_EQ(qyGetPi(d.get()), nullptr);
    EXPECT_EQ(*qyGetLogicals(l.get()), 1);
}

TEST(QyData, LogicalsAreBytes) {
    Owner l = matrix::from_tessel(qyCreateLogicalMatrix(1, 3));
    qyLogical* b = qyGetLogicals(l.get());
    b[0] = 2; // any byte can arrive from the host
    // The byte comes back as the number 2 and is not reduced to 1, so code that wants a truth
    // value should test for nonzero.
    EXPECT_EQ(qyGetScalar(l.get()), 2.0);
    Owner f = matrix::from_tessel(qyCreateLogicalScalar(false));
    EXPECT_EQ(*qyGetLogicals(f.get()), 0);
}

// Makes a 1 by 1 array and copies the value in byte by byte, so T must have exactly the element
// size of the class. The caller owns the returned array.
template <typename T> qyArray_tag* scalarOf(qyClassID aClass, T aValue) {
    qyArray_tag* a = qyCreateNumericMatrix(1, 1, aClass, qyREAL);
    std::memcpy(qyGetData(a), &aValue, sizeof aValue);
    return a;
}

TEST(QyScalar, FirstElementAsDoubleForEveryClass) {
    struct Case {
        // A raw pointer, since the table only carries the arrays to the loop, where each one gets
        // its owner.
        qyArray_tag* fArray;
        double fExpected;
    };
    // Every expected value is exact in a double, so plain equality is right. The extremes catch a
    // wrong element type: the byte 255 read as signed would give -1, and 2^63 read as a signed
    // 64-bit number would come out negative. The empty 0 by 3 matrix reads as 0.
    const Case cases[] = {
        {qyCreateDoubleScalar(-2.5), -2.5},
        {scalarOf<float>(qySINGLE_CLASS, 0.25f), 0.25},
        {scalarOf<std::int8_t>(qyINT8_CLASS, -128), -128.0},
        {scalarOf<std::uint8_t>(qyUINT8_CLASS, 255), 255.0},
        {scalarOf<std::int16_t>(qyINT16_CLASS, -5), -5.0},
        {scalarOf<std::uint16_t>(qyUINT16_CLASS, 65535), 65535.0},
        {scalarOf<std::int32_t>(qyINT32_CLASS, -2147483647 - 1), -2147483648.0},
        {scalarOf<std::uint32_t>(qyUINT32_CLASS, 4294967295u), 4294967295.0},
        {scalarOf<std::int64_t>(qyINT64_CLASS, -(std::int64_t(1) << 40)), -1099511627776.0},
        {scalarOf<std::uint64_t>(qyUINT64_CLASS, std::uint64_t(1) << 63), 9223372036854775808.0},
        {scalarOf<char16_t>(qyCHAR_CLASS, u'\xffff'), 65535.0},
        {qyCreateLogicalScalar(true), 1.0},
        {qyCreateDoubleMatrix(0, 3, qyREAL), 0.0},
    };
    for (const Case& c : cases) {
        Owner a = matrix::from_tessel(c.fArray);
        EXPECT_EQ(qyGetScalar(a.get()), c.fExpected) << qyGetClassName(a.get());
    }
    // NaN has its own check because it would fail the equality used in the loop.
    Owner nan = matrix::from_tessel(qyCreateDoubleScalar(std::nan("")));
    EXPECT_TRUE(std::isnan(qyGetScalar(nan.get())));
}

TEST(QyScalar, ArraysWithoutDataHaveNoScalar) {
    const char* names[] = {"a"};
    Owner s = matrix::from_tessel(qyCreateStructMatrix(1, 1, 1, names));
    Owner c = matrix::from_tessel(qyCreateCellMatrix(1, 1));
    // Both arrays are 1 by 1, so it is not the shape that is refused: a struct or a cell has no
    // number to give.
    EXPECT_THROW(qyGetScalar(s.get()), Qy::Error);
    EXPECT_THROW(qyGetScalar(c.get()), Qy::Error);
    EXPECT_THROW(qyGetScalar(nullptr), Qy::Error);
}

TEST(QyScalar, ScalarAndClassPredicates) {
    Owner d = matrix::from_tessel(qyCreateDoubleScalar(3.0));
    // A complex 1 by 1 array is still a scalar, since its two parts make up one element.
    Owner s = matrix::from_tessel(qyCreateNumericMatrix(1, 1, qySINGLE_CLASS, qyCOMPLEX));
    Owner row = matrix::from_tessel(qyCreateDoubleMatrix(1, 2, qyREAL));
    EXPECT_TRUE(qyIsScalar(d.get()));
    EXPECT_TRUE(qyIsScalar(s.get()));
    EXPECT_FALSE(qyIsScalar(row.get()));
    // The predicate answers false for null, while qyGetScalar throws for it.
    EXPECT_FALSE(qyIsScalar(nullptr));
    EXPECT_TRUE(qyIsDouble(d.get()) && qyIsNumeric(d.get()) && !qyIsComplex(d.get()));
    EXPECT_TRUE(qyIsSingle(s.get()) && qyIsComplex(s.get()));
    Owner l = matrix::from_tessel(qyCreateLogicalScalar(false));
    EXPECT_TRUE(qyIsLogical(l.get()));
    // Logical is a class of its own and does not count as numeric, though qyGetScalar can read it.
    EXPECT_FALSE(qyIsNumeric(l.get()));
    EXPECT_FALSE(qyIsStruct(d.get()));
    EXPECT_FALSE(qyIsCell(d.get()));
}

TEST(QyScope, ScopeMarksAResult) {
    Owner a = matrix::from_tessel(qyCreateDoubleScalar(0));
    // A new array starts with scope 0; a value set through the function must then show both in the
    // member and in the getter.
    EXPECT_EQ(qyGetArrayScope(a.get()), 0);
    qySetArrayScope(a.get(), 4);
    EXPECT_EQ(a->scope(), 4);
    EXPECT_EQ(qyGetArrayScope(a.get()), 4);
}

TEST(QyDuplicate, CopiesDataAndElementsDeeply) {
    Owner a = matrix::from_tessel(qyCreateDoubleMatrix(1, 2, qyCOMPLEX));
    qyGetPr(a.get())[1] = 7;
    qyGetPi(a.get())[0] = -1;
    Owner copy = matrix::from_tessel(qyDuplicateArray(a.get()));
    EXPECT_NE(qyGetData(copy.get()), qyGetData(a.get()));
    EXPECT_EQ(qyGetPr(copy.get())[1], 7);
    EXPECT_EQ(qyGetPi(copy.get())[0], -1);
    // Written after the copy was made: had the two shared a block, the copy would now read 8
    // instead of 7.
    qyGetPr(a.get())[1] = 8;
    EXPECT_EQ(qyGetPr(copy.get())[1], 7);
    // Duplicating null gives null and does not throw, unlike the data accessors.
    EXPECT_EQ(qyDuplicateArray(nullptr), nullptr);
}

} // namespace
