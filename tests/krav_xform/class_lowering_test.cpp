// Class lowering and raising below the text: bit-field widths kept both ways, the checks on tags that
// do not fit their types, which objects take a copy of an object-oriented tag when derived, and a method
// type following its function's parameters.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/lowering/classlowering.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/md5.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/ootag.hpp"
#include "voxr/type/typebuilder.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// Members are initialised in declaration order, so ctx exists before types is built from it. The
// fixture outlives a test's body, so scopes parsed as locals in a test end before the context is
// destroyed.
struct ClassLowering : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    TypeFactory types{ctx};
    ~ClassLowering() override { cg_ctx_destroy(ctx); }
    // Gives null when the scope has no variable of that name. The tag test depends on this to tell
    // its two cases apart.
    Var* global(Scope* aScope, const char* aName) { return Var::cast(aScope->findByName(aName, CG_VAR)); }
};

TEST_F(ClassLowering, BitFieldWidthsAndVisibilitiesSurviveBothWays) {
    AggregateTypeField fields[2];
    fields[0].fName = "flags";
    fields[0].fType = types.integerType(8, false);
    // Three bits in an eight-bit type, so a lowering that fell back to the type's full width would
    // give 8 and fail the check below.
    fields[0].fBitWidth = 3;
    fields[0].fVisibility = Visibility::Private;
    // The two visibilities differ from each other and from Public. A swap, a default or a single
    // value used for both fields would therefore show.
    fields[1].fName = "n";
    fields[1].fType = types.integerType(32, true);
    fields[1].fVisibility = Visibility::Protected;
    ClassType* cls = types.classType("Bits", fields, 2);
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, "scope s { }");
    Var* v = cg_var_create(text.scope(), cls, "b");

    // Lowering retypes the variable in place, so v stays valid and is asked again for its type.
    cg_lower_class_to_struct_scope(text.scope());
    StructType* st = StructType::cast(v->type());
    ASSERT_NE(st, nullptr);
    EXPECT_STREQ(st->tag(), "Bits_tag");
    EXPECT_EQ(st->field(0).fBitWidth, 3);
    EXPECT_EQ(st->fieldVisibility(0), Visibility::Public); // a struct's fields are public
    // The struct itself can answer only Public, so the class's own visibilities have to travel in
    // the tag, one for each field in field order. Raising needs them to arrive at the same class
    // again.
    const OOTag* tag = OOTagHandler::tagOf(st);
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tag->fieldVisibilities().size(), 2);
    EXPECT_EQ(tag->fieldVisibilities()[0], Visibility::Private);
    EXPECT_EQ(tag->fieldVisibilities()[1], Visibility::Protected);

    cg_raise_struct_to_class_scope(text.scope());
    EXPECT_EQ(v->type(), cls); // types are unique: the same class comes back
    EXPECT_EQ(OOTagHandler::tagOf(cls), nullptr) << "a class raised from a tagged struct takes no tag";
}

TEST_F(ClassLowering, TagsThatDoNotFitTheirTypesAreReported) {
    struct Case {
        const char* what;
        const char* text;
        const char* assertion;
    };
    // In the first case the struct is widened to two fields while its tag lists one visibility, so
    // asking for field 1 tests 1 < 1 and fails. In the second the owner is int8, which gives no
    // class to own the method.
    const Case cases[] = {
        {"fewer visibilities than fields", "scope s { global a: oo<struct S {x: int8}, private>; }",
         "aIndex>=0 && aIndex<fSize"},
        {"an owner that is no class", "scope s { global p: ptr<oo<fcn(int8) -> (), owner<int8>>>; }",
         "owningClass != 0"},
    };
    for (const Case& c : cases) {
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, c.text);
        // Just the first case declares a; the second goes straight to the raise with its text as
        // parsed.
        if (Var* a = global(text.scope(), "a")) {
            // The text checks the count; a struct that gained a field keeps the old tag.
            AggregateTypeField fields[2];
            fields[0].fName = "x";
            fields[0].fType = types.integerType(8, true);
            fields[1].fName = "y";
            fields[1].fType = types.integerType(8, true);
            StructType* wider = types.structType("S", fields, 2);
            const Visibility one[] = {Visibility::Private};
            OOTagHandler::ensure(ctx)->setFieldVisibilities(wider, one, 1);
            a->setType(wider);
        }
        // Made after the parsing and retyping, so it records what the raise reports and nothing
        // earlier. It ends with each round, which keeps one case's reports out of the next.
        AssertionRecorder rec;
        cg_raise_struct_to_class_scope(text.scope());
        EXPECT_TRUE(rec.contains(c.assertion)) << c.what;
    }
}

TEST_F(ClassLowering, OnlyObjectsOfTheSameSortTakeADerivedTag) {
    OOTagHandler* h = OOTagHandler::ensure(ctx);
    AggregateTypeField f;
    f.fName = "x";
    f.fType = types.integerType(8, true);
    StructType* s1 = types.structType("A", &f, 1);
    StructType* s2 = types.structType("B", &f, 1);
    ClassType* c = types.classType("C", &f, 1);
    FcnType* ft = types.fcnType({f.fType}, {});
    const Visibility vis[] = {Visibility::Private};
    // The tag must be on s1 before the three derivations, since each of them works from what s1
    // carries at that moment. Only s2 is a struct like s1, so it alone ends up tagged.
    h->setFieldVisibilities(s1, vis, 1);
    s2->derivedFrom(s1);
    c->derivedFrom(s1);
    ft->derivedFrom(s1);
    ASSERT_NE(OOTagHandler::tagOf(s2), nullptr);
    EXPECT_EQ(OOTagHandler::tagOf(s2)->fieldVisibilities()[0], Visibility::Private);
    EXPECT_EQ(OOTagHandler::tagOf(c), nullptr);
    EXPECT_EQ(OOTagHandler::tagOf(ft), nullptr);
    // Setting one part keeps the others; dropping the owner leaves the rest.
    h->setMethodOwner(s1, c, MethodKind::Virtual);
    h->clearMethodOwner(s1);
    ASSERT_NE(OOTagHandler::tagOf(s1), nullptr);
    EXPECT_TRUE(OOTagHandler::tagOf(s1)->hasFieldVisibilities());
    EXPECT_EQ(OOTagHandler::tagOf(s1)->owningType(), nullptr);
}

TEST_F(ClassLowering, AMethodTypeFollowsItsFunctionsParameters) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn m(in a: int8, out r: int8) [method<class C {x: int8}, virtual>];
})");
    Fcn* m = text.findFcn("m");
    ASSERT_NE(m->methodType(), nullptr);
    EXPECT_EQ(m->methodType()->signature(), m->type());
    // The new input changes the function's type, so the method type has to be replaced as well. It
    // must then match the new signature and count a and b as two inputs, leaving out the output r,
    // while the virtual kind is kept.
    m->addInput(types.integerType(16, true), "b");
    ASSERT_NE(m->methodType(), nullptr);
    EXPECT_EQ(m->methodType()->signature(), m->type());
    EXPECT_EQ(m->methodType()->numInputs(), 2);
    EXPECT_EQ(m->methodType()->methodKind(), MethodKind::Virtual);
    // Without a class a method type builder makes nothing.
    ManagedCGPool pool(ctx);
    MethodTypeBuilder b(ctx, pool, MethodKind::Ordinary);
    EXPECT_EQ(b.create(), nullptr);
}

TEST_F(ClassLowering, ClassesThatDifferInAVisibilityAreDifferentTypes) {
    AggregateTypeField f;
    f.fName = "x";
    f.fType = types.integerType(8, true);
    ClassType* open = types.classType("V", &f, 1);
    // The name, field name and field type stay the same, so visibility is the one thing left to
    // tell the two classes apart, both in the factory's lookup and in the digest.
    f.fVisibility = Visibility::Private;
    ClassType* hidden = types.classType("V", &f, 1);
    EXPECT_NE(open, hidden);
    ManagedCGPool pool(ctx);
    // Each call starts a fresh MD5, so the digests do not build on each other. Copying into a
    // std::string makes the comparison one of text and not of pointers.
    auto digest = [&](Type* aType) {
        MD5 d;
        cg_type_update_md5(aType, d);
        return std::string(d.digestToString(pool));
    };
    EXPECT_NE(digest(open), digest(hidden));
    // A struct keeps no visibility: the one asked for is dropped.
    EXPECT_EQ(types.structType("V", &f, 1)->fieldVisibility(0), Visibility::Public);
}

} // namespace
