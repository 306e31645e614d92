// Tags: typed categories over the context's registry, handler tags, and tags following derived and
// copied objects.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "test_tags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/irtags.hpp"

namespace voxr_test {
// Tests tags along two routes: categories reached through static calls on the tag class, and
// handler tags that a registered handler puts on objects and copies. The fixture gives each test a
// new context with a scope and two untagged symbols, a and b. NoteTag counts its constructions and
// destructions in statics that run on across tests, so the tests compare against a value read just
// beforehand. Later tests carry the same checks over to nodes and edges of a graph, whose memory
// is reused, and to the library's own tag classes.
const CG::TagCategoryEntry* noteTagCategoryFromOtherFile() {
    return NoteTag::getCategory();
}
} // namespace voxr_test

namespace {

using CG::Scope;
using CG::Symbol;
using voxr_test::NoteTag;

// A second category beside NoteTag; the default of 7 shows that a new tag is cloned from a
// prototype with its field values.
struct OtherTag : CG::GenericTagCategory<OtherTag> {
    CG::Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    int fValue = 7;
};

// An empty type whose one job is to make the bool tag below a distinct class.
struct IsSpecial {};
using SpecialTag = CG::GenericBoolTag<IsSpecial, 0>;

// A handler tag kind of its own.
struct LocationTag : CG::Tag {
    explicit LocationTag(int aLine) : fLine(aLine) {}
    // Has to match LocationHandler::kind, since tests look the tag up on the object by this same
    // kind.
    Kind kind() const override { return OBJECT_ORIENTED; }
    CG::Tag* clone(MemPool* aPool) const override { return new (aPool) LocationTag(*this); }
    int fLine;
};

// Counts the notices it gets. The tests keep it on the stack, so it must be unregistered before it
// goes out of scope, or the context destroyed first; the fixture's context is torn down only after
// the test body has ended.
struct LocationHandler : CG::TagHandler {
    int kind() const override { return CG::Tag::OBJECT_ORIENTED; }
    void derived(CG_Obj* aNew, const CG_Obj* aOld) override {
        ++fDerived;
        // The base class does the copying; with the count alone, the new object would be left
        // without a tag.
        CG::TagHandler::derived(aNew, aOld);
    }
    void terminated(CG_Ctx*) override { ++fTerminated; }
    int fDerived = 0;
    int fTerminated = 0;
};

class TagTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        scope = cg_scope_create_in_ctx(ctx, nullptr, "s", cg_ctx_pool(ctx));
        a = scope->create<Symbol>(CG_VAR, "a");
        b = scope->create<Symbol>(CG_VAR, "b");
    }
    void TearDown() override { cg_ctx_destroy(ctx); }

    CG_Ctx* ctx = nullptr;
    Scope* scope = nullptr;
    Symbol* a = nullptr;
    Symbol* b = nullptr;
};

TEST_F(TagTest, UntaggedObjectsHaveNoTag) {
    EXPECT_EQ(NoteTag::getTag(a), nullptr);
    EXPECT_FALSE(NoteTag::hasTag(a));
    // Both getTag and getTagIfReg may be asked before the category is registered, and both answer
    // null.
    EXPECT_EQ(NoteTag::getTagIfReg(a), nullptr);
    EXPECT_FALSE(NoteTag::categoryIsRegistered(ctx));
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
    // Registering makes the category known to the context but puts no tag on any object.
    NoteTag::registerCategory(ctx);
    EXPECT_EQ(NoteTag::getTag(a), nullptr);
    EXPECT_FALSE(NoteTag::hasTag(a));
    EXPECT_FALSE(NoteTag::iterator(ctx).hasCurrent());
}

TEST_F(TagTest, AttachFindClearThroughTheCategory) {
    NoteTag::ensureCategoryRegistered(ctx);
    EXPECT_TRUE(NoteTag::categoryIsRegistered(ctx));
    NoteTag* t = NoteTag::getOrCreateTag(a);
    ASSERT_NE(t, nullptr);
    t->fValue = 42;
    EXPECT_EQ(NoteTag::getOrCreateTag(a), t); // one tag per object and category
    EXPECT_EQ(NoteTag::getTag(a), t);
    EXPECT_EQ(NoteTag::getTagIfReg(a), t);
    EXPECT_TRUE(NoteTag::hasTag(a));
    EXPECT_EQ(NoteTag::getTag(b), nullptr);
    EXPECT_EQ(t->category(), NoteTag::getCategory());
    EXPECT_EQ(t->kind(), CG::Tag::GENERIC_DATA);
    EXPECT_EQ(t->toPrettyPrintString().asString(), "note 42");

    // Categories are independent.
    OtherTag::registerCategory(ctx);
    EXPECT_EQ(OtherTag::getTag(a), nullptr);
    EXPECT_EQ(OtherTag::getOrCreateTag(a)->fValue, 7); // made from the prototype
    EXPECT_EQ(NoteTag::getTag(a)->fValue, 42);

    NoteTag::getOrCreateTag(b)->fValue = 5;
    // Collected into a std::set so that the check does not depend on the order in which the
    // iterator visits the tags.
    std::set<std::pair<const CG_Obj*, int>> seen;
    for (auto it = NoteTag::iterator(ctx); it.hasCurrent(); it.advance())
        seen.insert({it.currentKey(), static_cast<NoteTag*>(it.currentValue())->fValue});
    EXPECT_EQ(seen, (std::set<std::pair<const CG_Obj*, int>>{{a, 42}, {b, 5}}));
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 2);

    // Clearing one tag must run its destructor exactly once, so the counter is read just before.
    const int destroyed = NoteTag::sDestroyed;
    NoteTag::clearTag(a);
    EXPECT_EQ(NoteTag::getTag(a), nullptr);
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + 1);
    EXPECT_NE(OtherTag::getTag(a), nullptr); // other categories keep theirs
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 1);

    // Drops the tags but keeps the registration, unlike unregisterCategory.
    NoteTag::clearAllTags(ctx);
    EXPECT_EQ(NoteTag::getTag(b), nullptr);
    EXPECT_TRUE(NoteTag::categoryIsRegistered(ctx));
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
}

TEST_F(TagTest, UnregisteringDropsTheCategorysTags) {
    NoteTag::registerCategory(ctx);
    NoteTag::getOrCreateTag(a);
    NoteTag::getOrCreateTag(b);
    NoteTag::unregisterCategory(ctx);
    EXPECT_FALSE(NoteTag::categoryIsRegistered(ctx));
    EXPECT_EQ(NoteTag::getTag(a), nullptr);
    EXPECT_EQ(NoteTag::getTagIfReg(b), nullptr);
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
    // Looks at the object's tag list itself: with its last tag gone, nothing may be left hanging
    // on it.
    EXPECT_EQ(a->tag(), nullptr);
    // And it can come back.
    NoteTag::registerCategory(ctx);
    EXPECT_NE(NoteTag::getOrCreateTag(a), nullptr);
}

TEST_F(TagTest, PrototypeIsBuiltOnceAndTheEntryIsShared) {
    const int before = NoteTag::sDefaultConstructed;
    CG_Ctx* other = cg_ctx_create();
    NoteTag::registerCategory(ctx);
    NoteTag::registerCategory(ctx);
    NoteTag::registerCategory(other);
    NoteTag::getOrCreateTag(a); // clones, never default-constructs
    // At most 1 rather than exactly 1, because the prototype is shared by the whole process: if an
    // earlier test has already registered NoteTag the difference is 0, otherwise it is 1.
    EXPECT_LE(NoteTag::sDefaultConstructed - before, 1);
    const int after = NoteTag::sDefaultConstructed;
    // By now the prototype exists for certain, so this time the count must not move at all.
    NoteTag::registerCategory(other);
    EXPECT_EQ(NoteTag::sDefaultConstructed, after);

    EXPECT_EQ(NoteTag::getCategory(), NoteTag::getCategory());
    EXPECT_EQ(NoteTag::getCategory(), voxr_test::noteTagCategoryFromOtherFile());
    EXPECT_NE(NoteTag::getCategory(), OtherTag::getCategory());

    // Registration is per context: the other context holds none of this context's tags.
    EXPECT_EQ(NoteTag::numberOfTags(other), 0);
    // TearDown destroys only the fixture's context, so this one is destroyed by hand.
    cg_ctx_destroy(other);
}

TEST_F(TagTest, BoolTags) {
    EXPECT_FALSE(SpecialTag::isSet(a));
    SpecialTag::set(a);
    EXPECT_TRUE(SpecialTag::isSet(a));
    EXPECT_FALSE(SpecialTag::isSet(b));
    SpecialTag::set(a, false);
    EXPECT_FALSE(SpecialTag::isSet(a));
    // Setting false stores a value and does not remove the tag, so hasTag and isSet give different
    // answers here.
    EXPECT_TRUE(SpecialTag::hasTag(a));
}

TEST_F(TagTest, ObjectsWithoutAContextCannotBeTagged) {
    NoteTag::registerCategory(ctx);
    // Built directly instead of through a scope, so it belongs to no context and there is no
    // registry to hold a tag for it.
    Symbol marker(CG_BOGUS);
    // In place before the call so that it catches the one assertion the refused tagging raises.
    CG::AssertionRecorder rec;
    EXPECT_EQ(NoteTag::getOrCreateTag(&marker), nullptr);
    EXPECT_EQ(rec.size(), 1u);
    EXPECT_EQ(NoteTag::getTag(&marker), nullptr);
}

TEST_F(TagTest, UnregisteredCategoryOfAKnownClassIsRegisteredOnFirstUse) {
    OtherTag::registerCategory(ctx); // the class is known to the process now
    CG_Ctx* other = cg_ctx_create();
    Scope* s = cg_scope_create_in_ctx(other, nullptr, "o", cg_ctx_pool(other));
    // x belongs to the other context, where OtherTag was not registered; creating the tag
    // registers it there.
    Symbol* x = s->create<Symbol>(CG_VAR, "x");
    EXPECT_NE(OtherTag::getOrCreateTag(x), nullptr);
    EXPECT_TRUE(OtherTag::categoryIsRegistered(other));
    cg_ctx_destroy(other);
}

TEST_F(TagTest, HandlerTagsFollowDerivedObjects) {
    LocationHandler handler;
    ASSERT_TRUE(cg_ctx_register_handler(ctx, &handler));
    EXPECT_EQ(cg_ctx_handler_registry(ctx)->handler(CG::Tag::OBJECT_ORIENTED), &handler);
    // The tag is allocated in the context's tag pool and then handed to the handler.
    handler.putTag(a, new (cg_ctx_tag_pool(ctx)) LocationTag(12));
    ASSERT_NE(a->tag(CG::Tag::OBJECT_ORIENTED), nullptr);
    EXPECT_EQ(handler.getTag(b), nullptr);

    b->derivedFrom(a);
    EXPECT_EQ(handler.fDerived, 1);
    auto* t = static_cast<LocationTag*>(b->tag(CG::Tag::OBJECT_ORIENTED));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fLine, 12);
    EXPECT_NE(t, a->tag(CG::Tag::OBJECT_ORIENTED)); // a copy, not the same tag

    // Generic tags of a category that does not ask for it stay behind.
    NoteTag::registerCategory(ctx);
    NoteTag::getOrCreateTag(a)->fValue = 9;
    Symbol* c = scope->create<Symbol>(CG_VAR, "c");
    // derivedFrom leaves the NoteTag on a; a full copy, as in the next test, takes it along.
    c->derivedFrom(a);
    EXPECT_EQ(NoteTag::getTag(c), nullptr);
    // The handler is a local of this test, so the context has to let go of it before the body
    // ends.
    cg_ctx_unregister_handler(ctx, &handler);
    EXPECT_EQ(cg_ctx_handler_registry(ctx)->handler(CG::Tag::OBJECT_ORIENTED), nullptr);
}

TEST_F(TagTest, CopyTakesFlagsAndCopiesOfAllTags) {
    NoteTag::registerCategory(ctx);
    NoteTag::getOrCreateTag(a)->fValue = 9;
    a->setFlags(0x1000);
    a->markVisited();
    // The flag 0x1000 goes along but the visited mark does not. Afterwards a and b each own a
    // NoteTag, hence the count of 2.
    b->copy(a);
    EXPECT_TRUE(b->flagsTest(0x1000));
    EXPECT_FALSE(b->visited());
    ASSERT_NE(NoteTag::getTag(b), nullptr);
    EXPECT_EQ(NoteTag::getTag(b)->fValue, 9);
    EXPECT_NE(NoteTag::getTag(b), NoteTag::getTag(a));
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 2);
}

TEST_F(TagTest, SecondHandlerForAKindIsRefused) {
    LocationHandler first, second;
    EXPECT_TRUE(cg_ctx_register_handler(ctx, &first));
    CG::AssertionRecorder rec;
    // The refusal is reported twice over: by the false result and by one recorded assertion.
    EXPECT_FALSE(cg_ctx_register_handler(ctx, &second));
    EXPECT_EQ(rec.size(), 1u);
    // Only first was accepted, so only first has to be taken out again.
    cg_ctx_unregister_handler(ctx, &first);
}

// A node keeps its tags in its graph's table and its graph in the tag word: the tags of many nodes
// stay each with its node while the table grows, leave with it, and never reach a node made later at
// its address.
TEST_F(TagTest, NodeTagsStayWithTheirNodeOnly) {
    CG::Cfg* g = CG::Cfg::create(ctx);
    NoteTag::registerCategory(ctx);
    std::vector<CG::Node*> nodes;
    // Enough nodes to make the graph's tag table grow while it is being filled.
    for (int i = 0; i < 300; ++i)
        nodes.push_back(g->createNode(CG::CORE_CONST));
    for (CG::Node* n : nodes)
        EXPECT_EQ(n->tag(), nullptr);
    // Remembered before any node is tagged, to be compared once 300 tags are in the table.
    CG::TagList** word = nodes[0]->tagPointer();
    for (int i = 0; i < 300; ++i)
        NoteTag::getOrCreateTag(nodes[i])->fValue = i;
    EXPECT_EQ(nodes[0]->tagPointer(), word) << "the tag word moved while the table grew";
    for (int i = 0; i < 300; ++i) {
        ASSERT_NE(NoteTag::getTag(nodes[i]), nullptr) << i;
        EXPECT_EQ(NoteTag::getTag(nodes[i])->fValue, i);
        EXPECT_EQ(nodes[i]->cfg(), g);
    }

    // Discarding node 5 has to destroy its tag too; otherwise the tag would turn up on the next
    // node made at that address.
    int destroyed = NoteTag::sDestroyed;
    g->discardExpr(CG::Expr::cast(nodes[5]));
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + 1);
    CG::Node* again = g->createNode(CG::CORE_CONST);
    EXPECT_EQ(again, nodes[5]) << "the freed block is reused";
    EXPECT_EQ(again->tag(), nullptr);
    EXPECT_EQ(NoteTag::getTag(again), nullptr);

    // Gives the node its own copy of node 6's tag: writing -1 through it leaves 6 on the original.
    again->copyTags(nodes[6]);
    ASSERT_NE(NoteTag::getTag(again), nullptr);
    NoteTag::getTag(again)->fValue = -1;
    EXPECT_EQ(NoteTag::getTag(nodes[6])->fValue, 6);

    // Of the 300 tags one went with node 5 and one came with copyTags, so destroying the graph
    // must run 300 destructors again.
    destroyed = NoteTag::sDestroyed;
    CG::Cfg::destroy(g);
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + 300);
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
}

// An edge's port numbers are its tag word: a tag leaves them as they were, and goes with the edge.
TEST_F(TagTest, EdgeTagsLeaveThePortsAndGoWithTheEdge) {
    CG::Cfg* g = CG::Cfg::create(ctx);
    NoteTag::registerCategory(ctx);
    CG::IfStmt* s = CG::IfStmt::cast(g->createNode(CG::CORE_IF));
    ASSERT_NE(s, nullptr);
    CG::MergeStmt* m = g->createMerge(2);
    // Ports 1 and 1 rather than 0, so that a port number lost when the tag goes on would show.
    CG::Edge* e = g->connect(s, 1, m, 1);
    ASSERT_NE(e, nullptr);
    NoteTag::getOrCreateTag(e)->fValue = 9;
    EXPECT_EQ(e->srcOutIndex(), 1);
    EXPECT_EQ(e->dstInIndex(), 1);
    EXPECT_EQ(e->cfg(), g);
    EXPECT_EQ(NoteTag::getTag(e)->fValue, 9);
    const int destroyed = NoteTag::sDestroyed;
    g->disconnect(e);
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + 1);
    // Ports 0 and 0 this time, so that anything left over from the old edge at this address would
    // show.
    CG::Edge* again = g->connect(s, 0, m, 0);
    EXPECT_EQ(again, e) << "the freed block is reused";
    EXPECT_EQ(again->tag(), nullptr);
    EXPECT_EQ(again->srcOutIndex(), 0);
    EXPECT_EQ(again->dstInIndex(), 0);
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
    CG::Cfg::destroy(g);
}

// Uses no fixture because the context has to be destroyed inside the test, where the effects can
// still be counted. The handler is declared first and stays registered, so it is still alive to
// get its notice when the context goes.
TEST(TagLifetime, DestroyingTheContextRunsTagDestructorsAndTellsHandlers) {
    LocationHandler handler;
    CG_Ctx* ctx = cg_ctx_create();
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", cg_ctx_pool(ctx));
    cg_ctx_register_handler(ctx, &handler);
    NoteTag::registerCategory(ctx);
    for (int i = 0; i < 100; ++i) {
        Symbol* x = s->create<Symbol>(CG_VAR, "x");
        NoteTag::getOrCreateTag(x);
        handler.putTag(x, new (cg_ctx_tag_pool(ctx)) LocationTag(i));
    }
    // Each of the 100 symbols carries one NoteTag and one LocationTag; only the NoteTags have a
    // counter.
    const int destroyed = NoteTag::sDestroyed;
    cg_ctx_destroy(ctx);
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + 100);
    EXPECT_EQ(handler.fTerminated, 1);
}

} // namespace

namespace {

TEST_F(TagTest, OriginsTakeTheGreaterAndRecordMergedNames) {
    using CG::OriginTag;
    Symbol* c = scope->create<Symbol>(CG_VAR, "c");
    EXPECT_EQ(OriginTag::origin(a), OriginTag::GENERATED); // untagged
    // No registration comes first: the origin tag can be set straight away.
    OriginTag::setOrigin(b, OriginTag::USER);
    // a is untagged and counts as GENERATED, which is lower than USER, so the pair yields USER.
    EXPECT_EQ(OriginTag::maxOrigin(a, b), OriginTag::USER);
    OriginTag::pushOrigin(a, b);
    EXPECT_EQ(OriginTag::origin(a), OriginTag::USER);

    OriginTag::pushNameAndOrigin(c, b);
    // Names are added in the order of the calls, so c ends with "b" at 0 and "a" at 1, and index 2
    // is past the end and reads as null.
    OriginTag::pushNameAndOrigin(c, a);
    const OriginTag* t = OriginTag::getTag(c);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value(), OriginTag::USER);
    ASSERT_EQ(t->numNames(), 2);
    EXPECT_STREQ(t->name(0), "b");
    EXPECT_STREQ(t->name(1), "a");
    EXPECT_EQ(t->name(2), nullptr);

    Symbol* d = scope->create<Symbol>(CG_VAR, "d");
    d->copy(c); // the names follow a copy
    ASSERT_NE(OriginTag::getTag(d), nullptr);
    EXPECT_EQ(OriginTag::getTag(d)->numNames(), 2);
    // d must still be able to read its names after c, from which they were copied, is destroyed.
    scope->destroySymbol(c);
    EXPECT_STREQ(OriginTag::getTag(d)->name(1), "a");
}

TEST_F(TagTest, LibraryTagClassesAreCategoriesOfTheirOwn) {
    CG::MemcpyCompleteCopyTag::registerCategory(ctx);
    CG::MemcpyCompleteCopyTag* m = CG::MemcpyCompleteCopyTag::getOrCreateTag(a);
    // The second argument of the call is the right-hand side index, read back below as 1.
    m->setArgIndex(0, 1);
    m->setIsCompleteCopy(true);
    EXPECT_EQ(CG::MemcpyCompleteCopyTag::getTagIfReg(a)->rhsArgIndex(), 1);
    EXPECT_EQ(CG::CheckNodePassThroughTag::getTag(a), nullptr);
    EXPECT_FALSE(CG::CheckNodeAlwaysFalseTag::categoryIsRegistered(ctx));
    CG::JRKCallExprInfoTag::registerCategory(ctx);
    CG::JRKCallExprInfoTag* j = CG::JRKCallExprInfoTag::getOrCreateTag(b);
    j->setReadOnlyInputArg(3);
    EXPECT_TRUE(CG::JRKCallExprInfoTag::getTagIfReg(b)->isReadOnlyInputArg(3));
    EXPECT_FALSE(j->isReadOnlyInputArg(2));
    // An index far past those that were set reads as false instead of failing.
    EXPECT_FALSE(j->isReadOnlyInputArg(99));
}

} // namespace

namespace {

TEST_F(TagTest, EnumConstantTagsKeepOrdinalsAndNames) {
    using CG::WasEnumConstTag;
    WasEnumConstTag::ensureCategoryRegistered(ctx);
    WasEnumConstTag* t = WasEnumConstTag::getOrCreateTag(a);
    // The ordinals are deliberately unsorted, so that the printed text and the copy show that
    // their order is kept.
    t->setOrdinals({2, 0, 1});
    t->setName(a->name());
    EXPECT_EQ(t->toPrettyPrintString().asString(), "WasEnumConst(2, 0, 1) a");
    b->copy(a);
    ASSERT_TRUE(WasEnumConstTag::hasTag(b));
    EXPECT_EQ(WasEnumConstTag::getTag(b)->ordinals(), (std::list<int>{2, 0, 1}));
    // b's tag is a separate copy: its ordinals and name outlive the tag on a.
    WasEnumConstTag::clearTag(a);
    EXPECT_FALSE(WasEnumConstTag::hasTag(a));
    EXPECT_EQ(WasEnumConstTag::getTag(b)->name(), a->name());
}

} // namespace
