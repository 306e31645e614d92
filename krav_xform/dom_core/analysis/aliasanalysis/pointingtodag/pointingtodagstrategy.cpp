// The pointing-to-DAG strategy: queries by reachability, and the alias-unsafe marks of a function.

#include "krav_xform/analysis/aliasanalysis/pointingtodagstrategy.hpp"

#include <map>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
// Answers points-to questions by walking the DAG from the node a pointer points at: its pointees
// are the types in the nodes reachable from there, and two pointers alias when their walks meet.
// Solving hands the DAG to a builder, and the queries read what that leaves behind. The marking
// pass uses the same walks to clear the alias-safe flag on variables of one function.
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/pointingtodag/pointingtodagstrategy";

void markUnsafe(Var* aVar) {
    if (aVar && aVar->isAliasSafe())
        aVar->setAliasSafe(false);
}
} // namespace

void PointingToDAGStrategy::dumpDot(std::string aPrefix) {
    fDag.dumpDot(aPrefix);
}

void PointingToDAGStrategy::solve(AliasAnalysisImpl& aImpl) {
    // The builder also takes the strategy because it reads the previous pointees through
    // getPointees before it clears the DAG, so solving again builds on the valid results of the
    // last solve.
    PointingToDAGBuilder builder(&fDag, this);
    builder.build(aImpl);
    fLastBuildPasses = builder.passes();
    fLastBuildSteps = builder.steps();
}

AliasTypeSet PointingToDAGStrategy::getPointees(const AliasTypePtr& aPointer) const {
    return dag().reachableTypes(fDag.getPointingToNode(aPointer));
}

void PointingToDAGStrategy::collectPointees(const AliasTypePtr& aFrom, std::vector<AliasTypePtr>& aOut) const {
    for (const AliasTypePtr& t : getPointees(aFrom))
        aOut.push_back(t);
}

bool PointingToDAGStrategy::isPointingTo(const AliasTypePtr& aPointer, const AliasTypePtr& aPointee) const {
    PointingToDAGNode* from = fDag.getPointingToNode(aPointer);
    PointingToDAGNode* to = fDag.getContainingNode(aPointee);
    return from && to && dag().isReachable(from, to);
}

bool PointingToDAGStrategy::areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const {
    PointingToDAGNode* n1 = fDag.getPointingToNode(aType1);
    PointingToDAGNode* n2 = fDag.getPointingToNode(aType2);
    // A pointer without a pointing-to node has no known pointees, so it aliases nothing.
    if (!n1 || !n2)
        return false;
    PointingToDAGNode::NodeSet below1, below2;
    searchFrom(dag(), n1, below2, below1); // no targets: collects what lies below the first
    // If the first pointer reaches nodes A and S and the second B and S, below1 holds A and S
    // after the first walk, and this one finds S among its targets.
    return searchFrom(dag(), n2, below1, below2);
}

bool PointingToDAGStrategy::hasAlias(const AliasTypePtr& aType) const {
    PointingToDAGNode* n = fDag.getPointingToNode(aType);
    return n && (!n->getChildNodes().empty() || !n->getParentNodes().empty());
}

void PointingToDAGStrategy::markAliasUnsafePointers(const AliasTypeSet& aFcnTypes, const GlobalVarSet* aGlobals) {
    // Node (by address) -> the function's types that reach it.
    std::map<PointingToDAGNode*, std::vector<const AliasTypePtr*>> reachedBy;
    // The base visitor does nothing at a node; the walk is run only to fill visited.
    PointingToDAGVisitor walker(&fDag);
    PointingToDAGNode::NodeSet visited;
    for (const AliasTypePtr& p : aFcnTypes) {
        PointingToDAGNode* root = fDag.getPointingToNode(p);
        if (!root)
            continue;
        // Each pointer needs its own reach: nodes left from the one before would be credited to
        // this one in reachedBy.
        visited.clear();
        fDag.traverse(walker, root, visited, PointingToDAG::Direction::Children);
        Var* ptrVar = p->getVar();
        if (!ptrVar) {
            client_assertion_failed(kPath, 22, "ptrVar != nullptr");
            continue;
        }
        for (PointingToDAGNode* m : visited) {
            reachedBy[m].push_back(&p);
            for (const AliasTypePtr& t : m->getAliasTypes()) {
                // A location nobody can name may be any variable the function sees.
                if (t->isShared()) {
                    markUnsafe(ptrVar);
                    continue;
                }
                Var* v = t->getVar();
                if (!v)
                    continue;
                // The pointee counts if the function itself uses it, or if it is a global listed
                // in aGlobals; with a null aGlobals only the first test can hold. Both sides are
                // marked, since an access through the pointer touches the variable behind its
                // back.
                if (aFcnTypes.count(t) ||
                    (v->isGlobal() && aGlobals && aGlobals->containsVarInCategory(v, VariableModRefInfo::Any))) {
                    markUnsafe(ptrVar);
                    markUnsafe(v);
                }
            }
        }
    }
    // Two pointers that reach one node may address the same location even if the function never
    // names it. A node reached by p and q marks both; one reached by p alone marks nothing here.
    // The map's address order does not matter, as marks only go from safe to unsafe.
    for (const auto& [node, types] : reachedBy) {
        if (types.size() < 2)
            continue;
        for (const AliasTypePtr* t : types) {
            Var* v = (*t)->getVar();
            if (!v) {
                client_assertion_failed(kPath, 41, "ptrVar != nullptr");
                continue;
            }
            markUnsafe(v);
        }
    }
}

} // namespace CG
