// Live-object maps and sets: entries are tags on their keys, so they vanish with the key objects.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "test_tags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/liveobjmap.hpp"

namespace {

using CG::Scope;
using CG::Symbol;

// Supplies a context, a scope and four symbols to use as keys. The maps are locals of the test
// bodies, so they are destroyed, and take their tags off the symbols, before TearDown destroys the
// context that holds both.
class LiveObjMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        scope = cg_scope_create_in_ctx(ctx, nullptr, "s", cg_ctx_pool(ctx));
        // All four share one kind and name, so entries can be told apart only by the symbol object
        // itself.
        for (int i = 0; i < 4; ++i)
            syms.push_back(scope->create<Symbol>(CG_VAR, "v"));
    }
    void TearDown() override { cg_ctx_destroy(ctx); }

    CG_Ctx* ctx = nullptr;
    Scope* scope = nullptr;
    std::vector<Symbol*> syms;
};

TEST_F(LiveObjMapTest, GetSetRemoveAndDefaults) {
    CG::LiveObjMap<Symbol*, unsigned long long> m(ctx, "modCounts");
    EXPECT_FALSE(m.hasStorage());
    EXPECT_EQ(m.get(syms[0]), 0u);
    EXPECT_FALSE(m.contains(syms[0]));
    m.set(syms[0], 7);
    m.set(syms[1], 9);
    m.set(syms[0], 8); // replaces
    EXPECT_TRUE(m.hasStorage());
    EXPECT_EQ(m.get(syms[0]), 8u);
    EXPECT_EQ(m.size(), 2);
    // The result tells whether an entry was there, so the same call gives true once and then
    // false.
    EXPECT_TRUE(m.remove(syms[1]));
    EXPECT_FALSE(m.remove(syms[1]));
    EXPECT_FALSE(m.contains(syms[1]));
    EXPECT_EQ(m.size(), 1);
    m.clear();
    EXPECT_TRUE(m.isEmpty());
}

TEST_F(LiveObjMapTest, EntriesVanishWithTheirKeys) {
    CG::LiveObjMap<Symbol*, int> m(ctx);
    m.set(syms[2], 5);
    // The address is saved first; after destroySymbol neither this pointer nor syms[2] may be
    // dereferenced.
    const Symbol* gone = syms[2];
    scope->destroySymbol(syms[2]);
    EXPECT_FALSE(m.contains(const_cast<Symbol*>(gone))); // looked up by address only
    EXPECT_EQ(m.size(), 0);
}

TEST_F(LiveObjMapTest, MapsAreIndependentOfEachOtherAndOfCopies) {
    // Both maps tag the same symbol, so each must find its own entry among the tags on it.
    CG::LiveObjMap<Symbol*, int> a(ctx), b(ctx);
    a.set(syms[0], 1);
    b.set(syms[0], 2);
    EXPECT_EQ(a.get(syms[0]), 1);
    EXPECT_EQ(b.get(syms[0]), 2);
    syms[1]->copy(syms[0]); // a map's entries do not follow copies
    EXPECT_FALSE(a.contains(syms[1]));
}

TEST_F(LiveObjMapTest, DestroyingTheMapDestroysItsValues) {
    // The counted objects live in a pool of their own, which must outlast the map because the
    // map's destructor drops the last references to them.
    MemPool* pool = cg_pool_create(ctx);
    int destroyed = 0;
    struct Counted {
        explicit Counted(int* aCount) : fCount(aCount) {}
        ~Counted() { ++*fCount; }
        int* fCount;
    };
    {
        CG::LiveObjMap<Symbol*, CG::Ref<Counted>> m(ctx);
        m.set(syms[0], CG::Ref<Counted>::make(pool, &destroyed));
        m.set(syms[1], CG::Ref<Counted>::make(pool, &destroyed));
        // The returned copy dies with this statement, leaving one reference per object, so
        // destroying the map brings the count to 2.
        EXPECT_EQ(m.get(syms[0]).useCount(), 2); // the entry's and the returned copy's
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);
    // The map's destructor also takes its tags off keys that are still alive.
    EXPECT_EQ(syms[0]->tag(), nullptr);
    cg_pool_destroy(ctx, pool);
}

TEST_F(LiveObjMapTest, IteratorsAndTheirMisuse) {
    CG::LiveObjMap<Symbol*, int> m(ctx);
    {
        CG::AssertionRecorder rec;
        // An iterator made before the first set is valid but has no current entry; moving or
        // reading it is reported instead of throwing.
        auto it = m.iterator(); // no storage yet
        EXPECT_FALSE(it.hasCurrent());
        it.advance();
        it.currentValue();
        it.currentKey();
        EXPECT_TRUE(rec.contains("advancing on an empty map."));
        EXPECT_TRUE(rec.contains("getting currentValue on an empty map."));
        EXPECT_TRUE(rec.contains("getting currentKey on an empty map."));
    }
    for (int i = 0; i < 4; ++i)
        m.set(syms[i], i * 10);
    // Collected in a set, so the test does not depend on the order of the walk.
    std::set<std::pair<Symbol*, int>> seen;
    for (auto it = m.iterator(); it.hasCurrent(); it.advance())
        seen.insert({it.currentKey(), it.currentValue()});
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen.count({syms[3], 30}));

    // This iterator is fail-fast: a removal made through the map after its creation makes the next
    // advance throw.
    auto failFast = m.iterator();
    m.remove(syms[0]);
    EXPECT_THROW(failFast.advance(), CG::KRAV_Exception);

    int visited = 0;
    for (auto it = m.safeIterator(); it.hasCurrent(); it.advance()) {
        ++visited;
        m.remove(syms[3]); // removing while walking safely
    }
    // Three entries were left after syms[0] went. The walk sees two if syms[3] is removed before
    // its turn, and three if it comes first; the later remove calls find nothing.
    EXPECT_LE(visited, 3);
    EXPECT_FALSE(m.contains(syms[3]));
}

TEST_F(LiveObjMapTest, EntriesCannotNameTheirCategory) {
    CG::LiveObjMap<Symbol*, int> m(ctx);
    m.set(syms[0], 1);
    const CG::Tag* t = nullptr;
    // One map has put one entry on this symbol, so the loop ends holding that entry's tag.
    for (const CG::TagList* l = syms[0]->tag(); l; l = l->next())
        t = l->tag();
    ASSERT_NE(t, nullptr);
    CG::AssertionRecorder rec;
    EXPECT_EQ(t->category(), nullptr);
    EXPECT_TRUE(rec.contains("category() is not supported by the LiveObjMapImplTag class."));
}

TEST_F(LiveObjMapTest, SetsHoldMembership) {
    CG::LiveObjSet<Symbol*> keep(ctx);
    EXPECT_FALSE(keep.hasStorage());
    EXPECT_TRUE(keep.insert(syms[0]));
    // A repeated insert returns false and leaves the size at 1.
    EXPECT_FALSE(keep.insert(syms[0]));
    EXPECT_TRUE(keep.contains(syms[0]));
    EXPECT_FALSE(keep.contains(syms[1]));
    EXPECT_EQ(keep.size(), 1);
}

TEST(LiveObjMapReuse, CategoriesOfDestroyedMapsAreReused) {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* s = cg_scope_create_in_ctx(ctx, nullptr, "s", cg_ctx_pool(ctx));
    Symbol* x = s->create<Symbol>(CG_VAR, "x");
    // Each round's map is destroyed before the next is made, on the same key. If a tag stayed
    // behind and its category were reused, round 5 could read 4 instead of 5.
    for (int i = 0; i < 100; ++i) {
        CG::LiveObjMap<Symbol*, int> m(ctx);
        m.set(x, i);
        EXPECT_EQ(m.get(x), i); // never a stale value of an earlier map
    }
    // Checked before the context is destroyed, since x does not outlive it.
    EXPECT_EQ(x->tag(), nullptr);
    cg_ctx_destroy(ctx);
}

} // namespace
