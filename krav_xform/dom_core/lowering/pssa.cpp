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
// Turns each top-level if, switch or loop of an SSA body into a row of copies, one per phi whose
// result is read later, each holding the statements chosen for that phi. doit() walks the region
// tree while RegionPredicator copies straight-line statements onto a growing chain. Branching
// regions go to RegionFragmenter, which picks statements by input cones. Fragments are made from
// the old body and its use-def data, so the old body must stay unchanged until doit() splices the
// chain in. removePhiStatements() belongs after that, since the phis steer the fragmenting.
constexpr const char* kPssaPath = "dom_core/lowering/pssa";
bool pcheck(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kPssaPath, aLine, aText);
    return aCond;
}
#define PSSA_CHECK(cond, text) pcheck((cond), __LINE__, text)

// Whether the address of a variable is used other than to read or write it (or an element or field
// of it) in place: such a variable stays outside SSA form, and a fragment's copy of its writes would
// leave the reads through the address behind.
bool takesAnAddress(Cfg* aCfg) {
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion() || !VarExpr::isa(n))
            continue;
        Node* at = n;
        Node* up = at->outData();
        // Climbs through element and field accesses while the variable is their base operand, so
        // s.f[i] = 1 is judged by the assignment above the whole chain and counts as a write in
        // place.
        while (up && ((MatrixRefExpr::isa(up) && up->inData(0) == at) || (MemberRefExpr::isa(up) && up->inData(0) == at))) {
            at = up;
            up = up->outData();
        }
        // A loop's index is the statement's own operand.
        if (!up || up->isStmt() || DerefExpr::isa(up) || (AssignExpr::isa(up) && up->inData(0) == at) ||
            VirtualAssignExpr::isa(up))
            continue;
        return true;
    }
    return false;
}

// Gives null when the expression is no assignment or its left side is not a plain variable.
// phiOf() has no such fallback, so it needs a statement that passed SSA::isPhiStmt().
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
// The split a fragment copies: a loop's exit test, else the branching statement.
Stmt* regionSplit(Region* aRegion) {
    if (ForLoopRegion* r = ForLoopRegion::cast(aRegion))
        return r->forExitStmt();
    return branchingStmt(aRegion);
}
} // namespace

// Builds the new body as a chain of free statements.
class RegionPredicator {
  public:
    explicit RegionPredicator(PredicatedSSA* aPssa) : m_pssa(aPssa) {}
    // Must run before append(). The comment is the first link, so the chain has both ends even if
    // no statement is added; m_inport stays on it while m_outport moves on.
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

    // The analyzer has to work through the region first, because numVars() sizes m_newDefs and the
    // bit vectors, which are indexed by getVarIndex(). m_ctrlCone must then exist before
    // fragmentableRegion(), which fills it while it checks.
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

    // Besides checking that the subtree holds only supported kinds of region, this collects into
    // m_ctrlCone what the conditions of nested ifs and switches depend on. emitRegion() copies
    // nested splits whatever the phi asks for, so their inputs are needed in every fragment.
    bool fragmentableRegion(Region* aRegion) {
        if (!BasicBlockRegion::isa(aRegion) && !ChainRegion::isa(aRegion) && !IfRegion::isa(aRegion) &&
            !SwitchRegion::isa(aRegion) && !ForLoopRegion::isa(aRegion))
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
        // In-edge 0 of a loop's merge is the way in, which has no child; in-edge 1 is the way back
        // from the body.
        if (ForLoopRegion* loop = ForLoopRegion::cast(aRegion)) {
            PSSA_CHECK(aJ == 0 || aJ == 1, "j == 0 || j == 1");
            aOutPort = AbstractForExitStmt::kBodyPort;
            return aJ == 1 ? loop->bodyRegion() : nullptr;
        }
        MergeStmt* merge = SSA::getRegionMerge(aRegion);
        PSSA_CHECK(aJ >= 0 && aJ <= merge->numInEdges(), "j >= 0 && j <= merge->numInEdges()");
        Stmt* split = aRegion->entryStmt();
        Stmt* p = merge->pred(aJ);
        // The split leads straight to the merge, as for an if with no else: there is no child to
        // copy, and the port is read off the edge.
        if (p == split) {
            aOutPort = merge->inEdge(aJ)->srcOutIndex();
            return nullptr;
        }
        // Climbs from the merge's predecessor to the direct child of aRegion that holds it. The
        // child's index serves as the port number, so child 1 starts at the split's port 1.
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
        Stmt* c = facade()->nodeFactory().cloneStmt(regionSplit(aRegion));
        PSSA_CHECK(SplitStmt::isa(c), "SplitStmt::isa(cloneS)");
        return c;
    }

    // The merge a fragment of aRegion joins at: a copy of a loop's entry, else a new merge.
    MergeStmt* cloneMerge(Region* aRegion) {
        if (ForLoopRegion* loop = ForLoopRegion::cast(aRegion)) {
            ForEntryStmt* entryStmt = loop->forStmt();
            if (!PSSA_CHECK(entryStmt != nullptr, "entryStmt"))
                return nullptr;
            Stmt* cloneS = facade()->nodeFactory().cloneStmt(entryStmt);
            PSSA_CHECK(cloneS && MergeStmt::isa(cloneS), "cloneS && MergeStmt::isa(cloneS)");
            return MergeStmt::cast(cloneS);
        }
        // The new merge has as many in-edges as the old one, so operand j of a copied phi still
        // belongs to in-edge j.
        return facade()->mergeS(SSA::getRegionMerge(aRegion)->numInEdges());
    }

    // Each copy of a loop gets its own index variable.
    void renameLoopIndex(MergeStmt* aEntry) {
        ForEntryStmt* e = ForEntryStmt::cast(aEntry);
        Var* index = e ? e->indexVar() : nullptr;
        if (!index)
            return;
        Stmt* first = e;
        Stmt* last = e->forExitStmt();
        if (!PSSA_CHECK(first && last, "startPort.stmt() && endPort.stmt()"))
            return;
        Var* fresh = facade()->localV(index->type(), index->name() ? cg_string_toascii(index->name()) : nullptr);
        std::vector<VarExpr*> swaps;
        // Uses are gathered before any is replaced, since replacing nodes would change the trees
        // under the walk. The entry must already be connected to the exit test and body, or the
        // walk would miss them.
        forEachFragmentExpr(first, [&](Node* n) {
            if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() == index)
                swaps.push_back(ve);
            return true;
        });
        for (VarExpr* ve : swaps)
            ve->markAndReplaceWith(facade()->varE(fresh));
    }

    // Visits the data of every statement reached from aFirst. The chain under construction ends
    // unconnected, so this is the fragment begun at aFirst, loop bodies included (a walk bounded by
    // the last statement would stop at a loop's exit test, before its body).
    template <class F>
    void forEachFragmentExpr(Stmt* aFirst, F&& aVisit) {
        for (StmtIterator it(aFirst, nullptr); it.hasCurrent(); it.advance())
            ssawalk::preOrderStmt(it.current(), aVisit);
    }

    // Copies a statement and gives the local variables it writes new names, since one definition
    // may be copied into several fragments and a second write to the same name would break single
    // assignment. Reads keep their old names until renameUses(), which needs m_newDefs complete: a
    // loop phi reads a value defined further down, in the body.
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
            // A second write within one fragment is expected just for matrices, which can be
            // written an element at a time; those writes must land in the same new variable.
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

    // Scans the old body from the region's exit to the function's end for a read of aVar; writes
    // don't count. On false, predicatePhis() builds no fragment for that phi.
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

    // Copies the part of aRegion that aCone selects, attaches it at aPort and returns the new open
    // end. Chains thread the port through their children, and branches recurse. A nested split and
    // its merge are copied even if the cone selects nothing inside them.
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
                // With a cone of just t, a block t = a + b; u = c * d; contributes its first
                // statement alone.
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
        if (!PSSA_CHECK(IfRegion::isa(aRegion) || SwitchRegion::isa(aRegion) || ForLoopRegion::isa(aRegion),
                        "IfRegion::isa(r) || SwitchRegion::isa(r) || ForLoopRegion::isa(r)"))
            return aPort;
        const bool isLoop = ForLoopRegion::isa(aRegion);
        MergeStmt* merge = SSA::getRegionMerge(aRegion);
        std::vector<Stmt*> phis;
        for (Stmt* s = merge->succ(0); SSA::isPhiStmt(s); s = s->succ(0)) {
            const int idx = m_coneAnalyzer.getVarIndex(phiTarget(s));
            if (PSSA_CHECK(idx >= 0, "idx >= 0") && aCone->bit_is_set(idx))
                phis.push_back(s);
        }
        Stmt* split = cloneSplit(aRegion);
        MergeStmt* merge2 = cloneMerge(aRegion);
        if (!PSSA_CHECK(merge2 != nullptr, "retval"))
            return aPort;
        // A loop is entered at its merge, with the exit test behind it; the other kinds start at
        // the split and end at the merge.
        if (isLoop)
            cfg()->connect(aPort, InPort(merge2, 0));
        else
            cfg()->connect(aPort, InPort(split, 0));
        for (int j = 0; j < merge->numInEdges(); ++j) {
            int outPort = 0;
            Region* child = branchChild(aRegion, j, outPort);
            if (isLoop && j == 0) {
                // The way in from before the loop, joined above.
                PSSA_CHECK(!child, "!child");
                continue;
            }
            OutPort p(split, outPort);
            if (child)
                p = emitRegion(child, aCone, p);
            cfg()->connect(p, InPort(merge2, j));
        }
        OutPort end(merge2, 0);
        // The selected phis line up behind the new merge. In a loop they come between the merge
        // and the exit test, so the split is joined after them.
        for (Stmt* phi : phis) {
            Stmt* c = cloneWithNewDefs(phi);
            cfg()->connect(end, InPort(c, 0));
            end = OutPort(c, 0);
        }
        if (!isLoop)
            return end;
        cfg()->connect(end, InPort(split, 0));
        renameLoopIndex(merge2);
        return OutPort(split, AbstractForExitStmt::kExitPort);
    }

    void predicatePhis() {
        if (!PSSA_CHECK(!m_phiStmts.empty(), "! m_phiStmts.empty()"))
            return;
        const bool isLoop = ForLoopRegion::isa(m_topRegion);
        // With x3 = phi(x1, x2) and y3 = phi(y1, y2) behind one if, and both read later, the chain
        // gets two ifs on the same condition, the first computing x3 and the second y3.
        for (Stmt* P : m_phiStmts) {
            Var* v = phiTarget(P);
            if (!PSSA_CHECK(v != nullptr, "outIter.hasCurrent()") || !usedAfterRegion(v))
                continue;
            SSAPhiExpr* muxE = phiOf(P);
            Stmt* split = cloneSplit(m_topRegion);
            MergeStmt* merge2 = cloneMerge(m_topRegion);
            if (!PSSA_CHECK(merge2 != nullptr, "retval"))
                return;
            const int numIns = merge2->numInEdges();
            if (!PSSA_CHECK(muxE->numInData() == numIns, "muxE->numInData() == numIns"))
                return;
            if (isLoop) {
                cfg()->connect(OutPort(merge2, 0), InPort(split, 0));
                if (!PSSA_CHECK(ForEntryStmt::isa(split->pred()), "ForLoopStmt::isa(regionSplit->pred())"))
                    return;
            }
            BitVector* opCone = createBitVector(m_coneAnalyzer.numVars(), pool());
            BitVector* fragCone = createBitVector(m_coneAnalyzer.numVars(), pool());
            // Starts from the inputs of nested conditions, which the copied splits read whatever P
            // selects.
            fragCone->copy(m_ctrlCone);
            for (int j = 0; j < numIns; ++j) {
                DerefExpr* operand = DerefExpr::cast(muxE->inData(j));
                if (!PSSA_CHECK(operand != nullptr, "DerefExpr::isa(muxE->inData(j))"))
                    continue;
                int outPort = 0;
                Region* child = branchChild(m_topRegion, j, outPort);
                OutPort port(split, outPort);
                if (isLoop && j == 0)
                    port = m_fragmentStart;
                // An operand defined by P itself, as in x2 = phi(x1, x2), is the loop's own value
                // carried round unchanged: no statement is copied for it, and the port joins the
                // merge as it is.
                if (m_predicator->m_pssa->getDef(operand) != P) {
                    VarExpr* ve = VarExpr::cast(ExprTools::skipCasts(Expr::cast(operand->inData(0))));
                    const int idx = ve ? m_coneAnalyzer.getVarIndex(ve->var()) : -1;
                    // The operand's variable and its use-def chain join the cone. Neither cone is
                    // reset between operands, so a loop's body, emitted at j == 1, is also
                    // filtered by the cone of the initial value.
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
            // The copy of P keeps its old target name, because the code after the region reads it
            // by that name. Other copied definitions of locals get new names from
            // cloneWithNewDefs().
            Stmt* phiClone = facade()->nodeFactory().cloneStmt(P);
            if (isLoop) {
                // The other loop phis the fragment needs stand in its head beside the copy of P.
                const int phiIdx = m_coneAnalyzer.getVarIndex(v);
                if (!PSSA_CHECK(phiIdx >= 0, "phiIdx >= 0")) {
                    destroyBitVector(fragCone);
                    return;
                }
                // P is already there as phiClone; left in the cone it would be copied again under
                // a new name.
                fragCone->clear_bit(phiIdx);
                // Phis go on the edge between the entry and the exit test, so they take effect in
                // every round before the test.
                Edge* head = merge2->outEdge(0);
                for (Stmt* q : m_phiStmts) {
                    const int qIdx = m_coneAnalyzer.getVarIndex(phiTarget(q));
                    if (qIdx >= 0 && fragCone->bit_is_set(qIdx))
                        cfg()->insertStmt(head, SeseStmt::cast(cloneWithNewDefs(q)));
                }
                cfg()->insertStmt(head, SeseStmt::cast(phiClone));
                m_predicator->m_outport = OutPort(split, AbstractForExitStmt::kExitPort);
                renameLoopIndex(merge2);
            } else {
                cfg()->connect(OutPort(merge2, 0), InPort(phiClone, 0));
                cfg()->connect(m_predicator->m_outport, InPort(split, 0));
                m_predicator->m_outport = OutPort(phiClone, 0);
            }
            destroyBitVector(fragCone);
            // renameUses() finds the fragment through m_fragmentStart and the new names through
            // m_newDefs, so both may be reset only after it. Clearing the names keeps the next
            // fragment from reading this one's variables.
            renameUses();
            std::fill(m_newDefs.begin(), m_newDefs.end(), nullptr);
            m_fragmentStart = m_predicator->m_outport;
        }
    }

    // Points reads in the finished fragment at the variables it defines itself. If the definition
    // of x1 was copied under a new variable, a phi operand reading x1 now reads that variable; a
    // name with no entry in m_newDefs stays as it is.
    void renameUses() {
        Stmt* first = m_fragmentStart.inPort().stmt();
        Stmt* last = m_predicator->m_outport.stmt();
        if (!PSSA_CHECK(first && last, "startPort.stmt() && endPort.stmt()"))
            return;
        std::vector<std::pair<Expr*, Var*>> swaps;
        forEachFragmentExpr(first, [&](Node* n) {
            if (DerefExpr* d = DerefExpr::cast(n)) {
                VarExpr* ve = VarExpr::cast(ExprTools::skipCasts(Expr::cast(d->inData(0))));
                const int idx = ve ? m_coneAnalyzer.getVarIndex(ve->var()) : -1;
                if (idx >= 0 && m_newDefs[idx]) {
                    swaps.push_back({d, m_newDefs[idx]});
                    return false;
                }
            }
            return true;
        });
        for (auto& [d, v] : swaps)
            d->markAndReplaceWith(facade()->derefE(v));
    }

    RegionPredicator* m_predicator;
    Region* m_topRegion;
    // Indexed by getVarIndex(): the variable that stands for an old one in the present fragment,
    // or null while the fragment hasn't written it.
    std::vector<Var*> m_newDefs;
    SSAInputConeAnalyzer m_coneAnalyzer;
    // Made in run() and destroyed by the destructor, so each fragment can start from a copy of it.
    BitVector* m_ctrlCone = nullptr;
    OutPort m_fragmentStart;
    std::vector<Stmt*> m_phiStmts;
};
} // namespace

// Returns true just for a chain, whose children visitRegion() then visits in order. The children
// of a branching region have been dealt with by the fragmenter, and visiting them again would copy
// their statements outside the branch.
bool RegionPredicator::visit(Region* aRegion) {
    if (BasicBlockRegion* b = BasicBlockRegion::cast(aRegion)) {
        for (int i = 0; i < b->numStmts(); ++i) {
            Stmt* s = b->stmt(i);
            // The copies made by the fragments stand in for the phis dropped here, and the start
            // and end statements of the graph itself stay in use.
            if (SSA::isPhiStmt(s) || StartStmt::isa(s) || EndStmt::isa(s))
                continue;
            Stmt* c = m_pssa->getFacade()->nodeFactory().cloneStmt(s);
            append(c, c);
        }
        return false;
    }
    if (ChainRegion::isa(aRegion))
        return true;
    if (IfRegion::isa(aRegion) || SwitchRegion::isa(aRegion) || ForLoopRegion::isa(aRegion)) {
        RegionFragmenter f(this, aRegion);
        f.run();
        return false;
    }
    PSSA_CHECK(false, "0");
    return false;
}

// The pool, graph and use-def data are borrowed; the destructor deletes just the facade and the
// region tree, which doit() makes in the pool.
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
        // Children are pushed last to first so that child 0 is popped first: A, B, C go on as C,
        // B, A. The chain relies on this for program order.
        for (int i = r->numChildren() - 1; i >= 0; --i)
            stack.push_back(r->child(i));
    }
}

void PredicatedSSA::doit() {
    // Gives up before anything is built, so the body stays as it was.
    if (!PSSA_CHECK(!takesAnAddress(fCfg), "no variable's address is taken"))
        return;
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
    // The chain takes the old body's place; the old body, no longer reached, goes. An empty body is
    // one edge from the start to the end: the chain goes in between, on an edge of its own to the end.
    Edge* start = fCfg->startEdge();
    Edge* end = fCfg->endEdge();
    if (start == end) {
        // Read before the redirect, which gives this one edge a new destination.
        Stmt* last = end->dst();
        const int lastIndex = end->dstInIndex();
        fCfg->redirectDst(start, predicator.m_inport.stmt(), predicator.m_inport.index());
        fCfg->connect(predicator.m_outport.stmt(), predicator.m_outport.index(), last, lastIndex);
    } else {
        fCfg->redirectDst(start, predicator.m_inport.stmt(), predicator.m_inport.index());
        fCfg->redirectSrc(end, predicator.m_outport.stmt(), predicator.m_outport.index());
    }
    // fPst was built from the old body and isn't rebuilt, so it doesn't describe the new one.
    fCfg->makeCompact();
}

// Calling this before doit() would leave the fragmenter without the phis it works from. The
// statements are collected first because removing them during the walk would disturb the node list
// being followed.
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
