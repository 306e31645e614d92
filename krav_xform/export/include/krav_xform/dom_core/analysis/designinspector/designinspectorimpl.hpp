#pragma once
// The state behind DesignInspector: one singleton that owns a traversal per phase with the inspectors
// of the checks registered for it, the results per check, the event signals and the listeners. It
// exists while the inspector is enabled; its mode, the current mode, outlives it.

#include <list>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "krav_xform/dom_core/analysis/designinspector/irevent.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irinspectorresults.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"

namespace CG {
class Scope;
class Node;
} // namespace CG

namespace CG::analysis {

class DesignInspectorImpl {
  public:
    using Traversals = std::map<InspectorPhaseId, boost::shared_ptr<IRTraversal>>;
    using Results = std::map<InspectorCheckId, boost::shared_ptr<IRInspectorResults>>;
    using Signals = std::map<int, boost::shared_ptr<IREventSignal>>;
    using Listeners = std::list<boost::shared_ptr<IREventListener>>;

    explicit DesignInspectorImpl(const DesignInspectorModeId& aMode);
    ~DesignInspectorImpl();
    DesignInspectorImpl(const DesignInspectorImpl&) = delete;
    DesignInspectorImpl& operator=(const DesignInspectorImpl&) = delete;

    // The singleton, or null while the inspector is disabled.
    static DesignInspectorImpl* getInstance();
    // Makes the singleton for a mode (a singleton held before is handed over and freed first). UNITTEST
    // and DREVANT get checks, event signals and listeners, DREVANT only with the advisor's consent; the
    // two coder modes get checks only; any other value makes nothing.
    static void createInstance(const DesignInspectorModeId& aMode);
    // Hands the results that hold matches to the host in the current mode and frees the singleton.
    static void destroyInstance();

    static DesignInspectorModeId mode() { return fMode; }
    static void setMode(const DesignInspectorModeId& aMode) { fMode = aMode; }

    void registerChecks(const DesignInspectorModeId& aMode);
    void registerCheck(const InspectorCheckId& aId, const InspectorPhaseId& aPhase);
    // A new inspector of the check's class (the caller owns it); null for an id without one.
    InspectorBase* createInspector(const InspectorCheckId& aId);
    void registerEventSignals();
    void registerListeners();

    void addMatch(const IRInspectorMatch& aMatch);
    // Runs the phase's traversal, if the phase has one, over the scope; true in any case.
    bool runAnalysis(const InspectorPhaseId& aPhase, const CG::Scope* aScope);
    void notify(int aEventType, int aEventId, const CG::Node* aNode,
                const std::map<std::string, std::string>& aProperties);
    void serializeResults(const DesignInspectorModeId& aMode);

    const Traversals& traversals() const { return fTraversals; }
    // The phase's traversal, or null.
    IRTraversal* traversal(const InspectorPhaseId& aPhase) const;
    const Results& results() const { return fResults; }
    const Signals& eventSignals() const { return fIREventSignals; }
    const Listeners& listeners() const { return fListeners; }

  private:
    InspectorBase::Callback matchCallback();

    Traversals fTraversals;
    Results fResults;
    Signals fIREventSignals;
    Listeners fListeners;

    static DesignInspectorModeId fMode;
};

// The advisor's answers (DREVANT): whether the inspector may run at all, and whether a check may.
// A host call that fails is reported as a warning and answers no.
bool hostEnablesDesignInspector();
bool hostRunsCheck(const InspectorCheckId& aId);

} // namespace CG::analysis
