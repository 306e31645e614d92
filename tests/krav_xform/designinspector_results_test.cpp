// Design inspector: identifiers, matches, what the results keep in each mode, and the hand-over.

#include "designinspector_fixture.hpp"
#include "voxr/base/assert.hpp"

namespace ditest {
namespace {

using M = DesignInspectorModeId;

// The position in each table is the raw value, so the tables pin the numbers as well as the names.
// An id inserted in the middle would shift those after it, and the registration layouts in the
// framework tests, which list raw numbers, would no longer match.
TEST(InspectorIds, NamesFollowTheTables) {
    const char* checks[] = {
        "NODE_CUMBERSOME_MULTIPLY", "NODE_CUMBERSOME_DIVIDE",   "NODE_MULTIWORD_OPS",
        "NODE_STOWAWAY_DOUBLE",     "NODE_STOWAWAY_SINGLE",     "NODE_BOOLEAN_COUNT",
        "NODE_PRODUCT_ROUNDING",    "NODE_LOOKUP_ROUNDING",     "NODE_LOOKUP_SPACING",
        "NODE_PRELOOKUP_DIVISION",  "NODE_DATATYPE_CONVERSION", "NODE_DTC_ROUNDING",
        "NODE_FIXPT_BINARY_RELOP",  "NODE_FIXPT_MINMAX",        "NODE_FIXPT_SUM_DATATYPE_MISMATCH",
        "NODE_FIXPT_CMP_TO_CONST",  "LISTENER_FIXPT_RELOP",     "NODE_SIGNED_BITOPS",
        "NODE_FCN_RECURSION",       "NODE_FLOAT_EQUALITY"};
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(inspectorCheckIdName(InspectorCheckId::fromRaw(i)), checks[i]) << i;
    EXPECT_EQ(inspectorCheckIdName(InspectorCheckId::NONE), "UNKNOWN_CHECK");
    // 20 is the first raw value past the table. It falls back to the same name as NONE instead of
    // reading beyond the end.
    EXPECT_EQ(inspectorCheckIdName(InspectorCheckId::fromRaw(20)), "UNKNOWN_CHECK");
    // Zero cannot serve as "not set", because raw value 0 is NODE_CUMBERSOME_MULTIPLY. A default
    // id therefore has all bits set.
    EXPECT_EQ(std::uint32_t(InspectorCheckId()), 0xFFFFFFFFu);

    const char* phases[] = {"BEFORE_VARIANT_TRANSFORM",
                            "BEFORE_ALGORITHM_LOWERING",
                            "AFTER_ALGORITHM_LOWERING",
                            "AFTER_FIXEDPOINT_LOWERING",
                            "AFTER_PROPAGATE_SIZES",
                            "BEFORE_JRK_BINDING",
                            "FINAL"};
    for (std::uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(inspectorPhaseIdName(InspectorPhaseId::fromRaw(i)), phases[i]) << i;
    EXPECT_EQ(inspectorPhaseIdName(InspectorPhaseId::fromRaw(7)), "UNKNOWN_PHASE");
    EXPECT_EQ(std::uint32_t(M::F2F_CONVERTER), 3u);
}

// The mode is kept apart from the singleton: it can be read and set while no instance exists, and
// createInstance overwrites it. A test that changes it would pass it on to the next one if the
// fixture did not reset it as well as destroy the instance.
TEST_F(InspectorTest, ModeIsKeptAfterTheSingletonGoes) {
    DesignInspectorImpl::createInstance(M::TESSEL_CODER);
    EXPECT_EQ(DesignInspectorImpl::mode(), M::TESSEL_CODER);
    DesignInspectorImpl::destroyInstance();
    EXPECT_EQ(DesignInspectorImpl::getInstance(), nullptr);
    EXPECT_EQ(DesignInspectorImpl::mode(), M::TESSEL_CODER);
    DesignInspectorImpl::setMode(M::DREVANT);
    EXPECT_EQ(DesignInspectorImpl::mode(), M::DREVANT);
    DesignInspectorImpl::createInstance(M::UNITTEST);
    EXPECT_EQ(DesignInspectorImpl::mode(), M::UNITTEST);
}

// ---- matches

TEST_F(InspectorTest, MatchInTestModeTakesTheIdAndPropertiesWithoutLookingUpTheSource) {
    readScope();
    // The node does have a source here, so the empty location and identifier below come from the
    // mode and not from a missing tag.
    locate(fAdd, "m/a.src", 3, "a:1");
    // The texts after the check id are name and value pairs. The pair with the empty name is
    // skipped, and for a repeated name the first value stays: K is given "first" and then "second"
    // and keeps "first".
    const IRInspectorMatch m(fAdd, InspectorCheckId::NODE_FLOAT_EQUALITY, "K", "first", "", "dropped", "K",
                             "second", "A", "x");
    EXPECT_EQ(m.checkId(), InspectorCheckId::NODE_FLOAT_EQUALITY);
    EXPECT_EQ(m.location(), "");
    EXPECT_EQ(m.sourceId(), "");
    EXPECT_EQ(m.properties(), (IRInspectorMatch::Properties{{"A", "x"}, {"K", "first"}}));
    EXPECT_EQ(m["K"], "first");
    EXPECT_EQ(m["missing"], "");
    EXPECT_EQ(m.properties().size(), 2u); // reading an absent key adds nothing

    // Test mode reads nothing from the node, so a null node is accepted and the check id is still
    // taken.
    const IRInspectorMatch none(nullptr, InspectorCheckId::NODE_FLOAT_EQUALITY);
    EXPECT_EQ(none.checkId(), InspectorCheckId::NODE_FLOAT_EQUALITY);
}

// Outside the test mode the tag decides the check id: without a source the match gets NONE, which
// marks it as not worth keeping. Properties depend on the mode alone. The block-diagram mode keeps
// the one pair even for an untagged node, the coder modes drop it even for a tagged one.
TEST_F(InspectorTest, MatchOutsideTestModeLooksUpTheSource) {
    readScope();
    struct Case {
        M mode;
        bool tagged;
        InspectorCheckId id;
        std::size_t properties;
    } cases[] = {
        {M::DREVANT, true, InspectorCheckId::NODE_DTC_ROUNDING, 1},
        {M::DREVANT, false, InspectorCheckId::NONE, 1},
        {M::TESSEL_CODER, true, InspectorCheckId::NODE_DTC_ROUNDING, 0},
        {M::F2F_CONVERTER, false, InspectorCheckId::NONE, 0},
    };
    for (const Case& c : cases) {
        DesignInspectorImpl::setMode(c.mode);
        // The same node serves all cases, so the tag of the previous round has to go first.
        // Otherwise the untagged cases would find the source of the case before them.
        CG::cleanTagOnObj(fAdd);
        if (c.tagged)
            locate(fAdd, "m/a.src", 7, "a:7");
        const IRInspectorMatch m(fAdd, InspectorCheckId::NODE_DTC_ROUNDING, "RoundingMode", "Floor");
        EXPECT_EQ(m.checkId(), c.id) << c.mode;
        EXPECT_EQ(m.location(), c.tagged ? "m/a.src:7" : "") << c.mode;
        EXPECT_EQ(m.sourceId(), c.tagged ? "a:7" : "") << c.mode;
        EXPECT_EQ(m.properties().size(), c.properties) << c.mode;
    }
}

// ---- retention

TEST_F(InspectorTest, TestModeKeepsEveryMatchWithACheckId) {
    IRInspectorResults r(InspectorCheckId::NODE_FLOAT_EQUALITY);
    EXPECT_FALSE(r.hasOccurances());
    const IRInspectorMatch m(nullptr, InspectorCheckId::NODE_FLOAT_EQUALITY, "K", "v");
    r.addMatch(m);
    r.addMatch(m);
    // A match built from a text alone has no check id. Of the three matches added it is the one
    // that is dropped, which leaves two.
    r.addMatch(IRInspectorMatch("no id"));
    ASSERT_EQ(r.getMatches().size(), 2u);
    EXPECT_EQ(r.getMatches()[1]["K"], "v");
    EXPECT_TRUE(r.hasOccurances());
}

TEST_F(InspectorTest, BlockDiagramModeNeedsASourceAndKeepsRepeats) {
    readScope();
    DesignInspectorImpl::setMode(M::DREVANT);
    IRInspectorResults r(InspectorCheckId::NODE_DTC_ROUNDING);
    r.addMatch(IRInspectorMatch(fAdd, InspectorCheckId::NODE_DTC_ROUNDING)); // no location: dropped
    locate(fAdd, "m/a.src", 2, "");
    r.addMatch(IRInspectorMatch(fAdd, InspectorCheckId::NODE_DTC_ROUNDING)); // empty identifier: dropped
    locate(fAdd, "m/a.src", 2, "a:2");
    // With both a location and an identifier the match is kept. Adding it twice gives two entries,
    // since this mode does not look for duplicates.
    const IRInspectorMatch m(fAdd, InspectorCheckId::NODE_DTC_ROUNDING, "SubCheck", "0");
    r.addMatch(m);
    r.addMatch(m);
    ASSERT_EQ(r.getMatches().size(), 2u);
    EXPECT_EQ(r.getMatches()[0].location(), "m/a.src:2");
    EXPECT_EQ(r.getMatches()[0]["SubCheck"], "0");
}

// In the coder modes a match becomes one bare match per source line that is outside the installation
// or below its test folder, once per line and check.
TEST_F(InspectorTest, CoderModesKeepSourceLinesOnce) {
    readScope();
    const std::string root = IRInspectorResults::installRoot();
    const std::string user = "/home/u/model.src:3";
    const std::string lib = root + "toolbox\\lib.src:9";
    const std::string test = root + "test\\t.src:1";
    // This file lies in the installation outside the test folder, so its line is left out like any
    // library line. In the converter mode it also ends the reading of that identifier: from user,
    // conv, test only user is kept, although test alone would qualify.
    const std::string conv = root + "toolbox\\zub_fi_checkforntype.src:4";
    struct Case {
        const char* what;
        M mode;
        // Each entry is the identifier of one match, and its lines are split at the newline. The
        // repeats case has two entries, so it covers a repeat within one match (user, user) and
        // one across matches (user again, then test).
        std::vector<std::string> sids;
        std::vector<std::string> kept;
    } cases[] = {
        {"library line left out", M::TESSEL_CODER, {user + "\n" + lib + "\n" + test}, {user, test}},
        {"repeats kept once", M::TESSEL_CODER, {user + "\n" + user, user + "\n" + test}, {user, test}},
        {"empty lines give nothing", M::TESSEL_CODER, {user + "\n", "\n\n" + test + "\n"}, {user, test}},
        {"converter stops at its range checks", M::F2F_CONVERTER, {user + "\n" + conv + "\n" + test}, {user}},
        {"the coder does not", M::TESSEL_CODER, {test + "\n" + conv + "\n" + user}, {test, user}},
        {"outside root", M::F2F_CONVERTER, {"D:\\other\\x.src:1"}, {"D:\\other\\x.src:1"}},
    };
    for (const Case& c : cases) {
        DesignInspectorImpl::setMode(c.mode);
        IRInspectorResults r(InspectorCheckId::NODE_STOWAWAY_DOUBLE);
        for (const std::string& sid : c.sids) {
            // The identifier text must live as long as the tag; the case's strings do.
            locate(fAdd, "m/a.src", 5, sid.c_str());
            // The match goes in with a location, a check id and a property. The checks below
            // expect none of these on the kept matches, which carry the source line alone; the
            // check is known from the results object that holds them.
            r.addMatch(IRInspectorMatch(fAdd, InspectorCheckId::NODE_STOWAWAY_DOUBLE, "K", "v"));
        }
        std::vector<std::string> kept;
        for (const IRInspectorMatch& m : r.getMatches()) {
            kept.push_back(m.sourceId());
            EXPECT_EQ(m.location(), "") << c.what;
            EXPECT_EQ(m.checkId(), InspectorCheckId::NONE) << c.what;
            EXPECT_TRUE(m.properties().empty()) << c.what;
        }
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST_F(InspectorTest, CoderModeKeepsALineOncePerCheck) {
    DesignInspectorImpl::setMode(M::TESSEL_CODER);
    IRInspectorResults a(InspectorCheckId::NODE_CUMBERSOME_MULTIPLY),
        b(InspectorCheckId::NODE_CUMBERSOME_DIVIDE);
    // Adding to a twice and to b once, all with the same line, leaves one match in each. The line
    // kept for one check must not block it for another.
    for (IRInspectorResults* r : {&a, &b, &a})
        r->addMatch(IRInspectorMatch("/u/m.src:1"), M::TESSEL_CODER);
    EXPECT_EQ(a.getMatches().size(), 1u);
    EXPECT_EQ(b.getMatches().size(), 1u);
    // The test folder counts as inside itself, even with no separator or file name after it.
    EXPECT_TRUE(IRInspectorResults::isPathInTestRoot(IRInspectorResults::installRoot() + "test"));
    // The root has to stand at the start of the path; finding it further along is not enough.
    EXPECT_FALSE(IRInspectorResults::isPathInRoot("x" + IRInspectorResults::installRoot()));
}

// ---- hand-over

TEST_F(InspectorTest, BlockDiagramHandOverGivesOneRowPerMatch) {
    readScope();
    // The mode is set without creating the singleton, so the advisor is asked nothing and the
    // hand-over is the single call recorded.
    DesignInspectorImpl::setMode(M::DREVANT);
    IRInspectorResults r(InspectorCheckId::NODE_DTC_ROUNDING);
    locate(fAdd, "m/a.src", 2, "a:2");
    r.addMatch(IRInspectorMatch(fAdd, InspectorCheckId::NODE_DTC_ROUNDING, "SubCheck", "0", "RoundingMode",
                                "Floor"));
    locate(fAdd, "m/b.src", 8, "b:8");
    r.addMatch(IRInspectorMatch(fAdd, InspectorCheckId::NODE_DTC_ROUNDING));
    r.serialize(M::DREVANT);

    ASSERT_EQ(fHost.calls.size(), 1u);
    EXPECT_EQ(fHost.calls[0].name, InspectorHostNames::kAdvisorEntry);
    // Column-major: the first column holds the identifiers, so each row is one match.
    EXPECT_EQ(fHost.calls[0].inputs,
              (std::vector<std::string>{
                  InspectorHostNames::kAdvisorUtility, "addToKRAVResultsTags", "{1x1:NODE_DTC_ROUNDING}",
                  "{2x3:a:2|b:8|m/a.src:2|m/b.src:8|RoundingMode:Floor;SubCheck:0;|}"}));
    EXPECT_TRUE(fHost.warnings.empty());
}

TEST_F(InspectorTest, HandOverByMode) {
    struct Case {
        M mode;
        std::size_t calls;
        const char* fcn;
    } cases[] = {
        {M::TESSEL_CODER, 1, InspectorHostNames::kReportRegistration},
        {M::F2F_CONVERTER, 1, InspectorHostNames::kReportRegistration},
        {M::UNITTEST, 0, ""},
        {M::fromRaw(9), 0, ""},
    };
    for (const Case& c : cases) {
        fHost.calls.clear();
        DesignInspectorImpl::setMode(c.mode);
        IRInspectorResults r(InspectorCheckId::NODE_FLOAT_EQUALITY);
        // Passing the coder mode explicitly keeps both lines whatever the current mode is, so the
        // cases differ in how serialize treats its own mode and not in what there is to hand over.
        r.addMatch(IRInspectorMatch("/u/m.src:1"), M::TESSEL_CODER);
        r.addMatch(IRInspectorMatch("/u/m.src:2"), M::TESSEL_CODER);
        r.serialize(c.mode);
        ASSERT_EQ(fHost.calls.size(), c.calls) << c.mode;
        if (c.calls) {
            EXPECT_EQ(fHost.calls[0].name, c.fcn);
            // The report takes two inputs, the check and its matches, without the two leading
            // texts of the advisor's call. The matches are bare, so of the six cells the two
            // identifiers are filled and the four for locations and properties are empty.
            EXPECT_EQ(fHost.calls[0].inputs, (std::vector<std::string>{"{1x1:NODE_FLOAT_EQUALITY}",
                                                                       "{2x3:/u/m.src:1|/u/m.src:2||||}"}));
        }
    }
}

TEST_F(InspectorTest, AFailedHandOverIsAWarning) {
    fHost.failRegistration = true;
    IRInspectorResults r(InspectorCheckId::NODE_FLOAT_EQUALITY);
    r.addMatch(IRInspectorMatch("/u/m.src:1"), M::TESSEL_CODER);
    // The diagnostic the host returns is turned into a warning with its text and goes no further:
    // serialize returns normally to its caller.
    r.serialize(M::TESSEL_CODER);
    EXPECT_EQ(fHost.warnings, std::vector<std::string>{"report closed"});
}

} // namespace
} // namespace ditest
