#pragma once
// CG::PointerAnalysisStrategy: what a points-to strategy offers the alias analysis. The analysis hands
// it the gathered constraints (left alias type -> set of right alias types), lets it solve them and
// forwards its queries. The shared machinery: one points-to node per alias type, the six constraint
// rules of a node, a fixed-point solver over the constraints, and CG::DotDumper for the graph dumps.

#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "krav_xform/analysis/aliasanalysis/aliastype.hpp"

namespace CG {

class AliasAnalysisImpl;
class PointsToNode;
using PointsToNodePtr = boost::shared_ptr<PointsToNode>;

// Alias types are told apart by identity.
struct AliasTypePtrHash {
    std::size_t operator()(const AliasTypePtr& aType) const {
        return std::hash<const AliasType*>()(aType.get());
    }
};
using AliasTypeSet = std::unordered_set<AliasTypePtr, AliasTypePtrHash>;
using AliasConstraintMap = std::unordered_map<AliasTypePtr, AliasTypeSet, AliasTypePtrHash>;
using PointsToNodeMap = std::unordered_map<AliasTypePtr, PointsToNodePtr, AliasTypePtrHash>;

// One alias type in a strategy's graph. The rules return true when they changed the graph.
class PointsToNode {
  public:
    explicit PointsToNode(AliasTypePtr aType) : fType(std::move(aType)) {}
    PointsToNode(const PointsToNode&) = delete;
    PointsToNode& operator=(const PointsToNode&) = delete;
    virtual ~PointsToNode();

    virtual void addPointsTo(const PointsToNodePtr& aNode) = 0;
    virtual bool pointsTo(const PointsToNodePtr& aNode) const = 0;
    virtual bool applyCopy(const PointsToNodePtr& aNode) = 0;         // this = n
    virtual bool applyStore(const PointsToNodePtr& aNode) = 0;        // *this = n
    virtual bool applyLoad(const PointsToNodePtr& aNode) = 0;         // this = *n
    virtual bool applyLoadStore(const PointsToNodePtr& aNode) = 0;    // *this = *n
    virtual bool applyStoreAddress(const PointsToNodePtr& aNode) = 0; // *this = &n

    AliasTypePtr getAliasType() const { return fType; }
    // this = &n
    bool applyAddressOf(const PointsToNodePtr& aNode);

  private:
    AliasTypePtr fType;
};

class PointerAnalysisStrategy {
  public:
    PointerAnalysisStrategy() = default;
    PointerAnalysisStrategy(const PointerAnalysisStrategy&) = delete;
    PointerAnalysisStrategy& operator=(const PointerAnalysisStrategy&) = delete;
    virtual ~PointerAnalysisStrategy();

    virtual void initialize(AliasAnalysisImpl& aImpl);
    virtual void dumpDot(std::string aPrefix) = 0;
    // Applies every constraint again until a pass changes nothing.
    virtual void solve(AliasAnalysisImpl& aImpl);
    virtual bool isPointingTo(const AliasTypePtr& aFrom, const AliasTypePtr& aTo) const;
    virtual bool areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const = 0;
    virtual bool hasAlias(const AliasTypePtr& aType) const;
    // Appends every alias type of a node that aFrom may point to; the base asks isPointingTo of each.
    virtual void collectPointees(const AliasTypePtr& aFrom, std::vector<AliasTypePtr>& aOut) const;

    // initialize, then solve.
    void run(AliasAnalysisImpl& aImpl);
    PointsToNodePtr getNode(const AliasTypePtr& aType) const;
    bool hasNode(const AliasTypePtr& aType) const { return fNodes.count(aType) != 0; }
    void setNode(const AliasTypePtr& aType, PointsToNodePtr aNode) { fNodes[aType] = std::move(aNode); }
    PointsToNodeMap& getNodes() { return fNodes; }
    const PointsToNodeMap& getNodes() const { return fNodes; }
    // Passes the last solve made (the last one changed nothing).
    int lastSolvePasses() const { return fLastSolvePasses; }

  protected:
    // Applies the rule of the constraint's pair of dereference levels; true when it changed something.
    bool applyConstraint(const AliasTypePtr& aLeft, const AliasTypePtr& aRight);
    // The rule of levels (aLeftLevel, aRightLevel) on aLeft with aRight; a pair without a rule is
    // reported and changes nothing.
    static bool applyRule(PointsToNode& aLeft, const PointsToNodePtr& aRight, std::uint32_t aLeftLevel,
                          std::uint32_t aRightLevel);
    static bool hasRule(std::uint32_t aLeftLevel, std::uint32_t aRightLevel) {
        return aLeftLevel <= 1 && aRightLevel <= 2;
    }

  private:
    PointsToNodeMap fNodes;
    int fLastSolvePasses = 0;
};

// Writes one Graphviz file: header, the graph a subclass writes, footer.
class DotDumper {
  public:
    // aFileName as the caller made it (see dotFileName).
    explicit DotDumper(std::string aFileName);
    DotDumper(const DotDumper&) = delete;
    DotDumper& operator=(const DotDumper&) = delete;
    virtual void writeHeader();
    virtual void writeFooter();
    virtual ~DotDumper();
    virtual void writeGraph(const PointsToNodeMap& aNodes);

    void dump(const PointsToNodeMap& aNodes);
    bool isOpen() const { return fOut.is_open(); }

    // The file for a dump: a prefix that names a directory (it has a separator) keeps it and the rest
    // becomes part of the file name; one that does not writes into the debug log's directory. The file
    // name part never carries separators or runs of dots.
    static std::string dotFileName(const std::string& aPrefix, const std::string& aBaseName);

  protected:
    // One line, ended with a newline and a flush.
    void writeLine(const std::string& aLine);
    // The five lines of a node and the line of an edge.
    void writeNode(const AliasType& aType);
    // The style lines of a node; the base writes none.
    virtual void writeNodeStyle() {}
    void writeEdge(const AliasType& aFrom, const AliasType& aTo);

  private:
    std::ofstream fOut;
};

} // namespace CG
