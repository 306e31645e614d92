// Pool linked lists: links through the header, removal and its refusals, copying between lists.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

using List = CG::LinkedList<int>;
using Cell = List::Cell;

constexpr const char* kPath = "voxr/export/include/voxr/util_prim/linked_list";
// Each refused removal below, whether by end, by index or by cell, must end in this one check. The
// whole report is compared, so a refusal caught by some other check fails the tests too.
const CG::AssertionReport kHeaderReport{kPath, 217, "aCell != header()"};

// The helpers below take a LinkedList<T, C>, so an IdLinkedList argument has its comparator
// deduced through this base.
static_assert(std::is_base_of_v<CG::LinkedList<int*, CG::IdComparator<int*>>, CG::IdLinkedList<int*>>);
static_assert(std::has_virtual_destructor_v<List>);

// Each test gets a new fixture and so a new pool, which lets block counts start from zero. The
// lists are gone before the destructor destroys the pool they return their cells to.
struct LinkedListTest : ::testing::Test {
    MemPool* pool = mempool_create("lists");
    ~LinkedListTest() override { mempool_destroy(pool); }

    template <class T, class C> static std::vector<T> forward(CG::LinkedList<T, C> const& l) {
        std::vector<T> out;
        // next() returns the current value and then steps on, so the loop header must not advance
        // as well.
        for (auto it = l.iterator(); it.hasCurrent();)
            out.push_back(it.next());
        return out;
    }
    template <class T, class C> static std::vector<T> backward(CG::LinkedList<T, C> const& l) {
        std::vector<T> out;
        for (auto it = l.iterator(true); it.hasCurrent(); it.advance())
            out.push_back(it.current());
        return out;
    }
    // Both directions agree with the count and with each other.
    template <class T, class C>
    static void expectLinked(CG::LinkedList<T, C> const& l, std::vector<T> const& values) {
        EXPECT_EQ(l.size(), static_cast<int>(values.size()));
        EXPECT_EQ(forward(l), values);
        // A cell spliced in with a right next link but a wrong previous one passes the forward
        // check and fails here: {1, 2, 3} must come back as {3, 2, 1}.
        EXPECT_EQ(backward(l), std::vector<T>(values.rbegin(), values.rend()));
    }
    static void fill(List& l, std::vector<int> const& values) {
        for (int v : values)
            l.append(v);
    }
};

TEST_F(LinkedListTest, NewListIsItsHeaderAlone) {
    {
        List l(pool);
        EXPECT_EQ(l.size(), 0);
        EXPECT_EQ(l.header()->next(), l.header());
        EXPECT_EQ(l.header()->previous(), l.header());
        // With no values, first() and last() give the header rather than null, so callers test for
        // the end by comparing with header().
        EXPECT_EQ(l.first(), l.header());
        EXPECT_EQ(l.last(), l.header());
        EXPECT_EQ(mempool_live_blocks(pool), 1u);
    }
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(LinkedListTest, AppendAndWalkBothWays) {
    CG::IdLinkedList<int> l(pool);
    l.append(1), l.append(2), l.append(3);
    expectLinked<int>(l, {1, 2, 3});
    std::vector<int> inline_walk;
    // The cells form a circle through the header, so the walk ends on meeting the header again,
    // not on a null link.
    for (auto* c = l.header()->next(); c != l.header(); c = c->next())
        inline_walk.push_back(c->value());
    EXPECT_EQ(inline_walk, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(mempool_live_blocks(pool), 4u); // header plus one cell per value
}

TEST_F(LinkedListTest, RemovingTheOnlyValueLeavesTheHeaderLinkedToItself) {
    List l(pool);
    l.append(7);
    EXPECT_EQ(l.removeFirst(), 7);
    EXPECT_EQ(l.size(), 0);
    EXPECT_EQ(l.header()->next(), l.header());
    EXPECT_EQ(l.header()->previous(), l.header());
    EXPECT_EQ(mempool_live_blocks(pool), 1u);
}

TEST_F(LinkedListTest, RemovalsAtEachPlace) {
    List l(pool);
    fill(l, {1, 2, 3, 4, 5});
    EXPECT_EQ(l.removeAt(0), 1);
    EXPECT_EQ(l.removeLast(), 5);
    // Indices count what is left: after 1 and 5 are gone the list is {2, 3, 4}, so index 1 is the
    // 3.
    EXPECT_EQ(l.removeAt(1), 3);
    expectLinked<int>(l, {2, 4});
    EXPECT_EQ(l.removeCell(l.last()), 4);
    EXPECT_EQ(l.removeAt(l.size() - 1), 2);
    expectLinked<int>(l, {});
}

TEST_F(LinkedListTest, RemoveTakesOnlyTheFirstEqualValue) {
    List l(pool);
    fill(l, {1, 2, 1, 3});
    l.remove(1);
    expectLinked<int>(l, {2, 1, 3});
    l.remove(9);
    expectLinked<int>(l, {2, 1, 3});
    l.remove(3);
    expectLinked<int>(l, {2, 1});
}

TEST_F(LinkedListTest, RemovalFromAnEmptyListIsRefused) {
    List l(pool);
    CG::AssertionRecorder rec;
    // A refused removal still returns a value, here 0, which an int list could also hold; the
    // report is what tells the two apart.
    EXPECT_EQ(l.removeFirst(), 0);
    EXPECT_EQ(l.removeLast(), 0);
    EXPECT_EQ(l.removeCell(l.header()), 0);
    EXPECT_EQ(l.removeAt(0), 0);
    EXPECT_EQ(rec.reports(), std::vector<CG::AssertionReport>(4, kHeaderReport));
    expectLinked<int>(l, {});
    EXPECT_EQ(mempool_live_blocks(pool), 1u);
}

// An index past the last value must not wrap round the circle and take a value from the front.
TEST_F(LinkedListTest, RemoveAtOutsideTheListRemovesNothing) {
    // Three values and the header make a circle of four. Counted from the first value, index 3
    // lands on the header, 4 would come round to the 1, 5 to the 2, and 100, after 25 full rounds,
    // to the 1 again.
    for (int bad : {3, 4, 5, 100, -1}) {
        List l(pool);
        fill(l, {1, 2, 3});
        // Made anew for each index, so that exactly one report is expected per refusal.
        CG::AssertionRecorder rec;
        EXPECT_EQ(l.removeAt(bad), 0) << bad;
        EXPECT_EQ(rec.reports(), std::vector<CG::AssertionReport>{kHeaderReport}) << bad;
        expectLinked<int>(l, {1, 2, 3});
    }
}

TEST_F(LinkedListTest, InsertAllBeforeCopiesInOrder) {
    List other(pool);
    fill(other, {1, 2, 3});

    List empty(pool);
    // The header follows the last value in the circle, so inserting before it appends, even when
    // the list is empty.
    empty.insertAllBefore(other, empty.header());
    expectLinked<int>(empty, {1, 2, 3});
    expectLinked<int>(other, {1, 2, 3});

    List l(pool);
    fill(l, {10, 20});
    l.insertAllBefore(other, l.last());
    expectLinked<int>(l, {10, 1, 2, 3, 20});
    l.insertBefore(0, l.first());
    expectLinked<int>(l, {0, 10, 1, 2, 3, 20});
}

TEST_F(LinkedListTest, InsertingAListIntoItselfCopiesWhatItHeld) {
    struct Case {
        // A function rather than a cell, because the cells exist only once the loop has filled its
        // list.
        Cell* (*where)(List&);
        std::vector<int> expected;
    };
    // The copying must be bounded by what the list held at the start. Before the 2, the copy of 1
    // becomes the successor of the original 1, so a walk along live links would copy its own
    // copies; before the header, it would keep finding new cells ahead of the end.
    const Case cases[] = {
        {[](List& l) { return l.first(); }, {1, 2, 3, 1, 2, 3}},
        {[](List& l) { return l.first()->next(); }, {1, 1, 2, 3, 2, 3}},
        {[](List& l) { return l.header(); }, {1, 2, 3, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        List l(pool);
        fill(l, {1, 2, 3});
        l.insertAllBefore(l, c.where(l));
        expectLinked<int>(l, c.expected);
    }
}

TEST_F(LinkedListTest, LinkBeforeAdoptsACellWithoutAllocating) {
    {
        List l(pool);
        fill(l, {1, 3});
        // allocCell gives bare storage, so the cell is built in place; its null links are filled
        // in by linkBefore.
        auto* cell = new (List::allocCell(pool)) Cell{2, nullptr, nullptr};
        // Counted after the cell was allocated, so the header, two values and the loose cell are
        // already in it, and linking must add nothing.
        const auto blocks = mempool_live_blocks(pool);
        l.linkBefore(cell, l.last());
        EXPECT_EQ(mempool_live_blocks(pool), blocks);
        expectLinked<int>(l, {1, 2, 3});
    }
    EXPECT_EQ(mempool_live_blocks(pool), 0u); // the adopted cell went back with the list
}

TEST_F(LinkedListTest, ClassValuesAreCopiedInAndDestroyedWithTheirCells) {
    using Strings = CG::LinkedList<std::string>;
    // The list object itself is in the pool, so poolDelete has to give back its own block as well
    // as the header and the remaining cell for the count to reach zero.
    auto* l = new (pool) Strings(pool);
    const std::string big(100, 'x'); // beyond any small-string buffer
    l->append(big + "a");
    l->append(big + "b");
    l->append(big + "c");
    EXPECT_EQ(l->removeAt(1), big + "b");
    // The argument is a temporary string, so the match has to be by value, not by address.
    l->remove(big + "c");
    expectLinked<std::string>(*l, {big + "a"});
    CG::poolDelete(l);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

} // namespace
