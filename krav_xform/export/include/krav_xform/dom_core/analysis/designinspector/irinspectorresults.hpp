#pragma once
// What the design checks find: one IRInspectorMatch per finding (where in the user's source it lies and
// what the check says about it), filed per check in one IRInspectorResults, which decides by the
// current mode whether and in which form a match is kept and hands the kept matches to the host.

#include <map>
#include <stack>
#include <string>
#include <vector>

#include <boost/unordered_map.hpp>

#include "krav_xform/dom_core/analysis/designinspector/inspectorids.hpp"

class qyArray_tag;

namespace CG {
class Node;
class Var;
} // namespace CG

namespace CG::analysis {

// The host functions that receive results and answer the advisor's questions.
namespace InspectorHostNames {
// The advisor's utility function: first input of every advisor call, which names the query after it.
inline constexpr const char* kAdvisorUtility = "kravDesignAdvisorUtility";
// The advisor's private entry function that the host calls are made to.
inline constexpr const char* kAdvisorEntry = "kravDesignAdvisorEntry";
// The code-generation report's function that registers a check's results.
inline constexpr const char* kReportRegistration = "kravReportRegisterInspectorResults";
// The advisor's queries.
inline constexpr const char* kAddResults = "addToKRAVResultsTags";
inline constexpr const char* kValidateEnable = "validateEnableDesignInspector";
inline constexpr const char* kValidateChecks = "validateChecksBeingRun";
} // namespace InspectorHostNames

class IRInspectorMatch {
  public:
    using Properties = std::map<std::string, std::string>;

    IRInspectorMatch() = default;
    // A bare match of one source line (no location, no check, no properties).
    explicit IRInspectorMatch(const std::string& aSourceId) : fSourceId(aSourceId) {}
    // A finding on aNode. UNITTEST takes only the id; the other modes look the node's source up (no
    // source location: the id stays none and the match is dropped when filed). UNITTEST and DREVANT
    // keep the pairs whose key is not empty (a repeated key keeps its first value).
    IRInspectorMatch(const CG::Node* aNode, const InspectorCheckId& aId, std::string aKey1 = {},
                     std::string aValue1 = {}, std::string aKey2 = {}, std::string aValue2 = {},
                     std::string aKey3 = {}, std::string aValue3 = {}, std::string aKey4 = {},
                     std::string aValue4 = {}, std::string aKey5 = {}, std::string aValue5 = {});

    void init(const CG::Node* aNode, const InspectorCheckId& aId);
    void initSource(const CG::Node* aNode, const InspectorCheckId& aId);

    // The property's value, or "" when the key is absent.
    std::string operator[](const std::string& aKey) const;

    const std::string& location() const { return fLocation; }
    const std::string& sourceId() const { return fSourceId; }
    InspectorCheckId checkId() const { return fCheckId; }
    const Properties& properties() const { return fProperties; }
    void setProperties(const Properties& aProperties) { fProperties = aProperties; }

  private:
    std::string fLocation;
    std::string fSourceId;
    InspectorCheckId fCheckId = InspectorCheckId::NONE;
    Properties fProperties;
};

// The pairs whose key is not empty, in argument order; a repeated key keeps its first value.
IRInspectorMatch::Properties inspectorProperties(std::string aKey1, std::string aValue1, std::string aKey2,
                                                 std::string aValue2, std::string aKey3, std::string aValue3,
                                                 std::string aKey4, std::string aValue4, std::string aKey5,
                                                 std::string aValue5);

class IRInspectorResults {
  public:
    IRInspectorResults() = default;
    explicit IRInspectorResults(InspectorCheckId aId) : fId(aId) {}

    InspectorCheckId getId() const { return fId; }
    void setId(InspectorCheckId aId) { fId = aId; }
    std::vector<IRInspectorMatch> getMatches() const { return fMatches; }
    const std::vector<IRInspectorMatch>& matches() const { return fMatches; }
    bool hasOccurances() const { return !fMatches.empty(); }

    // Files a match by the current mode: UNITTEST keeps every match with a check id; the other modes
    // drop matches without a source identifier and go on with the two-argument form.
    void addMatch(const IRInspectorMatch& aMatch);
    // DREVANT keeps the match as it came. TESSEL_CODER and F2F_CONVERTER keep one bare match per
    // source line, leaving out lines inside the installation tree but outside its test folder; the
    // converter stops at its own range-check instrumentation.
    void addMatch(const IRInspectorMatch& aMatch, DesignInspectorModeId aMode);
    // Keeps the match unless one with the same source identifier was kept before.
    void addMatchCore(const IRInspectorMatch& aMatch);

    static bool isPathInRoot(const std::string& aPath);
    static bool isPathInTestRoot(const std::string& aPath);
    // The installation root followed by a backslash, and that followed by "test".
    static const std::string& installRoot();
    static const std::string& installTestRoot();

    // Hands the matches to the host for the mode: a cell holding the check's name and a table of one
    // row per match (source identifier, location, property text).
    void serialize(DesignInspectorModeId aMode);
    void serializeTags(int aNumOutputs, qyArray_tag** aOutputs, qyArray_tag* aNameCell,
                       DesignInspectorModeId aMode);
    // "key:value;" per property in key order in DREVANT; "" in the other modes.
    static std::string propertyText(const IRInspectorMatch& aMatch, DesignInspectorModeId aMode);

    // Double variables that stand in for converted ones, per scope under traversal (converter mode).
    static std::stack<std::vector<CG::Var*>> scopedOptimizedVars;

  private:
    InspectorCheckId fId = InspectorCheckId::NONE;
    std::vector<IRInspectorMatch> fMatches;
    boost::unordered_map<std::string, bool> fSeenSourceIds;
};

} // namespace CG::analysis
