#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"

#include <algorithm>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/serialsort.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/optimization/cg_core_constant_fold";

// How many nodes ahead of the walk the constants are asked for.
constexpr int kConstAhead = 16;

// A variable whose aggregate reads are folded only for the sake of their consumers.
constexpr std::uint32_t kRestoredReadFlag = 0x20000;

bool isBitOp(int aOp) {
    return (aOp >= CORE_BIT_OR && aOp <= CORE_BIT_AND) || (aOp >= CORE_SHIFT_LEFT && aOp <= 1026) ||
           aOp == CORE_BIT_NOT;
}

// aNew (holding aNewConst) stands for aNode.
[[gnu::always_inline]] inline void deriveNode(const Node* aNode, Node* aNew, Const* aNewConst) {
    if (!aNewConst)
        return;
    // Most nodes and constants carry no tag, and so nothing to carry: no call for them.
    if (aNode->tag())
        aNew->derivedFrom(aNode);
    if (aNode->op() == CORE_CONST)
        if (Const* c = Core::const_node_const(aNode); c && c != aNewConst && c->tag())
            aNewConst->derivedFrom(c);
}

int deriveTreeWalked(const Node* aOld, Node* aNew, Const* aNewConst) {
    if (const Node* in = aOld->numInData() == 1 ? aOld->inData(0) : nullptr; in && in->numInData() == 0) {
        deriveNode(aOld, aNew, aNewConst);
        deriveNode(in, aNew, aNewConst);
        return 2;
    }
    int n = 0;
    walkOperandTree(aOld, [&](const Node* aNode) {
        ++n;
        deriveNode(aNode, aNew, aNewConst);
        return true;
    });
    return n;
}

// aNew (holding aNewConst) stands for every node of aOld's tree, depth first over in-data.
// Answers the number of nodes of the tree (as treeSize); with a null aNewConst it only counts.
// Most operands of a fold are a constant or a read of a variable: no call for a leaf.
[[gnu::always_inline]] inline int deriveTree(const Node* aOld, Node* aNew, Const* aNewConst) {
    if (aOld->numInData() != 0)
        return deriveTreeWalked(aOld, aNew, aNewConst);
    deriveNode(aOld, aNew, aNewConst);
    return 1;
}

// Still part of a statement: neither the node nor any consumer up to its statement is marked. A fold
// marks only the root of the tree it replaces.
bool isLive(const Node* aNode) {
    for (const Node* n = aNode; n; n = n->outData()) {
        if (n->markedForDeletion())
            return false;
        if (n->isStmt())
            return true;
    }
    return false;
}

// The classes of the nodes that make the chains handed on from the fold be by whole variable (see
// handOverChains): one load a node, asked of every node.
struct FieldClasses {
    bool fAt[NC_NumClasses];
};
constexpr FieldClasses makeFieldClasses() {
    FieldClasses t{};
    for (int c = 0; c < NC_NumClasses; ++c) {
        const auto k = static_cast<NodeClassId>(c);
        t.fAt[c] = nodeClassDerivesFrom(k, NC_MemberValExpr) || nodeClassDerivesFrom(k, NC_MemberRefExpr) ||
                   nodeClassDerivesFrom(k, NC_ParallelVarClassifierStmt);
    }
    return t;
}
constexpr FieldClasses kFieldClasses = makeFieldClasses();

[[gnu::always_inline]] inline bool isFieldNode(const Node* aNode) {
    return kFieldClasses.fAt[aNode->nodeClass()];
}

// What the walk of every node asks of each, by its class: one load, asked of the node and, for an
// expression, of its consumer.
enum : std::uint8_t { kStmtKind = 1, kFieldKind = 2 };
struct WalkKinds {
    std::uint8_t fAt[NC_NumClasses];
};
constexpr WalkKinds makeWalkKinds() {
    WalkKinds t{};
    for (int c = 0; c < NC_NumClasses; ++c)
        t.fAt[c] = static_cast<std::uint8_t>(
            (nodeClassDerivesFrom(static_cast<NodeClassId>(c), NC_Stmt) ? kStmtKind : 0) |
            (kFieldClasses.fAt[c] ? kFieldKind : 0));
    return t;
}
constexpr WalkKinds kWalkKinds = makeWalkKinds();

[[gnu::always_inline]] inline unsigned walkKind(const Node* aNode) { return kWalkKinds.fAt[aNode->nodeClass()]; }

int treeSize(const Node* aNode) {
    int n = 0;
    walkOperandTree(aNode, [&](const Node*) { return ++n, true; });
    return n;
}

// An operation other than a call, a check, a constant or a read is constant where its operands are:
// it has operands and no effect of its own.
[[gnu::always_inline]] inline bool operationIsConstant(const Node* aNode) {
    // A read (most operations the walk meets) is no effect of its own: no call for it.
    return aNode->numInData() > 0 && (aNode->op() == CORE_DEREF || !aNode->hasSideEffectsShallow());
}

// Whether walk_live_root would ask anything of the live root aNode: not of a statement without
// operands, or whose one operand is the assignment just walked unchanged (aUnchanged), which leaves
// only aUnchanged cleared; an assignment or a branch always asks.
[[gnu::always_inline]] inline bool asksSomething(const Node* aNode, const Node* aUnchanged) {
    if (const int op = aNode->op(); op == CORE_ASSIGN || op == CORE_IF || op == CORE_SWITCH)
        return true;
    const int n = aNode->numInData();
    return n > 1 || (n == 1 && !(aUnchanged && aNode->inData(0) == aUnchanged));
}

// Whether a symbolic size is in the tree: an expression without one classifies as no symbolic constant.
bool holdsSymbolicSize(const Node* aNode) {
    return !walkOperandTree(aNode, [](const Node* aN) { return aN->op() != CORE_SYMBOLIC_SIZE; });
}

bool isSimpleCheckKind(int aKind) {
    return aKind == 0 || aKind == 1 || aKind == 3 || aKind == 4 || aKind == 8;
}

bool scalarValuesEqual(Const* aA, Const* aB, CG_Ctx* aCtx) {
    auto asNumber = [aCtx](Const* c) -> QuasiNumericConst* {
        if (EnumConst* e = EnumConst::cast(c))
            return ConstFactory(aCtx).signedInt32Const(static_cast<std::int32_t>(e->elementValue()));
        return QuasiNumericConst::cast(c);
    };
    if (!ScalarConst::isa(aA)) {
        client_assertion_failed(kPath, 642, "ScalarConst::isa(val1)");
        return false;
    }
    if (!ScalarConst::isa(aB)) {
        client_assertion_failed(kPath, 643, "ScalarConst::isa(val2)");
        return false;
    }
    QuasiNumericConst* a = asNumber(aA);
    QuasiNumericConst* b = asNumber(aB);
    return a && b && a->isEqual(b);
}

// Whether the constant aValue can take the place of a node of type aWant. The interpreter gives a value
// the type it has at run time, which is the node's own but for a vector of open length: that one is
// bound to the length of what it reads, and no constant has an open length.
bool fitsNodeType(const Type* aWant, const Const* aValue) {
    const Type* want = aWant;
    const Type* have = aValue->type();
    return !want || !have || want == have || TypeTools::isEqual(want, have);
}

// What compaction followed by Cfg::removeUselessMerges does to merges, done before the one
// compaction: a live merge (reached from the start, not marked) with one in-edge from a live statement
// passes control straight on. The arms a bypass cut off still hold their edges here; compaction frees
// them together with the merges.
bool isPlainMerge(const Stmt* aStmt) { return MergeStmt::isa(aStmt) && !AbstractForEntryStmt::isa(aStmt); }

// What compaction followed by Cfg::removeUselessMerges does to merges, done before the one
// compaction: a live merge (reached from the start, not marked) with one in-edge from a live statement
// passes control straight on. The arms a bypass cut off still hold their edges here; compaction frees
// them together with the merges. aReached, when given, is what the walk with the bypasses reached.
// Returns the stamp that the reached statements carry afterwards (0 without a start).
unsigned collapseMergesLeftWithOneWayIn(Cfg* aCfg, const ConstantFold::Reached* aReached,
                                        std::vector<Node*>* aMarked) {
    if (!aCfg->start())
        return 0;
    // The merges come in the order of the node list; only the reached ones can be live.
    ConstantFold::Reached own;
    if (!aReached || !aReached->fStamp || !aCfg->listInCreationOrder()) {
        own.fStamp = aCfg->newWalkStamp();
        cg_cfg_stamp_reached_stmts(aCfg, own.fStamp, isPlainMerge, own.fMerges);
        if (!aCfg->listInCreationOrder()) {
            own.fMerges.clear();
            for (Node* n = aCfg->firstNode(); n; n = n->next())
                if (MergeStmt* m = MergeStmt::cast(n); m && isPlainMerge(m) && Cfg::stamped(m, own.fStamp))
                    own.fMerges.push_back(m);
        }
        aReached = &own;
    }
    const unsigned reached = aReached->fStamp;
    auto live = [reached](const Stmt* aStmt) {
        return aStmt && Cfg::stamped(aStmt, reached) && !aStmt->markedForDeletion();
    };
    for (Stmt* s : aReached->fMerges) {
        MergeStmt* m = MergeStmt::cast(s);
        if (!live(m))
            continue;
        Edge* only = nullptr;
        int connected = 0;
        for (int i = 0; i < m->numInEdges(); ++i)
            if (Edge* e = m->inEdge(i); e && live(e->src()))
                ++connected, only = e;
        Edge* out = m->outEdge();
        if (connected != 1 || !out)
            continue;
        cg_edge_connect_edges(only, out);
        m->markForDeletion();
        if (aMarked)
            aMarked->push_back(m);
    }
    return reached;
}

} // namespace

namespace CF {

SymbolicConst::SymbolicConst(Expr* aExpr) : Const(aExpr ? aExpr->ctx() : nullptr, nullptr, nullptr, nullptr, false), fExpr(aExpr) {}

} // namespace CF

ConstantFold::ConstantFold(Const* aFcn, unsigned int aTimeoutLimit, std::uint64_t aMemoryLimit,
                           CGI::ImportControl* aImportControl, CGI::VarEnv* aVarEnv,
                           CGI::QyArrayPool* aArrayPool, MemPool* aPool)
    : TranslationCtx(aFcn->ctx()), fFcnConst(aFcn), fPoolUsed(aPool ? aPool : fOwnPool.emplace(aFcn->ctx()).pool()),
      fVarEnv(aVarEnv), fImportControl(aImportControl),
      fVarIgnoringControl(aImportControl && typeid(*aImportControl) != typeid(CoreImportControl) ? aImportControl
                                                                                                   : nullptr),
      fDerefRestoreList(fPoolUsed),
      fEnvRepeats(aVarEnv && aVarEnv->answersAlike()) {
    // Only a function with a graph is worked on; the folder never makes one.
    if (Fcn* f = Fcn::cast(aFcn); f && f->cfg())
        set_fcn(aFcn);
    fInterp = new (fPoolUsed) CGI::Interp(fCtx, aTimeoutLimit, aMemoryLimit, aArrayPool);
    fInterp->set_var_env(fVarEnv);
    fInterp->set_import_control(fImportControl);
    // The fold keeps no machine after it: its integer leaves need no machine constant.
    fInterp->set_read_host_leaves(true);
}

ConstantFold::~ConstantFold() {
    if (fInterp) {
        fInterp->~Interp();
        mempool_recycle(fInterp);
    }
}

void ConstantFold::share_integer_consts(CGI::HostConstSlot* aSlots) { fInterp->share_integer_consts(aSlots); }
void ConstantFold::set_allow_errors(bool aOn) { fInterp->set_allow_errors(aOn); }
bool ConstantFold::allow_errors() const { return fInterp->allow_errors(); }
void ConstantFold::set_allow_enum_conversions(bool aOn) { fInterp->set_allow_enum_conversions(aOn); }
bool ConstantFold::allow_enum_conversions() const { return fInterp->allow_enum_conversions(); }
unsigned int ConstantFold::set_timeout_limit(unsigned int aLimit) { return fInterp->set_timeout_limit(aLimit); }
unsigned int ConstantFold::get_timeout_limit() const { return fInterp->get_timeout_limit(); }
void ConstantFold::reset_timeout_count() { fInterp->reset_timeout_count(); }
bool ConstantFold::constant_folding_timed_out() const { return fInterp->constant_folding_timed_out(); }
bool ConstantFold::out_of_memory() const { return fInterp->out_of_memory(); }
void ConstantFold::setCtrlCCheckFuncion(bool (*aCheck)()) { fInterp->setCtrlCCheckFunction(aCheck); }
void ConstantFold::clear_function_cache() { fInterp->clear_function_cache(); }
void ConstantFold::set_tessel_logger(CGI::TesselLogger* aLogger) { fInterp->set_tessel_logger(aLogger); }

void ConstantFold::set_math_logger(CGI::MathLogger* aLogger) {
    if (aLogger)
        aLogger->setInterp(fInterp);
    fInterp->set_math_logger(aLogger);
}

// Visited nodes carry the walk's own stamp: nothing else stamps an expression while the walk runs.
void ConstantFold::visit(Node* aNode) {
    if (fVisitStamp)
        Cfg::stamp(aNode, fVisitStamp);
}
bool ConstantFold::was_visited(Node* aNode) const { return fVisitStamp && Cfg::stamped(aNode, fVisitStamp); }

void ConstantFold::visit_symbolic_constant(Node* aNode) {
    if (fVisitedSymbolicConstants) {
        cg_set_insert(fVisitedSymbolicConstants, aNode);
        fSymbolicVisited = true;
    }
}

void ConstantFold::walk_root(Node* aNode, Node* aNext, Node*& aUnchanged, int& aTicks,
                             std::vector<std::pair<Node*, int>>& aPending) {
    if (aNode->markedForDeletion() || !Core::is_root(aNode))
        aUnchanged = nullptr;
    else
        walk_live_root(aNode, aNext, aUnchanged, aTicks, aPending);
}

void ConstantFold::walk_live_root(Node* aNode, Node* aNext, Node*& aUnchanged, int& aTicks,
                                  std::vector<std::pair<Node*, int>>& aPending) {
    Node* n = aNode;
    const bool assign = n->op() == CORE_ASSIGN;
    const bool beforeItsStmt = assign && n->outData() == aNext;
    const std::uint64_t edits = beforeItsStmt ? fCfg->modCount() : 0;
    const unsigned otherEdits = fOtherEdits;
    for (int i = 0; i < n->numInData() && !n->markedForDeletion(); ++i) {
        if (aUnchanged && n->inData(i) == aUnchanged)
            continue;
        fTicks = 0;
        // A constant or a read (an assignment's target, mostly) answers as its frame would, without one.
        Node* in = n->inData(i);
        const int op = in ? in->op() : 0;
        const bool constant = (op == CORE_CONST || op == CORE_VAR) && in->numInData() == 0
                                  ? (i == 0 && op == CORE_VAR && assign ? target_is_constant(in) : leaf_is_constant(in))
                                  : cf_expr_recursive(n, i);
        if (constant)
            cf_expr_plain(n, i);
        aTicks += fTicks;
    }
    // After folds that only put constants in the place of trees, the statement's walk of the assignment
    // would ask its questions again and fold nothing: each read answers as it did (the chains are the
    // same, and a definition a read found was folded when first asked for, before the answer), every
    // tree that was constant has gone, and no division waited for its divisor. Not so where a read
    // found this very assignment as its one definition: the assignment's own folds may have changed
    // that answer.
    aUnchanged = beforeItsStmt && (fCfg->modCount() == edits ||
                                   (fOtherEdits == otherEdits && !n->markedForDeletion() &&
                                    !(fVisitStamp && Cfg::stamped(n, fVisitStamp))))
                     ? n
                     : nullptr;
    // Only a branch has a port to take.
    if (const int op = n->op(); (op == CORE_IF || op == CORE_SWITCH) && !n->markedForDeletion())
        if (const int port = cond_port(n); port >= 0)
            aPending.emplace_back(n, port);
}

Pair<int, int> ConstantFold::cf_cfg() {
    int ticks = 0;
    int branches = 0;
    if (!fCfg)
        return Pair<int, int>(0, 0);
    if (!cg_cfg_marked_as_core(fCfg)) {
        client_assertion_failed(kPath, 171, "cg_cfg_marked_as_core(fCfg)");
        return Pair<int, int>(0, 0);
    }
    ++fWalks;
    fVisitStamp = fCfg->newWalkStamp();
    fVisitedSymbolicConstants = cg_set_create(fPoolUsed);
    fSymbolicVisited = false;
    fConstDef = cg_ctx_def(fCtx, CORE_CONST);
    fMoved = false;
    const std::uint64_t compactMark = fCfg->compactionMark();
    fStmtsUnmarked = compactMark != Cfg::kNoCompactionMark;
    fDoomed.clear();
    fCutArms.clear();
    fDefsMarked = 0;
    fDoomedKnown = compactMark != Cfg::kNoCompactionMark && fCfg->listInCreationOrder();
    std::vector<std::pair<Node*, int>> pending;
    auto finish = [this]() {
        fStmtsUnmarked = false;
        cg_set_destroy(fVisitedSymbolicConstants);
        fVisitedSymbolicConstants = nullptr;
        fSymbolicVisited = false;
        fConstDef = nullptr;
        fVisitStamp = 0;
        restore_derefs();
    };
    try {
        // An assignment whose walk edited nothing, just before its statement: the statement's walk of
        // it would repeat the same questions on the same graph and change nothing either.
        Node* unchanged = nullptr;
        if (fWalkAll) {
            // The constants of the nodes a little ahead are asked for before the folds read them: they
            // lie in the context's pool, away from the function's nodes.
            Node* ahead = fCfg->firstNode();
            for (int k = 0; ahead && k < kConstAhead; ++k)
                ahead = ahead->next();
            // Whether the graph holds field accesses is asked of the nodes while they are at hand: the
            // caller then asks only those made after the last one now.
            const unsigned knownTo =
                fCfg->listInCreationOrder() && fCfg->lastNode() ? fCfg->lastNode()->serial() : 0;
            unsigned kinds = 0;
            for (Node* n = fCfg->firstNode(); n;) {
                Node* next = n->next();
                const unsigned kind = walkKind(n);
                kinds |= kind;
                if (ahead) {
                    if (ahead->op() == CORE_CONST)
                        __builtin_prefetch(static_cast<ConstExpr*>(ahead)->value());
                    ahead = ahead->next();
                }
                // Most nodes are operands: no call for them. A root is a statement or an expression
                // that no expression consumes.
                bool root = false;
                if (!n->markedForDeletion()) {
                    const Node* up = kind & kStmtKind ? nullptr : n->outData();
                    root = !up || (walkKind(up) & kStmtKind);
                }
                if (root && asksSomething(n, unchanged))
                    walk_live_root(n, next, unchanged, ticks, pending);
                else
                    unchanged = nullptr;
                n = next;
            }
            fFieldNodesKnownTo = knownTo;
            fMetFieldNodes = (kinds & kFieldKind) != 0;
        } else {
            // The roots of a statement are it and its operands, in the order of the node list as a
            // walk of all nodes meets them.
            std::vector<Node*> roots;
            for (Stmt* s : fWalkOnly) {
                for (int i = 0; i < s->numInData(); ++i)
                    if (Node* in = s->inData(i); in && in->outData() == s)
                        roots.push_back(in);
                roots.push_back(s);
            }
            std::sort(roots.begin(), roots.end(),
                      [](const Node* aA, const Node* aB) { return aA->serial() < aB->serial(); });
            roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
            Node* expected = nullptr; // the node a walk of all would visit next
            for (Node* n : roots) {
                if (n != expected)
                    unchanged = nullptr;
                expected = n->next();
                walk_root(n, expected, unchanged, ticks, pending);
            }
            // What the walk made, and what a moved operand may have changed anywhere.
            if (Node* n = fWalkOnlyLast ? fWalkOnlyLast->next() : nullptr; n && !fMoved) {
                unchanged = nullptr;
                while (n) {
                    Node* next = n->next();
                    walk_root(n, next, unchanged, ticks, pending);
                    n = next;
                }
            }
            if (fMoved) {
                pending.clear();
                unchanged = nullptr;
                for (Node* n = fCfg->firstNode(); n;) {
                    Node* next = n->next();
                    walk_root(n, next, unchanged, ticks, pending);
                    n = next;
                }
            }
        }
    } catch (...) {
        // An interpreter error the caller asked for: what was folded so far stays, but no read of a
        // flagged aggregate is left replaced and the graph is compact again.
        finish();
        cg_cfg_make_compact(fCfg);
        throw;
    }
    finish();
    fWalkAll = true;
    fWalkOnly.clear();
    // Branches are bypassed after the walk, so that all of them are weighed together against cutting
    // the end off; nothing in the walk depends on the edges.
    Reached reached;
    branches = cf_conds(pending, &reached);
    if (ticks > 0 || branches > 0) {
        // The arms not taken go with the compaction; their merges may be left with one way in.
        // Bypassing a branch and collapsing a merge only mark statements and join edges around them,
        // so the walk that decided them still tells compaction what is reached.
        unsigned reachedNow = 0;
        if (branches > 0)
            reachedNow = collapseMergesLeftWithOneWayIn(fCfg, &reached, fDoomedKnown ? &fDoomed : nullptr);
        if (branches == 0 && fBeforeExprCompaction)
            fBeforeExprCompaction(fMoved);
        if (branches > 0 && fBeforeCompaction) {
            const unsigned given = fCfg->listInCreationOrder() ? reached.fStamp : 0;
            fBeforeCompaction(given, fMoved);
            if (!given || given != reachedNow)
                reachedNow = 0; // the hook walked with a stamp of its own
        }
        if (branches > 0 && !reachedNow)
            fDoomedKnown = false; // the arms cut off cannot be told from the rest
        compact_after_pass(compactMark, reachedNow);
    }
    fDoomedKnown = false;
    fDoomed.clear();
    fCutArms.clear();
    return Pair<int, int>(ticks, branches);
}

// A pass that only took nodes away from a compact graph knows what it left without a statement: what
// it marked, and the statements of the arms cut off (not reached, found from the arms' first statements).
void ConstantFold::compact_after_pass(std::uint64_t aMark, unsigned aReached) {
    // Operands that moved, reads put back or symbolic sizes spliced in leave nodes the list does not name.
    if (fDoomedKnown && !fMoved) {
        const unsigned cut = fCfg->newWalkStamp();
        std::vector<Stmt*> work(fCutArms.begin(), fCutArms.end());
        while (!work.empty()) {
            Stmt* s = work.back();
            work.pop_back();
            if (!s || Cfg::stamped(s, aReached) || Cfg::stamped(s, cut))
                continue;
            Cfg::stamp(s, cut);
            fDoomed.push_back(s);
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (Edge* e = s->outEdge(i); e && e->dst())
                    work.push_back(e->dst());
        }
        if (fCfg->compactDoomed(aMark, fDoomed.data(), fDoomed.size()))
            return;
    }
    fCfg->makeCompact(aReached);
}

// Reads of flagged aggregates were folded only so that their consumers could fold; where the constant
// is still in place, the read comes back.
void ConstantFold::restore_derefs() {
    for (int i = 0; i < fDerefRestoreList.size(); ++i) {
        Node* replacement = fDerefRestoreList[i].first();
        Node* deref = fDerefRestoreList[i].second();
        if (!isLive(replacement))
            continue;
        fDoomedKnown = false; // the read, marked when it was folded, stays after all
        deref->assignFlags(deref->flags() & ~Node::kMarkedForDeletion);
        swap_expr_node(replacement, deref);
        cg_node_mark_for_deletion(replacement);
    }
    fDerefRestoreList.clear();
}

int ConstantFold::cf_expr(Node* aNode, int aIndex) {
    // A use-def lookup folds a definition from inside another fold: keep the outer count.
    const int outer = fTicks;
    fTicks = 0;
    if (cf_expr_recursive(aNode, aIndex))
        cf_expr_plain(aNode, aIndex);
    const int ticks = fTicks;
    fTicks = outer;
    return ticks;
}

// Inlined into the walk, which asks it for every variable leaf.
[[gnu::always_inline]] inline ConstantFold::IsConstantResult
ConstantFold::var_expr_is_constant(VarExpr* aExpr) {
    CGI::VarEnv::LookupResult r = fVarEnv ? fVarEnv->lookupVarExpr(aExpr) : CGI::VarEnv::LookupResult();
    Const* k = r.getConstant();
    const bool symbolic = k && CF::SymbolicConst::isa(k);
    fPlainRead = fEnvRepeats && !symbolic ? aExpr : nullptr;
    if (k) {
        // A symbolic constant is no value: the read is replaced, not folded.
        if (symbolic)
            return IsConstantResult::makeNonConstantResult(nullptr);
        return IsConstantResult::makeConstantResult();
    }
    if (fVarIgnoringControl && aExpr->var() && fVarIgnoringControl->is_ignored_var(aExpr->var()))
        return IsConstantResult::makeConstantResult();
    return IsConstantResult::makeNonConstantResult(r.getNonConstant());
}

// What cf_expr_recursive answers for a constant or a variable read without operands, in the same
// order of environment lookup and flag read, without the call: most of the walk's nodes are these.
[[gnu::always_inline]] inline bool ConstantFold::leaf_is_constant(Node* aLeaf) {
    const bool constant =
        aLeaf->op() == CORE_CONST || var_expr_is_constant(VarExpr::cast(aLeaf)).isConstant();
    (void)kqGetFeatureValueFcn(KQFEAT_ConstPropSymbolicSizeExpr);
    return constant;
}

// The same for the variable an assignment writes (in-data 0): where the environment would answer it as
// no constant without noting anything, only what the answer leaves behind is done.
[[gnu::always_inline]] inline bool ConstantFold::target_is_constant(Node* aTarget) {
    if (!fTargetsUnasked)
        return leaf_is_constant(aTarget);
    VarExpr* v = VarExpr::cast(aTarget);
    fPlainRead = fEnvRepeats ? v : nullptr;
    const bool constant = fVarIgnoringControl && v->var() && fVarIgnoringControl->is_ignored_var(v->var());
    (void)kqGetFeatureValueFcn(KQFEAT_ConstPropSymbolicSizeExpr);
    return constant;
}

// propagate_symbolic_constant for a read: one of the variable the walk has just answered without a
// symbolic constant is answered so again, without the call (most reads are such).
[[gnu::always_inline]] inline bool ConstantFold::propagate_symbolic_read(Node* aRead) {
    if (fPlainRead && aRead->inData(0) == fPlainRead) {
        fPlainRead = nullptr;
        return false;
    }
    return propagate_symbolic_constant(aRead);
}

// An operation the walk found no constant in may be replaced by the expression it stands for; only a
// symbolic size or a read the environment can answer stands for one. True when its slot now holds that.
[[gnu::always_inline]] inline bool ConstantFold::propagate_symbolic_unless_constant(Node* aChild, bool aConstant) {
    if (kqGetFeatureValueFcn(KQFEAT_ConstPropSymbolicSizeExpr) == 0 || aConstant)
        return false;
    const int op = aChild->op();
    return op == CORE_SYMBOLIC_SIZE ? propagate_symbolic_constant(aChild)
                                    : op == CORE_DEREF && fVarEnv && propagate_symbolic_read(aChild);
}

namespace {

// An operation of one operand that is a constant or a variable (most often the read of one), and that
// cf_step_expr asks nothing but operationIsConstant about (a conditional has three operands).
[[gnu::always_inline]] inline bool isUnaryOverLeaf(const Node* aNode) {
    if (aNode->numInData() != 1)
        return false;
    const Node* in = aNode->inData(0);
    if (!in || in->numInData() != 0)
        return false;
    if (const int inOp = in->op(); inOp != CORE_CONST && inOp != CORE_VAR)
        return false;
    const int op = aNode->op();
    return op != CORE_CONST && op != CORE_VAR && op != CORE_CALL && op != CORE_MULTI_OUTPUT_CALL &&
           op != CORE_CHECK;
}

// An operation of two operands that cf_step_expr asks nothing but operationIsConstant about (most of
// the walk's operations): it is walked without a frame of its own (see cf_binary).
[[gnu::always_inline]] inline bool isPlainBinary(const Node* aNode) {
    if (aNode->numInData() != 2)
        return false;
    const int op = aNode->op();
    return op != CORE_CONST && op != CORE_VAR && op != CORE_CALL && op != CORE_MULTI_OUTPUT_CALL &&
           op != CORE_CHECK && !ConditionalExpr::isa(aNode);
}

// How many operations deep the walk goes without frames: deeper trees take the frames' own stack.
constexpr int kMaxFramelessDepth = 16;

} // namespace

// cf_step_expr's frame for such an operation, without one: the same questions in the same order.
// Inlined into the walk's steps, which ask it of most operands.
[[gnu::always_inline]] inline bool ConstantFold::cf_unary_over_leaf(Node* aChild) {
    Node* child = aChild;
    bool constant = operationIsConstant(child);
    const bool r = leaf_is_constant(child->inData(0));
    if (constant) {
        if (!r)
            constant = false;
    } else if (r) {
        cf_expr_plain(child, 0);
    }
    // The read may be replaced by the expression it stands for (a check among it then answers no
    // constant, as the answer already is).
    propagate_symbolic_unless_constant(child, constant);
    return constant;
}

// cf_step_expr's frame for an operation isPlainBinary takes, without one: the same questions in the
// same order, each operand read when its turn comes, as the frame reads it.
bool ConstantFold::cf_binary_framed_out(Node* aChild) {
    // An error the caller asked for leaves the walk: the depth is given back on the way out.
    struct Depth {
        int& fDepth;
        explicit Depth(int& aDepth) : fDepth(aDepth) { ++fDepth; }
        ~Depth() { --fDepth; }
    } depth(fFramelessDepth);
    return cf_binary(aChild);
}

bool ConstantFold::cf_binary(Node* aChild) {
    Node* child = aChild;
    bool constant = operationIsConstant(child);
    // A division that may break on its divisor is no constant until the divisor folds.
    if (!constant && child->op() == CORE_DIV)
        ++fOtherEdits;
    const int n = child->numInData();
    for (int j = 0; j < n; ++j) {
        Node* in = child->inData(j);
        if (!in)
            continue;
        bool r;
        if (const int op = in->op(); (op == CORE_CONST || op == CORE_VAR) && in->numInData() == 0)
            r = j == 0 && op == CORE_VAR && child->op() == CORE_ASSIGN ? target_is_constant(in) : leaf_is_constant(in);
        else if (isUnaryOverLeaf(in))
            r = cf_unary_over_leaf(in);
        else
            r = cf_expr_recursive(child, j);
        if (constant) {
            if (!r) {
                constant = false;
                for (int k = 0; k < j; ++k)
                    cf_expr_plain(child, k);
            }
        } else if (r) {
            cf_expr_plain(child, j);
        }
    }
    // As in cf_unary_over_leaf: a check that the read is replaced by answers no constant, as the answer is.
    propagate_symbolic_unless_constant(child, constant);
    return constant;
}

// Inlined into its callers: most operands it is asked of take no frame.
[[gnu::always_inline]] inline bool ConstantFold::cf_expr_recursive(Node* aParent, int aIndex) {
    if (Node* c = aParent->inData(aIndex); c && isUnaryOverLeaf(c))
        return cf_unary_over_leaf(c);
    else if (c && fFramelessDepth < kMaxFramelessDepth && isPlainBinary(c))
        return cf_binary_framed_out(c);
    return cf_expr_framed(aParent, aIndex);
}

bool ConstantFold::cf_expr_framed(Node* aParent, int aIndex) {
    const std::size_t base = fCfWork.size();
    cf_push(aParent, aIndex);
    bool last = false; // the answer of the frame that finished last
    while (fCfWork.size() > base) {
        if (fCfWork.back().fConditional)
            cf_step_conditional(last);
        else
            cf_step_expr(last);
    }
    return last;
}

// Whether the operand in aParent's slot aIndex is constant (a constant operand is left for the
// consumer to fold with it); the operands that are constant below a non-constant node are folded.
void ConstantFold::cf_step_expr(bool& aLast) {
    // The questions asked on the way may fold again (through the use-def chains), which pushes above
    // this frame and may move the stack: the frame is reached by its position.
    const std::size_t self = fCfWork.size() - 1;
    auto frame = [&]() -> CfFrame& { return fCfWork[self]; };
    Node* child = frame().fChild;
    if (frame().fStage == 0) {
        child = frame().fParent->inData(frame().fIndex);
        if (!child) {
            aLast = false;
            fCfWork.pop_back();
            return;
        }
        if (ConditionalExpr::isa(child)) {
            frame().fConditional = true;
            return;
        }
        bool hoistable = false;
        // node_is_constant without the call for the nodes that take no more than operationIsConstant.
        const int childOp = child->op();
        const bool constant = childOp == CORE_CONST ||
                              (childOp == CORE_CALL || childOp == CORE_MULTI_OUTPUT_CALL || childOp == CORE_CHECK ||
                                       childOp == CORE_VAR
                                   ? node_is_constant(child, hoistable).isConstant()
                                   : operationIsConstant(child));
        // A division that may break on its divisor is no constant until the divisor folds, which the
        // walk of its operands may do: a second walk may then find it constant.
        if (!constant && childOp == CORE_DIV)
            ++fOtherEdits;
        CfFrame& f = frame();
        f.fConstant = constant;
        f.fHoistable = hoistable;
        f.fChild = child;
        f.fNumOperands = child->numInData();
        f.fNext = 0;
        f.fStage = 1;
    }
    for (;;) {
        bool r;
        const int j = frame().fNext;
        if (frame().fStage == 2) {
            // The operand walked last has answered.
            r = aLast;
            frame().fStage = 1;
        } else {
            if (j >= frame().fNumOperands)
                break;
            Node* in = child->inData(j);
            if (!in) {
                ++frame().fNext;
                continue;
            }
            const int op = in->op();
            if ((op == CORE_CONST || op == CORE_VAR) && in->numInData() == 0) {
                r = j == 0 && op == CORE_VAR && child->op() == CORE_ASSIGN ? target_is_constant(in)
                                                                           : leaf_is_constant(in);
            } else if (isUnaryOverLeaf(in)) {
                r = cf_unary_over_leaf(in);
            } else if (fFramelessDepth < kMaxFramelessDepth && isPlainBinary(in)) {
                r = cf_binary_framed_out(in);
            } else {
                frame().fStage = 2;
                cf_push(child, j);
                return;
            }
        }
        if (frame().fConstant) {
            if (!r) {
                frame().fConstant = false;
                for (int k = 0; k < j; ++k)
                    cf_expr_plain(child, k);
            }
        } else if (r) {
            cf_expr_plain(child, j);
        }
        ++frame().fNext;
    }
    CfFrame& f = frame();
    Node* parent = f.fParent;
    const int index = f.fIndex;
    const bool constant = f.fConstant;
    const bool hoistable = f.fHoistable;
    const int n = f.fNumOperands;
    fCfWork.pop_back();
    // The slot then holds the expression the read stands for.
    if (propagate_symbolic_unless_constant(child, constant))
        child = parent->inData(index);
    // A check that may not fold is not folded away with its value; its constant operands still fold.
    if (child->op() == CORE_CHECK && !fAllowCheckFolding) {
        if (constant)
            for (int j = 0; j < n; ++j)
                cf_expr_plain(child, j);
        aLast = false;
        return;
    }
    aLast = !constant || !hoistable ? constant : hoist_check(parent, index, child);
}

// A check that must stay in the program: its value is folded, the check moves out in front of the
// statement and the constant takes its place. Out of the walk, which it would otherwise weigh down.
[[gnu::noinline]] bool ConstantFold::hoist_check(Node* aParent, int aIndex, Node* aCheck) {
    Node* child = aCheck;
    cf_expr_plain(child, 0);
    Node* value = child->inData(0);
    Stmt* stmt = aParent->rootStmt();
    Edge* before = stmt ? Core::in_edge(stmt, 0) : nullptr;
    if (!value || value->op() != CORE_CONST || aParent->op() == CORE_EXPR_STMT || !before)
        return false;
    Node* k = const_node(Core::const_node_const(value));
    deriveTag(k, value);
    aParent->setInData(aIndex, nullptr);
    fMoved = true;
    ++fOtherEdits;
    ExprStmt* hoisted = fNf.exprStmt(Expr::cast(child));
    deriveTag(hoisted, child);
    fCfg->insertStmt(before, hoisted);
    aParent->setInData(aIndex, k);
    return true;
}

// A conditional: its condition first; a constant one leaves the arm it selects in its place, which is
// then walked as the operand; else both arms.
void ConstantFold::cf_step_conditional(bool& aLast) {
    const std::size_t self = fCfWork.size() - 1;
    auto frame = [&]() -> CfFrame& { return fCfWork[self]; };
    Node* c = frame().fParent->inData(frame().fIndex);
    switch (frame().fStage) {
    case 0:
        if (!ConditionalExpr::isa(c)) {
            client_assertion_failed(kPath, 510, "ConditionalExpr::isa(child)");
            aLast = false;
            fCfWork.pop_back();
            return;
        }
        frame().fStage = 1;
        cf_push(c, 0);
        return;
    case 1: {
        if (aLast)
            cf_expr_plain(c, 0);
        Node* cond = Core::skip_casts(c->inData(0));
        if (QuasiNumericConst* k = QuasiNumericConst::cast(Core::const_node_const(cond))) {
            Node* arm = c->inData(k->isZero() ? 2 : 1);
            c->setInData(1, nullptr);
            c->setInData(2, nullptr);
            frame().fParent->setInData(frame().fIndex, arm);
            cg_node_mark_for_deletion(c);
            fMoved = true;
            ++fOtherEdits;
            fTicks += treeSize(c);
            // The arm now in the slot is walked in this frame's place.
            frame().fConditional = false;
            frame().fStage = 0;
            return;
        }
        frame().fStage = 2;
        cf_push(c, 1);
        return;
    }
    case 2:
        if (aLast)
            cf_expr_plain(c, 1);
        frame().fStage = 3;
        cf_push(c, 2);
        return;
    default:
        if (aLast)
            cf_expr_plain(c, 2);
        aLast = false;
        fCfWork.pop_back();
        return;
    }
}

bool ConstantFold::should_fold_constant_expr(Node* aNode) const {
    // In SSA form a phi's operand and the matrix a matrix update starts from (below its conversions)
    // stay reads of variables: leaving SSA form copies that variable on the edge, or into the updated one.
    // Asked of every fold: each link and operation is read once.
    if (!aNode)
        return false;
    Node* top = aNode;
    Node* user = top->outData();
    while (user && user->op() == CORE_CAST)
        top = user, user = top->outData();
    if (user && (SSAPhiExpr::isa(user) || (MatrixUpdateExpr::isa(user) && user->inData(0) == top)))
        return false;
    int op = aNode->op();
    while (op == CORE_CAST || op == CORE_TRANSPOSE) {
        if (!(aNode = aNode->inData(0)))
            return false;
        op = aNode->op();
    }
    if (op == CORE_CHECK)
        return fAllowCheckFolding;
    return op != CORE_MATRIX_VECTOR && op != 1081 && op != 1082;
}

ConstantFold::IsConstantResult ConstantFold::node_is_constant(Node* aNode, bool& aHoistableCheck) {
    aHoistableCheck = false;
    if (!aNode)
        return IsConstantResult::makeNonConstantResult(nullptr);
    switch (aNode->op()) {
    case CORE_CALL:
    case CORE_MULTI_OUTPUT_CALL: {
        // A folded call is gone with its effects: only an importable callee that has none may go. Its
        // effects are asked of an importable one only (most callees are not, and the cast is dear).
        Const* callee = call_node_fcn_const(aNode);
        if (callee && fImportControl && fImportControl->import_fcn(callee))
            if (const CanHaveEffects* effects = dynamic_cast<const CanHaveEffects*>(callee);
                effects && !EffectTools::isStateful(effects))
                return IsConstantResult::makeConstantResult();
        return IsConstantResult::makeNonConstantResult(Expr::cast(aNode));
    }
    case CORE_CHECK:
        aHoistableCheck = !isSimpleCheckKind(cg_node_check_enum(aNode));
        return IsConstantResult::makeConstantResult();
    case CORE_CONST:
        return IsConstantResult::makeConstantResult();
    case CORE_VAR:
        return var_expr_is_constant(VarExpr::cast(aNode));
    default:
        // cf_expr_recursive takes these nodes to operationIsConstant on its own.
        if (operationIsConstant(aNode))
            return IsConstantResult::makeConstantResult();
        return IsConstantResult::makeNonConstantResult(nullptr);
    }
}

bool ConstantFold::expr_is_constant(Node* aNode, bool& aHoistableCheck) {
    aHoistableCheck = false;
    if (!aNode)
        return false;
    if (aNode->def()->numOutData() > 0 && fVarEnv && Expr::isa(aNode) &&
        fVarEnv->lookupExpr(Expr::cast(aNode)).isConstant())
        return true;
    IsConstantResult self = node_is_constant(aNode, aHoistableCheck);
    if (!self) {
        if (fInterp->allow_errors()) {
            Node* witness = self.getNonConstant() ? self.getNonConstant() : aNode;
            throw CGI::makeNonConstantError(CGI::InterpError::NonConstant, witness);
        }
        return false;
    }
    int first = 0;
    int last = aNode->numInData() - 1;
    if (const AbstractCallExpr* call = AbstractCallExpr::cast(aNode); call && aNode->op() == CORE_MULTI_OUTPUT_CALL) {
        first = 1;
        last = call->numInputs();
    }
    for (int i = first; i <= last; ++i) {
        Node* in = aNode->inData(i);
        if (!in)
            continue;
        bool h = false;
        if (!expr_is_constant(in, h))
            return false;
        aHoistableCheck = aHoistableCheck || h;
    }
    return true;
}

Const* ConstantFold::cf_expr_trivial(Node* aExpr, bool& aHoistableCheck) {
    aHoistableCheck = false;
    if (!aExpr || !expr_is_constant(aExpr, aHoistableCheck) || !should_fold_constant_expr(aExpr))
        return nullptr;
    return fInterp->constant_fold_one(aExpr);
}

Const* ConstantFold::cf_expr_trivial(Node* aNode, int aIndex, bool& aHoistableCheck) {
    aHoistableCheck = false;
    if (!aNode || aIndex < 0 || aIndex >= aNode->numInData())
        return nullptr;
    return cf_expr_trivial(aNode->inData(aIndex), aHoistableCheck);
}

bool ConstantFold::cf_expr_trivial(Node* aExpr, GrowableArray<Const*>* aOutputs, bool& aHoistableCheck) {
    aHoistableCheck = false;
    if (!aExpr || !aOutputs || !expr_is_constant(aExpr, aHoistableCheck) || !should_fold_constant_expr(aExpr))
        return false;
    GrowableArray<Const*> values(fPoolUsed);
    if (!fInterp->constant_fold_ez(aExpr, &values))
        return false;
    for (int i = 0; i < values.size(); ++i)
        aOutputs->append(values[i] ? internal_most_readable_const(aExpr, values[i]) : nullptr);
    return true;
}

Const* ConstantFold::internal_most_readable_const(Node* aNode, Const* aConst) const {
    Const* r = most_readable_const(aNode, aConst);
    if (!r || r == aConst || r->type() == aConst->type() || fAllowTypeChange)
        return r ? r : aConst;
    return aConst;
}

// The folded constant stands for every node of the tree it replaces.
void ConstantFold::expr_is_derived(Node* aOld, Node* aNew) {
    if (!aOld || !aNew || aOld->def()->numOutData() < 1 || aNew->def()->numOutData() < 1)
        return;
    if (!ConstExpr::isa(aNew)) {
        client_assertion_failed(kPath, 262, "ConstExpr::isa(eNewExpr)");
        return;
    }
    Const* newConst = Core::const_node_const(aNew);
    if (!newConst) {
        client_assertion_failed(kPath, 264, "newConst");
        return;
    }
    deriveTree(aOld, aNew, newConst);
}

// Folds the operand in aParent's slot aIndex, or else its operands (pre-order, from an explicit stack).
// Mostly asked of a constant operand, which is left as it is: no call for it.
[[gnu::always_inline]] inline void ConstantFold::cf_expr_plain(Node* aParent, int aIndex) {
    if (Node* c = aParent->inData(aIndex); c && c->op() != CORE_CONST)
        cf_expr_plain_tree(aParent, aIndex);
}

void ConstantFold::cf_expr_plain_tree(Node* aParent, int aIndex) {
    const std::size_t base = fPlainWork.size();
    fPlainWork.push_back({aParent, aIndex});
    while (fPlainWork.size() > base) {
        auto [parent, index] = fPlainWork.back();
        fPlainWork.pop_back();
        Node* c = parent->inData(index);
        if (!c || c->op() == CORE_CONST)
            continue;
        Const* k = should_fold_constant_expr(c) ? fInterp->constant_fold_one(c) : nullptr;
        // Asked before anything else folds: a tree without a named constant has none to prefer.
        const bool noName = k && fInterp->last_fold_read_no_name();
        Type* const type = k ? c->type() : nullptr;
        if (k && !fitsNodeType(type, k))
            k = nullptr; // its operands may still fold
        if (!k) {
            for (int j = c->numInData() - 1; j >= 0; --j)
                fPlainWork.push_back({c, j});
            continue;
        }
        cf_plain_fold(parent, index, c, k, type, noName);
    }
}

// aFolded (in aParent's slot aIndex) gives way to the constant aValue.
void ConstantFold::cf_plain_fold(Node* aParent, int aIndex, Node* aFolded, Const* aValue, Type* aType,
                                 bool aNoNamedConst) {
    Node* c = aFolded;
    Const* k = aValue;
    // Only a boolean can be the context's boolean type: other folds skip its lookup.
    Type* const type = aType;
    Type* boolType = BoolType::isa(type) ? cg_ctx_type(fCtx, 12) : nullptr;
    if (!isBitOp(aParent->op()) && type == boolType && boolType) {
        if (!BoolConst::isa(k)) {
            client_assertion_failed(kPath, 318, "CG::BoolConst::isa(k)");
        } else {
            ConstFactory cf(fCtx, k->scope());
            Const* b = cf.boolConst(BoolConst::cast(k)->isTrue(), k->name());
            b->setType(boolType);
            k = b;
        }
    }
    Const* r = aNoNamedConst ? k : internal_most_readable_const(c, k);
    bool restoredRead = false;
    if (c->op() == CORE_DEREF && type && (MatrixType::isa(type) || StructType::isa(type))) {
        VarExpr* v = VarExpr::cast(c->inData(0));
        restoredRead = v && v->var() && v->var()->flagsTest(kRestoredReadFlag);
    }
    int ticks = 0;
    Node* e = restoredRead ? nullptr : fold_in_place(aParent, aIndex, c, r, ticks);
    if (!e) {
        ticks = treeSize(c);
        e = const_node(r);
        expr_is_derived(c, e);
        aParent->setInData(aIndex, e);
        cg_node_mark_for_deletion(c);
        doomed(c);
        fDefsMarked += VarExpr::isa(c);
    }
    if (r->type() != k->type() && k->type()) {
        ++fOtherEdits;
        if (Node* cast = insert_cast(aParent, aIndex, k->type()); cast && cast != e)
            deriveTag(cast, e);
    }
    if (restoredRead)
        fDerefRestoreList.append(Pair<Node*, Node*>(aParent->inData(aIndex), c));
    fTicks += ticks;
}

// The constant takes the folded node's block and place (a new node would lie in a chunk far from its
// consumer, whose links to it would then take the far path on every read); the operands it held are
// what the fold marks. Only a node without tags and of the constant's size, held by aParent in
// aIndex, and no variable read, which the chains know by its address. Null where it cannot; else
// aSize is the number of nodes the folded tree had.
Node* ConstantFold::fold_in_place(Node* aParent, int aIndex, Node* aFolded, Const* aValue, int& aSize) {
    constexpr int kMaxOperands = 4;
    const int n = aFolded->numInData();
    if (n > kMaxOperands || aFolded->tag() || VarExpr::isa(aFolded) || aFolded->outData() != aParent ||
        aFolded->outDataDstIndex() != aIndex || aFolded->def()->numOutData() < 1)
        return nullptr;
    Node* operands[kMaxOperands];
    for (int i = 0; i < n; ++i)
        operands[i] = aFolded->inData(i);
    // The folded node's block becomes the constant: what it was is asked first.
    const bool read = DerefExpr::isa(aFolded);
    Node* e = fConstDef ? fNf.constExprInPlaceOf(aFolded, aValue, fConstDef) : fNf.constExprInPlaceOf(aFolded, aValue);
    if (!e)
        return nullptr;
    Const* newConst = e->def()->numOutData() >= 1 ? Core::const_node_const(e) : nullptr;
    aSize = 1;
    for (int i = 0; i < n; ++i) {
        if (!operands[i])
            continue;
        aSize += deriveTree(operands[i], e, newConst);
        cg_node_mark_for_deletion(operands[i]);
        doomed(operands[i]);
        fDefsMarked += VarExpr::isa(operands[i]) && !read;
    }
    return e;
}

int ConstantFold::cond_port(Node* aNode) {
    const int op = aNode->op();
    if (op != CORE_IF && op != CORE_SWITCH)
        return -1;
    // In SSA form the phis of the branch's merge take one operand per way in: bypassing the branch
    // would leave them without their merge.
    if (fCfg && fCfg->inSsaForm())
        return -1;
    Node* sel = aNode->inData(0);
    Const* k = Core::const_node_const(sel);
    if (!sel || sel->op() != CORE_CONST || !k)
        return -1;
    int port = -1;
    if (op == CORE_SWITCH) {
        port = 0;
        for (int j = 1; j < aNode->numInData(); ++j) {
            Const* label = Core::const_node_const(aNode->inData(j));
            if (label && aNode->inData(j)->op() == CORE_CONST && scalarValuesEqual(k, label, fCtx)) {
                port = j;
                break;
            }
        }
    } else {
        QuasiNumericConst* q = QuasiNumericConst::cast(k);
        if (!q || cg_type_is_fixed_point(q->type()))
            return -1;
        port = q->isZero() ? 0 : 1;
    }
    // Without both edges nothing can be bypassed: the branch stays.
    if (!Core::in_edge(aNode, 0) || !Core::out_edge(aNode, port))
        return -1;
    return port;
}

// Whether every statement reached from the start still reaches the end once each branch of aFolds takes
// only its chosen out-edge. A branch that only a loop's exit passes through must stay, or the loop (an
// inner one too) would have no way out and the end, or the rest of an outer loop, would be cut off.
bool ConstantFold::end_reached_with(const std::unordered_map<Node*, int>& aFolds, Reached* aReached,
                                    EndReachWalk* aWalk) const {
    if (!fCfg->start() || !fCfg->end())
        return true;
    // Without the cycles asked for, two plain walks answer the same at less cost.
    if (!aWalk)
        return end_reached_plain(aFolds, aReached);
    // Only a branch can be one of the folds.
    auto chosen = [&](const Stmt* aStmt) {
        if (aStmt->op() != CORE_IF && aStmt->op() != CORE_SWITCH)
            return -1;
        auto fold = aFolds.find(const_cast<Stmt*>(aStmt));
        return fold != aFolds.end() ? fold->second : -1;
    };
    EndReachWalk own;
    unsigned seen = 0;
    auto visit = [&](Stmt* aStmt, int aOnly) {
        if (aReached && aOnly < 0 && isPlainMerge(aStmt))
            aReached->fMerges.push_back(aStmt);
    };
    EndReachWalk& walk = aWalk ? *aWalk : fEndWalk ? *fEndWalk : own;
    if (!everyReachedStmtReachesEnd(fCfg, chosen, visit, walk, &seen))
        return false;
    if (aReached) {
        aReached->fStamp = seen;
        sortBySerial(aReached->fMerges.data(), aReached->fMerges.size());
    }
    return true;
}

bool ConstantFold::end_reached_plain(const std::unordered_map<Node*, int>& aFolds, Reached* aReached) const {
    std::vector<std::pair<Stmt*, int>> folds;
    folds.reserve(aFolds.size());
    for (const auto& f : aFolds)
        if (Stmt* s = Stmt::cast(f.first))
            folds.emplace_back(s, f.second);
    std::sort(folds.begin(), folds.end());
    unsigned seen = 0;
    // A plain merge (isPlainMerge) is one of the class itself: the loop entries derive from it.
    if (!everyReachedStmtReachesEndPlain(fCfg, folds.data(), folds.size(), NC_MergeStmt,
                                         aReached ? &aReached->fMerges : nullptr, &seen, fReachWork))
        return false;
    if (aReached) {
        aReached->fStamp = seen;
        sortBySerial(aReached->fMerges.data(), aReached->fMerges.size());
    }
    return true;
}

void ConstantFold::bypass(Node* aNode, int aPort) {
    if (fDoomedKnown) {
        // The arms: whatever of them nothing else reaches goes with the compaction. The way taken
        // too, for a branch that is itself in an arm another bypass cut off: the bypass takes the
        // branch's edge to it away.
        if (Stmt* s = Stmt::cast(aNode))
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (Edge* e = s->outEdge(i); e && e->dst())
                    fCutArms.push_back(e->dst());
        doomed(aNode);
    }
    cg_edge_connect_edges(Core::in_edge(aNode, 0), Core::out_edge(aNode, aPort));
    cg_node_mark_for_deletion(aNode);
}

bool ConstantFold::cf_cond(Node* aNode) {
    const int port = cond_port(aNode);
    if (port < 0 || !end_reached_with({{aNode, port}}))
        return false;
    bypass(aNode, port);
    return true;
}

int ConstantFold::cf_conds(std::vector<std::pair<Node*, int>>& aPending, Reached* aReached) {
    fLeftConstantBranches = false;
    if (aPending.empty())
        return 0;
    std::unordered_map<Node*, int> folds(aPending.begin(), aPending.end());
    EndReachWalk own;
    EndReachWalk& walk = fEndWalk ? *fEndWalk : own;
    // The walk that allows every fold at once reaches what the collapse of merges asks about.
    if (!end_reached_with(folds, aReached)) {
        if (aReached)
            *aReached = Reached();
        // Some fold closes a loop for good; keep the folds that leave the end reachable, in order. When
        // the graph as it is passes, a fold off its cycles cannot cut a way out whatever was kept before
        // it: only the folds on a cycle are walked.
        folds.clear();
        const bool passes = end_reached_with(folds, nullptr, &walk);
        std::vector<char> mayCut;
        for (const auto& p : aPending) {
            Stmt* s = Stmt::cast(p.first);
            mayCut.push_back(!passes || !s || walk.onCycle(s));
        }
        std::vector<std::pair<Node*, int>> kept;
        for (std::size_t i = 0; i < aPending.size(); ++i) {
            const auto& p = aPending[i];
            if (!mayCut[i]) {
                folds.insert(p);
                kept.push_back(p);
                continue;
            }
            folds.insert(p);
            if (end_reached_with(folds))
                kept.push_back(p);
            else
                folds.erase(p.first);
        }
        fLeftConstantBranches = kept.size() < aPending.size();
        aPending.swap(kept);
    }
    for (const auto& p : aPending)
        bypass(p.first, p.second);
    return static_cast<int>(aPending.size());
}

// ---------------------------------------------------------------- symbolic constants

int ConstantFold::classify_symbolic_constant_expr(Node* aExpr) {
    if (!aExpr || aExpr->def()->numOutData() < 1 || !should_fold_constant_expr(aExpr))
        return NotConstant;
    switch (aExpr->op()) {
    case CORE_CHECK:
    case CORE_VAR:
        return NotConstant;
    case CORE_SYMBOLIC_SIZE:
        return SymbolicConstant;
    default: {
        bool hoistable = false;
        if (!node_is_constant(aExpr, hoistable))
            return NotConstant;
    }
    }
    int first = 0;
    int last = aExpr->numInData() - 1;
    if (const AbstractCallExpr* call = AbstractCallExpr::cast(aExpr); call && aExpr->op() == CORE_MULTI_OUTPUT_CALL) {
        first = 1;
        last = call->numInputs();
    }
    int result = Constant;
    for (int i = first; i <= last; ++i) {
        Node* in = aExpr->inData(i);
        if (!in)
            continue;
        const int c = classify_symbolic_constant_expr(in);
        if (c == NotConstant)
            return NotConstant;
        if (c == SymbolicConstant)
            result = SymbolicConstant;
    }
    return result;
}

bool ConstantFold::is_desirable_symbolic_constant(Node* aExpr) {
    return classify_symbolic_constant_expr(aExpr) == SymbolicConstant;
}

bool ConstantFold::propagate_symbolic_constant(Node* aExpr) {
    if (!aExpr)
        return false;
    if (aExpr->op() == CORE_SYMBOLIC_SIZE)
        return true;
    if (aExpr->op() != CORE_DEREF || !fVarEnv)
        return false;
    VarExpr* v = VarExpr::cast(aExpr->inData(0));
    if (!v)
        return false;
    // The walk has just asked for v: the answer held no symbolic constant and would hold none again.
    const bool plain = v == fPlainRead;
    fPlainRead = nullptr;
    if (plain)
        return false;
    CF::SymbolicConst* s = CF::SymbolicConst::cast(fVarEnv->lookupVarExpr(v).getConstant());
    if (!s)
        return false;
    Node* clone = s->expr() ? clone_expr(s->expr()) : nullptr;
    fDoomedKnown = false; // the read changes places with its clone
    ++fOtherEdits;
    if (clone && aExpr->outData()) {
        deriveTag(clone, aExpr);
        swap_expr_node(aExpr, clone);
        cg_node_mark_for_deletion(aExpr);
    }
    s->~SymbolicConst();
    mempool_recycle(s);
    return clone != nullptr;
}

// ---------------------------------------------------------------- use-def folding

bool CoreImportControl::import_fcn(Const* aFcn) { return aFcn && IntrinsicFcn::isa(aFcn); }

CoreUseDefVarEnv::CoreUseDefVarEnv(Const* aFcn, ConstantFold* aFold, MemPool* aPool)
    : fFcn(aFcn), fUseDef(new UseDef(aFcn, 1, UseDefParams::WholeVarMode)), fOwnsUseDef(true),
      fConstantFold(aFold), fPool(aPool) {
    // The fold makes no scope: the function's local scope stays the one it has now.
    if (Fcn* f = Fcn::cast(aFcn)) {
        fIsFcn = true;
        fLocalScope = f->localScope();
    }
    if (!fPool)
        client_assertion_failed(kPath, 88, "fPool");
    fUseDef->doit();
}

CoreUseDefVarEnv::CoreUseDefVarEnv(Const* aFcn, ConstantFold* aFold, MemPool* aPool, UseDef* aUseDef)
    : fFcn(aFcn), fUseDef(aUseDef), fOwnsUseDef(false), fConstantFold(aFold), fPool(aPool) {
    // The fold makes no scope: the function's local scope stays the one it has now.
    if (Fcn* f = Fcn::cast(aFcn)) {
        fIsFcn = true;
        fLocalScope = f->localScope();
    }
    if (!fPool)
        client_assertion_failed(kPath, 88, "fPool");
}

CoreUseDefVarEnv::~CoreUseDefVarEnv() {
    if (fOwnsUseDef)
        delete fUseDef;
}

namespace {

// Whether the statement aNode lies in is marked; asked of every definition a read's chain holds.
[[gnu::always_inline]] inline bool statementMarked(const Node* aNode) {
    const Node* n = aNode;
    while (n && !n->isStmt())
        n = n->outData();
    return n && n->markedForDeletion();
}

// ConstantFold::was_visited without the call, for the reads the environment answers.
[[gnu::always_inline]] inline bool visitedBy(const ConstantFold* aFold, const Node* aNode) {
    const unsigned stamp = aFold->visit_stamp();
    return stamp && Cfg::stamped(aNode, stamp);
}

// Only an anonymous matrix constant takes a name: most answers are scalars, told so without the call.
// A constant's kind is its type's, read here without the call that asks the type.
constexpr std::uint32_t kMatrixKinds = TypeKindDetail::groupMask(TypeKindDetail::GMatrix);
[[gnu::always_inline]] inline bool mayTakeName(const Const* c) {
    if (!c || c->isNamed())
        return false;
    const int k = c->kind();
    return k > 0 && k <= TypeKind::Last && (kMatrixKinds >> k & 1u);
}

} // namespace

// Inlined into its one caller, which asks it of most reads.
[[gnu::always_inline]] inline Node* CoreUseDefVarEnv::uniqueReachingDef(VarExpr* aExpr, Node** aFound) const {
    Var* v = aExpr->var();
    if (!v || !fIsFcn || v->scope() != fLocalScope)
        return nullptr;
    Node* found = nullptr;
    int count = 0;
    const bool stmtsUnmarked = fConstantFold && fConstantFold->statements_unmarked();
    for (UseDef::NodeIterator it = fUseDef->defs(aExpr); it.hasCurrent(); it.advance()) {
        Node* d = it.current();
        if (!d || d->markedForDeletion() || (!stmtsUnmarked && statementMarked(d)))
            continue;
        found = d;
        // A second definition settles it.
        if (++count > 1)
            return nullptr;
    }
    if (count != 1 || found->op() == CORE_START)
        return nullptr;
    // Mostly the variable an assignment writes, whose consumer is that assignment.
    Node* up = found->op() == CORE_VAR ? found->outData() : nullptr;
    Node* consumer = up && up->op() == CORE_ASSIGN ? up : get_address_consumer(found, StopAtAddressNodes);
    if (!consumer || (consumer->op() != CORE_ASSIGN && consumer->op() != CORE_INIT))
        return nullptr;
    if (aFound)
        *aFound = found;
    return consumer;
}

CGI::VarEnv::LookupResult CoreUseDefVarEnv::lookupVarExpr(VarExpr* aExpr) {
    if (!aExpr || !aExpr->var())
        return makeNonConstantResult(aExpr);
    // A read answered with a constant is mostly asked again at once, by the fold of its consumer. The
    // chains do not change while a fold runs, and what it marks stays marked: the one definition found
    // then is the one now while neither it nor its statement is marked. Its right-hand side, visited,
    // is folded no further.
    const unsigned walk = fConstantFold ? fConstantFold->walk_count() : 0;
    if (const Answer& a = fAnswers[answerSlot(aExpr)];
        a.fRead == aExpr && a.fDef && a.fWalk == walk && !a.fDef->markedForDeletion() &&
        ((fConstantFold && fConstantFold->statements_unmarked()) || !statementMarked(a.fDef)))
        if (Node* r = a.fAssign->inData(1);
            r && r->op() == CORE_CONST && fConstantFold && visitedBy(fConstantFold, a.fAssign)) {
            if (Const* k = Core::const_node_const(r); !mayTakeName(k))
                return makeConstantResult(k);
            nameMatrixConst(a.fAssign);
            return makeConstantResult(Core::const_node_const(a.fAssign->inData(1)));
        }
    // The chains are read first: most reads have no one definition, and the reading changes nothing.
    Node* found = nullptr;
    Node* d = uniqueReachingDef(aExpr, &found);
    if (!d || !fUseDef->analyzed(aExpr->var()))
        return makeNonConstantResult(aExpr);
    const bool symbolic = kqGetFeatureValueFcn(KQFEAT_ConstPropSymbolicSizeExpr) != 0;
    Node* r;
    if (fConstantFold && !visitedBy(fConstantFold, d)) {
        if (const unsigned stamp = fConstantFold->visit_stamp()) // visit(d) without the call
            Cfg::stamp(d, stamp);
        fConstantFold->cf_expr(d, 1);
        // A constant is no symbolic one: most definitions are folded to one by now. Nor is a tree
        // without a symbolic size, which is asked far more cheaply.
        r = d->inData(1);
        if (symbolic && r && r->op() != CORE_CONST && holdsSymbolicSize(r) &&
            fConstantFold->classify_symbolic_constant_expr(r) == ConstantFold::SymbolicConstant)
            fConstantFold->visit_symbolic_constant(r);
    } else {
        r = d->inData(1);
    }
    if (r && r->op() == CORE_CONST) {
        fAnswers[answerSlot(aExpr)] = {aExpr, found, d, walk};
        if (Const* k = Core::const_node_const(r); !mayTakeName(k))
            return makeConstantResult(k);
        // Naming puts a constant of the name in the right-hand side's place.
        nameMatrixConst(d);
        return makeConstantResult(Core::const_node_const(d->inData(1)));
    }
    if (symbolic && r && fConstantFold && fConstantFold->was_visited_symbolic_constant(r))
        return makeConstantResult(new (fPool) CF::SymbolicConst(Expr::cast(r)));
    return makeNonConstantResult(aExpr);
}

// An anonymous matrix constant assigned to a named local takes the local's name, so that generated
// code declares it under a name the reader knows.
void CoreUseDefVarEnv::nameMatrixConst(Node* aDef) {
    Const* c = Core::const_node_const(aDef->inData(1));
    if (!c || c->isNamed() || !MatrixType::isa(c->type()))
        return;
    VarExpr* target = VarExpr::cast(aDef->inData(0));
    if (!target || !target->var() || !target->var()->name())
        return;
    Const* named = ConstFactory(c->ctx(), c->scope()).createConstFrom(target->var()->name(), c);
    if (!named || named == c)
        return;
    named->setFlags(0x1000);
    if (!fMatrixConstUsesFound) {
        // One walk for the pass, so that naming stays linear in the size of the function.
        fMatrixConstUsesFound = true;
        Fcn* fcn = Fcn::cast(fFcn);
        for (Node* n = fcn && fcn->cfg() ? fcn->cfg()->firstNode() : nullptr; n; n = n->next())
            if (ConstExpr* e = ConstExpr::cast(n); e && e->value() && !e->value()->isNamed() &&
                                                   MatrixType::isa(e->value()->type()))
                fMatrixConstUses[e->value()].push_back(e);
    }
    if (auto it = fMatrixConstUses.find(c); it != fMatrixConstUses.end()) {
        for (ConstExpr* e : it->second)
            if (e->value() == c)
                e->setValue(named);
        fMatrixConstUses.erase(it);
    }
    // The definition's own constant may be newer than the walk (its right-hand side just folded).
    if (ConstExpr* own = ConstExpr::cast(aDef->inData(1)))
        own->setValue(named);
}

namespace {

// The statements a later pass must walk again: those holding a use whose definitions changed with the
// last pass's edits, and, for as far as it goes, those holding a use whose one definition is in such a
// statement (the definition may fold now, and with it the use). A walk of any other root asks the same
// questions of the same chains and answers as the last pass did. Empty with false when the chains were
// built anew (any root may change).
bool stmtsToWalkAgain(const UseDef& aUseDef, Cfg* aCfg, std::vector<Stmt*>& aOut) {
    std::vector<Node*> changed;
    if (!aUseDef.changedUses(changed))
        return false;
    aOut.clear();
    if (changed.empty())
        return true;
    // A marked statement carries the stamp; aOut lists each once.
    const unsigned marked = aCfg->newWalkStamp();
    std::vector<Stmt*> work;
    auto mark = [&](Stmt* aStmt) {
        if (aStmt && !Cfg::stamped(aStmt, marked)) {
            Cfg::stamp(aStmt, marked);
            aOut.push_back(aStmt);
            work.push_back(aStmt);
        }
    };
    for (Node* u : changed)
        mark(u->rootStmt());
    if (work.empty())
        return true;
    // (use, definition) for each use of one definition, by definition. The definitions of a marked
    // statement are variable references in its operand trees (the start's are never marked). Only
    // the uses of a definition are looked up: their order among themselves does not matter.
    std::vector<std::pair<Node*, Node*>> byDef; // (use, definition)
    aUseDef.usesWithOneDef(byDef);
    byDef.erase(std::remove_if(byDef.begin(), byDef.end(),
                               [](const std::pair<Node*, Node*>& aP) { return !VarExpr::isa(aP.second); }),
                byDef.end());
    auto bySecond = [](const std::pair<Node*, Node*>& aA, const std::pair<Node*, Node*>& aB) {
        return aA.second < aB.second;
    };
    std::sort(byDef.begin(), byDef.end(), bySecond);
    while (!work.empty()) {
        Stmt* s = work.back();
        work.pop_back();
        for (int i = 0; i < s->numInData(); ++i)
            walkOperandTree(s->inData(i), [&](Node* aNode) {
                if (VarExpr::isa(aNode))
                    for (auto it = std::lower_bound(byDef.begin(), byDef.end(), std::pair<Node*, Node*>(nullptr, aNode),
                                                    bySecond);
                         it != byDef.end() && it->second == aNode; ++it)
                        mark(it->first->rootStmt());
                return true;
            });
    }
    sortBySerial(aOut.data(), aOut.size());
    return true;
}

} // namespace

namespace {

// After a pass that folded expressions only: whether the chains, less the nodes it took away, are
// those of the graph once it is compacted. They are when it moved no operand, made no statement and
// no variable reference since they were solved (aSolvedLast: the last node then), took no statement
// away and no definition that a remaining use has: what it took away were uses, and a definition
// that reaches no remaining use kills nothing on their way either. aNoDefinitionMarked: the pass
// knows that it marked none.
bool onlyUsesGone(const UseDef& aUseDef, Cfg* aCfg, unsigned aSolvedLast, bool aNoDefinitionMarked) {
    if (!aCfg->listInCreationOrder())
        return false;
    for (Node* m = aCfg->lastNode(); m && m->serial() > aSolvedLast; m = m->prev())
        if (m->isStmt() || VarExpr::isa(m))
            return false;
    // The pass knows what it marked, and none of it is a definition: no chain leads there.
    if (aNoDefinitionMarked)
        return true;
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion()) {
            if (n->isStmt())
                return false;
            continue;
        }
        // Only a variable reference or a statement (the end) is a use: the rest ask the chains for nothing.
        if (!VarExpr::isa(n) && !n->isStmt())
            continue;
        for (UseDef::NodeIterator d = aUseDef.defs(n); d.hasCurrent(); d.advance())
            if (d.current()->markedForDeletion())
                return false;
    }
    return true;
}

// After a pass that folded expressions only, with the chains by use alone: what the fold took away goes
// out of them, found from the fold's own list of what it marked instead of from every key. The chains
// name variable references (and the entry and exit) only. Where none of the references taken away is
// a definition (those the fold marked are not, and each below them is what a read taken away reads),
// no other list names them, so only their own lists go. False, with nothing done, where the fold does
// not know that.
bool dropFoldedReads(UseDef& aUseDef, const ConstantFold& aFold, std::vector<Node*>& aGone) {
    const std::vector<Node*>* marked = aFold.marked_nodes();
    if (!marked || !aFold.marked_no_definition())
        return false;
    aGone.clear();
    bool reads = true;
    for (Node* root : *marked) {
        if (root->isStmt())
            return false;
        walkOperandTreePruned(root, [&](Node* aNode) {
            if (aNode != root) {
                // A marked operand is in the list itself.
                if (aNode->markedForDeletion())
                    return OperandWalk::SkipOperands;
                if (VarExpr::isa(aNode)) {
                    const Node* reader = aNode->outData();
                    if (!reader || reader->op() != CORE_DEREF || reader->inData(0) != aNode) {
                        reads = false;
                        return OperandWalk::Stop;
                    }
                }
            }
            aGone.push_back(aNode);
            return OperandWalk::Descend;
        });
        if (!reads)
            return false;
    }
    aUseDef.dropReads(aGone.data(), aGone.size());
    return true;
}

// Without field accesses the chains by whole variable are those by access path, in order, so they
// answer DeadCodeElimination's request as well; with them, only requests by whole variable.
// aFieldsKnownTo, aMetFields: what the first walk of every node found (ConstantFold::field_nodes_known_to).
void handOverChains(Fcn* aFcn, Ref<UseDef> aUseDef, unsigned aFieldsKnownTo, bool aMetFields) {
    // Nobody updates them again: what was kept for the updates goes before the rule weighs them.
    aUseDef->keepNoMore();
    if (!analysis::AnalysisManager::handOverFits(aFcn, *aUseDef))
        return;
    bool fields = false;
    // A classifier statement makes DeadCodeElimination solve the chains again after its edits: by
    // whole variable, as they were made. Where the walk met none, only the nodes made since can be one
    // (the list is still in creation order, so they are its tail; a node taking another's place is a
    // constant).
    Cfg* cfg = aFcn->cfg();
    if (aFieldsKnownTo && !aMetFields && cfg->listInCreationOrder()) {
        for (Node* n = cfg->lastNode(); n && n->serial() > aFieldsKnownTo && !fields; n = n->prev())
            fields = isFieldNode(n);
    } else {
        for (Node* n = cfg->firstNode(); n && !fields; n = n->next())
            fields = isFieldNode(n);
    }
    UseDefParams params(UseDefParams::UseDefChains,
                        fields ? UseDefParams::WholeVarMode : UseDefParams::AccessPathMode, 1024, false);
    analysis::AnalysisManager::handOverUseDef(aFcn, std::move(aUseDef), params);
}

// The integer constants the folds of one pass made: most values come again in later rounds and functions.
using SharedConsts = std::vector<CGI::HostConstSlot>;

int foldFcnUD(Const* aFcn, CGI::QyArrayPool* aPool, bool aAllowCheckFolding, EndReachWalk& aWalk,
              SharedConsts& aConsts) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return 0;
    int ticks = 0;
    // A pass's edits mostly take statements and operands away (the arms of the branches it folds):
    // the next pass's chains are then solved again over what the first walk recorded, instead of
    // walking the function again, and its walk takes only the statements those edits reach.
    // Under a manager that takes them, the chains the last round leaves go to the next pass.
    std::optional<UseDef> ownUseDef;
    Ref<UseDef> handed;
    if (MemPool* keep = analysis::AnalysisManager::handOverPool(fcn))
        handed = Ref<UseDef>(keep, new (keep) UseDef(aFcn, 1, UseDefParams::WholeVarMode));
    else
        ownUseDef.emplace(aFcn, 1, UseDefParams::WholeVarMode);
    UseDef& useDef = handed ? *handed : *ownUseDef;
    useDef.keepForUpdate();
    std::uint64_t solvedAt = 0;
    unsigned solvedLast = 0;
    bool purged = false; // the last pass's edits are in the chains
    bool walkAll = true;
    Node* last = nullptr;
    std::vector<Stmt*> again;
    std::vector<Node*> gone;
    unsigned fieldsKnownTo = 0;
    bool metFields = false;
    for (int pass = 0; pass < 5; ++pass) {
        ManagedCGPool pool(fcn->ctx());
        CoreImportControl control;
        if (pass == 0)
            useDef.doit();
        else
            useDef.update();
        solvedAt = fcn->cfg()->modCount();
        solvedLast = fcn->cfg()->lastNode() ? fcn->cfg()->lastNode()->serial() : 0;
        purged = false;
        CoreUseDefVarEnv env(aFcn, nullptr, pool.pool(), &useDef);
        ConstantFold fold(aFcn, 0, 0, &control, &env, aPool, nullptr);
        fold.set_allow_check_folding(aAllowCheckFolding);
        fold.set_end_reach_walk(&aWalk);
        fold.share_integer_consts(aConsts.data());
        fold.set_targets_unasked(true);
        bool moved = false;
        fold.set_before_compaction([&useDef, &moved, &fold](unsigned aReached, bool aMoved) {
            moved = aMoved;
            if (aMoved)
                return;
            // What the fold marked, where it knows it, names all it took away.
            if (const std::vector<Node*>* marked = fold.marked_nodes())
                useDef.noteRemovals(aReached, marked->data(), marked->size());
            else
                useDef.noteRemovals(aReached);
        });
        // A pass without branch folds is the last: what the next pass is handed must describe the
        // graph it leaves.
        if (handed)
            fold.set_before_expr_compaction([&](bool aMoved) {
                useDef.keepNoMore(); // the last round: no update follows
                purged = !aMoved && analysis::AnalysisManager::handOverFits(fcn, useDef) &&
                         onlyUsesGone(useDef, fcn->cfg(), solvedLast, fold.marked_no_definition());
                if (purged && !dropFoldedReads(useDef, fold, gone))
                    useDef.purgeDeletedNodes();
            });
        if (!walkAll && last && stmtsToWalkAgain(useDef, fcn->cfg(), again))
            fold.set_walk_only(std::move(again), last);
        env.setConstantFold(&fold);
        Pair<int, int> r = fold.cf_cfg();
        if (pass == 0) {
            fieldsKnownTo = fold.field_nodes_known_to();
            metFields = fold.met_field_nodes();
        }
        // A large function's walk tables go before the update: their number table is mapped by
        // itself and leaves the process at once (from the allocator's heap, the next round's walk took
        // fresh pages for them while the update held what they had left).
        aWalk.giveBackPast(std::size_t(1) << 20);
        ticks += r.first();
        if (r.second() < 1)
            break;
        walkAll = moved || fold.left_constant_branches();
        last = fcn->cfg()->lastNode();
    }
    // Else the chains would take an update, which costs about what the next pass's own build does.
    if (handed && (purged || fcn->cfg()->modCount() == solvedAt))
        handOverChains(fcn, std::move(handed), fieldsKnownTo, metFields);
    return ticks;
}

} // namespace

int core_constant_fold_fcn_ud(Const* aFcn, CGI::QyArrayPool* aPool, bool aAllowCheckFolding) {
    EndReachWalk walk;
    SharedConsts consts(CGI::kSharedHostConstSlots);
    return foldFcnUD(aFcn, aPool, aAllowCheckFolding, walk, consts);
}

int core_constant_fold_module_ud(Scope* aScope, CGI::QyArrayPool* aPool, bool aAllowCheckFolding) {
    ScopeRecorder record(Prof::ALL_PROFILES, "CG::core_constant_fold_module_ud", __FILE__, __LINE__);
    int ticks = 0;
    // The walks' scratch serves every round of every function.
    EndReachWalk walk;
    SharedConsts consts(CGI::kSharedHostConstSlots);
    for (Symbol* s = aScope ? aScope->head() : nullptr; s; s = s->next())
        if (cg_const_is_function(s))
            ticks += foldFcnUD(static_cast<Const*>(static_cast<CG_Obj*>(s)), aPool, aAllowCheckFolding, walk,
                               consts);
    return ticks;
}

namespace transform {

void ConstantFold::processFcn(Fcn* aFcn) const {
    // Intrinsics only: a call of one without effects on constant operands is a constant, while other
    // callees are left to the passes that know their bodies.
    CoreImportControl control;
    CGI::DummyVarEnv env;
    ::CG::ConstantFold fold(aFcn, 0, 0, &control, &env, nullptr, nullptr);
    fTicks = fold.cf_cfg().first();
}

void ConstantFoldUD::processScope(Scope* aScope) const { core_constant_fold_module_ud(aScope, nullptr, true); }

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(ConstantFold)
KRAV_REGISTERED_SCOPE_TRANSFORM(ConstantFoldUD)
