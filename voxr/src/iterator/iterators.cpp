// Statement iterator, visitation markers and the output-variable iterator.

#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/expriterator.hpp"
#include "voxr/iterator/exproutputvariterator.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/iterator/visitation.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {

// Marks live in a private bit of the node's flag word, so marking costs no memory and no lookup.
class FlagVisitationMarker final : public VisitationMarker {
  public:
    static constexpr std::uint32_t kBit = 1u << 2;
    bool isMarked(const Node* aNode) const override { return (aNode->rawFlags() & kBit) != 0; }
    void mark(Node* aNode) override { aNode->setRawFlags(kBit); }
    void clear(Node* aNode) override { aNode->clearRawFlags(kBit); }
};

} // namespace

VisitationMarker* VisitationManager::getVisitation(Stmt* aStmt) {
    return new (aStmt->cfg()->pool()) FlagVisitationMarker();
}

StmtIterator::StmtIterator(Cfg* aCfg) {
    if (aCfg)
        fOrder = aCfg->topological(aCfg->pool());
}

StmtIterator::StmtIterator(Fcn* aFcn) : StmtIterator(aFcn ? aFcn->cfg() : nullptr) {}

namespace {
struct Within {
    const Pst* fTree;
    const Region* fRegion;
};
bool insideRegion(const Stmt* aStmt, const void* aWithin) {
    const Within* w = static_cast<const Within*>(aWithin);
    for (const Region* r = w->fTree->enclosingRegion(aStmt); r; r = r->parent())
        if (r == w->fRegion)
            return true;
    return false;
}
} // namespace

StmtIterator::StmtIterator(Region* aRegion) {
    // The tree once: a region finds it through its ancestors.
    const Within within{aRegion ? aRegion->pst() : nullptr, aRegion};
    Stmt* entry = aRegion ? aRegion->entryStmt() : nullptr;
    if (entry && within.fTree && insideRegion(entry, &within))
        fOrder = entry->cfg()->topologicalWithin(entry->cfg()->pool(), entry, insideRegion, &within);
}

StmtIterator::StmtIterator(Stmt* aEntry, Stmt* aExit) {
    if (aEntry)
        fOrder = aEntry->cfg()->topologicalSegment(aEntry->cfg()->pool(), aEntry, aExit);
}

StmtIterator::StmtIterator(Edge* aFrom, Edge* aTo) {
    if (!aFrom || !aTo)
        return;
    // An edge straight from one end to the other holds no statement.
    if (aFrom == aTo)
        fOrder = new (aFrom->cfg()->pool()) Array<Stmt*>(aFrom->cfg()->pool(), 0);
    else
        fOrder = aFrom->cfg()->topologicalSegment(aFrom->cfg()->pool(), aFrom->dst(), aTo->src());
}

StmtIterator::~StmtIterator() {
    poolDelete(fOrder);
}

// ---- output variables

bool ExprOutputVarIterator::isDef(const VarExpr* aVar) {
    const Node* n = aVar;
    for (;;) {
        const Node* consumer = n->outData();
        const int slot = n->outDataDstIndex();
        if (!consumer)
            return false;
        if (AssignExpr::isa(consumer))
            return slot == 0;
        if (const MultiOutputCallExpr* call = MultiOutputCallExpr::cast(consumer))
            return call->isOutputIndex(slot);
        const bool forwards = ((MatrixSubExpr::isa(consumer) || StructMemberExpr::isa(consumer) ||
                                MatrixReshapeRefExpr::isa(consumer)) &&
                               slot == 0) ||
                              CastExpr::isa(consumer);
        if (!forwards)
            return false;
        n = consumer;
    }
}

ExprOutputVarIterator::ExprOutputVarIterator(MemPool* aPool, Expr* aExpr) {
    fVars = new (aPool) GrowableArray<VarExpr*>(aPool);
    collect(aExpr);
}

ExprOutputVarIterator::ExprOutputVarIterator(MemPool* aPool, Stmt* aStmt) {
    fVars = new (aPool) GrowableArray<VarExpr*>(aPool);
    if (!ExprStmt::isa(aStmt)) {
        client_assertion_failed("voxr/export/include/voxr/iterator/exproutputvariterator", 105,
                                "ExprStmt::isa(s)");
        return;
    }
    collect(ExprStmt::cast(aStmt)->expr());
}

ExprOutputVarIterator::~ExprOutputVarIterator() {
    poolDelete(fVars);
}

void ExprOutputVarIterator::collect(Expr* aExpr) {
    if (!aExpr)
        return;
    Expr* root = nullptr;
    if (MultiOutputCallExpr::isa(aExpr) || AssignExpr::isa(aExpr))
        root = aExpr;
    else if (AssignExpr::isa(aExpr->outData()))
        root = Expr::cast(aExpr->outData()->inData(0));
    if (!root)
        return;
    for (ExprIterator<VarExpr> it(root); it.hasCurrent(); it.advance())
        if (isDef(it.current()))
            fVars->append(it.current());
}

} // namespace CG
