// Matches and results of the design checks, and their hand-over to the host.

#include "krav_xform/dom_core/analysis/designinspector/irinspectorresults.hpp"

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "qy/matrix.hpp"
#include "qy/qyarray.hpp"
#include "sv/hostservices.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/tag/sourcelocation.hpp"

namespace CG::analysis {

namespace {

// The installation root is read once, when the library is loaded.
const std::string kRoot = std::string(svTesselRoot() ? svTesselRoot() : "") + "\\";
// Built from kRoot and so must stay below it: within one file such objects are initialised in the
// order of their definitions.
const std::string kRootTest = kRoot + "test";

// A text shorter than the prefix is simply unequal, with no exception. The comparison is exact,
// including case.
bool startsWith(const std::string& aText, const std::string& aPrefix) {
    return aText.compare(0, aPrefix.size(), aPrefix) == 0;
}

} // namespace

std::stack<std::vector<CG::Var*>> IRInspectorResults::scopedOptimizedVars;

// ---- matches

IRInspectorMatch::IRInspectorMatch(const CG::Node* aNode, const InspectorCheckId& aId, std::string aKey1,
                                   std::string aValue1, std::string aKey2, std::string aValue2,
                                   std::string aKey3, std::string aValue3, std::string aKey4,
                                   std::string aValue4, std::string aKey5, std::string aValue5) {
    const DesignInspectorModeId mode = DesignInspectorImpl::mode();
    init(aNode, aId);
    // The coder and converter modes discard the properties given here.
    if (mode == DesignInspectorModeId::UNITTEST || mode == DesignInspectorModeId::DREVANT)
        fProperties = inspectorProperties(
            std::move(aKey1), std::move(aValue1), std::move(aKey2), std::move(aValue2), std::move(aKey3),
            std::move(aValue3), std::move(aKey4), std::move(aValue4), std::move(aKey5), std::move(aValue5));
}

// Collects up to five pairs into a map. A pair with an empty key is skipped wherever it stands, so
// unused trailing arguments cost nothing; an empty value under a real key is kept.
IRInspectorMatch::Properties inspectorProperties(std::string aKey1, std::string aValue1, std::string aKey2,
                                                 std::string aValue2, std::string aKey3, std::string aValue3,
                                                 std::string aKey4, std::string aValue4, std::string aKey5,
                                                 std::string aValue5) {
    IRInspectorMatch::Properties properties;
    // Pointers to the by-value parameters let the loop move the strings instead of copying them.
    std::string* pairs[5][2] = {
        {&aKey1, &aValue1}, {&aKey2, &aValue2}, {&aKey3, &aValue3}, {&aKey4, &aValue4}, {&aKey5, &aValue5}};
    for (auto& pair : pairs)
        if (!pair[0]->empty())
            properties.emplace(std::move(*pair[0]), std::move(*pair[1])); // a repeated key keeps its first
    return properties;
}

// In UNITTEST mode the id is kept without looking for a source location, so a node without one
// still counts as a match.
void IRInspectorMatch::init(const CG::Node* aNode, const InspectorCheckId& aId) {
    if (DesignInspectorImpl::mode() == DesignInspectorModeId::UNITTEST)
        fCheckId = aId;
    else
        initSource(aNode, aId);
}

// Reads the location from the node's tag. A match without a location gets the id NONE, which
// addMatch later discards.
void IRInspectorMatch::initSource(const CG::Node* aNode, const InspectorCheckId& aId) {
    const CG::TagHandlerForSourceLocation* handler =
        aNode ? CG::TagHandlerForSourceLocation::of(aNode->ctx()) : nullptr;
    const CG::Tag* tag = handler ? handler->getTag(aNode) : nullptr;
    // The cast passes a null tag through, so one test below covers a missing node, handler or tag
    // and a tag of another type.
    const auto* location = dynamic_cast<const CG::TagSourceLocation*>(tag);
    if (!location) {
        fCheckId = InspectorCheckId::NONE;
        return;
    }
    fLocation = location->toString().asString();
    fSourceId = location->getSIDStr();
    fCheckId = aId;
}

// A missing key reads as an empty string, the same as a key stored with an empty value. The lookup
// does not add the key.
std::string IRInspectorMatch::operator[](const std::string& aKey) const {
    auto it = fProperties.find(aKey);
    return it == fProperties.end() ? std::string() : it->second;
}

// ---- results

void IRInspectorResults::addMatch(const IRInspectorMatch& aMatch) {
    // NONE marks a match whose source could not be found, so there is nothing to show the user.
    if (aMatch.checkId() == InspectorCheckId::NONE)
        return;
    const DesignInspectorModeId mode = DesignInspectorImpl::mode();
    // Tests see each match, with repeats and without any filter on its source.
    if (mode == DesignInspectorModeId::UNITTEST) {
        fMatches.push_back(aMatch);
        return;
    }
    if (aMatch.sourceId().empty())
        return;
    addMatch(aMatch, mode);
}

// Coder and converter matches are split by source line, filtered and stored once per source id. In
// the remaining mode the match is stored whole, repeats included.
void IRInspectorResults::addMatch(const IRInspectorMatch& aMatch, DesignInspectorModeId aMode) {
    const bool converter = aMode == DesignInspectorModeId::F2F_CONVERTER;
    if (!converter && aMode != DesignInspectorModeId::TESSEL_CODER) {
        fMatches.push_back(aMatch);
        return;
    }
    const std::string& sid = aMatch.sourceId();
    std::size_t begin = 0;
    // The bound includes the size so that the last line, which has no line feed, is handled too.
    // For "a\n\nb", of size 4, the lines start at 0, 2 and 3; begin then becomes 5 and the loop
    // ends.
    while (begin <= sid.size()) {
        std::size_t end = sid.find('\n', begin);
        if (end == std::string::npos)
            end = sid.size();
        const std::string line = sid.substr(begin, end - begin);
        // Moved on before the tests below, so that continue cannot read the same line again.
        begin = end + 1;
        // The converter's own range checks end what the match says about the user's source.
        if (converter && line.find("zub_fi_checkforntype") != std::string::npos)
            break;
        // An empty line (a trailing or doubled line feed) names no source.
        if (line.empty())
            continue;
        if (!isPathInRoot(line) || isPathInTestRoot(line))
            addMatchCore(IRInspectorMatch(line));
    }
}

// The first match for a source id wins; emplace leaves an existing entry alone and reports that
// nothing was inserted.
void IRInspectorResults::addMatchCore(const IRInspectorMatch& aMatch) {
    auto [it, inserted] = fSeenSourceIds.emplace(aMatch.sourceId(), true);
    if (inserted)
        fMatches.push_back(aMatch);
}

const std::string& IRInspectorResults::installRoot() {
    return kRoot;
}
const std::string& IRInspectorResults::installTestRoot() {
    return kRootTest;
}
bool IRInspectorResults::isPathInRoot(const std::string& aPath) {
    return startsWith(aPath, kRoot);
}
bool IRInspectorResults::isPathInTestRoot(const std::string& aPath) {
    return startsWith(aPath, kRootTest);
}

// Gives each property as key:value; so that a single k with value v becomes "k:v;". Modes other
// than DREVANT get an empty text, which still fills the third column.
std::string IRInspectorResults::propertyText(const IRInspectorMatch& aMatch, DesignInspectorModeId aMode) {
    std::string text;
    if (aMode != DesignInspectorModeId::DREVANT)
        return text;
    for (const auto& [key, value] : aMatch.properties())
        text.append(key).append(":").append(value).append(";");
    return text;
}

// Wraps the check's name in a 1-by-1 cell and asks for no outputs, so the output pointer may be
// null.
void IRInspectorResults::serialize(DesignInspectorModeId aMode) {
    matrix::unique_qyarray_ptr name(qyCreateCellMatrix(1, 1));
    qySetCell(name.get(), 0, qyCreateString(inspectorCheckIdName(fId).c_str()));
    serializeTags(0, nullptr, name.get(), aMode);
}

void IRInspectorResults::serializeTags(int aNumOutputs, qyArray_tag** aOutputs, qyArray_tag* aNameCell,
                                       DesignInspectorModeId aMode) {
    const qySize n = fMatches.size();
    // One row per match, with columns for source id, location and property text.
    matrix::unique_qyarray_ptr table(qyCreateCellMatrix(n, 3));
    // The host counts cells down the columns: match i fills row i, at i, n + i and 2n + i.
    for (qySize i = 0; i < n; ++i) {
        const IRInspectorMatch& m = fMatches[i];
        // With n = 2, match 1 fills cells 1, 3 and 5.
        qySetCell(table.get(), i, qyCreateString(m.sourceId().c_str()));
        qySetCell(table.get(), n + i, qyCreateString(m.location().c_str()));
        qySetCell(table.get(), 2 * n + i, qyCreateString(propertyText(m, aMode).c_str()));
    }

    sv::DiagnosticOwner diag;
    // The coder modes report to the registration function with name and table. DREVANT calls the
    // advisor, which expects the utility's name and the query first. In UNITTEST mode neither
    // branch runs and nothing is sent.
    if (aMode == DesignInspectorModeId::TESSEL_CODER || aMode == DesignInspectorModeId::F2F_CONVERTER) {
        qyArray_tag* inputs[2] = {aNameCell, table.get()};
        diag.reset(kqsvFEVAL_NoThrow(aNumOutputs, aOutputs, 2, inputs,
                                     InspectorHostNames::kReportRegistration, true));
    } else if (aMode == DesignInspectorModeId::DREVANT) {
        matrix::unique_qyarray_ptr utility(qyCreateString(InspectorHostNames::kAdvisorUtility));
        matrix::unique_qyarray_ptr query(qyCreateString(InspectorHostNames::kAddResults));
        qyArray_tag* inputs[4] = {utility.get(), query.get(), aNameCell, table.get()};
        diag.reset(
            kqsvFEVAL_NoThrow(aNumOutputs, aOutputs, 4, inputs, InspectorHostNames::kAdvisorEntry, true));
    }
    // A failed hand-over is shown as a warning, so that serializeResults can go on to the next
    // check.
    if (kqsvGetNumItemsInDiagnostic(diag.get()) > 0)
        kqsvReportAsWarning(diag.get());
}

} // namespace CG::analysis
