// The complete assignment analysis and its virtual assignments (see newcompleteassignmentanalysis.hpp).
//
// A run: the loops are screened (for loops whose writes may be credited: no early exit, a private
// integral index), loops without indirect accesses are found together with the variables for loops
// write, statements inside irreducible loops are set apart, and every statement gets a disposition:
// HasSections (it touches a candidate), NeedsSummary (it must hold sets of its own: a join of
// different continuations, a loop header, a loop's exit or back edge source) or SkipStmt (its
// readers are sent on to the statement its one continuation reaches). Then the backward walk.
#include "krav_xform/dom_core/analysis/completeassignmentanalysis/newcompleteassignmentanalysis.hpp"

#include <cstdarg>
#include <utility>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/regularsection.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/base/timer.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/exproutputvariterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {

const char kPath[] = "dom_core/analysis/completeassignmentanalysis/newcompleteassignmentanalysis";

// NoDisp marks a statement that analyzeStmtVarUsage has not classified yet. Its loops stop before
// index 0, so the first statement of a longer function keeps it.
enum StmtDisp : int { NoDisp = -1, SkipStmt = 0, NeedsSummary = 1, HasSections = 2 };
// Selects the union that combine folds with: weak for sections that are read, strong for sections
// that are written.
enum CombineFlav : int { CombineWeak = 0, CombineStrong = 1 };

struct CaaPhase {
    const char* fName;
    double fSeconds;
};

// header() is the end mark of the list. The step to next() comes after the visit, so a visitor
// must not unlink the cell it is given.
template <class T, class F> void forEachIn(const LinkedList<T, DummyComparator>& aList, F&& aVisit) {
    for (auto* c = aList.first(); c != aList.header(); c = c->next())
        aVisit(c->value());
}
template <class F> void forEachLoop(LinkedList<LoopDesc*, IdComparator<LoopDesc*>>& aList, F&& aVisit) {
    for (auto* c = aList.first(); c != aList.header(); c = c->next())
        aVisit(c->value());
}

// virtualAssign(aVar) as a free statement; its nodes take the variable's tags (its source location).
ExprStmt* virtualAssignStmt(Fcn* aFcn, Var* aVar) {
    CoreDomainTypeChecker checker(aFcn->ctx());
    NodeFactory nf(aFcn, &checker);
    VarExpr* ref = nf.varExpr(aVar);
    VirtualAssignExpr* va = nf.virtualAssignExpr(ref);
    ExprStmt* stmt = nf.exprStmt(va);
    for (CG_Obj* n : {static_cast<CG_Obj*>(ref), static_cast<CG_Obj*>(va), static_cast<CG_Obj*>(stmt)})
        deriveTag(n, aVar);
    return stmt;
}

// Hands the condition back after reporting, so that a caller can leave the broken case instead of
// going on with it.
bool check(bool aCondition, int aLine, const char* aText) {
    if (!aCondition)
        client_assertion_failed(kPath, aLine, aText);
    return aCondition;
}

// Solves a backward data flow problem over the regular sections of the candidates. The written set
// of a statement holds what is surely written from there on without an earlier read in the way,
// the read set what may be read from there on before being overwritten. Where the written set
// covers a whole variable and nothing of it is in the read set, its old contents do not matter,
// and a virtual assignment is noted. Per-statement data sits in vectors indexed by topological
// position; the sets are made on first use and freed by reference count.
class NewCompleteAssignmentAnalysis {
  public:
    NewCompleteAssignmentAnalysis(Fcn* aFcn, const CompleteAssignmentSwitches& aSwitches);
    ~NewCompleteAssignmentAnalysis();
    NewCompleteAssignmentAnalysis(const NewCompleteAssignmentAnalysis&) = delete;
    NewCompleteAssignmentAnalysis& operator=(const NewCompleteAssignmentAnalysis&) = delete;

    // The phases and the insertion; answers the number of virtual assignments inserted.
    int runPhases();

  private:
    // Phases.
    bool initialize();
    void analyzeIndirectReadsAndLoopWrites();
    void analyzeIrreducibleLoops();
    void analyzeStmtVarUsage();
    void analyze();
    int insertPendingVirtualAssignments();

    // Statements and their sets.
    int size() const { return static_cast<int>(fDisp.size()); }
    int topologicalIndex(Stmt* aStmt) const;
    StmtDisp stmtDisp(int aIdx) const { return fDisp[static_cast<std::size_t>(aIdx)]; }
    int skipTarget(int aIdx) const { return fSkipTarget[static_cast<std::size_t>(aIdx)]; }
    RegularSectionSet* writtenSetAt(int aIdx) { return setAt(fWritten, aIdx); }
    RegularSectionSet* readSetAt(int aIdx) { return setAt(fRead, aIdx); }
    RegularSectionSet* setAt(std::vector<RegularSectionSet*>& aSets, int aIdx);
    RegularSectionSet* writtenSetOf(Stmt* aStmt) { return writtenSetAt(forwarded(aStmt)); }
    RegularSectionSet* readSetOf(Stmt* aStmt) { return readSetAt(forwarded(aStmt)); }
    int forwarded(Stmt* aStmt) const;
    void addInEdgeRef(int aIdx, int aAmount);
    void releaseInEdgeRef(int aIdx);
    void releaseOutEdge(Edge* aEdge);
    void releaseOutEdges(Stmt* aStmt);
    void retainLoopExitEdge(Edge* aEdge);
    bool isInIrreducibleLoop(Stmt* aStmt) const;
    bool isStmtProcessed(Stmt* aStmt) const;
    void markStmtProcessed(Stmt* aStmt);
    bool isLoopExcluded(LoopDesc* aLoop) const { return fExcludedLoops.contains(aLoop); }

    // Candidates.
    bool isCandidate(Var* aVar);
    bool typeHasMatrix(Type* aType);
    bool hasIndirectAccess(Stmt* aStmt);
    bool exprHasIndirectAccess(Node* aExpr, bool aWrite);
    template <class F> void forEachNode(Node* aRoot, F&& aVisit);

    // The walk.
    void processStmt(Stmt* aStmt, LoopDesc* aLoop, RegularSectionSet* aW, RegularSectionSet* aR);
    void processForLoopHeader(ForLoopDesc* aLoop, AbstractForEntryStmt* aStmt, RegularSectionSet* aW,
                              RegularSectionSet* aR);
    void processWhileLoopHeader(LoopDesc* aLoop, Stmt* aStmt, RegularSectionSet* aW, RegularSectionSet* aR);
    void propagateStmt(Stmt* aStmt, RegularSectionSet* aW, RegularSectionSet* aR, RegularSectionSet* aSuccW,
                       RegularSectionSet* aSuccR);
    void recordCompleteAssignments(Stmt* aStmt, RegularSectionSet* aW, RegularSectionSet* aR,
                                   RegularSectionSet* aSuccW);
    RegularSection* combine(RegularSectionSet* aSet, Var* aVar, CombineFlav aFlav);
    void pruneSet(RegularSectionSet* aSet);
    bool isFullAssignmentOf(Stmt* aStmt, Var* aVar) const;
    bool hasVirtualAssignOnEdge(Edge* aEdge, Var* aVar) const;
    bool coversWhole(RegularSectionList* aList);

    // Diagnostics.
    void phaseStart();
    void phaseEnd(const char* aName);
    void reportStatistics();
    void dump(StringBuffer& aOut, bool aFull);
    std::string dispositionStats() const;
    void printToOut(const char* aFormat, ...) __attribute__((format(printf, 2, 3)));

    Fcn* fFcn;
    Cfg* fCfg;
    CompleteAssignmentSwitches fSwitches;
    Ref<Alias> fAlias;
    UseDefParams fUseDefParams;
    // Held here because the loop analyzer is given just the raw pointer.
    Ref<UseDef> fUseDef;
    LoopAnalyzer fLoopAnalyzer;
    RegularSectionBuilder fSectionBuilder;
    // The loop analyzer's pool. It must be declared after fLoopAnalyzer and before the maps and
    // sets that are constructed on it.
    MemPool* fPool;
    // Owned by this object. A statement's position in it is the index into all the vectors below.
    Array<Stmt*>* fTopOrder = nullptr;
    IdMap<Stmt*, int> fTopologicalIndex;
    // Reads still to come of a statement's sets: its own in-edges, the in-edges of statements that
    // skip to it, and retained loop exits. At zero the sets are freed.
    std::vector<int> fInEdgeRef;
    std::vector<RegularSectionSet*> fWritten;
    std::vector<RegularSectionSet*> fRead;
    std::vector<StmtDisp> fDisp;
    // The statement whose sets stand in for a skipped one, or -1 for a statement that has its own.
    std::vector<int> fSkipTarget;
    std::vector<bool> fIrreducible;
    std::vector<bool> fProcessed;
    // For loops whose writes the loop entry must not credit.
    IdSet<LoopDesc*> fExcludedLoops;
    // Loops without indirect accesses, in their own statements or in a child loop. Variables from
    // other scopes are considered only inside these.
    IdSet<LoopDesc*> fCleanLoops;
    IdMap<Type*, bool> fTypeHasMatrix;
    // Filled by analyzeIndirectReadsAndLoopWrites; a variable that is not in it cannot be a
    // candidate.
    IdSet<Var*> fLoopWrittenVars;
    IdSet<Var*> fDimsReferencedVars;
    // Exit edges retained for their loop's header, released by it once.
    IdSet<Edge*> fRetainedExits;
    // Insertions wait here until the walk is over, so that edges and topological positions stay
    // valid while the sets are computed.
    std::vector<std::pair<Edge*, Var*>> fPendingVirtualAssigns;
    int fNumIrreducibleLoops = 0;
    int fNumRecorded = 0;
    int fLiveSets = 0;
    int fPeakLiveSets = 0;
    std::FILE* fOut;
    Timer fTimer{"NewCompleteAssignmentTimer"};
    std::vector<CaaPhase> fPhases;
    // One stack shared by all expression walks, including a walk started from another one's
    // visitor.
    std::vector<Node*> fWalk;
};

NewCompleteAssignmentAnalysis::NewCompleteAssignmentAnalysis(Fcn* aFcn, const CompleteAssignmentSwitches& aSwitches)
    : fFcn(aFcn), fCfg(aFcn->cfg()), fSwitches(aSwitches),
      fAlias(AnalysisManager::getAlias(aFcn, aFcn->cfg()->pool(), Alias::DefaultOptions)),
      fUseDefParams(UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode, 1024, false),
      fUseDef(AnalysisManager::getUseDef(aFcn, aFcn->cfg()->pool(), fUseDefParams)),
      fLoopAnalyzer(aFcn, nullptr, fUseDef.get(), aSwitches.fOptions), fSectionBuilder(fLoopAnalyzer),
      fPool(fLoopAnalyzer.getPool()), fTopologicalIndex(fPool), fExcludedLoops(fPool), fCleanLoops(fPool),
      fTypeHasMatrix(fPool), fLoopWrittenVars(fPool), fDimsReferencedVars(fPool), fRetainedExits(fPool),
      fOut(aSwitches.fOut ? aSwitches.fOut : stderr) {
    // The loops must be known before the phases run, as every phase asks for loop descriptors or
    // for the list of loops.
    fLoopAnalyzer.analyzeLoops();
    fTopOrder = fCfg->topological(fPool);
    const int n = fTopOrder->size();
    fInEdgeRef.resize(static_cast<std::size_t>(n));
    fWritten.assign(static_cast<std::size_t>(n), nullptr);
    fRead.assign(static_cast<std::size_t>(n), nullptr);
    fDisp.assign(static_cast<std::size_t>(n), NoDisp);
    fSkipTarget.assign(static_cast<std::size_t>(n), -1);
    fIrreducible.assign(static_cast<std::size_t>(n), false);
    fProcessed.assign(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i)
        fTopologicalIndex.put(fTopOrder->get(i), i);
    // Each in-edge stands for one predecessor that will read this statement's sets.
    // analyzeStmtVarUsage and retainLoopExitEdge add to the count later.
    for (int i = 0; i < n; ++i)
        fInEdgeRef[static_cast<std::size_t>(i)] = fTopOrder->get(i)->numInEdges();
}

NewCompleteAssignmentAnalysis::~NewCompleteAssignmentAnalysis() {
    // Sets are left over here if MaterializeSets kept them or if their count did not reach zero.
    for (std::vector<RegularSectionSet*>* sets : {&fWritten, &fRead})
        for (RegularSectionSet*& s : *sets)
            if (s)
                poolDelete(s), s = nullptr;
    if (fTopOrder)
        poolDelete(fTopOrder);
}

int NewCompleteAssignmentAnalysis::runPhases() {
    // Candidates must be written in a for loop, so a function without one has nothing to insert.
    if (!initialize())
        return 0;
    // The order matters: the candidate test needs the variables written in loops, and the
    // dispositions need the marks for irreducible loops. The walk needs both.
    analyzeIndirectReadsAndLoopWrites();
    if (fNumIrreducibleLoops != 0)
        analyzeIrreducibleLoops();
    analyzeStmtVarUsage();
    analyze();
    const int inserted = insertPendingVirtualAssignments();
    if (CompleteAssignmentStats* stats = fSwitches.fStats) {
        stats->fStatements = size();
        stats->fPeakLiveSets = fPeakLiveSets;
        stats->fPeakBytes = mempool_peak(fPool);
    }
    if (fSwitches.fDumpFile) {
        if (std::FILE* f = std::fopen(fSwitches.fDumpFile, "w")) {
            StringBuffer text;
            dump(text, true);
            std::fputs(text.asString().c_str(), f);
            std::fclose(f);
        }
    }
    if (fSwitches.fDebugFlags & (CompleteAssignmentSwitches::DumpAndReport | CompleteAssignmentSwitches::ReportOnly))
        reportStatistics();
    return inserted;
}

// ---- statements and their sets

int NewCompleteAssignmentAnalysis::topologicalIndex(Stmt* aStmt) const {
    // An unknown statement is reported and answered with -1, which callers test for before
    // indexing.
    int idx = -1;
    if (!fTopologicalIndex.get(aStmt, idx))
        client_assertion_failed(kPath, 220, "fTopologicalIndex.containsKey(aStmt)");
    return idx;
}

int NewCompleteAssignmentAnalysis::forwarded(Stmt* aStmt) const {
    const int idx = topologicalIndex(aStmt);
    if (idx < 0)
        return idx;
    // One hop is enough, since analyzeStmtVarUsage stores the final target. If statement 5 skips
    // to 6 and 6 skips to 7, both carry 7.
    const int target = skipTarget(idx);
    if (target < 0)
        return idx;
    check(stmtDisp(idx) == SkipStmt, 231, "stmtDisp(idx) == SkipStmt");
    check(stmtDisp(target) != SkipStmt, 232, "stmtDisp(idx) != SkipStmt");
    return target;
}

RegularSectionSet* NewCompleteAssignmentAnalysis::setAt(std::vector<RegularSectionSet*>& aSets, int aIdx) {
    // A count of zero means that the last reader is done and the sets are gone. Making a new one
    // then would pass off an empty set as the result.
    if (!check(aIdx >= 0 && aIdx < size() && fInEdgeRef[static_cast<std::size_t>(aIdx)] > 0, 240,
               "fInEdgeRef.containsKey(aTopIndex) && fInEdgeRef.get(aTopIndex) > 0"))
        return nullptr;
    RegularSectionSet*& s = aSets[static_cast<std::size_t>(aIdx)];
    if (!s) {
        s = new (fPool) RegularSectionSet(fPool);
        if (++fLiveSets > fPeakLiveSets)
            fPeakLiveSets = fLiveSets;
    }
    return s;
}

void NewCompleteAssignmentAnalysis::addInEdgeRef(int aIdx, int aAmount) {
    if (!check(aIdx >= 0 && aIdx < size(), 250, "fInEdgeRef.containsKey(aStmtIdx)") ||
        !check(aAmount > 0, 251, "aAmount > 0"))
        return;
    int& count = fInEdgeRef[static_cast<std::size_t>(aIdx)];
    // A count that has already dropped to zero cannot be raised again, because the sets went with
    // it.
    check(count > 0, 253, "count > 0");
    count += aAmount;
}

void NewCompleteAssignmentAnalysis::releaseInEdgeRef(int aIdx) {
    if (!check(aIdx >= 0 && aIdx < size(), 258, "fInEdgeRef.containsKey(aSuccTopIdx)"))
        return;
    int& count = fInEdgeRef[static_cast<std::size_t>(aIdx)];
    if (!check(count > 0, 261, "refCount > 0"))
        return;
    // Kept for the full dump when asked; otherwise gone once the last reader is done.
    if (--count == 0 && !(fSwitches.fDebugFlags & CompleteAssignmentSwitches::MaterializeSets)) {
        for (std::vector<RegularSectionSet*>* sets : {&fWritten, &fRead})
            if (RegularSectionSet*& s = (*sets)[static_cast<std::size_t>(aIdx)])
                poolDelete(s), s = nullptr, --fLiveSets;
    }
}

void NewCompleteAssignmentAnalysis::releaseOutEdge(Edge* aEdge) {
    if (!check(aEdge != nullptr, 270, "aOutEdge"))
        return;
    const int idx = topologicalIndex(aEdge->dst());
    if (idx < 0)
        return;
    // An edge to a skipped statement counts twice, once for the statement and once for its target.
    // This mirrors analyzeStmtVarUsage: a skipped statement with 2 in-edges adds 2 to its target,
    // and each of these edges gives 1 back.
    releaseInEdgeRef(idx);
    if (skipTarget(idx) >= 0)
        releaseInEdgeRef(skipTarget(idx));
}

void NewCompleteAssignmentAnalysis::releaseOutEdges(Stmt* aStmt) {
    for (int i = 0; i < aStmt->numOutEdges(); ++i)
        if (Edge* e = aStmt->outEdge(i))
            releaseOutEdge(e);
}

void NewCompleteAssignmentAnalysis::retainLoopExitEdge(Edge* aEdge) {
    // A statement that leaves a loop gives up its out-edges once processed, but the loop's header
    // comes later in the backward walk and still reads the sets behind the exit. The extra
    // reference bridges that gap, and the edge set keeps it to one for an edge met twice.
    if (!check(aEdge != nullptr, 286, "aLoopExitEdge") || !fRetainedExits.put(aEdge))
        return;
    const int idx = topologicalIndex(aEdge->dst());
    if (idx < 0)
        return;
    addInEdgeRef(idx, 1);
    if (skipTarget(idx) >= 0) {
        check(stmtDisp(idx) == SkipStmt, 293, "stmtDisp(succTopIndex) == SkipStmt");
        check(stmtDisp(skipTarget(idx)) != SkipStmt, 294, "stmtDisp(succTopIndex) != SkipStmt");
        addInEdgeRef(skipTarget(idx), 1);
    }
}

bool NewCompleteAssignmentAnalysis::isInIrreducibleLoop(Stmt* aStmt) const {
    int idx = 0;
    fTopologicalIndex.get(aStmt, idx);
    return fIrreducible[static_cast<std::size_t>(idx)];
}

bool NewCompleteAssignmentAnalysis::isStmtProcessed(Stmt* aStmt) const {
    int idx = -1;
    return fTopologicalIndex.get(aStmt, idx) && fProcessed[static_cast<std::size_t>(idx)];
}

void NewCompleteAssignmentAnalysis::markStmtProcessed(Stmt* aStmt) {
    if (!check(aStmt != nullptr, 310, "aStmt"))
        return;
    const int idx = topologicalIndex(aStmt);
    if (idx < 0)
        return;
    // From here on predecessors may read this statement's sets. Its own reads of its successors
    // are over, so it gives up its out-edges below.
    fProcessed[static_cast<std::size_t>(idx)] = true;
    if ((fSwitches.fDebugFlags & CompleteAssignmentSwitches::MaterializeSets) && fInEdgeRef[static_cast<std::size_t>(idx)] > 0)
        writtenSetAt(idx), readSetAt(idx);
    if (!EndStmt::isa(aStmt))
        releaseOutEdges(aStmt);
}

// ---- candidates

template <class F> void NewCompleteAssignmentAnalysis::forEachNode(Node* aRoot, F&& aVisit) {
    // The walk ends at the stack height it began with, so a visitor can start another walk on the
    // same stack without disturbing this one.
    const std::size_t base = fWalk.size();
    if (aRoot)
        fWalk.push_back(aRoot);
    while (fWalk.size() > base) {
        Node* n = fWalk.back();
        fWalk.pop_back();
        aVisit(n);
        // Operands are pushed last to first so that operand 0 is visited first, after its parent.
        for (int k = n->numInData(); k-- > 0;)
            if (Node* op = n->inData(k))
                fWalk.push_back(op);
    }
}

bool NewCompleteAssignmentAnalysis::typeHasMatrix(Type* aType) {
    if (!check(aType != nullptr, 340, "aTyp"))
        return false;
    bool known = false;
    // The answer is cached per type, as the question comes up for each variable reference in the
    // function.
    if (fTypeHasMatrix.get(aType, known))
        return known;
    bool has = MatrixType::isa(aType);
    if (StructType* st = StructType::cast(aType))
        for (int i = 0; i < st->numFields(); ++i)
            if (Type* ft = st->fieldType(i); ft && typeHasMatrix(ft))
                has = true; // every field is tested and cached: no early stop
    fTypeHasMatrix.put(aType, has);
    return has;
}

bool NewCompleteAssignmentAnalysis::isCandidate(Var* aVar) {
    // Aliased variables are out because a write or read through another name would go unnoticed.
    // The set of size queries is still growing during analyzeStmtVarUsage, so an early yes can
    // become a no; pruneSet asks again.
    if (!aVar || (fAlias.get() && fAlias->mayBeAliased(aVar)) || fDimsReferencedVars.contains(aVar))
        return false;
    if (!check(aVar->type() != nullptr, 357, "typ"))
        return false;
    return typeHasMatrix(aVar->type()) && fLoopWrittenVars.contains(aVar);
}

bool NewCompleteAssignmentAnalysis::exprHasIndirectAccess(Node* aExpr, bool aWrite) {
    bool found = false;
    // Visits after a hit return at once, so the first indirect access decides.
    forEachNode(aExpr, [&](Node* aNode) {
        if (found)
            return;
        if (AbstractCallExpr::isa(aNode)) {
            found = true;
        } else if (DerefExpr::isa(aNode)) {
            // Dereferencing a plain variable reference is direct; dereferencing a computed address
            // is not.
            found = !VarExpr::isa(aNode->inData(0));
        } else if (MatrixValExpr::isa(aNode) || MemberValExpr::isa(aNode)) {
            // An element or member read must come from a variable or a constant: the base under the
            // reads is a constant, a variable read or (a target) the variable's address.
            Node* base = aNode;
            while (MatrixValExpr::isa(base) || MemberValExpr::isa(base))
                base = base->inData(0);
            // In an assignment target the address form of a variable is accepted only for a node
            // that is its consumer's first operand, since an index expression inside the target is
            // a read.
            const bool first = aNode->outData() && aNode->outDataDstIndex() == 0;
            const bool fromVar = ExprTools::getPartiallyReferencedVar(Expr::cast(base), aWrite && first) ||
                                 ExprTools::getDerefVar(Expr::cast(base));
            found = !ExprTools::getPartiallyReferencedConst(Expr::cast(aNode)) && !fromVar;
        }
    });
    // A walk that met a call stops descending only in effect: what it found is final.
    return found;
}

bool NewCompleteAssignmentAnalysis::hasIndirectAccess(Stmt* aStmt) {
    // An assignment is split so that its left side is judged as a target and its right side as a
    // read. Operands of other statements all count as reads.
    if (ExprStmt* es = ExprStmt::cast(aStmt))
        if (AssignExpr* a = AssignExpr::cast(es->expr()))
            return exprHasIndirectAccess(a->inData(0), true) || exprHasIndirectAccess(a->inData(1), false);
    for (int k = 0; k < aStmt->numInData(); ++k)
        if (aStmt->inData(k) && exprHasIndirectAccess(aStmt->inData(k), false))
            return true;
    return false;
}

// ---- phases

bool NewCompleteAssignmentAnalysis::initialize() {
    phaseStart();
    bool sawFor = false;
    // Irreducible loops of any kind are counted here, which decides whether runPhases marks their
    // statements. The rest of the visit screens for loops only.
    forEachLoop(fLoopAnalyzer.loops(), [&](LoopDesc* aLoop) {
        if (aLoop->irreducible())
            ++fNumIrreducibleLoops;
        if (aLoop->loopType() != ForLoopType)
            return;
        sawFor = true;
        ForLoopDesc* loop = aLoop->castToForLoopDesc();
        AbstractForEntryStmt* forStmt = loop->forLoopStmt();
        LoopDesc* outermost = aLoop;
        while (outermost->parentLoop())
            outermost = outermost->parentLoop();
        // References are analyzed from the outermost loop of the nest, before the early exit
        // question is asked for this one.
        fLoopAnalyzer.analyzeReferences(outermost);
        bool exclude = fLoopAnalyzer.hasEarlyExit(loop);
        Var* index = forStmt ? forStmt->indexVar() : nullptr;
        // An index that another name can change does not tell which elements the loop writes.
        if (!index || (fAlias.get() && fAlias->mayBeAliased(index)))
            exclude = true;
        // Without an index vector made of integral start, step and end, the iterations cannot be
        // turned into a section: a loop with a step of 0.1 is excluded.
        if (!forStmt || !VectorExpr::isa(forStmt->indexVectorExpr()))
            exclude = true;
        else
            for (Expr* bound : {forStmt->indexStart(), forStmt->indexStep(), forStmt->indexEnd()})
                if (!bound || !cg_type_is_integral(bound->type()))
                    exclude = true;
        if (exclude)
            fExcludedLoops.put(aLoop);
    });
    phaseEnd("initialize");
    return sawFor;
}

void NewCompleteAssignmentAnalysis::analyzeIndirectReadsAndLoopWrites() {
    phaseStart();
    // Inner loops come before the loops around them.
    forEachLoop(fLoopAnalyzer.loops(), [&](LoopDesc* aLoop) {
        // The inner loops have already been decided, so a child missing from fCleanLoops is known
        // to have an indirect access. Leaving here also skips recording this loop's own writes.
        bool childrenClean = true;
        forEachLoop(aLoop->childLoops(), [&](LoopDesc* aChild) { childrenClean &= fCleanLoops.contains(aChild); });
        if (!childrenClean)
            return;
        bool clean = true;
        const bool isFor = aLoop->loopType() == ForLoopType;
        // The scan goes on after an indirect access is found, because a for loop's writes must be
        // collected in full.
        for (Stmt* s : aLoop->loopStmts().keys()) {
            if (clean && hasIndirectAccess(s))
                clean = false;
            if (isFor)
                for (int k = 0; k < s->numInData(); ++k)
                    forEachNode(s->inData(k), [&](Node* aNode) {
                        if (VarExpr* v = VarExpr::cast(aNode); v && v->var() && ExprOutputVarIterator::isDef(v))
                            fLoopWrittenVars.put(v->var());
                    });
        }
        if (clean)
            fCleanLoops.put(aLoop);
    });
    phaseEnd("analyzeIndirectReadsAndLoopWrites");
}

void NewCompleteAssignmentAnalysis::analyzeIrreducibleLoops() {
    phaseStart();
    forEachLoop(fLoopAnalyzer.loops(), [&](LoopDesc* aLoop) {
        if (!aLoop->irreducible())
            return;
        // Statements marked here are passed over by the walk, and a predecessor that runs into
        // them counts nothing as written behind it.
        for (Stmt* s : aLoop->loopStmts().keys()) {
            int idx = -1;
            if (fTopologicalIndex.get(s, idx))
                fIrreducible[static_cast<std::size_t>(idx)] = true;
        }
    });
    phaseEnd("analyzeIrreducibleLoops");
}

void NewCompleteAssignmentAnalysis::analyzeStmtVarUsage() {
    phaseStart();
    const int n = size();
    for (int i = n - 1; i >= 1; --i) {
        Stmt* s = fTopOrder->get(i);
        // A variable whose size is asked for keeps its shape's meaning: never a candidate.
        for (int k = 0; k < s->numInData(); ++k)
            forEachNode(s->inData(k), [&](Node* aNode) {
                if (!MatrixDimsExpr::isa(aNode))
                    return;
                Expr* op = Expr::cast(aNode->inData(0));
                // The variable may appear under the size query as an address or as a value, so
                // both forms are tried.
                if (Var* v = ExprTools::getPartiallyReferencedVar(op, true) ? ExprTools::getPartiallyReferencedVar(op, true)
                                                                             : ExprTools::getDerefVar(op))
                    fDimsReferencedVars.put(v);
            });
        // This verdict can be too generous, as a size query found further up may still rule a
        // variable out. That costs a set, not correctness, because the sections are pruned later.
        bool has = false;
        for (int k = 0; k < s->numInData() && !has; ++k)
            forEachNode(s->inData(k), [&](Node* aNode) {
                if (has)
                    return;
                if (VarExpr* v = VarExpr::cast(aNode)) {
                    if (check(v->var() != nullptr, 480, "var") && isCandidate(v->var()))
                        has = true;
                }
            });
        if (has)
            fDisp[static_cast<std::size_t>(i)] = HasSections;
    }
    if (n > 0) {
        // The end statement gets sets of its own, so a chain of skipped statements that runs to
        // the end has a target.
        Stmt* endStmt = fTopOrder->get(n - 1);
        check(endStmt->op() == CORE_END, 489, "endStmt->op() == OP::END");
        fDisp[static_cast<std::size_t>(n - 1)] = HasSections;
    }
    // Going backwards, the successors have their disposition before the statement itself, except
    // across back edges, which are settled first below.
    for (int i = n - 1; i >= 1; --i) {
        Stmt* s = fTopOrder->get(i);
        if (fDisp[static_cast<std::size_t>(i)] != NoDisp) {
            check(fDisp[static_cast<std::size_t>(i)] == HasSections, 495,
                  "!fStmtDisp.containsKey(sidx) || fStmtDisp.get(sidx) == HasSections");
            continue;
        }
        const int numOut = s->numOutEdges();
        LoopDesc* loop = fLoopAnalyzer.getLoopDescriptor(s);
        int resIdx = -1;
        StmtDisp disp = SkipStmt;
        for (int k = 0; k < numOut; ++k) {
            Edge* e = s->outEdge(k);
            if (!e)
                continue;
            // These statements need sets whatever their successors are: the header joins the loop
            // with what follows it, and at exit and back edges the walk treats the continuations
            // differently.
            if (fIrreducible[static_cast<std::size_t>(i)] ||
                (loop && (s == loop->headerStmt() || fLoopAnalyzer.isLoopExitEdge(loop, e) ||
                          fLoopAnalyzer.isLoopBackEdge(loop, e)))) {
                disp = NeedsSummary;
                break;
            }
            const int succ = topologicalIndex(e->dst());
            if (!check(succ >= 0 && stmtDisp(succ) != NoDisp, 512, "fStmtDisp.containsKey(succTopIdx)")) {
                disp = NeedsSummary;
                break;
            }
            // Taking the successor's own target keeps every stored target final.
            const int target = skipTarget(succ) >= 0 ? skipTarget(succ) : succ;
            if (resIdx == -1) {
                resIdx = target;
            } else if (target != resIdx) {
                // Two continuations end at different statements, so their sets must be merged and
                // there is no single one to forward to.
                disp = NeedsSummary;
                break;
            }
            // The successor holds sets itself. With one out-edge the statement can simply forward
            // there; a branch gets a summary instead, even if its other edge leads to the same
            // target.
            if (stmtDisp(succ) != SkipStmt) {
                disp = numOut < 2 ? SkipStmt : NeedsSummary;
                break;
            }
        }
        // A statement in an irreducible loop or a loop header without out-edges still holds its own sets.
        if (disp == SkipStmt && (resIdx == -1 || fIrreducible[static_cast<std::size_t>(i)]))
            disp = NeedsSummary;
        fDisp[static_cast<std::size_t>(i)] = disp;
        if (disp == SkipStmt) {
            // Whoever enters the skipped statement will read the target's sets, so the target must
            // outlive these in-edges as well. addInEdgeRef rejects an amount of zero, hence the
            // test.
            fSkipTarget[static_cast<std::size_t>(i)] = resIdx;
            if (s->numInEdges() > 0)
                addInEdgeRef(resIdx, s->numInEdges());
        }
    }
    phaseEnd("analyzeStmtVarUsage");
}

void NewCompleteAssignmentAnalysis::analyze() {
    phaseStart();
    if (fSwitches.fDebugFlags & CompleteAssignmentSwitches::DumpAndReport) {
        StringBuffer text;
        dump(text, false);
        printToOut("%s", text.asString().c_str());
    }
    // Backwards in topological order, so the sets of the successors are complete when a statement
    // needs them. Only back edges point to statements not yet visited.
    for (int i = size() - 1; i >= 1; --i) {
        Stmt* s = fTopOrder->get(i);
        const StmtDisp disp = stmtDisp(i);
        // Nothing is computed for these, but they must still be marked, or the references of their
        // out-edges would never be given back.
        if (fIrreducible[static_cast<std::size_t>(i)] || disp == NoDisp || disp == SkipStmt) {
            markStmtProcessed(s);
            continue;
        }
        RegularSectionSet* w = writtenSetAt(i);
        RegularSectionSet* r = readSetAt(i);
        if (!w || !r) {
            markStmtProcessed(s);
            continue;
        }
        if (disp == HasSections) {
            // Fills both sets from the statement alone; what follows it is merged in later.
            // Uncertain entries are removed from the writes but kept in the reads, as a possible
            // read is enough to forbid an assignment.
            fSectionBuilder.buildSectionsForStmt(s, *w, *r);
            pruneSet(w);
            pruneSet(r);
            // Only certain writes count.
            w->removeMayAccessEntries();
        }
        LoopDesc* loop = fLoopAnalyzer.getLoopDescriptor(s);
        // A header's out-edges lead into its own loop, so it needs the summary of the whole loop
        // rather than a plain merge of successors.
        if (loop && s == loop->headerStmt()) {
            if (AbstractForEntryStmt* fe = AbstractForEntryStmt::cast(s); fe && loop->castToForLoopDesc())
                processForLoopHeader(loop->castToForLoopDesc(), fe, w, r);
            else
                processWhileLoopHeader(loop, s, w, r);
        } else if (!EndStmt::isa(s)) {
            processStmt(s, loop, w, r);
        } else {
            markStmtProcessed(s);
        }
    }
    // Statement 0 is not walked, yet its out-edges were counted as readers, so they are given back
    // here.
    if (size() > 0)
        releaseOutEdges(fTopOrder->get(0));
    phaseEnd("analyze");
}

// ---- the walk

RegularSection* NewCompleteAssignmentAnalysis::combine(RegularSectionSet* aSet, Var* aVar, CombineFlav aFlav) {
    if (!check(aFlav == CombineWeak || aFlav == CombineStrong, 580, "aFlav == CombineWeak || aFlav == CombineStrong"))
        return nullptr;
    // Folds the variable's sections into one. A null result means that the set has none; otherwise
    // the caller owns the section and must delete it.
    RegularSectionList* list = aSet ? aSet->getSectionsForVar(aVar) : nullptr;
    if (!list)
        return nullptr;
    if (!check(!list->isEmpty(), 585, "!list->isEmpty()"))
        return nullptr;
    // Working on a clone leaves the list in the set untouched, and each intermediate result is
    // deleted once the next one exists.
    RegularSection* result = list->first()->value()->clone();
    for (auto* c = list->first()->next(); c != list->header(); c = c->next()) {
        RegularSection* next = aFlav == CombineWeak ? fSectionBuilder.weakUnion(*c->value(), *result)
                                                    : fSectionBuilder.strongUnion(*c->value(), *result);
        poolDelete(result);
        result = next;
    }
    return result;
}

void NewCompleteAssignmentAnalysis::pruneSet(RegularSectionSet* aSet) {
    if (!check(aSet != nullptr, 597, "aSet"))
        return;
    // The variables are gathered first so that the set does not change while its keys are being
    // iterated.
    IdSet<Var*> drop(fPool);
    for (Var* v : aSet->keys())
        if (!isCandidate(v))
            drop.put(v);
    if (!drop.isEmpty())
        aSet->removeEntries(drop);
}

void NewCompleteAssignmentAnalysis::processStmt(Stmt* aStmt, LoopDesc* aLoop, RegularSectionSet* aW,
                                                RegularSectionSet* aR) {
    // The successors' sets are deep copies: the successors keep theirs for their other predecessors.
    RegularSectionSet succWritten(fPool);
    RegularSectionSet succRead(fPool);
    bool first = true, leavesLoop = false, irredSucc = false;
    for (int k = 0; k < aStmt->numOutEdges(); ++k) {
        Edge* e = aStmt->outEdge(k);
        if (!e)
            continue;
        if (aLoop) {
            // The exit edge is retained even where it is not followed below, since the loop's
            // header will need the sets behind it.
            const bool exit = fLoopAnalyzer.isLoopExitEdge(aLoop, e);
            if (exit)
                retainLoopExitEdge(e);
            // The header comes later in this walk, so its sets are not ready. What the next
            // iteration does is accounted for when the header summarises the loop.
            if (fLoopAnalyzer.isLoopBackEdge(aLoop, e))
                continue;
            if (exit) {
                // The for loop's header merges in what follows the loop itself. Following the edge
                // here would mix that code into the section of a single iteration.
                if (AbstractForExitStmt::isa(aStmt))
                    continue;
                leavesLoop = true;
            }
        }
        Stmt* succ = e->dst();
        irredSucc |= isInIrreducibleLoop(succ);
        check(isStmtProcessed(succ) || irredSucc, 625, "isStmtProcessed(succ) || irredSucc");
        RegularSectionSet* sw = writtenSetOf(succ);
        RegularSectionSet* sr = readSetOf(succ);
        if (!sw || !sr)
            continue;
        // With several continuations a write counts only if all of them make it, while a read
        // counts if one of them does. The first one is copied, because intersecting with the empty
        // start value would lose everything.
        if (first) {
            succWritten = *sw;
            succRead = *sr;
        } else {
            succWritten.intersectAssign(*sw, fSectionBuilder);
            succRead.weakUnionAssign(*sr, fSectionBuilder);
        }
        first = false;
    }
    // Nothing counts as written across an exit other than the for-exit's, or into an irreducible region.
    if (leavesLoop || irredSucc)
        succWritten.clear();
    propagateStmt(aStmt, aW, aR, &succWritten, &succRead);
    markStmtProcessed(aStmt);
}

void NewCompleteAssignmentAnalysis::propagateStmt(Stmt* aStmt, RegularSectionSet* aW, RegularSectionSet* aR,
                                                  RegularSectionSet* aSuccW, RegularSectionSet* aSuccR) {
    if (!check(aW && aR, 648, "aStmtWritten && aStmtRead"))
        return;
    IdSet<Var*> vars(fPool);
    for (RegularSectionSet* s : {aW, aR, aSuccR, aSuccW})
        if (s)
            s->collectKeys(vars);
    for (Var* x : vars.keys()) {
        // Four views of one variable: read and written by this statement, read and written after
        // it. Each is a separate copy or null, deleted at the end of the round.
        RegularSection* r = combine(aR, x, CombineWeak);
        RegularSection* w = combine(aW, x, CombineStrong);
        RegularSection* sr = combine(aSuccR, x, CombineWeak);
        RegularSection* sw = combine(aSuccW, x, CombineStrong);
        bool ok = true, passReads = true;
        if (w && sr) {
            // Suppose x(1:5) is written here and x(1:10) is read later. Elements 6 to 10 still
            // need their old values, so this write is not claimed, later writes are not passed up,
            // and the reads go on upwards. Had the write covered x(1:10), the reads would end
            // here.
            if (fSectionBuilder.contains(*w, *sr)) {
                passReads = false; // the write covers everything read later
            } else {
                aW->clearSectionsForVar(x);
                ok = false;
            }
        }
        if (r && sw) {
            // If what this statement reads overlaps a later write, an assignment placed above
            // would destroy the value read here, so the later write is not passed up.
            RegularSection* both = fSectionBuilder.intersect(*r, *sw);
            if (!fSectionBuilder.isEmpty(*both))
                ok = false; // what is written later is read here first
            poolDelete(both);
        }
        if (ok) {
            // The old entry is cleared before the union is added, so the variable ends up with one
            // merged section instead of overlapping ones.
            if (w && sw) {
                aW->clearSectionsForVar(x);
                aW->addSectionForVar(x, fSectionBuilder.strongUnion(*w, *sw));
            } else if (sw) {
                aW->addSectionForVar(x, sw->clone());
            }
        }
        if (passReads) {
            // Reads are merged even when the writes were rejected, because predecessors must see
            // them to reject their own.
            if (r && sr) {
                aR->clearSectionsForVar(x);
                aR->addSectionForVar(x, fSectionBuilder.weakUnion(*r, *sr));
            } else if (sr) {
                aR->addSectionForVar(x, sr->clone());
            }
        }
        for (RegularSection* t : {r, w, sr, sw})
            if (t)
                poolDelete(t);
    }
    // The sets now describe everything from this statement on, which is what the decision needs.
    recordCompleteAssignments(aStmt, aW, aR, aSuccW);
}

bool NewCompleteAssignmentAnalysis::coversWhole(RegularSectionList* aList) {
    if (!aList)
        return false;
    // Each section is tested alone: two halves listed separately do not count as the whole
    // variable.
    for (auto* c = aList->first(); c != aList->header(); c = c->next())
        if (fSectionBuilder.coversVariableExtent(*c->value()))
            return true;
    return false;
}

bool NewCompleteAssignmentAnalysis::isFullAssignmentOf(Stmt* aStmt, Var* aVar) const {
    ExprStmt* es = ExprStmt::cast(aStmt);
    if (!es)
        return false;
    // A statement that assigns the whole variable is already a complete assignment and needs no
    // virtual one.
    if (AssignExpr* a = AssignExpr::cast(es->expr()))
        if (ExprTools::getFullyReferencedVar(Expr::cast(a->inData(0))) == aVar)
            return true;
    Expr* e = es->expr() ? skip_casts(es->expr()) : nullptr;
    if (e && e->op() == CORE_MULTI_OUTPUT_CALL) {
        MultiOutputCallExpr* call = MultiOutputCallExpr::cast(e);
        if (!check(call != nullptr, 705, "multiCall"))
            return false;
        // For a call with several outputs, a plain variable among them counts as fully assigned.
        for (int k = 0; k < call->numOutputs(); ++k)
            if (VarExpr* v = VarExpr::cast(call->inData(call->firstOutputIndex() + k)); v && v->var() == aVar)
                return true;
    }
    return false;
}

bool NewCompleteAssignmentAnalysis::hasVirtualAssignOnEdge(Edge* aEdge, Var* aVar) const {
    if (fSwitches.fNoDuplicateCheck)
        return false;
    if (!check(aEdge && aVar, 716, "aEdge && aVar"))
        return false;
    // Steps back over the run of virtual assignments that ends at the edge's source, so that
    // running the analysis again does not insert the same one twice. A different kind of statement
    // ends the search.
    for (Stmt* s = aEdge->src(); ExprStmt::isa(s); s = s->pred()) {
        Expr* e = ExprStmt::cast(s)->expr();
        if (!check(e != nullptr, 720, "e"))
            return false;
        VirtualAssignExpr* va = VirtualAssignExpr::cast(e);
        if (!va)
            return false;
        if (VarExpr* v = VarExpr::cast(va->inData(0)); v && v->var() == aVar)
            return true;
        // Above a point where control merges there is no single predecessor to go on with.
        if (s->numInEdges() != 1)
            return false;
    }
    return false;
}

void NewCompleteAssignmentAnalysis::recordCompleteAssignments(Stmt* aStmt, RegularSectionSet* aW,
                                                              RegularSectionSet* aR, RegularSectionSet* aSuccW) {
    AbstractForEntryStmt* forEntry = AbstractForEntryStmt::cast(aStmt);
    if (fSwitches.fOnlyForEntries && !forEntry)
        return;
    LoopDesc* loop = fLoopAnalyzer.getLoopDescriptor(aStmt);
    std::vector<Var*> noted;
    for (Var* x : aW->keys()) {
        // A negative limit means no limit.
        if (fSwitches.fMaxVirtualAssigns >= 0 && fNumRecorded >= fSwitches.fMaxVirtualAssigns)
            return;
        // A variable that may still be read from here on needs its old contents.
        if (aR->getSectionsForVar(x))
            continue;
        Scope* home = x->scope();
        // Variables of the local and the input/output scope belong to this function. Others
        // qualify only in a loop without indirect accesses, as such an access could reach them
        // unseen.
        const bool own = home && (home == fFcn->localScope() || home == fFcn->ioScope());
        if (!own) {
            if (!loop || !fCleanLoops.contains(loop))
                continue;
        } else if (fAlias.get() && fAlias->mayBeAliased(x)) {
            continue;
        }
        if (!x->type() || !(MatrixType::isa(x->type()) || StructType::isa(x->type())))
            continue;
        if (isFullAssignmentOf(aStmt, x))
            continue;
        if (!coversWhole(aW->getSectionsForVar(x)))
            continue;
        if (aSuccW && coversWhole(aSuccW->getSectionsForVar(x)))
            continue; // the complete assignment begins further down already
        // The edge to insert on: the loop's entry edge for a for statement, the first in-edge for
        // a statement of the SeseStmt kind. Other statements offer no edge and are passed over.
        Edge* edge = forEntry ? forEntry->loopEntryEdge() : SeseStmt::isa(aStmt) ? aStmt->inEdge(0) : nullptr;
        if (!edge)
            continue;
        if (forEntry) {
            if (!check(loop != nullptr, 765, "enclosingLoop"))
                continue;
            // A loop that is all its parent's body leaves the assignment to the parent's entry.
            ForLoopDesc* parent = loop->parentForLoop();
            if (parent && parent->loopStmts().size() == 2 && parent->childLoops().size() == 1)
                continue;
        }
        if (hasVirtualAssignOnEdge(edge, x))
            continue;
        if (!check(edge && x, 774, "aEdge && aVar"))
            continue;
        // Only noted for now; insertPendingVirtualAssignments changes the graph after the walk.
        fPendingVirtualAssigns.emplace_back(edge, x);
        ++fNumRecorded;
        noted.push_back(x);
    }
    if (forEntry) {
        if (!check(loop != nullptr, 781, "loopDesc"))
            return;
        // Inside another for loop the written sections stay, so that the outer loop's entry can be
        // judged with them.
        if (loop->parentLoop() && loop->parentLoop()->loopType() == ForLoopType)
            return;
    }
    // Clearing the sections keeps statements further up from noting the same variable again on the
    // strength of these writes.
    for (Var* x : noted)
        aW->clearSectionsForVar(x);
}

void NewCompleteAssignmentAnalysis::processForLoopHeader(ForLoopDesc* aLoop, AbstractForEntryStmt* aStmt,
                                                         RegularSectionSet* aW, RegularSectionSet* aR) {
    // Writes are credited only if the body surely runs and the loop passed the screening in
    // initialize. A loop that may run zero times may write nothing.
    const bool noCredit = fLoopAnalyzer.loopBodyWillExecute(aLoop) ? isLoopExcluded(aLoop) : true;
    Stmt* exitStmt = aStmt->succ(0);
    check(AbstractForExitStmt::isa(exitStmt), 795, "AbstractForExitStmt::isa(forLoopExitStmt)");
    if (exitStmt && !aStmt->bodyIsEmpty()) {
        check(isStmtProcessed(exitStmt), 797, "isStmtProcessed(forLoopExitStmt)");
        // The exit statement's sets summarise one iteration, as the walk has come up through the
        // body. They are expanded in place: x(i) with i from 1 to 10 becomes x(1:10).
        RegularSectionSet* xw = writtenSetOf(exitStmt);
        RegularSectionSet* xr = readSetOf(exitStmt);
        if (xw && xr) {
            // One iteration's sections become the whole loop's.
            xw->expand(aLoop, fSectionBuilder);
            xr->expand(aLoop, fSectionBuilder);
            // Reads are taken over even when writes get no credit, since a possible read must
            // still block an assignment.
            if (!noCredit)
                *aW = *xw;
            *aR = *xr;
        }
    }
    RegularSectionSet* succW = nullptr;
    RegularSectionSet* succR = nullptr;
    Stmt* loopSucc = aStmt->loopSucc();
    if (check(loopSucc != nullptr, 811, "aStmt")) {
        // What follows the loop is left out if it lies in an irreducible loop or is the header of
        // a loop around this one. That header is reached by a back edge and has no result yet, so
        // propagateStmt gets null sets.
        bool use = !isInIrreducibleLoop(loopSucc);
        for (LoopDesc* outer = aLoop->parentLoop(); outer && use; outer = outer->parentLoop())
            if (loopSucc == outer->headerStmt())
                use = false;
        if (use) {
            check(isStmtProcessed(loopSucc), 817, "isStmtProcessed(loopSucc)");
            succW = writtenSetOf(loopSucc);
            succR = readSetOf(loopSucc);
        }
    }
    propagateStmt(aStmt, aW, aR, succW, succR);
    // The sets behind the exits have been read, so the references retained for this header can go.
    // Removing the edge from the set first ensures a single release.
    for (Stmt* s : aLoop->loopStmts().keys())
        for (int k = 0; k < s->numOutEdges(); ++k)
            if (Edge* e = s->outEdge(k); e && fLoopAnalyzer.isLoopExitEdge(aLoop, e) && fRetainedExits.contains(e)) {
                fRetainedExits.remove(e);
                releaseOutEdge(e);
            }
    markStmtProcessed(aStmt);
}

void NewCompleteAssignmentAnalysis::processWhileLoopHeader(LoopDesc* aLoop, Stmt* aStmt, RegularSectionSet* aW,
                                                           RegularSectionSet* aR) {
    // Everything the body may read counts as read at the header.
    for (int k = 0; k < aStmt->numOutEdges(); ++k) {
        Stmt* succ = aStmt->succ(k);
        if (!succ)
            continue;
        check(isStmtProcessed(succ), 836, "isStmtProcessed(succ)");
        if (RegularSectionSet* sr = readSetOf(succ))
            aR->weakUnionAssign(*sr, fSectionBuilder);
    }
    // The body may not run: its writes are not credited here.
    RegularSectionSet exitWritten(fPool);
    RegularSectionSet exitRead(fPool);
    bool first = true;
    std::vector<Edge*> exits;
    for (Stmt* s : aLoop->loopStmts().keys())
        for (int k = 0; k < s->numOutEdges(); ++k)
            if (Edge* e = s->outEdge(k); e && fLoopAnalyzer.isLoopExitEdge(aLoop, e))
                exits.push_back(e);
    // Leaving through one exit or another is a choice of paths, so writes behind the exits are
    // intersected and reads united.
    for (Edge* e : exits) {
        RegularSectionSet* dw = writtenSetOf(e->dst());
        RegularSectionSet* dr = readSetOf(e->dst());
        if (dw && dr) {
            if (first) {
                exitWritten = *dw;
                exitRead = *dr;
            } else {
                exitWritten.intersectAssign(*dw, fSectionBuilder);
                exitRead.weakUnionAssign(*dr, fSectionBuilder);
            }
            first = false;
        }
        // Not every exit was retained: the header's own exit edge does not pass through
        // processStmt, and is given back with its other out-edges by markStmtProcessed.
        if (fRetainedExits.contains(e)) {
            fRetainedExits.remove(e);
            releaseOutEdge(e);
        }
    }
    // The read set already holds the loop's reads, so a write behind the loop that overlaps them
    // is not moved above it.
    propagateStmt(aStmt, aW, aR, &exitWritten, &exitRead);
    markStmtProcessed(aStmt);
}

int NewCompleteAssignmentAnalysis::insertPendingVirtualAssignments() {
    // The sets are not consulted any more, so the graph may change now.
    for (const auto& [edge, var] : fPendingVirtualAssigns)
        fCfg->insertStmt(edge, virtualAssignStmt(fFcn, var));
    fCfg->makeCompact();
    return static_cast<int>(fPendingVirtualAssigns.size());
}

// ---- diagnostics

void NewCompleteAssignmentAnalysis::phaseStart() {
    // The phases share one timer, so they must run one after the other and not nested.
    if (fSwitches.fTimePhases) {
        fTimer.reset();
        fTimer.start();
    }
}

void NewCompleteAssignmentAnalysis::phaseEnd(const char* aName) {
    if (fSwitches.fTimePhases) {
        fTimer.stop();
        fPhases.push_back({aName, fTimer.elapsedTime()});
    }
}

void NewCompleteAssignmentAnalysis::printToOut(const char* aFormat, ...) {
    std::va_list args;
    va_start(args, aFormat);
    std::vfprintf(fOut, aFormat, args);
    va_end(args);
    // Flushed at once, so the text is out even if a later step ends the program.
    std::fflush(fOut);
}

void NewCompleteAssignmentAnalysis::reportStatistics() {
    const char* name = fFcn->name() ? fFcn->name() : "_anon_";
    printToOut("fcn %s section builder stats:\n%s", name, fSectionBuilder.stats().c_str());
    for (const CaaPhase& p : fPhases)
        printToOut("fcn %s phase %s took: %1.12f seconds\n", name, p.fName, p.fSeconds);
}

std::string NewCompleteAssignmentAnalysis::dispositionStats() const {
    int counts[3] = {0, 0, 0};
    // Starts at the end and leaves out statement 0, which has no disposition in a longer function.
    for (int i = size() - 1; i >= 1; --i) {
        const StmtDisp d = stmtDisp(i);
        check(d != NoDisp, 920, "fStmtDisp.containsKey(sidx)");
        ++counts[d == HasSections ? 0 : d == NeedsSummary ? 1 : 2];
    }
    StringBuffer b;
    b.appendFormat(" + has sections: %d\n", counts[0]);
    b.appendFormat(" + needs summary: %d\n", counts[1]);
    b.appendFormat(" + skip stmt: %d\n", counts[2]);
    return b.asString();
}

void NewCompleteAssignmentAnalysis::dump(StringBuffer& aOut, bool aFull) {
    IdMap<LoopDesc*, int> number(fPool);
    auto loopNumber = [&](LoopDesc* aLoop) {
        // Loops are numbered in the order in which the listing first meets them, starting at 0.
        int n = -1;
        if (!number.get(aLoop, n)) {
            n = number.size();
            number.put(aLoop, n);
        }
        return n;
    };
    PrettyPrinter printer(fFcn->ctx(), false);
    aOut.appendFormat("\nStmts in topological order:\n");
    for (int i = 1; i < size(); ++i) {
        Stmt* s = fTopOrder->get(i);
        if (LoopDesc* loop = fLoopAnalyzer.getLoopDescriptor(s))
            aOut.appendFormat("L%2d: ", loopNumber(loop));
        else
            aOut.appendFormat("     ");
        const StmtDisp d = stmtDisp(i);
        const char* letter = d == NoDisp ? "?" : d == SkipStmt ? "S" : d == NeedsSummary ? "N" : d == HasSections ? "H" : "U";
        StringBuffer fwd;
        if (skipTarget(i) >= 0)
            fwd.appendFormat("F%d ", skipTarget(i));
        StringBuffer merge;
        if (MergeStmt::isa(s) && !AbstractForEntryStmt::isa(s))
            merge.appendFormat("merge %p", static_cast<void*>(s));
        aOut.appendFormat("S%d: D%s %s%s%s\n", i, letter, fwd.asString().c_str(), printer.stmtText(s).c_str(),
                          merge.asString().c_str());
        if (aFull) {
            // An empty set is made for a statement that has readers left but no set; asking for
            // one with a count of zero would trip the assertion in setAt. Sets already freed are
            // missing from the listing unless MaterializeSets kept them.
            const bool live = fInEdgeRef[static_cast<std::size_t>(i)] > 0;
            RegularSectionSet* w = fWritten[static_cast<std::size_t>(i)];
            RegularSectionSet* r = fRead[static_cast<std::size_t>(i)];
            if (live && !w)
                w = writtenSetAt(i);
            if (live && !r)
                r = readSetAt(i);
            if (w && w->interesting())
                aOut.appendFormat("stmt %d written(%d):\n%s", i, w->size(), w->toString(false).c_str());
            if (r && r->interesting())
                aOut.appendFormat("stmt %d read(%d):\n%s", i, r->size(), r->toString(false).c_str());
        }
    }
    aOut.appendFormat("\nLoops:\n");
    forEachLoop(fLoopAnalyzer.loops(), [&](LoopDesc* aLoop) {
        StringBuffer parent;
        if (aLoop->parentLoop()) {
            int pn = -1;
            number.get(aLoop->parentLoop(), pn);
            parent.appendFormat("P%02d: ", pn);
        } else {
            parent.appendFormat("     ");
        }
        // Looks the number up without giving out a new one, so a loop with no statement of its own
        // in the listing shows -1.
        int ln = -1;
        number.get(aLoop, ln);
        int header = -1;
        fTopologicalIndex.get(aLoop->headerStmt(), header);
        aOut.appendFormat("%sL%02d: H:%03d %s", aLoop->irreducible() ? "*" : " ", ln, header,
                          parent.asString().c_str());
        aLoop->toStringBuf(false, false, aOut, 0);
    });
    aOut.appendFormat("\n");
    if (aFull)
        aOut.appendFormat("%s", dispositionStats().c_str());
}

} // namespace

int runCompleteAssignmentAnalysis(Fcn* aFcn, const CompleteAssignmentSwitches& aSwitches) {
    if (!aFcn || !aFcn->cfg())
        return 0;
    // The analysis object lives for this one call, and its sets and topological order go with it.
    // The switches are copied, but the options they point to must last until the return.
    NewCompleteAssignmentAnalysis analysis(aFcn, aSwitches);
    return analysis.runPhases();
}

void insertVirtualAssignments(Fcn* aFcn) {
    runCompleteAssignmentAnalysis(aFcn, CompleteAssignmentSwitches());
}

void insertVirtualAssignmentsForDb4u(Fcn* aFcn) {
    LoopAnalyzerOptions options;
    // Differs from the default entry point only in running the loop analyzer with forward
    // substitution set to 0.
    options.fForwardSubstitution = 0;
    CompleteAssignmentSwitches switches;
    switches.fOptions = &options;
    runCompleteAssignmentAnalysis(aFcn, switches);
}

void insertVirtualAssignments(Scope* aScope) {
    forEachFcnOfScope(aScope, [](Fcn* aFcn) {
        // Functions without a flow graph have no edges to insert on.
        if (aFcn->cfg())
            insertVirtualAssignments(aFcn);
    });
}

void insertVirtualAssignmentBeforeFullAssignment(Stmt* aStmt) {
    ExprStmt* es = ExprStmt::cast(aStmt);
    AssignExpr* assign = es ? AssignExpr::cast(es->expr()) : nullptr;
    Var* v = assign ? ExprTools::getFullyReferencedVar(Expr::cast(assign->inData(0))) : nullptr;
    if (!v)
        return;
    // A scalar is written as a whole anyway, so it gets no virtual assignment.
    if (!check(v->type() != nullptr, 1040, "vt") || ScalarType::isa(v->type()))
        return;
    Fcn* fcn = aStmt->fcn();
    // The insertion needs an edge into the statement.
    if (!fcn || !aStmt->inEdge(0))
        return;
    LoopAnalyzerOptions options;
    options.fForwardSubstitution = 2;
    options.fCreateAccessesForScalars = true;
    {
        // The inner block ends the analyzer's life before the flow graph is changed.
        LoopAnalyzer analyzer(fcn, nullptr, nullptr, &options);
        analyzer.analyzeNonLoopStmtRefs(aStmt);
        bool reads = false;
        // In a statement like x = x + 1 the right side needs the old value, which an assignment
        // placed before it would declare dead, so nothing is inserted.
        if (AccessDescList* list = analyzer.getAccessDescListForStmt(aStmt))
            forEachIn(*list, [&](AccessDesc* aDesc) { reads |= !aDesc->isWrite() && aDesc->baseVar() == v; });
        if (reads)
            return;
    }
    // On the statement's first in-edge: the new statement runs right before it.
    fcn->cfg()->insertStmt(aStmt->inEdge(0), virtualAssignStmt(fcn, v));
}

} // namespace CG::analysis
