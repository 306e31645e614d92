// Integer sets on binary decision diagrams, checked against std::set on the same operations.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "voxr/base/bdd.hpp"

namespace {

using CG::BDD;
using CG::IntSetBDD;

struct Collect : CG::IntSetBDDVisitor {
    void visit(unsigned aNumber) override { fSeen.push_back(aNumber); }
    std::vector<unsigned> fSeen;
};

// Returns the elements in the order visitOnes reports them, without sorting, so comparing with an
// ascending vector also checks the visiting order.
std::vector<unsigned> elements(const IntSetBDD& aBdd, BDD::Handle aSet) {
    Collect c;
    aBdd.visitOnes(aSet, c);
    return c.fSeen;
}

// Lists aFrom up to but not including aTo, the same half-open form encodeRange takes; with aFrom
// >= aTo the result is empty.
std::vector<unsigned> range(unsigned aFrom, unsigned aTo) {
    std::vector<unsigned> v;
    for (unsigned i = aFrom; i < aTo; ++i)
        v.push_back(i);
    return v;
}

TEST(IntSetBDD, SingletonsRangesAndTheirOrder) {
    IntSetBDD bdd(4); // 0..15
    BDD::Handle s = BDD::kEmpty;
    EXPECT_EQ(bdd.findFirstOne(s), -1);
    s = bdd.insertSingleton(s, 9);
    s = bdd.insertSingleton(s, 3);
    // A second 9 must change nothing: the set stays {3, 9}, listed ascending although 9 went in
    // first.
    s = bdd.insertSingleton(s, 9);
    EXPECT_EQ(elements(bdd, s), (std::vector<unsigned>{3, 9}));
    EXPECT_EQ(bdd.findFirstOne(s), 3);
    EXPECT_TRUE(bdd.contains(s, 9));
    EXPECT_FALSE(bdd.contains(s, 8));

    EXPECT_EQ(elements(bdd, bdd.encodeRange(5, 12)), range(5, 12)); // half-open
    // Four bits give 2^4 = 16 values, so 0..15 is the whole universe and must come back as the
    // kFull handle itself.
    EXPECT_EQ(bdd.encodeRange(0, 16), BDD::kFull);
    EXPECT_EQ(bdd.encodeRange(-4, 100), BDD::kFull); // clipped
    EXPECT_EQ(bdd.encodeRange(7, 7), BDD::kEmpty);
    EXPECT_EQ(bdd.encodeRange(3, 10), bdd.encodeRange(3, 10)); // equal sets, equal handles
    EXPECT_EQ(bdd.findFirstOne(bdd.encodeRange(6, 9)), 6);
}

// With no bits the universe has 2^0 = 1 value, so {0} is already the full set.
TEST(IntSetBDD, ZeroBitsHoldJustZero) {
    IntSetBDD bdd(0);
    EXPECT_EQ(bdd.insertSingleton(BDD::kEmpty, 0), BDD::kFull);
    EXPECT_EQ(elements(bdd, BDD::kFull), (std::vector<unsigned>{0}));
    EXPECT_EQ(bdd.encodeRange(0, 1), BDD::kFull);
}

TEST(IntSetBDD, OperationsAgreeWithOrdinarySets) {
    const int bits = 7;
    IntSetBDD bdd(bits);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<unsigned> num(0, (1u << bits) - 1);
    for (int round = 0; round < 40; ++round) {
        std::set<unsigned> a, b;
        BDD::Handle ha = BDD::kEmpty, hb = BDD::kEmpty;
        for (int i = 0; i < 20; ++i) {
            unsigned x = num(rng), y = num(rng);
            a.insert(x);
            b.insert(y);
            ha = bdd.insertSingleton(ha, x);
            hb = bdd.insertSingleton(hb, y);
        }
        // Draws are at most 127, so lo <= 63 and hi <= 126, inside the 7-bit universe. Draws of
        // 100 and 31 give lo 50 and hi 65, adding 50..64; a second draw of 0 or 1 makes the range
        // empty.
        const unsigned lo = num(rng) / 2, hi = lo + num(rng) / 2;
        for (unsigned i = lo; i < hi; ++i)
            a.insert(i);
        ha = bdd.apply_or(ha, bdd.encodeRange(lo, hi));

        std::vector<unsigned> andE, orE, minusE;
        // Walking the universe upwards builds the expected vectors in the ascending order
        // elements() must return.
        for (unsigned i = 0; i < (1u << bits); ++i) {
            const bool inA = a.count(i), inB = b.count(i);
            if (inA && inB)
                andE.push_back(i);
            if (inA || inB)
                orE.push_back(i);
            if (inA && !inB)
                minusE.push_back(i);
        }
        EXPECT_EQ(elements(bdd, bdd.apply_and(ha, hb)), andE);
        EXPECT_EQ(elements(bdd, bdd.apply_or(ha, hb)), orE);
        EXPECT_EQ(elements(bdd, bdd.apply_minus(ha, hb)), minusE);
        EXPECT_EQ(bdd.findFirstOne(ha), static_cast<long long>(*a.begin()));
    }
}

TEST(IntSetBDD, WideRangesStaySmall) {
    IntSetBDD bdd(30);
    const std::size_t before = bdd.numNodes();
    BDD::Handle r = bdd.encodeRange(1000, 500000000);
    // With 30 bits the expected growth is about 60 nodes, while one node per element would take
    // nearly 500 million.
    EXPECT_LT(bdd.numNodes() - before, 200u); // a range costs about two nodes per bit
    EXPECT_TRUE(bdd.contains(r, 1000));
    EXPECT_FALSE(bdd.contains(r, 999));
    EXPECT_FALSE(bdd.contains(r, 500000000));
    // Taking away 0..1999 leaves 2000 as the smallest element of r.
    EXPECT_EQ(bdd.findFirstOne(bdd.apply_minus(r, bdd.encodeRange(0, 2000))), 2000);
}

} // namespace
