// Source locations and block-diagram tags: handler tags that follow derivation and that new IR takes
// from the IR it replaces while a propagator lives.

#include <gtest/gtest.h>

#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"

namespace {

using CG::Scope;
using CG::Symbol;
using CG::TagHandlerForSourceLocation;
using CG::TagSourceLocation;

class SourceLocationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        scope = cg_scope_create_in_ctx(ctx, nullptr, "s", cg_ctx_pool(ctx));
        handler = TagHandlerForSourceLocation::of(ctx);
        a = make("a");
        handler->attachTag(a, &loc);
    }
    void TearDown() override { cg_ctx_destroy(ctx); }

    // As a factory makes an object.
    Symbol* make(const char* aName) {
        Symbol* s = scope->create<Symbol>(CG_VAR, aName);
        cg_obj_created(s);
        return s;
    }
    // Gives -1 where the handler has no location for the object, so a missing tag can be compared
    // like a line number.
    int lineOf(const CG_Obj* aObj) const {
        const TagSourceLocation* l = handler->getLocation(aObj);
        return l ? l->line() : -1;
    }

    CG_Ctx* ctx = nullptr;
    Scope* scope = nullptr;
    TagHandlerForSourceLocation* handler = nullptr;
    Symbol* a = nullptr;
    // Prints as "model/sub:12:3", so 12 is the line the tests look for.
    TagSourceLocation loc{"model/sub", 12, 3, nullptr, "model:7"};
};

TEST_F(SourceLocationTest, EveryContextHasAHandlerAndLocationsPrint) {
    ASSERT_NE(handler, nullptr);
    const TagSourceLocation* l = handler->getLocation(a);
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l, &loc); // the object holds its own copy
    EXPECT_EQ(l->toString().asString(), "model/sub:12:3");
    EXPECT_STREQ(l->getSIDStr(), "model:7");
    EXPECT_EQ(CG::TagSourceLocationDummy().toString().asString(), "");
}

TEST_F(SourceLocationTest, NewObjectsTakeThePropagatedLocationWhileThePropagatorLives) {
    Symbol* before = make("before");
    EXPECT_EQ(lineOf(before), -1);
    {
        // Takes the location from a tagged object; the nested one below takes it from a location
        // directly.
        CG::TagCreatorSourceLocationPropagator p(a);
        Symbol* during = make("during");
        EXPECT_EQ(lineOf(during), 12);
        {
            // Declared before q so that it outlives the propagator that was given its address.
            const TagSourceLocation inner("model/inner", 40, 0);
            CG::TagCreatorSourceLocationPropagator q(ctx, &inner);
            EXPECT_EQ(lineOf(make("nested")), 40);
        }
        EXPECT_EQ(lineOf(make("again")), 12); // the outer location is back
        // The outer propagator p is still alive here, so 12 is its location showing through the
        // disabled one.
        CG::TagCreatorSourceLocationPropagator off(a, false);
        EXPECT_EQ(lineOf(make("disabledDoesNothing")), 12);
    }
    EXPECT_EQ(lineOf(make("after")), -1);
}

TEST_F(SourceLocationTest, LocationsFollowDerivationAndCanBeCleaned) {
    Symbol* b = make("b");
    CG::deriveTag(b, a);
    EXPECT_EQ(lineOf(b), 12);
    // A dummy is still a tag: getLocation gives a non-null location that says it is a dummy, and
    // only cleaning makes the answer null.
    CG::replaceTagWithDummy(b);
    ASSERT_NE(handler->getLocation(b), nullptr);
    EXPECT_TRUE(handler->getLocation(b)->isDummy());
    CG::cleanTagOnObj(b);
    EXPECT_EQ(handler->getLocation(b), nullptr);
    EXPECT_EQ(lineOf(a), 12);
}

TEST_F(SourceLocationTest, BlockDiagramTags) {
    // This handler is not there from the start, unlike the one for source locations; ensure makes
    // and registers it.
    EXPECT_EQ(cg_ctx_handler_registry(ctx)->handler(CG::Tag::DREVANT), nullptr);
    CG::TagHandlerForDrevant* d = CG::TagHandlerForDrevant::ensure(ctx);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(CG::TagHandlerForDrevant::ensure(ctx), d); // made once
    // Pins the plain number: a lookup of 11 has to reach this handler.
    EXPECT_EQ(cg_ctx_handler_registry(ctx)->handler(11), d);
    Symbol* p = make("p");
    EXPECT_EQ(d->valueOf(p), CG::TagDrevant::DREVANT_NONE);
    d->putValue(p, CG::TagDrevant::DREVANT_RESULT_PARAM);
    EXPECT_EQ(d->valueOf(p), CG::TagDrevant::DREVANT_RESULT_PARAM);
    auto* t = dynamic_cast<CG::TagDrevant*>(d->getTag(p));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value(), 1);

    Symbol* q = make("q");
    CG::deriveTag(q, p);
    EXPECT_EQ(d->valueOf(q), CG::TagDrevant::DREVANT_RESULT_PARAM);
    // q carries a tag by derivation, so destroying it sends the handler one notice; p is still
    // alive and adds none.
    scope->destroySymbol(q);
    EXPECT_EQ(d->destroyedNotices(), 1);
}

} // namespace
