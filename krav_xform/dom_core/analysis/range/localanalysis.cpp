// The range analysis of one function on its own: owns a pool, the function's control-flow
// information, a factory and the engine, and forwards every query to the engine.

#include "krav_xform/analysis/range/localanalysis.hpp"

#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis::range {

namespace {
// Runs the range analysis of one function from set-up to stored results and answers queries about
// expressions, definitions, uses and variables. Construction places the control-flow information,
// the factory and the engine in a private pool, and computeRanges then drives the engine through
// its phases. The control-flow information is given up at the end of that run, while the engine
// and the factory live on until destruction. Queries that return a Range are the united form of
// the RangeValue the engine gives.
constexpr const char* kFile = "dom_core/analysis/range/localanalysis";
} // namespace

// Building the control-flow information inserts constraint assignments into the function's graph,
// so the function stays edited until that information is deleted.
LocalAnalysis::LocalAnalysis(Const* aFcn, bool aNoSaturation) : fCtx(aFcn->ctx()) {
    fPool = cg_pool_create_(fCtx, kFile, 12);
    // Nothing edits or updates the chains of an analysis of one function: they are kept packed.
    fCfgInfo = LocalAnalysisCfgInfo::create(fPool, Fcn::cast(aFcn), nullptr, true);
    fFactory = new (mempool_alloc_fast(fPool, sizeof(RangeValueFactory))) RangeValueFactory(fPool);
    fImpl = new (mempool_alloc_fast(fPool, sizeof(LocalAnalysisImpl)))
        LocalAnalysisImpl(fFactory, aFcn, fCfgInfo, aNoSaturation);
    fImpl->setClientNodeInterp(DefaultClientNodeInterp::instance());
}

// The engine goes first because it was built on the other two. The objects were placed in the
// pool, so their destructors must run before the pool itself is destroyed.
LocalAnalysis::~LocalAnalysis() {
    if (fImpl)
        poolDelete(fImpl);
    if (fFactory)
        poolDelete(fFactory);
    if (fCfgInfo)
        poolDelete(fCfgInfo);
    cg_pool_destroy(fCtx, fPool);
}

// The order matters: narrowing refines what widening reached, and the engine lets go of the
// control-flow information before it is deleted here.
void LocalAnalysis::computeRanges() {
    fImpl->computeWidening();
    fImpl->computeNarrowing();
    fImpl->releaseIterationState();
    fImpl->finishAnalysis();
    // The flattened chains go before the kept values take their records.
    fImpl->releaseComputationState();
    fImpl->keepLastEvaluatedValues();
    fImpl->releaseCfgInfo();
    poolDelete(fCfgInfo);
    // The pointer is cleared so that the destructor does not delete it a second time. The deletion
    // has already taken the constraint assignments back out of the graph.
    fCfgInfo = nullptr;
}

RangeValue LocalAnalysis::exprValueRangeCached(Expr* aExpr) {
    return fImpl->exprValueRangeCached(aExpr);
}

// For a matrix expression this gives one range over all its elements.
Range LocalAnalysis::exprRangeCached(Node* aNode) {
    return fImpl->exprValueRangeCached(Expr::cast(aNode)).getUnitedRange();
}

RangeValue LocalAnalysis::useRangeOfDef(VarExpr* aDef) {
    return fImpl->useRangeOfDef(aDef);
}

RangeValue LocalAnalysis::varRange(Var* aVar) {
    if (!Var::isa(aVar)) {
        client_assertion_failed(kFile, 89, "Var::isa(aVar)");
        // After the report the caller gets a default-constructed value, and the engine is not
        // asked.
        return RangeValue();
    }
    return fImpl->varRange(aVar);
}

RangeValue LocalAnalysis::varRangeValue(Var* aVar) {
    if (!Var::isa(aVar)) {
        client_assertion_failed(kFile, 95, "Var::isa(aVar)");
        return RangeValue();
    }
    return fImpl->varRange(aVar);
}

Bool3 LocalAnalysis::nodeOverflows(Node* aNode) {
    return fImpl->nodeOverflows(aNode);
}

void LocalAnalysis::treeEdited(Node* aConsumer) {
    fImpl->forgetKeptAbove(aConsumer);
}

void LocalAnalysis::keepLastEvaluations() {
    fImpl->keepLastEvaluations();
}

RangeValue LocalAnalysis::defRangeValue(Node* aDef, Var* aDefVar) {
    return fImpl->defRange(aDef, aDefVar);
}

// Goes through defRangeValue, so both forms rest on the same engine result.
Range LocalAnalysis::defRange(Node* aDef, Var* aDefVar) {
    return defRangeValue(aDef, aDefVar).getUnitedRange();
}

RangeValue LocalAnalysis::useRangeValue(Node* aUse) {
    return fImpl->useRangeAt(VarExpr::cast(aUse));
}

Range LocalAnalysis::useRange(Node* aUse) {
    return useRangeValue(aUse).getUnitedRange();
}

bool LocalAnalysis::pp_ez(const char* aFileName) {
    return fImpl->pp_ez(aFileName);
}

} // namespace CG::analysis::range
