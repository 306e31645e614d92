// Mod-ref analysis over the call graph of a scope.
//
// Each function is walked region by region over its structure tree; each access of a global or an
// input parameter sets flags in the function's record, and the first decisive access of a variable
// decides whether the function's incoming value is read (upwards exposed) or certainly overwritten
// (killed). A record that grows re-queues the callers of its function, and passes over the functions
// repeat until no record grows: information only grows, so the passes end, recursion included.
#include "krav_xform/analysis/modref.hpp"

#include <new>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/base/size64.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
const char kPath[] = "dom_core/analysis/cg_mod_ref_analysis";

bool isPointer(const Type* aType) {
    return aType && PointerType::isa(aType);
}

// The flags go on the function itself, not into its mod-ref record, so they outlast a record that
// is thrown away.
void setThroughParam(Fcn* aFcn, bool aWrite) {
    if (aWrite)
        EffectTools::setWritesThroughParam(aFcn, Effect::THROUGH_PARAM);
    else
        EffectTools::setReadsThroughParam(aFcn, Effect::THROUGH_PARAM);
}


// The body's nodes read front to back, each asked for well ahead. The walk over the tree and the
// operands goes from node to node and, on a body that is not in the cache, waits for memory at every
// step; the node list lies in memory much as it was made, so this read keeps many misses in flight
// and the walk after it finds the nodes at hand. The same read finds the body's calls, in list order.
void bringIntoCache(const Cfg* aCfg, std::vector<AbstractCallExpr*>& aCalls) {
    // The caller hands in the same vector for body after body, so the calls of the previous one
    // must go first.
    aCalls.clear();
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        // The prefetch reaches past the end of the last nodes; that does no harm, because a
        // prefetch of an invalid address does not fault.
        __builtin_prefetch(reinterpret_cast<const char*>(n) + 2048);
        if (AbstractCallExpr* c = AbstractCallExpr::cast(n))
            aCalls.push_back(c);
    }
}

// The same read, noting the variables of other scopes that the body names, every occurrence in list
// order: the scope's global-variable set is made of them without a read of every body of its own.
std::vector<Var*> bringIntoCacheNoting(const Cfg* aCfg, const Fcn* aFcn,
                                       std::vector<AbstractCallExpr*>& aCalls) {
    std::vector<Var*> vars;
    aCalls.clear();
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        __builtin_prefetch(reinterpret_cast<const char*>(n) + 2048);
        if (const VarExpr* ve = VarExpr::cast(n)) {
            if (ve->var() && aFcn->isNonLocalVar(ve->var()))
                vars.push_back(ve->var());
        } else if (AbstractCallExpr* c = AbstractCallExpr::cast(n)) {
            aCalls.push_back(c);
        }
    }
    return vars;
}

// The functions of a scope and of its nested scopes.
void addScopeFcns(Scope* aScope, IdSet<Fcn*>* aOut) {
    // This set answers membership questions in noteCallers; the order in which functions are
    // walked comes from the array that collect fills.
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s))
            aOut->put(f);
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        addScopeFcns(c, aOut);
}

// A scope's own functions come before those of its nested scopes, and the passes of the analysis
// walk the functions in this order.
void collect(Scope* aScope, GrowableArray<Fcn*>* aOut) {
    for (Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (cg_const_is_function(sym))
            aOut->setAndGrow(aOut->size(), static_cast<Fcn*>(static_cast<Const*>(sym)));
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        collect(c, aOut);
}
} // namespace

// The array lies in aPool and belongs to the caller, who runs its destructor and recycles it as
// computeModRefAnalysis does.
GrowableArray<Fcn*>* collectScopeFunctions(Scope* aScope, MemPool* aPool) {
    GrowableArray<Fcn*>* out = new (aPool) GrowableArray<Fcn*>(aPool);
    out->reserve(8);
    collect(aScope, out);
    return out;
}

// The constructor of ModRefAnalysis does all the work, so the object can go at once; what it found
// stays in the info. A given aInfo is filled and returned, otherwise a new one is made in aPool.
ModRefInfo* computeModRefAnalysis(Scope* aScope, MemPool* aPool, ModRefInfo* aInfo) {
    GrowableArray<Fcn*>* fcns = collectScopeFunctions(aScope, aPool);
    ModRefInfo* info = aInfo ? aInfo : new (aPool) ModRefInfo(aScope->ctx(), aPool);
    { ModRefAnalysis analysis(aPool, aScope, fcns, info); }
    // The analysis keeps a pointer to this array, so the array goes after the inner block has
    // ended the analysis.
    fcns->~GrowableArray();
    mempool_recycle(fcns);
    return info;
}

// Here the records are a means only: they live in a private pool, their result is written to the
// functions' side-effect flags, and then everything is dropped.
void updateSideEffectFlagsBasedOnModRef(Scope* aScope, GrowableArray<Fcn*>* aFcns) {
    CG_Ctx* ctx = aScope->ctx();
    MemPool* pool = cg_pool_create_(ctx, kPath, 60);
    {
        // A list passed in stays the caller's and is not destroyed below; one made here needs just
        // its destructor, since its memory goes with the pool.
        GrowableArray<Fcn*>* fcns = aFcns ? aFcns : collectScopeFunctions(aScope, pool);
        ModRefInfo info(ctx, pool);
        { ModRefAnalysis analysis(pool, aScope, fcns, &info); }
        info.updateFcnSideEffectFlags();
        if (!aFcns)
            fcns->~GrowableArray();
    }
    // The pool goes after the inner block is closed, because the destructor of info must still
    // find its memory.
    cg_pool_destroy(ctx, pool);
}

// The constructor seeds the worklist, makes the records, runs the passes to their fixed point and
// writes the store-address flags. The order is fixed: the flags are read off finished records.
ModRefAnalysis::ModRefAnalysis(MemPool* aPool, Scope* aScope, GrowableArray<Fcn*>* aFunctions,
                               ModRefInfo* aInfo)
    : fCtx(aScope->ctx()), fScope(aScope), fPool(aPool), fModRefInfo(aInfo), fFunctions(aFunctions) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::ModRefAnalysis::ModRefAnalysis", kPath, 71);
    cg_log_ct_scope_event(4, aScope);
    fScopeFcns = new (fPool) IdSet<Fcn*>(fPool);
    addScopeFcns(aScope, fScopeFcns);
    fCallsRead = new (fPool) IdSet<Fcn*>(fPool);
    fWorklist = new (fPool) IdSet<Fcn*>(fPool);
    // Seeding and fresh records.
    for (int i = 0; i < fFunctions->size(); ++i) {
        Fcn* fcn = fFunctions->get(i);
        if (!fcn) {
            client_assertion_failed(kPath, 90, "fcn != 0");
            continue;
        }
        if (fcn->cfg())
            fWorklist->put(fcn);
    }
    // Each function with a body has its fresh record before the first walk, because a walk looks
    // up the records of its callees, also of those that come later in the list.
    for (int i = 0; i < fFunctions->size(); ++i) {
        Fcn* fcn = fFunctions->get(i);
        if (fcn && fcn->cfg())
            fModRefInfo->insert(
                fcn, Ref<FunctionModRefInfo>::make(fPool, fcn, fPool, FunctionModRefInfo::ANALYZED_FUNCTION));
    }
    // Passes until no record grows.
    bool worked = true;
    // Take the list f, g where f calls g. The first pass walks f against g's still empty record
    // and notes f as a caller of g; walking g then fills its record and puts f back, so the second
    // pass walks f again. A pass that walks nothing ends the loop even if entries are left.
    while (worked && fWorklist->size() > 0) {
        worked = false;
        for (int i = 0; i < fFunctions->size(); ++i) {
            Fcn* fcn = fFunctions->get(i);
            if (!fcn || !fWorklist->contains(fcn))
                continue;
            // The function comes off before its walk, not after: a recursive function whose record
            // grows puts itself back during the walk, and a later removal would lose that.
            fWorklist->remove(fcn);
            Cfg* cfg = fcn->cfg();
            if (!cfg) {
                client_assertion_failed(kPath, 110, "fcn->cfg() != nullptr");
                continue;
            }
            // A body that is empty or not in core form leaves the worklist without a walk, and its
            // record stays as it was made.
            if (cfg->isCore() && !cfg->isEmpty()) {
                analyzeFcn(fcn);
                worked = true;
            }
        }
    }
    // Store-address flags.
    for (int i = 0; i < fFunctions->size(); ++i) {
        Fcn* fcn = fFunctions->get(i);
        if (!fcn || !fcn->cfg())
            continue;
        Ref<FunctionModRefInfo> info = fModRefInfo->lookup(fcn);
        bool escapes = false;
        // One escaping input is enough. The index is held below both the function's input count
        // and the record's parameter count, as the two need not agree.
        for (int k = 0; k < fcn->numInputs() && k < info->numParameters(); ++k)
            escapes = escapes || info->getParameterInfo(k)->getAddressEscapes();
        // The flag is written in both directions, so a value left from an earlier run is cleared
        // when no input escapes now.
        fcn->setStoreAddr(escapes);
    }
    // The flags just written count as edits of every body; the records describe the bodies as they are.
    for (int i = 0; i < fFunctions->size(); ++i)
        if (Fcn* fcn = fFunctions->get(i); fcn && fcn->cfg())
            fModRefInfo->lookup(fcn)->refreshModCounter();
    prof.stop();
}

// The map holds plain pointers to its region sets, so each set is destroyed before the map. The
// fields are nulled so that a second call does nothing; analyzeFcn calls this before each walk and
// the destructor once more.
void ModRefAnalysis::releaseWalkState() {
    if (fMustWriteRegions) {
        for (IdSet<Region*>* s : fMustWriteRegions->values()) {
            s->~IdSet();
            mempool_recycle(s);
        }
        fMustWriteRegions->~IdMap();
        mempool_recycle(fMustWriteRegions);
        fMustWriteRegions = nullptr;
    }
    if (fVarState) {
        fVarState->~IdMap();
        mempool_recycle(fVarState);
        fVarState = nullptr;
    }
}

// The records and the function list are not released here: they belong to whoever made the
// analysis.
ModRefAnalysis::~ModRefAnalysis() {
    releaseWalkState();
    fPst = Ref<Pst>();
    fWorklist->~IdSet();
    mempool_recycle(fWorklist);
    poolDelete(fCallsRead);
    poolDelete(fScopeFcns);
}

// A caller whose body has not been walked yet is missing from fCallers, but nothing is lost: it is
// still on the worklist from the seeding and will see the grown record at its first walk.
void ModRefAnalysis::fcnInfoChanged(FunctionModRefInfo* aInfo) {
    if (!aInfo || !aInfo->fcn())
        return;
    auto it = fCallers.find(aInfo->fcn());
    if (it != fCallers.end())
        for (Fcn* caller : it->second)
            fWorklist->put(caller);
}

// Fills the reverse call graph that fcnInfoChanged reads. It must run before the body is walked,
// so that a function calling itself is already known as its own caller when its record grows.
void ModRefAnalysis::noteCallers(Fcn* aFcn, const std::vector<AbstractCallExpr*>& aCalls) {
    if (aCalls.empty())
        return;
    // A call left behind by an edit (marked, or cut off from every statement) calls nothing.
    RootStmtMemo roots(fPool);
    for (AbstractCallExpr* c : aCalls) {
        if (c->markedForDeletion() || !roots.rootStmt(c))
            continue;
        // Only a callee given as a function constant can be noted; a call through a computed value
        // has no callee to file the caller under.
        const ConstExpr* callee = ConstExpr::cast(c->callee());
        Fcn* f = callee ? Fcn::cast(callee->value()) : nullptr;
        if (!f || !fScopeFcns->contains(f))
            continue;
        // One body is read at a time: its calls of one callee follow each other in the callee's list.
        std::vector<Fcn*>& callers = fCallers[f];
        // Comparing with the last entry is enough to avoid duplicates: a body f that calls g, h, g
        // finds itself at the back of g's list at the second call, as no other body adds to the
        // lists in between.
        if (callers.empty() || callers.back() != aFcn)
            callers.push_back(aFcn);
    }
}

// One walk of one body. fFcn, fInfo, fPst, fStmtPos and the two maps describe this body alone, and
// the visiting methods rely on them; the findings of earlier walks live on in the record.
void ModRefAnalysis::analyzeFcn(Fcn* aFcn) {
    Cfg* cfg = aFcn->cfg();
    if (!(cfg != nullptr && cfg->isCore() && !cfg->isEmpty())) {
        client_assertion_failed(kPath, 150, "cfg != 0 && cfg->isCore() && !cfg->isEmpty()");
        return;
    }
    ++fWalks;
    if (fModRefInfo->keepsStructureTrees())
        fModRefInfo->keepNonLocalVars(aFcn, bringIntoCacheNoting(cfg, aFcn, fCallsMet));
    else
        bringIntoCache(cfg, fCallsMet);
    // The graph does not change while the analysis runs: the calls of a body are noted at its first walk.
    if (fCallsRead->put(aFcn))
        noteCallers(aFcn, fCallsMet);
    // The manager's tree when one is installed (it follows the graph's modification count); records
    // that keep trees hold the one walked.
    fPst = fModRefInfo->keepsStructureTrees() ? Ref<Pst>::unowned(fModRefInfo->structureTree(aFcn))
                                              : analysis::AnalysisManager::getPst(aFcn, fPool, Pst::PST_MAXIMAL_BLOCKS);
    // Must-write regions and variable states hold for a single walk. Kept over from another body,
    // they would settle a global before its first access here was seen.
    releaseWalkState();
    fMustWriteRegions = new (fPool) IdMap<Var*, IdSet<Region*>*>(fPool);
    fVarState = new (fPool) IdMap<Var*, unsigned>(fPool);
    fFcn = aFcn;
    // The local reference keeps the record alive for the walk, since fInfo is a bare pointer.
    Ref<FunctionModRefInfo> info = fModRefInfo->lookup(aFcn);
    fInfo = info.get();
    // The records that keep the trees keep the order too: SSA scans the same body in it next. Their
    // tree made the order as it was built, just before.
    const bool keepOrder = fModRefInfo->keepsStructureTrees();
    Array<Stmt*>* stmts = keepOrder ? fPst->takeTopologicalOrder() : nullptr;
    // An order from another pool is dropped and made anew, because the order used here is kept or
    // recycled as memory of fPool.
    if (stmts && stmts->pool() != fPool) {
        poolDelete(stmts);
        stmts = nullptr;
    }
    if (!stmts)
        stmts = cfg->topological(fPool);
    if (keepOrder)
        fModRefInfo->keepTopologicalOrder(aFcn, stmts);
    // A block's statements are found by position: a search from the front per block was quadratic.
    fStmtPos.clear();
    for (int i = 0; i < stmts->size(); ++i) {
        const unsigned serial = stmts->get(i)->serial();
        if (serial >= fStmtPos.size())
            fStmtPos.resize(serial + 1, -1);
        fStmtPos[serial] = i;
    }
    walkRegion(fPst->root(), stmts);
    // Must come before fInfo and fFcn are reset, as it writes the settled states into the record
    // through them.
    commit();
    // When the records keep the order, it has been handed to them and must not be freed here.
    if (!keepOrder) {
        stmts->~Array();
        mempool_recycle(stmts);
    }
    fInfo = nullptr;
    fFcn = nullptr;
}

// The order of visits is the order in which the code runs, as far as the region kind tells it.
// tryState lets the first decisive access win, so visiting a body before its condition would
// change results.
void ModRefAnalysis::walkRegion(Region* aRegion, Array<Stmt*>* aStmts) {
    KRAV_ON_DEEP_STACK(walkRegion(aRegion, aStmts));
    if (!aStmts) {
        client_assertion_failed(kPath, 180, "aStmts");
        return;
    }
    if (!aRegion)
        return;
    const RegionKind kind = aRegion->kind();
    switch (kind) {
    case RegionKind::If:
    case RegionKind::Switch:
    case RegionKind::ForLoop:
    case RegionKind::ParallelForLoop:
        // The header's expressions are evaluated before any of the child regions run, so they are
        // visited first.
        visitStmt(aRegion->entryStmt());
        break;
    case RegionKind::While:
        // The loop condition sits in the exit statement but runs ahead of the body, so it is
        // visited before the children.
        visitStmt(aRegion->exitStmt());
        break;
    case RegionKind::BasicBlock:
    case RegionKind::Unstructured: {
        // The table is indexed by serial, so the statement found there is compared with the one
        // asked for. A null statement, or one that is not in the topological order, gives -1.
        auto position = [&](Stmt* aStmt) {
            const unsigned serial = aStmt ? aStmt->serial() : 0;
            const int i = aStmt && serial < fStmtPos.size() ? fStmtPos[serial] : -1;
            return i >= 0 && i < aStmts->size() && aStmts->get(i) == aStmt ? i : -1;
        };
        const int from = position(aRegion->entryStmt());
        const int to = position(aRegion->exitStmt());
        // If either end has no position, the region's own statements are passed over; its children
        // are still walked.
        if (from >= 0 && to >= 0)
            for (int i = from; i <= to; ++i)
                visitStmt(aStmts->get(i));
        break;
    }
    default:
        break;
    }
    RegionChildIterator* it = aRegion->childIterator();
    for (; it->hasCurrent(); it->advance())
        walkRegion(it->current(), aStmts);
    it->~RegionChildIterator();
    mempool_recycle(it);
    // A do-while tests its condition after the body, so a variable written in the body is already
    // covered when the condition reads it.
    if (kind == RegionKind::DoWhile)
        visitStmt(aRegion->exitStmt());
}

void ModRefAnalysis::visitStmt(Stmt* aStmt) {
    if (!aStmt)
        return;
    if (IfStmt* s = IfStmt::cast(aStmt)) {
        walkExpr(s->condition(), 0, false);
    } else if (SwitchStmt* s = SwitchStmt::cast(aStmt)) {
        walkExpr(s->value(), 0, false);
    } else if (DisplayStmt::isa(aStmt)) {
        for (int i = 0; i < aStmt->numInData(); ++i)
            walkExpr(aStmt->inData(i), 0, false);
    } else if (ExprStmt* s = ExprStmt::cast(aStmt)) {
        Expr* e = s->expr();
        if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(e)) {
            visitMultiOutputCall(m);
        } else if (AssignExpr::isa(e)) {
            walkExpr(e->inData(1), 0, false);
            walkExpr(e->inData(0), 0, true);
        } else if (VirtualAssignExpr::isa(e)) {
            // Such an assignment has just its target walked, as a write; no operand is read as a
            // value.
            walkExpr(e->inData(0), 0, true);
        } else {
            walkExpr(e, 0, false);
        }
    } else if (AbstractForEntryStmt* f = AbstractForEntryStmt::cast(aStmt)) {
        visitForEntry(f);
    }
}

// Pre-order from an explicit stack of pending operands, pushed last slot first so that they come off
// in slot order. A call met on the way walks its arguments from the same stack, above this walk's part.
void ModRefAnalysis::walkExpr(Node* aNode, int aLevel, bool aWrite) {
    // Nested call arguments come back here from visitCall.
    KRAV_ON_DEEP_STACK(walkExpr(aNode, aLevel, aWrite));
    // The stack is shared by nested walks. Each one works down to the size it found, so the
    // pending operands of the outer walk below that mark stay untouched.
    const std::size_t base = fExprWork.size();
    fExprWork.push_back({aNode, aLevel, aWrite});
    while (fExprWork.size() > base) {
        const ExprItem item = fExprWork.back();
        fExprWork.pop_back();
        Node* n = item.fNode;
        if (!n)
            continue;
        if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(n)) {
            visitMultiOutputCall(m);
            continue;
        }
        if (AbstractCallExpr* c = AbstractCallExpr::cast(n)) {
            visitCall(c);
            continue;
        }
        // Operand 0 is the object and inherits level and direction; the others are subscripts or
        // the like and are read whatever happens to the object. In a[i] = 1 the variable a is
        // written and i is read.
        if (MatrixRefExpr::isa(n) || MemberRefExpr::isa(n) || MatrixDimsRefExpr::isa(n) ||
            MatrixReshapeRefExpr::isa(n)) {
            for (int i = n->numInData() - 1; i >= 1; --i)
                fExprWork.push_back({n->inData(i), 0, false});
            fExprWork.push_back({n->inData(0), item.fLevel, item.fWrite});
            continue;
        }
        // The level counts the dereferences above a variable. For a read, 0 is its bare address, 1
        // its value and 2 or more a load through it; for a write, 0 stores into the variable
        // itself and 1 or more stores through it.
        if (DerefExpr::isa(n)) {
            fExprWork.push_back({n->inData(0), item.fLevel + 1, item.fWrite});
            continue;
        }
        if (VarExpr* v = VarExpr::cast(n)) {
            accessVar(v->var(), v, item.fLevel, item.fWrite);
            continue;
        }
        const Expr* e = Expr::cast(n);
        // A multiply or divide is judged by its own trap setting alone: an integer multiply that
        // stops on overflow, or a fixed-point divide that stops on zero, counts as a side effect.
        // Other operators are asked directly.
        if (MultiplyExpr::isa(n)) {
            if (IntegerType::isa(e->type()) && e->breakpointOnOverflow())
                fInfo->setHasSideEffect(this);
        } else if (DivideExpr::isa(n)) {
            if (FixptType::isa(e->type()) && e->breakpointOnDivBy0())
                fInfo->setHasSideEffect(this);
        } else if (n->hasSideEffectsShallow()) {
            fInfo->setHasSideEffect(this);
        }
        // Level and direction pass through operators unchanged. Reading *(p + i) gives the sum
        // level 1, and the loads of p and i inside it bring both variables to level 2.
        for (int i = n->numInData() - 1; i >= 0; --i)
            fExprWork.push_back({n->inData(i), item.fLevel, item.fWrite});
    }
}

// The scope is tested first, since a variable without one cannot be asked further and does not
// count as global.
bool ModRefAnalysis::isVarGlobal(Var* aVar) const {
    return aVar->scope() && !aVar->scope()->isLocalScope() && aVar->isGlobal();
}

void ModRefAnalysis::accessVar(Var* aVar, Node* aExpr, int aLevel, bool aWrite) {
    if (!aVar) {
        client_assertion_failed(kPath, 300, "aVar != 0");
        return;
    }
    if (!aVar->scope()) {
        client_assertion_failed(kPath, 301, "aVar->scope() != 0");
        return;
    }
    GlobalVarSet* globals = fInfo->getGlobals().get();
    if (isVarGlobal(aVar)) {
        if (aWrite) {
            if (aLevel == 0) {
                fInfo->addGlobalVarModRefInformation(aVar, this, Write);
                tryState(aVar, aExpr, Kill);
            } else {
                // The target of a store through a pointer is unknown, so any global may be
                // written.
                globals->setContainsAllInCategory(Write);
                // The store reads the pointer it goes through.
                fInfo->addGlobalVarModRefInformation(aVar, this, Read);
                tryState(aVar, aExpr, UpwardsExposed);
            }
        } else if (aLevel <= 1) {
            fInfo->addGlobalVarModRefInformation(aVar, this, Read);
            tryState(aVar, aExpr, UpwardsExposed);
        } else {
            // A load through a global pointer may reach any global, so all of them count as read
            // and as upwards exposed. From then on propagateCategory has nothing more to add for
            // this function.
            globals->setContainsAllInCategory(Read);
            globals->setContainsAllInCategory(UpwardsExposed);
        }
        return;
    }
    const int k = fFcn->inputVarIndex(aVar);
    if (k < 0 || k >= fInfo->numParameters())
        return; // a local (or an output): not recorded
    ParamModRefInfo* p = fInfo->getParameterInfo(k).get();
    const bool ptr = isPointer(aVar->type());
    // Once the pointer is out of sight, anything may be read or written through it later, so both
    // through-parameter flags are set along with the side effect.
    auto escape = [&] {
        p->setAddressEscapes(this, fInfo);
        fInfo->setHasSideEffect(this);
        setThroughParam(fFcn, false);
        setThroughParam(fFcn, true);
    };
    if (aWrite) {
        if (aLevel == 0) {
            p->setWrites(this, fInfo);
        } else {
            // Storing through the parameter changes memory the caller can see, which makes it a
            // side effect; storing into the parameter itself does not.
            p->setWritesMemory(this, fInfo);
            fInfo->setHasSideEffect(this);
            setThroughParam(fFcn, true);
        }
        tryState(aVar, aExpr, Kill);
        return;
    }
    // The bare address of the parameter is used outside an assignment target or a direct argument,
    // so it may be both read and written from there. Exposure is tried before the kill, so that
    // the read wins when both are possible.
    if (aLevel == 0) {
        p->setReads(this, fInfo);
        if (ptr)
            escape();
        p->setWrites(this, fInfo);
        tryState(aVar, aExpr, UpwardsExposed);
        tryState(aVar, aExpr, Kill);
    } else if (aLevel == 1) {
        // A pointer's value that lands in an ordinary expression can be copied anywhere, so it is
        // treated as escaped. A pointer handed directly to a call does not come here but goes
        // through argumentValue, which can use the callee's record.
        if (ptr) {
            escape();
            tryState(aVar, aExpr, UpwardsExposed);
            tryState(aVar, aExpr, Kill);
        } else {
            p->setReads(this, fInfo);
            tryState(aVar, aExpr, UpwardsExposed);
        }
    } else {
        if (ptr) {
            p->setReadsMemory(this, fInfo);
            setThroughParam(fFcn, false);
        } else {
            // A variable that is no pointer gets to level 2 as part of an address computation,
            // such as the index in *(p + i), and is simply read.
            p->setReads(this, fInfo);
        }
        tryState(aVar, aExpr, UpwardsExposed);
    }
}

// The callee's record stands in for its body. Its exposed globals are tried before its killed
// ones, so a global for which the record carries both is settled as read first.
void ModRefAnalysis::visitCall(AbstractCallExpr* aCall) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    Ref<FunctionModRefInfo> calleeInfo = fModRefInfo->lookup(callee);
    // Kept alive: a later lookup may replace nothing, but the walk must not lose it.
    for (int i = 0; i < aCall->numInputs(); ++i)
        passArgument(aCall->input(i),
                     calleeInfo->getParameterInfo(i).get());
    GlobalVarSet* g = calleeInfo->getGlobals().get();
    fInfo->addGlobalVarSetModRefInformation(g, this, Read);
    propagateCategory(g, UpwardsExposed, aCall);
    fInfo->addGlobalVarSetModRefInformation(g, this, Write);
    propagateCategory(g, Kill, aCall);
    fInfo->combineEffects(calleeInfo.get(), this);
}

void ModRefAnalysis::visitMultiOutputCall(MultiOutputCallExpr* aCall) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    Ref<FunctionModRefInfo> calleeInfo = fModRefInfo->lookup(callee);
    GlobalVarSet* g = calleeInfo->getGlobals().get();
    fInfo->addGlobalVarSetModRefInformation(g, this, Read);
    propagateCategory(g, UpwardsExposed, aCall);
    for (int i = 0; i < aCall->numInputs(); ++i)
        passArgument(aCall->input(i),
                     calleeInfo->getParameterInfo(i).get());
    // Results are stored after the inputs have been read, so a variable that is both input and
    // output of the call is seen as read first.
    for (int i = 0; i < aCall->numOutputs(); ++i)
        walkExpr(aCall->output(i), 0, true);
    fInfo->addGlobalVarSetModRefInformation(g, this, Write);
    propagateCategory(g, Kill, aCall);
    fInfo->combineEffects(calleeInfo.get(), this);
}

// Peels the argument down to what it is based on, reading subscripts on the way. Passing the
// address of a[i] reads i and ends at the variable a, whose address is passed; a dereferenced
// variable means its value is passed; anything else is an ordinary read.
void ModRefAnalysis::passArgument(Expr* aArg, ParamModRefInfo* aQ) {
    Expr* a = aArg;
    while (a && ((CastExpr::isa(a) && isPointer(a->type())) || MatrixRefExpr::isa(a) ||
                 MemberRefExpr::isa(a) || MatrixDimsRefExpr::isa(a) || MatrixReshapeRefExpr::isa(a))) {
        for (int i = 1; i < a->numInData(); ++i)
            walkExpr(a->inData(i), 0, false);
        a = Expr::cast(a->inData(0));
    }
    if (!a)
        return;
    if (VarExpr* v = VarExpr::cast(a)) {
        argumentAddress(v->var(), v, aQ);
    } else if (DerefExpr::isa(a) && VarExpr::isa(a->inData(0))) {
        argumentValue(VarExpr::cast(a->inData(0))->var(), a, aQ);
    } else {
        walkExpr(a, 0, false);
    }
}

// Here the callee's parameter points at aVar, so the callee's accesses through its parameter are
// accesses of the variable itself.
void ModRefAnalysis::argumentAddress(Var* aVar, Node* aExpr, ParamModRefInfo* aQ) {
    if (!aVar)
        return;
    if (isVarGlobal(aVar)) {
        // A global whose address is passed is recorded only as far as the callee touches it: a
        // callee that ignores the parameter leaves no trace here.
        if (aQ->getReads() || aQ->getReadsMemory()) {
            fInfo->addGlobalVarModRefInformation(aVar, this, Read);
            if (aQ->getUpwardsExposed())
                tryState(aVar, aExpr, UpwardsExposed);
        }
        if (aQ->getWrites() || aQ->getWritesMemory()) {
            fInfo->addGlobalVarModRefInformation(aVar, this, Write);
            if (aQ->getKill())
                tryState(aVar, aExpr, Kill);
        }
        return;
    }
    const int k = fFcn->inputVarIndex(aVar);
    if (k < 0 || k >= fInfo->numParameters())
        return;
    ParamModRefInfo* p = fInfo->getParameterInfo(k).get();
    // The callee could reach the pointer through its address but not change what a read-only one
    // points to, so the weaker kind of escape is enough, unless the full one is already noted.
    if (isPointer(aVar->type()) && aVar->isReadOnly()) {
        if (!p->getAddressEscapes())
            p->setAddressEscapesReadOnly(this, fInfo);
        tryState(aVar, aExpr, UpwardsExposed);
    } else if (isPointer(aVar->type())) {
        // With the address of the pointer itself in hand, the callee may replace the pointer, so
        // the parameter counts as written and as escaped.
        p->setAddressEscapes(this, fInfo);
        p->setWrites(this, fInfo);
        fInfo->setHasSideEffect(this);
        setThroughParam(fFcn, true);
        tryState(aVar, aExpr, UpwardsExposed);
        tryState(aVar, aExpr, Kill);
    } else {
        // The flags shift by one level: if the callee does *q = 1, its memory write is a plain
        // write of our parameter, and its memory read a plain read.
        p->combineReads(aQ->getReadsMemory(), this, fInfo);
        p->combineWrites(aQ->getWritesMemory(), this, fInfo);
        takeOverEffects(p, aQ, aVar, aExpr);
    }
}

void ModRefAnalysis::argumentValue(Var* aVar, Node* aDeref, ParamModRefInfo* aQ) {
    if (!aVar)
        return;
    if (isVarGlobal(aVar)) {
        fInfo->addGlobalVarModRefInformation(aVar, this, Read);
        // The variable node is passed, not the dereference above it, because killTest and the
        // region lookup start from the variable.
        tryState(aVar, aDeref->inData(0), UpwardsExposed);
        return;
    }
    const int k = fFcn->inputVarIndex(aVar);
    if (k < 0 || k >= fInfo->numParameters())
        return;
    // No mod-ref manager exists to ask for call-by-value enforcement, so it never holds here.
    const bool enforce = false;
    if (!isPointer(aVar->type()) && !enforce) {
        // A plain value tells the callee nothing about our variable, so this is a read at level 1.
        walkExpr(aDeref, 0, false);
        return;
    }
    if (!aQ) {
        client_assertion_failed(kPath, 470, "aCalleeParamModRefInfo != 0");
        return;
    }
    ParamModRefInfo* p = fInfo->getParameterInfo(k).get();
    // The callee holds a copy of our pointer and reaches the same memory, so flags go over like
    // for like, without the shift of argumentAddress.
    p->combineReads(aQ->getReads(), this, fInfo);
    p->combineReadsMemory(aQ->getReadsMemory(), this, fInfo);
    p->combineAddressEscapes(aQ->getAddressEscapes(), this, fInfo);
    if (!p->getAddressEscapes())
        p->combineAddressEscapesReadOnly(aQ->getAddressEscapesReadOnly(), this, fInfo);
    p->combineWritesMemory(aQ->getWritesMemory(), this, fInfo);
    if (enforce)
        p->combineWrites(aQ->getWrites(), this, fInfo);
    takeOverEffects(p, aQ, aVar, aDeref->inData(0));
}

void ModRefAnalysis::takeOverEffects(ParamModRefInfo* aP, ParamModRefInfo* aQ, Var* aVar, Node* aAt) {
    // The parameter's own flags are asked, which hold the callee's part just merged in as well as
    // what earlier accesses and walks found.
    if (aP->getReadsMemory()) {
        fInfo->setHasImpurity(this);
        setThroughParam(fFcn, false);
    }
    if (aP->getWritesMemory()) {
        fInfo->setHasSideEffect(this);
        setThroughParam(fFcn, true);
    }
    // Exposure is tried before the kill, as elsewhere, so that a callee doing both leaves the
    // variable exposed.
    if (aQ->getUpwardsExposed() && (aQ->getReads() || aQ->getReadsMemory()))
        tryState(aVar, aAt, UpwardsExposed);
    if (aQ->getKill())
        tryState(aVar, aAt, Kill);
}

// Tries each of the callee's globals at the call's own place in the tree, so a global that is
// surely written earlier in the caller does not become exposed by the call. tryState changes just
// the walk's state, so a function calling itself does not alter the set it iterates over.
void ModRefAnalysis::propagateCategory(GlobalVarSet* aCalleeGlobals, unsigned aCategory, Node* aCall) {
    GlobalVarSet* mine = fInfo->getGlobals().get();
    if (mine->containsAllInCategory(UpwardsExposed))
        return;
    if (aCalleeGlobals->containsAllInCategory(UpwardsExposed)) {
        // The exposed category is propagated first and marks our own set as containing all; the
        // later call for kills then leaves at the test above. Getting here with another category
        // means that order was broken.
        if (aCategory != UpwardsExposed) {
            client_assertion_failed(kPath, 520, "aInformation == VariableModRefInfo::UpwardsExposed");
            return;
        }
        mine->setContainsAllInCategory(aCategory);
        return;
    }
    for (auto it = aCalleeGlobals->fastIterator(); it.hasCurrent(); it.advance())
        if (it.currentValue() & aCategory)
            tryState(it.currentKey(), aCall, aCategory);
}

void ModRefAnalysis::visitForEntry(AbstractForEntryStmt* aEntry) {
    Var* index = aEntry->indexVar();
    if (!index)
        return;
    if (isVarGlobal(index)) {
        // The loop writes its index: a global index is written (and read by the stepping).
        accessVar(index, aEntry->indexExpr(), 0, true);
    } else {
        const int k = fFcn->inputVarIndex(index);
        if (k >= 0 && k < fInfo->numParameters()) {
            ParamModRefInfo* p = fInfo->getParameterInfo(k).get();
            p->setReads(this, fInfo);
            p->setWrites(this, fInfo);
            // The incoming value is tried as exposed before the loop's write is tried as a kill,
            // so the kill counts only where an earlier sure write covers the read.
            tryState(index, aEntry->indexExpr(), UpwardsExposed);
            tryState(index, aEntry->indexExpr(), Kill);
        }
    }
    walkExpr(aEntry->indexVectorExpr(), 0, false);
}

// Holds the regions that surely write the variable. The set is made at the first request and
// belongs to the map until releaseWalkState.
IdSet<Region*>* ModRefAnalysis::mustWrite(Var* aVar) {
    IdSet<Region*>* s = nullptr;
    if (!fMustWriteRegions->get(aVar, s)) {
        s = new (fPool) IdSet<Region*>(fPool);
        fMustWriteRegions->put(aVar, s);
    }
    return s;
}

// State 0 is open, 1 upwards exposed, 2 killed, and the first state other than 0 stays. For if (c)
// g = 1; x = g; the write fails as a kill because the if has no else, leaving 0, and the read
// after it then settles g as exposed.
void ModRefAnalysis::tryState(Var* aVar, Node* aExpr, unsigned aCategory) {
    if (!(aVar && aExpr && fInfo)) {
        client_assertion_failed(kPath, 560, "aVar && aExpr && aFcnModRef");
        return;
    }
    unsigned state = 0;
    if (fVarState->get(aVar, state) && state != 0)
        return;
    if (aCategory == UpwardsExposed) {
        fVarState->put(aVar, upwardsExposedTest(aVar, aExpr) ? 1u : 0u);
    } else if (aCategory == Kill) {
        fVarState->put(aVar, killTest(aVar, aExpr) ? 2u : 0u);
    }
}

// A read is covered if its region or one around it is known to write the variable. This relies on
// the walk meeting accesses in running order, so whatever is in the set was written earlier.
// Without a region the answer is the cautious one.
bool ModRefAnalysis::upwardsExposedTest(Var* aVar, Node* aExpr) {
    Region* r = fPst->enclosingRegion(aExpr);
    if (!r)
        return true;
    IdSet<Region*>* m = mustWrite(aVar);
    for (Region* a = r; a; a = a->parent())
        if (m->contains(a))
            return false;
    return true;
}

// Marks the write's region and climbs, marking each parent that surely runs a marked child;
// reaching the top means every run of the function overwrites the variable. Marks stay when the
// climb stops, so a later write can complete them.
bool ModRefAnalysis::killTest(Var* aVar, Node* aExpr) {
    Node* n = aExpr;
    while (n->outData() && DerefExpr::isa(n->outData()))
        n = n->outData();
    Node* parentExpr = n->outData();
    if (!parentExpr) {
        client_assertion_failed(kPath, 600, "parentExpr");
        return false;
    }
    // When the node using the target has pointer type, the write is not taken as certain.
    if (isPointer(parentExpr->type()))
        return false;
    Region* r = fPst->enclosingRegion(aExpr);
    if (!r)
        return false;
    if (r->isPstRoot())
        return true;
    IdSet<Region*>* m = mustWrite(aVar);
    m->put(r);
    for (Region* a = r->parent(); a; a = a->parent()) {
        if (m->contains(a))
            continue;
        switch (a->kind()) {
        case RegionKind::ForLoop:
        case RegionKind::ParallelForLoop: {
            AbstractForEntryStmt* entry = AbstractForLoopRegion::cast(a)->forEntryStmt();
            // The body of a counted loop is sure to run only if there is at least one iteration.
            if (!entry || entry->getNumIterations().toInt() < 1)
                return false;
            break;
        }
        case RegionKind::While:
            if (!whileIsEntered(a))
                return false;
            break;
        case RegionKind::Unstructured:
            // Control flow here has no known shape, so a write in one part proves nothing for the
            // whole.
            return false;
        case RegionKind::If: {
            IfRegion* ifr = static_cast<IfRegion*>(a);
            // With if (c) g = 1; else g = 2; the first write marks its arm and stops, as the other
            // arm is unmarked. The second finds both arms marked, marks the if and climbs on. An
            // if lacking an arm can skip the write.
            if (!ifr->thenRegion() || !ifr->elseRegion())
                return false;
            [[fallthrough]];
        }
        case RegionKind::Switch:
            for (int i = 0; i < a->numChildren(); ++i)
                if (!m->contains(a->child(i)))
                    return false;
            break;
        default:
            // The remaining kinds, do-while among them, run their body at least once, so a sure
            // write in the child is one in the parent.
            break;
        }
        m->put(a);
    }
    return true;
}

// Proves the first test of the loop true for one pattern: a variable compared with an integer
// constant, where the statement before the loop assigns that variable a constant. Anything else
// answers false, which merely loses a kill.
bool ModRefAnalysis::whileIsEntered(Region* aRegion) {
    if (!aRegion) {
        client_assertion_failed(kPath, 650, "aRegion");
        return false;
    }
    WhileRegion* w = WhileRegion::cast(aRegion);
    IfStmt* condStmt = w ? w->conditionStmt() : nullptr;
    BinaryExpr* cond = condStmt ? BinaryExpr::cast(condStmt->condition()) : nullptr;
    if (!cond)
        return false;
    Expr* left = ExprTools::skipCasts(Expr::cast(cond->inData(0)));
    ConstExpr* right = ConstExpr::cast(ExprTools::skipCasts(Expr::cast(cond->inData(1))));
    // The variable must be on the left and the constant on the right; 10 > i is not recognised.
    if (!DerefExpr::isa(left) || !VarExpr::isa(left->inData(0)) || !right)
        return false;
    Var* v = VarExpr::cast(left->inData(0))->var();
    // Only the first predecessor of the loop's entry is looked at for the initial value.
    Stmt* before = aRegion->entryStmt() ? aRegion->entryStmt()->pred(0) : nullptr;
    ExprStmt* init = ExprStmt::cast(before);
    AssignExpr* assign = init ? AssignExpr::cast(init->expr()) : nullptr;
    if (!assign)
        return false;
    VarExpr* target = VarExpr::cast(ExprTools::skipCasts(Expr::cast(assign->inData(0))));
    ConstExpr* start = ConstExpr::cast(ExprTools::skipCasts(Expr::cast(assign->inData(1))));
    if (!target || target->var() != v || !start)
        return false;
    IntegerConst* a = dynamic_cast<IntegerConst*>(start->value());
    IntegerConst* b = dynamic_cast<IntegerConst*>(right->value());
    if (!a || !b)
        return false;
    const int x = static_cast<int>(a->toInt());
    const int y = static_cast<int>(b->toInt());
    // With i = 0 before while (i < 10), x is 0 and y is 10, so the less-than case answers true;
    // starting from i = 10 it would be false and the body might not run.
    if (EqualExpr::isa(cond))
        return x == y;
    if (NotEqualExpr::isa(cond))
        return x != y;
    if (LessExpr::isa(cond))
        return x < y;
    if (LessOrEqualExpr::isa(cond))
        return x <= y;
    if (GreaterExpr::isa(cond))
        return x > y;
    if (GreaterOrEqualExpr::isa(cond))
        return x >= y;
    return false;
}

// Turns the walk's private states into record entries, which may grow the record and re-queue
// callers. Variables left at state 0 add nothing.
void ModRefAnalysis::commit() {
    for (auto& e : fVarState->entries()) {
        Var* v = e.fKey;
        const unsigned state = e.fValue;
        if (fFcn->isIoVar(v)) {
            const int k = fFcn->inputVarIndex(v);
            // A variable that is purely an output has no input index and is passed over.
            if (k < 0 || k >= fInfo->numParameters())
                continue;
            if (state == 1)
                fInfo->getParameterInfo(k)->setUpwardsExposed(this, fInfo);
            else if (state == 2)
                fInfo->getParameterInfo(k)->setKill(this, fInfo);
        } else if (state == 1 || state == 2) {
            // The state is handed over as the category itself, so 1 and 2 in tryState must stay
            // equal to the values of UpwardsExposed and Kill.
            fInfo->addGlobalVarModRefInformation(v, this, state);
        }
    }
}

} // namespace CG
