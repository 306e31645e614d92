// Predicated SSA (see the header). The new chain is built beside the old body, which it reads, and
// takes its place at the end.

#include "krav_xform/dom_core/lowering/pssa.hpp"

#include <string>
#include <vector>

#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssainputcone.hpp"
#include "krav_xform/dom_core/lowering/ssawalk.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/exproutputvariterator.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPssaPath = "dom_core/lowering/pssa";
bool pcheck(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kPssaPath, aLine, aText);
    return aCond;
}
#define PSSA_CHECK(cond, text) pcheck((cond), __LINE__, text)

Var* phiTarget(Stmt* aPhi) {
    AssignExpr* a = AssignExpr::cast(ExprStmt::cast(aPhi)->expr());
    VarExpr* ve = a ? VarExpr::cast(a->inData(0)) : nullptr;
    return ve ? ve->var() : nullptr;
}
SSAPhiExpr* phiOf(Stmt* aPhi) {
    return SSAPhiExpr::cast(AssignExpr::cast(ExprStmt::cast(aPhi)->expr())->inData(1));
}
Stmt* branchingStmt(Region* aRegion) {
    if (IfRegion* r = IfRegion::cast(aRegion))
        return r->ifStmt();
    if (SwitchRegion* r = SwitchRegion::cast(aRegion))
        return r->switchStmt();
    return nullptr;
}
} // namespace

// Builds the new body as a chain of free statements.
class RegionPredicator {
  public:
    explicit RegionPredicator(PredicatedSSA* aPssa) : m_pssa(aPssa) {}
    void start(CommentStmt* aComment) {
        m_comment = aComment;
        m_inport = InPort(aComment, 0);
        m_outport = OutPort(aComment, 0);
    }
    void append(Stmt* aFirst, Stmt* aLast) {
        if (!PSSA_CHECK(m_inport.stmt() && m_outport.stmt(), "m_inport.stmt() && m_outport.stmt()"))
            return;
        m_pssa->cfg()->connect(m_outport, InPort(aFirst, 0));
        m_outport = OutPort(aLast, 0);
    }
    // Whether to visit the children.
    bool visit(Region* aRegion);

    PredicatedSSA* m_pssa;
    CommentStmt* m_comment = nullptr;
    InPort m_inport;
    OutPort m_outport;
};

namespace {
class RegionFragmenter {
  public:
    RegionFragmenter(RegionPredicator* aPredicator, Region* aRegion)
        : m_predicator(aPredicator), m_topRegion(aRegion), m_coneAnalyzer(aPredicator->m_pssa->getSSAUseDef()) {}
    ~RegionFragmenter() {
        if (m_ctrlCone)
            destroyBitVector(m_ctrlCone);
    }

    void run() {
        m_fragmentStart = m_predicator->m_outport;
        m_coneAnalyzer.doit(m_topRegion);
        m_newDefs.assign(m_coneAnalyzer.numVars(), nullptr);
        m_ctrlCone = createBitVector(m_coneAnalyzer.numVars(), pool());
        if (!PSSA_CHECK(fragmentableRegion(m_topRegion), "fragmentableRegion(m_topRegion)"))
            return;
        MergeStmt* merge = SSA::getRegionMerge(m_topRegion);
        if (!PSSA_CHECK(merge != nullptr, "merge"))
            return;
        for (Stmt* s = merge->succ(0); SSA::isPhiStmt(s); s = s->succ(0))
            m_phiStmts.push_back(s);
        predicatePhis();
    }

  private:
    Cfg* cfg() const { return m_predicator->m_pssa->cfg(); }
    MemPool* pool() const { return m_predicator->m_pssa->pool(); }
    CoreConstructionFacade* facade() const { return m_predicator->m_pssa->getFacade(); }
    Pst* pst() const { return m_predicator->m_pssa->pst(); }

    bool fragmentableRegion(Region* aRegion) {
        if (!BasicBlockRegion::isa(aRegion) && !ChainRegion::isa(aRegion) && !IfRegion::isa(aRegion) &&
            !SwitchRegion::isa(aRegion))
            return false;
        for (int i = 0; i < aRegion->numChildren(); ++i) {
            Region* c = aRegion->child(i);
            if (!c)
                continue;
            if (!fragmentableRegion(c))
                return false;
            if (Stmt* b = branchingStmt(c))
                ssawalk::preOrderStmt(b, [&](Node* n) {
                    if (DerefExpr* d = DerefExpr::cast(n))
                        m_coneAnalyzer.copyUseDefChain(d, m_ctrlCone);
                    return true;
                });
        }
        return true;
    }

    // The child of aRegion that branch j (in-edge j of its merge) runs through, and the split's
    // out-port that starts it.
    Region* branchChild(Region* aRegion, int aJ, int& aOutPort) const {
        MergeStmt* merge = SSA::getRegionMerge(aRegion);
        PSSA_CHECK(aJ >= 0 && aJ <= merge->numInEdges(), "j >= 0 && j <= merge->numInEdges()");
        Stmt* split = aRegion->entryStmt();
        Stmt* p = merge->pred(aJ);
        if (p == split) {
            aOutPort = merge->inEdge(aJ)->srcOutIndex();
            return nullptr;
        }
        Region* r = pst()->enclosingRegion(p);
        while (r && r->parent() != aRegion)
            r = r->parent();
        aOutPort = 0;
        for (int i = 0; i < aRegion->numChildren(); ++i)
            if (aRegion->child(i) == r)
                aOutPort = i;
        return r;
    }

    Stmt* cloneSplit(Region* aRegion) {
        Stmt* c = facade()->nodeFactory().cloneStmt(branchingStmt(aRegion));
        PSSA_CHECK(SplitStmt::isa(c), "SplitStmt::isa(cloneS)");
        return c;
    }

    Stmt* cloneWithNewDefs(Stmt* aStmt) {
        Stmt* c = facade()->nodeFactory().cloneStmt(aStmt);
        Fcn* fcn = cfg()->fcn();
        ExprOutputVarIterator out(pool(), c);
        std::vector<VarExpr*> defs;
        for (; out.hasCurrent(); out.advance())
            defs.push_back(out.current());
        for (VarExpr* ve : defs) {
            Var* origVar = ve->var();
            if (!origVar || !fcn || !fcn->isLocalVar(origVar))
                continue;
            const int origIndex = m_coneAnalyzer.getVarIndex(origVar);
            if (!PSSA_CHECK(origIndex >= 0 && origIndex < static_cast<int>(m_newDefs.size()),
                            "origIndex >= 0 && origIndex < static_cast<int>(m_newDefs.size())"))
                continue;
            Var* newVar = m_newDefs[origIndex];
            if (newVar) {
                PSSA_CHECK(!newVar || MatrixType::isa(origVar->type()), "!newVar || MatrixType::isa(origVar->type())");
            } else {
                newVar = facade()->localV(origVar->type(), origVar->name() ? cg_string_toascii(origVar->name()) : nullptr);
                m_newDefs[origIndex] = newVar;
            }
            ve->markAndReplaceWith(facade()->varE(newVar));
        }
        return c;
    }

    bool usedAfterRegion(Var* aVar) const {
        Edge* e = m_topRegion->exitEdge();
        if (!PSSA_CHECK(e != nullptr, "m_topRegion"))
            return false;
        while (e && SSA::isPhiStmt(e->dst()))
            e = e->dst()->outEdge(0);
        if (!PSSA_CHECK(e != nullptr, "startEdge"))
            return false;
        if (e == cfg()->endEdge())
            return false;
        bool used = false;
        for (StmtIterator it(e, cfg()->endEdge()); it.hasCurrent() && !used; it.advance())
            ssawalk::preOrderStmt(it.current(), [&](Node* n) {
                if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() == aVar && !ExprTools::isDef(ve))
                    used = true;
                return !used;
            });
        return used;
    }

    OutPort emitRegion(Region* aRegion, BitVector* aCone, OutPort aPort) {
        if (BasicBlockRegion* b = BasicBlockRegion::cast(aRegion)) {
            for (int i = 0; i < b->numStmts(); ++i) {
                Stmt* s = b->stmt(i);
                if (SSA::isPhiStmt(s) || !ExprStmt::isa(s))
                    continue;
                bool inCone = false;
                ExprOutputVarIterator out(pool(), s);
                for (; out.hasCurrent(); out.advance()) {
                    const int idx = m_coneAnalyzer.getVarIndex(out.current()->var());
                    if (PSSA_CHECK(idx >= 0, "idx >= 0") && aCone->bit_is_set(idx))
                        inCone = true;
                }
                if (!inCone)
                    continue;
                Stmt* c = cloneWithNewDefs(s);
                cfg()->connect(aPort, InPort(c, 0));
                aPort = OutPort(c, 0);
            }
            return aPort;
        }
        if (ChainRegion::isa(aRegion)) {
            for (int i = 0; i < aRegion->numChildren() && aRegion->child(i); ++i)
                aPort = emitRegion(aRegion->child(i), aCone, aPort);
            return aPort;
        }
        if (!PSSA_CHECK(IfRegion::isa(aRegion) || SwitchRegion::isa(aRegion),
                        "IfRegion::isa(r) || SwitchRegion::isa(r) || ForLoopRegion::isa(r)"))
            return aPort;
        MergeStmt* merge = SSA::getRegionMerge(aRegion);
        std::vector<Stmt*> phis;
        for (Stmt* s = merge->succ(0); SSA::isPhiStmt(s); s = s->succ(0)) {
            const int idx = m_coneAnalyzer.getVarIndex(phiTarget(s));
            if (PSSA_CHECK(idx >= 0, "idx >= 0") && aCone->bit_is_set(idx))
                phis.push_back(s);
        }
        Stmt* split = cloneSplit(aRegion);
        MergeStmt* merge2 = facade()->mergeS(merge->numInEdges());
        cfg()->connect(aPort, InPort(split, 0));
        for (int j = 0; j < merge->numInEdges(); ++j) {
            int outPort = 0;
            Region* child = branchChild(aRegion, j, outPort);
            OutPort p(split, outPort);
            if (child)
                p = emitRegion(child, aCone, p);
            cfg()->connect(p, InPort(merge2, j));
        }
        OutPort end(merge2, 0);
        for (Stmt* phi : phis) {
            Stmt* c = cloneWithNewDefs(phi);
            cfg()->connect(end, InPort(c, 0));
            end = OutPort(c, 0);
        }
        return end;
    }

    void predicatePhis() {
        if (!PSSA_CHECK(!m_phiStmts.empty(), "! m_phiStmts.empty()"))
            return;
        MergeStmt* merge = SSA::getRegionMerge(m_topRegion);
        for (Stmt* P : m_phiStmts) {
            Var* v = phiTarget(P);
            if (!PSSA_CHECK(v != nullptr, "outIter.hasCurrent()") || !usedAfterRegion(v))
                continue;
            SSAPhiExpr* muxE = phiOf(P);
            Stmt* split = cloneSplit(m_topRegion);
            const int numIns = merge->numInEdges();
            MergeStmt* merge2 = facade()->mergeS(numIns);
            if (!PSSA_CHECK(merge2 != nullptr, "retval") ||
                !PSSA_CHECK(muxE->numInData() == numIns, "muxE->numInData() == numIns"))
                return;
            BitVector* opCone = createBitVector(m_coneAnalyzer.numVars(), pool());
            BitVector* fragCone = createBitVector(m_coneAnalyzer.numVars(), pool());
            fragCone->copy(m_ctrlCone);
            for (int j = 0; j < numIns; ++j) {
                DerefExpr* operand = DerefExpr::cast(muxE->inData(j));
                if (!PSSA_CHECK(operand != nullptr, "DerefExpr::isa(muxE->inData(j))"))
                    continue;
                int outPort = 0;
                Region* child = branchChild(m_topRegion, j, outPort);
                OutPort port(split, outPort);
                if (m_predicator->m_pssa->getDef(operand) != P) {
                    VarExpr* ve = VarExpr::cast(ExprTools::skipCasts(Expr::cast(operand->inData(0))));
                    const int idx = ve ? m_coneAnalyzer.getVarIndex(ve->var()) : -1;
                    if (idx >= 0) {
                        opCone->set_bit(idx);
                        m_coneAnalyzer.copyUseDefChain(operand, opCone);
                        fragCone->or1(opCone);
                    }
                    if (child)
                        port = emitRegion(child, fragCone, port);
                }
                cfg()->connect(port, InPort(merge2, j));
            }
            destroyBitVector(opCone);
            destroyBitVector(fragCone);
            Stmt* phiClone = facade()->nodeFactory().cloneStmt(P);
            cfg()->connect(OutPort(merge2, 0), InPort(phiClone, 0));
            cfg()->connect(m_predicator->m_outport, InPort(split, 0));
            m_predicator->m_outport = OutPort(phiClone, 0);
            renameUses();
            std::fill(m_newDefs.begin(), m_newDefs.end(), nullptr);
            m_fragmentStart = m_predicator->m_outport;
        }
    }

    void renameUses() {
        Stmt* first = m_fragmentStart.inPort().stmt();
        Stmt* last = m_predicator->m_outport.stmt();
        if (!PSSA_CHECK(first && last, "startPort.stmt() && endPort.stmt()"))
            return;
        std::vector<std::pair<Expr*, Var*>> swaps;
        for (StmtIterator it(first, last); it.hasCurrent(); it.advance()) {
            Stmt* s = it.current();
            if (!s->inData(0))
                continue;
            std::vector<Node*> stack{s->inData(0)};
            while (!stack.empty()) {
                Node* n = stack.back();
                stack.pop_back();
                if (!n)
                    continue;
                if (DerefExpr* d = DerefExpr::cast(n)) {
                    VarExpr* ve = VarExpr::cast(ExprTools::skipCasts(Expr::cast(d->inData(0))));
                    const int idx = ve ? m_coneAnalyzer.getVarIndex(ve->var()) : -1;
                    if (idx >= 0 && m_newDefs[idx]) {
                        swaps.push_back({d, m_newDefs[idx]});
                        continue;
                    }
                }
                for (int i = 0; i < n->numInData(); ++i)
                    stack.push_back(n->inData(i));
            }
        }
        for (auto& [d, v] : swaps)
            d->markAndReplaceWith(facade()->derefE(v));
    }

    RegionPredicator* m_predicator;
    Region* m_topRegion;
    std::vector<Var*> m_newDefs;
    SSAInputConeAnalyzer m_coneAnalyzer;
    BitVector* m_ctrlCone = nullptr;
    OutPort m_fragmentStart;
    std::vector<Stmt*> m_phiStmts;
};
} // namespace

bool RegionPredicator::visit(Region* aRegion) {
    if (BasicBlockRegion* b = BasicBlockRegion::cast(aRegion)) {
        for (int i = 0; i < b->numStmts(); ++i) {
            Stmt* s = b->stmt(i);
            if (SSA::isPhiStmt(s) || StartStmt::isa(s) || EndStmt::isa(s))
                continue;
            Stmt* c = m_pssa->getFacade()->nodeFactory().cloneStmt(s);
            append(c, c);
        }
        return false;
    }
    if (ChainRegion::isa(aRegion))
        return true;
    if (IfRegion::isa(aRegion) || SwitchRegion::isa(aRegion)) {
        RegionFragmenter f(this, aRegion);
        f.run();
        return false;
    }
    PSSA_CHECK(false, "0");
    return false;
}

PredicatedSSA::PredicatedSSA(MemPool* aPool, Cfg* aCfg, SSAUseDef* aUseDef)
    : fPool(aPool), fCfg(aCfg), fUseDef(aUseDef) {}

PredicatedSSA::~PredicatedSSA() {
    if (fFacade)
        poolDelete(fFacade);
    if (fPst)
        poolDelete(fPst);
}

Stmt* PredicatedSSA::getDef(Var* aVar) const {
    return fUseDef->getDef(aVar);
}

Stmt* PredicatedSSA::getDef(DerefExpr* aUse) const {
    return fUseDef->getDef(aUse);
}

void PredicatedSSA::visitRegion(Region* aRegion, RegionPredicator* aPredicator) {
    // Regions nest as deep as the program: an explicit stack.
    std::vector<Region*> stack{aRegion};
    while (!stack.empty()) {
        Region* r = stack.back();
        stack.pop_back();
        if (!r || !aPredicator->visit(r))
            continue;
        for (int i = r->numChildren() - 1; i >= 0; --i)
            stack.push_back(r->child(i));
    }
}

void PredicatedSSA::doit() {
    fPst = new (fPool) Pst(fCfg, fPool, Pst::PST_SINGLE_STMT_BLOCKS);
    fFacade = new (fPool) CoreConstructionFacade(fCfg->fcn());
    RegionPredicator predicator(this);
    std::string text = "HDL code generation from TESSEL function";
    if (fCfg->fcn() && fCfg->fcn()->name() && *fCfg->fcn()->name())
        text += std::string(": ") + cg_string_toascii(fCfg->fcn()->name());
    predicator.start(fFacade->nodeFactory().commentStmt(text.c_str()));
    if (!fPst->root())
        return;
    visitRegion(fPst->root(), &predicator);
    if (!PSSA_CHECK(fCfg->startEdge() != nullptr, "cfg()->startEdge()"))
        return;
    // The chain takes the old body's place; the old body, no longer reached, goes.
    Edge* end = fCfg->endEdge();
    fCfg->redirectDst(fCfg->startEdge(), predicator.m_inport.stmt(), predicator.m_inport.index());
    fCfg->redirectSrc(end, predicator.m_outport.stmt(), predicator.m_outport.index());
    fCfg->makeCompact();
}

void PredicatedSSA::removePhiStatements() {
    std::vector<SeseStmt*> phis;
    for (Node* n = fCfg->firstNode(); n; n = n->next())
        if (SSAPhiExpr::isa(n) && !n->markedForDeletion()) {
            SeseStmt* s = SeseStmt::cast(n->rootStmt());
            if (PSSA_CHECK(s != nullptr, "SeseStmt::isa(s)"))
                phis.push_back(s);
        }
    for (SeseStmt* s : phis)
        fCfg->removeStmt(s);
}

} // namespace CG
