#pragma once
// The loop analyzer's implementation object and the work records of loop finding.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {
class Cfg;
class Expr;
namespace analysis {

// A std::vector's storage from the analyzer's pool. The tables by statement index are as large as the
// function; from the heap, a large function's tables went back to the system at every teardown and were
// faulted in again by the next build, where the pool's cache keeps them for it.
template <class T> struct PoolAllocator {
    using value_type = T;
    explicit PoolAllocator(MemPool* aPool) : fPool(aPool) {}
    template <class U> PoolAllocator(const PoolAllocator<U>& aOther) : fPool(aOther.fPool) {}
    T* allocate(std::size_t aCount) { return static_cast<T*>(mempool_alloc_fast(fPool, aCount * sizeof(T))); }
    void deallocate(T* aBlock, std::size_t) { mempool_recycle(aBlock); }
    template <class U> bool operator==(const PoolAllocator<U>& aOther) const { return fPool == aOther.fPool; }
    MemPool* fPool;
};
template <class T> using PoolVector = std::vector<T, PoolAllocator<T>>;

// One back edge's loop: the statement indices of its body (the header first), in the order they were
// found, as a run of the finder's body store. Membership is asked of the finder, which marks bodies in
// an array by statement index: a run of one shared array per loop instead of a hash set or an array of
// its own, so that making and dropping some 10^5 candidates takes no blocks of the pool each.
struct LoopCand {
    LoopCand(Edge* aBackEdge, int aSrcIndex, Stmt* aHeader)
        : fBackEdge(aBackEdge), fHeader(aHeader), fSrcIndex(aSrcIndex) {}
    // The back edge's destination, kept so that the edge is not read again.
    Stmt* headerStmt() const { return fHeader; }

    Edge* fBackEdge;
    Stmt* fHeader;
    int fSrcIndex; // statement index of the back edge's source
    int fBodyStart = 0; // the body: fBodySize entries of the finder's body store from here
    int fBodySize = 0;
    int fSortedStart = -1; // the body sorted, in the finder's sorted store, made when a containment test needs it
    int fParentHdrIndex = -1;
    bool fIrreducible = false;
};

// Statement indices (positions in the topological order), depth-first numbers and the flow graph in
// statement-index form, as the graph's ordered flow gives them; the walks and the loop bodies run on
// these arrays instead of chasing statements and edges scattered over the IR's memory.
struct TopIndex {
    static constexpr unsigned char kForEntry = 1;
    static constexpr unsigned char kEnd = 2;   // the graph's end statement
    static constexpr unsigned char kEndOp = 4; // a statement of the end operation
    static constexpr unsigned char kSeen = 8;  // the depth-first walk discovered it
    static constexpr unsigned char kDone = 16; // and finished it

    // Takes what it keeps of aFlow and releases the rest.
    TopIndex(OrderedFlow& aFlow, MemPool* aPool, Stmt* aEnd);
    ~TopIndex();
    // By the statement's serial number: a plain array read instead of a hash lookup, and statements
    // near each other in the order sit near each other in the array.
    int index(Stmt* aStmt) const { return index(aStmt, aStmt->serial()); }
    // Of a statement whose serial is known, without reading the statement.
    // Only the entries of the order's statements are written: the others give no statement back.
    int index(Stmt* aStmt, unsigned aSerial) const {
        if (aSerial >= fNumSerials)
            return -1;
        int i = fSerialIndex[aSerial];
        return i >= 0 && i < fSize && fTop->get(i) == aStmt ? i : -1;
    }
    int numOut(int aSidx) const { return fSuccStart[aSidx + 1] - fSuccStart[aSidx]; }
    int numIn(int aSidx) const { return fPredStart[aSidx + 1] - fPredStart[aSidx]; }

    int* fSerialIndex; // serial -> statement index, -1 for none
    unsigned fNumSerials;
    int* fPreOrder;  // -1: not discovered
    int* fPostOrder; // -1: not finished
    Array<Stmt*>* fTop;
    MemPool* fPool;
    int fSize;
    unsigned char* fFlags; // statement index -> kForEntry, kEnd, kEndOp, kSeen, kDone
    // Out-edges by slot: those of statement i at fSuccStart[i] .. fSuccStart[i + 1] - 1 in out-port
    // order, with the destination's index (-1 for no edge or a statement outside the order).
    int* fSuccStart;
    int* fSucc;
    Edge** fSuccEdge;
    unsigned char* fBackSlot; // 1 for an edge to a statement discovered but not finished
    // In-edges by slot in in-port order: the source's index and the out-edge slot, -1 where no
    // statement of the order feeds the port (no edge, or one from outside the order).
    int* fPredStart;
    int* fPred;
    int* fPredSlot;
};

// Each for-loop header's index variable, noted while the graph's order reads the statement: the
// descriptors are made in another order, and reading the headers again then waits for memory at each.
struct IndexVarNotes final : StmtListVisitor {
    explicit IndexVarNotes(MemPool* aPool) : fNotes(PoolAllocator<Note>(aPool)) {}
    void visitListed(Stmt* aStmt, int aListed) override;
    NodeClassId listedClass() const override { return AbstractForEntryStmt::kClassId; }
    struct Note {
        Stmt* fStmt;
        Var* fVar;
        unsigned fSerial;
    };
    PoolVector<Note> fNotes;
    bool fMade = false; // false: the order was not read from the node list, and nothing was noted
};

class LoopCandFinder {
  public:
    LoopCandFinder(Fcn* aFcn, MemPool* aPool);
    ~LoopCandFinder();
    void run();
    Stmt* getStmt(int aSidx) const;
    int size() const { return fTopIndex.fSize; }
    LoopCand* loopAt(int aIndx) const;
    // A candidate's body, valid until the next candidate is made.
    std::span<const int> body(const LoopCand* aCand) const {
        return {fBodies.data() + aCand->fBodyStart, static_cast<std::size_t>(aCand->fBodySize)};
    }
    // A header's number (the order its first candidate was made in), -1 for a statement index that
    // heads no candidate.
    int headerNumber(int aIndx) const { return fCells && aIndx >= 0 && aIndx < size() ? fCells[aIndx].fHdrNum : -1; }
    // The candidate of a header index, null for none.
    LoopCand* candidateAt(int aIndx) const {
        const int num = headerNumber(aIndx);
        return num >= 0 ? const_cast<LoopCand*>(&fLoops[num]) : nullptr;
    }

    Fcn* fFcn;
    Cfg* fCfg;
    MemPool* fPool;
    IndexVarNotes fIndexVarNotes;
    OrderedFlow fFlow; // the graph's order and flow, until the index below takes them
    Array<Stmt*>* fTopological;
    TopIndex fTopIndex;
    // The tables of the headers alone are by header number: a function has far fewer loops than
    // statements, and tables by statement index were as large as the function, cleared at every build.
    // By statement index, side by side as the body walks read them together: the mark of the body that
    // holds the statement last (a fresh mark per body walk), its header number (-1 for none) and its first
    // containment entry (-1 for none). Written as the depth-first walk discovers the statement.
    struct StmtCell {
        int fMark;
        int fHdrNum;
        int fContHead;
    };
    StmtCell* fCells = nullptr;
    PoolVector<LoopCand> fLoops; // header number -> its candidate
    PoolVector<int> fLoopOrder;  // header number -> its header index
    // The header list (inner loops first), linked by header number; kListEnd is its head and end.
    static constexpr int kListEnd = -1;
    int firstListed() const { return fListFirst; }
    int nextListed(int aHdrNum) const { return fListNext[aHdrNum]; }
    // Statement index -> the index variable, for the for-loop headers only.
    Var** fIndexVarAt = nullptr;

    // The number of statements in the body of some loop.
    int numInLoops() const;
    // The header numbers in the header list's order.
    PoolVector<int> listedHeaders() const;

  private:
    void depthFirst();
    // Statement index -> whether the candidate search must look at the statement: set by the walk for
    // the ends of back edges and for loop entries, so the search does not read every statement again.
    unsigned char* fSearch = nullptr;
    long fNumBackEdges = 0; // found by the walk
    void findCandidates();
    void collectBody(LoopCand& aCand, int aHdrIndex);
    bool isAncestor(int aStmtIdx1, int aStmtIdx2) const;
    void addLoop(LoopCand& aCand, int aHdrIndex);
    void noteBodyIndex(int aStmtIdx, int aHdrNum);
    void merge(LoopCand& aInto, const LoopCand& aFrom, int aHdrNum);
    bool holdsBody(LoopCand& aOuter, const LoopCand& aInner);
    // The bodies of every candidate, each a run; a merged body is written again at the end.
    PoolVector<int> fBodies;
    PoolVector<int> fSortedBodies; // runs of bodies sorted, for the containment tests
    int fListFirst = kListEnd, fListLast = kListEnd;
    PoolVector<int> fListPrev, fListNext; // header number -> its neighbours in the header list
    PoolVector<unsigned char> fListed;    // header number -> 1 while in the header list
    void unlist(int aHdrNum);
    void listBefore(int aHdrNum, int aBefore);
    int fLastMark = -1;

    // Where a new header goes in the list depends only on the listed loops whose body holds its header.
    // They are found through, per statement index, the headers of the candidates holding it; list
    // positions compare by labels that increase along the list. So placing a loop costs the loops
    // around it, not the whole list.
    PoolVector<int> fContNext, fContHdr; // entries: next entry, header number of the candidate (fCells holds the first)
    PoolVector<std::uint64_t> fLabel;    // header number -> list-order label
    PoolVector<int> fAround;             // addLoop's work list, kept for its storage
};

// What the walk over one reference carries inward, from its outermost expression to its base.
struct AccessAttrs {
    Expr* fTopExpr = nullptr;
    AccessComponent* fNextComponent = nullptr; // not yet owned by a descriptor
    bool fIsWrite = false;
    bool fIsDimsExpr = false;
};

class LoopAnalyzerImpl : public IndexExprAnalyzer {
  public:
    LoopAnalyzerImpl(Fcn* aFcn, MemPool* aPool, ParallelOperators* aOps, UseDef* aUseDef,
                     LoopAnalyzerOptions* aOptions, ToolKit* aKit);
    ~LoopAnalyzerImpl() override;

    void analyzeDerefLeaf(Expr* aExpr, IndexingItemMap& aMap) override;
    void analyzeCompositeLeaf(Expr* aExpr, IndexingItemMap& aMap) override;
    int indexOperatorKind(Node* aNode) override;

    void analyzeLoops();
    LoopDesc* getLoopDescriptor(Stmt* aStmt);
    bool isLoopExitEdge(LoopDesc* aLoopDesc, Edge* aEdge);
    bool isLoopBackEdge(LoopDesc* aLoopDesc, Edge* aEdge);
    int collectExitEdges(LoopDesc* aLoop, Edge** aFirst);
    void analyzeLoopBounds(ForLoopDesc* aLoop);
    // The reference analysis (loopanalyzerrefs.cpp).
    using IndexExprAnalyzer::analyzeIndexSubExpr;
    void analyzeReferences(LoopDesc* aLoop);
    void analyzeNonLoopStmtRefs(Stmt* aStmt);
    AccessDescList* getAccessDescListForStmt(Stmt* aStmt);
    AccessDesc* getAccessDescForExpr(Expr* aExpr);
    IndexInfo* analyzeIndexSubExpr(Expr* aExpr);
    void accessListing(LoopDesc* aLoop, StringBuffer& aBuf, unsigned aIndent);
    bool loopBodyWillExecute(LoopDesc* aLoopDesc);
    void recordLoopFusion(ForLoopDesc* aLoop1, ForLoopDesc* aLoop2, Var* aKeptVar);
    void listing(bool aStmts, StringBuffer& aBuf, unsigned aIndent);
    std::string dotText();
    std::string loopFinderText();

    Fcn* fFcn;
    UseDef* fUdChains;
    ParallelOperators* fParallelOperators;
    PoolOwnedPtr<ToolKit> fToolKit;
    // Statement -> innermost loop: by statement index (the order and serial index of the loop
    // finding), with the changes recordLoopFusion made on top, by statement.
    LoopDesc* loopOf(Stmt* aStmt) const;
    struct IndexArrays {
        ~IndexArrays();
        Array<Stmt*>* fOrder = nullptr;
        int* fSerialIndex = nullptr;
        LoopDesc** fLoopOfIndex = nullptr;
    } fByIndex;
    unsigned fNumSerials = 0;
    int fNumIndexed = 0;
    IdMap<Stmt*, LoopDesc*> fStmtLoopMap;
    LoopDesc* fTopLoop = nullptr;
    LoopDesc* fCurrentLoop = nullptr;
    LinkedList<LoopDesc*, IdComparator<LoopDesc*>> fLoopList;
    AccessDescList* fTmpAccessList = nullptr;
    PoolOwnedPtr<IdMap<Stmt*, AccessDescList*>> fStmtAccessMap; // made by the reference analysis
    PoolOwnedPtr<IdMap<Expr*, AccessDesc*>> fExprAccessMap;
    LoopAnalyzerOptions fDefaultOptions;
    LoopAnalyzerOptions* fOptions;
    std::map<Expr*, int> fArgDispositions;
    bool fLoopsFound = false;
    // analyzeLoopBounds reads the bounds once at the loop's entry, where every variable but the indices
    // of the loops around is fixed; the reference analysis asks the use-def chains instead.
    bool fBoundsAtEntry = false;
    std::vector<Node*> fReadStack; // work stack of the read walks
    std::vector<LoopDesc*> fOutermost; // the loops without a parent, in list order

    void linkChild(LoopDesc* aParent, LoopDesc* aChild, bool aAtFront);
    // The size exponent a descriptor's statement set is made with.
    static constexpr int kLoopStmtsLog2 = 2;
    static LoopDesc* makeDescriptor(MemPool* aPool, Stmt* aHeader, bool aFor, Var* aIndexVar, int aNumStmts);

  private:
    void makeAccessMaps();
    void beginStmt(Stmt* aStmt);
    void endStmt();
    bool analyzingStmt() const { return fTmpAccessList != nullptr; }
    void readStmt(Stmt* aStmt);
    // A read walk reads every leaf it meets; under a subscript (Unrecorded) it leaves the leaves the
    // index analysis recorded and the values of variables, which that analysis classifies itself.
    enum class LeafReads { All, Unrecorded };
    void readWalk(Node* aNode, LeafReads aLeaves = LeafReads::All);
    void subscriptReads(Expr* aSubscript);
    void writeWalk(Expr* aExpr);
    void accessWalk(Expr* aExpr, AccessAttrs aAttrs);
    void accessDeref(Expr* aDeref, Expr* aOperand, AccessAttrs aAttrs);
    void matrixLevel(MatrixSubExpr* aExpr, AccessAttrs aAttrs);
    void structLevel(StructMemberExpr* aExpr, AccessAttrs aAttrs);
    void callWalk(AbstractCallExpr* aCall, bool aMultiOutput);
    void makeDescriptor(Var* aVar, AccessAttrs& aAttrs);
    void record(AccessDesc* aDesc);
    void dropComponent(AccessAttrs& aAttrs);
    void computeBoundInfos(ForLoopDesc* aLoop);
    bool isInvariant(VarExpr* aVar, LoopDesc* aLoop);
    bool compositeExprIsLoopInv(Expr* aExpr, IndexingItemMap& aMap);
    bool forwardSubstitute(Expr* aExpr, VarExpr* aVar, IndexingItemMap& aMap);
    void recordLeafRead(Expr* aExpr);
};

} // namespace analysis
} // namespace CG
