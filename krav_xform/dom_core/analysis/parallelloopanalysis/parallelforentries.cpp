// Phase 3 of the parallel-for engine (recognition and validation of reductions), the temporary
// conversion of nested counted loops, and the two exported entries that run the phases.
#include <cstring>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kPath = "dom_core/analysis/parallelloopanalysis/parallelforentries";

// Names are compared with strcmp in checkSameReduction, which needs a real string on both sides,
// so a null name counts as the empty one.
const char* orEmpty(const char* aText) {
    return aText ? aText : "";
}

// Puts aTo in aFrom's place in the flow, port for port.
void moveEdges(Cfg* aCfg, Stmt* aFrom, Stmt* aTo) {
    // The port counts are set first because each edge is then attached by its old index. A port
    // without an edge is skipped but keeps its number, so ports that are addressed by constant,
    // such as the body port of a loop exit, stay where they were.
    aTo->setNumInEdges(aFrom->numInEdges());
    aTo->setNumOutEdges(aFrom->numOutEdges());
    for (int k = 0; k < aFrom->numInEdges(); ++k)
        if (Edge* e = aFrom->inEdge(k))
            aCfg->redirectDst(e, aTo, k);
    for (int k = 0; k < aFrom->numOutEdges(); ++k)
        if (Edge* e = aFrom->outEdge(k))
            aCfg->redirectSrc(e, aTo, k);
}
} // namespace

// ---- reductions

bool ParallelFor::operatorKindsCompatible(int aPrev, int aNext) {
    // Kind 0 for aPrev is the state before the first operator of a chain, and any kind but 0 may
    // follow it. For the kinds 1, 2, 1 the calls are (0,1), (1,2) and (2,1), and all pass; for 3,
    // 1 the call (3,1) fails.
    if (aPrev == 0)
        return aNext != 0;
    // Kinds 1 and 2 may be mixed freely in one reduction, while each kind from 3 to 13 goes only
    // with itself.
    if (aPrev == 1 || aPrev == 2)
        return aNext == 1 || aNext == 2;
    if (aPrev >= 3 && aPrev <= 12)
        return aNext == aPrev;
    if (aPrev == 13)
        return aNext == 13;
    // Reached only when aPrev is negative or above 13. A new kind needs a branch above, or every
    // chain that continues after it ends here.
    client_assertion_failed(kPath, __LINE__, "false");
    return false;
}

// Runs recognizeReduction over the statements that have accesses and reports a violation by
// throwing. aReductions is filled only at the end, so a check that throws here adds nothing to it.
void ParallelFor::checkReductions(bool aAllowReductions, IdSet<AssignExpr*>* aReductions) {
    IdMap<Stmt*, Var*> reductionVars(fPool);
    if (fStmtAccessMap)
        for (auto& e : fStmtAccessMap->entries()) {
            OperatorResult op(ParallelOperators::NotAnOperator, "");
            // The answer is null for a statement that is no reduction and also for a further
            // statement of a known one, so the checks below run once per reduction, on its first
            // statement.
            VarExpr* x = recognizeReduction(e.fKey, op, &reductionVars);
            if (!x)
                continue;
            // Tested after recognition, so a malformed reduction is reported with its own status
            // even when reductions are not allowed at all.
            if (!aAllowReductions)
                throwStatus(ParallelStatus(ParallelStatus::PARALLEL_UNSUPPORTED_REDUCTION, e.fKey));
            if (Var* v = x->var()) {
                // The parallel size may be absent, a constant, or a value read or checked at run
                // time. convertToParallelStmt stores a constant in this input.
                Node* parSize = fForStmt->inData(3);
                if (parSize && !ConstExpr::isa(parSize) && !DerefExpr::isa(parSize) && !CheckExpr::isa(parSize))
                    client_assertion_failed(
                        kPath, __LINE__, "ConstExpr::isa(parSizeExpr) || DerefExpr::isa(parSizeExpr) || CheckExpr::isa(parSizeExpr)");
                if (StructType::cast(v->type()))
                    throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INVALID_REDUCTION, varName(v), x));
            }
        }
    // Has to follow the whole loop above: recognizeReduction takes each reduction's own read out
    // of fReadAccesses, and before that such a read would collide with the write of the same
    // statement.
    checkInvariantReads();
    if (aReductions)
        for (Stmt* s : reductionVars.keys())
            if (ExprStmt* es = ExprStmt::cast(s))
                if (AssignExpr* as = AssignExpr::cast(es->expr()))
                    aReductions->put(as);
}

// Takes the statement's write, finds the one read of the same storage, and climbs from that read
// towards the assignment, collecting the operators on the way. The chain must be consistent in
// itself and with earlier statements on the same storage. A statement that writes shared storage
// in any other way is answered with a throw, not with null.
VarExpr* ParallelFor::recognizeReduction(Stmt* aStmt, OperatorResult& aResult, IdMap<Stmt*, Var*>* aReductionVars) {
    GrowableArray<AccessDesc*>* list = fStmtAccessMap ? fStmtAccessMap->get(aStmt) : nullptr;
    if (!list || list->isEmpty())
        return nullptr;
    // The first entry of the list is taken as the statement's write. If it is a read, the
    // statement is not considered for a reduction.
    AccessDesc* f = list->get(0);
    if (!f->fIsWrite || (f->fVar && fPrivateVars.contains(f->fVar)) || !hasNoParallelIndex(f))
        return nullptr;
    char* name = varName(f->fVar);
    int equal = 0;
    Expr* x = nullptr;
    for (int k = 1; k < list->size(); ++k) {
        AccessDesc* b = list->get(k);
        if (sameAccess(f, b)) {
            // Removed as soon as it matches, so that checkInvariantReads does not take the
            // reduction's own read for an outside use of the variable.
            fReadAccesses.remove(b);
            ++equal;
            x = b->fExpr;
        }
    }
    // Exactly one read must match the write. With one access entry per reference, s = a + b gives
    // 0, s = s + a gives 1 and s = s + s gives 2, so only the middle one passes.
    if (list->size() == 1 || equal != 1)
        throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INVALID_REDUCTION, name, f->fExpr));
    if (!VarExpr::isa(x) && !MatrixValExpr::isa(x) && !MemberValExpr::isa(x)) {
        client_assertion_failed(kPath, __LINE__, "VarExpr::isa(expr) || MatrixValExpr::isa(expr) || MemberValExpr::isa(expr)");
        return nullptr;
    }
    ReductionInfo current;
    // Records on which side of its operator the variable stands, for checkSameReduction.
    // Dereferences and casts are passed over and the last one decides: s - a gives 0 and a + s
    // gives 1. In a call the operands start at input 1, so there that slot counts as the first.
    if (VarExpr::isa(x))
        for (Node* n = x->outData(); n && (DerefExpr::isa(n) || CastExpr::isa(n)); n = n->outData()) {
            Node* q = n->outData();
            const int first = AbstractCallExpr::isa(q) ? 1 : 0;
            current.fOperandPosition = q && n->outDataDstIndex() != first ? 1 : 0;
        }
    // The operators between the read and the assignment.
    GrowableArray<int> kinds(fPool);
    // Dereferences and casts add no kind to the chain, but their slot in the parent is still
    // checked, because that is where a subtracted variable shows.
    for (Node* n = x->outData(); n && !AssignExpr::isa(n) && !Stmt::isa(n);) {
        if (MultiOutputCallExpr::isa(n))
            break;
        if (DerefExpr::isa(n) || CastExpr::isa(n)) {
            Node* q = n->outData();
            const int first = AbstractCallExpr::isa(q) || MatrixValExpr::isa(q) ? 1 : 0;
            // The variable subtracted from something else is no reduction.
            if (q && n->outDataDstIndex() != first && getOperatorKind(q).fFirst == ParallelOperators::Minus)
                throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INVALID_REDUCTION, name, q));
            n = q;
            continue;
        }
        const OperatorResult k = getOperatorKind(n);
        kinds.append(k.fFirst);
        // The operator nearest to the read gives the reduction its kind and name. Those further up
        // only have to be compatible with it, which the loop over kinds checks.
        if (current.fKind == ParallelOperators::NotAnOperator && k.fFirst != ParallelOperators::NotAnOperator) {
            current.fKind = k.fFirst;
            current.fName = orEmpty(k.fSecond);
        }
        // The call must feed the assignment directly, so a nested f(f(s, a), b) is refused at the
        // inner call.
        if (k.fFirst == ParallelOperators::NamedBinary && !validateCallReduction(n, f->fVar, fVarMap))
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INVALID_REDUCTION, name, n));
        n = n->outData();
    }
    // Compares each kind with the one before it. The kinds 1, 3 fail with both values nonzero and
    // are reported as mixed operators; 1, 0 or a leading 0 is reported as a non-reduction
    // operator. An empty chain passes.
    int prev = 0;
    for (int k : kinds) {
        if (!operatorKindsCompatible(prev, k))
            throwStatus(ParallelStatus(prev != 0 && k != 0 ? ParallelStatus::PARALLEL_MIXED_REDUCTION_OPERATORS
                                                           : ParallelStatus::PARALLEL_NON_REDUCTION_OPERATOR,
                                       name, aStmt));
        prev = k;
    }
    // The signature ties together the statements that update the same storage. The first one
    // enters its kind, name and operand position, and later ones are measured against that entry.
    const unsigned sig = accessSignature(f);
    if (ReductionInfo* known = fReductions.get(sig)) {
        checkSameReduction(current, known, name, aStmt);
        // A further statement of a known reduction: its assignment is one of the reduction's too.
        aReductionVars->put(aStmt, f->fVar);
        return nullptr;
    }
    // Copied into the engine's pool because fReductions keeps the pointer after this call, when
    // the local record is gone.
    auto* rec = new (fPool) ReductionInfo(current);
    fReductions.put(sig, rec);
    // Only a write to a plain variable is supported. A matrix element or a member can get through
    // the operator checks above and is turned down here.
    VarExpr* answer = VarExpr::cast(f->fExpr);
    if (!answer)
        throwStatus(ParallelStatus(ParallelStatus::PARALLEL_UNSUPPORTED_REDUCTION, aStmt));
    aReductionVars->put(aStmt, f->fVar);
    aResult = OperatorResult(current.fKind, current.fName);
    return answer;
}

// Holds a further statement to what the first one recorded. Kinds must be compatible, so 1 and 2
// may alternate between statements; operand side and name matter only for the kinds tested below.
void ParallelFor::checkSameReduction(const ReductionInfo& aCurrent, ReductionInfo* aKnown, char* aName, Node* aStmt) {
    if (!operatorKindsCompatible(aCurrent.fKind, aKnown->fKind))
        throwStatus(ParallelStatus(ParallelStatus::PARALLEL_MIXED_REDUCTION_OPERATORS, aName, aStmt));
    const bool sameName = std::strcmp(orEmpty(aCurrent.fName), orEmpty(aKnown->fName)) == 0;
    // For these kinds the side counts as well: if the first statement has the variable as left
    // operand, a later one with it on the right is refused.
    if (aKnown->fKind == 3 || aKnown->fKind == 9 || aKnown->fKind == 10) {
        if (aCurrent.fOperandPosition != aKnown->fOperandPosition)
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_REDUCTION_OPERAND_ORDER, aName, aStmt));
        if (!sameName)
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_MIXED_REDUCTION_OPERATORS, aName, aStmt));
    }
    if (aKnown->fKind == 13 && !sameName)
        throwStatus(ParallelStatus(ParallelStatus::PARALLEL_MIXED_REDUCTION_OPERATORS, aName, aStmt));
}

// Accepts a two-operand operation whose result is assigned directly and which reads the variable
// as exactly one whole operand. Returns that read, or null if any condition fails; the caller
// turns null into a status.
VarExpr* ParallelFor::validateCallReduction(Node* aNode, Var* aVar, IdMap<Var*, Var*>* aMap) {
    if (!AssignExpr::isa(aNode->outData()))
        return nullptr;
    // Calls and matrix values hold their two operands in inputs 1 and 2, so they must have three
    // inputs. Other nodes hold them in inputs 0 and 1.
    int firstArg = 0;
    if (AbstractCallExpr::isa(aNode) || MatrixValExpr::isa(aNode)) {
        if (aNode->numInData() != 3)
            return nullptr;
        firstArg = 1;
    } else if (aNode->numInData() != 2) {
        return nullptr;
    }
    // Gives the variable that the map assigns to aV, or aV itself without a map or an entry. Two
    // variables with the same image count as the same one below.
    auto image = [&](Var* aV) {
        Var* m = aMap ? aMap->get(aV) : nullptr;
        return m ? m : aV;
    };
    VarExpr* match = nullptr;
    int matches = 0, matchPos = -1;
    for (int k = firstArg; k < firstArg + 2; ++k) {
        Node* arg = aNode->inData(k);
        VarExpr* v = DerefExpr::isa(arg) ? VarExpr::cast(arg->inData(0)) : nullptr;
        // Only a direct dereference of a variable counts as a match; an operand such as s + 1 does
        // not, and is left to the search below.
        if (v && (v->var() == aVar || (aMap && image(v->var()) == image(aVar)))) {
            ++matches;
            match = v;
            matchPos = k;
        }
    }
    if (matches != 1)
        return nullptr;
    // With operands at 1 and 2, a match at 1 makes 2 the other operand and the reverse. Searching
    // it refuses f(s, s + 1), where s matches once but is used again inside the second operand.
    const int other = matchPos == firstArg ? firstArg + 1 : firstArg;
    if (findVarExpr(aNode->inData(other), aVar))
        return nullptr;
    return match;
}

VarExpr* ParallelFor::findVarExpr(Node* aNode, Var* aVar) {
    if (!aNode)
        return nullptr;
    GrowableArray<Node*> stack(fPool);
    stack.append(aNode);
    while (!stack.isEmpty()) {
        Node* n = stack.get(stack.size() - 1);
        stack.removeAt(stack.size() - 1);
        if (VarExpr* v = VarExpr::cast(n); v && v->var() == aVar)
            return v;
        // Inputs are pushed from last to first so that they are popped in operand order, which
        // makes the result the leftmost reference.
        for (int i = n->numInData() - 1; i >= 0; --i)
            if (Node* in = n->inData(i))
                stack.append(in);
    }
    return nullptr;
}

void ParallelFor::checkInvariantReads() {
    for (AccessDesc* a : fReadAccesses.elements())
        if (fWriteSignatures.contains(accessSignature(a)))
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INVALID_REDUCTION, varName(a->fVar), a->fExpr));
}

// ---- nested loops

void ParallelFor::convertNestedLoops() {
    if (fForStmt->bodyIsEmpty() || !fForStmt->bodyEntryEdge())
        return;
    // The loops are collected first and converted afterwards, because conversion moves the very
    // edges this walk follows.
    GrowableArray<ForEntryStmt*> found(fPool);
    IdSet<Stmt*> seen(fPool);
    GrowableArray<Stmt*> stack(fPool);
    stack.reserve(8);
    Stmt* first = fForStmt->bodyEntryEdge()->dst();
    seen.put(first);
    stack.append(first);
    while (!stack.isEmpty()) {
        Stmt* s = stack.get(stack.size() - 1);
        stack.removeAt(stack.size() - 1);
        // Reaching the loop's own entry again, or the end of the function, stops this path, so the
        // walk does not run on through the header into the code after the loop.
        if (s == fForStmt || EndStmt::isa(s))
            continue;
        if (ForEntryStmt* f = ForEntryStmt::cast(s))
            found.append(f);
        for (int k = s->numOutEdges() - 1; k >= 0; --k)
            if (Stmt* t = s->succ(k); t && seen.put(t))
                stack.append(t);
    }
    // Each conversion is remembered in fConverted, from which restoreConvertedLoops can undo it.
    for (ForEntryStmt* f : found)
        fConverted.append(convertToParallelStmt(f));
}

// Replaces a counted loop by a parallel one that takes over its index and range nodes and its
// edges. The nodes for inputs 2 and 3 exist only in the parallel form and are dropped again by
// convertToForStmt.
ParallelForEntryStmt* ParallelFor::convertToParallelStmt(ForEntryStmt* aFor) {
    Cfg* cfg = fForStmt->cfg();
    auto* p = ParallelForEntryStmt::cast(fNodeFactory.newNode(CORE_PARALLEL_FOR_ENTRY));
    p->setInData(0, aFor->inData(0));
    p->setInData(1, aFor->inData(1));
    p->setInData(2, fNodeFactory.constExpr(fConstFactory.boolConst(true)));
    p->setInData(3, fNodeFactory.constExpr(fConstFactory.signedInt32Const(-2)));
    // Fetched while aFor still has its edges, before moveEdges hands them to the new entry.
    ForExitStmt* exit = aFor->forExitStmt();
    moveEdges(cfg, aFor, p);
    aFor->markForDeletion();
    if (exit) {
        ParallelForExitStmt* pexit = fNodeFactory.parallelForExitStmt();
        moveEdges(cfg, exit, pexit);
        exit->markForDeletion();
    }
    return p;
}

ForEntryStmt* ParallelFor::convertToForStmt(ParallelForEntryStmt* aStmt, NodeFactory* aFactory) {
    if (!ParallelForEntryStmt::isa(aStmt)) {
        client_assertion_failed(kPath, __LINE__, "Input to convertToForStmt must be a ParallelForLoopStmt\n");
        return nullptr;
    }
    // Without an index variable nothing is changed: the loop stays parallel and the caller gets
    // null.
    if (!aStmt->indexVar())
        return nullptr;
    Cfg* cfg = aStmt->cfg();
    // The index and range nodes go back as they are, so the loop reads as before.
    auto* f = ForEntryStmt::cast(aFactory->newNode(CORE_FOR_ENTRY));
    f->setInData(0, aStmt->inData(0));
    f->setInData(1, aStmt->inData(1));
    ParallelForExitStmt* exit = aStmt->forExitStmt();
    moveEdges(cfg, aStmt, f);
    aStmt->markForDeletion();
    if (exit) {
        ForExitStmt* fexit = aFactory->forExitStmt();
        moveEdges(cfg, exit, fexit);
        exit->markForDeletion();
    }
    return f;
}

// Descends only through loops that are temporary themselves. A temporary loop below an explicitly
// parallel one is therefore not reached here and is left to restoreConvertedLoops.
void ParallelFor::restoreNestedLoops(LoopDesc* aLoop, NodeFactory* aFactory) {
    if (!aLoop)
        return;
    // A converted loop stays in its descriptor but is marked for deletion, so this test also keeps
    // it from being converted twice.
    auto temporary = [](AbstractForEntryStmt* aStmt) {
        ParallelForEntryStmt* p = ParallelForEntryStmt::cast(aStmt);
        return p && !p->isExplicitlyParallelLoop() && !p->markedForDeletion();
    };
    if (temporary(aLoop->fForLoopStmt))
        convertToForStmt(ParallelForEntryStmt::cast(aLoop->fForLoopStmt), aFactory);
    for (LoopDesc* c : aLoop->fChildren.elements())
        if (temporary(c->fForLoopStmt))
            restoreNestedLoops(c, aFactory);
}

void ParallelFor::restoreConvertedLoops() {
    // Goes backwards, undoing the latest conversion first, and skips loops that restoreNestedLoops
    // has already replaced. The list is then cleared, so a second call does nothing.
    for (int k = fConverted.size() - 1; k >= 0; --k) {
        ParallelForEntryStmt* p = fConverted.get(k);
        if (p && !p->markedForDeletion())
            convertToForStmt(p, &fNodeFactory);
    }
    fConverted.clear();
}

void ParallelFor::completeAnalysis() {
    restoreNestedLoops(fTopLoop, &fNodeFactory);
    restoreConvertedLoops();
    // This mark makes parallelLoopMakeLoopBoundsInvariant pass over the loop later.
    fForStmt->setProcessedDependence();
}

// The phases build on each other and must keep this order: the nest, then the accesses, then the
// reductions, which work on the gathered accesses. A violation leaves as a thrown ParallelStatus,
// so a normal return means that every check passed. The bypass flag has no effect in parfor mode.
void ParallelFor::runChecks(bool aAllowReductions, IdSet<AssignExpr*>* aReductions) {
    buildLoopNest();
    gatherAccesses();
    checkReductions(aAllowReductions, aReductions);
    if (fForStmt->isParforMode())
        checkParforAccesses();
    else if (!fForStmt->isBypassDependence())
        checkDependences();
}

// ---- entries

ParallelStatus parallelLoopClassificationAnalysis(ParallelForEntryStmt* aForStmt, IdSet<AssignExpr*>* aReductions,
                                                  IdMap<Var*, Var*>* aVarMap, ParallelOperators* aOperators,
                                                  UseDef* aUseDef) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallelLoopClassificationAnalysis");
    if (!aForStmt) {
        client_assertion_failed(kPath, __LINE__, "aForStmt != 0");
        return ParallelStatus();
    }
    ParallelStatus result;
    ParallelFor engine(aForStmt);
    // Set before runChecks, since recognizeReduction hands the variable map on to
    // validateCallReduction.
    engine.setVarMap(aVarMap);
    engine.setParallelOperators(aOperators);
    engine.setUseDef(aUseDef);
    try {
        engine.runChecks(true, aReductions);
    } catch (const ParallelStatus& s) {
        result = s;
    } catch (...) {
        // An exception that is no status still goes on to the caller, but only after the
        // classifications are undone and a use-def object the engine does not own is detached.
        engine.undoClassifications();
        if (!engine.ownsUseDef())
            engine.setUseDef(nullptr);
        throw;
    }
    // A loop that cannot run in parallel keeps no classification of its variables.
    if (result.isError())
        engine.undoClassifications();
    if (!engine.ownsUseDef())
        engine.setUseDef(nullptr);
    return result;
}

bool parallel_loop_dependence_analysis_stmt(ParallelForEntryStmt* aStmt, UseDef* aUseDef, bool aAllowReductions) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallel_loop_dependence_analysis_stmt");
    if (!aStmt || aStmt->markedForDeletion() || !aStmt->isExplicitlyParallelLoop())
        return false;
    UseDef* useDef = aUseDef;
    bool built = false;
    MemPool* pool = aStmt->cfg()->pool();
    if (!useDef) {
        // Built before convertNestedLoops changes the flow, and released at the end only because
        // it was made here; one passed in stays with the caller.
        useDef = new (pool) UseDef(aStmt->fcn(), UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode);
        built = true;
        useDef->doit();
    }
    bool ok = false;
    {
        // The block ends the engine's life before the use-def object is deleted below.
        ParallelFor engine(aStmt);
        // Comes before buildLoopNest, so that nested counted loops already stand there as parallel
        // loops when the nest is built.
        engine.convertNestedLoops();
        engine.setUseDef(useDef);
        try {
            engine.buildLoopNest();
            engine.gatherAccesses();
            engine.checkReductions(aAllowReductions, nullptr);
            if (aStmt->isParforMode())
                engine.checkParforAccesses();
            else if (!aStmt->isBypassDependence())
                engine.checkDependences();
            engine.makeLoopBoundsInvariant();
            // Set last, after the bounds are rewritten. The handler swallows every exception, so
            // the caller learns only that the answer is false, not why.
            ok = true;
        } catch (...) {
        }
        engine.setUseDef(nullptr);
        if (ok) {
            engine.completeAnalysis();
        } else {
            // An answer of false leaves the IR as it was.
            engine.restoreConvertedLoops();
            engine.undoClassifications();
        }
    }
    if (built)
        poolDelete(useDef);
    return ok;
}

} // namespace CG::analysis
