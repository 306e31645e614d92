// The whole-program range analysis facade: owns the engine, built in the caller's pool, and forwards
// every query to it.

#include "krav_xform/analysis/range/globalanalysis.hpp"

#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/globalanalysis";
} // namespace

GlobalAnalysis::GlobalAnalysis(MemPool* aPool, ReusePolicy* aPolicy, Array<Fcn*>* aEntryFcns, FcnFilter* aFcnFilter,
                               VarFilter* aVarFilter, ClientNodeInterp* aClient)
    : fPool(aPool) {
    void* block = mempool_alloc_fast(aPool, sizeof(GlobalAnalysisImpl));
    try {
        fImpl = new (block) GlobalAnalysisImpl(aPool, aPolicy, aFcnFilter, aVarFilter, aClient, aEntryFcns);
    } catch (...) {
        mempool_recycle(block);
        throw;
    }
}

GlobalAnalysis::~GlobalAnalysis() {
    poolDelete(fImpl);
}

void GlobalAnalysis::computeRanges() {
    fImpl->computeRanges();
}

RangeValue GlobalAnalysis::exprValueRangeCached(Expr* aExpr) {
    return fImpl->exprValueRangeCached(aExpr);
}

RangeValue GlobalAnalysis::exprRange(Node* aNode) {
    return fImpl->exprRange(aNode);
}

Range GlobalAnalysis::exprRangeCached(Node* aNode) {
    Expr* e = Expr::cast(aNode);
    if (!e) {
        client_assertion_failed(kFile, 82, "passedExpr");
        return Range::unknown();
    }
    return exprValueRangeCached(e).getUnitedRange();
}

RangeValue GlobalAnalysis::exprLValueRangeCached(Expr* aExpr) {
    return fImpl->exprLValueRangeCached(aExpr);
}

RangeValue GlobalAnalysis::useRangeOfDef(VarExpr* aDef) {
    return fImpl->useRangeOfDef(aDef);
}

RangeValue GlobalAnalysis::useRange(Node* aNode) {
    return fImpl->useRange(aNode);
}

RangeValue GlobalAnalysis::defRange(Node* aNode) {
    return fImpl->defRange(aNode);
}

RangeValue GlobalAnalysis::varRange(Var* aVar) {
    return fImpl->varRange(aVar);
}

RangeValue GlobalAnalysis::inputVarRange(Var* aVar) {
    return fImpl->inputVarRange(aVar);
}

RangeValue GlobalAnalysis::outputVarRange(Var* aVar) {
    return fImpl->outputVarRange(aVar);
}

Bool3 GlobalAnalysis::nodeOverflows(Node* aNode) {
    return fImpl->nodeOverflows(aNode);
}

IdMap<Var*, RangeValue>* GlobalAnalysis::getGlobalVariables() {
    return fImpl->getGlobalVariables();
}

void GlobalAnalysis::initGlobalVarRange(Var* aVar, RangeValue& aValue) {
    fImpl->initGlobalVarRange(aVar, aValue);
}

RangeValueFactory* GlobalAnalysis::getRangeValueFactory() {
    return fImpl->getRangeValueFactory();
}

LocalAnalysisCfgInfo* GlobalAnalysis::getCfgInfo(Fcn* aFcn) {
    return fImpl->getCfgInfo(aFcn);
}

void GlobalAnalysis::cleanCfgInfo() {
    fImpl->cleanCfgInfo();
}

bool GlobalAnalysis::isAnalyzableFcn(Fcn* aFcn) {
    return fImpl->isAnalyzableFcn(aFcn);
}

bool GlobalAnalysis::isClientNode(Node* aNode) {
    return fImpl->isClientNode(aNode);
}

bool GlobalAnalysis::isObtainedFromReuse(AbstractCallExpr* aCall) {
    return fImpl->isObtainedFromReuse(aCall);
}

void GlobalAnalysis::setEntryFcns(Array<Fcn*>* aEntryFcns) {
    fImpl->setEntryFcns(aEntryFcns);
}

} // namespace CG::analysis::range
