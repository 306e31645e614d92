#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/optimization/boundreadings.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_bypass.hpp"
#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/loopbounds.hpp"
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

bool isConstantCondition(Expr* aCond) {
    return ConstExpr::isa(CastExpr::isa(aCond) ? ExprTools::skipCasts(aCond) : aCond);
}

} // namespace

namespace {

// The edge a constant if takes, or none when the if is not one or cannot be bypassed.
Edge* constantIfChoice(IfStmt* aStmt) {
    Expr* c = aStmt->condition();
    // In SSA form the phis of the if's merge take one operand per way in: without the if they would
    // be left without their merge.
    if (!isConstantCondition(c) || aStmt->cfg()->inSsaForm())
        return nullptr;
    Const* k = nullptr;
    {
        CGI::Interp interp(aStmt->ctx(), 10, 0, nullptr);
        interp.set_allow_errors(false);
        k = interp.constant_fold_ez(c);
    }
    QuasiNumericConst* q = QuasiNumericConst::cast(k);
    if (!q) {
        client_assertion_failed(kPath, __LINE__, "QuasiNumericConst::isa(k)");
        return nullptr;
    }
    Edge* chosen = q->isZero() ? aStmt->falseEdge() : aStmt->trueEdge();
    return aStmt->inEdge(0) && chosen ? chosen : nullptr;
}

void bypassIf(IfStmt* aStmt, Edge* aChosen) {
    cg_edge_connect_edges(aStmt->inEdge(0), aChosen);
    aStmt->markForDeletion();
}

// The out-port each if of a set takes (-1 for none), found by the if's serial: a table by serial would
// span the graph's nodes up to the last if, four bytes each, for the few ifs a pass finds constant.
class IfPorts {
  public:
    explicit IfPorts(std::size_t aIfs) {
        std::size_t size = 16;
        while (size < 2 * aIfs)
            size *= 2;
        fSlots.assign(size, Slot{kNone, -1});
        fMask = size - 1;
    }
    void set(const IfStmt* aIf, int aPort) { slot(aIf->serial()).port = aPort; }
    int get(const Stmt* aStmt) const {
        if (!IfStmt::isa(aStmt))
            return -1;
        const unsigned serial = aStmt->serial();
        for (std::size_t i = hash(serial);; i = (i + 1) & fMask) {
            if (fSlots[i].serial == serial)
                return fSlots[i].port;
            if (fSlots[i].serial == kNone)
                return -1;
        }
    }

  private:
    static constexpr unsigned kNone = ~0u;
    struct Slot {
        unsigned serial;
        int port;
    };
    std::size_t hash(unsigned aSerial) const { return (aSerial * 0x9e3779b1u) & fMask; }
    // Every if of the set takes its slot once: the table is sized for all of them at half load.
    Slot& slot(unsigned aSerial) {
        std::size_t i = hash(aSerial);
        while (fSlots[i].serial != aSerial && fSlots[i].serial != kNone)
            i = (i + 1) & fMask;
        fSlots[i].serial = aSerial;
        return fSlots[i];
    }
    std::vector<Slot> fSlots;
    std::size_t fMask = 0;
};

// Whether every statement reached from the start still reaches the end with the ifs bypassed whose
// chosen out-ports aPort holds (-1 for the rest).
bool leavesEveryWayOut(Cfg* aCfg, const IfPorts& aPort, EndReachWalk& aWork) {
    return everyReachedStmtReachesEnd(aCfg, [&](const Stmt* aStmt) { return aPort.get(aStmt); },
                                      [](Stmt*, int) {}, aWork);
}

// Bypasses the constant ifs of aIfs (with the out-ports they take) that leave every way out of the
// graph: all at once when that holds for all, else one by one in order, each kept only if it does. The
// ports were read before the walk's other edits; the edges are looked up again now, since bypassing an
// empty loop after an if may have put another edge at that port.
bool bypassConstantIfs(Cfg* aCfg, std::vector<std::pair<IfStmt*, int>>& aIfs, UseDefThroughBypass* aChains) {
    if (aIfs.empty())
        return false;
    IfPorts port(aIfs.size());
    auto setPort = [&](IfStmt* aIf, int aPort) { port.set(aIf, aPort); };
    EndReachWalk work;
    for (const auto& [s, k] : aIfs)
        setPort(s, k);
    if (!leavesEveryWayOut(aCfg, port, work)) {
        // Some fold closes a loop for good: keep the ifs that do, in order. When the graph as it is
        // passes, an if off its cycles cannot cut a way out whatever was kept before it: only the ifs on
        // a cycle are walked.
        for (const auto& [s, k] : aIfs)
            setPort(s, -1);
        const bool passes = leavesEveryWayOut(aCfg, port, work);
        std::vector<char> mayCut;
        for (const auto& p : aIfs)
            mayCut.push_back(!passes || work.onCycle(p.first));
        std::vector<std::pair<IfStmt*, int>> kept;
        for (std::size_t i = 0; i < aIfs.size(); ++i) {
            const auto& p = aIfs[i];
            setPort(p.first, p.second);
            if (!mayCut[i]) {
                kept.push_back(p);
                continue;
            }
            if (leavesEveryWayOut(aCfg, port, work))
                kept.push_back(p);
            else
                setPort(p.first, -1);
        }
        aIfs.swap(kept);
    }
    if (aChains) {
        // The chains follow the ifs that go; one that stays after all changes what they are.
        for (const auto& [s, k] : aIfs)
            if (!s->outEdge(k) || !s->inEdge(0))
                aChains->giveUp();
        if (!aIfs.empty())
            aChains->beforeBypass(aIfs);
    }
    bool changed = false;
    for (const auto& [s, k] : aIfs)
        if (Edge* chosen = s->outEdge(k); chosen && s->inEdge(0)) {
            bypassIf(s, chosen);
            changed = true;
        }
    return changed;
}

} // namespace

bool eliminateConstantIf(IfStmt* aStmt) {
    Edge* chosen = constantIfChoice(aStmt);
    if (!chosen)
        return false;
    bypassIf(aStmt, chosen);
    return true;
}

namespace {

// aLoopsEnd, when given, takes whether the loop ends, where its bounds were read.
bool eliminateEmptyForLoop(ForEntryStmt* aStmt, BoundReadings& aReadings,
                           std::vector<std::pair<unsigned, bool>>* aLoopsEnd = nullptr) {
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
    if (!entry || !index || !type || aStmt->cfg()->inSsaForm())
        return false;
    bool finite = false;
    if (!cg_for_never_runs_body(aStmt, &BoundReadings::readInto, &aReadings, finite)) {
        if (aLoopsEnd)
            aLoopsEnd->emplace_back(aStmt->serial(), finite);
        return false;
    }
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

constexpr std::uintptr_t kColdWalkAhead = 4096; // bytes

void eliminateSimpleIfs(Cfg* aCfg, ListedStmts* aListed, UseDefThroughBypass* aChains) {
    if (aListed)
        *aListed = ListedStmts();
    if (!aCfg)
        return;
    const std::uint64_t before = aCfg->modCount();
    // The bypasses and the empty loops' removal only cut statements off (the ifs marked): on a graph
    // compact now, the compaction after them need not decide every expression.
    const std::uint64_t compactMark = aCfg->compactionMark();
    bool changed = false;
    {
        // A constant test that keeps a loop going round would leave the loop without a way out and the
        // end (or the rest of an outer loop) unreachable: such ifs stay. They are weighed together after
        // the walk, which bypasses nothing else that depends on them.
        std::vector<std::pair<IfStmt*, int>> ifs;
        BoundReadings readings;
        for (Node* n = aCfg->firstNode(); n;) {
            Node* next = n->next();
            // The pass's first walk over the function meets its nodes cold, and each step waits on the
            // link it follows. The nodes lie mostly in list order, a line or two apart: the line a page
            // ahead is asked for now (the hardware's own fetching does not cross into the next page).
            __builtin_prefetch(
                reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(n) + kColdWalkAhead));
            // Most nodes are expressions, which the walk passes over.
            if (!n->isStmt()) {
                n = next;
                continue;
            }
            if (aListed)
                aListed->fStmts.push_back(static_cast<Stmt*>(n));
            if (!n->markedForDeletion()) {
                if (IfStmt* s = IfStmt::cast(n)) {
                    if (Edge* chosen = constantIfChoice(s))
                        ifs.emplace_back(s, chosen->srcOutIndex());
                } else if (ForEntryStmt* f = ForEntryStmt::cast(n)) {
                    changed = eliminateEmptyForLoop(f, readings, aListed ? &aListed->fLoopsEnd : nullptr) || changed;
                }
            }
            n = next;
        }
        // A loop taken away changes the ways through the graph otherwise.
        if (aChains && changed)
            aChains->giveUp();
        changed = bypassConstantIfs(aCfg, ifs, aChains) || changed;
    }
    if (aListed)
        aListed->fLast = aCfg->lastNode();
    if (!aCfg->compactCutOff(compactMark))
        aCfg->makeCompact();
    if (changed)
        aCfg->makeCompactAndCollapseMergeCones();
    if (aChains)
        aChains->afterCompaction();
    if (aListed) {
        aListed->fValid = aCfg->modCount() == before;
        if (!aListed->fValid) {
            aListed->fStmts = {};
            aListed->fLast = nullptr;
        }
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
