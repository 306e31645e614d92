// Promotion in SSA form: statements and whole regions move out of conditional and loop regions to just
// after the last definition they read, where running them unconditionally is safe; and the
// homogenization that promotion needs (phis that define temporaries, values split off into
// temporaries).
//
// A statement moves only when it cannot fault (no call, division, remainder, check, trapping math
// mode, matrix update or subscript that may leave its dimension) and when every variable it reads has
// one definition that stays put: an SSA version, a for loop's index, or a value from outside the
// function that nothing in it writes. Each move takes one of the statement's budget, the depth of
// the region it stood in when first looked at, so that rounds end.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "krav_xform/analysis/cg_range.hpp"
#include "krav_xform/analysis/range/localanalysis.hpp"
#include "krav_xform/analysis/range/rangevalue.hpp"
#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssapromotioncheck.hpp"
#include "krav_xform/dom_core/lowering/ssawalk.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace ssapromotion {
namespace {
bool gCheckOrder = false;
OrderChecks gOrderChecks;
} // namespace

void checkPromotionOrder(bool aOn) {
    gCheckOrder = aOn;
    if (aOn)
        gOrderChecks = OrderChecks();
}

const OrderChecks& promotionOrderChecks() {
    return gOrderChecks;
}
} // namespace ssapromotion

namespace {
#define PROMO_CHECK(cond, text) ssawalk::check((cond), __LINE__, text)

using ssawalk::preOrderStmt;
using ssawalk::forEachOutputVar;

VarExpr* rawVarExpr(Expr* aExpr) {
    return VarExpr::cast(ExprTools::skipCastsAndReshapes(aExpr));
}

// Takes a statement out of the flow, joining its neighbours; it stays alive, unconnected.
void unlinkStmt(Cfg* aCfg, Stmt* aStmt) {
    Edge* in = aStmt->inEdge(0);
    Edge* out = aStmt->outEdge(0);
    const InPort to = out->inPort();
    aCfg->disconnect(out);
    aCfg->redirectDst(in, to.stmt(), to.index());
}

// Takes out a statement that was inserted on an edge and gives that edge back to the statements it
// joined: a tree built before the insertion then still holds the edges it recorded.
void takeOutInserted(Cfg* aCfg, SeseStmt* aStmt) {
    Edge* in = aStmt->inEdge();
    Edge* out = aStmt->outEdge();
    if (!in || !out) {
        aCfg->removeStmt(aStmt);
        return;
    }
    const OutPort from(in->src(), in->srcOutIndex());
    aCfg->disconnect(in);
    aCfg->redirectSrc(out, from.stmt(), from.index());
    aStmt->markForDeletion();
}

// Puts the run aFirst (entered at in-port aFirstPort) ... aLast (left by out-port aLastPort), which is
// unconnected at its ends, on the edge that leaves aAt.
void linkRun(Cfg* aCfg, OutPort aAt, Stmt* aFirst, int aFirstPort, Stmt* aLast, int aLastPort) {
    Edge* e = aAt.edge();
    const InPort to = e->inPort();
    aCfg->redirectDst(e, aFirst, aFirstPort);
    aCfg->connect(aLast, aLastPort, to.stmt(), to.index());
}

// Every statement of a region: its own statements (a loop's head phis included) and its children's.
void regionStmts(Region* aRegion, std::vector<Stmt*>& aOut) {
    ssawalk::forEachRegion(aRegion, [&](Region* r) {
        if (BasicBlockRegion* b = BasicBlockRegion::cast(r)) {
            for (int i = 0; i < b->numStmts(); ++i)
                aOut.push_back(b->stmt(i));
        } else if (UnstructuredRegion* u = UnstructuredRegion::cast(r)) {
            for (int i = 0; i < u->numStmts(); ++i)
                aOut.push_back(u->stmt(i));
        } else if (!ChainRegion::isa(r)) {
            aOut.push_back(r->entryStmt());
            if (AbstractForLoopRegion::isa(r))
                for (Stmt* p = r->entryStmt()->succ(0); p && p != r->exitStmt(); p = p->succ(0))
                    aOut.push_back(p);
            if (r->exitStmt() != r->entryStmt())
                aOut.push_back(r->exitStmt());
        }
    });
}

// Whether two trees are the same: regions of the same kinds, ends and children, blocks of the same
// statements, and each statement of aStmts enclosed by regions in the same place.
bool sameTree(const Pst& aA, const Pst& aB, Array<Stmt*>* aStmts) {
    std::unordered_map<Region*, Region*> map;
    std::vector<std::pair<Region*, Region*>> stack{{aA.root(), aB.root()}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        if (!a || !b) {
            if (a != b)
                return false;
            continue;
        }
        if (a->kind() != b->kind() || a->entryStmt() != b->entryStmt() || a->exitStmt() != b->exitStmt() ||
            a->exitEdge() != b->exitEdge() || a->numChildren() != b->numChildren())
            return false;
        if (BasicBlockRegion* x = BasicBlockRegion::cast(a)) {
            BasicBlockRegion* y = BasicBlockRegion::cast(b);
            if (x->numStmts() != y->numStmts())
                return false;
            for (int i = 0; i < x->numStmts(); ++i)
                if (x->stmt(i) != y->stmt(i))
                    return false;
        }
        map[a] = b;
        for (int i = 0; i < a->numChildren(); ++i)
            stack.push_back({a->child(i), b->child(i)});
    }
    for (int i = 0; i < aStmts->size(); ++i) {
        Region* a = aA.enclosingRegion(aStmts->get(i));
        Region* b = aB.enclosingRegion(aStmts->get(i));
        auto m = map.find(a);
        if ((a || b) && (m == map.end() || m->second != b))
            return false;
    }
    return true;
}

// Checks a tree kept through moves against one built now from aOrder; on a difference the built one
// takes its place (and the difference is counted).
void checkKeptTree(Pst*& aPst, Cfg* aCfg, MemPool* aPool, Array<Stmt*>* aOrder) {
    Pst* built = new (aPool) Pst(aCfg, aPool, Pst::PST_MAXIMAL_BLOCKS, aOrder->begin(), aOrder->size());
    if (!sameTree(*aPst, *built, aOrder)) {
        ++ssapromotion::gOrderChecks.treeMismatches;
        std::swap(aPst, built);
    }
    poolDelete(built);
}

// A counted loop with constant bounds far from the ends of every index type: one whose index could
// wrap past its end may not end.
bool loopEnds(ForEntryStmt* aLoop) {
    if (!aLoop->getNumIterations().isKnown())
        return false;
    double bound = 0;
    for (Expr* e : {aLoop->indexStart(), aLoop->indexStep(), aLoop->indexEnd()}) {
        ConstExpr* c = ConstExpr::cast(ExprTools::skipCasts(e));
        QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
        if (!q)
            return false;
        bound += std::fabs(q->toDoubleDeprecated());
    }
    return bound < 32767;
}

// A while or do-while loop, or a cycle in unstructured code, somewhere in the region: nothing says it
// ends, and moved out of a guard it may run, and never end, where it did not run before.
bool holdsLoopThatMayNotEnd(Region* aRegion) {
    return !ssawalk::forEachRegion(aRegion, [](Region* r) {
        return !WhileRegion::isa(r) && !DoWhileRegion::isa(r) && !UnstructuredRegion::isa(r);
    });
}

// Operations whose speculative run may fault or have an effect.
bool mayFault(Node* aNode) {
    if (AbstractCallExpr::isa(aNode) || DivideExpr::isa(aNode) || ModuloExpr::isa(aNode) ||
        MatrixUpdateExpr::isa(aNode) || CheckExpr::isa(aNode))
        return true;
    if (aNode->flagsTest(Node::kOverflowCheck) || aNode->flagsTest(Node::kDivByZeroCheck))
        return true;
    if (Expr* e = Expr::cast(aNode); e && (e->breakpointOnOverflow() || e->breakpointOnDivBy0()))
        return true;
    // A shift by an amount that is not a constant may leave the width.
    if ((ShiftLeftExpr::isa(aNode) || ShiftRightExpr::isa(aNode) || ShiftRightLogicalExpr::isa(aNode) ||
         ShiftRightArithmeticExpr::isa(aNode)) &&
        !ConstExpr::isa(ExprTools::skipCasts(Expr::cast(aNode->inData(1)))))
        return true;
    if (AssignExpr::isa(aNode) && !ExprStmt::isa(aNode->outData()))
        return true;
    return AssignExpr::isa(aNode) ? false : aNode->hasSideEffectsShallow();
}
// The loop indices with their loops, and the statements of each while loop's head (its merge, phis
// and test block up to the test).
void noteLoops(Array<Stmt*>* aStmts, Pst* aPst, std::unordered_map<Var*, Stmt*>& aIndexDefs,
               std::unordered_map<Stmt*, Stmt*>& aWhileHeads) {
    aIndexDefs.clear();
    aWhileHeads.clear();
    // An index that anything else writes (a statement or a second loop) has no one definition: its
    // reads and its loop cannot move past those writes.
    std::unordered_set<Var*> writtenElsewhere;
    for (int i = 0; i < aStmts->size(); ++i) {
        Stmt* s = aStmts->get(i);
        if (ForEntryStmt* f = ForEntryStmt::cast(s); f && f->indexVar()) {
            if (!aIndexDefs.emplace(f->indexVar(), f).second)
                writtenElsewhere.insert(f->indexVar());
        } else if (!ForEntryStmt::isa(s)) {
            forEachOutputVar(s, [&](Var* v) { writtenElsewhere.insert(v); });
        }
        if (!MergeStmt::isa(s) || ForEntryStmt::isa(s))
            continue;
        WhileRegion* w = WhileRegion::cast(aPst->enclosingRegion(s));
        if (!w || w->mergeStmt() != s)
            continue;
        for (Stmt* h = s; h && h != w->conditionStmt(); h = h->succ(0))
            aWhileHeads.emplace(h, s);
    }
    for (Var* v : writtenElsewhere)
        aIndexDefs.erase(v);
}
} // namespace

// The topological order of the statements, kept in step with every move: the statements in a list
// linked through slots found by serial, each with a key that grows along the list, so that two
// statements compare by key; a moved statement takes keys between its new neighbours' (the whole list
// is renumbered when a gap runs out).
class SSA::PromotionOrder {
  public:
    explicit PromotionOrder(Array<Stmt*>* aStmts) {
        const int n = aStmts->size();
        unsigned top = 0;
        for (int i = 0; i < n; ++i)
            top = std::max(top, aStmts->get(i)->serial());
        fSlotOf.assign(static_cast<std::size_t>(top) + 1, -1);
        fSlots.reserve(static_cast<std::size_t>(n) + 16);
        for (int i = 0; i < n; ++i) {
            const int k = slotFor(aStmts->get(i));
            fSlots[k].key = kGap * (static_cast<std::int64_t>(i) + 1);
            link(k, fTail);
        }
    }
    bool contains(Stmt* aStmt) const { return linked(slot(aStmt)); }
    void erase(Stmt* aStmt) {
        if (const int k = slot(aStmt); linked(k))
            unlink(k);
    }
    std::int64_t key(Stmt* aStmt) const {
        const int k = slot(aStmt);
        return linked(k) ? fSlots[k].key : -1;
    }
    // Puts aStmts (in their order) just after aAfter.
    void moveAfter(Stmt* aAfter, const std::vector<Stmt*>& aStmts) {
        for (Stmt* s : aStmts)
            if (const int k = slot(s); linked(k))
                unlink(k);
        const int at = slot(aAfter);
        if (!linked(at))
            return;
        const std::int64_t need = static_cast<std::int64_t>(aStmts.size()) + 1;
        auto gap = [&](std::int64_t& aLo, std::int64_t& aHi) {
            const int next = fSlots[at].next;
            aLo = fSlots[at].key;
            aHi = next < 0 ? aLo + kGap : fSlots[next].key;
        };
        std::int64_t lo, hi;
        gap(lo, hi);
        if (hi - lo <= need) {
            renumber();
            gap(lo, hi);
        }
        const std::int64_t step = (hi - lo) / need;
        int prev = at;
        for (std::size_t i = 0; i < aStmts.size(); ++i) {
            const int k = slotFor(aStmts[i]);
            fSlots[k].key = lo + step * static_cast<std::int64_t>(i + 1);
            link(k, prev);
            prev = k;
        }
    }
    // The statements in their order into a new array of aPool.
    Array<Stmt*>* toArray(MemPool* aPool) const {
        int n = 0;
        for (int k = fHead; k >= 0; k = fSlots[k].next)
            ++n;
        Array<Stmt*>* out = new (aPool) Array<Stmt*>(aPool, n);
        Stmt** o = out->begin();
        for (int k = fHead; k >= 0; k = fSlots[k].next)
            *o++ = fSlots[k].stmt;
        return out;
    }
    // Enters aStmt just before aBefore (at the end when aBefore is not in the order).
    void insertBefore(Stmt* aBefore, Stmt* aStmt) {
        const int at = slot(aBefore);
        const int prev = linked(at) ? fSlots[at].prev : fTail;
        if (prev >= 0 || !linked(at)) {
            if (prev < 0) {
                link(slotFor(aStmt), -1);
                renumber();
                return;
            }
            moveAfter(fSlots[prev].stmt, {aStmt});
            return;
        }
        if (const int k = slot(aStmt); linked(k))
            unlink(k);
        renumber();
        const int k = slotFor(aStmt);
        fSlots[k].key = fSlots[at].key / 2;
        link(k, -1);
    }

  private:
    static constexpr std::int64_t kGap = std::int64_t(1) << 32;
    struct Slot {
        Stmt* stmt;
        std::int64_t key;
        int prev, next;
        bool in;
    };
    int slot(Stmt* aStmt) const {
        const unsigned s = aStmt ? aStmt->serial() : 0;
        const int k = aStmt && s < fSlotOf.size() ? fSlotOf[s] : -1;
        return k >= 0 && fSlots[k].stmt == aStmt ? k : -1;
    }
    bool linked(int aSlot) const { return aSlot >= 0 && fSlots[aSlot].in; }
    int slotFor(Stmt* aStmt) {
        if (const int k = slot(aStmt); k >= 0)
            return k;
        const unsigned s = aStmt->serial();
        if (s >= fSlotOf.size())
            fSlotOf.resize(std::max<std::size_t>(static_cast<std::size_t>(s) + 1, fSlotOf.size() * 2), -1);
        fSlotOf[s] = static_cast<int>(fSlots.size());
        fSlots.push_back(Slot{aStmt, 0, -1, -1, false});
        return fSlotOf[s];
    }
    // Links slot aSlot after aPrev (at the front for -1).
    void link(int aSlot, int aPrev) {
        Slot& x = fSlots[aSlot];
        x.prev = aPrev;
        x.next = aPrev < 0 ? fHead : fSlots[aPrev].next;
        (aPrev < 0 ? fHead : fSlots[aPrev].next) = aSlot;
        (x.next < 0 ? fTail : fSlots[x.next].prev) = aSlot;
        x.in = true;
    }
    void unlink(int aSlot) {
        Slot& x = fSlots[aSlot];
        (x.prev < 0 ? fHead : fSlots[x.prev].next) = x.next;
        (x.next < 0 ? fTail : fSlots[x.next].prev) = x.prev;
        x.prev = x.next = -1;
        x.in = false;
    }
    void renumber() {
        std::int64_t i = 0;
        for (int k = fHead; k >= 0; k = fSlots[k].next)
            fSlots[k].key = kGap * ++i;
    }
    std::vector<int> fSlotOf; // serial -> slot
    std::vector<Slot> fSlots;
    int fHead = -1, fTail = -1;
};

// The rounds of one predicatePromotion. The order of the statements is made again only when the
// graph changed since it was made (a pass that moved nothing, or only undid its splits, leaves it as it
// was), and after a region move it comes from the order before. Statements that no statement pass can
// move (control statements, phis, a while loop's head, the copies around a call, those outside every
// construct, and those whose own operations answer NotPromotable or NoSSADef, which nothing but a split
// of the statement itself changes) are noted once.
class SSA::PromotionRounds {
  public:
    ~PromotionRounds() { drop(); }
    void drop() {
        fOrder.reset();
        if (fStmts)
            poolDelete(fStmts);
        fStmts = nullptr;
    }
    bool fixed(Stmt* aStmt) const {
        const unsigned s = aStmt->serial();
        return s < fFixed.size() && fFixed[s];
    }
    void fix(Stmt* aStmt) {
        const unsigned s = aStmt->serial();
        if (s >= fFixed.size())
            fFixed.resize(std::max<std::size_t>(static_cast<std::size_t>(s) + 1, fFixed.size() * 2), 0);
        fFixed[s] = 1;
    }
    static Array<Stmt*>* walkOrder(Cfg* aCfg, MemPool* aPool);
    // aAfter: the statement the run follows in it.
    Array<Stmt*>* splicedOrder(Pst* aPst, MemPool* aPool, Array<Stmt*>* aBefore, const std::vector<Stmt*>& aRun,
                               OutPort aAt, Stmt*& aAfter);
    // Marks by serial for one splice; zero again after it.
    unsigned char& mark(Stmt* aStmt) {
        const unsigned s = aStmt->serial();
        if (s >= fMarks.size())
            fMarks.resize(std::max<std::size_t>(static_cast<std::size_t>(s) + 1, fMarks.size() * 2), 0);
        return fMarks[s];
    }
    // A statement or a region whose last look changed nothing and that no move since could have
    // changed is passed by: another look would answer the same.
    bool clean(Stmt* aStmt) const { return test(fClean, aStmt); }
    void setClean(Stmt* aStmt, bool aOn) { flag(fClean, aStmt) = aOn; }
    bool regionClean(Stmt* aEntry) const { return test(fRegionClean, aEntry); }
    void setRegionClean(Stmt* aEntry, bool aOn) { flag(fRegionClean, aEntry) = aOn; }
    void dirtyAllRegions() { std::fill(fRegionClean.begin(), fRegionClean.end(), 0); }
    // Notes in fTouched what a move of aMoved (taken from between aPrev and aNext, put at aAt) can
    // change the look of; called before the move, on the tree from before it.
    void touchMove(const SSA& aSsa, const std::vector<Stmt*>& aMoved, Stmt* aPrev, Stmt* aNext, OutPort aAt);
    // The touched statements are looked at again; during a statement pass also in the next one,
    // which sees the tree built after the moves.
    void dirtyTouched() {
        for (Stmt* s : fTouched) {
            setClean(s, false);
            fNext.push_back(s);
            if (fInStmtPass) {
                fPending.push_back(s);
                scheduleNow(s);
            }
        }
    }
    // After the first statement pass, a pass looks only at the statements noted for it: those whose
    // last look changed something, or that a move touched since. They are taken in the order's order,
    // which is the pass's array's for the statements not looked at yet (only those looked at move).
    std::vector<Stmt*> fNext;  // for the next statement pass
    bool fScheduling = false;  // a pass has looked at every statement
    std::uint32_t fPass = 0;
    PromotionOrder* fPassOrder = nullptr;
    Stmt* fCurrent = nullptr;  // the statement being looked at, still in its place
    std::vector<Stmt*>* fHeap = nullptr;
    bool scheduled(Stmt* aStmt) const { return stamp(fScheduledIn, aStmt) == fPass; }
    bool seen(Stmt* aStmt) const { return stamp(fSeenIn, aStmt) == fPass; }
    void see(Stmt* aStmt) { stampRef(fSeenIn, aStmt) = fPass; }
    // A statement touched during a pass that stands after the one looked at is looked at in this pass.
    void scheduleNow(Stmt* aStmt) {
        if (!fPassOrder || !fCurrent || fixed(aStmt) || fPassOrder->key(aStmt) <= fPassOrder->key(fCurrent))
            return;
        stampRef(fScheduledIn, aStmt) = fPass;
        if (fHeap) {
            fHeap->push_back(aStmt);
            std::push_heap(fHeap->begin(), fHeap->end(), Later{fPassOrder});
        }
    }
    void scheduleFor(PromotionOrder& aOrder, std::vector<Stmt*>* aHeap) {
        ++fPass;
        fPassOrder = &aOrder;
        fHeap = aHeap;
        for (Stmt* s : fNext)
            if (!fixed(s) && aOrder.contains(s) && !scheduled(s)) {
                stampRef(fScheduledIn, s) = fPass;
                if (aHeap)
                    aHeap->push_back(s);
            }
        fNext.clear();
        if (aHeap)
            std::make_heap(aHeap->begin(), aHeap->end(), Later{fPassOrder});
    }
    struct Later {
        PromotionOrder* order;
        bool operator()(Stmt* aA, Stmt* aB) const { return order->key(aA) > order->key(aB); }
    };
    // The regions that hold a touched statement, or whose merge a touched phi follows, on the tree
    // as it stands.
    void dirtyRegionsOf(const SSA& aSsa, const std::vector<Stmt*>& aStmts);
    // For the checking mode: whether a look at a statement, or a region, passed by would do anything.
    bool wouldPromote(SSA& aSsa, Stmt* aStmt, const std::map<Stmt*, int>& aBudgets, PromotionOrder& aOrder);
    bool wouldPromote(SSA& aSsa, Region* aRegion, const std::map<Stmt*, int>& aBudgets, PromotionOrder& aOrder);
    // A statement pass's moves, for the walk's order and the tree to follow them.
    struct StmtMove {
        SeseStmt* stmt;
        OutPort at;
        Stmt* atNext; // what the edge at `at` led to before
        Stmt* from;   // for a statement split off and moved: the one it followed when it was made
    };
    std::vector<StmtMove> fMoves;
    bool fMovesOverflow = false;
    // Beyond this many moves in a pass the graph is walked and the tree built again.
    static constexpr std::size_t kFollowedMoves = 48;
    // The walk's order after the pass's moves, from the one before them (aBefore), with the tree made
    // to follow them; null where a move is not of a shape followed (the tree is then dropped).
    // aKeys: the order before the first move (a copy of the pass's), which becomes the walk's.
    Array<Stmt*>* followMoves(SSA& aSsa, std::unique_ptr<PromotionOrder>& aKeys);
    std::unique_ptr<PromotionOrder> fBeforeMoves;
    std::vector<Stmt*> fTouched;
    std::vector<Stmt*> fPending;       // touched during the last statement pass
    std::vector<Stmt*> fRegionPending; // touched by the last region move, for the tree after it
    bool fInStmtPass = false;
    Array<Stmt*>* fStmts = nullptr;
    std::unique_ptr<PromotionOrder> fOrder;
    std::uint64_t fMadeAt = 0;
    // The graph's count at which the tree last matched it, besides the one it was built at: a pass
    // whose only edits were splits it undid leaves the graph as it was.
    std::uint64_t fPstAt = ~std::uint64_t(0);

  private:
    static std::uint32_t stamp(const std::vector<std::uint32_t>& aStamps, Stmt* aStmt) {
        const unsigned s = aStmt->serial();
        return s < aStamps.size() ? aStamps[s] : 0;
    }
    static std::uint32_t& stampRef(std::vector<std::uint32_t>& aStamps, Stmt* aStmt) {
        const unsigned s = aStmt->serial();
        if (s >= aStamps.size())
            aStamps.resize(std::max<std::size_t>(static_cast<std::size_t>(s) + 1, aStamps.size() * 2), 0);
        return aStamps[s];
    }
    std::vector<std::uint32_t> fScheduledIn, fSeenIn; // by serial: the pass
    static bool test(const std::vector<unsigned char>& aFlags, Stmt* aStmt) {
        const unsigned s = aStmt->serial();
        return s < aFlags.size() && aFlags[s];
    }
    static unsigned char& flag(std::vector<unsigned char>& aFlags, Stmt* aStmt) {
        const unsigned s = aStmt->serial();
        if (s >= aFlags.size())
            aFlags.resize(std::max<std::size_t>(static_cast<std::size_t>(s) + 1, aFlags.size() * 2), 0);
        return aFlags[s];
    }
    std::vector<unsigned char> fFixed;       // by serial
    std::vector<unsigned char> fMarks;       // by serial
    std::vector<unsigned char> fClean;       // by serial
    std::vector<unsigned char> fRegionClean; // by the serial of the region's entry
};

// What a look at a statement answers depends on the regions of the uses of what it defines, on where
// the definitions of what it reads stand, on the statement at its hoist point and on its own block and
// that block's chain. A move changes these for the statements it moved, the readers of what they define,
// the definitions of what they read, and the statements at and around the places it left and entered
// (blocks there join, split, or gain or lose their chain).
void SSA::PromotionRounds::touchMove(const SSA& aSsa, const std::vector<Stmt*>& aMoved, Stmt* aPrev, Stmt* aNext,
                                     OutPort aAt) {
    fTouched.clear();
    auto touch = [&](Stmt* aStmt) {
        if (aStmt)
            fTouched.push_back(aStmt);
    };
    auto readers = [&](Var* aVar) {
        for (SSAUseDef::UseIterator it = aSsa.fUseDef->getUseIterator(aVar); it.hasCurrent(); it.advance())
            touch(it.current()->root());
    };
    for (Stmt* m : aMoved) {
        touch(m);
        forEachOutputVar(m, readers);
        if (ForEntryStmt* f = ForEntryStmt::cast(m); f && f->indexVar())
            readers(f->indexVar());
        preOrderStmt(m, [&](Node* n) {
            if (DerefExpr* d = DerefExpr::cast(n))
                if (VarExpr* ve = rawVarExpr(Expr::cast(d->inData(0))); ve && ve->var()) {
                    auto f = aSsa.fForIndexDefs.find(ve->var());
                    touch(f != aSsa.fForIndexDefs.end() ? f->second : aSsa.fUseDef->getDef(ve->var()));
                }
            return true;
        });
    }
    Stmt* at = aAt.stmt();
    Stmt* atNext = at && aAt.edge() ? aAt.inPort().stmt() : nullptr;
    for (Stmt* s : {aPrev, aNext, at, atNext}) {
        if (!s)
            continue;
        touch(s);
        BasicBlockRegion* b = BasicBlockRegion::cast(aSsa.fPst->enclosingRegion(s));
        if (b && aSsa.regionIsNonChainChild(b))
            for (int i = 0; i < b->numStmts(); ++i)
                touch(b->stmt(i));
    }
}

void SSA::PromotionRounds::dirtyRegionsOf(const SSA& aSsa, const std::vector<Stmt*>& aStmts) {
    for (Stmt* s : aStmts) {
        Stmt* at = s;
        if (isPhiStmt(s)) {
            while (isPhiStmt(at))
                at = at->numInEdges() > 0 ? at->pred(0) : nullptr;
            if (!at)
                continue;
        }
        for (Region* r = aSsa.fPst->enclosingRegion(at); r; r = r->parent())
            if (Stmt* e = r->entryStmt())
                setRegionClean(e, false);
        if (at != s)
            for (Region* r = aSsa.fPst->enclosingRegion(s); r; r = r->parent())
                if (Stmt* e = r->entryStmt())
                    setRegionClean(e, false);
    }
}

// The walk meets a statement moved onto a statement's last (or only) out-port right after that
// statement, and one moved onto another port just before what the port led to (when only that edge
// leads there); a statement taken out leaves the others' order as it was.
Array<Stmt*>* SSA::PromotionRounds::followMoves(SSA& aSsa, std::unique_ptr<PromotionOrder>& aKeys) {
    std::unique_ptr<PromotionOrder> keys = std::move(aKeys);
    PromotionOrder& walk = *keys;
    bool ok = true;
    for (const StmtMove& m : fMoves) {
        Stmt* h = m.at.stmt();
        walk.erase(m.stmt);
        if (!walk.contains(h)) {
            ok = false;
        } else if (m.at.index() == h->numOutEdges() - 1) {
            walk.moveAfter(h, {m.stmt});
        } else if (m.atNext && m.atNext->numInEdges() == 1 && walk.contains(m.atNext)) {
            walk.insertBefore(m.atNext, m.stmt);
        } else {
            ok = false;
        }
        if (!ok || !aSsa.fPst->stmtMoved(m.stmt, m.at, m.atNext, m.from)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        poolDelete(aSsa.fPst);
        aSsa.fPst = nullptr;
        return nullptr;
    }
    aKeys = std::move(keys);
    return aKeys->toArray(aSsa.fPool);
}

bool SSA::PromotionRounds::wouldPromote(SSA& aSsa, Stmt* aStmt, const std::map<Stmt*, int>& aBudgets,
                                         PromotionOrder& aOrder) {
    Region* scope = aSsa.fPst->enclosingRegion(aStmt);
    if (!scope)
        return true;
    if (!aSsa.regionIsNonChainChild(scope))
        return false;
    const StmtPromotableStatus status = aSsa.isStmtPromotable(aStmt, scope);
    if (status == PromotableAfterHomogenize) {
        // What homogenize splits; a call moves whole when it reads something.
        if (aStmt->numInData() != 1)
            return false;
        if (AssignExpr* a = AssignExpr::cast(aStmt->inData(0))) {
            Expr* r = Expr::cast(a->inData(1));
            return r && !ConstExpr::isa(r) && !DerefExpr::isa(r);
        }
        if (!MultiOutputCallExpr::isa(aStmt->inData(0)))
            return false;
        bool reads = false;
        preOrderStmt(aStmt, [&](Node* n) {
            reads = reads || DerefExpr::isa(n);
            return !reads;
        });
        if (!reads)
            return false;
    } else if (status != Promotable) {
        return false;
    }
    const OutPort hp = aSsa.findHoistPoint(scope, aStmt, aOrder);
    if (!hp.stmt() || hp.inPort() == InPort(aStmt, 0))
        return false;
    auto b = aBudgets.find(aStmt);
    return b == aBudgets.end() || b->second > 0;
}

bool SSA::PromotionRounds::wouldPromote(SSA& aSsa, Region* aRegion, const std::map<Stmt*, int>& aBudgets,
                                         PromotionOrder& aOrder) {
    if (!aSsa.isRegionPromotable(aRegion))
        return false;
    Stmt* e = aRegion->entryStmt();
    auto b = aBudgets.find(e);
    if (b == aBudgets.end())
        return true;
    if (b->second == 0 || !aRegion->parent())
        return false;
    const OutPort hp = aSsa.findHoistPoint(aRegion->parent(), aRegion, aOrder);
    return hp.stmt() && hp.inPort() != InPort(e, aRegion->entryPort());
}

// ---------------------------------------------------------------------------------------------------
// Homogenization.

AssignExpr* SSA::homogenizeExpr(Expr* aExpr, Stmt* aBefore) {
    TagCreatorSourceLocationPropagator locations(aExpr);
    Var* tmp = fFacade->localV(aExpr->type(), "tmp");
    tmp->setIsTemp(true);
    DerefExpr* d = fFacade->derefE(tmp);
    aExpr->replaceWith(d);
    AssignExpr* a = fFacade->assignE(fFacade->varE(tmp), aExpr);
    ExprStmt* t = fFacade->nodeFactory().exprStmt(a);
    fDefs.put(tmp, t);
    fUseDef->addDef(tmp, t);
    Stmt* user = aBefore ? aBefore : d->root();
    if (PROMO_CHECK(user && user->inEdge(0), "d->root()"))
        fCfg->insertStmt(user->inEdge(0), t);
    return a;
}

Expr* SSA::homogenizeInputCone(Expr* aExpr, bool aAllowConstants) {
    if (!aAllowConstants && ConstExpr::isa(aExpr))
        return nullptr;
    if (DerefExpr::isa(aExpr))
        return nullptr;
    return homogenizeExpr(aExpr);
}

Stmt* SSA::homogenize(Stmt* aStmt) {
    if (!aStmt || aStmt->numInData() != 1)
        return nullptr;
    if (AssignExpr* a = AssignExpr::cast(aStmt->inData(0))) {
        Expr* r = Expr::cast(a->inData(1));
        if (!r || ConstExpr::isa(r) || DerefExpr::isa(r))
            return nullptr;
        AssignExpr* na = homogenizeExpr(r);
        if (!na || !PROMO_CHECK(AssignExpr::isa(na), "AssignExpr::isa(newExpr)"))
            return nullptr;
        Stmt* t = na->root();
        if (VarExpr* ve = VarExpr::cast(na->inData(0)))
            updateDefs(ve->var(), t);
        return t;
    }
    if (MultiOutputCallExpr* call = MultiOutputCallExpr::cast(aStmt->inData(0))) {
        // The whole call moves; no operand gets a temporary.
        bool reads = false;
        preOrderStmt(aStmt, [&](Node* n) {
            reads = reads || DerefExpr::isa(n);
            return !reads;
        });
        (void)call;
        return reads ? aStmt : nullptr;
    }
    return nullptr;
}

Stmt* SSA::skipToLastPhi(Stmt* aStmt) const {
    Stmt* cur = aStmt;
    while (isPhiStmt(cur) && isPhiStmt(cur->succ(0)))
        cur = cur->succ(0);
    return cur;
}

void SSA::homogenizePhi(Stmt* aPhi) {
    Stmt* last = skipToLastPhi(aPhi);
    if (ForExitStmt::isa(last->succ(0)))
        return;
    TagCreatorSourceLocationPropagator locations(aPhi);
    AssignExpr* a = aPhi->numInData() == 1 ? AssignExpr::cast(aPhi->inData(0)) : nullptr;
    if (!PROMO_CHECK(a != nullptr, "s->numInData() == 1 && AssignExpr::isa(s->inData(0))"))
        return;
    VarExpr* lhsVe = VarExpr::cast(a->inData(0));
    if (!PROMO_CHECK(lhsVe != nullptr, "lhsVe"))
        return;
    Var* x = lhsVe->var();
    Expr* phi = Expr::cast(a->inData(1));
    Var* tmp = fFacade->localV(phi->type(), "tmp");
    tmp->setIsTemp(true);
    a->setInData(0, fFacade->varE(tmp));
    fDefs.put(tmp, getDef(x) ? getDef(x) : aPhi);
    fUseDef->addDef(tmp, aPhi);
    ExprStmt* c = fFacade->nodeFactory().exprStmt(fFacade->assignE(lhsVe, fFacade->derefE(tmp)));
    fDefs.put(x, c);
    fUseDef->addDef(x, c);
    fCfg->insertStmt(last->outEdge(0), c);
}

void SSA::homogenizePhis() {
    std::vector<Stmt*> phis;
    std::vector<MatrixUpdateExpr*> updates;
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        Stmt* s = Stmt::cast(n);
        if (!s || s->markedForDeletion() || (s->numInEdges() == 0 && !StartStmt::isa(s)))
            continue;
        if (isPhiStmt(s)) {
            phis.push_back(s);
            continue;
        }
        ExprStmt* es = ExprStmt::cast(s);
        AssignExpr* a = es ? AssignExpr::cast(es->expr()) : nullptr;
        if (a && MatrixUpdateExpr::isa(a->inData(1))) {
            MatrixUpdateExpr* mue = MatrixUpdateExpr::cast(a->inData(1));
            if (PROMO_CHECK(mue != nullptr, "mue"))
                updates.push_back(mue);
        }
    }
    for (Stmt* p : phis)
        homogenizePhi(p);
    for (MatrixUpdateExpr* u : updates) {
        AssignExpr* value = homogenizeExpr(u->dataValue());
        // The element write evaluated its subscripts before the value: their temporaries go ahead of
        // the value's, or calls with effects in both would run in the other order.
        Stmt* valueStmt = value ? value->root() : nullptr;
        for (int i = 0; i < u->numDimensions(); ++i) {
            Expr* sub = u->subscript(i);
            TagCreatorSourceLocationPropagator locations(sub);
            if (sub && !DerefExpr::isa(sub) && !ConstExpr::isa(sub))
                homogenizeExpr(sub, valueStmt);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Promotion.

namespace {
// Promotion makes no matrix element where there was none, so one look before the rounds suffices.
bool hasMatrixElement(Cfg* aCfg) {
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        if (!n->markedForDeletion() && MatrixSubExpr::isa(n))
            return true;
    return false;
}
} // namespace

void SSA::predicatePromotion(bool aStmtsOnly) {
    if (!fSuccess || !fCfg->fcn())
        return;
    homogenizePhis();
    updatePst();
    fUseDef->doit();
    // The ranges serve only the subscripts of matrix elements (indexInRange): a function without
    // any is spared an analysis that on large functions took several times the graph's memory.
    fRangeAnalysis.reset();
    if (hasMatrixElement(fCfg)) {
        fRangeAnalysis = std::make_shared<analysis::range::LocalAnalysis>(fCfg->fcn(), false);
        fRangeAnalysis->computeRanges();
    }
    std::map<Stmt*, int> stmtBudgets, regionBudgets;
    PromotionRounds rounds;
    fRounds = &rounds;
    // The loop indices and while heads stay what they are: moves change neither.
    currentOrder();
    noteLoops(rounds.fStmts, fPst, fForIndexDefs, fWhileHeads);
    if (aStmtsOnly) {
        promoteStmts(stmtBudgets);
    } else {
        for (;;) {
            bool moved = promoteStmts(stmtBudgets);
            refreshPromotionPst();
            moved = promoteRegions(regionBudgets) || moved;
            if (!moved)
                break;
            refreshPromotionPst();
        }
    }
    fRounds = nullptr;
    rounds.drop();
    refreshPromotionPst();
}

namespace {
bool anyStmt(const Stmt*, const void*) {
    return true;
}
} // namespace

// The topological order by a walk over the edges. The walk over the node list that the graph takes
// when large also reads every node that the splits undone left for the compaction, and they pile up
// over the rounds.
Array<Stmt*>* SSA::PromotionRounds::walkOrder(Cfg* aCfg, MemPool* aPool) {
    return aCfg->topologicalWithin(aPool, aCfg->start(), &anyStmt, nullptr);
}

// The tree again, unless the graph is as it was when it was built; during the rounds it is built on an
// order that the next pass then takes.
void SSA::refreshPromotionPst() {
    if (fPst && (fPst->builtAt() == fCfg->modCount() || (fRounds && fRounds->fPstAt == fCfg->modCount())))
        return;
    poolDelete(fPst);
    if (!fRounds) {
        fPst = new (fPool) Pst(fCfg, fPool, Pst::PST_MAXIMAL_BLOCKS);
        return;
    }
    // A region move kept the order up to date; else the graph is walked.
    if (!fRounds->fStmts || fRounds->fMadeAt != fCfg->modCount()) {
        fRounds->drop();
        fRounds->fStmts = PromotionRounds::walkOrder(fCfg, fPool);
        fRounds->fMadeAt = fCfg->modCount();
    }
    Array<Stmt*>* order = fRounds->fStmts;
    fPst = new (fPool) Pst(fCfg, fPool, Pst::PST_MAXIMAL_BLOCKS, order->begin(), order->size());
}

// The order of the walk after a region move, made from the walk's order before it (aBefore): the walk
// meets a single-entry single-exit region's statements in one run, from its entry, and meets them again
// so after the move, starting where the hoist point's port starts. Out-ports are walked in increasing
// order and listed the other way round, so that port starts after the higher ports' runs: right after
// the hoist statement for its last port, after the loop body for a loop's exit. aRun is the region's
// run before the move (its statements and the phis that go with it) and the tree the one from before
// the move. Null where the run or the hoist point is not of these shapes: the graph is walked then.
Array<Stmt*>* SSA::PromotionRounds::splicedOrder(Pst* aPst, MemPool* aPool, Array<Stmt*>* aBefore,
                                                 const std::vector<Stmt*>& aRun, OutPort aAt, Stmt*& aAfter) {
    PromotionRounds& rounds = *this;
    const int n = aBefore->size();
    const int m = static_cast<int>(aRun.size());
    Stmt* const* a = aBefore->begin();
    Stmt* h = aAt.stmt();
    if (m == 0 || !h)
        return nullptr;
    // The statements whose run must follow the hoist statement before the moved one starts.
    std::vector<Stmt*> skip;
    if (h->numOutEdges() > 1 && aAt.index() != h->numOutEdges() - 1) {
        Region* loop = aPst->enclosingRegion(h);
        Region* body = nullptr;
        if (AbstractForLoopRegion::isa(loop) && loop->exitStmt() == h && aAt.index() == AbstractForExitStmt::kExitPort)
            body = loop->child(0);
        else if (WhileRegion::isa(loop) && loop->exitStmt() == h && aAt.index() == IfStmt::kFalsePort)
            body = WhileRegion::cast(loop)->bodyRegion();
        else
            return nullptr;
        if (body)
            regionStmts(body, skip);
    }
    for (Stmt* s : aRun)
        rounds.mark(s) = 1;
    for (Stmt* s : skip)
        rounds.mark(s) |= 2;
    int first = -1, at = -1;
    for (int i = 0; i < n && (first < 0 || at < 0); ++i) {
        if (a[i] == aRun.front())
            first = i;
        if (a[i] == h)
            at = i;
    }
    const int k = static_cast<int>(skip.size());
    bool ok = first >= 0 && at >= 0 && first + m <= n && at + k < n && (at + k < first || at >= first + m);
    for (int i = 0; ok && i < m; ++i)
        ok = rounds.mark(a[first + i]) == 1;
    for (int i = 1; ok && i <= k; ++i)
        ok = rounds.mark(a[at + i]) == 2;
    for (Stmt* s : aRun)
        rounds.mark(s) = 0;
    for (Stmt* s : skip)
        rounds.mark(s) = 0;
    if (!ok)
        return nullptr;
    const int after = at + k;
    aAfter = a[after];
    Array<Stmt*>* out = new (aPool) Array<Stmt*>(aPool, n);
    Stmt** o = out->begin();
    for (int i = 0; i < n; ++i) {
        if (i >= first && i < first + m)
            continue;
        *o++ = a[i];
        if (i == after)
            for (int j = 0; j < m; ++j)
                *o++ = a[first + j];
    }
    return out;
}

// The statements in topological order with their keys, as the graph stands: the ones made last while
// nothing changed since, else made now.
SSA::PromotionOrder& SSA::currentOrder() {
    PromotionRounds& r = *fRounds;
    if (r.fStmts && r.fMadeAt == fCfg->modCount()) {
        if (!r.fOrder)
            r.fOrder = std::make_unique<PromotionOrder>(r.fStmts);
        return *r.fOrder;
    }
    r.drop();
    r.fStmts = PromotionRounds::walkOrder(fCfg, fPool);
    r.fOrder = std::make_unique<PromotionOrder>(r.fStmts);
    r.fMadeAt = fCfg->modCount();
    return *r.fOrder;
}

bool SSA::regionIsNonChainChild(Region* aRegion) const {
    for (Region* p = aRegion ? aRegion->parent() : nullptr; p; p = p->parent())
        if (!ChainRegion::isa(p))
            return true;
    return false;
}

int SSA::movesLeft(Stmt* aStmt, std::map<Stmt*, int>& aBudgets) {
    auto it = aBudgets.find(aStmt);
    if (it != aBudgets.end())
        return it->second;
    Region* r = fPst->enclosingRegion(aStmt);
    if (!r) {
        updatePst();
        r = fPst->enclosingRegion(aStmt);
    }
    const int depth = std::max(0, Pst::getTreeDepth(r));
    aBudgets[aStmt] = depth;
    return depth;
}

bool SSA::isDefPromotable(Var* aVar, Region* aScope) const {
    Region* scope = aScope;
    if (scope && ChainRegion::isa(scope->parent()))
        scope = scope->parent();
    for (SSAUseDef::UseIterator it = fUseDef->getUseIterator(aVar); it.hasCurrent(); it.advance()) {
        Region* e = fPst->enclosingRegion(it.current());
        if (!e || fPst->nearestCommonAncestor(scope, e) != scope)
            return false;
    }
    return true;
}

bool SSA::indexInRange(MatrixSubExpr* aSub) const {
    Type* t = aSub->matrix() ? aSub->matrix()->type() : nullptr;
    if (AddressType* p = AddressType::cast(t))
        t = p->base();
    MatrixType* mt = MatrixType::cast(t ? t->unqualified() : nullptr);
    if (!mt || mt->numDimensions() != aSub->numDimensions() || !fRangeAnalysis)
        return false;
    for (int d = 0; d < mt->numDimensions(); ++d) {
        Expr* sub = ExprTools::skipCastsAndReshapes(aSub->subscript(d));
        if (ConstExpr::isa(sub))
            continue;
        Var* x = nullptr;
        long long c = 0;
        if (MinusExpr* m = MinusExpr::cast(sub)) {
            DerefExpr* a = DerefExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(m->inData(0))));
            ConstExpr* b = ConstExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(m->inData(1))));
            QuasiNumericConst* q = b ? QuasiNumericConst::cast(b->value()) : nullptr;
            VarExpr* ve = a ? VarExpr::cast(a->inData(0)) : nullptr;
            if (!ve || !q || !q->type() || !q->type()->unqualified() ||
                !IntegerType::isa(q->type()->unqualified()))
                return false;
            x = ve->var();
            c = q->toHostInt();
        } else if (DerefExpr* a = DerefExpr::cast(sub)) {
            VarExpr* ve = VarExpr::cast(a->inData(0));
            if (!ve)
                return false;
            x = ve->var();
        } else {
            return false;
        }
        const Size64 size = mt->dimensionSize(d);
        if (!size.isKnown() || !x)
            return false;
        const Range r = fRangeAnalysis->varRange(x).getUnitedRange();
        if (r.contains_no_value() || r.contains_nan() || !r.is_finite())
            return false;
        const Range allowed(static_cast<double>(c), static_cast<double>(size.toInt64() - 1 + c), false, true);
        if (!allowed.contains(r))
            return false;
    }
    return true;
}

SSA::StmtPromotableStatus SSA::isStmtPromotable(Stmt* aStmt, Region* aScope) {
    // A statement that stops the run, prints or emits text does so only where it stands (its operands
    // are looked at below; a store is judged by its target there).
    if (!ExprStmt::isa(aStmt) && !InitStmt::isa(aStmt) && aStmt->hasSideEffectsShallow())
        return NotPromotable;
    StmtPromotableStatus status = Promotable;
    bool done = false;
    auto answer = [&](StmtPromotableStatus aStatus) {
        status = aStatus;
        done = true;
        return false;
    };
    preOrderStmt(aStmt, [&](Node* n) {
        if (done)
            return false;
        if (MatrixSubExpr* m = MatrixSubExpr::cast(n)) {
            Expr* base = m->matrix();
            while (base && !VarExpr::isa(base) && base->numInData() > 0)
                base = Expr::cast(base->inData(0));
            if (!base || ExprTools::isDef(base) || !indexInRange(m))
                return answer(NotPromotable);
            return true;
        }
        if (mayFault(n))
            return answer(NotPromotable);
        if (DerefExpr* d = DerefExpr::cast(n)) {
            // Only reads of a variable whose one definition stays put.
            VarExpr* ve = rawVarExpr(Expr::cast(d->inData(0)));
            if (!ve || !ve->var())
                return answer(NotPromotable);
            Var* v = ve->var();
            const bool index = fDontTouchSet.contains(v) && fForIndexDefs.count(v);
            if (!index && (fDontTouchSet.contains(v) || !fUseDef->isInSSAForm(v)))
                return answer(NotPromotable);
            return false;
        }
        if (VarExpr* ve = VarExpr::cast(n)) {
            // Not read and not written: its address escapes.
            if (!isDefVarExpr(ve))
                return answer(NotPromotable);
            Var* v = ve->var();
            if (!v || !fUseDef->getDef(v) || fDontTouchSet.contains(v))
                return answer(NoSSADef);
            if (!isDefPromotable(v, aScope))
                status = PromotableAfterHomogenize;
            return false;
        }
        return true;
    });
    return status;
}

bool SSA::isRegionPromotable(Region* aRegion) {
    Region* scope = ForLoopRegion::isa(aRegion) ? aRegion : aRegion->parent();
    if (!PROMO_CHECK(scope != nullptr, "parentRegion != 0"))
        return false;
    if (holdsLoopThatMayNotEnd(aRegion))
        return false;
    std::vector<Stmt*> stmts;
    regionStmts(aRegion, stmts);
    for (Stmt* s : stmts) {
        if (ForEntryStmt* f = ForEntryStmt::cast(s)) {
            // The loop's own index is defined by its entry; the range must be safe to compute, and
            // the loop must end (one that may not never runs where it did not before).
            bool ok = loopEnds(f) && (!f->indexVar() || fForIndexDefs.count(f->indexVar()) != 0);
            preOrderStmt(f, [&](Node* n) {
                if (!ok || n == f->inData(0))
                    return false;
                if (mayFault(n))
                    ok = false;
                else if (DerefExpr* d = DerefExpr::cast(n)) {
                    VarExpr* ve = rawVarExpr(Expr::cast(d->inData(0)));
                    Var* v = ve ? ve->var() : nullptr;
                    ok = v && (fDontTouchSet.contains(v) ? fForIndexDefs.count(v) != 0 : fUseDef->isInSSAForm(v));
                }
                return ok;
            });
            if (!ok)
                return false;
            continue;
        }
        if (isStmtPromotable(s, scope) != Promotable)
            return false;
    }
    if (!ForLoopRegion::isa(aRegion))
        for (Stmt* p = getFirstPhiFollowingRegion(aRegion); p && isPhiStmt(p); p = p->succ(0))
            if (isStmtPromotable(p, scope) != Promotable)
                return false;
    return true;
}

void SSA::collectStmtUses(Stmt* aStmt, std::set<Var*>& aUses) const {
    preOrderStmt(aStmt, [&](Node* n) {
        DerefExpr* d = DerefExpr::cast(n);
        if (!d || fUseDef->isPersistentUse(d))
            return true;
        VarExpr* ve = rawVarExpr(Expr::cast(d->inData(0)));
        if (PROMO_CHECK(ve != nullptr, "VarExpr::isa(rawIn)"))
            aUses.insert(ve->var());
        return true;
    });
}

bool SSA::definesUseVar(Stmt* aStmt, const std::set<Var*>& aUses) const {
    if (ForEntryStmt* f = ForEntryStmt::cast(aStmt); f && f->indexVar() && aUses.count(f->indexVar()))
        return true;
    bool found = false;
    preOrderStmt(aStmt, [&](Node* n) {
        if (VarExpr* ve = VarExpr::cast(n); ve && isDefVarExpr(ve) && aUses.count(ve->var()))
            found = true;
        return !found;
    });
    return found;
}

OutPort SSA::findHoistPoint(Region* aScope, const std::set<Var*>& aUses, Stmt* aStmt, PromotionOrder& aOrder) const {
    // The definitions of the variables read, the latest of them before the statement.
    Stmt* last = nullptr;
    std::int64_t lastKey = -1;
    const std::int64_t at = aOrder.key(aStmt);
    for (Var* v : aUses) {
        Stmt* d = nullptr;
        if (auto f = fForIndexDefs.find(v); f != fForIndexDefs.end())
            d = f->second;
        else
            d = fUseDef->getDef(v);
        const std::int64_t k = d ? aOrder.key(d) : -1;
        if (k >= 0 && k < at && k > lastKey)
            last = d, lastKey = k;
    }
    if (last)
        return adjustAroundPhi(aScope, last);
    return OutPort(fCfg->start(), 0);
}

OutPort SSA::findHoistPoint(Region* aScope, Stmt* aStmt, PromotionOrder& aOrder) const {
    std::set<Var*> uses;
    collectStmtUses(aStmt, uses);
    return findHoistPoint(aScope, uses, aStmt, aOrder);
}

OutPort SSA::findHoistPoint(Region* aScope, Region* aRegion, PromotionOrder& aOrder) const {
    std::set<Var*> uses;
    std::vector<Stmt*> stmts;
    regionStmts(aRegion, stmts);
    for (Stmt* s : stmts)
        collectStmtUses(s, uses);
    if (!ForLoopRegion::isa(aRegion))
        for (Stmt* p = getFirstPhiFollowingRegion(aRegion); p && isPhiStmt(p); p = p->succ(0))
            collectStmtUses(p, uses);
    return findHoistPoint(aScope, uses, aRegion->entryStmt(), aOrder);
}

OutPort SSA::adjustAroundPhi(Region* aScope, Stmt* aStmt) const {
    if (!PROMO_CHECK(aScope && aStmt, "currRegion && newLocation"))
        return OutPort();
    Stmt* cur = skipToLastPhi(aStmt);
    if (isPhiStmt(cur) && ForExitStmt::isa(cur->succ(0))) {
        while (cur && !ForEntryStmt::isa(cur)) {
            if (!PROMO_CHECK(isPhiStmt(cur), "isPhiStmt(curr)"))
                return OutPort();
            cur = cur->pred(0);
        }
    }
    if (ForEntryStmt* f = ForEntryStmt::cast(cur)) {
        Region* loop = fPst->enclosingRegion(f);
        if (loop && fPst->nearestCommonAncestor(loop, aScope) == loop)
            return OutPort(f->forExitStmt(), AbstractForExitStmt::kBodyPort);
        return OutPort(f->forExitStmt(), AbstractForExitStmt::kExitPort);
    }
    if (!PROMO_CHECK(SeseStmt::isa(cur), "SeseStmt::isa(newLocation)"))
        return OutPort();
    // Nothing goes into a while loop's head: into its body, or after it.
    if (auto h = fWhileHeads.find(cur); h != fWhileHeads.end()) {
        WhileRegion* w = WhileRegion::cast(fPst->enclosingRegion(h->second));
        if (!PROMO_CHECK(w != nullptr, "WhileRegion::isa(headRegion)"))
            return OutPort();
        IfStmt* test = w->conditionStmt();
        const bool inside = fPst->nearestCommonAncestor(w, aScope) == w;
        return OutPort(test, inside ? IfStmt::kTruePort : IfStmt::kFalsePort);
    }
    return OutPort(cur, 0);
}

void SSA::moveStmtToNewLocation(SeseStmt* aStmt, OutPort aTo) const {
    if (aTo.inPort() == InPort(aStmt, 0))
        return;
    unlinkStmt(fCfg, aStmt);
    linkRun(fCfg, aTo, aStmt, 0, aStmt, 0);
}

void SSA::moveRegionToNewLocation(Region* aRegion, OutPort aExit, OutPort aTo) const {
    Stmt* entry = aRegion->entryStmt();
    const int entryPort = aRegion->entryPort();
    if (aTo.inPort() == InPort(entry, entryPort))
        return;
    Edge* in = entry->inEdge(entryPort);
    Edge* out = aExit.edge();
    const InPort to = out->inPort();
    fCfg->disconnect(out);
    fCfg->redirectDst(in, to.stmt(), to.index());
    linkRun(fCfg, aTo, entry, entryPort, aExit.stmt(), aExit.index());
}


// A pass called on its own (outside predicatePromotion) has the rounds to itself: it makes the order
// and notes the loops on it. True when it took aOwn.
bool SSA::ownRounds(PromotionRounds& aOwn) {
    if (fRounds)
        return false;
    fRounds = &aOwn;
    currentOrder();
    noteLoops(aOwn.fStmts, fPst, fForIndexDefs, fWhileHeads);
    return true;
}

bool SSA::promoteStmts(std::map<Stmt*, int>& aBudgets) {
    PromotionRounds own;
    const bool alone = ownRounds(own);
    PromotionRounds& rounds = *fRounds;
    PromotionOrder& order = currentOrder();
    // The array stays this pass's, whatever the order is made of next.
    Array<Stmt*>* stmts = rounds.fStmts;
    rounds.fStmts = nullptr;
    std::unique_ptr<PromotionOrder> orderHeld = std::move(rounds.fOrder);
    const std::uint64_t madeAt = rounds.fMadeAt;
    const bool pstHeld = fPst && (fPst->builtAt() == madeAt || rounds.fPstAt == madeAt);
    // The count at which the graph last was as the order has it: a split undone brings it back.
    std::uint64_t sameAt = madeAt;
    bool moved = false;
    // What the last pass's moves touched is looked at again on the tree built after them.
    for (Stmt* s : rounds.fPending)
        rounds.setClean(s, false);
    rounds.fPending.clear();
    rounds.fInStmtPass = true;
    rounds.fMoves.clear();
    rounds.fMovesOverflow = false;
    const std::uint64_t pstBuiltAt = fPst ? fPst->builtAt() : 0;
    // The first pass takes every statement of the array; later ones those noted for them, from a heap
    // by key, except in the checking mode, which goes through the array to see that every statement
    // not noted would change nothing.
    const bool scan = alone || !rounds.fScheduling;
    const bool check = ssapromotion::gCheckOrder;
    std::vector<Stmt*> heap;
    rounds.scheduleFor(order, scan || check ? nullptr : &heap);
    rounds.fCurrent = nullptr;
    // A statement whose look changed something is looked at again in the next pass.
    auto noteLast = [&]() {
        Stmt* c = rounds.fCurrent;
        if (c && !rounds.clean(c) && !rounds.fixed(c))
            rounds.fNext.push_back(c);
        rounds.fCurrent = nullptr;
    };
    for (int i = 0;;) {
        noteLast();
        Stmt* s = nullptr;
        if (scan || check) {
            if (i >= stmts->size())
                break;
            s = stmts->get(i++);
        } else {
            if (heap.empty())
                break;
            std::pop_heap(heap.begin(), heap.end(), PromotionRounds::Later{&order});
            s = heap.back();
            heap.pop_back();
            if (rounds.seen(s))
                continue;
        }
        rounds.see(s);
        const bool same = fCfg->modCount() == sameAt;
        if (rounds.fixed(s))
            continue;
        if (!scan && check && !rounds.scheduled(s)) {
            ++ssapromotion::gOrderChecks.stmtsPassed;
            if (!rounds.clean(s))
                ++ssapromotion::gOrderChecks.unnoted;
            else if (rounds.wouldPromote(*this, s, aBudgets, order))
                ++ssapromotion::gOrderChecks.stalePassed;
            else
                continue;
            // Looked at after all, as the full pass would.
        } else if (rounds.clean(s)) {
            if (!check)
                continue;
            ++ssapromotion::gOrderChecks.stmtsPassed;
            if (!rounds.wouldPromote(*this, s, aBudgets, order))
                continue;
            ++ssapromotion::gOrderChecks.stalePassed;
        }
        rounds.fCurrent = s;
        rounds.setClean(s, false);
        if (!SeseStmt::isa(s) || StartStmt::isa(s) || EndStmt::isa(s)) {
            rounds.fix(s);
            continue;
        }
        // Phis stay at their merge (the tree does not place those of a loop's head); what a while
        // loop's test reads is computed before each test.
        if (isPhiStmt(s) || fWhileHeads.count(s)) {
            rounds.fix(s);
            continue;
        }
        // The copies around a call go between memory and versions at the call: the one after it reads
        // what the call wrote, the one before it gives the call what it reads.
        if (fPreCallStmts.contains(s) || fPostCallStmts.contains(s)) {
            rounds.fix(s);
            continue;
        }
        TagCreatorSourceLocationPropagator locations(s);
        Region* myRegion = fPst->enclosingRegion(s);
        if (!PROMO_CHECK(myRegion != nullptr, "myRegion"))
            continue;
        // A statement outside every construct stays so: nothing moves it, and no move puts a
        // construct around it.
        if (!regionIsNonChainChild(myRegion)) {
            rounds.fix(s);
            continue;
        }
        const StmtPromotableStatus status = isStmtPromotable(s, myRegion);
        if (status == NotPromotable || status == NoSSADef)
            rounds.fix(s);
        Stmt* t = nullptr;
        Stmt* toMove = nullptr;
        if (status == PromotableAfterHomogenize) {
            t = homogenize(s);
            if (!t) {
                // The value is a constant or a read: no split, until a move changes the answer.
                rounds.setClean(s, true);
                continue;
            }
            toMove = t;
            if (t != s) {
                order.insertBefore(s, t);
                aBudgets[t] = movesLeft(s, aBudgets);
            }
        } else if (status == Promotable) {
            toMove = s;
        } else {
            continue;
        }
        const OutPort hp = findHoistPoint(myRegion, toMove, order);
        if (!PROMO_CHECK(hp.stmt() != nullptr, "hoistPoint.stmt() != 0"))
            continue;
        if (hp.inPort() == InPort(toMove, 0) || movesLeft(toMove, aBudgets) == 0) {
            // A split made and undone again makes a temporary every time: that one is looked at
            // every pass.
            if (!t || t == s)
                rounds.setClean(s, true);
            if (t && t != s) {
                // Not moved: the split is undone.
                AssignExpr* oldAE = AssignExpr::cast(s->inData(0));
                AssignExpr* newAE = AssignExpr::cast(t->inData(0));
                if (!PROMO_CHECK(oldAE != nullptr, "oldAE") || !PROMO_CHECK(newAE != nullptr, "newAE"))
                    continue;
                Node* value = newAE->inData(1);
                Node* read = oldAE->inData(1);
                oldAE->setInData(1, value);
                // The rest of the split goes with its statement: the read of the temporary and the
                // temporary's assignment, which gave its value back (left live, it held no value).
                for (Node* gone : {read, static_cast<Node*>(newAE)}) {
                    gone->markForDeletion();
                    for (int k = 0; k < gone->numInData(); ++k)
                        if (Node* in = gone->inData(k))
                            in->markForDeletion();
                }
                if (PROMO_CHECK(SeseStmt::isa(t), "seseS")) {
                    takeOutInserted(fCfg, SeseStmt::cast(t));
                    order.erase(t);
                    if (same)
                        sameAt = fCfg->modCount();
                }
            }
            continue;
        }
        if (!PROMO_CHECK(SeseStmt::isa(toMove), "SeseStmt::isa(toMove)"))
            continue;
        {
            std::vector<Stmt*> movedStmts{toMove};
            if (toMove != s)
                movedStmts.push_back(s);
            rounds.touchMove(*this, movedStmts, toMove->pred(0), toMove->succ(0), hp);
            rounds.dirtyTouched();
        }
        // The order as the walk had it (a split just made stands in it before its statement): the
        // moves are followed from there.
        if (rounds.fMoves.empty() && !rounds.fMovesOverflow)
            rounds.fBeforeMoves = std::make_unique<PromotionOrder>(order);
        if (rounds.fMoves.size() < PromotionRounds::kFollowedMoves && hp.edge())
            rounds.fMoves.push_back({SeseStmt::cast(toMove), hp, hp.inPort().stmt(), toMove != s ? toMove->pred(0) : nullptr});
        else
            rounds.fMovesOverflow = true;
        moveStmtToNewLocation(SeseStmt::cast(toMove), hp);
        if (!PROMO_CHECK(order.contains(hp.stmt()), "to_it != topological.end()"))
            continue;
        order.moveAfter(hp.stmt(), {toMove});
        if (PROMO_CHECK(aBudgets[toMove] > 0, "stmtMovesLeft[s] > 0"))
            --aBudgets[toMove];
        moved = true;
    }
    rounds.fInStmtPass = false;
    rounds.fPassOrder = nullptr;
    rounds.fHeap = nullptr;
    if (!alone)
        rounds.fScheduling = true;
    // The tree is built again after moves: every region is looked at again.
    if (moved)
        rounds.dirtyAllRegions();
    if (fCfg->modCount() == sameAt && !rounds.fStmts) {
        // Nothing changed, or only splits that were undone: the next pass takes the same order, and
        // the tree still holds.
        rounds.fStmts = stmts;
        rounds.fOrder = std::move(orderHeld);
        rounds.fMadeAt = sameAt;
        if (pstHeld)
            rounds.fPstAt = sameAt;
    } else {
        // A few moves: the walk's order and the tree follow them, instead of a walk and a build.
        Array<Stmt*>* next = nullptr;
        std::unique_ptr<PromotionOrder> keys = std::move(rounds.fBeforeMoves);
        if (!alone && moved && pstHeld && fPst && fPst->builtAt() == pstBuiltAt && !rounds.fMovesOverflow &&
            !rounds.fStmts && keys)
            next = rounds.followMoves(*this, keys);
        poolDelete(stmts);
        if (next) {
            rounds.fStmts = next;
            rounds.fOrder = std::move(keys);
            rounds.fMadeAt = fCfg->modCount();
            if (ssapromotion::gCheckOrder) {
                ++ssapromotion::gOrderChecks.stmtPassesFollowed;
                Array<Stmt*>* walked = PromotionRounds::walkOrder(fCfg, fPool);
                bool keysFollow = true;
                for (int i = 1; i < next->size() && keysFollow; ++i)
                    keysFollow = rounds.fOrder->key(next->get(i - 1)) < rounds.fOrder->key(next->get(i));
                if (walked->size() != next->size() || !keysFollow ||
                    !std::equal(walked->begin(), walked->end(), next->begin())) {
                    ++ssapromotion::gOrderChecks.mismatches;
                    poolDelete(next);
                    rounds.fOrder.reset();
                    rounds.fStmts = next = walked;
                    walked = nullptr;
                }
                checkKeptTree(fPst, fCfg, fPool, next);
                poolDelete(walked);
            }
        }
    }
    if (alone) {
        own.drop();
        fRounds = nullptr;
    }
    return moved;
}

bool SSA::promoteRegions(std::map<Stmt*, int>& aBudgets) {
    PromotionRounds own;
    const bool alone = ownRounds(own);
    struct Leave {
        SSA* fSsa;
        bool fAlone;
        ~Leave() {
            if (fAlone)
                fSsa->fRounds = nullptr;
        }
    } leave{this, alone};
    PromotionOrder& order = currentOrder();
    bool moved = false;
    std::vector<Region*> candidates;
    ssawalk::forEachRegion(fPst->root(), [&](Region* r) {
        if (BasicBlockRegion::isa(r) || ChainRegion::isa(r) || !regionIsNonChainChild(r))
            return;
        if (IfRegion::isa(r) || SwitchRegion::isa(r) || ForLoopRegion::isa(r))
            candidates.push_back(r);
    });
    PromotionRounds& rounds = *fRounds;
    // What the last region move touched, on the tree after it.
    rounds.dirtyRegionsOf(*this, rounds.fRegionPending);
    rounds.fRegionPending.clear();
    for (Region* r : candidates) {
        Stmt* e = r->entryStmt();
        if (rounds.regionClean(e)) {
            if (!ssapromotion::gCheckOrder)
                continue;
            ++ssapromotion::gOrderChecks.regionsPassed;
            if (!rounds.wouldPromote(*this, r, aBudgets, order))
                continue;
            ++ssapromotion::gOrderChecks.stalePassed;
        }
        rounds.setRegionClean(e, true);
        if (!isRegionPromotable(r))
            continue;
        if (movesLeft(e, aBudgets) == 0)
            continue;
        rounds.setRegionClean(e, false);
        TagCreatorSourceLocationPropagator locations(e);
        Region* parent = r->parent();
        if (!PROMO_CHECK(parent != nullptr, "parentRegion != 0"))
            continue;
        const OutPort hp = findHoistPoint(parent, r, order);
        if (!PROMO_CHECK(hp.stmt() != nullptr, "hoistPoint.stmt() != 0"))
            continue;
        if (hp.inPort() == InPort(e, r->entryPort())) {
            rounds.setRegionClean(e, true);
            continue;
        }
        // The phis after the merge go with the region.
        std::vector<Stmt*> members;
        regionStmts(r, members);
        OutPort exit(r->exitStmt(), r->exitPort());
        if (!ForLoopRegion::isa(r))
            if (Stmt* p = getFirstPhiFollowingRegion(r)) {
                Stmt* last = skipToLastPhi(p);
                for (Stmt* q = p;; q = q->succ(0)) {
                    members.push_back(q);
                    if (q == last)
                        break;
                }
                exit = OutPort(last, 0);
            }
        for (Stmt* m : members)
            if (!PROMO_CHECK(order.contains(m), "from_it_begin != topological.end()"))
                return moved;
        std::sort(members.begin(), members.end(), [&](Stmt* a, Stmt* b) { return order.key(a) < order.key(b); });
        {
            Edge* in = e->inEdge(r->entryPort());
            Edge* out = exit.edge();
            rounds.touchMove(*this, members, in ? in->src() : nullptr, out ? out->dst() : nullptr, hp);
            rounds.dirtyTouched();
            rounds.dirtyRegionsOf(*this, rounds.fTouched);
            rounds.fRegionPending = rounds.fTouched;
        }
        // The walk's order after the move, from the one before it (the tree still is the one before).
        Stmt* after = nullptr;
        Array<Stmt*>* next =
            rounds.fStmts && rounds.fMadeAt == fCfg->modCount()
                ? rounds.splicedOrder(fPst, fPool, rounds.fStmts, members, hp, after)
                : nullptr;
        moveRegionToNewLocation(r, exit, hp);
        if (!PROMO_CHECK(order.contains(hp.stmt()), "to_it != topological.end()")) {
            if (next)
                poolDelete(next);
            continue;
        }
        // With the walk's order at hand, the keys follow it (the pass ends here), and so serve the next
        // pass.
        order.moveAfter(next ? after : hp.stmt(), members);
        if (PROMO_CHECK(aBudgets[e] > 0, "regionMovesLeft[entryStmt] > 0"))
            --aBudgets[e];
        moved = true;
        const bool treeKept = fPst->regionMoved(r, exit.stmt(), hp);
        if (ssapromotion::gCheckOrder) {
            ++(next ? ssapromotion::gOrderChecks.spliced : ssapromotion::gOrderChecks.walked);
            if (next) {
                Array<Stmt*>* walked = PromotionRounds::walkOrder(fCfg, fPool);
                bool keysFollow = true;
                for (int i = 1; i < next->size() && keysFollow; ++i)
                    keysFollow = order.key(next->get(i - 1)) < order.key(next->get(i));
                if (walked->size() != next->size() || !keysFollow ||
                    !std::equal(walked->begin(), walked->end(), next->begin())) {
                    ++ssapromotion::gOrderChecks.mismatches;
                    poolDelete(next);
                    next = walked;
                    rounds.fOrder.reset();
                } else {
                    poolDelete(walked);
                }
            }
        }
        if (next) {
            // The next pass takes the order and its keys.
            poolDelete(rounds.fStmts);
            rounds.fStmts = next;
            rounds.fMadeAt = fCfg->modCount();
        }
        if (ssapromotion::gCheckOrder && treeKept) {
            ++ssapromotion::gOrderChecks.treesSpliced;
            Array<Stmt*>* walked = PromotionRounds::walkOrder(fCfg, fPool);
            checkKeptTree(fPst, fCfg, fPool, walked);
            poolDelete(walked);
        }
        // One move per pass: the next round goes on from the order and the tree as they stand now.
        break;
    }
    return moved;
}

} // namespace CG
