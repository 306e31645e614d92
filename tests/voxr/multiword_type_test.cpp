// Lowered multi-word integers: the struct of words the type factory makes for a wide integer, the way
// back to the integer, and the analysis facade's test for such structs.

#include <gtest/gtest.h>

#include "fxp/hwwordlengths.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/typetools.hpp"

namespace {

using namespace CG;

class MultiWordTypeTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(ctx); }
    // The words of a lowered struct: its one field "chunks", a column of unsigned words.
    static const StaticMatrixType* words(const StructType* aStruct) {
        EXPECT_EQ(aStruct->numFields(), 1);
        EXPECT_STREQ(aStruct->fieldName(0), "chunks");
        return StaticMatrixType::cast(aStruct->fieldType(0));
    }
    CG_Ctx* ctx = nullptr;
};

TEST_F(MultiWordTypeTest, LoweringAndRaisingRoundTrip) {
    struct Case {
        int bits;
        bool isSigned;
        int numWords;
    } cases[] = {{128, true, 2},  {128, false, 2}, {65, true, 2}, {100, false, 2},
                 {192, false, 3}, {64, true, 1},   {1, false, 1}};
    TypeFactory f(ctx);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.isSigned ? " signed" : " unsigned"));
        StructType* s = f.lowerMultiWordIntegerType(c.bits, c.isSigned);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->isLoweredMultiWord());
        EXPECT_EQ(s->loweredMultiWordBits(), c.bits);
        EXPECT_EQ(s->loweredMultiWordSigned(), c.isSigned);
        const StaticMatrixType* w = words(s);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->base(), f.uint64T()); // unsigned words, whatever the integer's signedness
        EXPECT_EQ(w->numElements(), Size64(c.numWords));
        EXPECT_EQ(s->compileTimeSize(), Size64(8 * c.numWords));
        EXPECT_EQ(f.raiseLoweredMultiWordToIntegerType(s), f.integerType(c.bits, c.isSigned));
        // Made once per context.
        EXPECT_EQ(f.lowerMultiWordIntegerType(c.bits, c.isSigned), s);
    }
    // The signedness lives in the type: the two structs have the same fields and are still two types.
    StructType* s128 = f.lowerMultiWordIntegerType(128, true);
    StructType* u128 = f.lowerMultiWordIntegerType(128, false);
    EXPECT_NE(s128, u128);
    EXPECT_FALSE(s128->equals(u128, TypeEqualsOptions{false, true, true, true, true, true}));
    EXPECT_NE(f.lowerMultiWordIntegerType(127, true), s128);
}

TEST_F(MultiWordTypeTest, OtherStructsAndTypesAreNotLowered) {
    TypeFactory f(ctx);
    StructType* lowered = f.lowerMultiWordIntegerType(128, false);
    // A struct of the very same field made by hand stands for no integer.
    AggregateTypeField chunks;
    chunks.fName = "chunks";
    chunks.fType = f.vectorType(f.uint64T(), Size64(2));
    StructType* lookalike = f.structType(nullptr, {chunks});
    EXPECT_NE(lookalike, lowered);
    EXPECT_FALSE(lookalike->equals(lowered));
    EXPECT_FALSE(TypeTools::isEqual(lookalike, lowered));
    const Type* others[] = {nullptr,
                            lookalike,
                            f.integerType(128, false),
                            f.uint64T(),
                            f.doubleType(),
                            f.vectorType(lowered, Size64(3)),
                            f.pointerType(lowered),
                            f.structType("S", {chunks})};
    for (const Type* t : others) {
        SCOPED_TRACE(t ? t->toString() : "null");
        EXPECT_EQ(f.raiseLoweredMultiWordToIntegerType(t), nullptr);
        EXPECT_FALSE(CoreAnalysisFacade::isLoweredMultiWord(t));
    }
    EXPECT_TRUE(CoreAnalysisFacade::isLoweredMultiWord(lowered));
    EXPECT_TRUE(CoreAnalysisFacade::isStruct(lowered));
    // The matrix layers of a matrix of lowered structs strip to a lowered struct.
    EXPECT_TRUE(CoreAnalysisFacade::isLoweredMultiWord(
        TypeTools::stripMatrixAndComplex(f.vectorType(lowered, Size64(3)))));
}

TEST_F(MultiWordTypeTest, QualifiersNamesAndScopesKeepTheMark) {
    TypeFactory f(ctx);
    StructType* s = f.lowerMultiWordIntegerType(96, true);
    // Every scope of the context shares the one type.
    TypeFactory scoped(ctx, cg_ctx_root_scope(ctx));
    EXPECT_EQ(scoped.lowerMultiWordIntegerType(96, true), s);
    Type* ro = f.makeReadOnly(s);
    ASSERT_NE(ro, s);
    EXPECT_TRUE(CoreAnalysisFacade::isLoweredMultiWord(ro));
    EXPECT_EQ(f.raiseLoweredMultiWordToIntegerType(ro), f.makeReadOnly(f.integerType(96, true)));
    EXPECT_EQ(f.stripQualifiersHelper(ro), s);
    Type* named = scoped.renamed(s, "int96m_T");
    EXPECT_TRUE(CoreAnalysisFacade::isLoweredMultiWord(named));
    EXPECT_EQ(f.raiseLoweredMultiWordToIntegerType(named), f.integerType(96, true));
}

TEST_F(MultiWordTypeTest, WordsAreTheTargetsLargestIntegerAndTypesArePerContext) {
    CG_Ctx* other = cg_ctx_create();
    other->setCurrentHWWordLengths(HWIntegerWordLengths(MicroIntegerWordLengths(8, 16, 32, 32, 32)));
    TypeFactory f(ctx), g(other);
    StructType* s = g.lowerMultiWordIntegerType(96, false);
    const StaticMatrixType* w = words(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->base(), g.uint32T());
    EXPECT_EQ(w->numElements(), Size64(3));
    EXPECT_EQ(g.raiseLoweredMultiWordToIntegerType(s), g.integerType(96, false));
    EXPECT_NE(f.lowerMultiWordIntegerType(96, false), s);
    EXPECT_EQ(f.lowerMultiWordIntegerType(96, false)->ctx(), ctx);
    cg_ctx_destroy(other);
}

TEST_F(MultiWordTypeTest, BitCountsOutOfRangeAreReportedAndClamped) {
    TypeFactory f(ctx);
    AssertionRecorder rec;
    StructType* s = f.lowerMultiWordIntegerType(0, true);
    EXPECT_EQ(rec.size(), 1u);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->loweredMultiWordBits(), 1);
    StructType* big = f.lowerMultiWordIntegerType(FXP::kMaxWordLength + 1, false);
    EXPECT_EQ(rec.size(), 2u);
    EXPECT_EQ(big->loweredMultiWordBits(), FXP::kMaxWordLength);
}

} // namespace
