// Design inspector: events and listeners, the framework's registration per mode and phase, and the
// static interface the host drives it by.

#include <map>
#include <typeinfo>

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>

#include "designinspector_fixture.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irevent.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/type/type.hpp"

namespace ditest {
namespace {

using M = DesignInspectorModeId;
using P = InspectorPhaseId;
using C = InspectorCheckId;
using Layout = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// The check ids of each phase's inspectors, in the order they see each object.
Layout layoutOf(const DesignInspectorImpl& aImpl) {
    // A phase gets an entry when its first inspector is added to the list, so a traversal without
    // inspectors would look the same as no traversal at all. The numbers are the raw check ids.
    Layout l;
    for (const auto& [phase, traversal] : aImpl.traversals())
        for (const auto& inspector : traversal->inspectors())
            l[phase].push_back(inspector->checkId());
    return l;
}

// Reports one match, carrying the kind of object, for every object it is shown.
class ObjectReporter : public InspectorBase {
  public:
    bool inspect(CG_Obj* aObj) override {
        if (!aObj)
            return false;
        // This goes straight to fCallback without collecting in fMatches and without testing
        // whether a callback is set, so a test has to call setCallback before the inspector is
        // shown an object.
        fCallback(IRInspectorMatch(nullptr, fCheckId, "Kind", std::to_string(aObj->id())));
        return true;
    }
};

// Two matches on every addition it is shown (as far as it answers true).
class AdditionInspector : public ObjectInspector<CG::BinaryExpr> {
  public:
    bool answer = true;
    // Matches are collected in fMatches and handed to the callback by the base class once this
    // returns true. With answer set to false the two matches are still collected, but they must
    // not reach the callback.
    bool inspectObject(CG::BinaryExpr* aNode) override {
        fMatches.emplace_back(aNode, fCheckId, "N", "1");
        fMatches.emplace_back(aNode, fCheckId, "N", "2");
        return answer;
    }
};
class ValueInspector : public ObjectInspector<CG::Expr> {
  public:
    // It records no match. The answer true merely shows that the class filter of ObjectInspector
    // let the object through to this method.
    bool inspectObject(CG::Expr*) override { return true; }
};

// ---- inspectors

TEST_F(InspectorTest, ObjectInspectorsLookAtNodesOfTheirClassAndHandOverInOrder) {
    readScope();
    std::vector<std::string> seen;
    AdditionInspector adds;
    EXPECT_EQ(adds.checkId(), C::NONE);
    adds.setCheckId(C::NODE_FIXPT_SUM_DATATYPE_MISMATCH);
    // The two matches made here must be discarded, not saved for later. If they were kept until a
    // callback is set, the list below would hold six entries instead of four.
    EXPECT_TRUE(adds.inspect(fAdd)); // no callback yet: the matches go nowhere
    adds.setCallback([&](const IRInspectorMatch& aMatch) { seen.push_back(aMatch["N"]); });
    EXPECT_FALSE(adds.inspect(nullptr));
    EXPECT_FALSE(adds.inspect(fScope));
    EXPECT_FALSE(adds.inspect(fAdd->inData(0))); // a variable read is no binary expression
    EXPECT_TRUE(adds.inspect(fAdd));
    EXPECT_TRUE(adds.inspect(fAdd));
    // Two calls with two matches each, in the order they were added. The three objects refused
    // before them, null, the scope and the variable read, contribute nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "1", "2"}));
    adds.answer = false;
    EXPECT_FALSE(adds.inspect(fAdd));
    // The count is still four: the matches of an inspection that answers false are dropped.
    EXPECT_EQ(seen.size(), 4u);

    // The expression class takes every node that gives a value, no statement.
    ValueInspector values;
    EXPECT_TRUE(values.inspect(fAdd->inData(0)));
    EXPECT_FALSE(values.inspect(fAdd->rootStmt()));
}

TEST_F(InspectorTest, EveryCheckHasItsInspectorClass) {
    // A local object, separate from the singleton, is enough here because createInspector needs no
    // registration.
    DesignInspectorImpl impl(M::UNITTEST);
    struct Case {
        C id;
        const std::type_info& type;
    } cases[] = {
        {C::NODE_STOWAWAY_DOUBLE, typeid(InspectorStowawayFloatingPoint<CG::DoubleType>)},
        {C::NODE_STOWAWAY_SINGLE, typeid(InspectorStowawayFloatingPoint<CG::SingleType>)},
        {C::NODE_FIXPT_BINARY_RELOP, typeid(InspectorBinaryRelop)},
        {C::NODE_CUMBERSOME_MULTIPLY, typeid(InspectorCumbersomeMultiply)},
        {C::NODE_FLOAT_EQUALITY, typeid(InspectorFloatEquality)},
    };
    for (const Case& c : cases) {
        // createInspector returns a plain pointer that the caller owns, so it is wrapped at once.
        // The check id is already set on the new inspector, without a call to setCheckId.
        std::unique_ptr<InspectorBase> i(impl.createInspector(c.id));
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(typeid(*i), c.type) << c.id;
        EXPECT_EQ(i->checkId(), c.id);
    }
    // These ids have no inspector class: NODE_BOOLEAN_COUNT, NODE_FIXPT_MINMAX and
    // NODE_FIXPT_CMP_TO_CONST, then LISTENER_FIXPT_RELOP, which is served by an event listener,
    // and 20, the first value past the table.
    for (std::uint32_t id : {5u, 13u, 15u, 16u, 20u}) {
        // A new recorder for each id, so that an assertion from an earlier round cannot satisfy
        // the check of a later one. While it is active the failed assertion is recorded and the
        // call goes on to return null.
        CG::AssertionRecorder rec;
        EXPECT_EQ(impl.createInspector(C::fromRaw(id)), nullptr) << id;
        EXPECT_TRUE(rec.contains("krav_xform/dom_core/analysis/designinspector/designinspectorimpl", 0,
                                 "This code should be unreachable!") ||
                    rec.contains("This code should be unreachable!"))
            << id;
    }
}

// ---- events

TEST(InspectorEvents, RelopListenerTurnsEventsOfIdZeroIntoMatches) {
    std::vector<IRInspectorMatch> got;
    IREventSignal signal;
    auto listener = boost::make_shared<FixPtRelopEventListener>(
        [&](const IRInspectorMatch& aMatch) { got.push_back(aMatch); }, C::LISTENER_FIXPT_RELOP);
    connectListener(signal, listener);

    // The listener picks out events by their id, the first field. Id 1 is passed over even though
    // it carries a property.
    signal(IREvent{1, nullptr, {{"A", "b"}}});
    EXPECT_TRUE(got.empty());
    signal(IREvent{0, nullptr, {{"Op", "<"}, {"SubCheck", "2"}}});
    // An event with neither node nor properties still counts and gives a match with an empty
    // property map.
    signal(IREvent{0, nullptr, {}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].checkId(), C::LISTENER_FIXPT_RELOP);
    EXPECT_EQ(got[0].properties(), (IRInspectorMatch::Properties{{"Op", "<"}, {"SubCheck", "2"}}));
    EXPECT_TRUE(got[1].properties().empty());

    // The connection goes with the listener the owner holds.
    listener.reset();
    signal(IREvent{0, nullptr, {}});
    EXPECT_EQ(got.size(), 2u);
}

TEST(InspectorEvents, ListenerWithoutCallbackThrows) {
    IREventSignal signal;
    auto listener =
        boost::make_shared<FixPtRelopEventListener>(IREventListener::Callback(), C::LISTENER_FIXPT_RELOP);
    connectListener(signal, listener);
    // The id is tested before the callback is used, so an event meant for others does not throw.
    signal(IREvent{3, nullptr, {}}); // not for it
    // For id 0 the empty callback is called, and its exception passes through the signal to the
    // code that raised the event.
    EXPECT_THROW(signal(IREvent{0, nullptr, {}}), boost::bad_function_call);
}

// ---- framework

TEST_F(InspectorTest, RegistrationFollowsModeAndPhase) {
    // The order inside a phase matters, because the inspectors see each object in that order. This
    // layout holds 16 checks (6 + 1 + 2 + 3 + 4), the number of questions the advisor gets in the
    // block-diagram mode.
    const Layout block = {{P::BEFORE_ALGORITHM_LOWERING, {11, 7, 8, 9, 17, 18}},
                          {P::AFTER_ALGORITHM_LOWERING, {10}},
                          {P::AFTER_FIXEDPOINT_LOWERING, {6, 14}},
                          {P::BEFORE_JRK_BINDING, {19, 3, 4}},
                          {P::FINAL, {0, 1, 2, 12}}};
    // The coder layout has 14 checks. The two lookup checks 7 and 8 are missing, and the stowaway
    // checks 3 and 4 move from BEFORE_JRK_BINDING to FINAL, where they run ahead of the others.
    const Layout coder = {{P::BEFORE_ALGORITHM_LOWERING, {11, 9, 17, 18}},
                          {P::AFTER_ALGORITHM_LOWERING, {10}},
                          {P::AFTER_FIXEDPOINT_LOWERING, {6, 14}},
                          {P::BEFORE_JRK_BINDING, {19}},
                          {P::FINAL, {3, 4, 0, 1, 2, 12}}};
    struct Case {
        M mode;
        const Layout& layout;
        bool events;
    } cases[] = {{M::UNITTEST, block, true},
                 {M::DREVANT, block, true},
                 {M::TESSEL_CODER, coder, false},
                 {M::F2F_CONVERTER, coder, false}};
    for (const Case& c : cases) {
        DesignInspectorImpl::createInstance(c.mode);
        const DesignInspectorImpl* impl = DesignInspectorImpl::getInstance();
        ASSERT_NE(impl, nullptr) << c.mode;
        EXPECT_EQ(layoutOf(*impl), c.layout) << c.mode;
        EXPECT_EQ(impl->eventSignals().size(), c.events ? 1u : 0u) << c.mode;
        // The one signal is stored under event type 0, the type the notify tests use. The coder
        // modes have neither signal nor listener.
        EXPECT_EQ(impl->eventSignals().count(0), c.events ? 1u : 0u) << c.mode;
        EXPECT_EQ(impl->listeners().size(), c.events ? 1u : 0u) << c.mode;
        if (c.events) {
            EXPECT_EQ(impl->listeners().front()->checkId(), C::LISTENER_FIXPT_RELOP);
        }
        // Each round needs a fresh instance, since the checks and listeners are registered for the
        // mode it was created with.
        DesignInspectorImpl::destroyInstance();
    }
    // Raw value 4 is the first one after F2F_CONVERTER. For an unknown mode no singleton is
    // created.
    DesignInspectorImpl::createInstance(M::fromRaw(4));
    EXPECT_EQ(DesignInspectorImpl::getInstance(), nullptr);
}

TEST_F(InspectorTest, BlockDiagramModeAsksTheAdvisor) {
    fHost.runsCheck = [](const std::string& aName) {
        return aName == "NODE_DTC_ROUNDING" || aName == "NODE_FLOAT_EQUALITY";
    };
    // The result tells whether the inspector was enabled before the call, not whether enabling
    // worked. That is why isEnabled is asked separately.
    EXPECT_FALSE(DesignInspector::setEnabled(true, M::DREVANT));
    ASSERT_TRUE(DesignInspector::isEnabled());
    EXPECT_EQ(layoutOf(*DesignInspectorImpl::getInstance()),
              (Layout{{P::BEFORE_ALGORITHM_LOWERING, {11}}, {P::BEFORE_JRK_BINDING, {19}}}));
    // The advisor is asked about all 16 checks of the block-diagram layout, also those of phases
    // that end up empty. Two are accepted, 11 (NODE_DTC_ROUNDING) and 19 (NODE_FLOAT_EQUALITY), so
    // two phases remain.
    ASSERT_EQ(fHost.calls.size(), 1u + 16u); // may it run, then one question per check
    const std::vector<std::string> enable = {InspectorHostNames::kAdvisorUtility,
                                             "validateEnableDesignInspector"};
    const std::vector<std::string> first = {InspectorHostNames::kAdvisorUtility, "validateChecksBeingRun",
                                            "NODE_DTC_ROUNDING"};
    EXPECT_EQ(fHost.calls[0].name, InspectorHostNames::kAdvisorEntry);
    EXPECT_EQ(fHost.calls[0].inputs, enable);
    EXPECT_EQ(fHost.calls[1].inputs, first);
    // A phase whose checks were all refused has no traversal and runs nothing.
    EXPECT_EQ(DesignInspectorImpl::getInstance()->traversal(P::FINAL), nullptr);
    readScope();
    EXPECT_TRUE(DesignInspector::runAnalysis(P::FINAL, fScope));
}

TEST_F(InspectorTest, AdvisorThatRefusesOrFailsLeavesTheInspectorOff) {
    fHost.enable = false;
    EXPECT_FALSE(DesignInspector::setEnabled(true, M::DREVANT));
    EXPECT_FALSE(DesignInspector::isEnabled());
    // A refusal is a regular answer and gives no warning, in contrast to the failing call below.
    EXPECT_TRUE(fHost.warnings.empty());

    fHost.failAdvisor = true;
    readScope();
    // The advisor's failure is reported once as a warning and counts as a refusal, so the phase is
    // not run. The trace is still closed: the begin entry has its matching end entry.
    DesignInspector::performCheck(M::DREVANT, P::FINAL, fScope);
    EXPECT_FALSE(DesignInspector::isEnabled());
    EXPECT_EQ(fHost.warnings, std::vector<std::string>{"advisor unavailable"});
    EXPECT_TRUE(fHost.handOvers().empty());
    EXPECT_EQ(fHost.traces, (std::vector<std::string>{"TESSEL Design Inspector Checks|FINAL|1",
                                                      "TESSEL Design Inspector Checks|FINAL|0"}));

    // Refusing single checks: the check is not registered, the inspector runs.
    fHost.failAdvisor = false;
    fHost.enable = true;
    fHost.runsCheck = [](const std::string&) { return false; };
    DesignInspector::setEnabled(true, M::DREVANT);
    ASSERT_TRUE(DesignInspector::isEnabled());
    // The permission to run and the answers on single checks are independent. With each check
    // refused the singleton exists all the same and simply has no traversals.
    EXPECT_TRUE(DesignInspectorImpl::getInstance()->traversals().empty());
}

TEST_F(InspectorTest, RegisterChecksRefusesAnUnknownMode) {
    DesignInspectorImpl impl(M::UNITTEST);
    CG::AssertionRecorder rec;
    // With the recorder in place the failed assertion does not end the program, so the test can go
    // on to see that nothing was registered for the unknown mode.
    impl.registerChecks(M::fromRaw(7));
    EXPECT_TRUE(
        rec.contains("aMode == DesignInspectorModeId::UNITTEST || aMode == DesignInspectorModeId::DREVANT "
                     "|| aMode == DesignInspectorModeId::TESSEL_CODER || aMode == "
                     "DesignInspectorModeId::F2F_CONVERTER"));
    EXPECT_TRUE(impl.traversals().empty());
}

TEST_F(InspectorTest, ResultsAreFiledPerCheckAndHandedOverByAscendingId) {
    readScope();
    // The identifier looks like a source line outside the installation, which the coder mode needs
    // in order to keep the match.
    locate(fAdd, "m/a.src", 1, "/u/m.src:1");
    DesignInspector::setEnabled(true, M::TESSEL_CODER);
    DesignInspectorImpl* impl = DesignInspectorImpl::getInstance();
    // Added in descending order of id, 19 before 0, so that the ascending order seen below comes
    // from how the results are filed and not from the order of arrival.
    impl->addMatch(IRInspectorMatch(fAdd, C::NODE_FLOAT_EQUALITY));
    impl->addMatch(IRInspectorMatch(fAdd, C::NODE_CUMBERSOME_MULTIPLY));
    impl->addMatch(IRInspectorMatch(fAdd->inData(0), C::NODE_CUMBERSOME_DIVIDE)); // no source: never kept
    EXPECT_EQ(impl->results().size(), 3u); // the last results object exists, empty

    // NONE asks for the results of all checks. Objects without matches are left out, so two of the
    // three come back.
    const auto all = DesignInspector::getResults(C::NONE);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->getId(), C::NODE_CUMBERSOME_MULTIPLY);
    EXPECT_EQ(all[1]->getId(), C::NODE_FLOAT_EQUALITY);
    EXPECT_EQ(DesignInspector::getResults(C::NODE_FLOAT_EQUALITY).size(), 1u);
    EXPECT_TRUE(DesignInspector::getResults(C::NODE_CUMBERSOME_DIVIDE).empty());

    // The mode given here is not the one used for the hand-over. UNITTEST would give the host
    // nothing, yet two calls arrive, because the singleton hands over in the mode it was enabled
    // in.
    EXPECT_TRUE(DesignInspector::setEnabled(false, M::UNITTEST));
    const auto handed = fHost.handOvers();
    ASSERT_EQ(handed.size(), 2u);
    // In the report call the check is the first input; in the advisor's call it would be the
    // third.
    EXPECT_EQ(handed[0].inputs[0], "{1x1:NODE_CUMBERSOME_MULTIPLY}");
    EXPECT_EQ(handed[1].inputs[0], "{1x1:NODE_FLOAT_EQUALITY}");
    // The results outlive the inspector; disabling again does nothing.
    EXPECT_EQ(all[1]->getMatches()[0].sourceId(), "/u/m.src:1");
    EXPECT_FALSE(DesignInspector::setEnabled(false, M::UNITTEST));
    EXPECT_EQ(fHost.handOvers().size(), 2u);
    EXPECT_TRUE(DesignInspector::getResults(C::NONE).empty());
}

// ---- the static interface

TEST_F(InspectorTest, EnableTwiceKeepsTheFirstSingletonAndItsMode) {
    EXPECT_FALSE(DesignInspector::isEnabled());
    EXPECT_FALSE(DesignInspector::setEnabled(true, M::UNITTEST));
    const DesignInspectorImpl* first = DesignInspectorImpl::getInstance();
    // Enabling again returns true and ignores the new mode, so neither the instance nor the stored
    // mode changes. To switch modes the inspector has to be disabled first.
    EXPECT_TRUE(DesignInspector::setEnabled(true, M::TESSEL_CODER));
    EXPECT_EQ(DesignInspectorImpl::getInstance(), first);
    EXPECT_EQ(DesignInspectorImpl::mode(), M::UNITTEST);
    EXPECT_TRUE(DesignInspector::setEnabled(false, M::UNITTEST));
    EXPECT_FALSE(DesignInspector::isEnabled());
}

TEST_F(InspectorTest, RunAnalysisShowsThePhasesInspectors) {
    readScope();
    EXPECT_FALSE(DesignInspector::runAnalysis(P::FINAL, fScope)); // disabled
    DesignInspector::setEnabled(true, M::UNITTEST);
    // Phases without checks and checks that find nothing: true, and no results.
    EXPECT_TRUE(DesignInspector::runAnalysis(P::BEFORE_VARIANT_TRANSFORM, fScope));
    EXPECT_TRUE(DesignInspector::runAnalysis(P::AFTER_PROPAGATE_SIZES, fScope));
    EXPECT_TRUE(DesignInspector::runAnalysis(P::FINAL, fScope));
    // Results objects are created when a match is added, so a run without findings leaves the map
    // empty and not filled with empty entries.
    EXPECT_TRUE(DesignInspectorImpl::getInstance()->results().empty());

    // An inspector appended to a phase reports through the framework's callback.
    DesignInspectorImpl* impl = DesignInspectorImpl::getInstance();
    boost::shared_ptr<InspectorBase> reporter(new ObjectReporter);
    // NODE_BOOLEAN_COUNT has no inspector of its own, so the matches found under it can come from
    // this reporter alone.
    reporter->setCheckId(C::NODE_BOOLEAN_COUNT);
    // The callback holds the bare pointer of the singleton and is valid as long as that instance
    // is. Check id and callback must both be set before the run, since the reporter uses them for
    // the first object.
    reporter->setCallback(boost::bind(&DesignInspectorImpl::addMatch, impl, boost::placeholders::_1));
    // The traversal exists because the test mode registers checks for FINAL. For a phase without
    // checks traversal returns null and nothing could be appended.
    impl->traversal(P::FINAL)->appendInspector(reporter);
    EXPECT_TRUE(DesignInspector::runAnalysis(P::FINAL, fScope));
    // A null scope is accepted and the answer is still true.
    EXPECT_TRUE(DesignInspector::runAnalysis(P::FINAL, nullptr));
    const auto got = DesignInspector::getResults(C::NODE_BOOLEAN_COUNT);
    ASSERT_EQ(got.size(), 1u);
    // The scope first, then what the walk finds below it.
    ASSERT_GT(got[0]->getMatches().size(), 1u);
    EXPECT_EQ(got[0]->getMatches()[0]["Kind"], std::to_string(fScope->id()));
}

TEST_F(InspectorTest, NotifyFilesEventsAsMatchesOfTheListenersCheck) {
    readScope();
    DesignInspector::notify(0, 0, fAdd, "A", "1"); // disabled: nothing
    DesignInspector::setEnabled(true, M::UNITTEST);
    // The first number is the event type, which selects the signal, and the second is the event
    // id, which the listener tests. Type 0 with id 1 reaches the listener and is ignored there,
    // without an assertion.
    DesignInspector::notify(0, 1, fAdd, "A", "1");
    EXPECT_TRUE(DesignInspector::getResults(C::NONE).empty());
    // The pairs follow the rules for matches: the empty name is skipped and the first Op wins, so
    // Op "<" and SubCheck "3" are left.
    DesignInspector::notify(0, 0, fAdd, "Op", "<", "", "skipped", "Op", "second", "SubCheck", "3");
    // A null node is enough in the test mode, where no source is looked up. The event becomes the
    // second match, with no properties.
    DesignInspector::notify(0, 0, nullptr);
    const auto got = DesignInspector::getResults(C::LISTENER_FIXPT_RELOP);
    ASSERT_EQ(got.size(), 1u);
    const auto matches = got[0]->getMatches();
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].properties(), (IRInspectorMatch::Properties{{"Op", "<"}, {"SubCheck", "3"}}));
    EXPECT_TRUE(matches[1].properties().empty());

    CG::AssertionRecorder rec;
    // Type 1 has no signal. Unlike an event id that no listener wants, this is an assertion.
    DesignInspector::notify(1, 0, fAdd);
    EXPECT_TRUE(rec.contains("getInstance()->fIREventSignals.count(aEventType) > 0"));
}

TEST_F(InspectorTest, NotifyInCoderModeHasNoSignal) {
    readScope();
    DesignInspector::setEnabled(true, M::F2F_CONVERTER);
    CG::AssertionRecorder rec;
    // The coder modes register no signal, so even type 0 asserts, exactly once, and nothing is
    // filed. The mode in use decides whether events may be raised at all.
    DesignInspector::notify(0, 0, fAdd, "A", "1");
    EXPECT_EQ(rec.size(), 1u);
    EXPECT_TRUE(DesignInspectorImpl::getInstance()->results().empty());
}

TEST_F(InspectorTest, PerformCheckRunsOnePhaseAndDisables) {
    readScope();
    // performCheck does the whole cycle on its own: it enables the inspector, runs the phase and
    // disables it again. The mode it was given stays set afterwards.
    DesignInspector::performCheck(M::TESSEL_CODER, P::BEFORE_ALGORITHM_LOWERING, fScope);
    EXPECT_FALSE(DesignInspector::isEnabled());
    EXPECT_EQ(DesignInspectorImpl::mode(), M::TESSEL_CODER);
    EXPECT_EQ(fHost.traces,
              (std::vector<std::string>{"TESSEL Design Inspector Checks|BEFORE_ALGORITHM_LOWERING|1",
                                        "TESSEL Design Inspector Checks|BEFORE_ALGORITHM_LOWERING|0"}));
    // A mode beyond the four: traced, nothing else.
    fHost.traces.clear();
    // The begin and end traces are written before and after the mode is considered, so an unknown
    // mode leaves both entries but no singleton.
    DesignInspector::performCheck(M::fromRaw(5), P::FINAL, fScope);
    EXPECT_EQ(fHost.traces.size(), 2u);
    EXPECT_FALSE(DesignInspector::isEnabled());
}

// An inspector enabled in the block-diagram mode keeps collecting through performCheck of that mode,
// and everything goes over once at its end.
TEST_F(InspectorTest, PerformCheckInTheEnabledModeUsesThatSingleton) {
    readScope();
    locate(fAdd, "m/a.src", 4, "a:4");
    DesignInspector::setEnabled(true, M::DREVANT);
    DesignInspector::notify(0, 0, fAdd, "Op", "==");
    // Results are collected in the singleton and go to the host when it is disabled, which
    // performCheck does at its end.
    EXPECT_TRUE(fHost.handOvers().empty());
    DesignInspector::performCheck(M::DREVANT, P::FINAL, fScope);
    EXPECT_FALSE(DesignInspector::isEnabled());
    const auto handed = fHost.handOvers();
    // The phase finds nothing in a plain integer addition, so the one hand-over is the match of
    // the event raised before.
    ASSERT_EQ(handed.size(), 1u);
    // The first two inputs are the advisor's utility and the command, so the check is the third
    // and its matches the fourth.
    EXPECT_EQ(handed[0].inputs[2], "{1x1:LISTENER_FIXPT_RELOP}");
    EXPECT_EQ(handed[0].inputs[3], "{1x3:a:4|m/a.src:4|Op:==;}");
}

// Enabled before in another mode, the singleton hands its own results over in its mode and the
// phase runs in the mode it was asked for, so its results reach that mode's host.
TEST_F(InspectorTest, PerformCheckInAnotherModeRunsInTheModeItIsGiven) {
    readScope();
    locate(fAdd, "m/a.src", 4, "a:4");
    DesignInspector::setEnabled(true, M::DREVANT);
    DesignInspector::notify(0, 0, fAdd, "Op", "==");
    // Holding the shared results lets the test look at them after the instance that collected them
    // is gone.
    const auto kept = DesignInspector::getResults(C::NONE);
    fHost.calls.clear();
    DesignInspector::performCheck(M::TESSEL_CODER, P::FINAL, fScope);
    EXPECT_FALSE(DesignInspector::isEnabled());
    EXPECT_EQ(DesignInspectorImpl::mode(), M::TESSEL_CODER);
    const auto handed = fHost.handOvers();
    // One call and not two: the coder run has no findings, and a check without matches is not
    // handed over.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].name, InspectorHostNames::kAdvisorEntry); // the earlier results, in their mode
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->getMatches().size(), 1u);

    // A test-mode singleton no longer swallows a coder run.
    DesignInspector::setEnabled(true, M::UNITTEST);
    // The instance enabled in the test mode is replaced, so the stored mode ends as the coder's.
    // Had it been reused, the mode would still be UNITTEST.
    DesignInspector::performCheck(M::TESSEL_CODER, P::FINAL, fScope);
    EXPECT_EQ(DesignInspectorImpl::mode(), M::TESSEL_CODER);
    EXPECT_FALSE(DesignInspector::isEnabled());
}

// What the phase's own walk finds (not only what was notified before) reaches the host at the end of
// performCheck, in the mode it ran in.
TEST_F(InspectorTest, PerformCheckHandsTheWalksOwnFindingsToTheHost) {
    // The multiplication is a call to a declared function without a body, which the
    // NODE_CUMBERSOME_MULTIPLY inspector reports. That check belongs to FINAL in both layouts, so
    // one scope serves both modes. This scope has no addition, so fAdd stays null.
    fScope = CG::tyxoTest::TextScope::parse(fCtx, "scope s {\n"
                                                  "  fcn mul_s32_sat(in a: int32, in b: int32, out y: int32);\n"
                                                  "  fcn f(in a: int32, in b: int32, out y: int32) {\n"
                                                  "    y = mul_s32_sat(a, b);\n"
                                                  "  }\n"
                                                  "}\n")
                 .scope();
    CG::Fcn* f = CG::tyxoTest::IrScope(fScope).findFcn("f");
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (CG::CallExpr::isa(n))
            locate(n, "m/c.src", 7, "c:7");
    // The coder's report takes the source identifiers alone; the block-diagram host the properties too.
    const std::pair<M, std::string> cases[] = {{M::TESSEL_CODER, "{1x3:c:7||}"},
                                               {M::DREVANT, "{1x3:c:7|m/c.src:7|FunctionName:mul_s32_sat;}"}};
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(expected);
        // handOvers goes through all recorded calls, so those of the previous mode have to be
        // cleared for the count of one to hold.
        fHost.calls.clear();
        DesignInspector::performCheck(mode, P::FINAL, fScope);
        EXPECT_FALSE(DesignInspector::isEnabled());
        const auto handed = fHost.handOvers();
        ASSERT_EQ(handed.size(), 1u);
        // The last two inputs are the checks and their matches (the advisor's entry takes two before them).
        const auto& in = handed[0].inputs;
        ASSERT_GE(in.size(), 2u);
        // Counting from the end fits both hosts: the coder's report has two inputs, so this is
        // index 0, and the advisor's call has four, so this is index 2.
        EXPECT_EQ(in[in.size() - 2], "{1x1:NODE_CUMBERSOME_MULTIPLY}");
        EXPECT_EQ(in.back(), expected);
    }
}

} // namespace
} // namespace ditest
