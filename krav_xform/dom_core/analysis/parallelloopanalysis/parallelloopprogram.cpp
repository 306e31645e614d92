// Program-level questions about parallel loops: whether control may leave a loop's body other than
// through its head (with the carried assignments of reduction shape), which calls and writes an
// explicitly parallel loop may not hold, which functions parallel loops reach through calls, and the
// private and read-only variables of the loops. None of them changes the IR.
#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/postdominator.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/expriterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

namespace {
// Answers each question by building a short-lived ParallelFor engine for one loop and letting it
// walk the loop's body statements. The walks read the shared set fBodyStmts, so collectBodyStmts
// or fillBodyStmts has to run before them. Findings go into sets and arrays the caller owns and
// are added to what those already hold. A violation is thrown as a ParallelStatus from deep in a
// walk and turned into a return value by the free functions that start the analysis. Use-def
// chains are lent to an engine and taken back before it goes.
constexpr const char* kPath = "dom_core/analysis/parallelloopanalysis/parallelloopprogram";

// The expressions under a statement, in the order of its inputs' trees (forEachOperandNode).
template <class F> void forEachExprUnder(Stmt* aStmt, GrowableArray<Node*>& aStack, F&& aVisit) {
    // The caller supplies the stack so that one array serves a whole run of statements instead of
    // a new one being made for each.
    forEachOperandNode(aStmt, aStack, aVisit);
}

// The parallel-for statements of aFcn's node list that are not marked for deletion, in list order.
void collectLoops(Fcn* aFcn, GrowableArray<ParallelForEntryStmt*>& aOut) {
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
        if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(n); p && !p->markedForDeletion())
            aOut.append(p);
}

// The reference writes (or may write) its variable: it is not read through a dereference, so it is an
// assignment's target, a loop index, an address handed to a call or taken into an element reference.
bool mayWrite(VarExpr* aExpr) {
    // The parent node tells a read from a write: in y = x + 1 the node for x hangs under a
    // dereference, while y hangs directly under the assignment and so counts as written. A
    // classifier statement names its variable without touching the value, so it is exempt.
    Node* parent = aExpr->outData();
    return !DerefExpr::isa(parent) && !ParallelVarClassifierStmt::isa(aExpr->rootStmt());
}
} // namespace

// ---- control flow

bool ParallelFor::bodyMayLeaveLoop() {
    // An empty body has nothing that could leave, and answering here avoids asking for its entry
    // edge.
    if (fLoopStmt->bodyIsEmpty())
        return false;
    // The search starts at the first body statement and may not pass the head. A body A, B, head
    // gives false; if A can also jump behind the loop, the search reaches the end statement and
    // the answer is true. An inner cycle that never ends does not count as leaving, whereas a
    // missing entry edge does.
    Edge* body = fLoopStmt->bodyEntryEdge();
    // Every path from the body entry comes back to the head before it can reach the function's end.
    return !(body && PostDominatorDEPRECATE::postDominates(fPool, fLoopStmt, body->dst()));
}

// Works in two passes: the first finds the statements that use a value from an earlier iteration,
// the second records those that validateCallReduction accepts. A carried statement of another
// shape is left out of aReductions.
void ParallelFor::controlFlowAnalysis(IdSet<AssignExpr*>* aReductions, IdMap<Var*, Var*>* aVarMap) {
    if (bodyMayLeaveLoop())
        throwStatus(ParallelStatus(ParallelStatus::PARALLEL_CONTROL_FLOW, fLoopStmt));
    collectBodyStmts();
    // visited holds the statements already passed in this walk, and carried those found to depend
    // on an earlier iteration. Telling the two apart relies on fBodyStmts giving its elements in
    // body order.
    IdSet<Stmt*> carried(fPool);
    IdSet<Stmt*> visited(fPool);
    for (Stmt* s : fBodyStmts.elements()) {
        if (!ForEntryStmt::isa(s) && s->numInData() > 0 && AssignExpr::isa(s->inData(0)))
            if (ExprStmt* es = ExprStmt::cast(s))
                collectCarriedStmts(es, s->inData(0)->inData(1), carried, visited);
        // A statement is marked only after its own operands were examined. In s = s + x the
        // definition of s is the statement itself, still unmarked, so it is recognised as carried;
        // marking it first would make it look like a value of the same iteration.
        visited.put(s);
    }
    for (Stmt* s : carried.elements())
        if (ExprStmt* es = ExprStmt::cast(s))
            recordReduction(es, aVarMap, aReductions);
}

// Puts aStmt into aCarried if some variable under aExpr may hold a value that an earlier iteration
// left. Without use-def chains nothing is ever carried, and so no reduction is recorded.
void ParallelFor::collectCarriedStmts(ExprStmt* aStmt, Node* aExpr, IdSet<Stmt*>& aCarried, IdSet<Stmt*>& aVisited) {
    if (!aExpr || !fUseDef)
        return;
    GrowableArray<Node*> stack(fPool);
    stack.append(aExpr);
    // One carried operand settles the matter, so the walk stops as soon as aStmt is in the set.
    while (!stack.isEmpty() && !aCarried.contains(aStmt)) {
        Node* n = stack.get(stack.size() - 1);
        stack.removeAt(stack.size() - 1);
        VarExpr* x = VarExpr::cast(n);
        if (!x) {
            // Operands are pushed from last to first so that the leftmost is popped first. Null
            // inputs stay off the stack, which is why a popped node needs no test.
            for (int i = n->numInData() - 1; i >= 0; --i)
                if (Node* in = n->inData(i))
                    stack.append(in);
            continue;
        }
        for (UseDef::NodeIterator it = fUseDef->defs(x); it.hasCurrent(); it.advance()) {
            Node* d = it.current();
            // A definition may be a statement or an expression inside one; both are brought to the
            // statement, since that is what the sets hold.
            Stmt* t = d ? (Stmt::isa(d) ? Stmt::cast(d) : d->rootStmt()) : nullptr;
            if (!t || !fBodyStmts.contains(t))
                continue; // the value comes from outside the loop
            // A visited definition that is itself carried still passes the old value on. With t =
            // s; s = t + 1, the first statement is carried because s is defined later, and the
            // second because t comes from a carried statement.
            if (aVisited.contains(t) && !aCarried.contains(t))
                continue; // defined earlier in the same iteration
            aCarried.put(aStmt);
            break;
        }
    }
}

void ParallelFor::recordReduction(ExprStmt* aStmt, IdMap<Var*, Var*>* aVarMap, IdSet<AssignExpr*>* aReductions) {
    AssignExpr* a = AssignExpr::cast(aStmt->expr());
    Var* v = a ? ExprTools::getFullyReferencedVar(Expr::cast(a->inData(0))) : nullptr;
    Node* rhs = a ? a->inData(1) : nullptr;
    // With no aReductions the shape is not even checked, so aVarMap is not handed on either.
    if (v && rhs && aReductions && validateCallReduction(rhs, v, aVarMap))
        aReductions->put(a);
}

// A default status means that no violation was thrown. Passing null for aUseDef still tests
// whether control may leave the loop, but finds no reductions.
ParallelStatus parallelLoopControlFlowAnalysis(AbstractForEntryStmt* aForStmt, IdSet<AssignExpr*>* aReductions,
                                               IdMap<Var*, Var*>* aVarMap, UseDef* aUseDef) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallelLoopControlFlowAnalysis");
    if (!aForStmt) {
        client_assertion_failed(kPath, __LINE__, "aForStmt != 0");
        return ParallelStatus();
    }
    ParallelStatus result;
    ParallelFor engine(aForStmt);
    engine.setUseDef(aUseDef);
    try {
        engine.controlFlowAnalysis(aReductions, aVarMap);
    } catch (const ParallelStatus& s) {
        result = s;
    }
    // The chains belong to the caller, so the engine drops them before it is destroyed. The
    // handler falls through to here, which covers the failing case too.
    engine.setUseDef(nullptr);
    return result;
}

// ---- calls and writes of explicitly parallel loops

void ParallelFor::callGraphAnalysis(IdSet<char*>* aNames, GrowableArray<ParallelStatus*>* aStatuses) {
    // The restrictions bind only loops marked explicitly parallel; any other loop passes without
    // its body being collected.
    if (!fForStmt || !fForStmt->isExplicitlyParallelLoop())
        return;
    collectBodyStmts();
    for (Stmt* s : fBodyStmts.elements())
        checkStmtCalls(s, aNames, aStatuses);
}

// Violations come in two strengths. A ceval call is appended to aStatuses and the walk goes on,
// while a nested explicitly parallel loop, a call named in aNames or a write to a non-local
// variable throws and ends the analysis at the first one.
void ParallelFor::checkStmtCalls(Stmt* aStmt, IdSet<char*>* aNames, GrowableArray<ParallelStatus*>* aStatuses) {
    if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(aStmt); p && p != fForStmt && p->isExplicitlyParallelLoop())
        throwStatus(ParallelStatus(ParallelStatus::PARALLEL_NESTED_PARALLEL_LOOP, aStmt));
    GrowableArray<Node*> stack(fPool);
    forEachExprUnder(aStmt, stack, [&](Node* aNode) {
        if (CallExpr::isa(aNode) || MultiOutputCallExpr::isa(aNode)) {
            Fcn* f = ExprTools::calledFcn(Expr::cast(aNode));
            if (!f)
                return;
            if (f->isCevalCall() && aStatuses)
                aStatuses->append(new (fPool) ParallelStatus(ParallelStatus::PARALLEL_CEVAL_CALL, aNode));
            if (aNames && f->name() && aNames->contains(const_cast<char*>(f->name())))
                throwStatus(ParallelStatus(ParallelStatus::PARALLEL_EXCLUDED_CALL, aNode));
            // This leaves the visit of one node, not the walk: the remaining nodes of the
            // statement are still checked.
            return;
        }
        if (AssignExpr::isa(aNode)) {
            Var* v = ExprTools::getPartiallyReferencedVar(Expr::cast(aNode->inData(0)));
            if (v && fFcn && fFcn->isNonLocalVar(v))
                throwStatus(ParallelStatus(ParallelStatus::PARALLEL_GLOBAL_WRITE, varName(v), aNode));
        }
    });
}

// Stops at the first loop that throws and returns its status, so later loops stay unexamined.
// Entries appended to aStatuses before that remain there.
ParallelStatus parallel_loop_call_graph_analysis(Fcn* aFcn, IdSet<char*>* aNames,
                                                 GrowableArray<ParallelStatus*>* aStatuses) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallel_loop_call_graph_analysis");
    if (!aFcn || !aFcn->cfg())
        return ParallelStatus();
    GrowableArray<ParallelForEntryStmt*> loops(aFcn->cfg()->pool());
    collectLoops(aFcn, loops);
    for (ParallelForEntryStmt* p : loops) {
        ParallelFor engine(p);
        try {
            engine.callGraphAnalysis(aNames, aStatuses);
        } catch (const ParallelStatus& s) {
            return s;
        }
    }
    return ParallelStatus();
}

// ---- reachable functions

void addCallee(AbstractCallExpr* aCall, IdSet<Fcn*>* aFcns) {
    Fcn* g = aCall ? ExprTools::calledFcn(aCall) : nullptr;
    // put is false for a function already in the set, which is what ends recursion. A function
    // without a graph, or a ceval one, is still recorded because put comes first, but is not
    // entered. Members are taken as already expanded, so a set filled by other means would hide
    // their callees.
    if (!g || !aFcns->put(g) || !g->cfg() || g->isCevalCall())
        return;
    addCalleesOf(g, aFcns);
}

void addCalleesOf(Fcn* aFcn, IdSet<Fcn*>* aFcns) {
    if (!aFcn || !aFcn->cfg())
        return;
    // Depth first, as the calls come, with an explicit stack of positions in the node lists: call
    // chains may be longer than the machine stack is deep.
    GrowableArray<Node*> at(aFcn->cfg()->pool());
    // aFcn itself is not put into the set here; it gets in only if something it reaches calls it.
    // If f calls g and g calls f, the result is g and f, and the second walk of f finds g present
    // and adds nothing.
    at.append(aFcn->cfg()->firstNode());
    while (!at.isEmpty()) {
        Node* n = at.get(at.size() - 1);
        if (!n) {
            at.removeAt(at.size() - 1);
            continue;
        }
        // The position moves on before a callee is pushed, so that when the callee's list is
        // exhausted and popped, the caller resumes behind the call instead of meeting it again.
        at.set(at.size() - 1, n->next());
        AbstractCallExpr* call = AbstractCallExpr::cast(n);
        Fcn* g = call ? ExprTools::calledFcn(call) : nullptr;
        if (g && aFcns->put(g) && g->cfg() && !g->isCevalCall())
            at.append(g->cfg()->firstNode());
    }
}

// Reads fBodyStmts as it stands, so the caller must have filled it; on an unfilled set it finds
// nothing.
void ParallelFor::collectCalledFcns(IdSet<Fcn*>* aFcns) {
    GrowableArray<Node*> stack(fPool);
    for (Stmt* s : fBodyStmts.elements())
        forEachExprUnder(s, stack, [&](Node* aNode) {
            if (AbstractCallExpr* c = AbstractCallExpr::cast(aNode))
                addCallee(c, aFcns);
        });
}

// Only aParallelCallees is required; each of the other outputs may be null and is then skipped.
// One function can end up in both the parallel and the serial set when it is called inside a loop
// and outside.
void parallel_loop_compute_reachable_functions(Scope* aScope, IdSet<Fcn*>* aParallelCallees,
                                               IdSet<Fcn*>* aSerialCallees,
                                               MultiMap<ParallelForEntryStmt*, Fcn*>* aLoopCallees,
                                               IdSet<Fcn*>* aParallelFcns) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallel_loop_compute_reachable_functions");
    if (!aScope || !aParallelCallees)
        return;
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        MemPool* pool = cfg->pool();
        // Starts with every live statement of the function and loses those of each loop in turn;
        // what remains after the last loop is the serial part.
        IdSet<Stmt*> outside(pool);
        for (Node* n = cfg->firstNode(); n; n = n->next())
            if (Stmt* s = Stmt::cast(n); s && !s->markedForDeletion())
                outside.put(s);
        GrowableArray<ParallelForEntryStmt*> loops(pool);
        collectLoops(aFcn, loops);
        for (ParallelForEntryStmt* p : loops) {
            ParallelFor engine(p);
            engine.fillBodyStmts();
            // Each loop needs a fresh set. Collecting straight into aParallelCallees would stop at
            // functions an earlier loop had reached, and aLoopCallees would lack them for this
            // loop.
            IdSet<Fcn*> reached(pool);
            engine.collectCalledFcns(&reached);
            for (Fcn* g : reached.elements()) {
                aParallelCallees->put(g);
                if (aLoopCallees)
                    aLoopCallees->put(p, g);
            }
            // The head and the exit are taken out separately from the body statements, so calls in
            // them do not count as serial.
            outside.remove(p);
            if (Stmt* x = p->forExitStmt())
                outside.remove(x);
            for (Stmt* s : engine.bodyStmts().elements())
                outside.remove(s);
        }
        if (!loops.isEmpty() && aParallelFcns)
            aParallelFcns->put(aFcn);
        if (!aSerialCallees)
            return;
        GrowableArray<Node*> stack(pool);
        for (Stmt* s : outside.elements())
            forEachExprUnder(s, stack, [&](Node* aNode) {
                if (AbstractCallExpr* c = AbstractCallExpr::cast(aNode))
                    addCallee(c, aSerialCallees);
            });
    });
}

void parallel_loop_compute_reachable_functions(Scope* aScope, IdSet<Fcn*>* aParallelCallees,
                                               IdSet<Fcn*>* aParallelFcns) {
    parallel_loop_compute_reachable_functions(aScope, aParallelCallees, nullptr, nullptr, aParallelFcns);
}

// ---- private and read-only variables

void ParallelFor::collectPrivateVars(IdSet<Var*>* aVars) {
    // Private is the default: whatever variable the body mentions, read or written, is taken
    // unless a classifier marks it shared. The shared set is completed first because a reference
    // may come before its classifier in the walk.
    IdSet<Var*> shared(fPool);
    for (Stmt* s : fBodyStmts.elements()) {
        ParallelVarClassifierStmt* c = ParallelVarClassifierStmt::cast(s);
        if (!c || c->getClassification() != ParallelVarClassifierStmt::PARALLEL_SHARED)
            continue;
        Expr* e = ExprTools::skipCastsAndReshapes(c->getExpr());
        if (!DerefExpr::isa(e) && !VarExpr::isa(e)) {
            client_assertion_failed(kPath, __LINE__, "DerefExpr::isa(indata) || VarExpr::isa(indata)");
            continue;
        }
        // The classifier may hold a read of the variable or its bare address; both are reduced to
        // the variable node.
        if (DerefExpr::isa(e))
            e = Expr::cast(e->inData(0));
        if (VarExpr* x = VarExpr::cast(e); x && x->var())
            shared.put(x->var());
    }
    GrowableArray<Node*> stack(fPool);
    for (Stmt* s : fBodyStmts.elements())
        forEachExprUnder(s, stack, [&](Node* aNode) {
            VarExpr* x = VarExpr::cast(aNode);
            if (x && x->var() && !shared.contains(x->var()))
                aVars->put(x->var());
        });
}

void ParallelFor::collectReadOnlyVars(IdSet<Var*>* aVars) {
    collectBodyStmts();
    if (!fUseDef)
        return;
    // A variable the body writes (or whose address it hands on) is never read-only, nor is the loop's
    // own index, which every iteration sets: a reference with no reaching definition inside the body
    // does not make either of them so.
    IdSet<Var*> written(fPool);
    if (Var* index = fLoopStmt->indexVar())
        written.put(index);
    GrowableArray<Node*> stack(fPool);
    // All writes are gathered before any variable is accepted. In y = x; x = 2 a single pass would
    // accept x at its read and meet the write too late.
    for (Stmt* s : fBodyStmts.elements())
        forEachExprUnder(s, stack, [&](Node* aNode) {
            if (VarExpr* x = VarExpr::cast(aNode); x && x->var() && mayWrite(x))
                written.put(x->var());
        });
    for (Stmt* s : fBodyStmts.elements())
        forEachExprUnder(s, stack, [&](Node* aNode) {
            VarExpr* x = VarExpr::cast(aNode);
            if (!x || !x->var() || written.contains(x->var()) || aVars->contains(x->var()))
                return;
            // One invariant reference is enough, since written variables have already been ruled
            // out.
            if (isLoopInvariant(x))
                aVars->put(x->var());
        });
}

void ParallelFor::privateVarsOfBody(IdSet<Var*>* aVars) {
    collectBodyStmts();
    collectPrivateVars(aVars);
}

void ParallelFor::calledFcnsOfBody(IdSet<Fcn*>* aFcns) {
    collectBodyStmts();
    collectCalledFcns(aFcns);
}

void get_loop_to_private_vars_map(Fcn* aFcn, MultiMap<ParallelForEntryStmt*, Var*>* aLoopVars) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::get_loop_to_private_vars_map");
    if (!aFcn || !aFcn->cfg() || !aLoopVars)
        return;
    MemPool* pool = aFcn->cfg()->pool();
    GrowableArray<ParallelForEntryStmt*> loops(pool);
    collectLoops(aFcn, loops);
    for (ParallelForEntryStmt* p : loops) {
        ParallelFor engine(p);
        // A set for each loop keeps its variables apart; a variable private in two loops is
        // entered under both.
        IdSet<Var*> vars(pool);
        engine.privateVarsOfBody(&vars);
        for (Var* v : vars.elements())
            aLoopVars->put(p, v);
    }
}

void get_private_parallel_vars(Fcn* aFcn, IdSet<Var*>* aVars) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::get_private_parallel_vars");
    if (!aFcn || !aFcn->cfg() || !aVars)
        return;
    GrowableArray<ParallelForEntryStmt*> loops(aFcn->cfg()->pool());
    collectLoops(aFcn, loops);
    for (ParallelForEntryStmt* p : loops) {
        ParallelFor engine(p);
        // The loops add to one set, so a variable shared in one loop but private in another is
        // still reported.
        engine.privateVarsOfBody(aVars);
    }
}

void get_rd_only_parallel_vars(ParallelForEntryStmt* aStmt, UseDef* aUseDef, IdSet<Var*>* aVars) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::get_rd_only_parallel_vars");
    if (!aStmt || !aVars || aStmt->markedForDeletion() || !aStmt->isExplicitlyParallelLoop())
        return;
    UseDef* useDef = aUseDef;
    MemPool* pool = aStmt->cfg()->pool();
    if (!useDef) {
        // Chains made here cover the whole function and live in its graph's pool.
        useDef = new (pool) UseDef(aStmt->fcn(), UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode);
        useDef->doit();
    }
    {
        // The inner block destroys the engine before the chains it used are deleted below.
        ParallelFor engine(aStmt);
        engine.setUseDef(useDef);
        engine.collectReadOnlyVars(aVars);
        engine.setUseDef(nullptr);
    }
    // Only chains made here are deleted; those passed in stay with the caller.
    if (useDef != aUseDef)
        poolDelete(useDef);
}

} // namespace CG::analysis
