// Sets: the map used with the element as key and value, the identity set's clone, and a set compared
// by content.
#include <gtest/gtest.h>

#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace {

// Exercises an address-compared set, a content-compared set and addDifference, with a fresh pool
// for each test. The sets are locals of the test bodies, so they are gone before the fixture's
// destructor destroys the pool they were made on. obj turns an index into an address in one shared
// vector, so equal indexes mean the same element. elementsOf flattens a set into a vector, which
// lets one expectation check both membership and order.
struct SetTest : ::testing::Test {
    MemPool* pool = mempool_create("set-test");
    // Sized once and not resized, since obj hands out addresses into it; valid indexes run from 0
    // to 255.
    std::vector<long> objs = std::vector<long>(256);
    ~SetTest() override { mempool_destroy(pool); }
    long* obj(int i) { return &objs[static_cast<size_t>(i)]; }

    template <class S> static std::vector<typename S::Entry> entriesOf(S& aSet) {
        std::vector<typename S::Entry> out;
        for (auto it = aSet.iterator(); it.hasCurrent(); it.advance())
            out.push_back(*it.currentEntry());
        return out;
    }
    template <class T> static std::vector<T> elementsOf(const CG::IdSet<T>& aSet) {
        std::vector<T> out;
        for (T e : aSet.elements())
            out.push_back(e);
        return out;
    }
};

TEST_F(SetTest, PutContainsRemove) {
    CG::IdSet<long*> s(pool);
    EXPECT_TRUE(s.put(obj(1)));
    // Spells out key and value separately; the key is already present, so the put reports false
    // and the size stays 1.
    EXPECT_FALSE(s.put(obj(1), obj(1)));
    EXPECT_EQ(s.size(), 1);
    EXPECT_TRUE(s.contains(obj(1)));
    EXPECT_FALSE(s.contains(obj(2)));
    // A remove that finds nothing must leave the counter where it was, so the value is taken just
    // before it.
    const int count = s.getModificationCounter();
    EXPECT_FALSE(s.remove(obj(2)));
    EXPECT_EQ(s.getModificationCounter(), count);
    EXPECT_TRUE(s.remove(obj(1)));
    EXPECT_TRUE(s.isEmpty());
}

TEST_F(SetTest, NullIsAnElementAndStringsAreElementsByAddress) {
    CG::IdSet<long*> s(pool);
    EXPECT_TRUE(s.put(nullptr));
    EXPECT_TRUE(s.contains(nullptr));
    EXPECT_FALSE(s.contains(obj(0)));

    char a[] = "same";
    char b[] = "same";
    CG::IdSet<char*> names(pool);
    names.put(a);
    names.put(b);
    EXPECT_EQ(names.size(), 2);
}

TEST_F(SetTest, CloneUsesTheDefaultExponentAndKeepsTheOrder) {
    CG::IdSet<int> empty(pool);
    CG::IdSet<int>* emptyClone = empty.clone();
    EXPECT_TRUE(emptyClone->isEmpty());
    EXPECT_EQ(emptyClone->pool(), pool);
    EXPECT_EQ(mempool_of(emptyClone), pool);
    // The clone lives in pool memory, so its destructor is run by hand and the block is then given
    // back as a separate step.
    emptyClone->~IdSet();
    mempool_recycle(emptyClone);

    CG::IdSet<int> big(pool, 9);
    for (int e : {17, -3, 99, 4})
        big.put(e);
    big.remove(99);
    // Removing 99 leaves the third place free and 6 takes it, so the order becomes 17, -3, 6, 4
    // rather than 17, -3, 4, 6.
    big.put(6);
    CG::IdSet<int>* c = big.clone();
    EXPECT_EQ(c->log2Size(), 5);
    EXPECT_EQ(elementsOf(*c), elementsOf(big));
    EXPECT_EQ(elementsOf(*c), (std::vector<int>{17, -3, 6, 4}));
    c->~IdSet();
    mempool_recycle(c);

    CG::IdSet<int> copy(big); // the copy keeps the source's exponent
    EXPECT_EQ(copy.log2Size(), 9);
    EXPECT_EQ(elementsOf(copy), elementsOf(big));
}

// Compares the pointed-to values, so two pointers to equal numbers are one element.
struct ValueComparator {
    // Null hashes to 0 just like a pointer to the number 0; equals is what keeps those two apart.
    static unsigned int hash(int* aP) { return aP ? static_cast<unsigned int>(*aP) : 0u; }
    // The address test comes first so that null equals null; after it both pointers must be
    // non-null before they are read.
    static bool equals(int* aA, int* aB) { return aA == aB || (aA && aB && *aA == *aB); }
};

TEST_F(SetTest, ContentComparedSetKeepsTheFirstKeyAndTakesTheNewValue) {
    int one = 1, otherOne = 1, two = 2;
    CG::Set<int*, ValueComparator> s(pool);
    EXPECT_TRUE(s.put(&one));
    EXPECT_TRUE(s.put(nullptr));
    EXPECT_FALSE(s.put(&otherOne));
    EXPECT_TRUE(s.put(&two));
    EXPECT_EQ(s.size(), 3);
    EXPECT_TRUE(s.contains(&otherOne));
    // The lookup goes through a third pointer comparison by content: the entry made for &one
    // answers for &otherOne.
    const auto* entry = s.getEntry(&otherOne);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fKey, &one);
    EXPECT_EQ(entry->fValue, &otherOne);
    EXPECT_TRUE(s.remove(nullptr));
    EXPECT_FALSE(s.contains(nullptr));
    EXPECT_TRUE(s.contains(&one));
}

} // namespace

namespace {

// addDifference: C gains the elements of A that B lacks, in A's order; A and B stay.
TEST_F(SetTest, AddDifferenceTakesWhatTheSecondSetLacks) {
    using S = CG::IdSet<long*>;
    struct Case {
        const char* name;
        std::vector<int> a, b, c; // C before
        std::vector<int> expected; // C after, in order
    };
    // In the case with C = {2, 9}, element 2 is already there and keeps its place, so only 1 is
    // appended and the result is {2, 9, 1}.
    const Case cases[] = {
        {"disjoint: all of A", {3, 1, 2}, {7}, {}, {3, 1, 2}},
        {"empty B: all of A", {5, 4}, {}, {}, {5, 4}},
        {"A with itself: nothing", {1, 2}, {1, 2}, {}, {}},
        {"partly shared: A's order kept", {1, 2, 3, 4}, {2, 4}, {}, {1, 3}},
        {"keys already in C stay once", {1, 2}, {}, {2, 9}, {2, 9, 1}},
        {"empty A: nothing", {}, {1}, {8}, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S a(pool), b(pool), out(pool);
        for (int i : c.a)
            a.put(obj(i));
        for (int i : c.b)
            b.put(obj(i));
        for (int i : c.c)
            out.put(obj(i));
        // A is compared with this snapshot in order, while B is checked by its size alone.
        const std::vector<long*> aBefore = elementsOf(a);
        CG::addDifference(a, b, out);
        std::vector<long*> expected;
        for (int i : c.expected)
            expected.push_back(obj(i));
        EXPECT_EQ(elementsOf(out), expected);
        EXPECT_EQ(elementsOf(a), aBefore);
        EXPECT_EQ(b.size(), static_cast<int>(c.b.size()));
    }
}

} // namespace
