// The points-to strategy base: the node map, the fixed-point solver and the DOT file writer.

#include "krav_xform/analysis/aliasanalysis/pointeranalysisstrategy.hpp"

#include <cstdio>
#include <vector>

#include "kq/debuglog.hpp"
#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/dom_core/service/debugservice.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/pointeranalysisstrategy";
}

PointsToNode::~PointsToNode() = default;

// Handles x = &y. Like the other rules it returns true only when the set changed, which is what
// lets solve come to an end.
bool PointsToNode::applyAddressOf(const PointsToNodePtr& aNode) {
    if (pointsTo(aNode))
        return false;
    addPointsTo(aNode);
    return true;
}

PointerAnalysisStrategy::~PointerAnalysisStrategy() = default;

// Does nothing by default; a strategy that needs its nodes in place before solving, as Andersen
// does, creates them here.
void PointerAnalysisStrategy::initialize(AliasAnalysisImpl& /*aImpl*/) {}

// The order matters: applyConstraint passes over a pair whose nodes do not exist, so solving first
// would find nothing.
void PointerAnalysisStrategy::run(AliasAnalysisImpl& aImpl) {
    initialize(aImpl);
    solve(aImpl);
}

// A type without a node gives null. A lookup never creates a node, so queries leave the map
// unchanged.
PointsToNodePtr PointerAnalysisStrategy::getNode(const AliasTypePtr& aType) const {
    auto it = fNodes.find(aType);
    return it == fNodes.end() ? PointsToNodePtr() : it->second;
}

bool PointerAnalysisStrategy::applyRule(PointsToNode& aLeft, const PointsToNodePtr& aRight,
                                        std::uint32_t aLeftLevel, std::uint32_t aRightLevel) {
    // Tested before the selector is computed, because a level outside the range could collide with
    // a valid pair: (0, 3) would give 3, the same as (1, 0).
    if (!hasRule(aLeftLevel, aRightLevel)) {
        client_assertion_failed(kPath, 134, "0");
        return false;
    }
    // With right levels 0 to 2, each pair gets its own number: *x = y has levels (1, 1), which
    // gives 4 and selects applyStore. The default stands for 5, that is *x = *y, and relies on
    // hasRule having turned other pairs away.
    switch (aLeftLevel * 3 + aRightLevel) {
    case 0:
        return aLeft.applyAddressOf(aRight);
    case 1:
        return aLeft.applyCopy(aRight);
    case 2:
        return aLeft.applyLoad(aRight);
    case 3:
        return aLeft.applyStoreAddress(aRight);
    case 4:
        return aLeft.applyStore(aRight);
    default:
        return aLeft.applyLoadStore(aRight);
    }
}

// False means either that nothing changed or that a side has no node; in both cases the pass loop
// can settle.
bool PointerAnalysisStrategy::applyConstraint(const AliasTypePtr& aLeft, const AliasTypePtr& aRight) {
    const PointsToNodePtr nl = getNode(aLeft->getBase());
    const PointsToNodePtr nr = getNode(aRight->getBase());
    if (!nl || !nr)
        return false;
    return applyRule(*nl, nr, aLeft->getDerefLevel(), aRight->getDerefLevel());
}

// Repeats full passes until one changes nothing, so the last pass only confirms the result. For a
// = b followed by b = &c, pass 1 gives c to b, pass 2 gives it to a, and pass 3 finds no change,
// leaving a count of 3.
void PointerAnalysisStrategy::solve(AliasAnalysisImpl& aImpl) {
    // The constraints do not change while solving, so the pairs are listed once; a pass applies them
    // all in the map's order.
    std::vector<std::pair<AliasTypePtr, AliasTypePtr>> pairs;
    for (const auto& [left, rights] : aImpl.constraints())
        for (const AliasTypePtr& right : rights)
            pairs.emplace_back(left, right);
    fLastSolvePasses = 0;
    for (bool changed = true; changed;) {
        changed = false;
        ++fLastSolvePasses;
        for (const auto& [left, right] : pairs)
            changed = applyConstraint(left, right) || changed;
    }
}

bool PointerAnalysisStrategy::isPointingTo(const AliasTypePtr& aFrom, const AliasTypePtr& aTo) const {
    const PointsToNodePtr from = getNode(aFrom);
    return from && from->pointsTo(getNode(aTo));
}

// Compares the type with every other one in the map and stops at the first alias. The type itself
// is skipped, as it would otherwise match itself, and so are dummy types.
bool PointerAnalysisStrategy::hasAlias(const AliasTypePtr& aType) const {
    for (const auto& entry : fNodes) {
        const AliasTypePtr& other = entry.first;
        if (other == aType || other->isDummyType())
            continue;
        if (areAliases(other, aType))
            return true;
    }
    return false;
}

// Needs no stored set: it asks about each node in turn, so it works for any strategy that can
// answer pointsTo, at the cost of one query per node.
void PointerAnalysisStrategy::collectPointees(const AliasTypePtr& aFrom,
                                              std::vector<AliasTypePtr>& aOut) const {
    for (const auto& entry : fNodes)
        if (isPointingTo(aFrom, entry.first))
            aOut.push_back(entry.first);
}

// ---- DOT files

std::string DotDumper::dotFileName(const std::string& aPrefix, const std::string& aBaseName) {
    // A prefix with a slash names its own directory: "out/run1." with "andersen.dot" gives
    // directory "out/" and stem "run1.andersen.dot". Without a slash the file goes to the log
    // directory. Only the stem passes through fileNamePart.
    const std::size_t slash = aPrefix.find_last_of('/');
    std::string dir;
    std::string stem = aPrefix + aBaseName;
    if (slash != std::string::npos) {
        dir = aPrefix.substr(0, slash + 1);
        stem = aPrefix.substr(slash + 1) + aBaseName;
    } else {
        dir = kqsv::debug::DebugLog::instance().logDirectory();
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
    }
    return dir + DebugService::fileNamePart(stem);
}

// A failed open is reported but not fatal: the later writes go to a failed stream and have no
// effect.
DotDumper::DotDumper(std::string aFileName) : fOut(aFileName, std::ios::out | std::ios::trunc) {
    if (!fOut.is_open())
        std::fprintf(stderr, "%s: open failed on %s; dump skipped\n", "CG::DotDumper", aFileName.c_str());
}

DotDumper::~DotDumper() {
    if (fOut.is_open())
        fOut.close();
}

void DotDumper::writeLine(const std::string& aLine) {
    fOut << aLine << std::endl;
}

void DotDumper::writeHeader() {
    writeLine("digraph G {");
}

void DotDumper::writeFooter() {
    writeLine("}");
}

void DotDumper::writeGraph(const PointsToNodeMap& /*aNodes*/) {}

// Fixes the frame of the file; a derived dumper supplies the middle by overriding writeGraph.
void DotDumper::dump(const PointsToNodeMap& aNodes) {
    writeHeader();
    writeGraph(aNodes);
    writeFooter();
}

// The label serves as the node's identity in the file and the name as the text shown. writeEdge
// refers to the same labels, so types with equal labels would merge into one node.
void DotDumper::writeNode(const AliasType& aType) {
    writeLine("\"" + aType.getLabel() + "\" [");
    writeNodeStyle();
    writeLine("label = \"" + aType.getName() + "\"");
    writeLine("];");
}

void DotDumper::writeEdge(const AliasType& aFrom, const AliasType& aTo) {
    writeLine("\"" + aFrom.getLabel() + "\" ->\"" + aTo.getLabel() + "\";");
}

} // namespace CG
