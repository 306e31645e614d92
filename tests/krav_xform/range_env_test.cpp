// Call environments: comparison, containment, joins and assignments entry by entry, the counters, and
// the refusal of indices outside the entries (negative ones included) before anything changes.

#include "krav_xform/dom_core/analysis/range/env.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

// The pool is made per test and checked for leftovers at the end, so a test's envs and values have
// to be locals: they are gone before TearDown counts the blocks.
class RangeEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = mempool_create("env_test");
        f = std::make_unique<RangeValueFactory>(pool);
    }
    void TearDown() override {
        // The factory was built on the pool, so it is released before the count and before the
        // pool itself is destroyed.
        f.reset();
        EXPECT_EQ(0u, mempool_live_blocks(pool)) << "records left in the pool";
        mempool_destroy(pool);
    }
    RangeValue I(double aLo, double aHi) { return f->createPrim(Range(aLo, aHi, false, true)); }
    // The counts come from the list sizes and the entries are filled by position; an empty list
    // gives an env with no entries on that side.
    std::unique_ptr<Env> env(std::initializer_list<RangeValue> aInputs, std::initializer_list<RangeValue> aOutputs) {
        auto e = std::make_unique<Env>(f.get(), static_cast<int>(aInputs.size()), static_cast<int>(aOutputs.size()));
        int i = 0;
        for (const RangeValue& v : aInputs)
            e->setInput(v, i++);
        // Inputs and outputs are numbered separately, so the index starts again at 0.
        i = 0;
        for (const RangeValue& v : aOutputs)
            e->setOutput(v, i++);
        return e;
    }

    MemPool* pool = nullptr;
    std::unique_ptr<RangeValueFactory> f;
    AssertionRecorder rec;
};

// With no inputs the comparisons hold vacuously, although the outputs [0, 1] and [5, 6] differ,
// and the join has nothing to do and reports nothing.
TEST_F(RangeEnv, NoInputs) {
    auto a = env({}, {I(0, 1)});
    auto b = env({}, {I(5, 6)});
    EXPECT_TRUE(a->inputsEqual(*b));
    EXPECT_TRUE(a->inputsContain(*b));
    EXPECT_FALSE(a->hasBottomInput());
    a->joinInputs(b.get());
    EXPECT_EQ(0, a->getNumInputs());
    EXPECT_TRUE(rec.empty());
}

// Containment needs each entry to hold: [0, 10] covers [2, 3] and [1, 1] equals [1, 1], while the
// output [0, 0] does not cover [4, 4].
TEST_F(RangeEnv, ContainEqualJoin) {
    auto wide = env({I(0, 10), I(1, 1)}, {I(0, 0)});
    auto narrow = env({I(2, 3), I(1, 1)}, {I(4, 4)});
    EXPECT_TRUE(wide->inputsContain(*narrow));
    EXPECT_FALSE(narrow->inputsContain(*wide));
    EXPECT_FALSE(wide->inputsEqual(*narrow));
    EXPECT_FALSE(wide->outputsContain(*narrow));

    // This join covers inputs and outputs alike: [2, 3] grows to [0, 10], and [4, 4] with [0, 0]
    // becomes [0, 4].
    narrow->join(wide.get());
    EXPECT_EQ("int{0, 10}", narrow->getInput(0).toString());
    EXPECT_EQ("int{0, 4}", narrow->getOutput(0).toString());
    EXPECT_EQ("int{0, 10}", wide->getInput(0).toString()) << "the other side never changes";
    EXPECT_TRUE(narrow->inputsEqual(*wide));
    EXPECT_FALSE(narrow->outputsEqual(*wide));

    auto withBottom = env({I(0, 1), f->createPrim(Range::bottom())}, {});
    EXPECT_TRUE(withBottom->hasBottomInput());
    EXPECT_TRUE(rec.empty());
}

// The counts are 2 against 1 for inputs and 1 against 2 for outputs. Joins and assignments then
// leave the receiver as it was, and comparisons answer false; both report the failed condition.
TEST_F(RangeEnv, MismatchedCountsChangeNothing) {
    auto two = env({I(0, 1), I(2, 3)}, {I(0, 0)});
    auto one = env({I(7, 7)}, {I(1, 1), I(2, 2)});
    two->joinInputs(one.get());
    EXPECT_TRUE(rec.contains("n == aEnv->getNumInputs()"));
    EXPECT_EQ("int{0, 1}", two->getInput(0).toString());
    two->assignOutputs(one.get());
    EXPECT_TRUE(rec.contains("n == aEnv->getNumOutputs()"));
    EXPECT_EQ("int{0, 0}", two->getOutput(0).toString());
    EXPECT_FALSE(two->inputsEqual(*one));
    EXPECT_TRUE(rec.contains("n == aEnv.getNumInputs()"));
    EXPECT_FALSE(two->outputsContain(*one));
    EXPECT_TRUE(rec.contains("n == aEnv.getNumOutputs()"));
}

TEST_F(RangeEnv, IndicesOutsideTheEntries) {
    auto e = env({I(0, 1)}, {I(2, 2)});
    EXPECT_TRUE(e->getInput(e->getNumInputs()).isInvalid());
    EXPECT_TRUE(rec.contains("aIndex < getNumInputs()"));
    // Cleared so that the size checked below counts just the three refused setters.
    rec.clear();
    e->setInput(I(9, 9), -1);
    e->setOutput(I(9, 9), -1);
    e->setOutput(I(9, 9), 1);
    EXPECT_EQ(3u, rec.size());
    EXPECT_TRUE(rec.contains("aIndex < getNumOutputs()"));
    EXPECT_EQ("int{0, 1}", e->getInput(0).toString());
    EXPECT_EQ("int{2, 2}", e->getOutput(0).toString());
}

TEST_F(RangeEnv, AssignSharesAndCopyKeepsCounters) {
    auto a = env({I(0, 1)}, {I(2, 2)});
    auto b = env({I(5, 6)}, {I(7, 7)});
    a->assignInputs(b.get());
    EXPECT_TRUE(a->inputsEqual(*b));
    EXPECT_EQ(a->getInput(0).record(), b->getInput(0).record());
    // Setting an entry of b replaces its value and does not write into the record shared with a,
    // so a still reads [5, 6].
    b->setInput(I(8, 8), 0);
    EXPECT_EQ("int{5, 6}", a->getInput(0).toString());

    a->incrementInputUpdateCount();
    a->incrementOutputUpdateCount();
    a->incrementOutputUpdateCount();
    a->incrementGlobalUpdateCount();
    Env copy(*a);
    EXPECT_TRUE(copy.inputsEqual(*a));
    EXPECT_TRUE(copy.outputsEqual(*a));
    EXPECT_EQ(1, copy.getInputUpdateCount());
    EXPECT_EQ(2, copy.getOutputUpdateCount());
    EXPECT_EQ(1, copy.getGlobalUpdateCount());
    // The copy has counters of its own: resetting one leaves the original at 2.
    copy.resetOutputUpdateCount();
    EXPECT_EQ(0, copy.getOutputUpdateCount());
    EXPECT_EQ(2, a->getOutputUpdateCount());
    EXPECT_TRUE(rec.empty());
}

} // namespace
