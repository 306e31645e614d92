/*
 * Tests the registry of feature flags and testing hooks: registration, lookup by key, counted
 * reads, temporary values, change callbacks, parsing of assignments and the printed listing. Three
 * switches are built at load and enter the registry from their constructors; other tests add local
 * ones that leave it when they are destroyed. The callbacks append to two global vectors, which
 * the fixture empties before each of its tests, and it resets the three switches afterwards. Tests
 * that change or count on these switches use that fixture, since their values outlive a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "kq/feature.hpp"
#include "kq/registry.hpp"

namespace {

// Stands before the switches because objects in one source file are built in order and destroyed
// in reverse, so the vector exists for as long as a callback could write to it.
std::vector<int> gFeatureCalls;
void recordFeatureChange(int aValue) {
    gFeatureCalls.push_back(aValue);
}

std::vector<int> gHookCalls;

// Registered at load, in this order.
KqFeature gLoadFeature("KqTestLoadFeature", "A feature registered at load", "tests/platform/kq/feature_test",
                       "KqTests", 4711, 3, recordFeatureChange);
KqTestingHook gLoadHook("KqTestLoadHook", "A hook registered at load", "tests/platform/kq/feature_test",
                        "KqTests", 0, [](int aValue) { gHookCalls.push_back(aValue); });
KqTestingHook gPlainHook("KqTestPlainHook", "A hook without callback", "tests/platform/kq/feature_test",
                         "KqTests", 1);

// Returns the position in registration order, or -1 for a switch that isn't registered.
std::ptrdiff_t registryIndex(const KqSwitch* aSwitch) {
    const auto& all = kq::Registry::instance().switches();
    auto it = std::find(all.begin(), all.end(), aSwitch);
    return it == all.end() ? -1 : it - all.begin();
}

class KqFixture : public ::testing::Test {
  protected:
    // The records are emptied here and not in TearDown, so calls recorded while the switches were
    // being reset don't count toward the next test.
    void SetUp() override {
        gFeatureCalls.clear();
        gHookCalls.clear();
    }
    void TearDown() override {
        gLoadFeature.resetToDefault();
        gLoadHook.resetToDefault();
        gPlainHook.resetToDefault();
    }
};

TEST(KqRegistry, LoadTimeSwitchesAreRegisteredInDeclarationOrderWithTheirArguments) {
    ASSERT_EQ(kq::findSwitch("KqTestLoadFeature"), &gLoadFeature);
    ASSERT_EQ(kq::findSwitch("KqTestLoadHook"), &gLoadHook);
    EXPECT_LT(registryIndex(&gLoadFeature), registryIndex(&gLoadHook));
    EXPECT_LT(registryIndex(&gLoadHook), registryIndex(&gPlainHook));

    EXPECT_EQ(gLoadFeature.kind(), KqSwitchKind::Feature);
    EXPECT_EQ(gLoadFeature.description(), "A feature registered at load");
    EXPECT_EQ(gLoadFeature.sourceFile(), "tests/platform/kq/feature_test");
    EXPECT_EQ(gLoadFeature.group(), "KqTests");
    EXPECT_EQ(gLoadFeature.identifier(), 4711);
    EXPECT_EQ(gLoadFeature.defaultValue(), 3);
    EXPECT_EQ(gLoadFeature.peekValue(), 3);
    EXPECT_EQ(gLoadHook.kind(), KqSwitchKind::TestingHook);
}

TEST(KqRegistry, ASwitchLeavesTheRegistryWhenItIsDestroyed) {
    // The registry also holds the switches built at load, so the test compares with the size it
    // finds and not with a fixed number.
    std::size_t before = kq::Registry::instance().size();
    {
        KqFeature first("KqTestLocalA", "", "", "", 1, 0);
        KqTestingHook second("KqTestLocalB", "", "", "", 0);
        EXPECT_EQ(kq::Registry::instance().size(), before + 2);
        EXPECT_EQ(registryIndex(&second), registryIndex(&first) + 1);
    }
    EXPECT_EQ(kq::Registry::instance().size(), before);
    EXPECT_EQ(kq::findSwitch("KqTestLocalA"), nullptr);
    EXPECT_EQ(kq::findSwitch("KqTestLocalB"), nullptr);
}

TEST(KqRegistry, AKeyRegisteredTwiceFindsTheFirstUntilItIsGone) {
    // Held by pointer so that it can be destroyed while the second switch lives; two plain locals
    // would go in reverse order, the second one first.
    auto first = std::make_unique<KqFeature>("KqTestTwice", "first", "", "", 1, 10);
    KqFeature second("KqTestTwice", "second", "", "", 2, 20);
    EXPECT_EQ(kq::findSwitch("KqTestTwice"), first.get());
    first.reset();
    // The later switch stayed registered all along, hidden behind the first, and the key finds it
    // once the first is gone.
    EXPECT_EQ(kq::findSwitch("KqTestTwice"), &second);
}

TEST_F(KqFixture, EveryReadCountsOneUseAndPeekingDoesNot) {
    // The count runs on across tests, so only the difference counts: one getValue and two calls of
    // the free function make start + 3, and the peeks add nothing.
    std::uint64_t start = gLoadFeature.useCount();
    EXPECT_EQ(gLoadFeature.getValue(), 3);
    EXPECT_EQ(kqGetFeatureValueFcn(&gLoadFeature), 3);
    EXPECT_EQ(kqGetFeatureValueFcn(&gLoadFeature), 3);
    EXPECT_EQ(gLoadFeature.useCount(), start + 3);
    EXPECT_EQ(gLoadFeature.peekValue(), 3);
    EXPECT_EQ(gLoadFeature.useCount(), start + 3);

    std::uint64_t hookStart = gLoadHook.useCount();
    // The value is dropped on purpose; the read is made for its effect on the count.
    kqGetFeatureValueFcn(&gLoadHook);
    EXPECT_EQ(gLoadHook.useCount(), hookStart + 1);

    gLoadFeature.resetUseCount();
    EXPECT_EQ(gLoadFeature.useCount(), 0u);
}

TEST(KqRead, ANullSwitchReadsZero) {
    // Null is a valid argument here and reads as 0, so a caller needs no check of its own.
    EXPECT_EQ(kqGetFeatureValueFcn(nullptr), 0);
}

TEST_F(KqFixture, SetByKeyAndRestoreOnScopeExit) {
    {
        // Each guard saves the value it finds, not the default. The value goes 3, 7, -2, and on
        // the way out the inner guard brings back 7 and the outer one 3.
        kq::ScopedValue outer("KqTestLoadFeature", 7);
        EXPECT_EQ(outer.savedValue(), 3);
        EXPECT_EQ(gLoadFeature.peekValue(), 7);
        {
            kq::ScopedValue inner(gLoadFeature, -2);
            EXPECT_EQ(gLoadFeature.peekValue(), -2);
        }
        EXPECT_EQ(gLoadFeature.peekValue(), 7);
    }
    EXPECT_EQ(gLoadFeature.peekValue(), 3);

    kq::setValueByKey("KqTestPlainHook", 9);
    EXPECT_EQ(gPlainHook.peekValue(), 9);
}

TEST_F(KqFixture, AnExceptionLeavingTheScopeStillRestores) {
    try {
        kq::ScopedValue guard("KqTestLoadHook", 5);
        // Unwinding destroys the guard before the handler runs, so the hook is back at 0 by the
        // check below.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(gLoadHook.peekValue(), 0);
}

TEST_F(KqFixture, ChangeCallbacksFireOnEveryChangeAndOnlyThen) {
    gLoadFeature.setValue(5);
    gLoadFeature.setValue(5);
    { kq::ScopedValue guard(gLoadFeature, 6); }
    // From 3, the first set to 5 calls back and the second changes nothing. The guard then calls
    // back twice, with 6 on entry and with 5 when it restores.
    EXPECT_EQ(gFeatureCalls, (std::vector<int>{5, 6, 5}));

    gLoadHook.setHookValFromC(2);
    gLoadHook.setHookValFromC(2);
    kq::setValueByKey("KqTestLoadHook", 0);
    // 0 to 2 calls back, 2 to 2 does not, and the set by key back to 0 does: both ways of setting
    // reach the same callback.
    EXPECT_EQ(gHookCalls, (std::vector<int>{2, 0}));

    // A hook without callback just takes the value; an empty callback counts as none.
    KqTestingHook emptyCallback("KqTestEmptyCallback", "", "", "", 0, KqTestingHook::Callback());
    emptyCallback.setHookValFromC(1);
    EXPECT_EQ(emptyCallback.peekValue(), 1);
    gPlainHook.setHookValFromC(4);
    EXPECT_EQ(gPlainHook.peekValue(), 4);
}

TEST_F(KqFixture, AnUnknownKeyIsReportedAndChangesNothing) {
    EXPECT_EQ(kq::findSwitch("KqTestNoSuchKey"), nullptr);
    try {
        kq::setValueByKey("KqTestNoSuchKey", 1);
        FAIL() << "no error for an unknown key";
    } catch (const kq::UnknownKeyError& e) {
        EXPECT_EQ(e.key(), "KqTestNoSuchKey");
        EXPECT_STREQ(e.what(), "unknown feature flag 'KqTestNoSuchKey'");
    }
    // The guard refuses the key in its constructor, so no guard exists and there is nothing to
    // restore.
    EXPECT_THROW(kq::ScopedValue("KqTestNoSuchKey", 1), kq::UnknownKeyError);
    // Keys are exact: no case folding, no prefix match.
    EXPECT_EQ(kq::findSwitch("kqtestloadfeature"), nullptr);
    EXPECT_EQ(kq::findSwitch("KqTestLoad"), nullptr);
}

// One key, one equals sign, an optional sign and digits that fit 32 bits, with nothing before or
// after the number: a space, a trailing letter or a lone plus makes the whole text fail.
TEST(KqAssignment, ParsesKeyEqualsInt32AndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* key;
        std::int32_t value;
    };
    // The lowest value is written as -2147483647 - 1 because the literal 2147483648 doesn't fit in
    // a 32-bit int.
    const Case cases[] = {
        {"Flag=1", true, "Flag", 1},
        {"Flag=-3", true, "Flag", -3},
        {"Flag=+4", true, "Flag", 4},
        {"Flag=2147483647", true, "Flag", 2147483647},
        {"Flag=-2147483648", true, "Flag", -2147483647 - 1},
        {"Flag=2147483648", false, "", 0},
        {"Flag=", false, "", 0},
        {"Flag=+", false, "", 0},
        {"=1", false, "", 0},
        {"Flag", false, "", 0},
        {"Flag=1x", false, "", 0},
        {"Flag= 1", false, "", 0},
    };
    for (const Case& c : cases) {
        // The two outputs start with marker values that no case yields, so the else branch can
        // show that a refused text leaves both untouched.
        std::string key = "unchanged";
        std::int32_t value = 99;
        EXPECT_EQ(kq::parseAssignment(c.text, key, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(key, "unchanged") << c.text;
            EXPECT_EQ(value, 99) << c.text;
        }
    }
}

TEST_F(KqFixture, TheListingShowsEachSwitchWithoutCountingReads) {
    // Taken before printing, because a listing that read the values through getValue would raise
    // the count.
    std::uint64_t uses = gLoadFeature.useCount();
    std::ostringstream out;
    kq::printSwitches(out);
    EXPECT_NE(
        out.str().find("KqTestLoadFeature = 3 (default 3, feature, KqTests): A feature registered at load\n"),
        std::string::npos);
    EXPECT_NE(out.str().find("KqTestLoadHook = 0 (default 0, hook, KqTests): "), std::string::npos);
    EXPECT_EQ(gLoadFeature.useCount(), uses);
}

} // namespace
