/*
 * Collects the nodes of a region with one entry and one exit, and copies them within the same
 * graph. A region is given its bounds first, then compute() fills it with the statements between
 * them and their operand trees. The clone makes a copy of each collected node, records the pair in
 * a map, and then uses that map to rebuild the edges and find the new bounds. The map outlives the
 * call unless the DropMap option is set, so originals can be looked up afterwards.
 */
#include "krav_xform/dom_core/utility/cg_region_clone.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/utility/cg_region_clone";
} // namespace

SESERegion::SESERegion(MemPool* aPool) : fPool(aPool), fNodes(aPool), fNodeSet(aPool, 5) {}

// The region starts at the statement the in-edge leads to and ends at the one the out-edge leaves,
// with that edge's out slot as exit index. A null edge gives a null bound, and compute() then
// collects nothing.
SESERegion::SESERegion(MemPool* aPool, Edge* aInEdge, Edge* aOutEdge) : SESERegion(aPool) {
    init(aInEdge ? aInEdge->dst() : nullptr, aOutEdge ? aOutEdge->src() : nullptr,
         aOutEdge ? aOutEdge->srcOutIndex() : -1);
}

SESERegion::~SESERegion() = default;

void SESERegion::init(Stmt* aEntry, Stmt* aExit, int aExitIndex) {
    fEntry = aEntry;
    fExit = aExit;
    fExitIndex = aExitIndex;
}

void SESERegion::addNode(Node* aNode) {
    if (aNode && !fNodeSet.contains(aNode)) {
        fNodeSet.put(aNode, aNode);
        fNodes.append(aNode);
    }
}

void SESERegion::addExprTree(Node* aNode) {
    // A node already in the set ends the descent, so a shared operand tree is walked once. This
    // takes its operands to be in the set as well.
    if (!aNode || fNodeSet.contains(aNode))
        return;
    addNode(aNode);
    for (int i = 0; i < aNode->numInData(); ++i)
        addExprTree(aNode->inData(i));
}

void SESERegion::compute() {
    if (!fEntry || !fExit)
        return;
    for (StmtIterator it(fEntry, fExit, fExitIndex); it.hasCurrent(); it.advance()) {
        Stmt* s = it.current();
        addNode(s);
        for (int i = 0; i < s->numInData(); ++i)
            addExprTree(s->inData(i));
    }
}

RegionClone::RegionClone(Cfg* aCfg, CloneOptions aOptions)
    : fOptions(aOptions), fPool(cg_pool_create(aCfg->ctx())), fCfg(aCfg), fCtx(aCfg->ctx()) {}

RegionClone::~RegionClone() {
    // The map lives in fPool, so it has to be deleted before the pool goes.
    if (fPropClonedObj)
        poolDelete(fPropClonedObj);
    cg_pool_destroy(fCtx, fPool);
}

CG_Obj* RegionClone::get_cloned_object(CG_Obj* aOriginal) {
    CG_Obj* copy = nullptr;
    return fPropClonedObj && aOriginal && fPropClonedObj->get(aOriginal, copy) ? copy : nullptr;
}

// Needs the map to exist already; cloneRegion creates it before the first call.
Node* RegionClone::cloneNode(Node* aNode) {
    Node* copy = create_node_like(fCfg, aNode);
    copy->derivedFrom(aNode);
    fPropClonedObj->put(aNode, copy);
    return copy;
}

void RegionClone::connectStmtInEdges(Stmt* aStmt, const SESERegion& aRegion) {
    Stmt* copy = Stmt::cast(get_cloned_node(aStmt));
    if (!copy)
        return;
    for (int i = 0; i < aStmt->numInEdges(); ++i) {
        Edge* e = aStmt->inEdge(i);
        if (!e || !aRegion.contains(e->src()))
            continue;
        // Edges from outside the region stay open on the copy.
        if (Stmt* src = Stmt::cast(get_cloned_node(e->src())))
            cg_edge_create(fCfg, src, e->srcOutIndex(), copy, i);
    }
}

void RegionClone::cloneRegion(const SESERegion& aSource, SESERegion& aTarget) {
    // A map kept from an earlier call blocks a second clone with this object; under DropMap it is
    // null again by now.
    if (fPropClonedObj) {
        client_assertion_failed(kPath, 120, "fPropClonedObj == 0");
        return;
    }
    fPropClonedObj = new (fPool) IdMap<CG_Obj*, CG_Obj*>(fPool);
    const GrowableArray<Node*>& nodes = aSource.nodes();
    // Every node is copied before anything is connected, because an edge may come from a statement
    // later in the list, as a loop's back edge does.
    for (int i = 0; i < nodes.size(); ++i)
        aTarget.addNode(cloneNode(nodes.get(i)));
    for (int i = 0; i < nodes.size(); ++i) {
        Node* original = nodes.get(i);
        if (original->isStmt())
            connectStmtInEdges(Stmt::cast(original), aSource);
        node_copy_properties(get_cloned_node(original), original);
        // An operand from outside the region has no copy; the copy reads the same operand tree
        // rather than an empty slot, so the copied region stays a complete expression.
        Node* copy = get_cloned_node(original);
        for (int k = 0; k < original->numInData(); ++k) {
            Node* operand = original->inData(k);
            if (operand && !aSource.contains(operand) && !copy->inData(k))
                if (Expr* e = Expr::cast(operand))
                    copy->setInData(k, e->clone());
        }
    }
    // The new bounds are looked up through the map, so this must come before the map is dropped.
    aTarget.init(Stmt::cast(get_cloned_node(aSource.entry())), Stmt::cast(get_cloned_node(aSource.exit())),
                 aSource.exitIndex());
    if (fOptions == DropMap) {
        poolDelete(fPropClonedObj);
        fPropClonedObj = nullptr;
    }
}

} // namespace CG
