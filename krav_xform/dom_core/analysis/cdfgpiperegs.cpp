// Stage crossings of a pipelined control/data-flow graph. A value read in a later stage than the one
// it is made in crosses through a register: each source is recorded with its later-stage readers.
// A read that merges definitions from different stages is first rewritten: every definition is
// followed by a copy into a new "temp" (those of earlier stages copied in the reading stage, after the
// whole conditional construct they stand in), and the read becomes a read of the copy, so that one
// value crosses instead of several.
#include <cstdio>
#include <filesystem>

#include "krav_xform/dom_core/analysis/cdfgscheduler.hpp"
#include "krav_xform/dom_core/utility/dotcdfg.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/cdfgiterativeasapscheduler";
}

void CdfgIterativeASAPScheduler::insertPipeRegsToTheEnd() {
    resetScheduling();
    scheduleOutputExprsLast();
    setPipeRegs();
}

void CdfgIterativeASAPScheduler::setPipeRegs() {
    ExprList newDerefs(fPool);
    IdSet<Expr*> removed(fPool);
    for (auto it = fNodes->iterator(); it.hasCurrent(); it.advance())
        if (DerefExpr::isa(it.current()))
            spliceSharedDerefNodeInPipeStages(it.current());
    for (auto it = fNodes->iterator(); it.hasCurrent(); it.advance()) {
        Expr* n = it.current();
        if (DerefExpr::isa(n) && isUnbalancedPipeMerge(n)) {
            spliceInputsToDerefNode(n, newDerefs);
            removed.put(n);
            continue;
        }
        const int k = fCdfg->numInData(n);
        // A variable that nothing in the graph defines is available in stage 0 only.
        if (k == 0 && DerefExpr::isa(n) && stage(n) > 0)
            insertPipeRegs(DerefExpr::cast(n)->expr(), n);
        for (int i = 0; i < k; ++i) {
            Expr* p = fCdfg->inData(n, i);
            if (stage(n) > stage(p))
                insertPipeRegs(p, n);
        }
        if (Expr* c = fCdfg->inControl(n); c && stage(n) > stage(c))
            insertPipeRegs(c, n);
    }
    if (!removed.isEmpty())
        for (auto* cell = fNodes->first(); cell != fNodes->header();) {
            auto* next = cell->next();
            if (removed.contains(cell->value()))
                fNodes->removeCell(cell);
            cell = next;
        }
}

void CdfgIterativeASAPScheduler::insertPipeRegs(Expr* aSrc, Expr* aDst) {
    Expr* src = aSrc;
    Expr* reader = aDst;
    // A plain copy of a read: the read's value is what crosses.
    if (AssignExpr* a = AssignExpr::cast(aDst); a && DerefExpr::isa(a->rhs())) {
        src = a->rhs();
        if (Expr* u = fCdfg->numOutData(src) > 0 ? fCdfg->outData(src, 0) : nullptr)
            reader = u;
    }
    if (ExprList* list = fPipeRegsInserted->get(src)) {
        for (auto it = list->iterator(); it.hasCurrent(); it.advance())
            if (it.current() == reader)
                return;
        list->append(reader);
        return;
    }
    ExprList* list = new (fPool) ExprList(fPool);
    list->append(reader);
    fPipeRegsInserted->put(src, list);
    fPipeRegSrcList->append(src);
}

bool CdfgIterativeASAPScheduler::isUnbalancedPipeMerge(Expr* aNode) {
    const int k = fCdfg->numInData(aNode);
    if (k < 2)
        return false;
    bool lower = false;
    bool notLower = false;
    for (int i = 0; i < k; ++i)
        (stage(fCdfg->inData(aNode, i)) < stage(aNode) ? lower : notLower) = true;
    return lower && notLower;
}

Expr* CdfgIterativeASAPScheduler::outermostPredicate(Expr* aExpr) const {
    Stmt* s = aExpr ? aExpr->root() : nullptr;
    Expr* top = s ? Expr::cast(s->inData(0)) : nullptr;
    Expr* p = top ? fCdfg->inControl(top) : nullptr;
    while (p && fCdfg->inControl(p))
        p = fCdfg->inControl(p);
    return p;
}

void CdfgIterativeASAPScheduler::spliceSharedDerefNodeInPipeStages(Expr* aNode) {
    if (fCdfg->numInData(aNode) < 2 || fCdfg->numOutData(aNode) < 1)
        return;
    Expr* u = fCdfg->outData(aNode, 0);
    if (AssignExpr* a = AssignExpr::cast(u ? u->outData() : nullptr))
        u = a;
    if (!u || stage(u) <= stage(aNode))
        return;
    Node* parent = aNode->outData();
    const int index = aNode->outDataDstIndex();
    Stmt* s = aNode->root();
    if (!parent || !s)
        return;
    Var* t = fCdfg->createVar("temp", aNode->type());
    t->setIsTemp(true);
    DerefExpr* d = fCdfg->createDerefExpr(t);
    AssignExpr* a = fCdfg->createAssignExpr(t, aNode);
    Stmt* copy = fCdfg->createExprStmt(a);
    Stmt* at = s;
    if (Expr* p = outermostPredicate(aNode))
        at = p->root();
    fCdfg->cfg()->insertStmt(at->inEdge(0), SeseStmt::cast(copy));
    parent->setInData(index, d);
    fCdfg->setInData(d, a);
    fCdfg->setOutData(a, d);
    fPipeStage->put(d, stage(aNode));
    fPipeStage->put(a, stage(aNode));
}

void CdfgIterativeASAPScheduler::spliceInputsToDerefNode(Expr* aNode, ExprList& aNewDerefs) {
    const int k = fCdfg->numInData(aNode);
    if (k < 2)
        return;
    const short ns = stage(aNode);
    Var* t = fCdfg->createVar("temp", aNode->type());
    DerefExpr* d = fCdfg->createDerefExpr(t);
    for (int i = 0; i < k; ++i) {
        AssignExpr* def = AssignExpr::cast(fCdfg->inData(aNode, i));
        VarExpr* target = def ? VarExpr::cast(def->lhs()) : nullptr;
        Var* x = target ? target->var() : nullptr;
        if (!x) {
            client_assertion_failed(kPath, 344, "lhsVar != 0");
            continue;
        }
        DerefExpr* dx = fCdfg->createDerefExpr(x);
        AssignExpr* a = fCdfg->createAssignExpr(fCdfg->createVarExpr(t), dx);
        Stmt* copy = fCdfg->createExprStmt(a);
        aNewDerefs.append(dx);
        Stmt* s = def->root();
        Expr* p = outermostPredicate(def);
        Edge* edge = s ? s->outEdge(0) : nullptr;
        if (p && stage(def) < ns)
            if (Region* r = fCdfg->pst()->enclosingRegion(p->root()); r && r->exitEdge())
                edge = r->exitEdge();
        if (edge)
            fCdfg->cfg()->insertStmt(edge, SeseStmt::cast(copy));
        fCdfg->setInData(dx, def);
        fCdfg->setOutData(def, dx);
        fCdfg->setInData(d, a);
        fCdfg->setOutData(a, d);
        if (stage(def) < ns) {
            fPipeStage->put(a, ns);
            fPipeStage->put(dx, ns);
            insertPipeRegs(def, dx);
        }
    }
    aNode->replaceWith(d);
    aNewDerefs.append(d);
    fPipeStage->put(d, ns);
}

std::string CdfgIterativeASAPScheduler::dumpDOT() {
    std::string name =
        dotFileStem(cg_string_toascii(fCdfg->fcn() ? fCdfg->fcn()->name() : nullptr)) + "_pipeinfo.dot";
    std::string path = outputPath(name);
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "cannot open %s for writing; no pipeline graph written\n", path.c_str());
        return std::string();
    }
    DotCDFG writer(fPool, fPipeStage, fPipeRegsInserted, fCriticalPathMap, false);
    writer.dump(fCdfg, out);
    out.close();
    return out.fail() ? std::string() : name;
}

} // namespace CG
