// Partitions: every operation against a plain model (a class number per element) over random
// sequences, the stored form both ways, intersections and refinement, including their compact forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/base/partition.hpp"

namespace {

using CG::CompactPartition;
using CG::Partition;

// The model: element -> label; equal labels, one class.
struct Model {
    std::vector<int> label;
    int nextLabel;
    explicit Model(int n) : label(n), nextLabel(n) {
        for (int i = 0; i < n; ++i)
            label[i] = i;
    }
    void move(int a, int b) { label[a] = label[b]; }
    void isolate(int a) { label[a] = nextLabel++; }
};

struct PartitionTest : ::testing::Test {
    MemPool* pool = mempool_create("partition-test");
    ~PartitionTest() override { mempool_destroy(pool); }

    static void expectSame(const Partition& p, const Model& m) {
        const int n = p.size();
        std::vector<std::uint32_t> out(n);
        for (int a = 0; a < n; ++a) {
            std::vector<std::uint32_t> expected;
            for (int b = 0; b < n; ++b) {
                ASSERT_EQ(p.equals(a, b), m.label[a] == m.label[b]) << a << " " << b;
                if (m.label[a] == m.label[b])
                    expected.push_back(b);
            }
            const int k = p.classOf(a, out.data());
            EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + k), expected);
        }
    }
    // Random moves and isolations on n elements, applied to both.
    static void scramble(Partition& p, Model& m, std::mt19937& rng, int steps) {
        const int n = p.size();
        for (int s = 0; s < steps; ++s) {
            const int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
            switch (rng() % 5) {
            case 0:
                p.isolate(a), m.isolate(a);
                break;
            default:
                p.move(a, b), m.move(a, b);
            }
        }
    }
    // The common refinement by the model: classes are pairs of labels.
    static Model meet(const Model& x, const Model& y) {
        Model r(static_cast<int>(x.label.size()));
        std::map<std::pair<int, int>, int> ids;
        for (size_t i = 0; i < x.label.size(); ++i)
            r.label[i] = ids.emplace(std::make_pair(x.label[i], y.label[i]), static_cast<int>(ids.size())).first->second;
        return r;
    }
    static bool refines(const Model& x, const Model& y) {
        std::map<int, int> to;
        for (size_t i = 0; i < x.label.size(); ++i) {
            auto [it, fresh] = to.emplace(x.label[i], y.label[i]);
            if (!fresh && it->second != y.label[i])
                return false;
        }
        return true;
    }
};

TEST_F(PartitionTest, OperationsMatchTheModel) {
    std::mt19937 rng(7);
    for (int n : {1, 2, 5, 17, 64}) {
        SCOPED_TRACE(n);
        Partition p(n, pool);
        Model m(n);
        expectSame(p, m);
        for (int round = 0; round < 20; ++round) {
            scramble(p, m, rng, 3 * n);
            expectSame(p, m);
        }
        p.isolateAll();
        expectSame(p, Model(n));
    }
}

TEST_F(PartitionTest, CompactFormRoundTrips) {
    std::mt19937 rng(11);
    for (int n : {1, 3, 40}) {
        Partition p(n, pool);
        Model m(n);
        for (int round = 0; round < 10; ++round) {
            scramble(p, m, rng, n);
            CompactPartition* c = p.toCompact(pool);
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b)
                    ASSERT_EQ(c->equals(a, b), m.label[a] == m.label[b]);
            // Only classes of two or more are stored.
            int members = 0;
            for (int k = 0; k < c->numClasses(); ++k) {
                EXPECT_GE(c->classEnd(k) - c->classBegin(k), 2);
                members += static_cast<int>(c->classEnd(k) - c->classBegin(k));
            }
            EXPECT_EQ(members, c->numMembers());
            Partition back(*c, pool);
            expectSame(back, m);
            // Into a partition that held something else.
            Partition other(n, pool);
            Model ignored(n);
            scramble(other, ignored, rng, n);
            other.fromCompact(*c);
            expectSame(other, m);
            CompactPartition::destroy(c);
        }
    }
}

TEST_F(PartitionTest, IntersectionAndRefinement) {
    std::mt19937 rng(5);
    const int n = 30;
    for (int round = 0; round < 40; ++round) {
        Partition a(n, pool), b(n, pool);
        Model ma(n), mb(n);
        // Few steps leave many singletons, many steps large classes: both matter.
        scramble(a, ma, rng, static_cast<int>(rng() % 60));
        scramble(b, mb, rng, static_cast<int>(rng() % 60));
        Partition* r = Partition::intersect(a, b, pool);
        expectSame(*r, meet(ma, mb));
        CompactPartition* ca = a.toCompact(pool);
        CompactPartition* cr = Partition::intersect(*ca, b, pool);
        Partition fromCompact(*cr, pool);
        expectSame(fromCompact, meet(ma, mb));
        EXPECT_EQ(Partition::isSubPartition(a, b, pool), refines(ma, mb));
        EXPECT_EQ(Partition::isSubPartition(*ca, b), refines(ma, mb));
        EXPECT_TRUE(Partition::isSubPartition(*r, a, pool));
        EXPECT_TRUE(Partition::isSubPartition(*r, b, pool));
        EXPECT_TRUE(Partition::isSubPartition(*cr, a));
        r->~Partition();
        mempool_recycle(r);
        CompactPartition::destroy(ca);
        CompactPartition::destroy(cr);
    }
}

TEST_F(PartitionTest, EmptyPartition) {
    Partition empty(0, pool);
    empty.isolateAll();
    CompactPartition* c = empty.toCompact(pool);
    EXPECT_EQ(c->numClasses(), 0);
    CompactPartition::destroy(c);
}

} // namespace
