// Bringing parallel loops into the form their lowering expects (statements moved into a loop, the body
// handed out, untyped index ranges, bounds in variables, classifier statements of unused variables
// removed), the visitor that runs an engine over every parallel loop of a scope, and the engine's
// small operations on its loop.
#include <cstdlib>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/dom_core/lowering/runtimeapi.hpp"
#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/expriterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kPath = "dom_core/analysis/parallelloopanalysis/parallelloopprep";

// The variable references under aStmt, in the order of forEachOperandNode.
template <class F> void forEachVarExprUnder(Stmt* aStmt, GrowableArray<Node*>& aStack, F&& aVisit) {
    // The stack is working space supplied by the caller, so that one stack can serve many
    // statements, as in pruneClassifiers.
    forEachOperandNode(aStmt, aStack, [&](Node* aNode) {
        if (VarExpr* x = VarExpr::cast(aNode))
            aVisit(x);
    });
}

// Places aStmts, in order, on aEdge.
void insertInOrder(Cfg* aCfg, Edge* aEdge, GrowableArray<ExprStmt*>& aStmts) {
    for (ExprStmt* s : aStmts) {
        // Each insertion continues on the edge behind the statement just placed, so a, b, c end up
        // in the flow as a, b, c.
        aCfg->insertStmt(aEdge, s);
        aEdge = s->outEdge(0);
    }
}
} // namespace

// ---- moving statements into a parallel loop

ParallelForEntryStmt* moveStmtsIntoAParallelLoop(Fcn* aFcn, Array<VarStmtPair>* aMoves) {
    // Works in five steps: clone and remove the statements, look for a parallel loop, put the
    // clones at the head of its body or of a new loop's body, and classify the variables as
    // shared. Returns the loop used, or null when there is nothing to do.
    if (!aFcn || !aFcn->cfg() || !aMoves || aMoves->isEmpty())
        return nullptr;
    Cfg* cfg = aFcn->cfg();
    MemPool* pool = cfg->pool();
    CoreDomainTypeChecker checker(aFcn->ctx());
    NodeFactory nf(cfg, &checker);
    ConstFactory consts(aFcn->ctx());
    TypeFactory types(aFcn->ctx());
    // 1. The statements leave their places; clones of them go into the loop.
    GrowableArray<ExprStmt*> moved(pool);
    for (int k = 0; k < aMoves->size(); ++k) {
        SeseStmt* s = aMoves->get(k).second;
        // A move is skipped if its statement is absent, already deleted or holds no expression.
        // Its variable is still classified as shared in step 5.
        if (!s || s->markedForDeletion() || !Expr::isa(s->inData(0)))
            continue;
        // The clone is made while the statement is still in place; only then is the original
        // removed.
        moved.append(nf.exprStmt(nf.cloneExpr(Expr::cast(s->inData(0)))));
        cfg->removeStmt(s);
    }
    // 2. The function's parallel loop.
    ParallelForEntryStmt* loop = nullptr;
    // At most one live parallel loop is expected in the function, and loops marked for deletion do
    // not count.
    for (Node* n = cfg->firstNode(); n; n = n->next())
        if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(n); p && !p->markedForDeletion()) {
            if (loop)
                client_assertion_failed(kPath, __LINE__, "pStmt == 0");
            loop = p;
        }
    if (loop) {
        // 3. Ahead of the former body, in every iteration.
        ParallelForExitStmt* exit = loop->forExitStmt();
        if (exit)
            insertInOrder(cfg, exit->outEdge(AbstractForExitStmt::kBodyPort), moved);
    } else {
        // 4. A loop at the start of the function that runs once per thread.
        Var* index = aFcn->createLocalVar(types.targetIntType(), "i");
        lowering::LibompAPI omp(aFcn->scope());
        omp.setFcnUnderConstruction(aFcn);
        auto* entry = cfg->create<ParallelForEntryStmt>(CORE_PARALLEL_FOR_ENTRY);
        auto* exit = nf.parallelForExitStmt();
        entry->setIndexVar(nf.varExpr(index));
        // The range starts at 1 with step 1 and takes its upper value from omp_get_max_threads, so
        // with 8 threads the index runs from 1 to 8.
        entry->setIndexVectorExpr(nf.vectorExpr(nf.targetIntConst(1), omp.call_omp_get_max_threads(), nf.targetIntConst(1)));
        entry->setInData(2, nf.constExpr(consts.boolConst(true)));
        entry->setInData(3, nf.targetIntConst(-1));
        // Without this flag parallel_loop_dependence_analysis_stmt would return false for the loop
        // at once.
        entry->setExplicitlyParallelLoop(true);
        // Outside parfor mode the engine then skips checkDependences for this loop, while the
        // reduction checks still run.
        entry->setBypassDependence(true);
        Edge* start = cfg->startEdge();
        // The former first statement and its port are read before redirectDst changes the start
        // edge, because the loop's exit must lead there afterwards.
        Stmt* next = start->dst();
        const int nextIn = start->dstInIndex();
        cfg->redirectDst(start, entry, 0);
        // The exit statement decides between another iteration and leaving: its body port leads
        // back to input port 1 of the entry, and its exit port leads to the former first
        // statement. The body starts out as that one back edge, onto which the clones are inserted
        // next.
        cfg->connect(entry, 0, exit, 0);
        cfg->connect(exit, AbstractForExitStmt::kBodyPort, entry, 1);
        cfg->connect(exit, AbstractForExitStmt::kExitPort, next, nextIn);
        insertInOrder(cfg, exit->outEdge(AbstractForExitStmt::kBodyPort), moved);
        loop = entry;
    }
    // 5. What the statements serve is shared by the threads.
    for (int k = 0; k < aMoves->size(); ++k)
        if (Var* v = aMoves->get(k).first)
            loop->classifyLoopVar(v, ParallelVarClassifierStmt::PARALLEL_SHARED);
    cfg->touch();
    return loop;
}

void moveStmtsIntoAParallelLoop(MultiMap<Fcn*, VarStmtPair>& aMovesByFcn) {
    for (auto it = aMovesByFcn.iterator(); it.hasCurrent(); it.advance()) {
        Fcn* f = it.currentKey();
        GrowableArray<VarStmtPair>* list = it.currentValue();
        if (!f || !f->cfg() || !list || list->isEmpty())
            continue;
        // The per-function version takes a fixed array, so the list is copied into one from that
        // function's own pool. Functions without a flow graph or without moves are passed over.
        Array<VarStmtPair> moves(f->cfg()->pool(), list->size());
        for (int k = 0; k < list->size(); ++k)
            moves.set(k, list->get(k));
        moveStmtsIntoAParallelLoop(f, &moves);
    }
}

// ---- body, ranges, bounds, classifiers

void parallel_loop_create_loop_body(Fcn* aFcn, AbstractForEntryStmt* aForStmt, IdSet<Stmt*>* aStmts) {
    if (!aStmts)
        return;
    // Emptied before the loop is checked, so a missing function or loop yields an empty set and
    // not the caller's old contents.
    aStmts->removeAll();
    if (!aFcn || !aForStmt || !aForStmt->cfg())
        return;
    // The engine and its statement set end with this call, which is why the statements are copied
    // into the caller's set.
    ParallelFor engine(aForStmt);
    engine.fillBodyStmts();
    for (Stmt* s : engine.bodyStmts().elements())
        aStmts->put(s);
}

void parallel_loop_convert_vectors(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallel_loop_convert_vectors");
    if (!aScope)
        return;
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        TypeFactory types(aFcn->ctx());
        bool changed = false;
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            ParallelForEntryStmt* p = ParallelForEntryStmt::cast(n);
            if (!p)
                continue;
            VectorExpr* v = VectorExpr::cast(p->inData(1));
            // The second input of a parallel loop must be its range vector. A loop with anything
            // else there is reported and left unchanged, and the walk goes on with the next node.
            if (!v) {
                client_assertion_failed(kPath, __LINE__, "VectorExpr::isa(vExpr)");
                continue;
            }
            // Only a type that differs is replaced, so a second run changes nothing and does not
            // touch the graph again.
            if (v->type() != types.untypedType()) {
                v->setType(types.untypedType());
                changed = true;
            }
        }
        if (changed)
            cfg->touch();
    });
}

void ParallelFor::ParallelForIterator::run(Scope* aScope) {
    if (!aScope)
        return;
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) { runOnFcn(aFcn); });
}

void ParallelFor::ParallelForIterator::runOnFcn(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg())
        return;
    // The loops are collected before the first visit, because a visit may insert or remove nodes
    // in the list being walked. It also means that accept has judged every loop before any of them
    // is changed.
    GrowableArray<ParallelForEntryStmt*> loops(aFcn->cfg()->pool());
    loops.reserve(8);
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
        if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(n); p && accept(p))
            loops.append(p);
    if (loops.isEmpty())
        return;
    for (ParallelForEntryStmt* p : loops) {
        // Each loop gets an engine of its own, so nothing gathered for one loop carries over to
        // the next.
        ParallelFor engine(p);
        visit(engine);
    }
    // Called once per function, after all visits, and not at all for a function with no accepted
    // loop.
    finish(aFcn);
}

namespace {
class MakeLoopBoundsInvariantIterator : public ParallelFor::ParallelForIterator {
  public:
    bool accept(ParallelForEntryStmt* aStmt) override {
        // A processed loop has had its bounds made invariant already:
        // parallel_loop_dependence_analysis_stmt does so before completeAnalysis sets the mark.
        return aStmt->isExplicitlyParallelLoop() && !aStmt->processedDependence() && !aStmt->markedForDeletion();
    }
    void visit(ParallelFor& aEngine) override { aEngine.makeLoopBoundsInvariant(); }
};

class PruneClassifiersIterator : public ParallelFor::ParallelForIterator {
  public:
    void visit(ParallelFor& aEngine) override { aEngine.pruneClassifiers(); }
};
} // namespace

void parallelLoopMakeLoopBoundsInvariant(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallelLoopMakeLoopBoundsInvariant");
    MakeLoopBoundsInvariantIterator it;
    it.run(aScope);
}

void parallelLoopPruneClassifiers(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallelLoopPruneClassifiers");
    PruneClassifiersIterator it;
    it.run(aScope);
}

// Groups the classifier statements of the body by variable, notes which of those variables another
// body statement refers to, and removes all classifiers of the rest.
void ParallelFor::pruneClassifiers() {
    collectBodyStmts();
    MultiMap<Var*, ParallelVarClassifierStmt*> byVar(fPool, 5);
    for (Stmt* s : fBodyStmts.elements())
        if (ParallelVarClassifierStmt* c = ParallelVarClassifierStmt::cast(s))
            if (Var* v = c->getClassifiedVar())
                byVar.put(v, c);
    IdSet<Var*> used(fPool);
    GrowableArray<Node*> stack(fPool);
    // Classifier statements are left out here, since a variable mentioned only by its own
    // classifier is exactly what should count as unused.
    for (Stmt* s : fBodyStmts.elements())
        if (!ParallelVarClassifierStmt::isa(s))
            forEachVarExprUnder(s, stack, [&](VarExpr* aExpr) {
                if (aExpr->var() && byVar.get(aExpr->var()))
                    used.put(aExpr->var());
            });
    Cfg* cfg = fLoopStmt->cfg();
    for (auto it = byVar.iterator(); it.hasCurrent(); it.advance()) {
        if (used.contains(it.currentKey()))
            continue;
        // A variable may have several classifiers, and they go together. fBodyStmts still lists
        // the removed statements, so it has to be collected again before further use.
        for (ParallelVarClassifierStmt* c : *it.currentValue()) {
            cfg->removeStmt(c);
            c->markForDeletion();
        }
    }
}

// ---- small operations

namespace {
// Follows the node list, not the control flow, and starts with aNode itself. Loops marked for
// deletion are returned too, so callers that mind must test for that.
ParallelForEntryStmt* parallelForFrom(Node* aNode) {
    for (Node* n = aNode; n; n = n->next())
        if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(n))
            return p;
    return nullptr;
}
} // namespace

ParallelForEntryStmt* ParallelFor::firstParallelFor(Stmt* aStmt) {
    return parallelForFrom(aStmt);
}

ParallelForEntryStmt* ParallelFor::nextParallelFor(ParallelForEntryStmt* aStmt) {
    // Starts behind aStmt; starting at it would return the same loop forever.
    return aStmt ? parallelForFrom(aStmt->next()) : nullptr;
}

Var* ParallelFor::loopVar() const {
    VarExpr* x = VarExpr::cast(fLoopStmt->inData(0));
    return x ? x->var() : nullptr;
}

// The result 0 stands both for a constant zero and for no constant, so aIsConst must be read
// first. The value passes through a double, which drops a fraction and holds every integer exactly
// only up to 2^53.
long long ParallelFor::constIntValue(Node* aNode, bool& aIsConst) {
    ConstExpr* c = ConstExpr::cast(aNode);
    QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    aIsConst = q != nullptr;
    return q ? static_cast<long long>(q->toDoubleDeprecated()) : 0;
}

// The sign is ignored and a zero gives the other value: gcd(0, 5) is 5 and gcd(0, 0) is 0. For -12
// and 18 the pair runs through (12, 18), (18, 12), (12, 6) and (6, 0), giving 6.
int ParallelFor::gcd(int aA, int aB) {
    // In 64 bits: the absolute value of the smallest int does not fit 32.
    long long a = std::llabs(static_cast<long long>(aA));
    long long b = std::llabs(static_cast<long long>(aB));
    if (a == 0 || b == 0)
        return static_cast<int>(a + b);
    // Euclid's remainders are the repeated subtractions taken many at a time.
    while (b != 0) {
        const long long r = a % b;
        a = b;
        b = r;
    }
    return static_cast<int>(a);
}

// An empty list counts as all zero.
bool ParallelFor::allZero(const GrowableArray<int>& aValues) {
    for (int v : aValues)
        if (v != 0)
            return false;
    return true;
}

Var* ParallelFor::inductionVarAtLevel(LoopDesc* aLoop, int aLevel) {
    if (!aLoop)
        return nullptr;
    LoopDesc* d = aLoop;
    // Climbs one parent per level of difference: from depth 3 to level 1 takes two steps. A level
    // at or below the loop's own depth in the nest takes none and gives its own index variable;
    // running out of parents gives null.
    for (int steps = aLoop->fDepth - aLevel; steps > 0; --steps) {
        d = d->fParent;
        if (!d)
            return nullptr;
    }
    return d->fIndexVar;
}

bool ParallelFor::LoopDesc::isEnclosingLoop(const LoopDesc* aLoop) const {
    // Starts at the parent, so a loop does not enclose itself.
    for (const LoopDesc* p = fParent; p; p = p->fParent)
        if (p == aLoop)
            return true;
    return false;
}

bool ParallelFor::definesVar(VarExpr* aExpr) {
    Stmt* root = aExpr ? aExpr->rootStmt() : nullptr;
    // Asks whether the statement around aExpr writes the variable, not whether aExpr is the
    // written reference. For the s on the right of s = s + 1 the answer is therefore true as well.
    return root && root->op() == CORE_EXPR_STMT && stmtWritesVar(root, aExpr->var());
}

ExprStmt* ParallelFor::insertAtBodyEntry(Expr* aExpr) {
    ParallelForExitStmt* exit = fForStmt ? fForStmt->forExitStmt() : nullptr;
    if (!exit)
        return nullptr;
    ExprStmt* s = fNodeFactory.exprStmt(aExpr);
    // Behind what earlier insertions put there, so that they run in the order inserted.
    Edge* at = fBodyEntryLast && !fBodyEntryLast->markedForDeletion() ? fBodyEntryLast->outEdge(0)
                                                                       : exit->outEdge(AbstractForExitStmt::kBodyPort);
    fForStmt->cfg()->insertStmt(at, s);
    // Remembered as the place for the next insertion. If this statement is marked for deletion in
    // the meantime, the next one goes to the head of the body again.
    fBodyEntryLast = s;
    return s;
}

ExprStmt* ParallelFor::insertAtBodyExit(Expr* aExpr) {
    // Without a back edge no statement is made and aExpr stays unplaced, which the caller sees
    // from the null result.
    if (!fForStmt || !fForStmt->bodyExitEdge())
        return nullptr;
    ExprStmt* s = fNodeFactory.exprStmt(aExpr);
    // The back edge keeps its destination, so a later insertion comes after this one.
    fForStmt->cfg()->insertStmt(fForStmt->bodyExitEdge(), s);
    return s;
}

void ParallelFor::insertRegionAtBodyExit(Region* aRegion) {
    // A missing loop, back edge or region makes this do nothing, without telling the caller.
    if (fForStmt && fForStmt->bodyExitEdge() && aRegion)
        fForStmt->cfg()->insertRegion(fForStmt->bodyExitEdge(), aRegion);
}

// Looks at the inputs of aExpr only, so a bare variable reference passed in is not replaced
// itself. For s = s + 1 with t as the new variable, the target is replaced directly and the read
// through its dereference, giving t = t + 1.
void ParallelFor::replaceVar(Expr* aExpr, Var* aNew, Var* aOld) {
    if (!aExpr)
        return;
    for (int k = 0; k < aExpr->numInData(); ++k) {
        Node* in = aExpr->inData(k);
        VarExpr* x = VarExpr::cast(in);
        if (!x) {
            if (Expr* e = Expr::cast(in))
                replaceVar(e, aNew, aOld);
            continue;
        }
        if (x->var() != aOld)
            continue;
        x->markForDeletion();
        // The target of an assignment is a plain reference without a dereference around it, so it
        // is swapped in place and the loop goes on to the right side.
        if (AssignExpr::isa(aExpr) && k == 0) {
            aExpr->setInData(0, fNodeFactory.varExpr(aNew));
            continue;
        }
        if (!DerefExpr::isa(aExpr)) {
            client_assertion_failed(kPath, __LINE__, "DerefExpr::isa(aNode)");
            continue;
        }
        Node* parent = aExpr->outData();
        if (!parent)
            continue;
        const int slot = aExpr->outDataDstIndex();
        // A read is replaced together with its dereference, in the parent's slot that held the old
        // one.
        parent->setInData(slot, fNodeFactory.derefExpr(fNodeFactory.varExpr(aNew)));
        aExpr->markForDeletion();
        // aExpr is no longer part of the tree, so its remaining inputs need no visit; the caller's
        // loop goes on with the parent's next input.
        return;
    }
}

} // namespace CG::analysis
