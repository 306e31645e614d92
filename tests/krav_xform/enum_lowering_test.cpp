// Enumeration lowering and raising on IR text: the names, tags and flags of the rebuilt constants, the
// canonical constants of sized enumerations, element-name prefixing, and the ordinal bookkeeping of
// value raising.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/lowering/enumlowering.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// Flag bit the tests expect on a lowered constant whose name was made up. It stays clear when the
// name is an element's own, and raising clears it.
constexpr std::uint32_t kGeneratedName = 0x1000;

// Each test gets its own context. The scratch pool is made from that context, so the destructor
// destroys the pool first and the context last. Texts parsed in a test body are locals and are
// gone before either.
struct EnumLowering : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* scratch = cg_pool_create(ctx);
    ~EnumLowering() override {
        cg_pool_destroy(ctx, scratch);
        cg_ctx_destroy(ctx);
    }
    // The constants of f's body in statement order of creation.
    static std::vector<Const*> constants(Fcn* aFcn) {
        // One entry is added per referencing node, not per distinct constant, so a constant used
        // by two statements appears twice as the same pointer. The tests rely on this to compare
        // pointers by statement index. Nodes marked for deletion and constants that hold a
        // function are skipped.
        std::vector<Const*> out;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (ConstExpr* c = ConstExpr::cast(n); c && !n->markedForDeletion() && !Fcn::isa(c->value()))
                out.push_back(c->value());
        return out;
    }
};

#define COLOR "enum Color {Red = 0, Green = 1, Blue = 2}"
#define SIZED "enum Sz : int8 {Lo = 1, Hi = 2}"

TEST_F(EnumLowering, NamesTagsAndFlagsOfTheRebuiltConstants) {
    // COLOR is spliced in between raw string pieces, which the compiler joins into one literal.
    // The first three assignments give (Blue, 7), (Blue, 8) and (Blue, 7) again, so the same
    // enumeration element occurs in both equal and unequal aggregates.
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn f(in x: int32, out y: int32) {
    local p: struct P {c: )" COLOR R"(, n: int32};
    local c: )" COLOR R"(;
    p = const<struct P {c: )" COLOR R"(, n: int32}>(Blue, 7);
    p = const<struct P {c: )" COLOR R"(, n: int32}>(Blue, 8);
    p = const<struct P {c: )" COLOR R"(, n: int32}>(Blue, 7);
    c = const<)" COLOR R"(>(Green);
    y = 0;
  }
})");
    Fcn* f = text.findFcn("f");
    cg_lower_enums_scope(text.scope(), transform::LowerEnums::KeepFieldNames);
    std::vector<Const*> k = constants(f);
    // Four constants come from the enumeration assignments, and the fifth is the 0 of y = 0.
    ASSERT_EQ(k.size(), 5u);
    // Distinct aggregates with the same ordinals get distinct generated names; equal ones share one.
    ASSERT_NE(k[0]->name(), nullptr);
    EXPECT_NE(k[0]->name(), k[1]->name());
    EXPECT_EQ(k[0], k[2]);
    // k[2] is left out because it was just shown to be the same object as k[0].
    for (Const* c : {k[0], k[1]}) {
        EXPECT_TRUE(c->flagsTest(kGeneratedName));
        ASSERT_TRUE(WasEnumConstTag::hasTag(c));
        EXPECT_EQ(WasEnumConstTag::getTag(c)->name(), nullptr); // the original had none
        // The tag lists ordinals of enumeration fields only: Blue is ordinal 2, and the plain
        // integer n adds nothing. Both aggregates therefore carry {2} although their names differ.
        EXPECT_EQ(WasEnumConstTag::getTag(c)->ordinals(), std::list<int>{2});
    }
    // A single element takes the element's name, unmarked.
    EXPECT_STREQ(k[3]->name(), "Green");
    EXPECT_FALSE(k[3]->flagsTest(kGeneratedName));
    EXPECT_EQ(WasEnumConstTag::getTag(k[3])->ordinals(), std::list<int>{1});
    cg_raise_enums_scope(text.scope());
    // The constants are collected again after raising, since the nodes may now refer to other
    // objects than those in k. The indices still match the statements.
    std::vector<Const*> r = constants(f);
    EXPECT_EQ(r[0]->name(), nullptr); // made-up names go with raising
    EXPECT_FALSE(r[0]->flagsTest(kGeneratedName));
    EXPECT_EQ(r[3]->name(), nullptr);
    EXPECT_TRUE(EnumConst::isa(r[3]));
}

TEST_F(EnumLowering, NamedConstantsKeepTheirNames) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: )" COLOR R"(;
  global z: )" SIZED R"(;
})");
    Scope* s = text.scope();
    Var* g = Var::cast(s->findByName("g", CG_VAR));
    Var* z = Var::cast(s->findByName("z", CG_VAR));
    ConstFactory cf(ctx, s);
    // The globals have no initial value in the text, so named constants are attached here. The
    // second argument is an ordinal, not an element value.
    g->setInitialValue(cf.enumConst(EnumType::cast(g->type()), 2, "favourite"));
    z->setInitialValue(cf.enumConst(EnumType::cast(z->type()), 1, "top"));
    cg_lower_enums_scope(s, transform::LowerEnums::KeepFieldNames);
    EXPECT_STREQ(g->initialValue()->name(), "favourite");
    EXPECT_STREQ(z->initialValue()->name(), "top"); // a named sized constant is rebuilt under its name
    // Ordinal 1 of Sz is Hi, whose value is 2, so the lowered integer must be 2. A lowering that
    // stored the ordinal would give 1 and fail here.
    EXPECT_EQ(IntegerConst::cast(z->initialValue())->toInt(), 2);
    cg_raise_enums_scope(s);
    ASSERT_TRUE(EnumConst::isa(g->initialValue()));
    EXPECT_STREQ(g->initialValue()->name(), "favourite");
    EXPECT_EQ(static_cast<EnumConst*>(g->initialValue())->ordinal(), 2);
}

TEST_F(EnumLowering, UnnamedSizedConstantsBecomeTheCanonicalConstant) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn f(in x: int32, out y: int32) {
    local z: )" SIZED R"(;
    local q: struct Q {a: )" SIZED R"(, b: )" COLOR R"(};
    z = const<)" SIZED R"(>(Hi);
    z = const<)" SIZED R"(>(Hi);
    q = const<struct Q {a: )" SIZED R"(, b: )" COLOR R"(}>(Lo, Blue);
    y = 0;
  }
})");
    Fcn* f = text.findFcn("f");
    cg_lower_enums_scope(text.scope(), transform::LowerEnums::KeepFieldNames);
    // By statement, k[0] and k[1] are the two Hi constants, k[2] is the struct (Lo, Blue) and k[3]
    // is the 0 of y = 0.
    std::vector<Const*> k = constants(f);
    EXPECT_EQ(k[0], k[1]);
    EXPECT_STREQ(k[0]->name(), "Hi");
    // Hi has value 2 but ordinal 1, and the tag records the ordinal.
    EXPECT_EQ(WasEnumConstTag::getTag(k[0])->ordinals(), std::list<int>{1});
    // Ordinals follow field order: Lo gives 0 and Blue gives 2.
    EXPECT_EQ(WasEnumConstTag::getTag(k[2])->ordinals(), (std::list<int>{0, 2}));
    cg_raise_enums_scope(text.scope());
    std::vector<Const*> r = constants(f);
    // The sized field stays an integer and keeps its ordinal in the tag; the other field is raised.
    EXPECT_TRUE(IntegerConst::isa(r[0]));
    auto* q = StructConst::cast(r[2]);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(IntegerConst::isa(q->field(0)));
    ASSERT_TRUE(EnumConst::isa(q->field(1)));
    EXPECT_EQ(static_cast<EnumConst*>(q->field(1))->ordinal(), 2);
    // Raising field b used up Blue's 2, so only Lo's 0 remains of {0, 2}.
    EXPECT_EQ(WasEnumConstTag::getTag(r[2])->ordinals(), std::list<int>{0});
}

TEST_F(EnumLowering, PrefixedElementNamesAreWhatRaisingGivesBack) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: )" COLOR R"( = Blue;
})");
    Var* g = Var::cast(text.scope()->findByName("g", CG_VAR));
    // Prefixing renames the elements for good: raising rebuilds the enumeration with Color_Blue
    // and does not bring back Blue.
    cg_lower_enums_scope(text.scope(), transform::LowerEnums::PrefixFieldNames);
    cg_raise_enums_scope(text.scope());
    // The type is read from the variable again after raising. The cast gives null if g was left
    // with an integer type.
    auto* e = EnumType::cast(g->type());
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->elementName(2), "Color_Blue");
    EXPECT_STREQ(static_cast<EnumConst*>(g->initialValue())->elementName(), "Color_Blue");
}

TEST_F(EnumLowering, RaisingAWholeValueUsesEveryOrdinalOnce) {
    TypeFactory types(ctx);
    // Both elements have the value 1, so the value alone cannot tell A from B and only the ordinal
    // can.
    EnumElement els[] = {{"A", 1}, {"B", 1}};
    EnumType* e = types.enumType("E", els, 2);
    ValueFactory values(ctx, scratch);
    EnumValueRaising raise(ctx);
    Ref<Value> src = values.signedIntValue(1, 32);
    struct Case {
        std::list<int> ordinals;
        const char* report;
    };
    // With {1, 0} one ordinal is left over after the single value, with {} there is none to take,
    // and {1} matches exactly. The first two must each trigger the named assertion, and the last
    // must report nothing.
    Case cases[] = {{{1, 0}, "fOrdinals.empty()"}, {{}, "!fOrdinals.empty()"}, {{1}, nullptr}};
    for (Case& c : cases) {
        // Destination and recorder are new for each case, so neither a raised value nor a report
        // carries over to the next.
        Ref<Value> dst = values.valueRef(e);
        AssertionRecorder rec;
        raise.raiseWholeValue(src.get(), dst.get(), &c.ordinals);
        if (c.report)
            EXPECT_TRUE(rec.contains(c.report)) << c.report;
        else {
            EXPECT_TRUE(rec.empty());
            EXPECT_EQ(static_cast<EnumValue*>(dst.get())->toInt(), 1); // B, not A: the ordinal decides
        }
    }
}

TEST_F(EnumLowering, AScopeWithoutEnumerationsIsLeftAlone) {
    const char* src = R"(scope s {
  global g: int32 = 4;
  fcn f(in x: int32, out y: int32) {
    y = x + g;
  }
}
)";
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, src);
    // The reference is the emitted form of the parsed scope rather than src itself, so differences
    // in layout between source and emitter do not matter.
    const std::string before = emitTyxo(text.scope());
    cg_lower_enums_scope(text.scope(), transform::LowerEnums::KeepFieldNames);
    EXPECT_EQ(emitTyxo(text.scope()), before);
    cg_raise_enums_scope(text.scope());
    EXPECT_EQ(emitTyxo(text.scope()), before);
}

} // namespace
