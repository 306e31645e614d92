// Output temporaries: an interface variable that is written several times, written in a loop, read
// back or copied straight from another interface variable is replaced inside the function by a
// temporary, which one statement at the end writes back. The variable is then written exactly once,
// last, and the graph has one sink for it.
//
// Every occurrence of the variable goes to the temporary (element reads, element writes and call
// outputs too), so that nothing reads or writes the variable behind the temporary's back; where that
// cannot be sure (an address handed away, calls, pointers) the variable keeps its writes. A variable
// whose incoming value the function may see (an input, a global, anything but a pure output) gives
// its value to the temporary first, so that reads before the first write and paths that write nothing
// keep it.

#include <vector>

#include "cdfg_internal.hpp"
#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

using namespace cdfg_detail;

namespace {

bool live(const Node* aNode) {
    return !aNode->markedForDeletion();
}

// The variables of a caller's list, for constant-time membership.
IdSet<Var*>* setOf(IdLinkedList<Var*>* aList, MemPool* aPool) {
    if (!aList)
        return nullptr;
    IdSet<Var*>* s = new (aPool) IdSet<Var*>(aPool);
    for (auto it = aList->iterator(); it.hasCurrent(); it.advance())
        s->put(it.current());
    return s;
}

// Where an occurrence of a variable ends up once element and member references are climbed: at a
// read, at the target of an assignment, at a call's output or a loop's index the variable itself is
// accessed; anywhere else its address escapes (to a pointer, to a callee as a pointer argument).
bool accessedDirectly(VarExpr* aRef) {
    Node* top = aRef;
    Node* c = aRef->outData();
    while ((MatrixRefExpr::isa(c) || MemberRefExpr::isa(c)) && c->inData(0) == top)
        top = c, c = c->outData();
    if (DerefExpr::isa(c) || VirtualAssignExpr::isa(c) || MultiOutputCallExpr::isa(c))
        return true;
    if (AssignExpr::isa(c) || AbstractForEntryStmt::isa(c))
        return c->inData(0) == top;
    return false;
}

// Without a variable below it, an address is a pointer's value.
bool throughPointer(const Expr* aAddress) {
    return aAddress && !VarExpr::isa(ExprTools::getPartiallyReferencedExpr(aAddress));
}

} // namespace

// A temporary must see every access to its variable: the variable's address may not escape, and
// since callees and pointers may reach a global, or an output that the caller passes by reference
// beside a pointer to the same storage, nothing is renamed in a function with calls or accesses
// through pointers.
void CDFG::collectUnrenamable(IdSet<Var*>& aEscaping, bool& aIndirect) const {
    aIndirect = false;
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        if (!live(n))
            continue;
        if (VarExpr* r = VarExpr::cast(n)) {
            if (!accessedDirectly(r))
                aEscaping.put(r->var());
        } else if (AbstractCallExpr::isa(n)) {
            aIndirect = true;
        } else if (DerefExpr* d = DerefExpr::cast(n)) {
            aIndirect = aIndirect || throughPointer(d->expr());
        } else if (AssignExpr* a = AssignExpr::cast(n)) {
            aIndirect = aIndirect || throughPointer(a->lhs());
        }
    }
}

// The value written at aDef is read by the function itself (the end of the function, where an
// output's value leaves, is no read).
bool CDFG::readInside(VarExpr* aDef) const {
    if (!fUseDef->analyzed(aDef->var()))
        return false;
    for (UseDef::NodeIterator it = fUseDef->uses(aDef); it.hasCurrent(); it.advance())
        if (!EndStmt::isa(it.current()))
            return true;
    return false;
}

// Straight-line code: the tree is one block, or a chain of blocks only.
bool CDFG::isStraightLine() const {
    Region* root = fPst->root();
    if (!root || BasicBlockRegion::isa(root))
        return true;
    if (!ChainRegion::isa(root))
        return false;
    for (int i = 0; i < root->numChildren(); ++i)
        if (root->child(i) && !BasicBlockRegion::isa(root->child(i)))
            return false;
    return true;
}

void CDFG::populateOutputVarsDefinitionMapping(VarList& aOutputVars,
                                               IdMap<Var*, IdLinkedList<VarExpr*>*>& aDefs) {
    IdSet<Var*> writtenBefore(fPool);
    IdSet<Var*> chosen(fPool);
    if (fLoopDefsNeedTemps && fPst->root()) {
        // Every assignment inside a for-loop body, nested ones included.
        struct Item {
            Region* region;
            bool inLoopBody;
        };
        std::vector<Item> stack{{fPst->root(), false}};
        while (!stack.empty()) {
            Item item = stack.back();
            stack.pop_back();
            Region* r = item.region;
            if (!r)
                continue;
            auto note = [&](Stmt* aStmt) {
                if (!item.inLoopBody || !ExprStmt::isa(aStmt))
                    return;
                AssignExpr* a = AssignExpr::cast(aStmt->inData(0));
                if (!a)
                    return;
                Var* v = ExprTools::getPartiallyReferencedVar(a->lhs(), true);
                if (!v)
                    client_assertion_failed(kPath, 468, "varExpr != 0");
                else
                    writtenBefore.put(v);
            };
            if (BasicBlockRegion* bb = BasicBlockRegion::cast(r))
                for (int i = 0; i < bb->numStmts(); ++i)
                    note(bb->stmt(i));
            if (UnstructuredRegion* u = UnstructuredRegion::cast(r))
                for (int i = 0; i < u->numStmts(); ++i)
                    note(u->stmt(i));
            const bool loop = AbstractForLoopRegion::isa(r);
            for (int i = r->numChildren() - 1; i >= 0; --i)
                stack.push_back({r->child(i), item.inLoopBody || loop});
        }
    }
    IdSet<Var*> escaping(fPool);
    bool indirect = false;
    collectUnrenamable(escaping, indirect);
    IdSet<Var*>* outputs = setOf(fOutputVars, fPool);
    IdSet<Var*>* inputs = setOf(fInputVars, fPool);
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        AssignExpr* a = AssignExpr::cast(n);
        if (!a || !live(a) || !a->rootStmt())
            continue;
        VarExpr* d = VarExpr::cast(const_cast<Expr*>(ExprTools::getPartiallyReferencedExpr(a->lhs())));
        if (!d) {
            client_assertion_failed(kPath, 468, "varExpr != 0");
            continue;
        }
        Var* dst = d->var();
        const bool target = outputs ? outputs->contains(dst) : isLiveAtFcnOutput(dst);
        if (!target)
            continue;
        Var* src = nullptr;
        if (DerefExpr* r = DerefExpr::cast(a->rhs()))
            if (VarExpr* rv = VarExpr::cast(r->expr()))
                src = rv->var();
        const bool interfaceSource = src && (inputs ? inputs->contains(src) : isLiveAtFcnOutput(src));
        const bool needsTemp = writtenBefore.contains(dst) || interfaceSource || readInside(d);
        // A matrix of open extent (a buffer passed in) has no size to declare a temporary with.
        const StaticMatrixType* m = StaticMatrixType::cast(dst->type());
        const bool renamable = !escaping.contains(dst) && !indirect && !(m && !m->isKnownSize());
        if (needsTemp && renamable && chosen.put(dst))
            aOutputVars.append(dst);
        writtenBefore.put(dst);
        listFor(aDefs, dst, fPool)->append(d);
    }
    poolDelete(outputs);
    poolDelete(inputs);
}

void CDFG::populateOutputVar2TempVarMapping(VarList& aOutputVars, IdMap<Var*, Var*>& aTemps) {
    for (auto it = aOutputVars.iterator(); it.hasCurrent(); it.advance()) {
        Var* v = it.current();
        const char* name = cg_string_createf(fCfg->ctx(), "%s%s", v->name() ? v->name() : "", "_temp");
        Var* t = createVar(name, v->type());
        t->setIsTemp(true);
        aTemps.put(v, t);
        fTempToOutputVar->put(t, v);
    }
}

void CDFG::replaceOutputVarDefsWithTempVars(VarList& aOutputVars, IdMap<Var*, IdLinkedList<VarExpr*>*>& aDefs,
                                            IdMap<Var*, Var*>& aTemps) {
    for (auto it = aOutputVars.iterator(); it.hasCurrent(); it.advance()) {
        Var* t = aTemps.get(it.current());
        if (IdLinkedList<VarExpr*>* defs = aDefs.get(it.current()))
            for (auto d = defs->iterator(); d.hasCurrent(); d.advance())
                d.current()->setVar(t);
    }
}

// Every other occurrence: reads, element and member references, call outputs.
void CDFG::replaceOutputReadsWithTempVars(VarList&, IdMap<Var*, Var*>& aTemps) {
    if (aTemps.isEmpty())
        return;
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        VarExpr* r = VarExpr::cast(n);
        if (!r || !live(r))
            continue;
        if (Var* t = aTemps.get(r->var()))
            r->setVar(t);
    }
}

void CDFG::insertTempOutputAssignments(VarList& aOutputVars, IdMap<Var*, Var*>& aTemps) {
    for (auto it = aOutputVars.iterator(); it.hasCurrent(); it.advance()) {
        Var* v = it.current();
        Var* t = aTemps.get(v);
        if (!t)
            continue;
        if (!(fFcn->isOutputVar(v) && !fFcn->isInputVar(v))) {
            ExprStmt* init =
                fFacade->nodeFactory().exprStmt(fFacade->assignE(fFacade->varE(t), fFacade->derefE(v)));
            fCfg->insertStmt(fCfg->startEdge(), init);
            fTempInitStmts->append(init);
        }
        ExprStmt* s = fFacade->nodeFactory().exprStmt(fFacade->assignE(fFacade->varE(v), fFacade->derefE(t)));
        fTempAssignStmts->append(s);
        fCfg->insertStmt(fCfg->endEdge(), s);
    }
}

void CDFG::scalarizeOutputTemporaries() {
    IdLinkedList<Stmt*> removed(fPool);
    IdLinkedList<Stmt*> added(fPool);
    for (auto it = fTempAssignStmts->iterator(); it.hasCurrent(); it.advance()) {
        Stmt* s = it.current();
        AssignExpr* a = AssignExpr::cast(s->inData(0));
        VarExpr* target = a ? VarExpr::cast(a->lhs()) : nullptr;
        if (!target || !PointerType::isa(target->type()))
            continue;
        DerefExpr* read = DerefExpr::cast(a->rhs());
        VarExpr* tempRef = read ? VarExpr::cast(read->expr()) : nullptr;
        Var* out = target->var();
        StaticMatrixType* m = StaticMatrixType::cast(out->type());
        if (!m || !tempRef || !m->isKnownSize())
            continue;
        // Elements by their linear position: that covers matrices of any shape.
        const long long n = m->numElements().toInt64();
        for (long long i = 0; i < n; ++i) {
            Expr* index = fFacade->indexConst(static_cast<int>(i));
            AssignExpr* e =
                fFacade->assignE(fFacade->matrixElementRefE(fFacade->varE(out), index),
                                 fFacade->matrixElementE(fFacade->varE(tempRef->var()),
                                                         fFacade->indexConst(static_cast<int>(i))));
            ExprStmt* es = fFacade->nodeFactory().exprStmt(e);
            fCfg->insertStmt(fCfg->endEdge(), es);
            added.append(es);
        }
        fCfg->removeStmt(SeseStmt::cast(s));
        removed.append(s);
    }
    for (auto it = removed.iterator(); it.hasCurrent(); it.advance())
        fTempAssignStmts->remove(it.current());
    for (auto it = added.iterator(); it.hasCurrent(); it.advance())
        fTempAssignStmts->append(it.current());
}

void CDFG::generateOutputTemp() {
    if (!isStraightLine()) {
        VarList outputVars(fPool);
        IdMap<Var*, IdLinkedList<VarExpr*>*> defs(fPool);
        IdMap<Var*, Var*> temps(fPool);
        populateOutputVarsDefinitionMapping(outputVars, defs);
        populateOutputVar2TempVarMapping(outputVars, temps);
        replaceOutputVarDefsWithTempVars(outputVars, defs, temps);
        replaceOutputReadsWithTempVars(outputVars, temps);
        insertTempOutputAssignments(outputVars, temps);
        if (fScalarizeOutputTemps) {
            bool hasElementRef = false;
            for (Node* n = fCfg->firstNode(); n && !hasElementRef; n = n->next())
                hasElementRef = MatrixRefExpr::isa(n) && live(n);
            if (hasElementRef)
                scalarizeOutputTemporaries();
        }
        for (auto it = defs.iterator(); it.hasCurrent(); it.advance())
            poolDelete(it.currentValue());
    }
    fCfg->makeCompact();
}

// A write-back (an output, or one of its elements, assigned from its temporary) or an initialisation
// (a temporary assigned its variable). Only these statements hold both a variable and its temporary:
// every other occurrence of the variable went to the temporary. Telling them by their shape, not by
// the lists, finds them also after dead code elimination took some away.
bool CDFG::isTempCopy(Stmt* aStmt) const {
    AssignExpr* a = ExprStmt::isa(aStmt) ? AssignExpr::cast(aStmt->inData(0)) : nullptr;
    DerefExpr* read = a ? DerefExpr::cast(a->rhs()) : nullptr;
    if (!read)
        return false;
    const VarExpr* to = VarExpr::cast(const_cast<Expr*>(ExprTools::getPartiallyReferencedExpr(a->lhs())));
    const VarExpr* from =
        VarExpr::cast(const_cast<Expr*>(ExprTools::getPartiallyReferencedExpr(read->expr())));
    if (!to || !from)
        return false;
    return fTempToOutputVar->get(from->var()) == to->var() || fTempToOutputVar->get(to->var()) == from->var();
}

void CDFG::removeGeneratedTempsFromCfg() {
    std::vector<SeseStmt*> copies;
    for (Node* n = fCfg->firstNode(); n; n = n->next())
        if (Stmt* s = Stmt::cast(n); s && live(s) && isTempCopy(s))
            copies.push_back(SeseStmt::cast(s));
    std::vector<Var*> noted;
    IdSet<Var*> seen(fPool);
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        VarExpr* r = VarExpr::cast(n);
        if (!r || !live(r))
            continue;
        if (Var* out = fTempToOutputVar->get(r->var())) {
            if (seen.put(r->var()))
                noted.push_back(r->var());
            r->setVar(out);
        }
    }
    for (SeseStmt* s : copies)
        fCfg->removeStmt(s);
    // The statements go with the compaction; then nothing refers to the temporaries any more.
    fCfg->makeCompact();
    for (Var* t : noted)
        cg_var_destroy(t, fFcn->localScope() ? fFcn->localScope()->pool() : nullptr);
}

} // namespace CG
