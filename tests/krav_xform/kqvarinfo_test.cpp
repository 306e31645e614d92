// Block-diagram info tags on variables: which tags count as host tags, and the constant a tag's value
// becomes.

#include "irutil_fixture.hpp"

#include "krav_xform/dom_core/utility/kqvarinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/value.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/var/var.hpp"

namespace irutiltest {
namespace {

using namespace CG;

class VarInfo : public IrText {
  protected:
    void SetUp() override {
        IrText::SetUp();
        read(R"(scope s {
  global d: double;
  global n: int32;
  global m: matrix<double, 3, 4>;
  global st: struct S {k: int8, v: matrix<double, 2>};
  fcn f(in x: double, out y: double) { y = x; }
})");
        pool = mempool_create("var info test");
        values = new ValueFactory(fCtx, pool);
        handler = KQCGTagHandler::ensure(fCtx);
    }
    void TearDown() override {
        held.clear();
        delete values;
        mempool_destroy(pool);
        IrText::TearDown();
    }
    Var* var(const char* aName) { return Var::cast(fScope->findByName(aName)); }
    // Tags aVar with aValue (kept alive by the test, as the host keeps it).
    void tagWith(Var* aVar, Ref<Value> aValue, bool aHasValue = true) {
        KQVarInfoStruct info;
        info.value = aValue.get();
        info.setHasValue(aHasValue);
        held.push_back(aValue);
        handler->attach(aVar, info);
    }
    static double asDouble(const Value* aValue) {
        return static_cast<const QuasiNumericValue*>(aValue)->toDouble();
    }

    MemPool* pool = nullptr;
    ValueFactory* values = nullptr;
    KQCGTagHandler* handler = nullptr;
    std::vector<Ref<Value>> held;
};

TEST_F(VarInfo, NoTagOrNoValueGivesNullAndZeroElements) {
    Size64 n = 7;
    EXPECT_EQ(constFromVarInfoValue(var("d"), n), nullptr);
    EXPECT_EQ(n, Size64(0));

    tagWith(var("d"), values->doubleValue(2.5), false);
    n = 7;
    EXPECT_EQ(constFromVarInfoValue(var("d"), n), nullptr);
    EXPECT_EQ(n, Size64(0));
}

TEST_F(VarInfo, ClaimedValueThatIsMissingIsReported) {
    KQVarInfoStruct info;
    info.setHasValue(true);
    handler->attach(var("d"), info);
    AssertionRecorder rec;
    Size64 n = 7;
    EXPECT_EQ(constFromVarInfoValue(var("d"), n), nullptr);
    EXPECT_TRUE(rec.contains("mData!=0"));
    EXPECT_EQ(n, Size64(0));
}

TEST_F(VarInfo, ScalarBecomesAConstantOfTheVariablesType) {
    tagWith(var("d"), values->doubleValue(2.5));
    Size64 n;
    Const* c = constFromVarInfoValue(var("d"), n);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(n, Size64(1));
    EXPECT_EQ(c->type(), var("d")->type());
    EXPECT_DOUBLE_EQ(asDouble(c->value(pool).get()), 2.5);

    // A double value on an int32 variable is converted to the variable's type.
    tagWith(var("n"), values->doubleValue(41.7));
    c = constFromVarInfoValue(var("n"), n);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type(), var("n")->type());
    EXPECT_DOUBLE_EQ(asDouble(c->value(pool).get()), 42.0);
}

TEST_F(VarInfo, MatrixAndNestedStructAreConvertedWhole) {
    Type* mType = var("m")->type();
    Ref<Value> m = values->matrixValueCGRef(StaticMatrixType::cast(mType));
    auto* mv = static_cast<StaticMatrixValue*>(m.get());
    for (int i = 0; i < 12; ++i)
        mv->setElement(i, *values->doubleValue(i * 1.5).get());
    tagWith(var("m"), m);
    Size64 n;
    Const* c = constFromVarInfoValue(var("m"), n);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(n, Size64(12));
    EXPECT_EQ(c->type(), mType);
    const Ref<Value> got = c->value(pool);
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(asDouble(static_cast<StaticMatrixValue*>(got.get())->element(i)), i * 1.5) << i;

    Type* sType = var("st")->type();
    Ref<Value> s = values->structValueCGRef(AggregateType::cast(sType));
    auto* sv = static_cast<StructValue*>(s.get());
    const Ref<Value> minus3 = values->doubleValue(-3);
    static_cast<QuasiNumericValue*>(sv->field(0))->setFxpValue(
        static_cast<QuasiNumericValue*>(minus3.get())->toFxpValue());
    auto* inner = static_cast<StaticMatrixValue*>(sv->field(1));
    inner->setElement(0, *values->doubleValue(0.25).get());
    inner->setElement(1, *values->doubleValue(8).get());
    tagWith(var("st"), s);
    c = constFromVarInfoValue(var("st"), n);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(n, Size64(1));
    const Ref<Value> gs = c->value(pool);
    auto* gsv = static_cast<StructValue*>(gs.get());
    EXPECT_DOUBLE_EQ(asDouble(gsv->field(0)), -3.0);
    EXPECT_DOUBLE_EQ(asDouble(static_cast<StaticMatrixValue*>(gsv->field(1))->element(0)), 0.25);
    EXPECT_DOUBLE_EQ(asDouble(static_cast<StaticMatrixValue*>(gsv->field(1))->element(1)), 8.0);
}

TEST_F(VarInfo, OnlyHostTagsOfTheSevenKindsAreHostTags) {
    EXPECT_FALSE(KQCGTag::isa(nullptr));
    // Another class of tag is refused without reading it as a host tag.
    const TagDrevant drevant;
    EXPECT_FALSE(KQCGTag::isa(&drevant));
    struct Case {
        std::int32_t type;
        bool isHostTag;
    } cases[] = {{28041971, false}, {28041972, true}, {28041975, true}, {28041978, true}, {28041979, false},
                 {0, false},        {-1, false}};
    for (const Case& c : cases) {
        const KQCGTag t(static_cast<KQCGTagType>(c.type));
        EXPECT_EQ(KQCGTag::isa(&t), c.isHostTag) << c.type;
    }
    // Only the variable-info kind is read for a value.
    const KQCGTag other(KQCG_HOST_TAG_2);
    EXPECT_EQ(KQVarInfoStruct::cast(&other), nullptr);
}

TEST_F(VarInfo, CopiesKeepTheHostFields) {
    KQVarInfoStruct info;
    EXPECT_EQ(info.getTagType(), KQCG_VAR_INFO_TAG);
    EXPECT_EQ(info.flags(), 1u << 16);
    EXPECT_EQ(info.hostField1, -1);
    EXPECT_EQ(info.hostField7, -1);
    info.hostField3 = 9;
    info.hostField8 = 77;
    info.setFlag(21, true);
    info.setFlag(22, true); // beyond the 22 flags: ignored
    handler->attach(var("d"), info);
    const auto* got = KQVarInfoStruct::cast(KQCGTag::of(var("d")));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->hostField3, 9);
    EXPECT_EQ(got->hostField8, 77u);
    EXPECT_TRUE(got->flag(21));
    EXPECT_EQ(got->flags(), (1u << 16) | (1u << 21));
}

} // namespace
} // namespace irutiltest
