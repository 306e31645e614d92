// Parallel-loop lowering: each parallel loop becomes a plain counted loop between literal-text
// statements that carry the OpenMP directives and the C code around them. Early exits of a body are
// led back to the loop; the side regions that markers delimit in the body (thread prologue, body entry,
// gather, no-error, before and after the loop) move to their places; variables the body writes get a
// copy per thread (private, or firstprivate when they need their value from before the loop); a body
// that refers to the run-time stack gets a stack per thread and captures its errors.
#include "krav_xform/dom_core/lowering/parallellooplowering.hpp"

#include <cstring>
#include <string>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/expriterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::lowering {

namespace {
// Names this pass both to the memory pool and in the assertion reports below.
constexpr const char* kPath = "dom_core/lowering/parallellooplowering";
using analysis::ParallelStatus;

// A stretch of the graph cut out of its place: single entry (first's in-port) and exit (last's out-port).
struct Segment {
    // A null fFirst marks the empty segment, and the other three fields then mean nothing. For a
    // region of a single statement fFirst and fLast are the same statement.
    Stmt* fFirst = nullptr;
    int fFirstIn = 0;
    Stmt* fLast = nullptr;
    int fLastOut = 0;
    bool empty() const { return !fFirst; }
};

// Yields an empty string for a null variable or a null name, so the text builders can append the
// result without a test.
const char* nameOf(const Var* aVar) {
    return aVar && aVar->name() ? aVar->name() : "";
}

// The variable references under aStmt, in the order of forEachOperandNode.
template <class F> void forEachVarExprUnder(Stmt* aStmt, GrowableArray<Node*>& aStack, F&& aVisit) {
    // aStack is working storage lent by the caller. The class lends its one fStack to each of its
    // scans, which works because no visitor here starts another scan on it.
    forEachOperandNode(aStmt, aStack, [&](Node* aNode) {
        if (VarExpr* x = VarExpr::cast(aNode))
            aVisit(x);
    });
}

// Prefers the name stored in the expression. Otherwise the name is looked up by field index in the
// structure's type, and an index out of range or a type that is no aggregate gives an empty
// string.
const char* fieldNameOf(StructMemberExpr* aExpr) {
    if (aExpr->fieldName())
        return aExpr->fieldName();
    Type* t = aExpr->structure() ? aExpr->structure()->type() : nullptr;
    // A member reference goes through a pointer, so the aggregate that has the fields is the
    // pointer's base type.
    if (MemberRefExpr::isa(aExpr))
        if (PointerType* p = PointerType::cast(t))
            t = p->base();
    AggregateType* a = AggregateType::cast(t);
    const int k = aExpr->fieldIndex();
    return a && k >= 0 && k < a->numFields() ? a->fieldName(k) : "";
}

// The member path of a variable reference: from the expression around it outwards, dereferences
// passed over, each structure member adding "name.", up to the first other expression.
std::string memberPath(VarExpr* aExpr) {
    // For a reference to p inside p->a.b the walk meets member a, then member b, and returns
    // "a.b.". The dot after the last name matters to the prefix test in collectSharedWrites: "a."
    // is no prefix of "ab.".
    std::string path;
    for (Node* n = aExpr->outData(); n && Expr::isa(n); n = n->outData()) {
        if (DerefExpr::isa(n))
            continue;
        StructMemberExpr* m = StructMemberExpr::cast(n);
        if (!m)
            break;
        path += fieldNameOf(m);
        path += '.';
    }
    return path;
}

// Gives 0 both for a constant zero and for a node that is no numeric constant, so callers must
// look at aKnown before they trust the result. The value passes through a double, and the cast
// drops a fraction.
long long intValue(Node* aNode, bool& aKnown) {
    ConstExpr* c = ConstExpr::cast(aNode);
    QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    aKnown = q != nullptr;
    return q ? static_cast<long long>(q->toDoubleDeprecated()) : 0;
}

// One object serves one scope. doit sets the per-function members, then runs closeExits and
// lowerLoop on each loop; lowerLoop refills the per-loop members fCanFail, fRegions and
// fFirstPrivate. The order inside lowerLoop matters, since later steps read what earlier ones left
// in these members and in the graph.
class ParallelLoopLowering {
  public:
    ParallelLoopLowering(Scope* aScope, bool aUseSetjmp, bool aRegionEntry, LibzubrtAPI& aZubrt, LibompAPI& aOmp)
        : fScope(aScope), fCtx(aScope->ctx()), fUseSetjmp(aUseSetjmp), fRegionEntry(aRegionEntry), fZubrt(aZubrt),
          fOmp(aOmp) {}
    // A copy would hold the same pool pointer, and the pool would be destroyed twice.
    ParallelLoopLowering(const ParallelLoopLowering&) = delete;
    ParallelLoopLowering& operator=(const ParallelLoopLowering&) = delete;

    void doit(bool aCheckExported, Type* aStackType, Var* aNestLock);

  private:
    // Per function and loop.
    void collectLoops(Fcn* aFcn, GrowableArray<ParallelForEntryStmt*>& aOut);
    void threadPrivateLocals(Fcn* aFcn);
    void computeBody(ParallelForEntryStmt* aLoop, IdSet<Stmt*>& aBody);
    // The variables the loop handles itself (classified other than shared) and the allowed member paths.
    void readClassifiers(IdSet<Stmt*>& aBody, IdSet<Var*>& aPrivate, GrowableArray<const char*>& aAllowed);
    void collectSharedWrites(IdSet<Stmt*>& aBody, IdSet<Var*>& aWritten, IdSet<Var*>& aExcluded,
                             GrowableArray<const char*>& aAllowed, bool aCheckExported, ParallelForEntryStmt* aLoop);
    // Sets fCanFail for a loop: a body that refers to the run-time stack is taken as one that can
    // raise an error.
    bool usesRunTimeStack(IdSet<Stmt*>& aStmts);
    bool stmtUsesStack(Stmt* aStmt);
    // Gives all edges that leave the body, other than those into the loop statement itself, one
    // common way back, so that the loop keeps its exit statement as its way out. It changes the
    // graph, so a body set computed before it is out of date.
    void closeExits(ParallelForEntryStmt* aLoop);
    void lowerLoop(ParallelForEntryStmt* aLoop);
    void classify(ParallelForEntryStmt* aLoop, IdSet<Stmt*>& aBody, IdSet<Var*>& aPrivate);
    // The variables the body writes whole (assignments, outputs, loop indexes, addresses for callees).
    void collectWholeWrites(IdSet<Stmt*>& aBody, IdSet<Var*>& aOut);
    // Those of aOf that some body reference reads with a value from outside the body.
    void collectValuesFromOutside(IdSet<Stmt*>& aBody, IdSet<Var*>& aOf, IdSet<Var*>& aOut,
                                  ParallelForEntryStmt* aLoop);
    void cutSideRegions(ParallelForEntryStmt* aLoop, IdSet<Stmt*>& aBody);
    // Cuts out the true arm of a marker if; its statements leave aBody when aLeaveBody.
    Segment cutTrueArm(IfStmt* aIf, MergeStmt* aJoin, IdSet<Stmt*>& aBody, bool aLeaveBody);
    // Returns null when the if or the graph's end is not among the numbered vertices, or when the
    // arms meet at something other than a merge. cutTrueArm then leaves the if alone.
    MergeStmt* joinOf(IfStmt* aIf);
    bool segmentUsesStack(const Segment& aSeg);
    std::string directive(ParallelForEntryStmt* aLoop, IdSet<Var*>& aPrivate, bool aFeatures, const std::string& aTls);
    std::string tlsName(ParallelForEntryStmt* aLoop);
    std::string captureOpen();
    std::string captureClose();
    Var* errorFlag();
    Var* jumpBuffer();

    // Building.
    LiteralTextStmt* literal(const std::string& aText) { return fNf.literalTextStmt(cg_string_create(fCtx, aText.c_str())); }
    // aSeg on aEdge; the edge keeps its source and enters the segment.
    void insertSegment(Edge* aEdge, const Segment& aSeg);
    void insertStmt(Edge* aEdge, SeseStmt* aStmt) { fFcn->cfg()->insertStmt(aEdge, aStmt); }
    // aSeg wrapped in "open" and "close" texts, or alone.
    Segment wrap(const Segment& aSeg, const std::string& aOpen, const std::string& aClose);
    Segment single(SeseStmt* aStmt) { return {aStmt, 0, aStmt, 0}; }
    // aB after aA.
    Segment join(const Segment& aA, const Segment& aB);
    Segment gather(ParallelForEntryStmt* aLoop, const Segment& aRegion);

    // The pool goes last, after the containers made on it.
    struct OwnPool {
        MemPool* fPool = mempool_create(kPath);
        ~OwnPool() { mempool_destroy(fPool); }
    } fOwnPool;
    Scope* fScope;
    CG_Ctx* fCtx;
    // Must stay below fOwnPool and above the containers: members are initialized in the order of
    // declaration, and the initializers of fFirstPrivate and fStack already use this pointer.
    MemPool* fPool = fOwnPool.fPool;
    bool fUseSetjmp;
    bool fRegionEntry;
    LibzubrtAPI& fZubrt;
    LibompAPI& fOmp;
    Type* fStackType = nullptr;
    Var* fNestLock = nullptr;

    // Filled by classify for the current loop, then trimmed: lowerLoop takes out the loop index
    // and directive takes out whatever it has listed as private.
    IdSet<Var*> fFirstPrivate{fPool};
    Fcn* fFcn = nullptr;
    // Set only while doit works on the loops of one function. collectValuesFromOutside copes with
    // a null pointer by assuming that a value comes from outside.
    UseDef* fUseDef = nullptr;
    // The function's input that carries the run-time stack. It stays null for a region entry
    // function and when no input has the stack type.
    Var* fStackVar = nullptr;
    // The flag and the jump buffer are made on first demand and then shared by all loops of the
    // function.
    Var* fErrorFlag = nullptr;
    Var* fJmpBufVar = nullptr;
    // Counts loops across all functions of the scope and is not reset between them, so the
    // critical sections that gather names differ: zubrtGatherRegion0, zubrtGatherRegion1 and so
    // on.
    int fLoopNumber = 0;
    bool fCanFail = false;
    // Indexed by region number. cutSideRegions places the before-loop, after-loop and body-entry
    // segments itself; the others wait here for lowerLoop.
    Segment fRegions[ParallelForEntryStmt::NUM_PARALLEL_REGIONS];
    CoreDomainTypeChecker fChecker{fCtx};
    NodeFactory fNf;
    GrowableArray<Node*> fStack{fPool};
};

void ParallelLoopLowering::collectLoops(Fcn* aFcn, GrowableArray<ParallelForEntryStmt*>& aOut) {
    // The loops are gathered into an array first because lowering them adds and removes nodes of
    // the list walked here.
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
        if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(n); p && !p->markedForDeletion())
            aOut.append(p);
}

void ParallelLoopLowering::computeBody(ParallelForEntryStmt* aLoop, IdSet<Stmt*>& aBody) {
    analysis::parallel_loop_create_loop_body(aLoop->fcn(), aLoop, &aBody);
}

void ParallelLoopLowering::doit(bool aCheckExported, Type* aStackType, Var* aNestLock) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::lowering::`anonymous-namespace'::ParallelLoopLowering::doit");
    fStackType = aStackType;
    fNestLock = aNestLock;
    // A loop that may not be lowered stops the lowering before anything changed.
    if (aCheckExported)
        forEachFcnOfScope(fScope, [&](Fcn* aFcn) {
            if (!aFcn->cfg())
                return;
            // collectSharedWrites asks fFcn whether it is a maintenance function, so it has to be
            // set in this checking pass too.
            fFcn = aFcn;
            GrowableArray<ParallelForEntryStmt*> loops(fPool);
            collectLoops(aFcn, loops);
            for (ParallelForEntryStmt* p : loops) {
                IdSet<Stmt*> body(fPool);
                computeBody(p, body);
                IdSet<Var*> excluded(fPool);
                GrowableArray<const char*> allowed(fPool);
                allowed.reserve(8);
                readClassifiers(body, excluded, allowed);
                IdSet<Var*> written(fPool);
                // This call is made for the check alone; the set it fills is dropped with the end
                // of the iteration.
                collectSharedWrites(body, written, excluded, allowed, true, p);
            }
        });
    forEachFcnOfScope(fScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        fFcn = aFcn;
        // The node factory and both library interfaces must point at the function in hand before
        // any statement is built for it.
        fNf.init(cfg, &fChecker);
        fZubrt.setFcnUnderConstruction(aFcn);
        fOmp.setFcnUnderConstruction(aFcn);
        // Comes before the test for loops, so a function without a parallel loop still gets its
        // threadprivate directive.
        threadPrivateLocals(aFcn);
        GrowableArray<ParallelForEntryStmt*> loops(fPool);
        collectLoops(aFcn, loops);
        if (loops.isEmpty())
            return;
        fStackVar = nullptr;
        // The first input whose type equals the stack type wins. A region entry function finds its
        // stack by another route, in tlsName.
        if (!fRegionEntry && fStackType)
            for (int i = 0; i < aFcn->numInputs() && !fStackVar; ++i)
                if (aFcn->inputVar(i)->type()->equals(fStackType))
                    fStackVar = aFcn->inputVar(i);
        // Both are local variables of one function, so the ones made for the previous function
        // must not be used here.
        fErrorFlag = nullptr;
        fJmpBufVar = nullptr;
        // The chains are computed once, before the function's loops change. Later loops therefore
        // see definitions that have been deleted meanwhile, which collectValuesFromOutside skips.
        fUseDef = new (fPool) UseDef(aFcn, UseDefParams::UseDefAndDefUseChains,
                                               UseDefParams::WholeVarMode);
        fUseDef->doit();
        for (ParallelForEntryStmt* p : loops) {
            // Must precede lowerLoop, which recomputes the body and expects the exits to be led
            // back already.
            closeExits(p);
            lowerLoop(p);
            ++fLoopNumber;
        }
        poolDelete(fUseDef);
        fUseDef = nullptr;
        cfg->removeUselessMerges();
        cfg->makeCompact();
    });
}

void ParallelLoopLowering::threadPrivateLocals(Fcn* aFcn) {
    Scope* locals = aFcn->localScope();
    if (!locals)
        return;
    std::string names;
    for (Symbol* s = locals->head(); s; s = s->next())
        if (Var* v = Var::cast(s); v && ParallelClassifierTag::isVarThreadSpilled(v))
            names += (names.empty() ? "" : ", ") + std::string(nameOf(v));
    // Without a name there would be a directive with an empty list, so nothing is inserted.
    if (names.empty())
        return;
    NodeFactory nf(aFcn->cfg(), &fChecker);
    aFcn->cfg()->insertStmt(aFcn->cfg()->startEdge(),
                            nf.literalTextStmt(cg_string_create(fCtx, ("#pragma omp threadprivate(" + names + ")").c_str())));
}

// ---- scans of the body

bool ParallelLoopLowering::stmtUsesStack(Stmt* aStmt) {
    // Without a region entry or a stack input there is no type to compare with.
    if (!fRegionEntry && !fStackVar)
        return false;
    bool found = false;
    Type* fast = fRegionEntry ? fZubrt.getZubrtFastStackType() : nullptr;
    Type* fastPtr = fRegionEntry ? fZubrt.getZubrtFastStackPtrType() : nullptr;
    forEachVarExprUnder(aStmt, fStack, [&](VarExpr* aExpr) {
        Type* t = aExpr->var() ? aExpr->var()->type() : nullptr;
        // The walk has no way to stop early, so once a match is found the remaining visits return
        // at once and keep the result.
        if (!t || found)
            return;
        // In a region entry function the type must be the very type object of the run-time
        // library's fast stack or of its pointer; elsewhere equality with the stack variable's
        // type is enough.
        found = fRegionEntry ? (t == fast || t == fastPtr) : t->equals(fStackVar->type());
    });
    return found;
}

bool ParallelLoopLowering::usesRunTimeStack(IdSet<Stmt*>& aStmts) {
    if (!fRegionEntry && !fStackVar)
        return false;
    for (Stmt* s : aStmts.elements())
        if (stmtUsesStack(s))
            return true;
    return false;
}

bool ParallelLoopLowering::segmentUsesStack(const Segment& aSeg) {
    // An empty segment has no first statement to start the walk from.
    if (aSeg.empty() || (!fRegionEntry && !fStackVar))
        return false;
    // The segment's statements: everything reached from its first up to its last.
    IdSet<Stmt*> seen(fPool);
    GrowableArray<Stmt*> work(fPool);
    work.append(aSeg.fFirst);
    seen.put(aSeg.fFirst);
    while (!work.isEmpty()) {
        Stmt* s = work.get(work.size() - 1);
        work.removeAt(work.size() - 1);
        if (stmtUsesStack(s))
            return true;
        // The walk must not go past the last statement, or it would run into whatever the segment
        // is linked to and count stack uses that are not its own.
        if (s == aSeg.fLast)
            continue;
        for (int k = 0; k < s->numOutEdges(); ++k)
            if (Stmt* t = s->succ(k); t && seen.put(t))
                work.append(t);
    }
    return false;
}

// A variable classified other than shared goes to aPrivate. A classified member such as p->a adds
// its path "a." to aAllowed instead, and collectSharedWrites later accepts the uses whose path
// starts with it.
void ParallelLoopLowering::readClassifiers(IdSet<Stmt*>& aBody, IdSet<Var*>& aPrivate,
                                           GrowableArray<const char*>& aAllowed) {
    for (Stmt* s : aBody.elements()) {
        ParallelVarClassifierStmt* c = ParallelVarClassifierStmt::cast(s);
        if (!c)
            continue;
        // Casts and reshapes around the classified expression are dropped, so that the tests below
        // see the reference itself.
        Expr* e = ExprTools::skipCastsAndReshapes(c->getExpr());
        if (!DerefExpr::isa(e) && !VarExpr::isa(e) && !MemberRefExpr::isa(e)) {
            client_assertion_failed(kPath, __LINE__,
                                    "DerefExpr::isa(indata) || VarExpr::isa(indata) || MemberRefExpr::isa(indata)");
            continue;
        }
        if (MemberRefExpr::isa(e)) {
            // The member's path, written as the uses' paths are.
            Node* n = e;
            // Goes down first operands to the variable at the root; memberPath then climbs back
            // out from there and collects the names.
            while (n && !VarExpr::isa(n))
                n = n->inData(0);
            if (VarExpr* x = VarExpr::cast(n))
                aAllowed.append(cg_string_create(fCtx, memberPath(x).c_str()));
            continue;
        }
        // A classifier on a dereference and one on the bare variable both mean the variable.
        if (DerefExpr::isa(e))
            e = Expr::cast(e->inData(0));
        Var* v = VarExpr::cast(e) ? VarExpr::cast(e)->var() : nullptr;
        // Shared variables get no entry and stay open to the later scans. Spilled ones are left
        // out because the threadprivate directive already covers them.
        if (v && c->getClassification() != ParallelVarClassifierStmt::PARALLEL_SHARED &&
            !ParallelClassifierTag::isVarThreadSpilled(v))
            aPrivate.put(v);
    }
}

// Collects more than writes: every variable the body refers to that is neither read-only nor
// excluded ends up in aWritten. classify narrows this by intersecting it with collectWholeWrites.
void ParallelLoopLowering::collectSharedWrites(IdSet<Stmt*>& aBody, IdSet<Var*>& aWritten, IdSet<Var*>& aExcluded,
                                               GrowableArray<const char*>& aAllowed, bool aCheckExported,
                                               ParallelForEntryStmt* aLoop) {
    for (Stmt* s : aBody.elements()) {
        // A classifier statement only names its variable; that is no use by the body.
        if (ParallelVarClassifierStmt::isa(s))
            continue;
        forEachVarExprUnder(s, fStack, [&](VarExpr* aExpr) {
            Var* v = aExpr->var();
            if (!v || aExcluded.contains(v) || aWritten.contains(v))
                return;
            PointerType* p = PointerType::cast(v->type());
            // With the check on, a pointer to an exported type is tested at each of its
            // references. It is never put into aWritten, so one accepted reference does not let
            // the next one through untested.
            if (aCheckExported && p && p->base() && p->base()->isExported()) {
                const std::string path = memberPath(aExpr);
                bool allowed = false;
                // The test is by prefix. With "a.b." allowed, the use "a.b.c." passes and "a.bc."
                // does not. A use without any member has an empty path and fails against that
                // entry.
                for (const char* entry : aAllowed)
                    if (std::strncmp(path.c_str(), entry, std::strlen(entry)) == 0) {
                        allowed = true;
                        break;
                    }
                // A path that no entry covers ends the lowering with an exported-write status for
                // this loop, unless the function is marked as a maintenance function.
                if (!allowed && !ParallelClassifierTag::isMaintenanceFunction(fFcn))
                    analysis::ParallelFor::throwStatus(ParallelStatus(ParallelStatus::PARALLEL_EXPORTED_WRITE, aLoop));
                return;
            }
            if (!v->isReadOnly())
                aWritten.put(v);
        });
    }
}

// ---- early exits

void ParallelLoopLowering::closeExits(ParallelForEntryStmt* aLoop) {
    IdSet<Stmt*> body(fPool);
    computeBody(aLoop, body);
    GrowableArray<Edge*> exits(fPool);
    Stmt* rejoin = nullptr;
    int rejoinIn = 0;
    for (Stmt* s : body.elements()) {
        for (int k = 0; k < s->numOutEdges(); ++k) {
            // An edge to the loop statement is the regular way back, not an exit. Exits are only
            // collected here, because redirecting them changes the edges being walked.
            Edge* e = s->outEdge(k);
            if (e && e->dst() != aLoop && !body.contains(e->dst()))
                exits.append(e);
        }
        IfStmt* i = IfStmt::cast(s);
        // The preferred meeting point is where the false arm of the body-entry if leads.
        if (!rejoin && i && ParallelForEntryStmt::isParallelIntrinsicCall(i->condition(), ParallelForEntryStmt::BODY_ENTRY))
            if (Edge* f = i->outEdge(IfStmt::kFalsePort))
                rejoin = f->dst(), rejoinIn = f->dstInIndex();
    }
    if (exits.isEmpty())
        return;
    // Without a body-entry if, the exits join the edge on which the body returns to the loop.
    if (!rejoin)
        for (int k = 0; k < aLoop->numInEdges(); ++k)
            if (Edge* e = aLoop->inEdge(k); e && body.contains(e->src()))
                rejoin = aLoop, rejoinIn = k;
    // The body offers no place to return to, so its exits stay as they are.
    if (!rejoin)
        return;
    Cfg* cfg = fFcn->cfg();
    Edge* feed = rejoin->inEdge(rejoinIn);
    // One input for the regular flow plus one per exit: two exits make a merge with three inputs,
    // port 0 for the old feed and ports 1 and 2 for the exits.
    MergeStmt* m = cfg->createMerge(exits.size() + 1);
    // The old edge is moved first; this frees the in-port that the merge's own output takes
    // afterwards.
    cfg->redirectDst(feed, m, 0);
    for (int k = 0; k < exits.size(); ++k)
        cfg->redirectDst(exits.get(k), m, k + 1);
    cfg->connect(m, 0, rejoin, rejoinIn);
    cfg->removeUselessMerges();
    cfg->makeCompact();
}

// ---- classification

void ParallelLoopLowering::collectWholeWrites(IdSet<Stmt*>& aBody, IdSet<Var*>& aOut) {
    for (Stmt* s : aBody.elements()) {
        if (ParallelVarClassifierStmt::isa(s))
            continue;
        // A loop statement writes its index without an assignment expression, so the index has to
        // be added here.
        if (AbstractForEntryStmt* f = AbstractForEntryStmt::cast(s); f && f->indexVar())
            aOut.put(f->indexVar());
        forEachOperandNode(s, fStack, [&](Node* aNode) {
            // Whole-variable writes: an element written is still the shared variable's.
            if (AssignExpr::isa(aNode)) {
                // Null for a reference to a part: x = 1 adds x, while x[i] = 1 adds nothing.
                if (Var* v = ExprTools::getFullyReferencedVar(Expr::cast(aNode->inData(0))))
                    aOut.put(v);
            } else if (MultiOutputCallExpr* mo = MultiOutputCallExpr::cast(aNode)) {
                for (int k = 0; k < mo->numOutputs(); ++k)
                    if (Var* v = ExprTools::getFullyReferencedVar(mo->output(k)))
                        aOut.put(v);
            }
            if (AbstractCallExpr* c = AbstractCallExpr::cast(aNode)) {
                // The variable's address bound to an input the callee may write.
                Fcn* f = ExprTools::calledFcn(c);
                for (int k = 0; k < c->numInputs(); ++k) {
                    Expr* a = c->input(k);
                    Var* formal = f && k < f->numInputs() ? f->inputVar(k) : nullptr;
                    // With an unknown callee, or an argument beyond its declared inputs, the
                    // callee is assumed to write through the pointer. Only a formal marked
                    // read-only rules that out.
                    if (a && PointerType::isa(a->type()) && (!formal || !formal->isReadOnly()))
                        if (Var* v = ExprTools::getFullyReferencedVar(a))
                            aOut.put(v);
                }
            }
        });
    }
}

void ParallelLoopLowering::collectValuesFromOutside(IdSet<Stmt*>& aBody, IdSet<Var*>& aOf, IdSet<Var*>& aOut,
                                                    ParallelForEntryStmt* aLoop) {
    // With t = a[i]; u = t the only definition reaching the use of t lies in the body, and t is
    // not added. If the assignment is conditional, a definition from before the loop reaches the
    // use as well, and t is added.
    for (Stmt* s : aBody.elements())
        forEachVarExprUnder(s, fStack, [&](VarExpr* aExpr) {
            Var* v = aExpr->var();
            if (!v || !aOf.contains(v) || aOut.contains(v))
                return;
            // Without chains for the variable nothing is known, and the cautious answer is that
            // its old value is needed. That costs a copy; the other answer could leave a thread
            // with an undefined value.
            if (!fUseDef || !fUseDef->analyzed(v)) {
                aOut.put(v);
                return;
            }
            for (UseDef::NodeIterator it = fUseDef->defs(aExpr); it.hasCurrent(); it.advance()) {
                Node* d = it.current();
                // Definitions deleted since the chains were built no longer count, and one made by
                // the loop statement itself does not come from outside.
                if (!d || d->markedForDeletion() || d == aLoop)
                    continue;
                Stmt* t = Stmt::isa(d) ? Stmt::cast(d) : d->rootStmt();
                if (t == aLoop)
                    continue;
                // aBody has already lost the before-loop, after-loop and gather statements, so a
                // definition there counts as one from outside.
                if (!t || !aBody.contains(t)) {
                    aOut.put(v);
                    return;
                }
            }
        });
}

void ParallelLoopLowering::classify(ParallelForEntryStmt* aLoop, IdSet<Stmt*>& aBody, IdSet<Var*>& aPrivate) {
    // The set still holds the previous loop's variables.
    fFirstPrivate.removeAll();
    GrowableArray<const char*> allowed(fPool);
    allowed.reserve(8);
    readClassifiers(aBody, aPrivate, allowed);
    IdSet<Var*> written(fPool);
    collectSharedWrites(aBody, written, aPrivate, allowed, false, aLoop);
    // The classifiers have done their work once readClassifiers has run, so they leave the graph
    // here and not earlier.
    for (Stmt* s : aBody.elements())
        if (ParallelVarClassifierStmt* c = ParallelVarClassifierStmt::cast(s))
            fFcn->cfg()->removeStmt(c);
    IdSet<Var*> wholeWrites(fPool);
    collectWholeWrites(aBody, wholeWrites);
    // Only a variable that is written as a whole gets a copy per thread. One with single elements
    // written appears in no clause and so stays shared by OpenMP's default rule.
    for (Var* v : written.elements())
        if (wholeWrites.contains(v))
            fFirstPrivate.put(v);
    // A snapshot, because the loop below removes entries from fFirstPrivate.
    GrowableArray<Var*> settled(fPool);
    for (Var* v : fFirstPrivate.elements())
        settled.append(v);
    IdSet<Var*> fromOutside(fPool);
    collectValuesFromOutside(aBody, fFirstPrivate, fromOutside, aLoop);
    for (Var* v : settled) {
        // These variables already have storage per thread, so they appear in no clause.
        if (ParallelClassifierTag::isVarThreadPersistent(v) || ParallelClassifierTag::isVarThreadSpilled(v)) {
            fFirstPrivate.remove(v);
        } else if (!fromOutside.contains(v)) {
            // No use needs the value from before the loop, so an uninitialized private copy is
            // enough.
            fFirstPrivate.remove(v);
            aPrivate.put(v);
        }
    }
    // Both need their incoming value in each thread: the stack variable is read when the thread
    // allocates its own stack, and the flag has to start out false.
    if (fCanFail) {
        if (fStackVar)
            fFirstPrivate.put(fStackVar);
        fFirstPrivate.put(errorFlag());
    }
}

Var* ParallelLoopLowering::errorFlag() {
    if (!fErrorFlag) {
        TypeFactory types(fCtx);
        ConstFactory consts(fCtx);
        fErrorFlag = fFcn->createLocalVar(types.boolType(), "zubrtHadParallelError");
        // The initial value counts because the flag is firstprivate: each thread copies this false
        // and sets its own copy when it captures an error.
        fErrorFlag->setInitialValue(consts.boolConst(false));
    }
    return fErrorFlag;
}

Var* ParallelLoopLowering::jumpBuffer() {
    // A local variable that already has this name is reused, so that no second one of the same
    // name is made.
    if (!fJmpBufVar && fFcn->localScope())
        fJmpBufVar = Var::cast(fFcn->localScope()->findByName("zubrtJBEnviron", CG_VAR));
    if (!fJmpBufVar)
        fJmpBufVar = fFcn->createLocalVar(fZubrt.getJmpBufType(), "zubrtJBEnviron");
    if (!fJmpBufVar)
        client_assertion_failed(kPath, __LINE__, "fJmpBufVar != 0");
    return fJmpBufVar;
}

// ---- side regions

MergeStmt* ParallelLoopLowering::joinOf(IfStmt* aIf) {
    // The if's immediate post-dominator, where its arms meet.
    Cfg* cfg = fFcn->cfg();
    // Computed anew for each call, since every cut changes the graph.
    ReversePostOrder rpo(cfg, fPool);
    const IndexGraph& g = rpo.graph();
    const int endV = rpo.vertex(cfg->end());
    const int ifV = rpo.vertex(aIf);
    // A negative vertex number means that the statement was not numbered, so no post-dominator can
    // be found for it.
    if (endV < 0 || ifV < 0)
        return nullptr;
    GrowableArray<int> order(fPool), idom(fPool);
    for (int k = 0; k < g.fSize; ++k)
        order.append(-1), idom.append(-1);
    // Passing true walks the edges backwards from the graph's end. Dominators in the reversed
    // graph are the post-dominators of the real one.
    const int reached = graphPostOrder(g, endV, true, fPool, order.begin());
    graphImmediateDominators(g, endV, true, order.begin(), reached, fPool, idom.begin());
    const int j = idom.get(ifV);
    return j >= 0 ? MergeStmt::cast(rpo.stmtOf(j)) : nullptr;
}

Segment ParallelLoopLowering::cutTrueArm(IfStmt* aIf, MergeStmt* aJoin, IdSet<Stmt*>& aBody, bool aLeaveBody) {
    Cfg* cfg = fFcn->cfg();
    Edge* t = aIf->outEdge(IfStmt::kTruePort);
    Edge* f = aIf->outEdge(IfStmt::kFalsePort);
    Edge* in = aIf->inEdge(0);
    Segment seg;
    // All of this is tested before the first change, so a return here leaves the graph as it was
    // and gives an empty segment.
    if (!t || !f || !in || !aJoin)
        return seg;
    // The true arm's edge into the join: the one whose source the arm reaches.
    Edge* armExit = nullptr;
    // When the true port leads straight to the join the arm holds no statement: the if is still
    // removed, and the segment returned is empty.
    if (t->dst() != aJoin) {
        IdSet<Stmt*> seen(fPool);
        GrowableArray<Stmt*> work(fPool);
        work.append(t->dst());
        seen.put(t->dst());
        while (!work.isEmpty()) {
            Stmt* s = work.get(work.size() - 1);
            work.removeAt(work.size() - 1);
            for (int k = 0; k < s->numOutEdges(); ++k) {
                Edge* e = s->outEdge(k);
                if (!e)
                    continue;
                if (e->dst() == aJoin)
                    armExit = e;
                else if (seen.put(e->dst()))
                    work.append(e->dst());
            }
        }
        // The arm never gets to the join, so it has no exit to cut at and the if stays in place.
        if (!armExit)
            return seg;
        seg = {t->dst(), t->dstInIndex(), armExit->src(), armExit->srcOutIndex()};
        // The walk above did not enter the join, so seen holds exactly the statements of the arm.
        if (aLeaveBody)
            for (Stmt* s : seen.elements())
                aBody.remove(s);
    }
    // The if goes: its predecessor continues on the false arm.
    Stmt* falseDst = f->dst();
    const int falseIn = f->dstInIndex();
    // Frees the in-port on the false side before the predecessor's edge is moved onto it. When the
    // false arm is empty too, falseDst is the join itself.
    cfg->disconnect(f);
    if (armExit)
        cfg->disconnect(armExit);
    cfg->disconnect(t);
    cfg->redirectDst(in, falseDst, falseIn);
    // cutSideRegions works from a list made earlier and uses this mark to pass over statements
    // that are gone.
    aIf->markForDeletion();
    aBody.remove(aIf);
    return seg;
}

void ParallelLoopLowering::cutSideRegions(ParallelForEntryStmt* aLoop, IdSet<Stmt*>& aBody) {
    Cfg* cfg = fFcn->cfg();
    // Segments of the previous loop are already in the graph and must not be inserted a second
    // time.
    for (Segment& r : fRegions)
        r = Segment();
    // A snapshot of the set, because the loop below removes statements from aBody.
    GrowableArray<Stmt*> stmts(fPool);
    for (Stmt* s : aBody.elements())
        stmts.append(s);
    for (Stmt* s : stmts) {
        if (s->markedForDeletion())
            continue;
        // Marker calls standing alone only delimit regions and produce no code.
        if (ExprStmt* es = ExprStmt::cast(s); es && ParallelForEntryStmt::isRegionMarkerCall(es->expr())) {
            cfg->removeStmt(es);
            aBody.remove(es);
            continue;
        }
        IfStmt* i = IfStmt::cast(s);
        if (!i)
            continue;
        for (int r = 0; r < ParallelForEntryStmt::NUM_PARALLEL_REGIONS; ++r)
            if (ParallelForEntryStmt::isParallelIntrinsicCall(i->condition(), r)) {
                // Statements of these three regions leave aBody, so variables they write get no
                // copy per thread on their account. The other regions run within each thread, and
                // their statements stay in aBody to be classified with it.
                const bool shared = r == ParallelForEntryStmt::GATHER_REGION || r == ParallelForEntryStmt::BEFORE_LOOP ||
                                    r == ParallelForEntryStmt::AFTER_LOOP;
                Segment seg = cutTrueArm(i, joinOf(i), aBody, shared);
                // Several regions of one kind are chained into one segment, in the order in which
                // the body set lists them.
                fRegions[r] = join(fRegions[r], seg);
                break;
            }
    }
    // Placed before lowerLoop adds the directive. Later texts go onto the edge that then enters
    // the loop, so this code ends up ahead of the parallel region.
    if (!fRegions[ParallelForEntryStmt::BEFORE_LOOP].empty())
        insertSegment(aLoop->loopEntryEdge(), fRegions[ParallelForEntryStmt::BEFORE_LOOP]);
    if (ParallelForExitStmt* x = aLoop->forExitStmt()) {
        // lowerLoop later inserts directly behind the loop, which pushes this segment down until
        // it follows the closing brace of the parallel block.
        if (!fRegions[ParallelForEntryStmt::AFTER_LOOP].empty())
            insertSegment(x->outEdge(AbstractForExitStmt::kExitPort), fRegions[ParallelForEntryStmt::AFTER_LOOP]);
        // The opening text of the error capture is later inserted on the same port and so lands in
        // front of this code, which makes errors raised here captured too.
        if (!fRegions[ParallelForEntryStmt::BODY_ENTRY].empty())
            insertSegment(x->outEdge(AbstractForExitStmt::kBodyPort), fRegions[ParallelForEntryStmt::BODY_ENTRY]);
    }
}

void ParallelLoopLowering::insertSegment(Edge* aEdge, const Segment& aSeg) {
    if (!aEdge || aSeg.empty())
        return;
    Cfg* cfg = fFcn->cfg();
    // The target has to be remembered first, since redirecting the edge overwrites it.
    Stmt* dst = aEdge->dst();
    const int dstIn = aEdge->dstInIndex();
    cfg->redirectDst(aEdge, aSeg.fFirst, aSeg.fFirstIn);
    cfg->connect(aSeg.fLast, aSeg.fLastOut, dst, dstIn);
}

Segment ParallelLoopLowering::join(const Segment& aA, const Segment& aB) {
    // An empty segment is neutral, so callers can chain optional pieces without testing them.
    if (aA.empty())
        return aB;
    if (aB.empty())
        return aA;
    // The out-port of aA and the in-port of aB must be free; the segments from cutTrueArm and from
    // fresh statements are.
    fFcn->cfg()->connect(aA.fLast, aA.fLastOut, aB.fFirst, aB.fFirstIn);
    return {aA.fFirst, aA.fFirstIn, aB.fLast, aB.fLastOut};
}

Segment ParallelLoopLowering::wrap(const Segment& aSeg, const std::string& aOpen, const std::string& aClose) {
    // An empty text adds no statement, so a segment wrapped in two empty texts comes back
    // unchanged.
    Segment s = aOpen.empty() ? Segment() : single(literal(aOpen));
    s = join(s, aSeg);
    return join(s, aClose.empty() ? Segment() : single(literal(aClose)));
}

// ---- texts

std::string ParallelLoopLowering::captureOpen() {
    // Opens a brace that only captureClose closes, so the two must be used as a pair around the
    // same code. Both depend on fUseSetjmp in the same way: setjmp with an else branch, or try
    // with a catch.
    return fUseSetjmp ? "if (setjmp(" + std::string(nameOf(jumpBuffer())) + ") == 0) {\n" : "try {\n";
}

std::string ParallelLoopLowering::captureClose() {
    // Records the failure in the thread's flag and lets control go on, since an exception may not
    // leave an OpenMP region.
    return std::string(fUseSetjmp ? "} else" : "} catch (...)") + " {\n\t" + nameOf(errorFlag()) + " = true;\n}";
}

std::string ParallelLoopLowering::tlsName(ParallelForEntryStmt* aLoop) {
    // The result also steers directive: an empty name means that no call to allocate stacks is
    // written into the thread count.
    if (fStackVar)
        return nameOf(fStackVar);
    if (!fRegionEntry)
        return "";
    Fcn* enter = fZubrt.zubrtEnterParallelRegionFcn();
    AbstractCallExpr* call = nullptr;
    IdSet<Stmt*> seen(fPool);
    // Goes back along first predecessors from the loop to the call that enters the parallel
    // region. The seen set ends the walk if the way back runs in a circle.
    for (Stmt* s = aLoop->loopPred(); s && !call && seen.put(s); s = s->numInEdges() > 0 ? s->pred(0) : nullptr)
        if (ExprStmt* es = ExprStmt::cast(s))
            if (AbstractCallExpr* c = AbstractCallExpr::cast(es->expr()); c && ExprTools::calledFcn(c) == enter)
                call = c;
    if (!call) {
        client_assertion_failed(kPath, __LINE__, "callexpr != 0");
        return "";
    }
    Expr* arg = call->numInputs() > 0 ? call->input(0) : nullptr;
    // The call's first argument tells how the stack is held: with *sp the text is "sp->tls", with
    // a stack object st it is "st.tls".
    if (DerefExpr* d = DerefExpr::cast(arg)) {
        VarExpr* sp = VarExpr::cast(d->inData(0));
        if (!(sp && sp->var()->type() == fZubrt.getZubrtFastStackPtrType())) {
            client_assertion_failed(kPath, __LINE__,
                                    "sp != 0 && sp->var()->type() == fLibZubrt.getZubrtFastStackPtrType()");
            return "";
        }
        return std::string(nameOf(sp->var())) + "->tls";
    }
    VarExpr* vx = VarExpr::cast(arg);
    if (!(vx && vx->var()->type() == fZubrt.getZubrtFastStackType())) {
        client_assertion_failed(kPath, __LINE__, "vx != 0 && vx->var()->type() == fLibZubrt.getZubrtFastStackType()");
        return "";
    }
    return std::string(nameOf(vx->var())) + ".tls";
}

std::string ParallelLoopLowering::directive(ParallelForEntryStmt* aLoop, IdSet<Var*>& aPrivate, bool aFeatures,
                                            const std::string& aTls) {
    std::string d = "#pragma omp parallel ";
    if (!aFeatures)
        d += std::string("for ") + (aLoop->isOrderedLoop() ? "schedule(static)" : "");
    d += "\\\n num_threads(";
    // The allocation call takes the place of the thread count and gets the count as its last
    // argument; the parenthesis is closed after the count has been added.
    if (!aTls.empty())
        d += "zubrtAllocRegionTLSs(" + aTls + ", omp_in_parallel(), omp_get_max_threads(), ";
    // Only without any run-time stack is the count limited in the clause itself; otherwise it goes
    // out as given.
    const bool plain = !fStackVar && !fRegionEntry;
    Node* threads = aLoop->inData(3);
    if (!ConstExpr::isa(threads) && !DerefExpr::isa(threads))
        client_assertion_failed(kPath, __LINE__, "ConstExpr::isa(threadExpr) || DerefExpr::isa(threadExpr)");
    bool constThreads = false;
    const long long n = intValue(threads, constThreads);
    Var* threadVar = nullptr;
    if (constThreads) {
        const std::string ns = std::to_string(n);
        // A constant 4 gives "4 > omp_get_max_threads() ? omp_get_max_threads() : 4" in the plain
        // case and "4" otherwise. With -1 no number is written and the count comes from OpenMP at
        // run time.
        if (n != -1)
            d += plain ? ns + " > omp_get_max_threads() ? omp_get_max_threads() : " + ns : ns;
        else
            d += plain ? "omp_get_max_threads()" : "omp_get_num_procs()";
    } else if (DerefExpr::isa(threads)) {
        VarExpr* x = VarExpr::cast(threads->inData(0));
        if (!x)
            client_assertion_failed(kPath, __LINE__, "VarExpr::isa(threadExpr->inData(0))");
        // Kept for the if clause below, where a parfor tests it against zero.
        threadVar = x ? x->var() : nullptr;
        if (!threadVar || !threadVar->name())
            client_assertion_failed(kPath, __LINE__, "threadVar && threadVar->name()");
        const std::string name = nameOf(threadVar);
        d += plain ? name + " > omp_get_max_threads() ? omp_get_max_threads() : " + name : name;
    }
    if (!aTls.empty())
        d += ")";
    d += ") ";
    if (aPrivate.size() > 0) {
        std::string names;
        for (Var* v : aPrivate.elements()) {
            if (!v) {
                client_assertion_failed(kPath, __LINE__, "v != 0");
                continue;
            }
            names += (names.empty() ? "" : ",") + std::string(nameOf(v));
            // OpenMP does not allow a variable in both a private and a firstprivate clause, so
            // private takes precedence.
            fFirstPrivate.remove(v);
        }
        d += "\\\n private(" + names + ") ";
    }
    if (fFirstPrivate.size() > 0) {
        std::string names;
        for (Var* v : fFirstPrivate.elements())
            if (v && v->name() && *v->name())
                names += (names.empty() ? "" : ",") + std::string(v->name());
        d += "\\\n firstprivate(" + names + ") ";
    }
    // Input 2 of the loop statement is its condition and input 3, read above, its thread count.
    Node* cond = aLoop->inData(2);
    if (!ConstExpr::isa(cond) && !DerefExpr::isa(cond))
        client_assertion_failed(kPath, __LINE__, "ConstExpr::isa(condExpr) || DerefExpr::isa(condExpr)");
    // The first case that fits decides: no threads at all, a constant false condition, a parfor
    // with a variable thread count, then a variable condition. A constant true condition with 4
    // threads fits none of them, and no if clause is written.
    std::string clause;
    bool constCond = false;
    const long long c = intValue(cond, constCond);
    if (constCond && constThreads && n == 0) {
        clause = "false";
    } else if (constCond && c == 0) {
        // A loop whose condition is constant false runs on one thread.
        clause = "0";
    } else if (aLoop->isParforMode() && threadVar) {
        clause = std::string(nameOf(threadVar)) + " > 0";
    } else if (!constCond && DerefExpr::isa(cond)) {
        VarExpr* x = VarExpr::cast(cond->inData(0));
        if (!x)
            client_assertion_failed(kPath, __LINE__, "VarExpr::isa(condExpr->inData(0))");
        Var* condVar = x ? x->var() : nullptr;
        if (!condVar || !condVar->name())
            client_assertion_failed(kPath, __LINE__, "condVar && condVar->name()");
        clause = nameOf(condVar);
    }
    if (!clause.empty())
        d += "\\\n if (" + clause + ") ";
    d += "\n";
    // This brace is closed by the "}" that lowerLoop puts behind the loop under the same flag.
    if (aFeatures)
        d += "{";
    return d;
}

Segment ParallelLoopLowering::gather(ParallelForEntryStmt* aLoop, const Segment& aRegion) {
    const bool ordered = aLoop->isOrderedLoop();
    Var* index = aLoop->indexVar();
    if (ordered && !index)
        return Segment();
    Segment out;
    std::string open;
    if (ordered) {
        // The loop's own index serves as the counter over the thread numbers. With 4 threads there
        // are 4 iterations under a static schedule, one for each thread, and the ordered block
        // runs them one after another.
        const std::string i = nameOf(index);
        open = "#pragma omp for ordered schedule(static)\n  for (" + i + " = 0; " + i + " < omp_get_num_threads(); ++" +
               i + ") {\n#pragma omp ordered\n{";
    } else if (fNestLock) {
        // The lock calls are statements around the text, so in this case the text starts without a
        // directive.
        out = single(fNf.exprStmt(fOmp.call_omp_set_nest_lock(fNestLock)));
    } else {
        // Critical sections of the same name exclude each other across the whole program, so the
        // number keeps two loops of this scope from waiting on one another.
        open = "#pragma omp critical(zubrtGatherRegion" + std::to_string(fLoopNumber) + ")\n";
    }
    // A thread whose iterations failed leaves out its gather code, as its partial results may be
    // incomplete.
    if (fCanFail)
        open += std::string("  if (!") + nameOf(errorFlag()) + ")";
    open += " {\n";
    // Decided for the region alone: a body that can fail does not force a capture around a gather
    // that leaves the stack alone.
    const bool capture = segmentUsesStack(aRegion);
    if (capture)
        open += captureOpen();
    std::string close = capture ? captureClose() : "";
    // Closes the brace opened after the optional flag test; the ordered form has two more open,
    // the ordered block and the loop over the threads.
    close += "\n}";
    if (ordered)
        close += "\n}\n}";
    out = join(out, wrap(aRegion, open, close));
    // Follows the region's closing text, so the lock is released whether the gather ran, was
    // skipped or had its error captured.
    if (!ordered && fNestLock)
        out = join(out, single(fNf.exprStmt(fOmp.call_omp_unset_nest_lock(fNestLock))));
    return out;
}

// ---- one loop

void ParallelLoopLowering::lowerLoop(ParallelForEntryStmt* aLoop) {
    Cfg* cfg = fFcn->cfg();
    IdSet<Stmt*> body(fPool);
    // Computed again because closeExits may have added a merge and moved edges.
    computeBody(aLoop, body);
    // Must come before cutSideRegions: a stack use in the gather or before the loop counts too,
    // and those statements are about to leave the body.
    fCanFail = usesRunTimeStack(body);
    // The side regions go to their places first: what runs once per loop (before and after it) or once
    // per thread at the gather writes the variables the threads share, which must not get copies.
    cutSideRegions(aLoop, body);
    IdSet<Var*> priv(fPool);
    classify(aLoop, body, priv);
    // The worksharing directive makes the loop index private by itself.
    if (Var* index = aLoop->indexVar())
        fFirstPrivate.remove(index);
    // Each thread jumps to its own setjmp, so the buffer must not be shared. It needs no incoming
    // value, because setjmp fills it first.
    if (fCanFail && fUseSetjmp)
        priv.put(jumpBuffer());
    using PR = ParallelForEntryStmt;
    const bool features = fCanFail || !fRegions[PR::THREAD_PROLOGUE].empty() || !fRegions[PR::GATHER_REGION].empty() ||
                          !fRegions[PR::NO_ERROR_REGION].empty();
    // Only possible after classify, whose sets it writes out, and after the jump buffer has joined
    // the private ones.
    const std::string text = directive(aLoop, priv, features, tlsName(aLoop));

    // Ahead of the loop, top to bottom: directive, stack per thread, jump buffer, thread prologue,
    // worksharing directive.
    insertStmt(aLoop->loopEntryEdge(), literal(text));
    if (!fRegionEntry && fCanFail && fStackVar) {
        if (fUseSetjmp) {
            VarExpr* jb = fNf.varExpr(jumpBuffer());
            Expr* stack = fNf.derefExpr(fNf.varExpr(fStackVar));
            SeseStmt* s = fNf.exprStmt(fZubrt.callSetJmpBuf(stack, jb));
            Expr* alloc = fZubrt.call_zubrtAllocTLS(fNf.derefExpr(fNf.varExpr(fStackVar)), fOmp.call_omp_get_thread_num());
            insertStmt(aLoop->loopEntryEdge(), fNf.exprStmt(fNf.assignExpr(fNf.varExpr(fStackVar), alloc)));
            // Inserted after the assignment though built before it, so the stack it dereferences
            // is the one just allocated for this thread and not the one it came in with.
            insertStmt(aLoop->loopEntryEdge(), s);
        } else {
            Expr* alloc = fZubrt.call_zubrtAllocTLS(fNf.derefExpr(fNf.varExpr(fStackVar)), fOmp.call_omp_get_thread_num());
            insertStmt(aLoop->loopEntryEdge(), fNf.exprStmt(fNf.assignExpr(fNf.varExpr(fStackVar), alloc)));
        }
    }
    if (!fRegions[PR::THREAD_PROLOGUE].empty()) {
        const Segment& p = fRegions[PR::THREAD_PROLOGUE];
        // The capture is added only when the prologue itself uses the stack. Its place is below
        // the stack allocation, so the thread's own stack is ready.
        insertSegment(aLoop->loopEntryEdge(), segmentUsesStack(p) ? wrap(p, captureOpen(), captureClose()) : p);
    }
    // With nowait a thread goes on to its gather code as soon as its share of the loop is done. An
    // ordered loop takes the static schedule and waits at the end.
    if (features)
        insertStmt(aLoop->loopEntryEdge(),
                   literal(std::string("#pragma omp for ") + (aLoop->isOrderedLoop() ? "schedule(static)" : "nowait")));

    // After the loop, top to bottom: gather code, no-error region, the block's end.
    ParallelForExitStmt* exit = aLoop->forExitStmt();
    if (exit) {
        // Evaluated at each use, because every insertion changes the edge behind the loop. Each
        // piece lands directly after the loop and pushes the earlier ones down, which is why the
        // steps below run from the closing brace back to the gather code.
        auto afterLoop = [&] { return exit->outEdge(AbstractForExitStmt::kExitPort); };
        if (features)
            insertStmt(afterLoop(), literal("}"));
        if (!fRegions[PR::NO_ERROR_REGION].empty()) {
            const Segment& r = fRegions[PR::NO_ERROR_REGION];
            // The flag is tested only when the body can fail; otherwise it need not exist and the
            // region runs without a condition.
            insertSegment(afterLoop(), fCanFail ? wrap(r, std::string("  if (!") + nameOf(errorFlag()) + ") {", "\n}") : r);
        }
        if (!fRegions[PR::GATHER_REGION].empty())
            insertSegment(afterLoop(), gather(aLoop, fRegions[PR::GATHER_REGION]));
        if (fCanFail) {
            // An OpenMP loop may not be left with break, so after an error the thread runs through
            // its remaining iterations and skips each one. The capture opened here ends on the
            // body's exit edge just below.
            insertStmt(exit->outEdge(AbstractForExitStmt::kBodyPort),
                       literal("if (" + std::string(nameOf(errorFlag())) + ") continue;\n" + captureOpen()));
            insertStmt(aLoop->bodyExitEdge(), literal(captureClose()));
        }
    }

    // A plain counted loop in place of the parallel one; an untyped range (the preparation's) gets the
    // type a counted loop's range has.
    if (VectorExpr* range = VectorExpr::cast(aLoop->indexVectorExpr()); range && UntypedType::isa(range->type()))
        fNf.recomputeType(range);
    // Done last: the directive, the entry and exit edges and the ordered test above are all asked
    // of the parallel loop statement, which this conversion replaces.
    analysis::ParallelFor engine(aLoop);
    engine.convertToForStmt(aLoop, &fNf);
    cfg->touch();
}

} // namespace
} // namespace CG::lowering

namespace CG::transform {

void LowerParallelLoop::processScope(Scope* aScope) const {
    if (!aScope)
        return;
    // A new object for each scope, so its pool and its loop count start afresh with every call.
    lowering::ParallelLoopLowering lowering(aScope, fUseSetjmp, fRegionEntry, fZubrt, fOmp);
    lowering.doit(fCheckExported, fStackType, fNestLock);
}

} // namespace CG::transform
