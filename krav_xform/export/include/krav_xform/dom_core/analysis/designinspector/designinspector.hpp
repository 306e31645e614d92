#pragma once
// The host code generator's interface to the design inspector: enable it for a client mode, run the
// checks of an inspection phase over a scope, forward events about IR nodes, read the results, and
// disable it, which hands the results to the host.
//
// Either enable once (setEnabled), run several phases (runAnalysis) and disable (setEnabled false), or
// call performCheck once per phase, which enables, runs, hands over and disables.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "krav_xform/dom_core/analysis/designinspector/irinspectorresults.hpp"

namespace CG {
class Scope;
class Node;
} // namespace CG

namespace CG::analysis {

class DesignInspector {
  public:
    // Enables (a singleton held already stays, with its mode) or disables (hands over, frees); returns
    // whether the inspector was enabled before the call.
    static bool setEnabled(bool aEnable, DesignInspectorModeId aMode);
    static bool isEnabled();
    // Runs one phase over the scope in aMode and hands the results over; the inspector is disabled
    // afterwards. An inspector enabled before in another mode hands its results over in its own mode
    // first, so this run's results go to the host of aMode.
    static void performCheck(DesignInspectorModeId aMode, InspectorPhaseId aPhase, CG::Scope* aScope);
    // False (and nothing done) while disabled; true otherwise, also for a phase without checks.
    static bool runAnalysis(InspectorPhaseId aPhase, const CG::Scope* aScope);
    // Reports an event of a type and id about a node with up to five key/value pairs (an empty key
    // leaves its pair out; a repeated key keeps its first value). Ignored while disabled.
    static void notify(int aEventType, int aEventId, const CG::Node* aNode, std::string aKey1 = {},
                       std::string aValue1 = {}, std::string aKey2 = {}, std::string aValue2 = {},
                       std::string aKey3 = {}, std::string aValue3 = {}, std::string aKey4 = {},
                       std::string aValue4 = {}, std::string aKey5 = {}, std::string aValue5 = {});
    // The results holding matches, in ascending order of check id: of one check, or of all for
    // InspectorCheckId::NONE (all 32 bits set). Empty while disabled; the results outlive the inspector.
    static std::vector<boost::shared_ptr<IRInspectorResults>> getResults(InspectorCheckId aId);
};

} // namespace CG::analysis
