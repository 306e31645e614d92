// Live variables of one function: a backward bit-vector analysis over the statement graph.
//
// The solver walks the statements from the end to the start and stores a set only where control
// joins or splits (basic-block ends) and on the exit edge of each for loop; everything else is
// recomputed by the iterator, statement by statement, as it walks backwards. Passes repeat while back
// edges leave block ends pending; at loop headers the new set is pushed through the header at once,
// so an inner loop settles without extra passes.
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "krav_xform/analysis/liveness.hpp"
#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/checked_cast.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
const char kPath[] = "dom_core/analysis/cg_liveness_analysis";

bool isBlockEntry(const Stmt* aStmt) {
    return aStmt->isBasicBlockEntry();
}

bool isBlockEnd(const Stmt* aStmt) {
    return aStmt->isBasicBlockEnd();
}

Expr* stripCastsAndReshapes(Node* aNode) {
    Expr* e = Expr::cast(aNode);
    while (e && (CastExpr::isa(e) || MatrixReshapeExpr::isa(e)))
        e = Expr::cast(e->inData(0));
    return e;
}
} // namespace

class LivenessInfo {
  public:
    LivenessInfo(MemPool* aPool, Fcn* aFcn, AnalyzableVarsIndex* aIndex, bool aInputsLiveAtEnd)
        : fPool(aPool), fFcn(aFcn), fCfg(aFcn->cfg()), fCtx(aFcn->ctx()), fIndex(aIndex),
          fBlockOut(new (aPool) IdMap<Stmt*, BitVector*>(aPool, 5)),
          fLoopExit(new (aPool) IdMap<AbstractForEntryStmt*, BitVector*>(aPool, 5)),
          fOrder(fCfg ? fCfg->topological(aPool) : new (aPool) Array<Stmt*>(aPool, 0)),
          fInputsLiveAtEnd(aInputsLiveAtEnd) {
        fModRef = aIndex->modRefInfo();
    }
    ~LivenessInfo() {
        fBlockOut->~IdMap();
        fLoopExit->~IdMap();
        fOrder->~Array();
    }

    int numVars() const { return fIndex->numVars(); }
    BitVector* newSet() const { return CG::createBitVector(numVars(), fPool); }
    BitVector* stored(Stmt* aStmt) const {
        BitVector* v = nullptr;
        fBlockOut->get(aStmt, v);
        return v;
    }

    void setVar(Var* aVar, BitVector* aSet) const {
        if (aVar && fIndex->hasIndex(aVar))
            aSet->set_bit(fIndex->getIndex(aVar));
    }
    void clearVar(Var* aVar, BitVector* aSet) const {
        if (aVar && fIndex->hasIndex(aVar))
            aSet->clear_bit(fIndex->getIndex(aVar));
    }
    bool varIsSet(Var* aVar, BitVector* aSet) const {
        return aVar && fIndex->hasIndex(aVar) && aSet->bit_is_set(fIndex->getIndex(aVar));
    }

    // Live after aStmt in aSet -> live before it.
    void transfer(Stmt* aStmt, BitVector* aSet) {
        kill(aStmt, aSet);
        gen(aStmt, aSet);
    }

    void solve();

    MemPool* fPool;
    Fcn* fFcn;
    Cfg* fCfg;
    CG_Ctx* fCtx;
    AnalyzableVarsIndex* fIndex;
    ModRefInfo* fModRef = nullptr;
    IdMap<Stmt*, BitVector*>* fBlockOut;
    IdMap<AbstractForEntryStmt*, BitVector*>* fLoopExit;
    Array<Stmt*>* fOrder;
    bool fInputsLiveAtEnd;

  private:
    void kill(Stmt* aStmt, BitVector* aSet);
    void killWalk(Node* aNode, BitVector* aSet);
    void killWalkStep(Expr* aExpr, BitVector* aSet);
    void killLvalue(Node* aNode, BitVector* aSet);
    void gen(Stmt* aStmt, BitVector* aSet);
    // The use walk over operand trees runs from an explicit stack of pending tasks (the trees can be
    // arbitrarily deep), in the order of a recursive walk.
    struct UseTask {
        enum Kind : unsigned char { Use, Lvalue, CallInput, Clear } fKind;
        int fIndex;
        Node* fNode;
        Var* fVar;
    };
    void useWalk(Node* aNode, BitVector* aSet);
    void stepUse(Node* aNode, BitVector* aSet);
    void stepLvalue(Node* aNode, BitVector* aSet);
    void stepCall(AbstractCallExpr* aCall, BitVector* aSet);
    void stepCallInput(AbstractCallExpr* aCall, int aIndex, BitVector* aSet);
    void pushUse(UseTask::Kind aKind, Node* aNode, int aIndex = 0, Var* aVar = nullptr) {
        fUseWork.push_back({aKind, aIndex, aNode, aVar});
    }
    void addExitSet(BitVector* aSet);
    // Propagation through a loop's exit into its entry goes on into the loops around it; it runs from
    // an explicit stack of entries too.
    struct EntryFrame {
        Stmt* fEntry;
        BitVector* fSet;
        int fStage;
        bool fIndexWasLive;
        Stmt* fPendingPred; // the exit whose scratch set this frame owns, or null
    };
    void propagateFromEntry(Stmt* aEntry, BitVector* aSet);
    // The edge's effect on aPred's stored set; answers the entry to go on into (with *aScratch).
    Stmt* propagateEdge(Stmt* aPred, Stmt* aSucc, BitVector* aSet, BitVector** aScratch);

    std::vector<UseTask> fUseWork;
    std::vector<EntryFrame> fEntryWork;

    IdSet<Stmt*>* fPending = nullptr;
};

void LivenessInfo::kill(Stmt* aStmt, BitVector* aSet) {
    if (ExprStmt* s = ExprStmt::cast(aStmt)) {
        killWalk(s->expr(), aSet);
    } else if (DisplayStmt* d = DisplayStmt::cast(aStmt)) {
        killWalk(d->value(), aSet);
    } else if (InitStmt::isa(aStmt)) {
        killLvalue(aStmt->inData(0), aSet);
    } else if (StartStmt::isa(aStmt)) {
        for (int i = 0; i < fFcn->numInputs(); ++i)
            clearVar(fFcn->inputVar(i), aSet);
    }
}

void LivenessInfo::killWalk(Node* aNode, BitVector* aSet) {
    // A chain of assignments (a = b = ...) is walked down its values.
    for (Expr* e = stripCastsAndReshapes(aNode); e;) {
        killWalkStep(e, aSet);
        e = AssignExpr::isa(e) ? stripCastsAndReshapes(e->inData(1)) : nullptr;
    }
}

void LivenessInfo::killWalkStep(Expr* e, BitVector* aSet) {
    if (AbstractCallExpr* call = AbstractCallExpr::cast(e)) {
        if (fModRef) {
            if (Fcn* callee = ExprTools::calledFcn(call)) {
                Ref<FunctionModRefInfo> info = fModRef->lookup(callee);
                for (int i = 0; i < call->numInputs() && i < info->numParameters(); ++i)
                    if (info->getParameterInfo(i)->getKill())
                        killLvalue(call->input(i), aSet);
            }
        }
        if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(call))
            for (int i = 0; i < m->numOutputs(); ++i)
                killLvalue(m->output(i), aSet);
    } else if (AssignExpr::isa(e)) {
        killLvalue(e->inData(0), aSet);
    } else if (VirtualAssignExpr::isa(e)) {
        killLvalue(e->inData(0), aSet);
    }
}

void LivenessInfo::killLvalue(Node* aNode, BitVector* aSet) {
    Expr* e = stripCastsAndReshapes(aNode);
    bool deref = false;
    if (DerefExpr::isa(e)) {
        e = Expr::cast(e->inData(0));
        deref = true;
    }
    // A store through a pointer that may point anywhere kills nothing certain.
    if (VarExpr* v = VarExpr::cast(e))
        if (v->var() && (!deref || v->var()->isAliasSafe()))
            clearVar(v->var(), aSet);
}

void LivenessInfo::gen(Stmt* aStmt, BitVector* aSet) {
    if (InitStmt::isa(aStmt) || ParallelVarClassifierStmt::isa(aStmt))
        return;
    if (EndStmt::isa(aStmt)) {
        addExitSet(aSet);
        return;
    }
    for (int i = 0; i < aStmt->numInData(); ++i)
        useWalk(aStmt->inData(i), aSet);
}

void LivenessInfo::addExitSet(BitVector* aSet) {
    // Outputs are read by the caller; inputs only when the caller reads them afterwards.
    if (Scope* io = fFcn->ioScope()) {
        int k = 0;
        for (Symbol* sym = io->head(); sym; sym = sym->next()) {
            if (!Var::isa(sym))
                continue;
            if (k++ >= fFcn->numInputs() || fInputsLiveAtEnd)
                setVar(static_cast<Var*>(sym), aSet);
        }
    }
    if (Scope* local = fFcn->localScope())
        for (Symbol* sym = local->head(); sym; sym = sym->next()) {
            Var* v = Var::isa(sym) ? static_cast<Var*>(sym) : nullptr;
            if (v && (v->isStaticStorage() || (fInputsLiveAtEnd && v->isReadOnly())))
                setVar(v, aSet);
        }
    for (int i = 0; i < fIndex->numGlobals(); ++i)
        setVar(fIndex->getGlobal(i), aSet);
}

void LivenessInfo::useWalk(Node* aNode, BitVector* aSet) {
    const std::size_t base = fUseWork.size();
    pushUse(UseTask::Use, aNode);
    while (fUseWork.size() > base) {
        const UseTask t = fUseWork.back();
        fUseWork.pop_back();
        switch (t.fKind) {
        case UseTask::Use:
            stepUse(t.fNode, aSet);
            break;
        case UseTask::Lvalue:
            stepLvalue(t.fNode, aSet);
            break;
        case UseTask::CallInput:
            stepCallInput(AbstractCallExpr::cast(t.fNode), t.fIndex, aSet);
            break;
        case UseTask::Clear:
            clearVar(t.fVar, aSet);
            break;
        }
    }
}

// Each step does what the node itself reads and pushes the walks of its operands, the first on top.
void LivenessInfo::stepUse(Node* aNode, BitVector* aSet) {
    if (!aNode)
        return;
    if (AbstractCallExpr* call = AbstractCallExpr::cast(aNode)) {
        stepCall(call, aSet);
    } else if (AssignExpr::isa(aNode)) {
        pushUse(UseTask::Use, aNode->inData(1));
        pushUse(UseTask::Lvalue, aNode->inData(0));
    } else if (VarExpr* v = VarExpr::cast(aNode)) {
        setVar(v->var(), aSet);
    } else if (VirtualAssignExpr::isa(aNode)) {
        stepLvalue(aNode->inData(0), aSet);
    } else {
        for (int i = aNode->numInData() - 1; i >= 0; --i)
            pushUse(UseTask::Use, aNode->inData(i));
    }
}

// What a written place reads: nothing for a whole variable, the base and subscripts of a partial write.
void LivenessInfo::stepLvalue(Node* aNode, BitVector* aSet) {
    Expr* e = skip_casts(Expr::cast(aNode));
    if (!e || VarExpr::isa(e))
        return;
    if (DerefExpr::isa(e)) {
        VarExpr* v = VarExpr::cast(e->inData(0));
        if (v && v->var() && v->var()->isAliasSafe())
            return;
    }
    if (MatrixReshapeExpr::isa(e)) {
        if (!MatrixReshapeRefExpr::isa(e)) {
            client_assertion_failed(kPath, 262, "MatrixReshapeRefExpr::isa(aExpr)");
            return;
        }
        pushUse(UseTask::Use, e->inData(1));
        pushUse(UseTask::Lvalue, e->inData(0));
        return;
    }
    stepUse(e, aSet);
}

// The inputs, then the written places of the outputs.
void LivenessInfo::stepCall(AbstractCallExpr* aCall, BitVector* aSet) {
    MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(aCall);
    if (multi)
        for (int i = multi->numOutputs() - 1; i >= 0; --i)
            pushUse(UseTask::Lvalue, multi->output(i));
    if (!fModRef) {
        for (int i = aCall->numInputs() - 1; i >= 0; --i)
            pushUse(UseTask::Use, aCall->input(i));
        return;
    }
    Fcn* callee = ExprTools::calledFcn(aCall);
    Ref<FunctionModRefInfo> info = fModRef->lookup(callee);
    GlobalVarSet* globals = info->getGlobals().get();
    for (int i = 0; i < fIndex->numGlobals(); ++i) {
        Var* g = fIndex->getGlobal(i);
        if (globals->containsVarInCategory(g, UpwardsExposed))
            setVar(g, aSet);
    }
    stepCallInput(aCall, 0, aSet);
}

// Input aIndex of a call under mod-ref information, the following inputs after it.
void LivenessInfo::stepCallInput(AbstractCallExpr* aCall, int aIndex, BitVector* aSet) {
    if (aIndex >= aCall->numInputs())
        return;
    Ref<FunctionModRefInfo> info = fModRef->lookup(ExprTools::calledFcn(aCall));
    Expr* v = aCall->input(aIndex);
    const bool byValue = DerefExpr::isa(v);
    if (byValue)
        v = Expr::cast(v->inData(0));
    VarExpr* varExpr = VarExpr::cast(v);
    bool drop = false;
    // A pointer passed by value is read whenever the callee goes through it, exposed or not.
    const bool pointerValue = byValue && varExpr && varExpr->var() && varExpr->var()->type() &&
                              PointerType::isa(varExpr->var()->type());
    if (varExpr && varExpr->var() && fIndex->hasIndex(varExpr->var()) && !pointerValue) {
        // A callee that writes the parameter before reading it does not make a dead argument live.
        const bool exposed = aIndex >= info->numParameters() || info->getParameterInfo(aIndex)->getUpwardsExposed();
        drop = !exposed && !varIsSet(varExpr->var(), aSet);
    }
    pushUse(UseTask::CallInput, aCall, aIndex + 1);
    if (drop)
        pushUse(UseTask::Clear, nullptr, 0, varExpr->var());
    pushUse(UseTask::Use, aCall->input(aIndex));
}

void LivenessInfo::solve() {
    const int n = fOrder->size();
    if (n <= 1)
        return;
    fPending = new (fPool) IdSet<Stmt*>(fPool, 5);
    BitVector* set = newSet();
    do {
        set->nclear_bits();
        Stmt* c = fOrder->get(n - 1);
        for (int k = n - 1; k >= 1; --k) {
            transfer(c, set);
            Stmt* p = fOrder->get(k - 1);
            if (isBlockEntry(c)) {
                propagateFromEntry(c, set);
                set->copy(stored(p));
                fPending->remove(p);
            }
            c = p;
        }
    } while (fPending->size() > 0);
    destroyBitVector(set);
    fPending->~IdSet();
    mempool_recycle(fPending);
    fPending = nullptr;
}

void LivenessInfo::propagateFromEntry(Stmt* aEntry, BitVector* aSet) {
    const std::size_t base = fEntryWork.size();
    fEntryWork.push_back({aEntry, aSet, 0, false, nullptr});
    while (fEntryWork.size() > base) {
        EntryFrame& f = fEntryWork.back();
        Stmt* pred = nullptr;
        bool done = false;
        if (AbstractForEntryStmt* loop = AbstractForEntryStmt::cast(f.fEntry)) {
            // The index is live around the back edge (the entry steps it) but set on entering the loop.
            if (f.fStage == 0) {
                pred = loop->pred(1);
            } else if (f.fStage == 1) {
                Var* index = loop->indexVar();
                f.fIndexWasLive = varIsSet(index, f.fSet);
                clearVar(index, f.fSet);
                pred = loop->pred(0);
            } else {
                if (f.fIndexWasLive)
                    setVar(loop->indexVar(), f.fSet);
                done = true;
            }
        } else if (f.fStage < f.fEntry->numInEdges()) {
            pred = f.fEntry->pred(f.fStage);
        } else {
            done = true;
        }
        if (done) {
            if (f.fPendingPred) {
                destroyBitVector(f.fSet);
                fPending->remove(f.fPendingPred);
            }
            fEntryWork.pop_back();
            continue;
        }
        ++f.fStage;
        BitVector* scratch = nullptr;
        if (Stmt* header = propagateEdge(pred, f.fEntry, f.fSet, &scratch))
            fEntryWork.push_back({header, scratch, 0, false, pred});
    }
}

Stmt* LivenessInfo::propagateEdge(Stmt* aPred, Stmt* aSucc, BitVector* aSet, BitVector** aScratch) {
    if (!aPred)
        return nullptr;
    if (AbstractForExitStmt* exit = AbstractForExitStmt::cast(aPred)) {
        AbstractForEntryStmt* entry = exit->forEntry();
        if (entry && exit->succ(AbstractForExitStmt::kExitPort) == aSucc) {
            BitVector* after = nullptr;
            if (fLoopExit->get(entry, after)) {
                after->or1(aSet);
            } else {
                after = newSet();
                after->copy(aSet);
                fLoopExit->put(entry, after);
            }
        }
    }
    BitVector* out = stored(aPred);
    if (!out) {
        out = newSet();
        out->copy(aSet);
        fBlockOut->put(aPred, out);
    } else if (!out->or1(aSet)) {
        return nullptr;
    }
    fPending->put(aPred);
    Stmt* header = aPred->pred(0);
    if (aPred->numOutEdges() >= 2 && header && header->numInEdges() >= 2) {
        BitVector* scratch = newSet();
        scratch->copy(out);
        transfer(aPred, scratch);
        transfer(header, scratch);
        *aScratch = scratch;
        return header;
    }
    return nullptr;
}

// ---- the iterator

LivenessIterator::LivenessIterator(Fcn* aFcn, AnalyzableVarsIndex* aIndex, bool aInputsLiveAtEnd)
    : fPool(cg_pool_create_(aFcn->ctx(), kPath, 330)), fFcn(aFcn) {
    fInfo = new (fPool) LivenessInfo(fPool, aFcn, aIndex, aInputsLiveAtEnd);
    fOrder = fInfo->fOrder;
    if (!aFcn->isPrototype() && aFcn->cfg())
        fInfo->solve();
    fLiveIn = fInfo->newSet();
    fLiveOut = fInfo->newSet();
    reset();
}

LivenessIterator::~LivenessIterator() {
    CG_Ctx* ctx = fFcn->ctx();
    fInfo->~LivenessInfo();
    cg_pool_destroy(ctx, fPool);
}

AnalyzableVarsIndex* LivenessIterator::index() const {
    return fInfo->fIndex;
}

void LivenessIterator::reset() {
    if (fFcn->isPrototype() || !fFcn->cfg() || fInfo->fOrder->size() == 0) {
        fPosition = -1;
        return;
    }
    fPosition = fInfo->fOrder->size() - 1;
    fLiveIn->nclear_bits();
    fLiveOut->nclear_bits();
}

void LivenessIterator::resetTo(Stmt* aStmt) {
    if (!aStmt || !isBlockEnd(aStmt)) {
        client_assertion_failed(kPath, 370, "aStmt->isBasicBlockEnd()");
        return;
    }
    Array<Stmt*>* order = fInfo->fOrder;
    int found = -1;
    for (int i = order->size() - 1; i >= 0; --i)
        if (order->get(i) == aStmt) {
            found = i;
            break;
        }
    if (found < 0) {
        client_assertion_failed(kPath, 380, "foundStmt");
        return;
    }
    if (EndStmt::isa(aStmt)) {
        fPosition = found;
        fLiveIn->nclear_bits();
        fLiveOut->nclear_bits();
        return;
    }
    BitVector* out = fInfo->stored(aStmt);
    if (!out) {
        client_assertion_failed(kPath, 392, "liveOut != 0");
        return;
    }
    fPosition = found;
    fLiveOut->copy(out);
    fLiveIn->copy(out);
    fInfo->transfer(aStmt, fLiveIn);
}

void LivenessIterator::advance() {
    if (fPosition < 0)
        return;
    if (--fPosition < 0)
        return;
    Stmt* s = fInfo->fOrder->get(fPosition);
    if (BitVector* out = fInfo->stored(s)) {
        fLiveOut->copy(out);
        fLiveIn->copy(out);
    } else {
        fLiveOut->copy(fLiveIn);
    }
    fInfo->transfer(s, fLiveIn);
}

Stmt* LivenessIterator::currentStmt() const {
    return fInfo->fOrder->get(fPosition);
}

bool LivenessIterator::isLive(Var* aVar, BitVector* aSet) const {
    return aSet->bit_is_set(fInfo->fIndex->getIndex(aVar));
}

BitVector* LivenessIterator::loopExitLiveSet(AbstractForEntryStmt* aEntry) const {
    BitVector* v = nullptr;
    fInfo->fLoopExit->get(aEntry, v);
    return v;
}

BitVector* LivenessIterator::createBitVector() const {
    return fInfo->newSet();
}

// ---- dumps

void LivenessIterator::appendBitVector(BitVector* aBV, StringBuffer& aOut) const {
    if (!aBV) {
        client_assertion_failed(kPath, 440, "aBV");
        return;
    }
    aOut.appendFormat("{");
    int printed = 0;
    for (int i = 0; i < aBV->size(); ++i) {
        if (!aBV->bit_is_set(i))
            continue;
        if (printed > 0 && printed % 20 == 0)
            aOut.appendFormat("\n\t");
        Var* v = i < fInfo->numVars() ? fInfo->fIndex->getVar(i) : nullptr;
        if (v && v->name())
            aOut.appendFormat(" %s", v->name());
        else
            aOut.appendFormat(" %u", static_cast<unsigned>(i));
        ++printed;
    }
    aOut.appendFormat(" }");
}

void LivenessIterator::printBitVector(BitVector* aBV) const {
    StringBuffer text;
    appendBitVector(aBV, text);
    std::fprintf(stderr, "%s\n", text.asString().c_str());
}

void LivenessIterator::dumpToString(std::string& aOut) {
    if (fFcn->isPrototype() || !fFcn->cfg())
        return;
    PrettyPrinter printer(fFcn->ctx(), false);
    StringBuffer text;
    text.appendFormat("Liveness for %s:\n", fFcn->name() ? fFcn->name() : "<nameless>");
    AnalyzableVarsIndex* index = fInfo->fIndex;
    for (int i = 0; i < index->numVars(); ++i) {
        Var* v = index->getVar(i);
        std::string printed = printer.objText(v);
        const size_t first = printed.find_first_not_of(" \t\n");
        printed = first == std::string::npos ? std::string() : printed.substr(first);
        text.appendFormat("%s%05u: %p \"%s\"\n", index->isRequested(v) ? "L" : " ", static_cast<unsigned>(i),
                          static_cast<void*>(v), printed.c_str());
    }
    // The walk below moves the cursor; it is put back afterwards.
    const int savedPosition = fPosition;
    BitVector* savedIn = fInfo->newSet();
    BitVector* savedOut = fInfo->newSet();
    savedIn->copy(fLiveIn);
    savedOut->copy(fLiveOut);
    for (reset(); hasCurrent(); advance()) {
        text.appendFormat("\n S%d: \"%s\"\n", fPosition, printer.stmtText(currentStmt()).c_str());
        text.appendFormat("  LiveIn: ");
        appendBitVector(fLiveIn, text);
        text.appendFormat("\n  LiveOut: ");
        appendBitVector(fLiveOut, text);
        text.appendFormat("\n");
    }
    fPosition = savedPosition;
    fLiveIn->copy(savedIn);
    fLiveOut->copy(savedOut);
    destroyBitVector(savedIn);
    destroyBitVector(savedOut);
    aOut += text.asString();
}

void LivenessIterator::dumpToFile(const char* aPath) {
    FILE* f = std::fopen(aPath, "w");
    if (!f) {
        std::fprintf(stderr, "%s: open failed on %s; dump skipped\n",
                     "CG::analysis::LivenessIterator::dumpToFile", aPath);
        return;
    }
    std::string text;
    dumpToString(text);
    std::fprintf(f, "%s", text.c_str());
    std::fclose(f);
}

} // namespace CG::analysis

// ---- the exported facade

namespace CG {

struct LivenessIteratorImpl {
    LivenessIteratorImpl(Fcn* aFcn, IdSet<Var*>* aVars)
        : fIndex(aFcn, nullptr, aVars, analysis::AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS),
          fIter(aFcn, &fIndex, false) {}
    analysis::AnalyzableVarsIndex fIndex;
    analysis::LivenessIterator fIter;
};

LivenessIterator::LivenessIterator(MemPool* aPool, Fcn* aFcn, IdSet<Var*>* aVars)
    : fPool(aPool), fImpl(new (aPool) LivenessIteratorImpl(aFcn, aVars)) {}

LivenessIterator::~LivenessIterator() {
    if (fImpl) {
        fImpl->~LivenessIteratorImpl();
        mempool_recycle(fImpl);
    }
}

bool LivenessIterator::hasCurrent() const {
    return fImpl->fIter.hasCurrent();
}

Stmt* LivenessIterator::currentStmt() const {
    return fImpl->fIter.currentStmt();
}

void LivenessIterator::advance() {
    fImpl->fIter.advance();
}

LivenessVarIterator LivenessIterator::current() {
    return LivenessVarIterator(this, fImpl->fIter.liveIn());
}

Var* LivenessIterator::getVar(size_t aIndex) const {
    return fImpl->fIndex.getVar(checked_cast<int>(aIndex));
}

LivenessVarIterator::LivenessVarIterator(LivenessIterator* aOwner, BitVector* aSet)
    : fOwner(aOwner), fSet(aSet) {
    findNextIndex();
}

bool LivenessVarIterator::hasCurrent() const {
    return fIndex < fSet->size();
}

Var* LivenessVarIterator::current() const {
    return fOwner->getVar(checked_cast<size_t>(fIndex));
}

void LivenessVarIterator::advance() {
    findNextIndex();
}

void LivenessVarIterator::findNextIndex() {
    const int n = fSet->size();
    do
        ++fIndex;
    while (fIndex < n && !fSet->bit_is_set(fIndex));
}

} // namespace CG
