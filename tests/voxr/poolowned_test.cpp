// Pool objects: creation with the pool new, destruction with poolDelete, and the PoolOwnedPtr holder.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

std::vector<std::string>* gLog = nullptr;

struct Tracked {
    explicit Tracked(std::string aName) : fName(std::move(aName)) {}
    ~Tracked() { gLog->push_back("~" + fName); }
    std::string fName;
};

struct Base {
    virtual ~Base() { gLog->push_back("~Base"); }
};
struct Padding {
    virtual ~Padding() = default;
    long fFill[3] = {};
};
// The Base part does not start the block, so the block must be found from the whole object.
struct Derived : Padding, Base {
    ~Derived() override { gLog->push_back("~Derived"); }
    std::string fOwnsHeap = std::string(100, 'd');
};

struct Throwing {
    Throwing() { throw std::runtime_error("no"); }
};

struct PoolOwnedTest : ::testing::Test {
    MemPool* pool = mempool_create("owned");
    std::vector<std::string> log;
    PoolOwnedTest() { gLog = &log; }
    ~PoolOwnedTest() override {
        mempool_destroy(pool);
        gLog = nullptr;
    }
    Tracked* make(const char* aName) { return new (pool) Tracked(aName); }
    unsigned long long live() const { return mempool_live_blocks(pool); }
};

TEST_F(PoolOwnedTest, PoolNewTakesOneBlockAndPoolDeleteGivesItBack) {
    Tracked* t = make("t");
    EXPECT_EQ(mempool_of(t), pool);
    EXPECT_EQ(live(), 1u);
    CG::poolDelete(t);
    EXPECT_EQ(log, (std::vector<std::string>{"~t"}));
    EXPECT_EQ(live(), 0u);
}

TEST_F(PoolOwnedTest, PoolDeleteOfNullDoesNothing) {
    CG::AssertionRecorder rec;
    CG::poolDelete<Tracked>(nullptr);
    CG::PoolDeleter<Base>()(nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(rec.empty());
}

TEST_F(PoolOwnedTest, PoolDeleteThroughABaseRunsTheMostDerivedDestructor) {
    CG::AssertionRecorder rec;
    Base* b = new (pool, CG::Allocator(), false) Derived;
    ASSERT_NE(static_cast<void*>(b), static_cast<void*>(static_cast<Derived*>(b)));
    CG::PoolDeleter<Base>()(b);
    EXPECT_EQ(log, (std::vector<std::string>{"~Derived", "~Base"}));
    EXPECT_TRUE(rec.empty()); // the block went back whole, not from inside
    EXPECT_EQ(live(), 0u);
}

TEST_F(PoolOwnedTest, PoolDeleteOfContainersReturnsTheirBlocksToo) {
    auto* a = new (pool) CG::GrowableArray<int>(pool);
    for (int i = 0; i < 20; ++i)
        a->append(i);
    CG::LinkedList<int>* l = new (pool) CG::IdLinkedList<int>(pool);
    l->append(1), l->append(2);
    EXPECT_EQ(live(), 6u); // array and buffer; list, header and two cells
    CG::poolDelete(a);
    CG::poolDelete(l);
    EXPECT_EQ(live(), 0u);
}

TEST_F(PoolOwnedTest, ThrowingConstructorGivesItsBlockBack) {
    const auto before = live();
    EXPECT_THROW(new (pool) Throwing, std::runtime_error);
    EXPECT_EQ(live(), before);
}

struct Huge {
    Huge() { gLog->push_back("Huge"); }
    char fBytes[1ull << 47];
};

TEST_F(PoolOwnedTest, APoolThatCannotGiveTheBlockYieldsNullAndNoObject) {
    CG::AssertionRecorder rec; // the pool reports the impossible size
    Huge* h = new (pool) Huge;
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(live(), 0u);
}

TEST_F(PoolOwnedTest, NewHolderIsNullAndOwning) {
    CG::PoolOwnedPtr<Tracked> p;
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_EQ(p.ownership(), 1);
}

TEST_F(PoolOwnedTest, OwningHolderDestroysOnResetAndOnDestruction) {
    {
        CG::PoolOwnedPtr<Tracked> p;
        p.reset(make("a"));
        p.reset(make("b"));
        EXPECT_EQ(log, (std::vector<std::string>{"~a"}));
        EXPECT_EQ(p->fName, "b");
        p.reset(nullptr, 0);
        EXPECT_EQ(log, (std::vector<std::string>{"~a", "~b"}));
        EXPECT_EQ(p.get(), nullptr);
        EXPECT_EQ(p.ownership(), 0);
        p.reset(make("c"));
        EXPECT_EQ(p.ownership(), 1);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"~a", "~b", "~c"}));
    EXPECT_EQ(live(), 0u);
}

TEST_F(PoolOwnedTest, ResetToTheHeldObjectChangesNothing) {
    Tracked* t = make("t");
    {
        CG::PoolOwnedPtr<Tracked> p;
        p.reset(t, 0);
        p.reset(t); // would make it owning if it were a plain store
        EXPECT_EQ(p.get(), t);
        EXPECT_EQ(p.ownership(), 0);
    }
    EXPECT_TRUE(log.empty());
    {
        CG::PoolOwnedPtr<Tracked> p;
        p.reset(t);
        p.reset(t, 0); // nor does it give the ownership up
        EXPECT_EQ(p.ownership(), 1);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"~t"}));
}

TEST_F(PoolOwnedTest, NonOwningHolderNeverDestroys) {
    Tracked* a = make("a");
    Tracked* b = make("b");
    {
        CG::PoolOwnedPtr<Tracked> p;
        p.reset(a, 0);
        p.reset(b, 0);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a->fName, "a");
    CG::poolDelete(a);
    CG::poolDelete(b);
}

// A holder inside a record is released by the record's destructor; destroying it leaves it null and
// owning, so it holds nothing afterwards.
TEST_F(PoolOwnedTest, DestroyedHolderIsNullAndOwning) {
    alignas(CG::PoolOwnedPtr<Tracked>) unsigned char storage[sizeof(CG::PoolOwnedPtr<Tracked>)];
    auto* p = new (storage) CG::PoolOwnedPtr<Tracked>;
    Tracked* t = make("t");
    p->reset(t, 0);
    p->~PoolOwnedPtr();
    struct Layout {
        Tracked* fPtr;
        int fOwnership;
    } after;
    std::memcpy(&after, storage, sizeof after);
    EXPECT_EQ(after.fPtr, nullptr);
    EXPECT_EQ(after.fOwnership, 1);
    EXPECT_TRUE(log.empty());
    CG::poolDelete(t);
}

// Members release in reverse order of declaration when the record is pool-deleted.
TEST_F(PoolOwnedTest, RecordOfHoldersReleasesLastFirst) {
    struct Record {
        CG::PoolOwnedPtr<Tracked> fFirst, fSecond, fThird;
    };
    auto* r = new (pool) Record;
    r->fFirst.reset(make("1"));
    r->fSecond.reset(make("2"));
    r->fThird.reset(make("3"));
    CG::poolDelete(r);
    EXPECT_EQ(log, (std::vector<std::string>{"~3", "~2", "~1"}));
    EXPECT_EQ(live(), 0u);
}

} // namespace
