// The host code generator's static interface to the design inspector.

#include "krav_xform/dom_core/analysis/designinspector/designinspector.hpp"

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "sv/hostservices.hpp"

namespace CG::analysis {

namespace {

const std::string kTraceCategory = "TESSEL Design Inspector Checks";

// Ends the traced interval also when a check throws.
class TracedInterval {
  public:
    // Logs the start of the interval; the label is kept so that the destructor can log the end
    // under the same name.
    explicit TracedInterval(std::string aLabel) : fLabel(std::move(aLabel)) {
        ptLogTESSELData(kTraceCategory, fLabel, true);
    }
    ~TracedInterval() { ptLogTESSELData(kTraceCategory, fLabel, false); }
    // A copy would log a second end for one start.
    TracedInterval(const TracedInterval&) = delete;
    TracedInterval& operator=(const TracedInterval&) = delete;

  private:
    std::string fLabel;
};

} // namespace

// Returns whether the inspector was enabled before the call, not whether enabling worked. When it
// is already enabled, aMode is ignored and the running singleton keeps its mode. Disabling hands
// the collected results to the host.
bool DesignInspector::setEnabled(bool aEnable, DesignInspectorModeId aMode) {
    const bool was = isEnabled();
    if (aEnable) {
        if (!was)
            DesignInspectorImpl::createInstance(aMode);
    } else {
        DesignInspectorImpl::destroyInstance();
    }
    return was;
}

bool DesignInspector::isEnabled() {
    return DesignInspectorImpl::getInstance() != nullptr;
}

// A one-shot run: whatever singleton is used, it is gone afterwards, so the inspector is disabled
// when this returns. A singleton of the same mode that is already running is reused, and its
// earlier matches are handed over together with the new ones.
void DesignInspector::performCheck(DesignInspectorModeId aMode, InspectorPhaseId aPhase, CG::Scope* aScope) {
    TracedInterval traced(inspectorPhaseIdName(aPhase));
    // A singleton of another mode would hand this run's results to the wrong host (or, for a test
    // mode, to none): it hands over its own first, and the run gets a singleton of its mode.
    if (DesignInspectorImpl::getInstance() && DesignInspectorImpl::mode() != aMode)
        DesignInspectorImpl::destroyInstance();
    if (!DesignInspectorImpl::getInstance())
        DesignInspectorImpl::createInstance(aMode);
    // The pointer is fetched again because createInstance leaves none when the host declines the
    // inspector in DREVANT mode; the run is then skipped.
    if (DesignInspectorImpl* impl = DesignInspectorImpl::getInstance()) {
        impl->runAnalysis(aPhase, aScope);
        DesignInspectorImpl::destroyInstance();
    }
}

// False means that no singleton exists. A phase without registered checks still gives true.
bool DesignInspector::runAnalysis(InspectorPhaseId aPhase, const CG::Scope* aScope) {
    DesignInspectorImpl* impl = DesignInspectorImpl::getInstance();
    return impl && impl->runAnalysis(aPhase, aScope);
}

void DesignInspector::notify(int aEventType, int aEventId, const CG::Node* aNode, std::string aKey1,
                             std::string aValue1, std::string aKey2, std::string aValue2, std::string aKey3,
                             std::string aValue3, std::string aKey4, std::string aValue4, std::string aKey5,
                             std::string aValue5) {
    const IRInspectorMatch::Properties properties = inspectorProperties(
        std::move(aKey1), std::move(aValue1), std::move(aKey2), std::move(aValue2), std::move(aKey3),
        std::move(aValue3), std::move(aKey4), std::move(aValue4), std::move(aKey5), std::move(aValue5));
    // Without a singleton the event is dropped silently.
    if (DesignInspectorImpl* impl = DesignInspectorImpl::getInstance())
        impl->notify(aEventType, aEventId, aNode, properties);
}

// NONE selects the results of every check that has matches. The results also stay with the
// singleton, which still hands them over when it is destroyed; the shared pointers keep them
// usable after that.
std::vector<boost::shared_ptr<IRInspectorResults>> DesignInspector::getResults(InspectorCheckId aId) {
    std::vector<boost::shared_ptr<IRInspectorResults>> taken;
    const DesignInspectorImpl* impl = DesignInspectorImpl::getInstance();
    if (!impl)
        return taken;
    for (const auto& [id, results] : impl->results())
        if (results && results->hasOccurances() && (aId == InspectorCheckId::NONE || aId == id))
            taken.push_back(results);
    return taken;
}

} // namespace CG::analysis
