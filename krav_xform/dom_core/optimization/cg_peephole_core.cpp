// The core peephole walk: every statement, each operand tree bottom-up to its fixpoint. A rewrite never
// enables a rule on an operand already visited except through the fixpoint loops, which re-run the
// dispatcher on every result, so one pass suffices. Rules only mark what they drop; one compaction at
// the end frees it.
#include <cstdint>
#include <optional>

#include "krav_xform/dom_core/service/prettyprintservice.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_rewrite.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/peephole/peepholecore.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace CG {

namespace {
// The rewrite records follow the pass's after-dump.
const bool kTraceRowSet =
    (PrettyPrintService::setTraceCategoryRow(
         PrettyPrintService::PeepholeCoreRow,
         PrettyPrintService::traceCategoryRow<transform::PeepholeCore, PeepholeCoreTraceTag>()),
     true);
} // namespace

Expr* cg_peephole_core_fixpoint(PHC_Env* aEnv, Expr* aExpr) {
    if (!aExpr)
        return nullptr;
    while (Expr* r = cg_peephole_core_expr(aEnv, aExpr))
        aExpr = r;
    return aExpr;
}

void cg_peephole_core_tree(PHC_Env* aEnv, Node* aExpr) {
    // Operand trees may nest far deeper than the host stack allows.
    KRAV_ON_DEEP_STACK(cg_peephole_core_tree(aEnv, aExpr));
    for (int i = 0, n = aExpr->numInData(); i < n; ++i) {
        Expr* op = Expr::cast(aExpr->inData(i));
        if (!op || op->markedForDeletion())
            continue;
        // Nothing in op's tree was rewritten yet.
        if (UseDefThroughRewrite* chains = aEnv->chainsWatch())
            chains->noteOperand(op);
        // Leaves (most operands) have nothing to walk, and most have no rules.
        if (op->numInData() > 0)
            cg_peephole_core_tree(aEnv, op);
        if (!cg_peephole_core_has_rules(op->op()))
            continue;
        Expr* r = cg_peephole_core_fixpoint(aEnv, op);
        if (r != op)
            aExpr->setInData(i, r);
    }
}

Expr* cg_peephole_core_simplify(PHC_Env* aEnv, Expr* aExpr) {
    if (!aExpr)
        return nullptr;
    cg_peephole_core_tree(aEnv, aExpr);
    return cg_peephole_core_fixpoint(aEnv, aExpr);
}

void cg_peephole_core_node(PHC_Env* aEnv, Stmt* aStmt) {
    aEnv->setInEdge(aStmt->numInEdges() > 0 ? aStmt->inEdge(0) : nullptr);
    cg_peephole_core_tree(aEnv, aStmt);
    aEnv->setInEdge(nullptr);
}

namespace {
// On a large program the walk meets each statement's operands cold (the passes before went through
// every other function since). A tree is made bottom-up, so its nodes mostly lie in the lines just
// below its root: those are fetched a few statements ahead.
constexpr int kPrefetchAhead = 8, kPrefetchLinesBelow = 6, kLine = 64, kListAhead = 4096;

void prefetchOperands(const Stmt* aStmt) {
    const Node* root = aStmt->numInData() > 0 ? aStmt->inData(0) : nullptr;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(root ? root : static_cast<const Node*>(aStmt));
    for (int l = -kPrefetchLinesBelow; l <= 1; ++l)
        __builtin_prefetch(
            reinterpret_cast<const void*>(at + static_cast<std::uintptr_t>(std::intptr_t(l) * kLine)));
}
} // namespace

int cg_peephole_core_fcn(Fcn* aFcn, analysis::range::LocalAnalysis* aRanges) {
    ScopeRecorder record(Prof::ALL_PROFILES, "cg_peephole_core_fcn", __FILE__, __LINE__);
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg)
        return 0;
    PHC_Env env(aFcn, aRanges, nullptr);
    // The rewrites let replaced trees go and mark nodes: on a graph compact now, the compaction after
    // them need not decide every expression.
    const std::uint64_t compactMark = cfg->compactionMark();
    // The rules keep every variable read and written where it was, mostly: the next pass need not
    // build the chains again then.
    UseDefThroughRewrite chains(aFcn);
    if (chains.active())
        env.setChainsWatch(&chains);
    auto visit = [&](Stmt* aStmt) {
        const int before = env.getTicks();
        chains.beginStmt();
        cg_peephole_core_node(&env, aStmt);
        chains.endStmt(aStmt, env.getTicks() != before);
        if (!chains.active())
            env.setChainsWatch(nullptr);
    };
    // The rules read and rewrite one statement's operand trees alone, so the statements may come in any
    // order. A walk over the edges meets every statement cold and waits for each in turn; the list lies
    // in memory in its own order, and read along it with the lines ahead asked for, the graph comes in
    // at the memory's pace. On a compact graph the list holds just the statements the start reaches,
    // but for an end it may not reach: one that holds operands is left to the walk from the start. What
    // the rewrites make is listed after the last node: expressions, which the walk stops before.
    if (compactMark != Cfg::kNoCompactionMark && !(cfg->end() && cfg->end()->numInData() > 0)) {
        Node* const last = cfg->lastNode();
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            __builtin_prefetch(reinterpret_cast<const char*>(n) + kListAhead);
            if (n->isStmt() && !n->markedForDeletion())
                visit(static_cast<Stmt*>(n));
            if (n == last)
                break;
        }
    } else {
        // Else the list is read along first all the same, and the walk and the rewrites find the graph
        // at hand; a graph too large for the cache would not stay in it, and its order is read from the
        // list anyway.
        if (cfg->numNodes() < Cfg::kNodeListOrderMin)
            for (const Node* n = cfg->firstNode(); n; n = n->next())
                __builtin_prefetch(reinterpret_cast<const char*>(n) + kListAhead);
        // On a large graph the order's tables come from a pool of the context: its cache serves them
        // from what it keeps of the last use-def build, which asked for the same tables. From the walk's
        // own pool (no cache) they took fresh pages, which then lay in the heap beside that kept memory
        // while the next pass ran.
        constexpr unsigned long long kOrderFromContextFrom = 1ull << 20;
        std::optional<ManagedCGPool> orderPool;
        if (mempool_held_bytes(cfg->pool()) >= kOrderFromContextFrom)
            orderPool.emplace(aFcn->ctx());
        Array<Stmt*>* order = cfg->topological(orderPool ? orderPool->pool() : env.pool());
        for (int i = 0, n = order->size(); i < n; ++i) {
            if (i + kPrefetchAhead < n)
                prefetchOperands(order->get(i + kPrefetchAhead));
            visit(order->get(i));
        }
        mempool_recycle(order);
    }
    if (env.getTicks()) {
        // The keeper takes what goes from the compaction's own pass over the list. The rules rewrite
        // operand trees and never touch a statement's edges.
        const bool cut = cfg->compactCutOff(
            compactMark, [&](Node* const* aRoots, std::size_t aCount) { chains.beforeCutOff(aRoots, aCount); },
            true);
        if (!cut) {
            chains.beforeCompaction();
            cfg->makeCompact();
        }
    }
    chains.afterCompaction();
    if (Prof::enabled())
        Prof::Top(env.getTicks());
    return env.getTicks();
}

namespace transform {

void PeepholeCore::processFcn(Fcn* aFcn) const {
    fTicks = cg_peephole_core_fcn(aFcn, fRanges);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(PeepholeCore)
