// IR objects, symbols and scopes: the flag word's two views, the scope tree, ordered symbol lists and
// lookup by interned name.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_tags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/util_prim/distancelink.hpp"

#include "../../voxr/src/base/ctxinternals.hpp"

namespace {

using CG::Scope;
using CG::Symbol;

class ScopeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        pool = cg_pool_create(ctx);
    }
    void TearDown() override { cg_ctx_destroy(ctx); }

    Symbol* sym(Scope* aScope, const char* aName, CG_ObjId aKind = CG_SYMBOL) {
        return aScope->create<Symbol>(aKind, aName);
    }
    static std::vector<std::string> names(const Scope* aScope) {
        std::vector<std::string> out;
        for (Symbol* s = aScope->head(); s; s = s->next())
            out.push_back(s->name() ? s->name() : "<null>");
        return out;
    }

    CG_Ctx* ctx = nullptr;
    MemPool* pool = nullptr;
};

// ---- flag word ------------------------------------------------------------------------------------

struct FlagCase {
    unsigned flag; // flag view value
    int rawBit;    // the raw bit it lands on
};

class FlagViewTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagViewTest, FlagAndRawViewsAgree) {
    const FlagCase c = GetParam();
    Symbol a(CG_SYMBOL);
    a.setFlags(c.flag);
    EXPECT_TRUE(a.rawFlagIsSet(c.rawBit));
    EXPECT_EQ(a.rawFlags(), 1u << c.rawBit);
    EXPECT_EQ(a.flags(), c.flag);

    Symbol b(CG_SYMBOL);
    b.setRawFlags(1u << c.rawBit);
    EXPECT_TRUE(b.flagsTest(c.flag));
    b.clearFlags(c.flag);
    EXPECT_EQ(b.rawFlags(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bits, FlagViewTest,
                         ::testing::Values(FlagCase{0x1, 8}, FlagCase{0x200, 17}, FlagCase{0x1000, 20},
                                           FlagCase{0x100000, 28}, FlagCase{0x200000, 29},
                                           FlagCase{0x400000, 30}, FlagCase{0x800000, 31}));

TEST(ObjFlags, MaskClearsOnlyTheNamedBits) {
    Symbol n(CG_SYMBOL);
    n.setFlags(0x1000 | 0x2000 | 0x200000);
    n.assignFlags(n.flags() & 0x3fefff); // the overflow-check flag off, the rest kept
    EXPECT_FALSE(n.flagsTest(0x1000));
    EXPECT_TRUE(n.flagsTest(0x2000));
    EXPECT_TRUE(n.flagsTest(0x200000));
}

TEST(ObjFlags, MarksAndHighRawBitsAreOutsideThePublicFlags) {
    Symbol a(CG_SYMBOL);
    a.markVisited();
    a.markDone();
    a.setFlags(0x400000); // raw bit 30: beyond the 22 public flag bits
    a.assignFlags(0x20);
    EXPECT_TRUE(a.visited());
    EXPECT_TRUE(a.done());
    EXPECT_TRUE(a.rawFlagIsSet(30));
    EXPECT_EQ(a.flags() & CG_Obj::kPublicFlagMask, 0x20u);

    Symbol b(CG_SYMBOL);
    b.copyFlagsFrom(&a);
    EXPECT_EQ(b.flags(), 0x20u);
    EXPECT_FALSE(b.visited());
    EXPECT_FALSE(b.rawFlagIsSet(30));

    a.markNotVisited();
    a.markNotDone();
    EXPECT_FALSE(a.visited());
    EXPECT_FALSE(a.done());
    EXPECT_TRUE(a.flagsTest(0x20));
}

TEST(ObjKinds, NamesAndSymbolKinds) {
    char buf[24];
    EXPECT_STREQ(cg_obj_kind_name(CG_SCOPE, buf), "Scope");
    EXPECT_STREQ(cg_obj_kind_name(7, buf), "Obj(7)");
    for (int k : {1, 2, 3, 4})
        EXPECT_TRUE(cg_obj_kind_is_symbol(k)) << k;
    for (int k : {0, 5, 10, 11})
        EXPECT_FALSE(cg_obj_kind_is_symbol(k)) << k;
    Symbol marker(CG_BOGUS);
    EXPECT_EQ(marker.id(), 0);
    EXPECT_EQ(marker.ctx(), nullptr);
    EXPECT_EQ(marker.name(), nullptr);
    EXPECT_EQ(marker.scope(), nullptr);
}

// ---- scopes ---------------------------------------------------------------------------------------

TEST_F(ScopeTest, NestedScopesFindTheirOwnAndEnclosingSymbols) {
    Scope* top = cg_scope_create_in_ctx(ctx, ctx->rootScope(), "top", pool);
    Scope* left = top->createChild("left");
    Scope* right = cg_scope_create(top, "right");
    Scope* deep = left->createChild("deep");

    Symbol* g = sym(top, "g", CG_VAR);
    Symbol* x = sym(left, "x", CG_VAR);
    Symbol* y = sym(right, "y", CG_CONST);
    Symbol* shadow = sym(deep, "g", CG_VAR);

    EXPECT_EQ(top->parent(), ctx->rootScope());
    EXPECT_EQ(top->firstChild(), left);
    EXPECT_EQ(left->nextSibling(), right);
    EXPECT_EQ(right->nextSibling(), nullptr);
    EXPECT_EQ(deep->ctx(), ctx);
    EXPECT_EQ(x->ctx(), ctx);

    EXPECT_EQ(cg_scope_find_by_name(left, "x", CG_VAR), x);
    EXPECT_EQ(left->findByName("y"), nullptr);                   // a sibling's symbol is not visible
    EXPECT_EQ(cg_scope_tree_find_by_name(deep, "x", CG_VAR), x); // enclosing scope
    EXPECT_EQ(cg_scope_tree_find_by_name(deep, "g", CG_VAR), shadow);
    EXPECT_EQ(left->treeFindByName("g", CG_VAR), g);
    EXPECT_EQ(right->treeFindByName("y", CG_CONST), y);
    EXPECT_EQ(right->treeFindByName("y", CG_VAR), nullptr); // wrong kind
    EXPECT_EQ(top->findByName("never-seen-text"), nullptr);

    // Lookup takes any text, interned or not.
    const std::string text = "x";
    EXPECT_EQ(left->findByName(text.c_str(), Scope::kAnyKind), x);
}

TEST_F(ScopeTest, NamesAreInternedInTheContext) {
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
    std::string a = "alpha", b = "alpha";
    Symbol* first = sym(s, a.c_str());
    Symbol* second = sym(s, b.c_str());
    EXPECT_EQ(first->name(), second->name());
    EXPECT_EQ(first->name(), cg_string_create(ctx, "alpha"));
    EXPECT_NE(static_cast<const void*>(first->name()), static_cast<const void*>(a.c_str()));
    EXPECT_EQ(s->name(), cg_string_create(ctx, "s"));

    CG_Ctx* other = cg_ctx_create();
    EXPECT_NE(cg_string_create(other, "alpha"), first->name());
    cg_ctx_destroy(other);
}

TEST_F(ScopeTest, OrderedListOperationsKeepOrderAndIndex) {
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
    Symbol* a = sym(s, "a");
    Symbol* c = sym(s, "c");
    Symbol* b = new (pool) Symbol(CG_SYMBOL, "b");
    s->insertAfter(a, b);
    Symbol* front = new (pool) Symbol(CG_SYMBOL, "front");
    s->insertAfter(-1, front);
    Symbol* end = new (pool) Symbol(CG_SYMBOL, "end");
    s->insertAfter(3, end);
    EXPECT_EQ(names(s), (std::vector<std::string>{"front", "a", "b", "c", "end"}));
    EXPECT_EQ(s->size(), 5);
    EXPECT_EQ(s->get(2), b);
    EXPECT_EQ(s->get(5), nullptr);
    EXPECT_EQ(s->indexOf(c), 3);
    EXPECT_EQ(s->last(), end);

    EXPECT_EQ(s->remove(0), front);
    EXPECT_TRUE(s->remove(c));
    EXPECT_FALSE(s->remove(c));
    EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "end"}));
    EXPECT_EQ(s->findByName("c"), nullptr); // removed symbols leave the index
    EXPECT_EQ(c->scope(), nullptr);
    EXPECT_FALSE(s->contains(c));

    s->append(c); // a removed symbol can go back
    EXPECT_EQ(s->findByName("c"), c);
    EXPECT_EQ(s->last(), c);
    s->destroySymbol(c);
    CG::poolDelete(front);
    EXPECT_EQ(s->size(), 3);
}

TEST_F(ScopeTest, BadPositionsAreReportedAndChangeNothing) {
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
    Scope* t = cg_scope_create_in_ctx(ctx, nullptr, "t", pool);
    Symbol* a = sym(s, "a");
    Symbol* stranger = sym(t, "z");
    Symbol loose(CG_SYMBOL, nullptr);
    CG::AssertionRecorder rec;
    s->insertAfter(5, &loose);
    s->insertAfter(stranger, &loose); // position in another scope
    s->append(a);                     // already in a scope
    EXPECT_EQ(rec.size(), 3u);
    EXPECT_EQ(s->size(), 1);
    EXPECT_EQ(loose.scope(), nullptr);
}

TEST_F(ScopeTest, DuplicateNamesAndRenaming) {
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
    Symbol* t1 = sym(s, "n", CG_TYPE);
    Symbol* v1 = sym(s, "n", CG_VAR);
    Symbol* v2 = sym(s, "n", CG_VAR);
    EXPECT_EQ(s->findByName("n"), t1); // the first inserted wins
    EXPECT_EQ(s->findByName("n", CG_VAR), v1);
    s->remove(v1);
    EXPECT_EQ(s->findByName("n", CG_VAR), v2);
    EXPECT_EQ(s->findByName("n", CG_TYPE), t1);

    v2->setName("m");
    EXPECT_EQ(s->findByName("n", CG_VAR), nullptr);
    EXPECT_EQ(s->findByName("m", CG_VAR), v2);
    EXPECT_EQ(v2->name(), cg_string_create(ctx, "m"));
    s->append(v1);
}

// Names reserved in an index that exists or not yet: every symbol made after is found, and among
// symbols of one name the first made still wins.
TEST_F(ScopeTest, ReservedNamesAreFoundAsBefore) {
    for (int before : {0, 3, 40}) {
        SCOPED_TRACE(before);
        Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
        std::vector<Symbol*> made;
        for (int i = 0; i < before; ++i)
            made.push_back(sym(s, ("b" + std::to_string(i)).c_str()));
        s->reserveNames(500);
        Symbol* first = sym(s, "same", CG_VAR);
        for (int i = 0; i < 500; ++i)
            made.push_back(sym(s, ("n" + std::to_string(i)).c_str()));
        sym(s, "same", CG_VAR);
        for (Symbol* m : made)
            EXPECT_EQ(s->findByName(m->name()), m);
        EXPECT_EQ(s->findByName("same", CG_VAR), first);
        EXPECT_EQ(s->size(), before + 502);
    }
}

TEST_F(ScopeTest, MovingSymbolsBetweenScopes) {
    Scope* a = cg_scope_create_in_ctx(ctx, nullptr, "a", pool);
    Scope* junk = cg_scope_create_in_ctx(ctx, nullptr, "JunkScope", pool);
    Symbol* s = sym(a, "s");
    sym(a, "t");
    cg_symbol_move_to_new_scope(s, junk);
    EXPECT_EQ(s->scope(), junk);
    EXPECT_EQ(a->findByName("s"), nullptr);
    EXPECT_EQ(junk->findByName("s"), s);
    EXPECT_EQ(names(a), (std::vector<std::string>{"t"}));
    cg_scope_destroy(junk); // and the moved symbol with it
    EXPECT_EQ(a->size(), 1);
}

TEST_F(ScopeTest, DetachAttachAndTreeQueries) {
    Scope* top = cg_scope_create_in_ctx(ctx, nullptr, "top", pool);
    Scope* a = top->createChild("a");
    Scope* b = top->createChild("b");
    Scope* c = a->createChild("c");
    EXPECT_TRUE(cg_scope_tree_is_empty(top));
    sym(c, "deep");
    EXPECT_FALSE(cg_scope_tree_is_empty(top));
    EXPECT_TRUE(cg_scope_tree_is_empty(b));

    cg_scope_detach_from_parent_scope(a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(top->firstChild(), b);
    EXPECT_EQ(b->treeFindByName("deep"), nullptr);
    cg_scope_attach_to_parent_scope(a, b);
    EXPECT_EQ(b->firstChild(), a);
    EXPECT_EQ(c->treeFindByName("deep"), c->head());

    {
        CG::AssertionRecorder rec;
        b->attachToParent(c); // would make a cycle
        EXPECT_EQ(rec.size(), 1u);
        EXPECT_EQ(b->parent(), top);
    }

    auto* f = reinterpret_cast<CG::Fcn*>(0x1000);
    cg_scope_tree_set_fcn(b, f);
    EXPECT_EQ(b->fcn(), f);
    EXPECT_EQ(a->fcn(), f);
    EXPECT_EQ(c->fcn(), f);
    EXPECT_EQ(top->fcn(), nullptr); // the walk never leaves its start
}

TEST_F(ScopeTest, DestroyingAScopeReleasesItsTreeAndSymbols) {
    MemPool* own = cg_pool_create(ctx);
    Scope* top = cg_scope_create_in_ctx(ctx, ctx->rootScope(), "top", own);
    for (int i = 0; i < 50; ++i) {
        Scope* child = top->createChild(cg_string_createf(ctx, "child%d", i));
        for (int j = 0; j < 20; ++j)
            sym(child, cg_string_createf(ctx, "s%d_%d", i, j));
    }
    EXPECT_GT(mempool_total(own), 0u);
    cg_scope_destroy(top);
    EXPECT_EQ(mempool_total(own), 0u);
    EXPECT_EQ(ctx->rootScope()->firstChild(), nullptr);
    cg_pool_destroy(ctx, own);
}

TEST_F(ScopeTest, DestroyingASymbolDropsItsTags) {
    using voxr_test::NoteTag;
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
    Symbol* a = sym(s, "a");
    NoteTag::registerCategory(ctx);
    NoteTag::getOrCreateTag(a)->fValue = 3;
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 1);
    const int destroyed = NoteTag::sDestroyed;
    s->destroySymbol(a);
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + 1);
}

// A scope counts its symbols, unnamed ones too, on both sides of the size at which it takes an index;
// the count holds through removals and renames.
TEST_F(ScopeTest, SizeCountsEverySymbolAcrossTheIndex) {
    for (int n : {0, 1, 7, 8, 9, 10, 40}) {
        SCOPED_TRACE(n);
        Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
        std::vector<Symbol*> all;
        for (int i = 0; i < n; ++i) {
            all.push_back(sym(s, i % 3 == 0 ? nullptr : (i % 2 ? "same" : "other")));
            ASSERT_EQ(s->size(), i + 1);
            EXPECT_FALSE(s->isEmpty());
        }
        EXPECT_EQ(s->get(n), nullptr);
        EXPECT_EQ(s->get(-1), nullptr);
        if (n > 0) {
            EXPECT_EQ(s->get(n - 1), all.back());
            all.front()->setName("renamed");
            EXPECT_EQ(s->size(), n);
        }
        for (int i = 0; i < n; ++i) {
            if (i % 2)
                s->destroySymbol(all[i]);
            else
                EXPECT_TRUE(s->remove(all[i]));
            EXPECT_EQ(s->size(), n - i - 1);
        }
        EXPECT_TRUE(s->isEmpty());
        EXPECT_TRUE(s->treeIsEmpty());
        for (int i = 0; i < n; i += 2)
            CG::poolDelete(all[i]);
        cg_scope_destroy(s);
    }
}

// A scope's tag word holds its context, and its tags are kept beside it: many scopes keep each their
// own while the table grows, a tag word holds still, and a scope that goes takes its tags along, so
// that one made later at its address starts without any.
TEST_F(ScopeTest, ScopeTagsStayWithTheirScopeOnly) {
    using voxr_test::NoteTag;
    NoteTag::registerCategory(ctx);
    Scope* top = cg_scope_create_in_ctx(ctx, nullptr, "top", pool);
    std::vector<Scope*> scopes;
    for (int i = 0; i < 300; ++i)
        scopes.push_back(top->createChild("c"));
    for (Scope* c : scopes) {
        EXPECT_EQ(c->tag(), nullptr);
        EXPECT_EQ(c->ctx(), ctx);
    }
    NoteTag::getOrCreateTag(scopes[0])->fValue = 0;
    CG::TagList** word = scopes[0]->tagPointer();
    for (int i = 1; i < 300; i += 2)
        NoteTag::getOrCreateTag(scopes[i])->fValue = i;
    EXPECT_EQ(scopes[0]->tagPointer(), word) << "the tag word moved while the table grew";
    for (int i = 0; i < 300; ++i) {
        const bool tagged = i == 0 || i % 2;
        ASSERT_EQ(NoteTag::getTag(scopes[i]) != nullptr, tagged) << i;
        if (tagged)
            EXPECT_EQ(NoteTag::getTag(scopes[i])->fValue, i);
        EXPECT_EQ(scopes[i]->ctx(), ctx);
        EXPECT_EQ(scopes[i]->parent(), top);
    }
    int destroyed = NoteTag::sDestroyed;
    Scope* gone = scopes[5];
    cg_scope_destroy(gone);
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + 1);
    Scope* again = top->createChild("again");
    EXPECT_EQ(again, gone) << "the freed block is reused";
    EXPECT_EQ(again->tag(), nullptr);
    EXPECT_EQ(NoteTag::getTag(again), nullptr);
    EXPECT_EQ(NoteTag::getTag(scopes[7])->fValue, 7);
    destroyed = NoteTag::sDestroyed;
    const int left = NoteTag::numberOfTags(ctx);
    cg_scope_destroy(top);
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + left);
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(ScopeTest, ManySymbolsAreFoundByName) {
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "big", pool);
    const int n = 5000;
    std::vector<Symbol*> syms;
    for (int i = 0; i < n; ++i)
        syms.push_back(sym(s, cg_string_createf(ctx, "v%d", i)));
    for (int i = 0; i < n; i += 97)
        EXPECT_EQ(s->findByName(cg_string_createf(ctx, "v%d", i)), syms[i]);
    EXPECT_EQ(s->size(), n);
}

// Children detached from the front, the middle or the end, and attached again: the order of the
// children stays that of a list where each attached scope goes last.
TEST_F(ScopeTest, ChildrenStayInOrderThroughDetachAndAttach) {
    std::mt19937 rng(7);
    Scope* top = cg_scope_create_in_ctx(ctx, nullptr, "top", pool);
    Scope* other = cg_scope_create_in_ctx(ctx, nullptr, "other", pool);
    std::vector<Scope*> all, want;
    for (int i = 0; i < 6; ++i)
        all.push_back(other->createChild(("c" + std::to_string(i)).c_str()));
    for (int step = 0; step < 400; ++step) {
        Scope* c = all[rng() % all.size()];
        auto at = std::find(want.begin(), want.end(), c);
        if (at != want.end() && rng() % 2) {
            want.erase(at);
            c->attachToParent(other);
        } else {
            if (at != want.end())
                want.erase(at);
            want.push_back(c);
            c->attachToParent(top);
        }
        std::vector<Scope*> got;
        for (Scope* k = top->firstChild(); k; k = k->nextSibling()) {
            EXPECT_EQ(k->parent(), top);
            got.push_back(k);
        }
        ASSERT_EQ(got, want) << "step " << step;
    }
    cg_scope_destroy(top); // with its children
    int left = 0;
    for (Scope* k = other->firstChild(); k; k = k->nextSibling())
        ++left;
    EXPECT_EQ(left, 6 - static_cast<int>(want.size()));
}

// Of several symbols of one name, the one inserted first wins also where the list puts a later one
// before it: a front insertion, a rename, a symbol put back after it was taken out.
TEST_F(ScopeTest, EarliestInsertionWinsWhateverTheListOrder) {
    for (int others : {0, 3, 12}) { // a small scope, and one past the size where it keeps an index
        SCOPED_TRACE(others);
        Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
        std::vector<Symbol*> made;
        for (int i = 0; i < others; ++i)
            made.push_back(sym(s, ("o" + std::to_string(i)).c_str()));
        Symbol* n1 = sym(s, "n", CG_VAR);
        Symbol* n2 = new (pool) Symbol(CG_VAR, "n");
        s->insertAfter(-1, n2); // before n1 in the list, inserted after it
        EXPECT_EQ(s->findByName("n"), n1);
        Symbol* m = sym(s, "m", CG_VAR);
        n2->setName("m"); // renamed after m was inserted
        EXPECT_EQ(s->findByName("m"), m);
        EXPECT_EQ(s->findByName("n"), n1);
        s->remove(n1);
        s->insertAfter(-1, n1);
        Symbol* t = new (pool) Symbol(CG_TYPE, "m");
        s->insertAfter(-1, t);
        EXPECT_EQ(s->findByName("m"), m);
        EXPECT_EQ(s->findByName("m", CG_TYPE), t);
        s->remove(m);
        EXPECT_EQ(s->findByName("m"), n2);
        EXPECT_EQ(s->findByName("m", CG_VAR), n2);
        EXPECT_EQ(s->findByName("n"), n1);
        for (Symbol* o : made)
            EXPECT_EQ(s->findByName(o->name()), o);
        s->append(m);
        EXPECT_EQ(s->findByName("m", CG_VAR), n2);
    }
}

// Random edits of one scope against a record of insertion times: every lookup answers the symbol of
// the name and kind inserted (or renamed) earliest, while the scope stays small and as it grows.
TEST_F(ScopeTest, LookupsFollowInsertionOrderUnderRandomEdits) {
    struct Case {
        unsigned seed;
        int maxSize; // symbols in the scope at most
        int names;   // distinct names in use
    };
    const Case cases[] = {{1, 4, 2}, {2, 8, 3}, {3, 9, 3}, {4, 12, 4}, {5, 40, 6}, {6, 200, 30}};
    const CG_ObjId kinds[] = {CG_SYMBOL, CG_VAR, CG_TYPE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 rng(c.seed);
        auto pick = [&](int aBound) { return static_cast<int>(rng() % static_cast<unsigned>(aBound)); };
        Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
        // The owning function shares its word with the name index the scope takes as it grows.
        Scope* holder = cg_scope_create_in_ctx(ctx, nullptr, "holder", pool);
        CG::Fcn* owner = cg_const_void_void_function_create(ctx, holder, "owner");
        s->setFcn(owner);
        std::map<Symbol*, long> stamp; // symbols in the scope -> when they took their name
        std::vector<Symbol*> out;      // symbols taken out, to put back
        long now = 0;
        auto name = [&]() { return cg_string_create(ctx, ("x" + std::to_string(pick(c.names))).c_str()); };
        auto place = [&](Symbol* aSym) {
            const int at = pick(s->size() + 1) - 1; // -1: the front
            s->insertAfter(at, aSym);
            stamp[aSym] = now++;
        };
        for (int step = 0; step < 600; ++step) {
            const int op = pick(5);
            if (op <= 1 && s->size() < c.maxSize) {
                if (!out.empty() && op == 1) {
                    place(out.back());
                    out.pop_back();
                } else {
                    place(new (pool) Symbol(kinds[pick(3)], name()));
                }
            } else if (op == 2 && s->size() > 0) {
                Symbol* v = s->get(pick(s->size()));
                s->remove(v);
                stamp.erase(v);
                out.push_back(v);
            } else if (op == 3 && s->size() > 0) {
                Symbol* v = s->get(pick(s->size()));
                v->setName(name());
                stamp[v] = now++;
            } else if (op == 4 && s->size() > 0) {
                Symbol* v = s->get(pick(s->size()));
                s->destroySymbol(v);
                stamp.erase(v);
            }
            ASSERT_EQ(s->size(), static_cast<int>(stamp.size())) << "step " << step;
            ASSERT_EQ(s->fcn(), owner) << "step " << step;
            // Backwards from the last symbol the list is the same (the head's previous link is the last).
            std::vector<Symbol*> forward, backward;
            for (Symbol* v = s->head(); v; v = v->next())
                forward.push_back(v);
            for (Symbol* v = s->last(); v; v = v->prev())
                backward.push_back(v);
            std::reverse(backward.begin(), backward.end());
            ASSERT_EQ(forward, backward) << "step " << step;
            for (int n = 0; n < c.names; ++n) {
                const char* text = cg_string_create(ctx, ("x" + std::to_string(n)).c_str());
                for (int k : {int(Scope::kAnyKind), int(CG_SYMBOL), int(CG_VAR), int(CG_TYPE)}) {
                    Symbol* want = nullptr;
                    for (auto [sy, t] : stamp)
                        if (sy->name() == text && (k == Scope::kAnyKind || sy->id() == k) &&
                            (!want || t < stamp[want]))
                            want = sy;
                    ASSERT_EQ(s->findByName(text, k), want) << "step " << step << " name " << text << " kind " << k;
                }
            }
        }
        for (Symbol* v : out) {
            EXPECT_EQ(v->prev(), nullptr);
            CG::poolDelete(v);
        }
        s->setFcn(nullptr);
        EXPECT_EQ(s->fcn(), nullptr);
    }
}

// Symbols link their neighbours by distance, and those beyond a link's reach through the context's
// table: symbols in memory mapped far from the pools' (made here by hand, as no pool puts them there)
// stand in two scopes beside pool symbols through random insertions, removals and moves, and every list
// reads the same forward, backward, by position and by name as its model. A symbol out of every scope
// has neither neighbour, and once every symbol is out the table holds nothing.
TEST_F(ScopeTest, SymbolsBeyondALinksReachStandInTheListLikeTheOthers) {
    constexpr std::size_t kFarBytes = 1 << 20;
    void* map = mmap(nullptr, kFarBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    Scope* scopes[2] = {cg_scope_create_in_ctx(ctx, nullptr, "a", pool), cg_scope_create_in_ctx(ctx, nullptr, "b", pool)};
    std::vector<Symbol*> model[2];
    std::vector<Symbol*> out, far;
    auto* farAt = static_cast<char*>(map);
    const auto& table = ctx->internals().farLinksMade().symbols;
    std::size_t mostFar = 0;
    std::mt19937 rng(7);
    auto pick = [&](std::size_t aBound) { return static_cast<std::size_t>(rng() % aBound); };
    auto check = [&](int aStep) {
        for (int k = 0; k < 2; ++k) {
            const Scope* s = scopes[k];
            std::vector<Symbol*> forward, backward;
            for (Symbol* v = s->head(); v; v = v->next())
                forward.push_back(v);
            for (Symbol* v = s->last(); v; v = v->prev())
                backward.push_back(v);
            std::reverse(backward.begin(), backward.end());
            ASSERT_EQ(forward, model[k]) << "step " << aStep;
            ASSERT_EQ(backward, model[k]) << "step " << aStep;
            ASSERT_EQ(s->size(), static_cast<int>(model[k].size()));
            for (std::size_t i = 0; i < model[k].size(); ++i) {
                ASSERT_EQ(s->get(static_cast<int>(i)), model[k][i]);
                ASSERT_EQ(s->indexOf(model[k][i]), static_cast<int>(i));
                ASSERT_EQ(s->findByName(model[k][i]->name()), model[k][i]);
            }
        }
        for (Symbol* v : out)
            ASSERT_TRUE(!v->scope() && !v->next() && !v->prev()) << "step " << aStep;
        mostFar = std::max(mostFar, table.size());
    };
    int named = 0;
    for (int step = 0; step < 800; ++step) {
        const int k = static_cast<int>(pick(2));
        const std::size_t op = pick(4);
        std::vector<Symbol*>& m = model[k];
        if (op == 0 || m.empty()) {
            Symbol* v;
            const char* name = cg_string_create(ctx, ("s" + std::to_string(named++)).c_str());
            if (!out.empty() && pick(2)) {
                v = out.back();
                out.pop_back();
            } else if (pick(2) && farAt + sizeof(Symbol) <= static_cast<char*>(map) + kFarBytes) {
                v = new (farAt) Symbol(CG_SYMBOL, name);
                farAt += (sizeof(Symbol) + 15) & ~std::size_t(15);
                far.push_back(v);
            } else {
                v = new (pool) Symbol(CG_SYMBOL, name);
            }
            const std::size_t at = pick(m.size() + 1); // after the symbol before it, or first
            scopes[k]->insertAfter(static_cast<int>(at) - 1, v);
            m.insert(m.begin() + static_cast<long>(at), v);
        } else if (op == 1) {
            const std::size_t at = pick(m.size());
            ASSERT_TRUE(scopes[k]->remove(m[at]));
            out.push_back(m[at]);
            m.erase(m.begin() + static_cast<long>(at));
        } else {
            // To the other scope, first or last.
            const std::size_t at = pick(m.size());
            Symbol* v = m[at];
            m.erase(m.begin() + static_cast<long>(at));
            scopes[k]->remove(v);
            std::vector<Symbol*>& o = model[1 - k];
            if (op == 2) {
                scopes[1 - k]->insertAfter(-1, v);
                o.insert(o.begin(), v);
            } else {
                scopes[1 - k]->append(v);
                o.push_back(v);
            }
        }
        check(step);
        if (HasFatalFailure())
            break;
    }
    if (mostFar == 0)
        GTEST_SKIP() << "the mapped memory lay within a link's reach of the pool";
    // The far ones out first, then the others: the lists hold as the symbols go, and none is left in the table.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 2; ++k)
            for (std::size_t i = model[k].size(); i-- > 0;) {
                Symbol* v = model[k][i];
                if (pass == 0 && std::find(far.begin(), far.end(), v) == far.end())
                    continue;
                ASSERT_TRUE(scopes[k]->remove(v));
                model[k].erase(model[k].begin() + static_cast<long>(i));
                out.push_back(v);
                check(-1);
            }
    EXPECT_TRUE(table.empty());
    for (Symbol* v : far)
        v->~Symbol();
    munmap(map, kFarBytes);
    cg_scope_destroy(scopes[0]);
    cg_scope_destroy(scopes[1]);
    for (Symbol* v : out)
        if (std::find(far.begin(), far.end(), v) == far.end())
            CG::poolDelete(v);
}

// A symbol's name and scope are links too. A name out of reach (here a text at an odd address, or a
// symbol in memory mapped apart) is kept by the context the symbol knows, or by the symbol while it knows
// none; it reads as given while free, as the context's string in a scope, through renames, removal and
// destruction, and the context's tables are empty once the symbols are gone.
TEST_F(ScopeTest, NamesAndScopesBeyondALinksReachReadAsGiven) {
    constexpr std::size_t kFarBytes = 1 << 16;
    void* map = mmap(nullptr, kFarBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
    std::int32_t units;
    const bool mapIsFar = !CG::distancelink::inReach(map, s, units);
    const auto& farNames = ctx->internals().farLinksMade().symbolNames;
    const auto& farLinks = ctx->internals().farLinksMade().symbols;
    struct Case {
        const char* what;
        bool mapped;   // the symbol in the memory mapped apart, else in the pool
        bool knowsCtx; // made with the context
        bool oddName;  // its first name a text at an odd address, else a string of the context
    };
    const Case cases[] = {
        {"pool, no context, odd name", false, false, true},
        {"pool, context, odd name", false, true, true},
        {"pool, context, context's name", false, true, false},
        {"mapped, no context, context's name", true, false, false},
        {"mapped, context, odd name", true, true, true},
    };
    char text[16] = "_first";
    char* odd = text + 1;
    if (reinterpret_cast<std::uintptr_t>(odd) % 2 == 0)
        odd = text, std::memmove(text, text + 1, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mapped && !mapIsFar)
            continue; // the mapping lay within reach: nothing far to see
        const char* first = c.oddName ? odd : cg_string_create(ctx, "first");
        CG_Ctx* knows = c.knowsCtx ? ctx : nullptr;
        Symbol* v = c.mapped ? new (map) Symbol(CG_SYMBOL, first, knows) : new (pool) Symbol(CG_SYMBOL, first, knows);
        Symbol* before = sym(s, "before");
        EXPECT_EQ(v->name(), first);
        v->setName(odd);
        EXPECT_EQ(v->name(), odd);
        // Named with a string of the context already, it keeps it as it goes in; alone in a scope, it
        // is its scope's first and last.
        v->setName(cg_string_create(ctx, "first"));
        Scope* alone = cg_scope_create_in_ctx(ctx, nullptr, "alone", pool);
        alone->append(v);
        EXPECT_EQ(v->name(), cg_string_create(ctx, "first"));
        EXPECT_EQ(v->scope(), alone);
        EXPECT_EQ(alone->head(), v);
        EXPECT_EQ(alone->last(), v);
        EXPECT_EQ(v->prev(), nullptr);
        EXPECT_EQ(v->next(), nullptr);
        EXPECT_TRUE(alone->remove(v));
        cg_scope_destroy(alone);
        v->setName(odd);
        s->append(v);
        EXPECT_EQ(v->scope(), s);
        EXPECT_EQ(v->name(), cg_string_create(ctx, "first"));
        EXPECT_EQ(s->findByName("first"), v);
        EXPECT_EQ(v->prev(), before);
        EXPECT_EQ(before->next(), v);
        v->setName("second");
        EXPECT_EQ(v->name(), cg_string_create(ctx, "second"));
        EXPECT_EQ(s->findByName("second"), v);
        EXPECT_EQ(s->findByName("first"), nullptr);
        Symbol* after = sym(s, "after");
        EXPECT_EQ(v->next(), after);
        EXPECT_EQ(after->prev(), v);
        EXPECT_TRUE(s->remove(v));
        EXPECT_EQ(v->scope(), nullptr);
        EXPECT_EQ(v->next(), nullptr);
        EXPECT_EQ(v->prev(), nullptr);
        EXPECT_EQ(v->name(), cg_string_create(ctx, "second"));
        EXPECT_EQ(before->next(), after);
        EXPECT_EQ(names(s), (std::vector<std::string>{"before", "after"}));
        if (c.mapped)
            v->~Symbol();
        else
            CG::poolDelete(v);
        s->destroySymbol(before);
        s->destroySymbol(after);
        EXPECT_TRUE(farNames.empty());
        EXPECT_TRUE(farLinks.empty());
    }
    munmap(map, kFarBytes);
    cg_scope_destroy(s);
}

// The same for the scope tree: scopes of a pool whose chunks the allocator took far from the others
// are attached and detached among near ones at random, and every scope answers its parent and its
// children in order as the model does; a name is found through the parents; once the scopes stand
// alone the context's table holds nothing.
TEST_F(ScopeTest, ScopesBeyondALinksReachStandInTheTreeLikeTheOthers) {
    // Made on a thread of its own, whose allocations the allocator takes from memory it maps apart.
    MemPool* farPool = nullptr;
    std::vector<Scope*> scopes;
    std::thread([&] {
        farPool = cg_pool_create(ctx);
        for (int i = 0; i < 6; ++i)
            scopes.push_back(cg_scope_create_in_ctx(ctx, nullptr, ("far" + std::to_string(i)).c_str(), farPool));
    }).join();
    for (int i = 0; i < 6; ++i)
        scopes.push_back(cg_scope_create_in_ctx(ctx, nullptr, ("near" + std::to_string(i)).c_str(), pool));
    const auto& table = ctx->internals().farLinksMade().scopes;
    // A far scope's name, a string of the context, may lie beyond its link's reach too (the context's own
    // scopes' names as well, where the sanitizer spreads the heap).
    const auto& names = ctx->internals().farLinksMade().scopeNames;
    auto namesOfOthers = [&] {
        std::size_t n = 0;
        for (const auto& [scope, name] : names)
            n += std::find(scopes.begin(), scopes.end(), scope) == scopes.end();
        return n;
    };
    const std::size_t othersFar = namesOfOthers();
    auto nameOf = [](std::size_t aAt) { return (aAt < 6 ? "far" : "near") + std::to_string(aAt % 6); };
    std::map<Scope*, Scope*> parentOf;
    std::map<Scope*, std::vector<Scope*>> children;
    auto inside = [&](Scope* aScope, Scope* aTop) {
        for (Scope* s = aScope; s; s = parentOf[s])
            if (s == aTop)
                return true;
        return false;
    };
    auto detach = [&](Scope* aScope) {
        if (Scope* p = parentOf[aScope]) {
            auto& c = children[p];
            c.erase(std::find(c.begin(), c.end(), aScope));
        }
        parentOf[aScope] = nullptr;
    };
    Symbol* mark = sym(scopes[0], "mark");
    std::size_t mostFar = 0;
    std::mt19937 rng(11);
    for (int step = 0; step < 600; ++step) {
        Scope* a = scopes[rng() % scopes.size()];
        Scope* p = scopes[rng() % scopes.size()];
        if (rng() % 3 == 0) {
            a->detachFromParent();
            detach(a);
        } else if (!inside(p, a)) {
            a->attachToParent(p);
            detach(a);
            parentOf[a] = p;
            children[p].push_back(a);
        }
        for (Scope* s : scopes) {
            ASSERT_EQ(s->parent(), parentOf[s]) << "step " << step;
            ASSERT_EQ(s->isRoot(), parentOf[s] == nullptr);
            std::vector<Scope*> listed;
            for (Scope* c = s->firstChild(); c; c = c->nextSibling())
                listed.push_back(c);
            ASSERT_EQ(listed, children[s]) << "step " << step;
            ASSERT_EQ(s->treeFindByName("mark"), inside(s, scopes[0]) ? mark : nullptr) << "step " << step;
        }
        for (std::size_t k = 0; k < scopes.size(); ++k)
            ASSERT_EQ(scopes[k]->name(), ctx->cgString(nameOf(k))) << "step " << step;
        mostFar = std::max(mostFar, table.size());
    }
    for (Scope* s : scopes)
        s->detachFromParent();
    EXPECT_TRUE(table.empty());
    const bool farNames = names.size() > othersFar;
    EXPECT_EQ(namesOfOthers(), othersFar);
    for (Scope* s : scopes)
        cg_scope_destroy(s);
    EXPECT_EQ(names.size(), othersFar) << "a far name outlived its scope";
    cg_pool_destroy(ctx, farPool);
    if (mostFar == 0 && !farNames)
        GTEST_SKIP() << "the far pool's memory lay within a link's reach of the others";
}

// Many distinct names coming and going: a table of live names against the index, through growth, a
// churn that leaves far more removed names than live ones, renames and lists of one name. Lookups find
// the earliest inserted symbol of each name; the index stays near the size of what is live, and the
// scope's pool is empty once the scope goes.
TEST_F(ScopeTest, ManyNamesComingAndGoingAreFoundAndTheirRoomComesBack) {
    struct Case {
        unsigned seed;
        int names;   // distinct names in use
        int maxSize; // symbols in the scope at most
        int steps;
    };
    const Case cases[] = {{11, 20000, 40, 20000}, {12, 3000, 3000, 12000}, {13, 60, 500, 4000},
                          {14, 100000, 9, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 rng(c.seed);
        auto pick = [&](int aBound) { return static_cast<int>(rng() % static_cast<unsigned>(aBound)); };
        MemPool* own = cg_pool_create(ctx);
        Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", own);
        std::vector<const char*> texts;
        for (int n = 0; n < c.names; ++n)
            texts.push_back(cg_string_create(ctx, ("n" + std::to_string(n)).c_str()));
        std::map<const char*, std::map<long, Symbol*>> byName; // name -> insertion stamp -> symbol
        std::map<Symbol*, std::pair<const char*, long>> live;
        std::vector<Symbol*> order;
        long now = 0;
        unsigned long long symbolBytes = 0, most = 0;
        auto forget = [&](Symbol* aSym) {
            const auto [n, t] = live[aSym];
            byName[n].erase(t);
            if (byName[n].empty())
                byName.erase(n);
            live.erase(aSym);
            order.erase(std::find(order.begin(), order.end(), aSym));
        };
        auto check = [&](const char* aName) {
            auto it = byName.find(aName);
            return s->findByName(aName) == (it == byName.end() ? nullptr : it->second.begin()->second);
        };
        for (int step = 0; step < c.steps; ++step) {
            const int op = pick(4);
            if ((op <= 1 && s->size() < c.maxSize) || s->size() == 0) {
                const char* n = texts[pick(c.names)];
                Symbol* v = sym(s, n);
                if (!symbolBytes)
                    symbolBytes = mempool_block_bytes(v);
                live[v] = {n, now};
                byName[n][now++] = v;
                order.push_back(v);
            } else if (op == 2) {
                Symbol* v = order[pick(static_cast<int>(order.size()))];
                const char* n = live[v].first;
                forget(v);
                s->destroySymbol(v);
                ASSERT_TRUE(check(n)) << "step " << step;
            } else {
                Symbol* v = order[pick(static_cast<int>(order.size()))];
                const char* old = live[v].first;
                forget(v);
                const char* n = texts[pick(c.names)];
                v->setName(n);
                live[v] = {n, now};
                byName[n][now++] = v;
                order.push_back(v);
                ASSERT_TRUE(check(old)) << "step " << step;
            }
            ASSERT_EQ(s->size(), static_cast<int>(live.size())) << "step " << step;
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE(check(texts[pick(c.names)])) << "step " << step;
            most = std::max<unsigned long long>(most, live.size());
            // Beyond the symbols, what the scope holds follows the most that were live, not the churn.
            ASSERT_LE(mempool_total(own), live.size() * symbolBytes + 64 * most + 4096) << "step " << step;
        }
        for (const auto& [n, syms] : byName)
            ASSERT_EQ(s->findByName(n), syms.begin()->second);
        cg_scope_destroy(s);
        EXPECT_EQ(mempool_live_blocks(own), 0u);
        EXPECT_EQ(mempool_total(own), 0u);
        cg_pool_destroy(ctx, own);
    }
}

// A long list of one name (as the versions of one variable make) emptied in several orders, some
// symbols put back on the way: after every step each kind finds the earliest inserted symbol left.
TEST_F(ScopeTest, LongSameNameListAnswersLookupsThroughRemovals) {
    constexpr int kN = 100;
    struct Case {
        const char* order;
        std::vector<int> (*picks)(); // positions among the first kN insertions, in removal order
        bool putBack;               // every third removed symbol goes back in at once
    };
    auto iota = [] {
        std::vector<int> v(kN);
        for (int i = 0; i < kN; ++i)
            v[i] = i;
        return v;
    };
    static std::vector<int> (*const base)() = +iota;
    const Case cases[] = {
        {"front to back", [] { return base(); }, false},
        {"back to front", [] { auto v = base(); std::reverse(v.begin(), v.end()); return v; }, false},
        {"middle outwards", [] {
             std::vector<int> v;
             for (int d = 0; d < kN / 2; ++d)
                 v.push_back(kN / 2 - 1 - d), v.push_back(kN / 2 + d);
             return v;
         }, false},
        {"every other, then the rest", [] {
             std::vector<int> v;
             for (int i = 0; i < kN; i += 2)
                 v.push_back(i);
             for (int i = 1; i < kN; i += 2)
                 v.push_back(i);
             return v;
         }, false},
        {"front to back, some put back", [] { return base(); }, true},
        {"random", [] { auto v = base(); std::shuffle(v.begin(), v.end(), std::mt19937(7)); return v; }, true},
    };
    const CG_ObjId kinds[] = {CG_SYMBOL, CG_VAR, CG_TYPE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", pool);
        sym(s, "other");
        std::vector<Symbol*> live; // in insertion order
        for (int i = 0; i < kN; ++i)
            live.push_back(sym(s, "v", kinds[i % 7 % 3]));
        const std::vector<Symbol*> made = live;
        const char* v = cg_string_create(ctx, "v");
        int step = 0;
        for (int at : c.picks()) {
            Symbol* gone = made[at];
            live.erase(std::find(live.begin(), live.end(), gone));
            if (c.putBack && step % 3 == 0) {
                s->remove(gone);
                s->insertAfter(-1, gone); // at the front of the list, yet the latest of its name
                live.push_back(gone);
            } else {
                s->destroySymbol(gone);
            }
            ++step;
            for (int k : {int(Scope::kAnyKind), int(CG_SYMBOL), int(CG_VAR), int(CG_TYPE)}) {
                Symbol* want = nullptr;
                for (Symbol* l : live)
                    if (k == Scope::kAnyKind || l->id() == k) {
                        want = l;
                        break;
                    }
                ASSERT_EQ(s->findByName(v, k), want) << "step " << step << " kind " << k;
            }
            ASSERT_NE(s->findByName("other"), nullptr);
        }
        // What was put back is removed in turn; a put-back symbol is last among its name.
        while (!live.empty()) {
            ASSERT_EQ(s->findByName(v), live.front());
            s->destroySymbol(live.front());
            live.erase(live.begin());
        }
        EXPECT_EQ(s->findByName(v), nullptr);
        EXPECT_EQ(s->size(), 1);
        // The name's list comes back as new.
        Symbol* a = sym(s, "v", CG_VAR);
        sym(s, "v", CG_TYPE);
        EXPECT_EQ(s->findByName(v), a);
        EXPECT_EQ(s->findByName(v, CG_SYMBOL), nullptr);
        cg_scope_destroy(s);
    }
}

} // namespace

namespace {

TEST_F(ScopeTest, TreeWalksArePreOrderAndStayBelowTheStart) {
    Scope* outside = cg_scope_create_in_ctx(ctx, nullptr, "outside", pool);
    Scope* root = outside->createChild("root");
    outside->createChild("after"); // a sibling of the start: never visited
    Scope* a = root->createChild("a");
    Scope* a1 = a->createChild("a1");
    Scope* b = root->createChild("b");
    std::vector<Scope*> order;
    for (CG::ScopeChildTreeIterator it(root); it.hasCurrent(); it.advance())
        order.push_back(it.current());
    EXPECT_EQ(order, (std::vector<Scope*>{root, a, a1, b}));
    EXPECT_FALSE(CG::ScopeChildTreeIterator(nullptr).hasCurrent());

    std::vector<Scope*> children;
    for (CG::ChildScopeIterator it(root); it.hasCurrent(); it.advance())
        children.push_back(it.current());
    EXPECT_EQ(children, (std::vector<Scope*>{a, b}));

    sym(root, "r", CG_VAR);
    sym(a1, "x", CG_VAR);
    sym(a1, "t", CG_TYPE);
    sym(b, "y", CG_VAR);
    std::vector<std::string> vars;
    for (CG::ScopeTreeSymbolIterator it(root, CG_VAR); it.hasCurrent(); it.advance()) {
        vars.push_back(it.current()->name());
        it.current()->scope()->destroySymbol(it.current()); // removal while walking is safe
    }
    EXPECT_EQ(vars, (std::vector<std::string>{"r", "x", "y"}));
    EXPECT_EQ(a1->size(), 1);
}

} // namespace
