// Variable equivalence (see variableequivalence.hpp). Statements are visited in topological order
// with one working partition; partitions are stored, compact, only at basic-block entries, so only
// back edges cause further passes. A last pass, which must change nothing, records the results.

#include "krav_xform/dom_core/analysis/variableequivalence.hpp"

#include <algorithm>
#include <vector>

#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/partition.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
const char kPath[] = "dom_core/analysis/variableequivalence";

AddressType* pointerType(Var* aVar) {
    return aVar ? AddressType::cast(aVar->type()) : nullptr;
}
} // namespace

class VariableEquivalenceImpl {
  public:
    VariableEquivalenceImpl(MemPool* aPool, Fcn* aFcn, AnalyzableVarsIndex* aIndex)
        : fPool(aPool), fFcn(aFcn), fIndex(aIndex),
          fTopological(aFcn->cfg() ? aFcn->cfg()->topological(aPool) : new (aPool) Array<Stmt*>(aPool, 0)),
          fEntry(aPool), fCopyClasses(aPool), fRedundant(aPool), fPosition(aPool),
          fScratch(static_cast<std::size_t>(aIndex->numVars())) {}
    ~VariableEquivalenceImpl() {
        deleteIndexArrays();
        deletePartitions();
        poolDelete(fTopological);
    }

    void solve();
    // With the numbers of the destination and the source when it is a copy.
    bool isCopyAssign(AssignExpr* aAssign, int& aDst, int& aSrc) const;
    bool isCopyAssignStmt(Stmt* aStmt) const {
        int dst = -1, src = -1;
        return copyAssignOf(aStmt, dst, src) != nullptr;
    }
    AssignExpr* copyAssignOf(Stmt* aStmt, int& aDst, int& aSrc) const {
        ExprStmt* s = ExprStmt::cast(aStmt);
        AssignExpr* a = s ? AssignExpr::cast(s->expr()) : nullptr;
        return a && isCopyAssign(a, aDst, aSrc) ? a : nullptr;
    }
    bool isCompleteMemcpy(Stmt* aStmt) const {
        ExprStmt* s = ExprStmt::cast(aStmt);
        CallExpr* c = s ? CallExpr::cast(s->expr()) : nullptr;
        MemcpyCompleteCopyTag* tag = c ? MemcpyCompleteCopyTag::getTagIfReg(c) : nullptr;
        return tag && tag->isCompleteCopy();
    }
    void removeMarkedStmts() {
        Cfg* cfg = fFcn->cfg();
        if (!cfg)
            return;
        for (ConstMapIterator<SeseStmt*, SeseStmt*> it(&fRedundant); it.hasCurrent(); it.advance())
            cfg->removeStmt(it.currentKey());
        cg_cfg_make_compact(cfg);
    }

    MemPool* fPool;
    Fcn* fFcn;
    AnalyzableVarsIndex* fIndex;
    Array<Stmt*>* fTopological;
    IdMap<Stmt*, CompactPartition*> fEntry;
    IdMap<Expr*, Array<unsigned int>*> fCopyClasses;
    IdSet<SeseStmt*> fRedundant;

  private:
    void onePass(Partition& aP, bool aFinalPass, IdSet<Stmt*>& aPending);
    void transfer(Stmt* aStmt, Partition& aP, bool aFinalPass);
    void copyRule(SeseStmt* aStmt, Expr* aRecorded, int aDst, int aSrc, Partition& aP, bool aFinalPass);
    void genericRule(Stmt* aStmt, Partition& aP);
    void callRule(AbstractCallExpr* aCall, Partition& aP);
    // True when aTo's partition became finer.
    bool mergeInto(Stmt* aFrom, Stmt* aTo, Partition& aP, bool aFinalPass, IdSet<Stmt*>& aPending);
    void isolateVar(Var* aVar, Partition& aP) const {
        int n = -1;
        if (aVar && fIndex->findIndex(aVar, n))
            aP.isolate(n);
    }
    void deletePartitions() {
        for (ConstMapIterator<Stmt*, CompactPartition*> it(&fEntry); it.hasCurrent(); it.advance())
            CompactPartition::destroy(it.currentValue());
    }
    void deleteIndexArrays() {
        for (ConstMapIterator<Expr*, Array<unsigned int>*> it(&fCopyClasses); it.hasCurrent(); it.advance())
            if (Array<unsigned int>* a = it.currentValue())
                poolDelete(a);
    }
    void store(Stmt* aStmt, CompactPartition* aCompact) {
        CompactPartition* old = nullptr;
        fEntry.put(aStmt, aCompact, &old);
        CompactPartition::destroy(old);
    }

    IdMap<Stmt*, int> fPosition; // topological position of the block entries visited so far
    std::vector<std::uint32_t> fScratch;
    std::vector<Node*> fStack;
};

bool VariableEquivalenceImpl::isCopyAssign(AssignExpr* aAssign, int& aDst, int& aSrc) const {
    Expr* lhs = Expr::cast(aAssign->inData(0));
    Expr* rhs = Expr::cast(aAssign->inData(1));
    Var* src = rhs ? ExprTools::getVarSkipRhsNoOp(rhs) : nullptr;
    if (!src)
        return false;
    // An alias-safe pointer stands for the object it points to.
    Type* srcType = src->type();
    if (AddressType* p = pointerType(src)) {
        if (!src->isAliasSafe())
            return false;
        srcType = p->base();
    }
    Var* dst = nullptr;
    Type* dstType = nullptr;
    if (DerefExpr::isa(lhs)) {
        VarExpr* ve = VarExpr::cast(lhs->inData(0));
        Var* v = ve ? ve->var() : nullptr;
        AddressType* p = pointerType(v);
        if (!p || !v->isAliasSafe())
            return false;
        dst = v, dstType = p->base();
    } else if (VarExpr* ve = VarExpr::cast(lhs)) {
        dst = ve->var();
        dstType = dst ? dst->type() : nullptr;
    }
    if (!dst || !srcType || !dstType || !fIndex->findIndex(dst, aDst) || !fIndex->findIndex(src, aSrc))
        return false;
    return srcType->equals(dstType, false, false, false, false, false, false);
}

void VariableEquivalenceImpl::copyRule(SeseStmt* aStmt, Expr* aRecorded, int aDst, int aSrc, Partition& aP,
                                       bool aFinalPass) {
    if (aFinalPass) {
        if (aP.equals(aDst, aSrc))
            fRedundant.put(aStmt);
        const int k = aP.classOf(aSrc, fScratch.data());
        auto* members = new (fPool) Array<unsigned int>(fPool, k);
        for (int i = 0; i < k; ++i)
            members->set(i, fScratch[static_cast<std::size_t>(i)]);
        Array<unsigned int>* old = nullptr;
        fCopyClasses.put(aRecorded, members, &old);
        if (old)
            poolDelete(old);
    }
    aP.move(aDst, aSrc);
}

void VariableEquivalenceImpl::callRule(AbstractCallExpr* aCall, Partition& aP) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (callee && cg_fcn_is_jrk_fcn(callee)) {
        aP.isolateAll();
        return;
    }
    ModRefInfo* modRef = fIndex->modRefInfo();
    if (!modRef)
        return;
    // A call through a pointer may write any global.
    Ref<FunctionModRefInfo> info = callee ? modRef->lookup(callee) : Ref<FunctionModRefInfo>();
    Ref<GlobalVarSet> globals = info ? info->getGlobals() : Ref<GlobalVarSet>();
    for (int g = 0; g < fIndex->numGlobals(); ++g) {
        Var* v = fIndex->getGlobal(g);
        if (!globals || globals->containsVarInCategory(v, 4))
            isolateVar(v, aP);
    }
}

void VariableEquivalenceImpl::genericRule(Stmt* aStmt, Partition& aP) {
    // Every variable named in the statement, read or written, leaves its class. Operand trees can
    // be deep: an explicit stack.
    fStack.clear();
    for (int k = aStmt->numInData() - 1; k >= 0; --k)
        if (aStmt->inData(k))
            fStack.push_back(aStmt->inData(k));
    while (!fStack.empty()) {
        Node* n = fStack.back();
        fStack.pop_back();
        if (CallExpr::isa(n) || MultiOutputCallExpr::isa(n)) {
            callRule(static_cast<AbstractCallExpr*>(n), aP);
        } else if (DerefExpr::isa(n)) {
            Expr* op = ExprTools::skipCasts(Expr::cast(n->inData(0)));
            if (VarExpr* ve = VarExpr::cast(op)) {
                // An address that is no pointer value names nothing a read could change.
                if (AddressType::isa(ve->type()))
                    isolateVar(ve->var(), aP);
                continue;
            }
        } else if (VarExpr* ve = VarExpr::cast(n)) {
            isolateVar(ve->var(), aP);
        }
        for (int k = n->numInData() - 1; k >= 0; --k)
            if (n->inData(k))
                fStack.push_back(n->inData(k));
    }
}

void VariableEquivalenceImpl::transfer(Stmt* aStmt, Partition& aP, bool aFinalPass) {
    int dst = -1, src = -1;
    if (AssignExpr* assign = copyAssignOf(aStmt, dst, src)) {
        Expr* lhs = Expr::cast(assign->inData(0));
        if (DerefExpr::isa(lhs))
            lhs = Expr::cast(lhs->inData(0));
        if (!VarExpr::isa(lhs)) {
            client_assertion_failed(kPath, 301, "VarExpr::isa(lhsExpr)");
            return;
        }
        copyRule(static_cast<SeseStmt*>(aStmt), assign, dst, src, aP, aFinalPass);
        return;
    }
    if (isCompleteMemcpy(aStmt)) {
        auto* call = static_cast<CallExpr*>(static_cast<ExprStmt*>(aStmt)->expr());
        MemcpyCompleteCopyTag* tag = MemcpyCompleteCopyTag::getTag(call);
        if (!tag) {
            client_assertion_failed(kPath, 320, "tag != 0");
            return;
        }
        if (tag->lhsArgIndex() == tag->rhsArgIndex()) {
            client_assertion_failed(kPath, 323, "lhsArgIndex != rhsArgIndex");
            return;
        }
        Var* dst = tag->lhsArgIndex() >= 0 && tag->lhsArgIndex() < call->numInputs()
                       ? ExprTools::getPartiallyReferencedVar(call->input(tag->lhsArgIndex()), true)
                       : nullptr;
        Var* src = tag->rhsArgIndex() >= 0 && tag->rhsArgIndex() < call->numInputs()
                       ? ExprTools::getPartiallyReferencedVar(call->input(tag->rhsArgIndex()), true)
                       : nullptr;
        if (!dst || !src) {
            client_assertion_failed(kPath, 327, "lhsExpr != 0 && rhsExpr != 0");
            return;
        }
        if (fIndex->hasIndex(dst) && fIndex->hasIndex(src) && !src->isReadOnly() && !src->isConstInC()) {
            copyRule(static_cast<SeseStmt*>(aStmt), call, fIndex->getIndex(dst), fIndex->getIndex(src), aP,
                     aFinalPass);
            return;
        }
    }
    genericRule(aStmt, aP);
}

bool VariableEquivalenceImpl::mergeInto(Stmt* aFrom, Stmt* aTo, Partition& aP, bool aFinalPass,
                                        IdSet<Stmt*>& aPending) {
    if (!aFrom->isBasicBlockEnd())
        client_assertion_failed(kPath, 380, "aStmt->isBasicBlockEnd()");
    if (EndStmt::isa(aFrom))
        client_assertion_failed(kPath, 381, "!EndStmt::isa(aStmt)");
    if (!aTo->isBasicBlockEntry())
        client_assertion_failed(kPath, 382, "aStmt->isBasicBlockEntry()");
    CompactPartition* stored = nullptr;
    if (!fEntry.get(aTo, stored)) {
        if (aFinalPass)
            client_assertion_failed(kPath, 386, "!aFinalPass");
        store(aTo, aP.toCompact(fPool));
        return false;
    }
    if (!stored) {
        client_assertion_failed(kPath, 390, "compact != 0");
        return false;
    }
    if (Partition::isSubPartition(*stored, aP))
        return false;
    if (aFinalPass)
        client_assertion_failed(kPath, 394, "!aFinalPass");
    store(aTo, Partition::intersect(*stored, aP, fPool));
    aPending.put(aTo);
    return true;
}

void VariableEquivalenceImpl::onePass(Partition& aP, bool aFinalPass, IdSet<Stmt*>& aPending) {
    const int n = fTopological->size();
    if (n == 0)
        return;
    if (!StartStmt::isa(fTopological->get(0)))
        client_assertion_failed(kPath, 350, "StartStmt::isa(fTopological.get(0))");
    if (!EndStmt::isa(fTopological->get(n - 1)))
        client_assertion_failed(kPath, 351, "EndStmt::isa(fTopological.get(nStmts-1))");
    aP.isolateAll();
    store(fTopological->get(0), aP.toCompact(fPool));
    for (int k = 0; k < n; ++k) {
        Stmt* s = fTopological->get(k);
        aPending.remove(s);
        if (s->isBasicBlockEntry()) {
            // Only block entries are merged into, and an entry not yet visited lies further on.
            if (!aFinalPass && !fPosition.containsKey(s))
                fPosition.put(s, k);
            CompactPartition* compact = nullptr;
            fEntry.get(s, compact);
            if (!compact) {
                client_assertion_failed(kPath, 362, "compact != 0");
                aP.isolateAll();
            } else {
                aP.fromCompact(*compact);
            }
        }
        transfer(s, aP, aFinalPass);
        if (!s->isBasicBlockEnd())
            continue;
        if (EndStmt::isa(s)) {
            if (k != n - 1)
                client_assertion_failed(kPath, 370, "k == nStmts-1");
            continue;
        }
        // A back edge that refines a loop's entry sends the walk back there at once: what follows
        // the loop then starts from the loop's solution, not from a partition the loop breaks, which
        // a whole later pass would carry down to the end.
        int restart = k + 1;
        for (int e = 0; e < s->numOutEdges(); ++e) {
            Stmt* succ = s->succ(e);
            int at = -1;
            if (succ && mergeInto(s, succ, aP, aFinalPass, aPending) && fPosition.get(succ, at) && at <= k)
                restart = std::min(restart, at);
        }
        k = restart - 1;
    }
}

void VariableEquivalenceImpl::solve() {
    const int numVars = fIndex->numVars();
    if (numVars == 0)
        return;
    Partition p(numVars, fPool);
    IdSet<Stmt*> pending(fPool);
    do
        onePass(p, false, pending);
    while (!pending.isEmpty());
    onePass(p, true, pending);
    deletePartitions();
    fEntry.removeAll();
}

// ---- VariableEquivalence

VariableEquivalence::VariableEquivalence(Fcn* aFcn, AnalyzableVarsIndex* aIndex)
    : fFcn(aFcn), fPool(cg_pool_create_(aFcn->ctx(), kPath, 60)), fIndex(aIndex),
      fImpl(new (fPool) VariableEquivalenceImpl(fPool, aFcn, aIndex)) {
    fImpl->solve();
}

VariableEquivalence::~VariableEquivalence() {
    poolDelete(fImpl);
    cg_pool_destroy(fFcn->ctx(), fPool);
    fFcn = nullptr;
}

void VariableEquivalence::recompute() {
    poolDelete(fImpl);
    fImpl = new (fPool) VariableEquivalenceImpl(fPool, fFcn, fIndex);
    fImpl->solve();
}

void VariableEquivalence::removeRedundantCopies() {
    fImpl->removeMarkedStmts();
}

Array<unsigned int>* VariableEquivalence::getEquivalentIndices(Expr* aExpr) const {
    Array<unsigned int>* indices = aExpr ? fImpl->fCopyClasses.get(aExpr) : nullptr;
    if (indices && !(fImpl->isCopyAssignStmt(aExpr->root()) || fImpl->isCompleteMemcpy(aExpr->root())))
        client_assertion_failed(kPath, 120,
                                "indices == 0 || fImpl->isCopyAssignStmt(aExpr->root()) || "
                                "fImpl->isCompleteMemcpy(aExpr->root())");
    return indices;
}

bool VariableEquivalence::isCopyAssignStmt(Stmt* aStmt) const {
    return fImpl->isCopyAssignStmt(aStmt);
}

bool VariableEquivalence::isCompleteMemcpy(Stmt* aStmt) const {
    return fImpl->isCompleteMemcpy(aStmt);
}

const IdMap<Expr*, Array<unsigned int>*>& VariableEquivalence::copyClasses() const {
    return fImpl->fCopyClasses;
}

const IdSet<SeseStmt*>& VariableEquivalence::redundantCopies() const {
    return fImpl->fRedundant;
}

} // namespace CG::analysis
