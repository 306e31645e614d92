// The design inspector's singleton: the check table, registration per mode and phase, the results per
// check, the event signals and listeners, and the advisor's questions.

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"

#include <memory>

#include <boost/bind/bind.hpp>

#include "qy/matrix.hpp"
#include "qy/qyarray.hpp"
#include "sv/hostservices.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/obj/scope.hpp"

namespace CG::analysis {

namespace {

constexpr const char* kSource = "krav_xform/dom_core/analysis/designinspector/designinspectorimpl";

// Owns the singleton; unloading the library frees one still held.
std::unique_ptr<DesignInspectorImpl> gInstance;

// The check table names void for a check that has no inspector class. The branch must be chosen at
// compile time, since new void does not compile.
template <class I> InspectorBase* makeInspector() {
    if constexpr (std::is_void_v<I>) {
        client_assertion_failed(kSource, __LINE__, "This code should be unreachable!");
        return nullptr;
    } else {
        return new I;
    }
}

// Asks the advisor a yes-or-no question: the utility's name, the query and its arguments as host
// strings. A failed call is shown as a warning and answers no, as does a missing or false answer.
bool askAdvisor(const char* aQuery, const std::string* aArgument) {
    matrix::unique_qyarray_ptr utility(qyCreateString(InspectorHostNames::kAdvisorUtility));
    matrix::unique_qyarray_ptr query(qyCreateString(aQuery));
    matrix::unique_qyarray_ptr argument(aArgument ? qyCreateString(aArgument->c_str()) : nullptr);
    // The array only borrows the three pointers. Without an argument the third is null and the
    // call below passes a count of 2, so it is not handed on.
    qyArray_tag* inputs[3] = {utility.get(), query.get(), argument.get()};
    qyArray_tag* output = nullptr;
    sv::DiagnosticOwner diag(
        kqsvFEVAL_NoThrow(1, &output, aArgument ? 3 : 2, inputs, InspectorHostNames::kAdvisorEntry, true));
    // The answer gets its owner before the diagnostic is tested, so that the early return frees it
    // too.
    matrix::unique_qyarray_ptr answer(output);
    if (kqsvGetNumItemsInDiagnostic(diag.get()) > 0) {
        kqsvReportAsWarning(diag.get());
        return false;
    }
    // The type and the element count are tested before the data is read; of a longer answer only
    // the first element counts.
    return answer && qyIsLogical(answer.get()) && qyGetNumberOfElements(answer.get()) > 0 &&
           qyGetLogicals(answer.get())[0] != 0;
}

} // namespace

// Static, so it can be read without a singleton and keeps the last mode after one is destroyed.
// Matches and results consult it to decide what they store.
DesignInspectorModeId DesignInspectorImpl::fMode = DesignInspectorModeId::UNITTEST;

// Setting the static mode here means that it is already right when registerCheck reads it.
DesignInspectorImpl::DesignInspectorImpl(const DesignInspectorModeId& aMode) {
    fMode = aMode;
}

DesignInspectorImpl::~DesignInspectorImpl() {
    // Listeners first: their going breaks their connections before the signals go.
    fListeners.clear();
    fIREventSignals.clear();
    fResults.clear();
    fTraversals.clear();
}

DesignInspectorImpl* DesignInspectorImpl::getInstance() {
    return gInstance.get();
}

// Replaces any singleton. Afterwards getInstance can still be null, as the host may refuse in
// DREVANT mode, so callers have to test it.
void DesignInspectorImpl::createInstance(const DesignInspectorModeId& aMode) {
    // The old singleton must go before the new one is constructed: the constructor overwrites
    // fMode, by which the old results are handed over, and a plain reset of the pointer would drop
    // those results, as the destructor does not serialize.
    if (gInstance)
        destroyInstance();
    switch (aMode) {
    case DesignInspectorModeId::DREVANT:
        // The host is asked before anything is built; a refusal leaves no singleton at all.
        if (!hostEnablesDesignInspector())
            return;
        [[fallthrough]];
    case DesignInspectorModeId::UNITTEST:
        gInstance.reset(new DesignInspectorImpl(aMode));
        // Signals come before listeners, because registerListeners dereferences the signal that
        // registerEventSignals creates.
        gInstance->registerChecks(aMode);
        gInstance->registerEventSignals();
        gInstance->registerListeners();
        return;
    // These modes get the traversal checks alone, with neither event signals nor listeners.
    case DesignInspectorModeId::TESSEL_CODER:
    case DesignInspectorModeId::F2F_CONVERTER:
        gInstance.reset(new DesignInspectorImpl(aMode));
        gInstance->registerChecks(aMode);
        return;
    }
}

// The way by which results reach the host; without a singleton it does nothing. While the results
// are being handed over, getInstance already returns null.
void DesignInspectorImpl::destroyInstance() {
    if (!gInstance)
        return;
    // Out of the static pointer first, so that a failed hand-over still leaves the inspector disabled.
    std::unique_ptr<DesignInspectorImpl> former(std::move(gInstance));
    former->serializeResults(fMode);
}

// Fills the traversals of one mode. UNITTEST registers 16 checks; the coder and converter modes
// register 14, without the two lookup checks. In DREVANT mode the host may strike out any of the
// 16.
void DesignInspectorImpl::registerChecks(const DesignInspectorModeId& aMode) {
    using C = InspectorCheckId;
    using P = InspectorPhaseId;
    using M = DesignInspectorModeId;
    if (aMode != M::UNITTEST && aMode != M::DREVANT && aMode != M::TESSEL_CODER &&
        aMode != M::F2F_CONVERTER) {
        client_assertion_failed(
            kSource, __LINE__,
            "aMode == DesignInspectorModeId::UNITTEST || aMode == "
            "DesignInspectorModeId::DREVANT || aMode == DesignInspectorModeId::TESSEL_CODER "
            "|| aMode == DesignInspectorModeId::F2F_CONVERTER");
        return;
    }
    // True for the two modes that also have the lookup checks and that look for stowaway types
    // before the FINAL phase.
    const bool block = aMode == M::UNITTEST || aMode == M::DREVANT;
    // The order fixes the order in which the inspectors of a phase see each object.
    registerCheck(C::NODE_DTC_ROUNDING, P::BEFORE_ALGORITHM_LOWERING);
    if (block) {
        registerCheck(C::NODE_LOOKUP_ROUNDING, P::BEFORE_ALGORITHM_LOWERING);
        registerCheck(C::NODE_LOOKUP_SPACING, P::BEFORE_ALGORITHM_LOWERING);
    }
    registerCheck(C::NODE_PRELOOKUP_DIVISION, P::BEFORE_ALGORITHM_LOWERING);
    registerCheck(C::NODE_SIGNED_BITOPS, P::BEFORE_ALGORITHM_LOWERING);
    registerCheck(C::NODE_FCN_RECURSION, P::BEFORE_ALGORITHM_LOWERING);
    registerCheck(C::NODE_DATATYPE_CONVERSION, P::AFTER_ALGORITHM_LOWERING);
    registerCheck(C::NODE_PRODUCT_ROUNDING, P::AFTER_FIXEDPOINT_LOWERING);
    registerCheck(C::NODE_FIXPT_SUM_DATATYPE_MISMATCH, P::AFTER_FIXEDPOINT_LOWERING);
    registerCheck(C::NODE_FLOAT_EQUALITY, P::BEFORE_JRK_BINDING);
    // With block set, FINAL holds four checks. Otherwise it holds six, and the two stowaway checks
    // come first because they are registered first.
    const P stowaway = block ? P::BEFORE_JRK_BINDING : P::FINAL;
    registerCheck(C::NODE_STOWAWAY_DOUBLE, stowaway);
    registerCheck(C::NODE_STOWAWAY_SINGLE, stowaway);
    registerCheck(C::NODE_CUMBERSOME_MULTIPLY, P::FINAL);
    registerCheck(C::NODE_CUMBERSOME_DIVIDE, P::FINAL);
    registerCheck(C::NODE_MULTIWORD_OPS, P::FINAL);
    registerCheck(C::NODE_FIXPT_BINARY_RELOP, P::FINAL);
}

// Creates the inspector for a check and appends it to the traversal of its phase. It goes by
// fMode, not by a parameter, so the constructor must have run for the current mode.
void DesignInspectorImpl::registerCheck(const InspectorCheckId& aId, const InspectorPhaseId& aPhase) {
    switch (fMode) {
    case DesignInspectorModeId::UNITTEST:
    case DesignInspectorModeId::TESSEL_CODER:
    case DesignInspectorModeId::F2F_CONVERTER:
        break;
    case DesignInspectorModeId::DREVANT:
        // One question to the host for each check, asked while the singleton is being set up; a
        // check that is declined gets no inspector.
        if (!hostRunsCheck(aId))
            return;
        break;
    default:
        return;
    }
    boost::shared_ptr<InspectorBase> inspector(createInspector(aId));
    if (!inspector)
        return; // reported; a phase gets no traversal for a check that has no inspector
    // The map makes an empty entry on first use and the traversal is created then. This comes
    // after the early returns, so each entry in the map has a traversal with at least one
    // inspector.
    boost::shared_ptr<IRTraversal>& traversal = fTraversals[aPhase];
    if (!traversal)
        traversal.reset(new IRTraversal);
    traversal->appendInspector(inspector);
}

// Returns a new inspector that the caller must own, or null after an assertion report when the
// check has no inspector class or is not in the table.
InspectorBase* DesignInspectorImpl::createInspector(const InspectorCheckId& aId) {
    InspectorBase* inspector = nullptr;
    switch (aId) {
// Each row of the table expands to one case, so a new check needs a row there and a registerCheck
// call, but no edit here.
#define CG_INSPECTOR_CHECK(id, NAME, Inspector, Object)                                                      \
    case InspectorCheckId::NAME:                                                                             \
        inspector = makeInspector<Inspector>();                                                              \
        break;
#include "krav_xform/dom_core/analysis/designinspector/inspectorchecks.def"
#undef CG_INSPECTOR_CHECK
    default:
        client_assertion_failed(kSource, __LINE__, "This code should be unreachable!");
        break;
    }
    // The id and the callback are set before the inspector joins a traversal, so that what it
    // finds can be filed under its check.
    if (inspector) {
        inspector->setCheckId(aId);
        inspector->setCallback(matchCallback());
    }
    return inspector;
}

// Binds the bare this pointer, so the callback must not outlive the singleton. The inspectors and
// listeners that get it are held in the singleton's own containers, which its destructor clears.
InspectorBase::Callback DesignInspectorImpl::matchCallback() {
    return boost::bind(&DesignInspectorImpl::addMatch, this, boost::placeholders::_1);
}

// Event type 0 is the one type that has a signal; notify rejects the others.
void DesignInspectorImpl::registerEventSignals() {
    fIREventSignals[0].reset(new IREventSignal);
}

void DesignInspectorImpl::registerListeners() {
    boost::shared_ptr<FixPtRelopEventListener> listener(
        new FixPtRelopEventListener(matchCallback(), InspectorCheckId::LISTENER_FIXPT_RELOP));
    connectListener(*fIREventSignals[0], listener);
    // The list keeps the listener alive once the local pointer goes out of scope.
    fListeners.push_back(listener);
}

// The common end of inspectors and listeners. Results are kept per check and created with the
// first match; they may still refuse the match, for example one without a check id.
void DesignInspectorImpl::addMatch(const IRInspectorMatch& aMatch) {
    const InspectorCheckId id = aMatch.checkId();
    boost::shared_ptr<IRInspectorResults>& results = fResults[id];
    if (!results)
        results.reset(new IRInspectorResults(id));
    results->addMatch(aMatch);
}

// Returns true even if the phase has no traversal, since having nothing to check is not a failure.
bool DesignInspectorImpl::runAnalysis(const InspectorPhaseId& aPhase, const CG::Scope* aScope) {
    if (IRTraversal* t = traversal(aPhase))
        t->visit(const_cast<CG::Scope*>(aScope));
    return true;
}

// Looks up with find so that asking for a phase does not add an entry; null means that no check is
// registered for it.
IRTraversal* DesignInspectorImpl::traversal(const InspectorPhaseId& aPhase) const {
    auto it = fTraversals.find(aPhase);
    return it == fTraversals.end() ? nullptr : it->second.get();
}

void DesignInspectorImpl::notify(int aEventType, int aEventId, const CG::Node* aNode,
                                 const std::map<std::string, std::string>& aProperties) {
    auto it = fIREventSignals.find(aEventType);
    // An unregistered event type is reported and the event dropped, rather than a null signal
    // being called.
    if (it == fIREventSignals.end() || !it->second) {
        client_assertion_failed(kSource, __LINE__, "getInstance()->fIREventSignals.count(aEventType) > 0");
        return;
    }
    const IREvent event{aEventId, aNode, aProperties};
    (*it->second)(event);
}

// Hands over one check at a time, each with a host call of its own; a check without matches is not
// mentioned to the host.
void DesignInspectorImpl::serializeResults(const DesignInspectorModeId& aMode) {
    for (auto& [id, results] : fResults)
        if (results && results->hasOccurances())
            results->serialize(aMode);
}

// Any failure of the advisor counts as no, so the inspector then stays off.
bool hostEnablesDesignInspector() {
    return askAdvisor(InspectorHostNames::kValidateEnable, nullptr);
}

bool hostRunsCheck(const InspectorCheckId& aId) {
    // Held in a local because askAdvisor takes a pointer to the name.
    const std::string name = inspectorCheckIdName(aId);
    return askAdvisor(InspectorHostNames::kValidateChecks, &name);
}

} // namespace CG::analysis
