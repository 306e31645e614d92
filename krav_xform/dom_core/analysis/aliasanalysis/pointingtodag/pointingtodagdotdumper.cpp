// The pointing-to DAG as a Graphviz file: a cluster per node with alias types, a yellow record per
// empty node, a green node per pointer, compound edges between clusters.

#include <sstream>
#include <unordered_set>

#include <boost/lexical_cast.hpp>

#include "krav_xform/analysis/aliasanalysis/pointingtodag.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
// Turns the DAG into DOT text in one walk. Each pointer is written with an edge to the node it
// points at, and the nodes below that one follow breadth first, each written once along with its
// outgoing edges. Graph nodes and edges are separate statements tied together by id, so the edge
// writer must build exactly the ids that the node writers use. The suffix _1 marks a type drawn as
// a pointer and _0 one drawn as a pointee or an empty node.
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/pointingtodag/pointingtodagdotdumper";

std::string idOf(const void* aObject) {
    std::ostringstream out;
    out << aObject;
    return out.str();
}

std::string clusterOf(const PointingToDAGNode* aNode) {
    return "cluster_" + boost::lexical_cast<std::string>(static_cast<const void*>(aNode));
}

// The id of the node's first alias type, or of the node itself when it holds none.
std::string firstOf(const PointingToDAGNode* aNode) {
    // DOT edges join nodes, not clusters, so a node holding several types needs one of them as the
    // end of its edges. The caller adds the _0 suffix.
    const AliasTypeSet& types = aNode->getAliasTypes();
    return types.empty() ? idOf(aNode) : (*types.begin())->getLabel();
}
} // namespace

void PointingToDAG::dumpDot(const std::string& aPrefix) {
    PointingToDAGDotDumper dumper(aPrefix);
    dumper.dumpDag(*this);
}

PointingToDAGDotDumper::PointingToDAGDotDumper(std::string aPrefix)
    : DotDumper(dotFileName(aPrefix, "pointingToDAG.dot")) {}

void PointingToDAGDotDumper::writeHeader() {
    writeLine("digraph G {");
    // Without compound, Graphviz ignores the lhead and ltail attributes that writeEdge sets, and
    // edges would run on to the inner node.
    writeLine("compound=true;");
}

void PointingToDAGDotDumper::dumpDag(PointingToDAG& aDag) {
    writeHeader();
    writeBody(aDag);
    writeFooter();
}

void PointingToDAGDotDumper::writeBody(PointingToDAG& aDag) {
    // Shared by all pointers: a node that two pointers reach is written during the first walk, and
    // the second pointer adds only its own edge to it.
    std::unordered_set<PointingToDAGNode*> visited;
    std::vector<PointingToDAGNode*> queue;
    for (const auto& [pointer, node] : aDag.pointingToNodes()) {
        writeAliasTypeNode(*pointer, true);
        writeEdge(pointer.get(), nullptr, node);
        queue.assign(1, node);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            PointingToDAGNode* m = queue[head];
            // The check comes when a node is taken, not when it is queued, so a child with two
            // parents may be queued twice but is written once.
            if (!visited.insert(m).second)
                continue;
            writeNode(m);
            writeChildEdges(m, queue);
        }
    }
}

void PointingToDAGDotDumper::writeAliasTypeNode(const AliasType& aType, bool aIsPointer) {
    writeLine("\"" + aType.getLabel() + "_" + (aIsPointer ? "1" : "0") + "\" [");
    writeLine("color=lightgreen,");
    writeLine("style=filled,");
    writeLine("label = \"" + aType.getName() + "\"");
    writeLine("];");
}

void PointingToDAGDotDumper::writeEdge(const AliasType* aSource, PointingToDAGNode* aSourceNode,
                                       PointingToDAGNode* aDestination) {
    if (aDestination == nullptr) {
        client_assertion_failed(kPath, 89, "aDestinationCluster != nullptr");
        return;
    }
    std::string line = "\"";
    // With a source node the edge starts at a pointee (_0), without one at a pointer (_1); aSource
    // may be null only in the first case.
    line += aSourceNode ? firstOf(aSourceNode) + "_0" : aSource->getLabel() + "_1";
    line += "\"->\"" + firstOf(aDestination) + "_0\" [lhead=" + clusterOf(aDestination);
    if (aSourceNode)
        line += " ,ltail=" + clusterOf(aSourceNode);
    line += "];";
    writeLine(line);
}

std::string PointingToDAGDotDumper::writeNode(PointingToDAGNode* aNode) {
    if (aNode->getAliasTypes().empty()) {
        writeEmptyNode(aNode);
        return idOf(aNode);
    }
    writeClusterHeader(aNode);
    for (const AliasTypePtr& t : aNode->getAliasTypes())
        writeAliasTypeNode(*t, false);
    writeLine("}");
    return firstOf(aNode);
}

void PointingToDAGDotDumper::writeClusterHeader(PointingToDAGNode* aNode) {
    if (aNode->getAliasTypes().empty())
        client_assertion_failed(kPath, 132, "!aliasTypesInNode.empty()");
    writeLine("subgraph " + clusterOf(aNode) + " {");
}

void PointingToDAGDotDumper::writeEmptyNode(PointingToDAGNode* aNode) {
    writeLine("\"" + idOf(aNode) + "_0\" [");
    writeLine("color=yellow,");
    writeLine("style=filled,");
    writeLine("shape=record,");
    writeLine("label = \"#\"");
    writeLine("];");
}

void PointingToDAGDotDumper::writeChildEdges(PointingToDAGNode* aNode, std::vector<PointingToDAGNode*>& aQueue) {
    for (PointingToDAGNode* c : aNode->getChildNodes()) {
        // Queued for writeBody, which writes the child later; DOT accepts an edge that names a
        // node before its own statement.
        aQueue.push_back(c);
        writeEdge(nullptr, aNode, c);
    }
}

} // namespace CG
