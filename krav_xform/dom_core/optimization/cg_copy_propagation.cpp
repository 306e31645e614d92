// Copy propagation.
//
// In core form a copy is x = @y: an assignment whose target is the address of x and whose value is a
// read of y. A later read @x whose one reaching definition (use-def) is such a copy, and at which the
// copy is still available (y not written on any path since, available expressions), reads y instead.
// When the source of a copy is itself replaced (z = @x with x = @y), the copy z = x resolves to x = y,
// so reads of z read y as well. The walk only records; the rewriting happens at the end, so the
// analyses describe the graph the walk sees.
//
// A use that a call receives by address is never rewritten: the callee may keep, compare or write
// through the address, and a different variable would be exposed to it.
#include "krav_xform/dom_core/optimization/cg_copy_propagation.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "krav_xform/analysis/availableexpressions.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/optimization/disablefoldtag.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "krav_xform/dom_core/utility/stmtserialbits.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kSource = "krav_xform/dom_core/optimization/cg_copy_propagation";

// x = @y with both sides of one type.
bool isCopyAssign(const Node* aNode) {
    const AssignExpr* a = AssignExpr::cast(aNode);
    // The value's test first: it turns away most assignments.
    const DerefExpr* read = a ? DerefExpr::cast(a->inData(1)) : nullptr;
    if (!read || a->markedForDeletion())
        return false;
    const VarExpr* target = VarExpr::cast(a->inData(0));
    if (!target || !target->var() || !read || !VarExpr::isa(read->inData(0)) || !VarExpr::cast(read->inData(0))->var())
        return false;
    const PointerType* p = PointerType::cast(target->type());
    return p && p->base() && read->type() && p->base()->equals(read->type(), false, false, false, false, false, false);
}

// A call is reached climbing from aUse through its consumers before any dereference reads it: the call
// gets the address itself (or something computed from it).
bool isPassedByAddress(const Node* aUse) {
    const Node* child = aUse;
    for (const Node* p = aUse->outData(); p; child = p, p = p->outData()) {
        if (DerefExpr::isa(p) && child == aUse)
            return false;
        if (AbstractCallExpr::isa(p))
            return true;
        if (p->isStmt())
            return false;
    }
    return false;
}

// get_address_consumer(aDef, StopAtAddressNodes), taking the commonest definition, the variable an
// assignment writes, without the climb.
Node* defConsumer(Node* aDef) {
    Node* p = aDef->op() == CORE_VAR ? aDef->outData() : nullptr;
    return p && p->op() == CORE_ASSIGN ? p : get_address_consumer(aDef, StopAtAddressNodes);
}

// What the first scan of the node list asks of a node's class, one table load a node: most are none.
enum : std::uint8_t { kScanAssign = 1, kScanField = 2, kScanCall = 4 };
struct ScanClasses {
    std::uint8_t fOf[NC_NumClasses];
};
constexpr ScanClasses makeScanClasses() {
    ScanClasses t{};
    for (int c = 0; c < NC_NumClasses; ++c) {
        const NodeClassId k = static_cast<NodeClassId>(c);
        t.fOf[c] = static_cast<std::uint8_t>(
            (nodeClassDerivesFrom(k, NC_AssignExpr) ? kScanAssign : 0) |
            (nodeClassDerivesFrom(k, NC_MemberValExpr) || nodeClassDerivesFrom(k, NC_MemberRefExpr) ? kScanField : 0) |
            (nodeClassDerivesFrom(k, NC_AbstractCallExpr) ? kScanCall : 0));
    }
    return t;
}
constexpr ScanClasses kScanClasses = makeScanClasses();
// The scan is a pass's first touch of a function's nodes, which lie mostly in list order in the graph's
// chunks: the lines this far ahead are asked for, so that the walk does not wait on each in turn.
constexpr std::size_t kScanAhead = 4096;

int numStmts(const Cfg* aCfg) {
    int n = 0;
    for (const Node* node = aCfg->firstNode(); node; node = node->next())
        n += node->isStmt() ? 1 : 0;
    return n;
}

struct Replacement {
    Node* fDef;        // the one reaching definition of the use
    VarExpr* fUse;     // the occurrence that is read
    DerefExpr* fSource; // the copy's read of its source
};

class CopyPropagationState {
  public:
    CopyPropagationState(Fcn* aFcn, PtrSet* aExcluded, VarExprPredicate* aPredicate, bool aKeepChains,
                         CopyReadsReplaced* aReadFrom = nullptr, AvailableExpressionsCarry* aCarry = nullptr)
        : fCtx(aFcn->ctx()), fPool(fCtx), fFcn(aFcn), fExcluded(aExcluded), fPredicate(aPredicate),
          fKeepChains(aKeepChains), fReadFrom(aReadFrom), fCarry(aCarry) {}

    int run();

  private:
    bool isCopyCandidate(const Node* aNode) const {
        if (!isCopyAssign(aNode))
            return false;
        return !fExcluded || !cg_set_is_member(fExcluded, VarExpr::cast(aNode->inData(0))->var());
    }
    AssignExpr* resolveCopy(AssignExpr* aCopy) const {
        AssignExpr* resolved = nullptr;
        if (fChainMap->get(aCopy, resolved) && resolved)
            return resolved;
        return aCopy;
    }
    void visit(Node* aRoot);
    // The analysis of the copies asked about (fAsked, else all), at the walk's statement.
    AvailableExpressionsIterator& avail();
    PtrSet* markCopyReaders(MemPool* aPool);
    bool readsCopy(const Stmt* aStmt) const { return fReadsCopy.has(aStmt); }
    void checkNoCopyRead(Stmt* aStmt);
    void propagateUse(VarExpr* aUse);
    bool findReachingCopy(VarExpr* aUse, Node*& aDef, AssignExpr*& aCopy);
    int applyReplacements();
    bool mayKeepChains(bool aFields) const;
    void chainsOfReplacements(const std::vector<Expr*>& aReplacements);

    CG_Ctx* fCtx;
    ManagedCGPool fPool;
    Fcn* fFcn;
    // Without a manager of the run, one for the analyses of this walk: both analyses ask for the same
    // alias analysis, and the graph does not change until they are done with.
    std::optional<analysis::AnalysisManager> fManager;
    Ref<AvailableExpressionsIterator> fAvail;
    PtrSet* fAsked = nullptr;
    Array<Stmt*>* fOrder = nullptr; // the walk's, in the pass's pool
    int fAt = 0;                    // the walk's statement
    Ref<UseDef> fUseDef;
    IdMap<AssignExpr*, AssignExpr*>* fChainMap = nullptr;
    GrowableArray<Replacement>* fReplacements = nullptr;
    PtrSet* fExcluded;
    IdMap<Node*, bool>* fAmbiguousCopies = nullptr;
    std::vector<Node*> fDoomed; // the reads the replacements took the place of
    VarExprPredicate* fPredicate;
    bool fKeepChains;
    CopyReadsReplaced* fReadFrom;
    AvailableExpressionsCarry* fCarry;
    // The chains were built both ways by access path, as the folding asks for them, and are kept
    // through the replacements.
    bool fChainsHeld = false;
    struct VisitFrame {
        Node* fNode;
        int fNext;
    };
    // The walk's frames, reused for every statement.
    NodeStack<VisitFrame> fVisitStack;
    // The copies the first scan met (where it met every node), and while the walk runs, bits by serial of
    // the statements that read one's target.
    std::vector<Node*> fCopies;
    StmtSerialBits fReadsCopy;
};

// KRAV_CHECK_COPY_READERS=1: every statement the walk leaves out is looked at for a read with a copy
// among its definitions, and the process stops at one.
bool checkCopyReaders() {
    static const bool on = [] {
        const char* v = std::getenv("KRAV_CHECK_COPY_READERS");
        return v && *v && *v != '0';
    }();
    return on;
}

// Returns the copies some read has as its one definition: a use finds a copy (findReachingCopy) only
// there, and a resolved copy is one found so before, so these are all the walk may ask the
// availability about.
PtrSet* CopyPropagationState::markCopyReaders(MemPool* aPool) {
    // The statements first, then the bits by serial in one fill (a graph's serials run far past its nodes
    // after a few passes).
    std::vector<const Stmt*> readers;
    PtrSet* found = cg_set_create(aPool);
    for (Node* c : fCopies) {
        bool sole = false;
        for (UseDef::NodeIterator it = fUseDef->uses(c->inData(0)); it.hasCurrent(); it.advance()) {
            Node* use = it.current();
            if (const Stmt* root = use ? use->rootStmt() : nullptr)
                readers.push_back(root);
            if (use && !sole) {
                UseDef::NodeIterator defs = fUseDef->defs(use);
                sole = defs.hasCurrent() && !defs.currentEntry()->next;
            }
        }
        if (sole)
            cg_set_insert(found, c);
    }
    fReadsCopy.assign(readers);
    return found;
}

void CopyPropagationState::checkNoCopyRead(Stmt* aStmt) {
    for (int i = 0; i < aStmt->numInData(); ++i) {
        const bool found = anyOperandTreeNode(aStmt->inData(i), [&](const Node* aNode) {
            const VarExpr* v = VarExpr::cast(aNode);
            if (!v || !v->var() || !fUseDef->analyzed(v->var()))
                return false;
            for (UseDef::NodeIterator it = fUseDef->defs(const_cast<VarExpr*>(v)); it.hasCurrent(); it.advance())
                if (Node* d = it.current(); d && isCopyAssign(defConsumer(d)))
                    return true;
            return false;
        });
        if (found) {
            std::fprintf(stderr, "copy propagation: statement %u reads a copy's target but was left out\n",
                         aStmt->serial());
            std::abort();
        }
    }
}

int CopyPropagationState::run() {
    Cfg* cfg = fFcn->cfg();
    bool anyCopy = false;
    bool fields = false;
    bool barrierCall = false;
    Node* n = cfg->firstNode();
    for (; n && !(anyCopy && (fields || !fKeepChains)); n = n->next()) {
        __builtin_prefetch(reinterpret_cast<const char*>(n) + kScanAhead);
        const std::uint8_t k = kScanClasses.fOf[n->nodeClass()];
        if (!k)
            continue;
        if ((k & kScanAssign) && (fKeepChains || !anyCopy) && isCopyAssign(n)) {
            anyCopy = true;
            if (fKeepChains)
                fCopies.push_back(n);
        }
        fields = fields || (k & kScanField);
        barrierCall = barrierCall || ((k & kScanCall) && AvailableExpressionsCarry::asksBarrier(n));
    }
    // Where the scan met every node, the availability analyses need not walk them for barrier calls.
    if (fCarry && !n && !barrierCall)
        fCarry->fBarrierCalls = 0;
    if (!anyCopy)
        return 0;

    fPool.replacePool(cg_pool_create(fCtx));
    MemPool* pool = fPool.pool();
    fChainMap = new (pool) IdMap<AssignExpr*, AssignExpr*>(pool);
    fReplacements = new (pool) GrowableArray<Replacement>(pool);
    fReplacements->reserve(8);
    fAmbiguousCopies = new (pool) IdMap<Node*, bool>(pool);
    if (fCtx && !fCtx->fAnalysisManager) {
        fManager.emplace(fCtx);
        fManager->fcnBegin(fFcn);
    }
    // The use-def first: its solver's scratch is given back before the available copies are built, so
    // the two never stand side by side.
    UseDefParams params(UseDefParams::UseDefChains, UseDefParams::WholeVarMode, 1024, false);
    fChainsHeld = mayKeepChains(fields);
    if (fChainsHeld)
        params = UseDefParams(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false);
    const std::uint64_t builtAt = cfg->modCount();
    const std::uint64_t compactMark = cfg->compactionMark();
    fUseDef = analysis::AnalysisManager::getUseDef(fFcn, pool, params);
    if (fUseDef.isNull())
        return 0;
    // With the uses lists at hand, only the statements reading a copy's target are walked: in any other
    // a read finds no copy among its definitions and the walk would record nothing.
    const bool onlyCopyReaders = fChainsHeld && (fUseDef->chainsMode() & UseDefParams::DefUseChains);
    PtrSet* asked = onlyCopyReaders ? markCopyReaders(pool) : nullptr;
    // Only copies are ever asked about: the analysis need track no more, with a manager of the run too.
    // The manager's analysis of every expression holds a set of them at each block head, which on one
    // large function grows with the square of its size (a 3x10^5-statement function took 2 GB).
    // With the uses lists, only those copies that some read has as its one definition: no other is
    // asked about, and what the analysis answers for one does not depend on the others it tracks.
    // The analysis is made at the first query, on the order the walk takes: most functions' copies are
    // read nowhere a copy reaches alone, and then none is made.
    fAsked = asked;
    fOrder = fCarry ? fCarry->takeOrder(pool, cfg) : nullptr;
    if (!fOrder)
        fOrder = cfg->topological(pool);
    const bool checking = onlyCopyReaders && checkCopyReaders();
    for (fAt = 0; fAt < fOrder->size(); ++fAt) {
        Stmt* s = fOrder->get(fAt);
        if (onlyCopyReaders && !readsCopy(s)) {
            if (checking)
                checkNoCopyRead(s);
        } else {
            for (int i = 0; i < s->numInData(); ++i)
                visit(s->inData(i));
        }
        if (!fAvail.isNull())
            fAvail->advance();
    }
    fReadsCopy.release();
    // The analysis hands its order on; without one, the walk does.
    if (fCarry && fAvail.isNull())
        fCarry->keepOrder(fOrder, cfg);
    // The rewriting invalidates the analyses; nothing asks for them again, unless the chains are kept.
    fAvail.reset();
    poolDelete(fOrder);
    fOrder = nullptr;
    if (!fChainsHeld)
        fUseDef.reset();
    fManager.reset();
    const int count = applyReplacements();
    // On a graph compact before, the reads replaced are all there is to free. Reads exchanged for reads
    // leave the statements and their edges, and so their order, as they were, unless one went.
    bool sameStmts = true;
    if (count > 0 && !cfg->compactDoomed(compactMark, fDoomed.data(), fDoomed.size())) {
        const int stmtsBefore = fReadFrom || fCarry ? numStmts(cfg) : 0;
        cfg->makeCompact();
        sameStmts = !(fReadFrom || fCarry) || numStmts(cfg) == stmtsBefore;
        if (fReadFrom && !sameStmts)
            fReadFrom->fPlain = false;
    }
    if (fCarry)
        fCarry->fOrderHolds = sameStmts;
    if (fChainsHeld && count > 0) {
        analysis::AnalysisManager::keepUseDef(fFcn, fUseDef, params);
        // The new reads are of variables read before, by value: no address was taken.
        analysis::AnalysisManager::keepAliasSince(fFcn, builtAt);
    }
    fUseDef.reset();
    return count;
}

// Without field accesses the chains by access path are those by whole variable, in order: the
// propagation decides as it would with its own, and the folding after it takes them as they are left.
// Chains at hand of the narrower kind are taken instead of building; those held one way get their uses
// lists made from them (neither reads an order of those). A large function's chains are not kept both
// ways: they would sit beside the available copies.
bool CopyPropagationState::mayKeepChains(bool aFields) const {
    static constexpr unsigned long long kKeepChainsBelow = 4ull << 20; // bytes of the graph's pool
    Cfg* cfg = fFcn->cfg();
    if (!fKeepChains || aFields || fManager || cfg->inSsaForm() || mempool_held_bytes(cfg->pool()) >= kKeepChainsBelow)
        return false;
    const UseDefParams wide(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false);
    const UseDefParams* held = analysis::AnalysisManager::useDefParamsAtHand(fFcn);
    return !held || analysis::AnalysisManager::useDefCovers(*held, wide) ||
           analysis::AnalysisManager::completeUseDefFor(fFcn, wide);
}

// A replacement y read where x was read has the definitions the copy's own read of y has: the copy is
// available at the use, so every way there passes it with y written nowhere after. The reads of x
// that go leave the chains; nothing else changes, as no definition was touched.
void CopyPropagationState::chainsOfReplacements(const std::vector<Expr*>& aReplacements) {
    std::vector<Node*> defs;
    std::vector<Node*> gone;
    for (int i = 0; i < fReplacements->size() && fChainsHeld; ++i) {
        Expr* r = aReplacements[i];
        if (!r)
            continue;
        const Replacement& rec = fReplacements->get(i);
        // A use passed on by address may have made its variable one the chains leave out.
        VarExpr* read = DerefExpr::isa(r) ? VarExpr::cast(r->inData(0)) : nullptr;
        VarExpr* from = VarExpr::cast(rec.fSource->inData(0));
        if (!read || !from || !DerefExpr::isa(rec.fUse->outData())) {
            fChainsHeld = false;
            break;
        }
        defs.clear();
        for (UseDef::NodeIterator it = fUseDef->defs(from); it.hasCurrent(); it.advance())
            defs.push_back(it.current());
        // A new entry heads its list: in reverse, the new read's list is in the same order.
        for (auto it = defs.rbegin(); it != defs.rend(); ++it)
            fUseDef->addEdge(read, *it);
        gone.push_back(rec.fUse);
    }
    if (fChainsHeld)
        fUseDef->dropReads(gone.data(), gone.size());
}

// Flattened: left to itself the compiler calls the node accessors out of line.
[[gnu::flatten]] void CopyPropagationState::visit(Node* aRoot) {
    if (!aRoot || aRoot->markedForDeletion())
        return;
    if (VarExpr* v = VarExpr::cast(aRoot))
        propagateUse(v);
    // Pre-order from an explicit stack (operand trees can be arbitrarily deep): a node's own use is
    // taken when it is entered, its operands in slot order after it.
    fVisitStack.clear();
    fVisitStack.push({aRoot, 0});
    while (!fVisitStack.empty()) {
        VisitFrame& f = fVisitStack.top();
        if (f.fNext >= f.fNode->numInData()) {
            fVisitStack.pop();
            continue;
        }
        Node* c = f.fNode->inData(f.fNext++);
        // Leaves are handled here rather than by a frame each; the order of the uses stays the same.
        if (c && c->numInData() == 0) {
            if (VarExpr* v = VarExpr::cast(c); v && !c->markedForDeletion())
                propagateUse(v);
            continue;
        }
        // So is a read of a leaf, the commonest operand.
        if (Node* g = DerefExpr::isa(c) && c->numInData() == 1 ? c->inData(0) : nullptr; g && g->numInData() == 0) {
            if (VarExpr* v = VarExpr::cast(g); v && !c->markedForDeletion() && !g->markedForDeletion())
                propagateUse(v);
            continue;
        }
        if (!c || c->markedForDeletion())
            continue;
        if (VarExpr* v = VarExpr::cast(c))
            propagateUse(v);
        fVisitStack.push({c, 0});
    }
}

AvailableExpressionsIterator& CopyPropagationState::avail() {
    if (fAvail.isNull()) {
        MemPool* pool = fPool.pool();
        if (fAsked)
            fAvail = Ref<AvailableExpressionsIterator>(pool, new (pool) AvailableExpressionsIterator(fFcn, fAsked, fOrder, fCarry));
        else
            fAvail = Ref<AvailableExpressionsIterator>(
                pool, new (pool) AvailableExpressionsIterator(fFcn, isCopyAssign, fOrder, fCarry));
        // Unsolved, the steps only count.
        fAvail->reset();
        for (int i = 0; i < fAt; ++i)
            fAvail->advance();
    }
    return *fAvail;
}

void CopyPropagationState::propagateUse(VarExpr* aUse) {
    Var* vx = aUse->var();
    if (!vx)
        return;
    // The name is asked for only when it decides something: most uses are reads that find no copy.
    const bool deref = DerefExpr::isa(aUse->outData());
    if (!deref && !(vx->name() && *vx->name() && ExprTools::isReadOnlyCallArgument(aUse)))
        return;
    if (fPredicate && !fPredicate->test(aUse))
        return;
    Node* def = nullptr;
    AssignExpr* reaching = nullptr;
    if (!findReachingCopy(aUse, def, reaching) || !isCopyCandidate(reaching))
        return;
    AssignExpr* copy = resolveCopy(reaching);
    if (!avail().is_available(copy, aUse))
        return;
    DerefExpr* source = DerefExpr::cast(copy->inData(1));
    VarExpr* s = VarExpr::cast(source->inData(0));
    if (fPredicate && !fPredicate->isSuitableRHSExprForCopy(s))
        return;

    // The use is the source of another copy: that copy now stands for this one's source too.
    Node* parent = aUse->outData();
    Node* grand = parent ? parent->outData() : nullptr;
    if (grand && grand->type() && isCopyCandidate(grand) && grand->inData(1) == parent)
        fChainMap->put(AssignExpr::cast(grand), copy);

    // A nameless temporary that now stands where a named local was read takes that name.
    const bool named = vx->name() && *vx->name();
    Var* vy = s->var();
    if ((!vy->name() || !*vy->name()) && vy->isTemp() && named && vx->isAuto())
        vy->setName(vx->name());
    if (vy->name() && vy->name() == vx->name())
        OriginTag::pushOrigin(vy, vx);

    fReplacements->append(Replacement{def, aUse, source});
}

bool CopyPropagationState::findReachingCopy(VarExpr* aUse, Node*& aDef, AssignExpr*& aCopy) {
    if (!fUseDef->analyzed(aUse->var()) || isPassedByAddress(aUse))
        return false;
    UseDef::NodeIterator defs = fUseDef->defs(aUse);
    if (defs.hasCurrent() && !defs.currentEntry()->next) {
        Node* d = defs.current();
        Node* consumer = d ? defConsumer(d) : nullptr;
        if (!consumer || !consumer->type() || !AssignExpr::isa(consumer))
            return false;
        aDef = d;
        aCopy = AssignExpr::cast(consumer);
        return true;
    }
    // Several definitions: a copy among them that also meets a write use-def cannot pin down (made by
    // a call, or through a member) must not feed later folding either.
    Node* lastCopy = nullptr;
    bool opaqueWrite = false;
    for (; defs.hasCurrent(); defs.advance()) {
        Node* d = defs.current();
        Node* k = d ? defConsumer(d) : nullptr;
        if (!k || !k->type())
            continue;
        if (isCopyCandidate(k))
            lastCopy = d;
        bool call = false;
        for (Node* p = k; p && !p->isStmt(); p = p->outData())
            if (AbstractCallExpr::isa(p)) {
                call = true;
                break;
            }
        if (call || MemberRefExpr::isa(k))
            opaqueWrite = true;
    }
    if (lastCopy && opaqueWrite)
        fAmbiguousCopies->put(lastCopy, true);
    return false;
}

int CopyPropagationState::applyReplacements() {
    // Clone every source before the first exchange: a source may be a read that an earlier record
    // takes out of the graph.
    std::vector<Expr*> replacements(fReplacements->size(), nullptr);
    for (int i = 0; i < fReplacements->size(); ++i) {
        const Replacement& r = fReplacements->get(i);
        if (fAmbiguousCopies->containsKey(r.fDef))
            continue;
        if (DerefExpr::isa(r.fUse->outData())) {
            replacements[i] = r.fSource->clone();
        } else {
            if (!VarExpr::isa(r.fSource->inData(0))) {
                client_assertion_failed(kSource, __LINE__, "VarExpr::isa(derefNew->inData(0))");
                continue;
            }
            replacements[i] = Expr::cast(r.fSource->inData(0))->clone();
        }
    }
    if (fChainsHeld)
        chainsOfReplacements(replacements);
    int count = 0;
    for (int i = 0; i < fReplacements->size(); ++i) {
        const Replacement& r = fReplacements->get(i);
        if (fAmbiguousCopies->containsKey(r.fDef)) {
            setDisableFoldTag(r.fUse);
            continue;
        }
        if (!replacements[i])
            continue;
        const bool byValue = DerefExpr::isa(r.fUse->outData());
        Expr* old = byValue ? Expr::cast(r.fUse->outData()) : r.fUse;
        if (fReadFrom) {
            fReadFrom->fDefs.push_back(r.fDef);
            // A variable passed on by address no more may be analysed now: its other stores can die.
            fReadFrom->fPlain = fReadFrom->fPlain && byValue;
        }
        if (fCarry)
            fCarry->forget(r.fUse->rootStmt());
        old->markAndReplaceWith(replacements[i]);
        fDoomed.push_back(old);
        ++count;
    }
    return count;
}

} // namespace

int cg_copy_propagation(Fcn* aFcn, PtrSet* aExcluded, VarExprPredicate* aPredicate) {
    if (!aFcn || !aFcn->cfg())
        return 0;
    CopyPropagationState state(aFcn, aExcluded, aPredicate, false);
    return state.run();
}

int cg_copy_propagation_keeping_chains(Fcn* aFcn, PtrSet* aExcluded, VarExprPredicate* aPredicate,
                                       CopyReadsReplaced* aReadFrom, AvailableExpressionsCarry* aCarry) {
    if (!aFcn || !aFcn->cfg())
        return 0;
    CopyPropagationState state(aFcn, aExcluded, aPredicate, true, aReadFrom, aCarry);
    return state.run();
}

int cg_copy_propagation_scope(Scope* aScope) {
    if (!aScope)
        return 0;
    int total = 0;
    for (int i = 0; i < aScope->size(); ++i) {
        Symbol* sym = aScope->get(i);
        if (cg_const_is_function(sym))
            total += cg_copy_propagation(Fcn::cast(cg_const(sym)), nullptr, nullptr);
    }
    return total;
}

void copyPropagateFcn(Fcn* aFcn, PtrSet* aExcluded, void*) {
    cg_copy_propagation(aFcn, aExcluded, nullptr);
}

namespace transform {

void CopyPropagation::processFcn(Fcn* aFcn) const {
    copyPropagateFcn(aFcn, fExcluded, nullptr);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(CopyPropagation)
