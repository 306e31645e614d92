// Char arrays: text in, text out, as UTF-16 units.

#include <string>

#include <gtest/gtest.h>

#include "qy/matrix.hpp"
#include "qy/qyarray.hpp"

namespace {

using Owner = matrix::unique_qyarray_ptr;

TEST(QyString, RoundTripThroughUtf16Units) {
    struct Case {
        const char* fText;
        std::u16string fUnits;
        std::wstring fWide;
    };
    const Case cases[] = {
        {"abc", u"abc", L"abc"},
        {"a b\n", u"a b\n", L"a b\n"},
        {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9", L"\u00e9t\u00e9"},  // two-byte UTF-8
        {"\xe2\x82\xac", u"\u20ac", L"\u20ac"},                     // three bytes, one unit
        {"x\xf0\x9f\x98\x80y", u"x\xd83d\xde00y", L"x\U0001F600y"}, // beyond the BMP: a surrogate pair
    };
    for (const Case& c : cases) {
        Owner a = matrix::from_tessel(qyCreateString(c.fText));
        EXPECT_TRUE(qyIsChar(a.get()));
        EXPECT_EQ(qyGetM(a.get()), 1u);
        // The width counts UTF-16 units, neither bytes nor characters: the last case has 6 bytes,
        // 3 characters and 4 units. It is an ASSERT because the next line reads that many units
        // from the buffer.
        ASSERT_EQ(qyGetN(a.get()), c.fUnits.size()) << c.fText;
        EXPECT_EQ(std::u16string(qyGetChars(a.get()), c.fUnits.size()), c.fUnits);
        EXPECT_EQ(qyArrayToString(a.get()), c.fText);
        EXPECT_EQ(matrix::get_ustring(a.get()), c.fWide);
    }
}

TEST(QyString, EmptyTextIsAnEmptyCharArray) {
    Owner a = matrix::from_tessel(qyCreateString(""));
    EXPECT_TRUE(qyIsChar(a.get()));
    EXPECT_TRUE(qyIsEmpty(a.get()));
    // Empty text has no rows either; it is not a 1 by 0 array.
    EXPECT_EQ(qyGetM(a.get()), 0u);
    EXPECT_EQ(qyArrayToString(a.get()), "");
    EXPECT_EQ(matrix::get_ustring(a.get()), L"");
}

TEST(QyString, CharMatrixReadsInStorageOrder) {
    // Storage runs down the columns, so the rows of this matrix are "ac" and "bd" while its text
    // is "abcd".
    qySize dims[2] = {2, 2};
    Owner a = matrix::from_tessel(qyCreateCharArray(2, dims));
    qyChar* u = qyGetChars(a.get());
    u[0] = u'a'; // (0,0)
    u[1] = u'b'; // (1,0)
    u[2] = u'c';
    u[3] = u'd';
    EXPECT_EQ(qyArrayToString(a.get()), "abcd");
}

TEST(QyString, LoneSurrogateBecomesAQuestionMark) {
    // Written unit by unit, since valid UTF-8 text cannot yield half a surrogate pair.
    qySize dims[2] = {1, 2};
    Owner a = matrix::from_tessel(qyCreateCharArray(2, dims));
    // A high surrogate needs a low one after it, and 'z' is none. Just this unit is replaced; the
    // 'z' is kept.
    qyGetChars(a.get())[0] = 0xD800;
    qyGetChars(a.get())[1] = u'z';
    EXPECT_EQ(qyArrayToString(a.get()), "?z");
}

TEST(QyString, OnlyCharArraysHaveText) {
    // 65 is the code of 'A', yet a number is not turned into text.
    Owner d = matrix::from_tessel(qyCreateDoubleScalar(65));
    EXPECT_THROW(qyArrayToString(d.get()), Qy::Error);
    EXPECT_THROW(matrix::get_ustring(d.get()), Qy::Error);
    // Null is an error in both directions, unlike in qyDestroyArray, which accepts it.
    EXPECT_THROW(qyArrayToString(nullptr), Qy::Error);
    EXPECT_THROW(qyCreateString(nullptr), Qy::Error);
}

} // namespace
