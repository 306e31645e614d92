// Phase 2 of the parallel-for engine: the body's statements, the uses of the loop index, the private
// variables (recorded on the statement), and every statement's accesses with their subscripts as linear
// forms of the loop indices and of loop-invariant variables.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/md5.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

namespace {
// Turns the body of the analysed loop into access records that can be compared with one another.
// gatherAccesses drives the work: it obtains use-def chains, collects the body, rejects loops
// whose index is used outside, decides which variables are private, and then records the reads and
// writes of each mapped statement. Subscripts are reduced to integer coefficients per loop depth
// plus coefficients of loop-invariant variables; one that does not fit is kept as unknown. The
// loop nest must already exist, and fCurrentLoop and fTmpAccessList carry the present statement's
// context through the recursive steps. The last part hashes, compares and filters finished
// accesses.
constexpr const char* kPath = "dom_core/analysis/parallelloopanalysis/parallelforaccess";

// The integer value of a constant expression, when it is a numeric constant with an integer value
// that fits 32 bits.
bool intConstant(Node* aNode, int& aValue) {
    ConstExpr* c = ConstExpr::cast(aNode);
    QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    if (!q)
        return false;
    const double d = q->toDoubleDeprecated();
    // The range test is written in negated form so that a NaN fails it too. A value of 2.0 gives
    // 2, while 2.5 is refused and aValue stays untouched.
    if (!(d >= INT_MIN && d <= INT_MAX) || d != std::floor(d))
        return false;
    aValue = static_cast<int>(d);
    return true;
}

bool isQuasiNumericConstExpr(Node* aNode) {
    ConstExpr* c = ConstExpr::cast(aNode);
    return c && QuasiNumericConst::cast(c->value());
}

// 32-bit arithmetic that says when it overflows.
bool mulChecked(int aA, int aB, int& aOut) {
    // On overflow aOut still receives the wrapped result. A caller that gets false must therefore
    // discard whatever it was accumulating.
    return !__builtin_mul_overflow(aA, aB, &aOut);
}
bool addChecked(int aA, int aB, int& aOut) {
    return !__builtin_add_overflow(aA, aB, &aOut);
}

// These nodes begin a read access of their own: processExpr hands them to processAccess and does
// not descend into them itself.
bool isValueAccess(Node* aNode) {
    return VarExpr::isa(aNode) || MatrixValExpr::isa(aNode) || MemberValExpr::isa(aNode);
}

// False for a node that hangs directly under a statement, such as the index operand of a for,
// which is how the use-def walks below leave those out.
bool hasParentExpr(Node* aNode) {
    return aNode->outData() && Expr::isa(aNode->outData());
}

// The reference form selects through a pointer, so the matrix type is the pointer's base. The
// result is null if the operand has no matrix type, and callers must allow for that.
MatrixType* matrixTypeOf(MatrixSubExpr* aSub) {
    Node* m = aSub->inData(0);
    Type* t = m ? m->type() : nullptr;
    if (MatrixRefExpr::isa(aSub))
        if (PointerType* p = PointerType::cast(t))
            t = p->base();
    return MatrixType::cast(t);
}
} // namespace

// ---- statements of the body

void ParallelFor::collectBodyStmts() {
    // Unlike the loop map, this set is flat and also takes in nested for-entries and for-exits,
    // since it answers just whether a statement belongs to the body.
    fBodyStmts.removeAll();
    Edge* entry = fLoopStmt->bodyEntryEdge();
    Stmt* s = entry ? entry->dst() : nullptr;
    // An entry edge that leads straight back to the loop means an empty body, and the set stays
    // empty.
    if (!s || s == fLoopStmt)
        return;
    ReversePostOrder rpo(fLoopStmt->cfg(), fPool);
    Dominator dom(rpo);
    fBodyStmts.put(s);
    // Without an exit edge the successor of the loop is not looked up, and the body is taken to be
    // its first statement alone.
    if (!fLoopStmt->bodyExitEdge())
        return;
    Stmt* after = fLoopStmt->loopSucc();
    GrowableArray<Stmt*> stack(fPool);
    stack.reserve(8);
    stack.append(s);
    while (!stack.isEmpty()) {
        Stmt* p = stack.get(stack.size() - 1);
        stack.removeAt(stack.size() - 1);
        for (int k = 0; k < p->numOutEdges(); ++k) {
            Stmt* t = p->succ(k);
            if (!t || fBodyStmts.contains(t) || EndStmt::isa(t) || t == after)
                continue;
            // A successor joins once its immediate dominator is in the set. One refused now can
            // still be added when another edge reaches it.
            if (fBodyStmts.contains(dom.immediateDominator(t))) {
                fBodyStmts.put(t);
                stack.append(t);
            }
        }
    }
}

// Relies on fUseDef and fBodyStmts being ready. Uses in the loop statement itself are allowed; a
// use rooted elsewhere outside the body would need the index after or beside the loop, so the
// analysis ends with a status.
void ParallelFor::checkIndexUses() {
    VarExpr* index = VarExpr::cast(fForStmt->indexExpr());
    if (!index)
        return;
    for (UseDef::NodeIterator it = fUseDef->uses(index); it.hasCurrent(); it.advance()) {
        Node* use = it.current();
        if (!use || use->markedForDeletion() || !hasParentExpr(use))
            continue;
        Stmt* root = use->rootStmt();
        if (root != fForStmt && !fBodyStmts.contains(root))
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INDEX_USED_OUTSIDE, varName(index->var()), root));
    }
}

// ---- private variables

void ParallelFor::classifyLoopVar(Var* aVar, int aSharing) {
    // The earlier classification is read before it is overwritten, with -1 for none. Just real
    // changes are logged, so undoClassifications has no needless work.
    ParallelVarClassifierStmt* before = fForStmt->findClassifier(aVar);
    const int old = before ? before->getClassification() : -1;
    ParallelVarClassifierStmt* c = fForStmt->classifyLoopVar(aVar, aSharing);
    if (c && old != aSharing)
        fClassified.append(Pair<ParallelVarClassifierStmt*, int>(c, old));
}

void ParallelFor::undoClassifications() {
    // Goes backwards so that a variable classified more than once ends at its first state. For
    // none, then private, then shared, the last entry restores private and the one before it
    // removes the statement.
    for (int k = fClassified.size() - 1; k >= 0; --k) {
        ParallelVarClassifierStmt* c = fClassified.get(k).fFirst;
        const int old = fClassified.get(k).fSecond;
        if (old < 0) {
            if (!c->markedForDeletion())
                fForStmt->cfg()->removeStmt(c);
        } else {
            c->setClassification(old);
        }
    }
    fClassified.clear();
}

// Builds fPrivateVars from the references in the body and records the verdicts on the loop
// statement. Each reference is judged on its own by classifyVarExpr, and the sets passed to it
// collect evidence across references.
void ParallelFor::gatherPrivateVars() {
    if (!ParallelForEntryStmt::isa(fForStmt)) {
        client_assertion_failed(kPath, __LINE__, "fForStmt should be of type ParallelForLoopStmt inside gatherPrivateVars.");
        return;
    }
    fPrivateVars.removeAll();
    IdSet<Var*> upward(fPool), mapped(fPool), liveOut(fPool), referenced(fPool);
    GrowableArray<Node*> stack(fPool);
    stack.reserve(8);
    for (Stmt* s : fBodyStmts.elements()) {
        // The index of a nested loop starts out as private; later evidence can still take it off
        // the list.
        if (AbstractForEntryStmt* f = AbstractForEntryStmt::cast(s))
            if (VarExpr* v = VarExpr::cast(f->inData(0)))
                fPrivateVars.put(v->var());
        // A classifier statement only names its variable: taken as a read at the head of the body, it
        // would make every private variable of an earlier classification upward-exposed.
        if (ParallelVarClassifierStmt::isa(s))
            continue;
        // Every variable reference below the statement, reads and writes alike, in pre-order.
        for (int i = s->numInData() - 1; i >= 0; --i)
            if (Node* in = s->inData(i))
                stack.append(in);
        while (!stack.isEmpty()) {
            Node* n = stack.get(stack.size() - 1);
            stack.removeAt(stack.size() - 1);
            if (VarExpr* x = VarExpr::cast(n)) {
                referenced.put(x->var());
                classifyVarExpr(x, upward, mapped, liveOut);
            }
            for (int i = n->numInData() - 1; i >= 0; --i)
                if (Node* in = n->inData(i))
                    stack.append(in);
        }
    }
    // Has to wait until all references are seen: one reference may make a variable private before
    // a later one shows that a value from outside the body reaches it.
    for (Var* v : upward.elements())
        fPrivateVars.remove(v);
    // The analysed loop's own index is private whatever the evidence says, so it is added after
    // the removal. Without an index variable no classification is written to the statement.
    if (Var* index = fForStmt->indexVar()) {
        fPrivateVars.put(index);
        for (Var* v : referenced.elements())
            classifyLoopVar(v, fPrivateVars.contains(v) ? ParallelVarClassifierStmt::PARALLEL_PRIVATE
                                                        : ParallelVarClassifierStmt::PARALLEL_SHARED);
    }
}

// Judges one reference by where its definitions and uses lie. A definition outside the body marks
// the variable as upward-exposed, a use outside can mark it as live out, and a value both made and
// consumed inside makes it private.
void ParallelFor::classifyVarExpr(VarExpr* aExpr, IdSet<Var*>& aUpward, IdSet<Var*>& aMappedUpward,
                                  IdSet<Var*>& aLiveOut) {
    Var* v = aExpr->var();
    if (!v)
        return;
    // Variables that fVarMap sends to the same image share their exposure, so the image is tracked
    // next to the variable itself.
    Var* image = v;
    if (fVarMap)
        if (Var* m = fVarMap->get(v))
            image = m;
    const bool writes = stmtWritesVar(aExpr->rootStmt(), v);
    UseDef::NodeIterator defs = fUseDef->defs(aExpr);
    UseDef::NodeIterator uses = fUseDef->uses(aExpr);
    // Classifier statements name their variable without reading it.
    auto classifierUse = [](Node* aUse) { return ParallelVarClassifierStmt::isa(aUse->rootStmt()); };
    bool anyUse = false;
    for (UseDef::NodeIterator it = uses; it.hasCurrent() && !anyUse; it.advance())
        anyUse = it.current() && !classifierUse(it.current());
    if (writes) {
        // Without use-def facts for a written variable, empty chains would prove nothing, so this
        // test must precede the one that reads them as private.
        if (!fUseDef->analyzed(v))
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_UNCLASSIFIED_VAR, varName(v), aExpr));
        // A written value with no chains in either direction neither takes a value from outside
        // nor passes one on, so the variable can be private.
        if (!defs.hasCurrent() && !anyUse) {
            fPrivateVars.put(v);
            return;
        }
    }
    // Both flags stay true when no definition counts, which is how the absence of evidence is told
    // apart from definitions that all lie inside.
    bool allInside = true, noneInside = true;
    for (UseDef::NodeIterator it = defs; it.hasCurrent(); it.advance()) {
        Node* d = it.current();
        if (!d || d->markedForDeletion())
            continue;
        // A StartStmt is exempt from the parent test because it is a statement and no operand;
        // dropping it would hide a value that exists before the loop. Definitions in the loop
        // statement itself are ignored.
        if (!StartStmt::isa(d) && (!hasParentExpr(d) || d->rootStmt() == fForStmt))
            continue;
        // One definition outside the body settles the matter, so the scan stops there.
        if (fBodyStmts.contains(d->rootStmt())) {
            noneInside = false;
        } else {
            allInside = false;
            aUpward.put(v);
            aMappedUpward.put(image);
            break;
        }
    }
    auto usedOutside = [&] {
        for (UseDef::NodeIterator it = uses; it.hasCurrent(); it.advance()) {
            Node* u = it.current();
            if (!u || u->markedForDeletion() || !hasParentExpr(u) || u->rootStmt() == fForStmt || classifierUse(u))
                continue;
            if (!fBodyStmts.contains(u->rootStmt()))
                return true;
        }
        return false;
    };
    // A value that the body produces and code outside reads must survive the loop, so the variable
    // cannot be private.
    if ((!defs.hasCurrent() || (allInside && !noneInside)) && usedOutside())
        aLiveOut.put(v);
    // A written output variable counts as live out even though no use outside the body shows up in
    // its chains.
    if (writes && fFcn && fFcn->isOutputVar(v) && !usedOutside())
        aLiveOut.put(v);
    // The variable may have been added by an earlier reference, so it is taken out again here.
    if (aLiveOut.contains(v)) {
        fPrivateVars.remove(v);
        return;
    }
    // Private status needs at least one counted definition, and all of them inside the body.
    if (!allInside || noneInside)
        return;
    // If any variable with the same image was already found upward-exposed, this one is not made
    // private either.
    if (aMappedUpward.contains(image))
        return;
    fPrivateVars.put(v);
}

// ---- accesses

void ParallelFor::gatherAccesses() {
    // Use-def information that is already present is reused and stays with its owner; otherwise it
    // is built here and marked for deletion by the destructor.
    if (!fUseDef) {
        fUseDef = new (fPool) UseDef(fFcn, UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode);
        fOwnsUseDef = true;
        fUseDef->doit();
    }
    // The order matters: the index check and the private variables both test membership in the
    // body, and the access records consult fPrivateVars while they are built.
    collectBodyStmts();
    checkIndexUses();
    gatherPrivateVars();
    fStmtAccessMap = new (fPool) IdMap<Stmt*, GrowableArray<AccessDesc*>*>(fPool);
    for (auto& e : fStmtLoopMap.entries()) {
        // Subscript analysis takes the depth and the visible loop indices from fCurrentLoop, so it
        // must be set before the statement is processed.
        fCurrentLoop = e.fValue;
        auto* list = new (fPool) GrowableArray<AccessDesc*>(fPool);
        list->reserve(8);
        fStmtAccessMap->put(e.fKey, list);
        fTmpAccessList = list;
        processStmt(e.fKey);
        fTmpAccessList = nullptr;
    }
}

void ParallelFor::processStmt(Stmt* aStmt) {
    if (ExprStmt* es = ExprStmt::cast(aStmt))
        processExprStmt(es);
    else if (!ParallelVarClassifierStmt::isa(aStmt))
        processExpr(aStmt);
}

// Splits a statement into its write and its reads. Casts around the expression are skipped first,
// as they would hide an assignment.
void ParallelFor::processExprStmt(ExprStmt* aStmt) {
    Expr* e = skip_casts(aStmt->expr());
    if (MultiOutputCallExpr* mc = MultiOutputCallExpr::cast(e)) {
        processMultiOutputCall(mc);
    } else if (AssignExpr::isa(e)) {
        processWrite(Expr::cast(e->inData(0)));
        processExpr(e->inData(1));
    } else if (VirtualAssignExpr::isa(e)) {
        processWrite(Expr::cast(e->inData(0)));
    } else {
        processExpr(aStmt);
    }
}

void ParallelFor::processMultiOutputCall(MultiOutputCallExpr* aCall) {
    // Outputs are recorded as writes before the inputs are read. An input that is itself an access
    // gives one read, while for others just the operands are searched.
    for (int k = 0; k < aCall->numOutputs(); ++k)
        processWrite(aCall->output(k));
    for (int k = 0; k < aCall->numInputs(); ++k) {
        Expr* in = aCall->input(k);
        if (!in)
            continue;
        if (isValueAccess(in))
            processAccess(in, nullptr, false);
        else
            for (int i = 0; i < in->numInData(); ++i)
                if (Node* op = in->inData(i))
                    processExpr(op);
    }
}

void ParallelFor::processWrite(Expr* aExpr) {
    Node* n = aExpr;
    // Casts on the target do not change which storage is written, so they are peeled off before
    // the form is tested.
    while (CastExpr::isa(n))
        n = n->inData(0);
    if (!n)
        return;
    if (MatrixRefExpr::isa(n) || MemberRefExpr::isa(n) || VarExpr::isa(n)) {
        processAccess(n, nullptr, true);
        return;
    }
    // For other target forms the operands are visited as reads, since they are evaluated to find
    // the target.
    for (int i = 0; i < n->numInData(); ++i)
        if (Node* op = n->inData(i))
            processExpr(op);
}

void ParallelFor::processExpr(Node* aNode) {
    if (!aNode)
        return;
    // Explicit stack: operand trees may be deep. Operands in order, each tree before the next.
    GrowableArray<Node*> stack(fPool);
    stack.append(aNode);
    while (!stack.isEmpty()) {
        Node* n = stack.get(stack.size() - 1);
        stack.removeAt(stack.size() - 1);
        // The search does not go below an access here, because processAccess walks its base and
        // subscripts itself; descending too would record them twice.
        if (isValueAccess(n)) {
            processAccess(n, nullptr, false);
            continue;
        }
        for (int i = n->numInData() - 1; i >= 0; --i)
            if (Node* op = n->inData(i))
                stack.append(op);
    }
}

// Follows one access from its outermost selection down to the base variable, adding a component
// per subscript and field names to fIdString. Subscripts are visited as separate reads on the way.
// An access created by this call is finally registered as a tracked write or read.
void ParallelFor::processAccess(Node* aNode, AccessDesc* aAccess, bool aIsWrite) {
    const bool newAccess = aAccess == nullptr;
    AccessDesc* a = aAccess;
    if (newAccess) {
        a = new (fPool) AccessDesc(fPool, aIsWrite);
        // A statement's writes come before its reads, the last-found write first.
        if (aIsWrite)
            fTmpAccessList->insertAt(0, a);
        else
            fTmpAccessList->append(a);
    }
    // Steps through the selections of one access without recursion; subscripts recurse through
    // processExpr.
    for (Node* n = aNode; n;) {
        if (MatrixRefExpr::isa(n) || MatrixValExpr::isa(n)) {
            if (!a->fComponents) {
                a->fComponents = new (fPool) GrowableArray<SubscriptDesc*>(fPool);
                a->fComponents->reserve(8);
            }
            MatrixSubExpr* sub = MatrixSubExpr::cast(n);
            if (!sub) {
                client_assertion_failed(kPath, __LINE__, "MatrixSubExpr::isa(Node::cast(aNode))");
                return;
            }
            // The first selection met is the outermost one, so fExpr keeps the whole access
            // expression and not an inner part of it.
            if (!a->fExpr)
                a->fExpr = sub;
            const int dims = sub->numDimensions();
            const int depth = fCurrentLoop ? fCurrentLoop->fDepth : 0;
            MatrixType* mt = matrixTypeOf(sub);
            // Counts leading dimensions of known extent 1, whose subscripts add nothing to the
            // comparison. The last subscript is kept in any case: for a 1x8 matrix with two
            // subscripts f is 1, and just the second gets a component.
            int f = 0;
            if (mt)
                while (f < dims - 1 && f < mt->numDimensions() && mt->dimensionSize(f).isKnown() &&
                       mt->dimensionSize(f).toInt64() == 1)
                    ++f;
            for (int d = dims - 1; d >= f; --d) {
                Expr* subscript = sub->subscript(d);
                auto* coeffs = new (fPool) GrowableArray<int>(fPool);
                // One slot for the constant and one for each loop depth down to the current loop,
                // all starting at zero because the analysis adds to them.
                for (int k = 0; k <= depth; ++k)
                    coeffs->append(0);
                auto* rdOnly = new (fPool) IdMap<Var*, int>(fPool);
                auto* rec = new (fPool) SubscriptDesc();
                // Stays -1 unless the type is static and the extent is known and fits an int; -1
                // switches off the check of a range's end.
                int z = -1;
                if (StaticMatrixType::cast(mt) && d < mt->numDimensions() && mt->dimensionSize(d).isKnown() &&
                    mt->dimensionSize(d).toInt64() <= INT_MAX)
                    z = static_cast<int>(mt->dimensionSize(d).toInt64());
                // The guard against cyclic definitions belongs to one subscript, so each starts
                // with an empty set.
                fFollowing.removeAll();
                if (subscript && analyseSubscript(subscript, coeffs, 1, rdOnly, rec->fVector, z)) {
                    rec->fCoefficients = coeffs;
                    rec->fRdOnlyCoefficients = rdOnly;
                } else {
                    // A failed analysis can leave partial sums behind, so both containers are
                    // dropped and the record stays without coefficients, which later steps treat
                    // as an unknown subscript.
                    poolDelete(coeffs);
                    poolDelete(rdOnly);
                }
                // The loop runs from the last subscript to the first and inserts at the front,
                // which restores source order. With the separator put in last, a(i, j) gives
                // separator 2, i, j.
                a->fComponents->insertAt(0, rec);
                // Variables read inside the subscript are accesses in their own right and join the
                // same statement's list.
                processExpr(subscript);
            }
            auto* sep = new (fPool) SubscriptDesc();
            sep->fSeriesSize = dims - f;
            a->fComponents->insertAt(0, sep);
            n = n->inData(0);
            continue;
        }
        if (MemberRefExpr::isa(n) || MemberValExpr::isa(n)) {
            StructMemberExpr* m = StructMemberExpr::cast(n);
            if (!a->fExpr)
                a->fExpr = m;
            // Names are appended from the outermost field inward, so s.a.b yields "ba". Comparison
            // works because each access is spelled in the same way.
            a->fIdString.append(m->fieldName() ? m->fieldName() : "");
            n = n->inData(0);
            continue;
        }
        if (MatrixDimsExpr::isa(n)) {
            if (newAccess && n == aNode)
                client_assertion_failed(kPath, __LINE__, "newAccess == false");
            // The tag keeps a query of the dimensions from comparing equal to an access of the
            // variable itself.
            a->fIdString.append("#dims");
            n = n->inData(0);
            continue;
        }
        // A constant base ends the walk with fVar null and no entry in fAccessLoopMap.
        if (ConstExpr::isa(n)) {
            if (a->fIsWrite)
                client_assertion_failed(kPath, __LINE__, "isWrite == false");
            break;
        }
        if (VarExpr* x = VarExpr::cast(n)) {
            // A write to a field whose base is directly a variable is accepted just when that
            // variable is private; otherwise it ends the analysis.
            if (a->fIsWrite && MemberRefExpr::isa(x->outData())) {
                VarExpr* st = VarExpr::cast(x->outData()->inData(0));
                if (!st || !fPrivateVars.contains(st->var()))
                    throwStatus(ParallelStatus(ParallelStatus::PARALLEL_UNCLASSIFIED_VAR, varName(x->var()), x));
            }
            if (!a->fExpr)
                a->fExpr = x;
            if (VarExpr* index = VarExpr::cast(fForStmt->indexExpr()))
                if (a->fIsWrite && x->var() == index->var())
                    throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INDEX_MODIFIED, varName(x->var()), x));
            // A private variable keeps its own identity, while others are replaced by their image
            // so that accesses to variables with one image compare as the same.
            a->fVar = resolveVar(x->var(), true);
            fAccessLoopMap.put(a, fCurrentLoop);
            break;
        }
        n = n->inData(0);
    }
    // A tracked write leaves its signature and a tracked read leaves the record. Accesses that
    // isTracked turns down stay in the statement's list all the same.
    if (newAccess && isTracked(a)) {
        if (a->fIsWrite)
            fWriteSignatures.put(accessSignature(a));
        else
            fReadAccesses.put(a);
    }
}

Var* ParallelFor::resolveVar(Var* aVar, bool aKeepPrivate) {
    if (!fVarMap || (aKeepPrivate && fPrivateVars.contains(aVar)))
        return aVar;
    Var* m = fVarMap->get(aVar);
    return m ? m : aVar;
}

void ParallelFor::addRdOnlyCoefficient(IdMap<Var*, int>* aMap, Var* aVar, int aCoeff) {
    if (!aMap)
        return;
    // Relies on get answering 0 for a variable not yet present. Terms add up, so n + n leaves the
    // coefficient 2.
    aMap->put(aVar, aMap->get(aVar) + aCoeff);
}

Expr* ParallelFor::singleDefinitionRhs(VarExpr* aUse, bool aSingleUse) {
    UseDef::NodeIterator defs = fUseDef->defs(aUse);
    // Exactly one definition may reach the use; with two, the value would depend on the path
    // taken.
    if (!defs.hasCurrent() || defs.currentEntry()->next)
        return nullptr;
    Node* d = defs.current();
    if (!d || !Expr::isa(d) || !d->outData() || d->markedForDeletion())
        return nullptr;
    // The definition must be the root of a plain assignment statement, for otherwise there is no
    // right-hand side that stands for the value.
    ExprStmt* root = ExprStmt::cast(d->rootStmt());
    AssignExpr* as = root ? AssignExpr::cast(root->expr()) : nullptr;
    if (!as)
        return nullptr;
    if (aSingleUse) {
        UseDef::NodeIterator uses = fUseDef->uses(d);
        if (!uses.hasCurrent() || uses.currentEntry()->next)
            return nullptr;
    }
    return Expr::cast(as->inData(1));
}

// No definition that reaches this use may lie in the body. A use without definitions counts as
// invariant too.
bool ParallelFor::isLoopInvariant(VarExpr* aUse) {
    for (UseDef::NodeIterator it = fUseDef->defs(aUse); it.hasCurrent(); it.advance())
        if (it.current() && fBodyStmts.contains(it.current()->rootStmt()))
            return false;
    return true;
}

// Adds aScale times aExpr to the running sums in aCoeffs and aRdOnly. With i at depth 1, 2*(i - 3)
// passes scale 2 down, adds 2 to slot 1 and -6 to slot 0, giving [-6, 2]. On false the sums may be
// half updated, so the caller has to drop them.
bool ParallelFor::analyseSubscript(Expr* aExpr, GrowableArray<int>* aCoeffs, int aScale, IdMap<Var*, int>* aRdOnly,
                                   int* aVector, int aDimSize) {
    Expr* e = ExprTools::skipCastsAndReshapes(aExpr);
    if (!e)
        return false;
    int c = 0;
    if (ConstExpr::isa(e)) {
        int scaled = 0;
        return intConstant(e, c) && mulChecked(c, aScale, scaled) && addChecked(aCoeffs->get(0), scaled, aCoeffs->get(0));
    }
    if (CallExpr::isa(e)) {
        const int k = getOperatorKind(e).fFirst;
        CallExpr* call = CallExpr::cast(e);
        // Calls of kinds 1 and 2 take the same path as AddExpr and MinusExpr, provided there are
        // two inputs.
        if ((k != 1 && k != 2) || call->numInputs() < 2)
            return false;
        return analyseAddMinus(k, call->input(0), call->input(1), aCoeffs, aScale, aRdOnly, aVector, aDimSize);
    }
    if (AddExpr::isa(e))
        return analyseAddMinus(1, Expr::cast(e->inData(0)), Expr::cast(e->inData(1)), aCoeffs, aScale, aRdOnly, aVector,
                               aDimSize);
    if (MinusExpr::isa(e))
        return analyseAddMinus(2, Expr::cast(e->inData(0)), Expr::cast(e->inData(1)), aCoeffs, aScale, aRdOnly,
                               aVector, aDimSize);
    if (UnaryMinusExpr::isa(e)) {
        int s = 0;
        // The sign moves into the scale. Passing no vector means that a range below a negation
        // makes the subscript unknown.
        return mulChecked(aScale, -1, s) && analyseSubscript(Expr::cast(e->inData(0)), aCoeffs, s, aRdOnly, nullptr, -1);
    }
    if (MultiplyExpr::isa(e)) {
        Node* l = e->inData(0);
        Node* r = e->inData(1);
        const bool lc = ConstExpr::isa(l), rc = ConstExpr::isa(r);
        // Just one factor may be constant. A product such as i*j is not linear, and one of two
        // constants is not folded here but refused.
        if (lc == rc)
            return false;
        int s = 0;
        if (!intConstant(lc ? l : r, c) || !mulChecked(c, aScale, s))
            return false;
        return analyseSubscript(Expr::cast(lc ? r : l), aCoeffs, s, aRdOnly, nullptr, -1);
    }
    if (DerefExpr::isa(e) && VarExpr::isa(e->inData(0))) {
        VarExpr* x = VarExpr::cast(e->inData(0));
        Var* v = x->var();
        const int level = getInductionLevel(v);
        // Slot 0 is the constant, so valid levels begin at 1. Adding to the slot lets i + i end up
        // as 2.
        if (level >= 1 && level < aCoeffs->size())
            return addChecked(aCoeffs->get(level), aScale, aCoeffs->get(level));
        // Through the only definition that reaches the read; a cycle of such definitions ends it.
        if (Expr* rhs = singleDefinitionRhs(x, false); rhs && fFollowing.put(x)) {
            // The definition is tried on separate sums, so a failure leaves the caller's totals
            // intact. If n = p*q is set before the loop, the product is refused, but n itself can
            // still be taken below as an invariant variable.
            const int n = aCoeffs->size();
            GrowableArray<int> tmp(fPool);
            for (int k = 0; k < n; ++k)
                tmp.append(0);
            IdMap<Var*, int> tmpRd(fPool);
            int tmpVector[3] = {aVector ? aVector[0] : -1, aVector ? aVector[1] : -1, aVector ? aVector[2] : -1};
            const bool ok = analyseSubscript(rhs, &tmp, aScale, &tmpRd, aVector ? tmpVector : nullptr, -1);
            // The guard covers just the chain being followed, so the same read can be expanded
            // again elsewhere in the subscript.
            fFollowing.remove(x);
            if (ok) {
                bool fits = true;
                for (int k = 0; k < n && fits; ++k)
                    fits = addChecked(aCoeffs->get(k), tmp.get(k), aCoeffs->get(k));
                // An overflow while merging has already altered some totals, so there is no
                // falling back to the invariant case.
                if (!fits)
                    return false;
                for (auto& en : tmpRd.entries())
                    addRdOnlyCoefficient(aRdOnly, en.fKey, en.fValue);
                if (aVector)
                    std::memcpy(aVector, tmpVector, sizeof tmpVector);
                return true;
            }
        }
        if (!isLoopInvariant(x))
            return false;
        // The value is unknown but fixed during the loop, so the variable enters as a symbol with
        // its coefficient.
        addRdOnlyCoefficient(aRdOnly, v, aScale);
        return true;
    }
    if (CheckExpr::isa(e))
        return analyseSubscript(Expr::cast(e->inData(0)), aCoeffs, aScale, aRdOnly, nullptr, -1);
    if (VectorExpr* vec = VectorExpr::cast(e); vec && aVector) {
        // Parts that are not integer constants leave their vector slot as it was.
        Node* parts[3] = {vec->start(), vec->step(), vec->end()};
        for (int k = 0; k < 3; ++k)
            if (ConstExpr::isa(parts[k]) && intConstant(parts[k], c))
                aVector[k] = c;
        // Accepts a range just if it covers the dimension from 0 in steps of 1. With extent 8,
        // 0:1:7 passes and 0:1:6 does not; with aDimSize -1 the end is not checked.
        return aVector[1] == 1 && aVector[0] == 0 && (aVector[2] == aDimSize - 1 || aDimSize == -1);
    }
    const int k = getOperatorKind(e).fFirst;
    if ((k == 14 || k == 15) && aVector) {
        // The range is recorded as start 0 and step 1 with the end left at -1, and it is accepted
        // whatever aDimSize is.
        aVector[0] = 0, aVector[1] = 1, aVector[2] = -1;
        return true;
    }
    return false;
}

bool ParallelFor::analyseAddMinus(int aKind, Expr* aA, Expr* aB, GrowableArray<int>* aCoeffs, int aScale,
                                  IdMap<Var*, int>* aRdOnly, int* aVector, int aDimSize) {
    // Subtraction is addition with the right operand's scale negated, so both operators share the
    // code below.
    const int sigma = aKind == 2 ? -1 : 1;
    Expr* a = ExprTools::skipCastsAndReshapes(aA);
    Expr* b = ExprTools::skipCastsAndReshapes(aB);
    // A range shifted by a constant is recognised just at scale 1 and where the caller supplied a
    // vector, which excludes sums nested in other arithmetic.
    if (aVector && aScale == 1 && (VectorExpr::isa(a) || VectorExpr::isa(b))) {
        const bool vecLeft = VectorExpr::isa(a);
        int c = 0;
        if (!isQuasiNumericConstExpr(vecLeft ? b : a) || !intConstant(vecLeft ? b : a, c))
            return false;
        int t[3] = {-1, -1, -1};
        // The result is ignored on purpose: 1:1:8 fails the test for a zero start on its own, yet
        // with 1 subtracted it becomes 0:1:7, which covers extent 8. What counts is the shifted
        // range tested at the end.
        analyseSubscript(vecLeft ? a : b, aCoeffs, 1, aRdOnly, t, aDimSize);
        // Subtracting a range from a constant reverses its direction: 8 - (1:1:8) gives 7:-1:0,
        // which the test below refuses.
        if (aKind == 2 && !vecLeft) {
            aVector[0] = c - t[0], aVector[1] = -t[1], aVector[2] = c - t[2];
        } else {
            aVector[0] = t[0] + sigma * c, aVector[1] = t[1], aVector[2] = t[2] + sigma * c;
        }
        return aVector[1] == 1 && aVector[0] == 0 && (aVector[2] == aDimSize - 1 || aDimSize == -1);
    }
    int s = 0;
    const bool okA = aA && analyseSubscript(aA, aCoeffs, aScale, aRdOnly, nullptr, -1);
    const bool okB = aB && mulChecked(sigma, aScale, s) && analyseSubscript(aB, aCoeffs, s, aRdOnly, nullptr, -1);
    return okA && okB;
}

// ---- finished accesses

unsigned ParallelFor::accessSignature(AccessDesc* aAccess) {
    // Hashes the variable's address, the field string and the subscripts, so values can be
    // compared just within one run. Invariant-variable coefficients and ranges are left out; equal
    // signatures therefore do not prove that sameAccess would agree.
    MD5 md5;
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(aAccess->fVar);
    unsigned char bytes[8];
    // Feeds the address low byte first in eight bytes, independent of the host's pointer width and
    // byte order.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>((static_cast<unsigned long long>(p) >> (8 * i)) & 0xff);
    md5.update(bytes, 8);
    md5.update(aAccess->fIdString.asString().c_str());
    if (aAccess->fComponents)
        for (SubscriptDesc* r : *aAccess->fComponents) {
            if (r && r->isSeparator()) {
                md5.update(".");
                continue;
            }
            // Zero coefficients are not hashed, so [5, 3] from depth 1 and [5, 3, 0] from depth 2
            // give the same input, in line with sameAccess.
            md5.update("[");
            if (r && r->fCoefficients)
                for (int i = 0; i < r->fCoefficients->size(); ++i)
                    if (const int c = r->fCoefficients->get(i)) {
                        // The depth too, so that a constant and an index coefficient of one value differ.
                        md5.update(i);
                        md5.update(c);
                    }
        }
    const unsigned char* d = md5.digest();
    // Folds the 16-byte digest to 32 bits by combining its four words, each assembled low byte
    // first.
    unsigned out = 0;
    for (int w = 0; w < 4; ++w)
        out ^= static_cast<unsigned>(d[4 * w]) | static_cast<unsigned>(d[4 * w + 1]) << 8 |
               static_cast<unsigned>(d[4 * w + 2]) << 16 | static_cast<unsigned>(d[4 * w + 3]) << 24;
    return out;
}

bool ParallelFor::sameAccess(AccessDesc* aA, AccessDesc* aB) {
    if (aA->fVar != aB->fVar || aA->fIdString.asString() != aB->fIdString.asString())
        return false;
    // Two accesses without any component match at this point, while one with and one without do
    // not.
    if (!aA->fComponents || !aB->fComponents)
        return !aA->fComponents && !aB->fComponents;
    if (aA->fComponents->size() != aB->fComponents->size())
        return false;
    for (int k = 0; k < aA->fComponents->size(); ++k) {
        SubscriptDesc* a = aA->fComponents->get(k);
        SubscriptDesc* b = aB->fComponents->get(k);
        if (!a || !b)
            return false;
        if (a->isSeparator() != b->isSeparator())
            return false;
        if (a->isSeparator())
            continue;
        bool matchingRange = false;
        // Three values of -1 mean that no range was recorded. A range on one side alone makes the
        // accesses differ.
        const bool aNoRange = a->vectorStart() == -1 && a->vectorStep() == -1 && a->vectorEnd() == -1;
        const bool bNoRange = b->vectorStart() == -1 && b->vectorStep() == -1 && b->vectorEnd() == -1;
        if (!(aNoRange && bNoRange)) {
            if (a->vectorStart() != b->vectorStart() || a->vectorStep() != b->vectorStep() ||
                a->vectorEnd() != b->vectorEnd())
                return false;
            matchingRange = true;
        }
        if (!a->fCoefficients || !b->fCoefficients)
            return matchingRange;
        const GrowableArray<int>& ca = *a->fCoefficients;
        const GrowableArray<int>& cb = *b->fCoefficients;
        // Accesses from different depths have arrays of different length, and the surplus slots
        // must be zero: [5, 3] equals [5, 3, 0] but not [5, 3, 1].
        const int common = ca.size() < cb.size() ? ca.size() : cb.size();
        for (int i = 0; i < common; ++i)
            if (ca.get(i) != cb.get(i))
                return false;
        for (int i = common; i < ca.size(); ++i)
            if (ca.get(i) != 0)
                return false;
        for (int i = common; i < cb.size(); ++i)
            if (cb.get(i) != 0)
                return false;
        if (a->fRdOnlyCoefficients && b->fRdOnlyCoefficients) {
            // With equal sizes, finding each entry of one map in the other is enough; no second
            // pass the other way is needed.
            if (a->fRdOnlyCoefficients->size() != b->fRdOnlyCoefficients->size())
                return false;
            for (auto& e : a->fRdOnlyCoefficients->entries()) {
                int other = 0;
                if (!b->fRdOnlyCoefficients->get(e.fKey, other) || other != e.fValue)
                    return false;
            }
        } else if (a->fRdOnlyCoefficients || b->fRdOnlyCoefficients) {
            return false;
        }
    }
    return true;
}

bool ParallelFor::hasNoParallelIndex(AccessDesc* aAccess) {
    if (!aAccess->fComponents)
        return true;
    for (SubscriptDesc* r : *aAccess->fComponents) {
        if (!r)
            return false;
        // Slot 1 belongs to the analysed loop, so a nonzero value there means that the location
        // moves with the parallel index. A subscript without coefficients does not count as
        // moving, which keeps such an access tracked.
        if (!r->isSeparator() && r->fCoefficients && r->fCoefficients->size() > 1 && r->fCoefficients->get(1) != 0)
            return false;
    }
    return true;
}

bool ParallelFor::isTracked(AccessDesc* aAccess) {
    // An access with no variable cannot be ruled out by the tests below, so it stays tracked.
    if (!aAccess->fVar)
        return true;
    // Drops accesses whose subscript moves with the parallel index, along with loop indices and
    // private variables. What remains, apart from non-local variables, is storage that iterations
    // may share.
    if (!hasNoParallelIndex(aAccess) || isIndexOfChain(aAccess->fVar) || fPrivateVars.contains(aAccess->fVar))
        return false;
    return !(fFcn && fFcn->isNonLocalVar(aAccess->fVar));
}

} // namespace CG::analysis
