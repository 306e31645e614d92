/*
 * Compares the library's feature flag table with a second copy of it kept here, then checks that
 * the registry, the table and the exported pointers all lead to the same switch objects. Rows are
 * looked up by key in the registry and by position in the table, so the two lists must agree in
 * content and in order. Flag values are shared by the tests of one process, so a test that changes
 * one has to put it back before it ends.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kq/registry.hpp"
#include "krav_xform/featureflags.hpp"

namespace {

// One row of the table as outside code sees it. The identifier is compared only for features;
// testing hooks carry 0 here and theirs is not read.
struct Expected {
    const char* key;
    KqSwitchKind kind;
    const char* group;
    int identifier;
    std::int32_t defaultValue;
    bool exported;
};

constexpr KqSwitchKind F = KqSwitchKind::Feature;
constexpr KqSwitchKind H = KqSwitchKind::TestingHook;

// What hosts and the library's readers rely on, row by row.
const Expected kExpected[] = {
    {"KRAVNewLoopFusion", H, "KRAV[NewLoopFusion]", 0, 1, true},
    {"NewMemcpySymIO", F, "KRAV", 1246019, 1, true},
    {"NewMemcpyWithLoopUtils", F, "KRAV", 1134455, 2, true},
    {"NewMemsetWithLoopUtils", F, "KRAV", 1234313, 1, true},
    {"FixptGuaranteeSanityEnable", H, "Quantix", 0, 1, true},
    {"AAPreciseVars", F, "KRAV[Infrastructure]", 1298252, 1, false},
    {"AASafeVars", F, "KRAV[Infrastructure]", 1298252, 0, false},
    {"checkOverflowUpfront", F, "Quantix", 1242731, 0, true},
    {"DivOvf", F, "Quantix", 1280254, 0, true},
    {"DivisionByConstantEnhancement", F, "Quantix", 1209679, 1, true},
    {"IfRegionMotion", F, "Ostrel Code Efficiency", 718780, 1, true},
    {"NewTraceTagging", F, "Ostrel Traceability", 1093166, 1, true},
    {"VarReuseSkipRhsNoOp", F, "KPVCG[Code Efficiency]", 909420, 1, false},
    {"UseLegacyLoopFusionScalarRepl", F, "KPVCG[Code Efficiency]", 802677, 0, false},
    {"KRAVProfilingInstrumentation", F, "KRAV[ProfilingInstrumentation]", 803341, 0, true},
    {"FixedPointExprPrettyPrint", H, "Drevant Quantix", 0, 0, true},
    {"FixedPointStackPrinter", H, "Drevant Quantix", 0, 0, true},
    {"ConstPropSymbolicSizeExpr", H, "KPVCG[Code Efficiency]", 0, 1, true},
    {"ExprFoldSymbolicSizeExpr", H, "KPVCG[Code Efficiency]", 0, 1, true},
    {"SimulateCoreToClassicToCore", H, "KRAV Transforms", 0, 1, true},
    {"FxpLimitStackDepth", H, "Quantix", 0, 0, true},
    {"PwsProcessUnsizedArgs", F, "Ostrel", 1294025, 1, true},
    {"EnableMultiWordIREvaluation", H, "Corvanis", 0, 0, true},
    {"FixedPointTestAllowDivByZero", H, "Corvanis", 0, 0, true},
    {"ModSupportInCoreInterp", H, "Corvanis", 0, 0, true},
    {"OutputMultiWordAsFi", H, "Corvanis", 0, 0, true},
    {"OutputNonStandardInteger", H, "Corvanis", 0, 0, true},
};

TEST(LibraryFeatureFlags, EveryRowIsRegisteredByKeyWithItsArgumentsAndReadsItsDefault) {
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.key);
        KqSwitch* s = kq::findSwitch(e.key);
        // A missing key ends the whole test, since everything below uses the pointer; the trace
        // names the key.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->key(), e.key);
        EXPECT_EQ(s->kind(), e.kind);
        EXPECT_EQ(s->group(), e.group);
        EXPECT_EQ(s->defaultValue(), e.defaultValue);
        EXPECT_FALSE(s->description().empty());
        EXPECT_EQ(s->sourceFile().rfind("krav_xform/", 0), 0u) << s->sourceFile();
        // The identifier belongs to KqFeature, so the downcast is made only for rows expected to
        // be features.
        if (e.kind == F) {
            EXPECT_EQ(static_cast<KqFeature*>(s)->identifier(), e.identifier);
        }
        // Reading a value through the library call must raise the use count by exactly one. The
        // comparison with the default holds only while no override is in force.
        std::uint64_t uses = s->useCount();
        EXPECT_EQ(kqGetFeatureValueFcn(s), e.defaultValue);
        EXPECT_EQ(s->useCount(), uses + 1);
    }
}

TEST(LibraryFeatureFlags, TheTableHasExactlyTheseRowsEachRegisteredOnce) {
    auto rows = krav_xform::featureFlags();
    // Equal sizes are required before the loop, because it uses one index for both lists.
    ASSERT_EQ(rows.size(), std::size(kExpected));
    std::set<std::string> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        // The second member of the insert result is false when the key was already in the set.
        EXPECT_TRUE(keys.insert(rows[i].key).second) << "key twice in the table";
        EXPECT_STREQ(rows[i].key, kExpected[i].key);
        EXPECT_EQ(rows[i].exported, kExpected[i].exported);
        EXPECT_EQ(rows[i].object, kq::findSwitch(rows[i].key));
        EXPECT_EQ(rows[i].object->description(), rows[i].description);
        EXPECT_EQ(rows[i].object->sourceFile(), rows[i].sourceFile);
    }
    // Registered in table order.
    const auto& all = kq::Registry::instance().switches();
    // Gives a switch's place in the registry. Only the relative order is compared below, so other
    // switches may stand in between.
    auto pos = [&](const KqSwitch* s) { return std::find(all.begin(), all.end(), s) - all.begin(); };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(pos(rows[i - 1].object), pos(rows[i].object)) << rows[i].key;
    }
}

TEST(LibraryFeatureFlags, ExportedPointersReachTheRegisteredObjects) {
// Each table row expands to one check. The row's Exported word, yes or no, is pasted onto the
// macro name and so selects the variant.
#define KRAV_FEATURE_FLAG_CHECK_yes(Key)                                                                     \
    EXPECT_EQ(static_cast<KqSwitch*>(KQFEAT_##Key), kq::findSwitch(#Key)) << #Key;
// Rows that are not exported expand to nothing, so no KQFEAT_ name is needed for them.
#define KRAV_FEATURE_FLAG_CHECK_no(Key)
#define KRAV_FEATURE_FLAG(Key, Kind, Group, Identifier, Default, Exported, Description, SourceFile)          \
    KRAV_FEATURE_FLAG_CHECK_##Exported(Key)
#include "krav_xform/featureflags.def"
}

TEST(LibraryFeatureFlags, DescriptionsHostsShow) {
    EXPECT_EQ(KQFEAT_KRAVNewLoopFusion->description(),
              "Enable new loop fusion implementation. Temporary hook for use in rolling out the new design.");
    EXPECT_EQ(KQFEAT_EnableMultiWordIREvaluation->description(),
              "Enable Core Interpreter to import matrix of unknown sizes.This enables evaluation of Lowered "
              "MultiWord "
              "types");
    EXPECT_EQ(kq::findSwitch("AASafeVars")->description(), "Feature control for safe vars in AliasAnalysis");
}

// The two flags are restored in different ways: the scoped value ends with the block, while the
// hook is set back to its default of 1 by hand.
TEST(LibraryFeatureFlags, SetByKeyIsSeenThroughThePointerAndRestored) {
    {
        kq::ScopedValue off("NewMemsetWithLoopUtils", 0);
        EXPECT_EQ(kqGetFeatureValueFcn(KQFEAT_NewMemsetWithLoopUtils), 0);
        KQFEAT_KRAVNewLoopFusion->setHookValFromC(0);
        EXPECT_EQ(kqGetFeatureValueFcn(KQFEAT_KRAVNewLoopFusion), 0);
        KQFEAT_KRAVNewLoopFusion->setHookValFromC(1);
    }
    EXPECT_EQ(kqGetFeatureValueFcn(KQFEAT_NewMemsetWithLoopUtils), 1);
    // Keys must match exactly. A missing last letter finds nothing, and the lowercase spelling
    // makes the scoped setter throw instead of being ignored.
    EXPECT_EQ(kq::findSwitch("NewMemsetWithLoopUtil"), nullptr);
    EXPECT_THROW(kq::ScopedValue("newmemsetwithlooputils", 0), kq::UnknownKeyError);
}

} // namespace
