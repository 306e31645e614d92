#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"

#include <cstdint>

#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/optimization/eliminatesimpleifsimpl";

// The double readings of constants, remembered for one run: a constant's value never changes, and the
// loops of a function mostly share their bounds, whose exact reading is costly.
class BoundReadings {
  public:
    // Whether aConst has an exact double reading, which goes to aValue.
    bool read(const QuasiNumericConst* aConst, double& aValue) {
        const auto key = reinterpret_cast<std::uintptr_t>(aConst);
        Slot& slot = fSlots[((key >> 4) ^ (key >> 12)) % kSlots];
        if (slot.konst != aConst) {
            slot.konst = aConst;
            slot.fits = aConst->fitsInDouble();
            slot.value = slot.fits ? aConst->toDoubleDeprecated() : 0;
        }
        aValue = slot.value;
        return slot.fits;
    }

  private:
    static constexpr int kSlots = 64;
    struct Slot {
        const QuasiNumericConst* konst = nullptr;
        bool fits = false;
        double value = 0;
    };
    Slot fSlots[kSlots];
};

bool readBound(void* aReadings, const QuasiNumericConst* aConst, double& aValue) {
    return static_cast<BoundReadings*>(aReadings)->read(aConst, aValue);
}

bool isConstantCondition(Expr* aCond) {
    return ConstExpr::isa(CastExpr::isa(aCond) ? ExprTools::skipCasts(aCond) : aCond);
}

// Whether the if decides whether a cycle goes round again and its constant would keep it going.
bool keepsLoopGoing(IfStmt* aStmt, const StmtCycles& aCycles) {
    if (!aCycles.isCycleExit(aStmt))
        return false;
    ConstExpr* c = ConstExpr::cast(ExprTools::skipCasts(aStmt->condition()));
    QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    Stmt* chosen = q && q->isZero() ? aStmt->falseSucc() : aStmt->trueSucc();
    // Without the value (a cast may change it) both ways are possible.
    return !q || CastExpr::isa(aStmt->condition()) || aCycles.component(chosen) == aCycles.component(aStmt);
}

} // namespace

bool eliminateConstantIf(IfStmt* aStmt) {
    Expr* c = aStmt->condition();
    // In SSA form the phis of the if's merge take one operand per way in: without the if they would
    // be left without their merge.
    if (!isConstantCondition(c) || aStmt->cfg()->inSsaForm())
        return false;
    Const* k = nullptr;
    {
        CGI::Interp interp(aStmt->ctx(), 10, 0, nullptr);
        interp.set_allow_errors(false);
        k = interp.constant_fold_ez(c);
    }
    QuasiNumericConst* q = QuasiNumericConst::cast(k);
    if (!q) {
        client_assertion_failed(kPath, __LINE__, "QuasiNumericConst::isa(k)");
        return false;
    }
    Edge* in = aStmt->inEdge(0);
    Edge* chosen = q->isZero() ? aStmt->falseEdge() : aStmt->trueEdge();
    if (!in || !chosen)
        return false;
    cg_edge_connect_edges(in, chosen);
    aStmt->markForDeletion();
    return true;
}

namespace {

bool eliminateEmptyForLoop(ForEntryStmt* aStmt, BoundReadings& aReadings) {
    Edge* exit = aStmt->loopExitEdge();
    if (!exit)
        return false;
    if (!aStmt->indexVectorExpr()) {
        client_assertion_failed(kPath, __LINE__, "indexVectorExpr");
        return false;
    }
    Edge* entry = aStmt->loopEntryEdge();
    Expr* index = aStmt->indexExpr();
    Type* type = aStmt->indexType();
    // In SSA form the index has one definition, the loop's; a store beside it would be a second.
    if (!entry || !index || !type || aStmt->cfg()->inSsaForm() ||
        !aStmt->neverRunsBody(readBound, &aReadings))
        return false;
    // Entering the loop sets the index to the start even when the body never runs: the way around
    // keeps that store (the start is a constant that the index's type holds).
    CoreDomainTypeChecker checker(aStmt->ctx());
    NodeFactory nf(aStmt->cfg(), &checker);
    Expr* start = nf.cloneExpr(aStmt->indexStart());
    if (!start->type() || !start->type()->equals(type))
        start = nf.castExpr(start, type);
    ExprStmt* set = nf.exprStmt(nf.assignExpr(nf.cloneExpr(index), start));
    deriveTag(set, aStmt);
    aStmt->cfg()->insertStmt(entry, set);
    cg_edge_connect_edges(entry, exit);
    return true;
}

} // namespace

bool eliminateEmptyForLoop(ForEntryStmt* aStmt) {
    BoundReadings readings;
    return eliminateEmptyForLoop(aStmt, readings);
}

void eliminateSimpleIfs(Cfg* aCfg, ListedStmts* aListed) {
    if (aListed)
        *aListed = ListedStmts();
    if (!aCfg)
        return;
    const std::uint64_t before = aCfg->modCount();
    bool changed = false;
    MemPool* pool = mempool_create("simple ifs");
    {
        // A constant test that keeps a loop going round would leave the loop without a way out and the
        // end unreachable: such ifs stay. The cycles are found once, and only when a constant if exists.
        StmtCycles* cycles = nullptr;
        BoundReadings readings;
        for (Node* n = aCfg->firstNode(); n;) {
            Node* next = n->next();
            if (aListed && n->isStmt())
                aListed->fStmts.push_back(static_cast<Stmt*>(n));
            if (!n->markedForDeletion()) {
                if (IfStmt* s = IfStmt::cast(n)) {
                    if (isConstantCondition(s->condition())) {
                        if (!cycles)
                            cycles = new (pool) StmtCycles(aCfg, pool);
                        if (!keepsLoopGoing(s, *cycles))
                            changed = eliminateConstantIf(s) || changed;
                    }
                } else if (ForEntryStmt* f = ForEntryStmt::cast(n)) {
                    changed = eliminateEmptyForLoop(f, readings) || changed;
                }
            }
            n = next;
        }
        if (cycles)
            poolDelete(cycles);
    }
    mempool_destroy(pool);
    if (aListed)
        aListed->fLast = aCfg->lastNode();
    aCfg->makeCompact();
    if (changed)
        aCfg->makeCompactAndCollapseMergeCones();
    if (aListed) {
        aListed->fValid = aCfg->modCount() == before;
        if (!aListed->fValid)
            *aListed = ListedStmts();
    }
}

void EliminateSimpleIfsImpl::run() {
    if (fFcn)
        eliminateSimpleIfs(fFcn->cfg());
}

} // namespace CG

void cg_eliminate_simple_ifs(CG::Cfg* aCfg) {
    CG::eliminateSimpleIfs(aCfg);
}

KRAV_REGISTERED_FCN_TRANSFORM(EliminateSimpleIfs)
