#pragma once
// CG::Cfg: the control-flow graph of one function.
//
// A graph owns a pool from which all its nodes, edges and slot arrays come; destroying the graph
// releases them at once. It keeps every node it made in one list (creation order), its start and end
// statements, its form marks (core or classic, chained) and a 64-bit modification count that every
// structural edit raises: analyses cached on a graph compare the count to know they are stale.
//
// A new graph holds a start statement joined to an end statement (startEdge()).

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "voxr/base/ctx.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace CG {

class Region;
struct NodeAuxTable;

// What a graph's pool holds for it, in bytes as the pool counts them (headers and rounding included).
struct CfgMemory {
    unsigned long long fNodes = 0, fSlots = 0, fAux = 0, fPorts = 0, fEdges = 0;
    unsigned long long fNumNodes = 0, fNumEdges = 0;
    unsigned long long fClassBytes[NC_NumClasses] = {};
    unsigned long long fClassCount[NC_NumClasses] = {};
    unsigned long long total() const { return fNodes + fSlots + fAux + fPorts + fEdges; }
};

// The whole graph's topological order with what a walk over its flow reads of each statement, by
// position in the order (the flow in index form), so that such a walk need not read the statements and
// edges again. Every array comes from the pool given; release() recycles them, but not the order.
// Handed each statement of the node list, marked ones too, as a walk over the list reads it; aListed
// counts the statements listed before it.
class StmtListVisitor {
  public:
    virtual void visitListed(Stmt* aStmt, int aListed) = 0;
    // A visitor that wants them is handed each variable expression of the list too, in list order.
    virtual bool wantsVarExprs() const { return false; }
    virtual void visitVarExpr(Node*) {}
    // A visitor whose caller never reads the flow's fPosBySerial answers false: the flow then has none
    // (fNumSerials 0), and a table by serial of every node need not be made.
    virtual bool wantsPosBySerial() const { return true; }
    // A visitor that needs only the statements of one class (and of those below it) says which: it is
    // handed no others, and aListed still counts every statement.
    virtual NodeClassId listedClass() const { return NC_Stmt; }
    // A visitor whose caller takes none of the flow's arrays for its own, only reads them and releases
    // the flow, answers true: a small flow may then lie in one block.
    virtual bool releasesFlowWhole() const { return false; }

  protected:
    ~StmtListVisitor() = default;
};

struct OrderedFlow {
    Array<Stmt*>* fOrder = nullptr; // as Cfg::topological gives it
    int fSize = 0;
    const CG_NodeDef** fDef = nullptr; // by position: the statement's definition
    unsigned* fSerial = nullptr;
    int* fNumIn = nullptr; // fSize + 1 entries, the last one free for a taker's prefix sums
    // Out-port k of the statement at position i is slot fSuccStart[i] + k (fSuccStart has fSize + 1
    // entries): its edge (null for an open port), the destination's position and in-port (-1, -1 for
    // none).
    int* fSuccStart = nullptr;
    Edge** fSuccEdge = nullptr;
    int* fSucc = nullptr;
    int* fSuccPort = nullptr;
    // Serial -> position, fNumSerials entries. Only the entries of the order's statements are sure to be
    // written (the table is as large as the whole graph, and clearing it was a pass over memory of its
    // own): read it through position(), which gives -1 for a statement outside the order.
    int* fPosBySerial = nullptr;
    unsigned fNumSerials = 0;
    bool fOneBlock = false; // the arrays by position and by slot lie in fDef's block
    int position(const Stmt* aStmt, unsigned aSerial) const {
        if (aSerial >= fNumSerials)
            return -1;
        const int p = fPosBySerial[aSerial];
        return p >= 0 && p < fSize && fOrder->get(p) == aStmt ? p : -1;
    }
    void release();
};

class Cfg : public CG_Obj {
  public:
    // A graph with its own pool of aCtx; aFcn may be null. aBodyBytes, where known, is about what the
    // nodes and edges of its body will take: a small body's pool then starts with no more room than it
    // needs (0: no idea, the room of some twenty nodes).
    static Cfg* create(CG_Ctx* aCtx, Fcn* aFcn = nullptr, std::size_t aBodyBytes = 0);
    // A body larger than this gets the room of no guess: its makers need not count further.
    static constexpr std::size_t kLargestBodyHint = 2048;
    // Destroys the graph, its nodes and edges, and its pool.
    static void destroy(Cfg* aCfg);

    CG_Ctx* ctx() const override { return fCtx; }
    const char* getTopClassName() const override { return "CG::Cfg"; }
    // The graph is the first block of its pool's home.
    MemPool* pool() const { return mempool_of_home_first(this); }
    Fcn* fcn() const { return fFcn; }
    void setFcn(Fcn* aFcn) { fFcn = aFcn; }
    // The graph's number while it lives (nodes keep it instead of the graph's address); a number is
    // given again once its graph is gone.
    std::uint32_t number() const { return fNumber; }

    // Ends.
    // The first two blocks after the record in its home (see create): found from its address.
    StartStmt* start() const { return reinterpret_cast<StartStmt*>(blockAfterRecord(0)); }
    EndStmt* end() const { return reinterpret_cast<EndStmt*>(blockAfterRecord(1)); }
    Edge* startEdge() const { return start()->outEdge(0); }
    Edge* endEdge() const { return end()->inEdge(0); }
    bool isEmpty() const { return startEdge() && startEdge()->dst() == end(); }

    // Node list.
    Node* firstNode() const { return endOfList(fFirstLink); }
    Node* lastNode() const { return endOfList(fLastLink); }
    Node* nodesTail() const { return lastNode(); }
    int numNodes() const { return fNumNodes; }
    // False while the graph never made a check node: then it holds none, and searches for one may stop.
    bool madeCheck() const { return fMadeCheck; }
    // Puts the node list in the order of aNodes, which must hold every node of the graph exactly once;
    // otherwise it reports, changes nothing and returns false. The new order counts as an edit.
    bool relinkNodeList(Node* const* aNodes, int aCount);

    // Creation. A node of a code gets the context's definition of it (see cg_ctx_def); null when the
    // code has none. createNode(def) builds the C++ class of the definition's class.
    Node* createNode(int aOp);
    Node* createNode(const CG_NodeDef* aDef);
    template <class T> T* create(int aOp) { return T::cast(createNode(aOp)); }
    // A node of aOp that takes aOld's place: its block, its serial and place in the list, and the slot
    // of its consumer; the operands aOld held are left without a consumer, and aOld (its tags and
    // auxiliary words with it) is gone. For a replacement of a node the caller drops, which then lies
    // beside the nodes it joins instead of in a chunk far from them. Null, with aOld untouched, where
    // the new node's class needs another block size, or aOld is a statement.
    Node* createNodeInPlaceOf(Node* aOld, int aOp);
    // The same with the definition the caller has looked up already (not null).
    Node* createNodeInPlaceOf(Node* aOld, const CG_NodeDef* aDef);
    // A merge with aNumIn in-ports; a switch grows its out-ports with its cases.
    MergeStmt* createMerge(int aNumIn);
    CheckExpr* createCheck(int aCheckKind);

    // Edges. connect requires both ports free and in range (else reports and returns null).
    Edge* connect(Stmt* aSrc, int aSrcIndex, Stmt* aDst, int aDstIndex);
    Edge* connect(const OutPort& aFrom, const InPort& aTo) {
        return connect(aFrom.stmt(), aFrom.index(), aTo.stmt(), aTo.index());
    }
    void disconnect(Edge* aEdge);
    // Makes aEdge leave aNewSrc's out-port / enter aNewDst's in-port instead.
    void redirectSrc(Edge* aEdge, Stmt* aNewSrc, int aSrcIndex);
    void redirectDst(Edge* aEdge, Stmt* aNewDst, int aDstIndex);

    // Editing. insertStmt places a free statement on an edge; the edge keeps its destination and
    // becomes the statement's out-edge, so statements inserted on one edge one after another stand in
    // the order of insertion. appendStmt inserts before the end statement.
    void insertStmt(Edge* aEdge, SeseStmt* aStmt);
    void appendStmt(SeseStmt* aStmt);
    // Takes a statement out of the flow, joining its predecessor to its successor, and marks it (and so
    // its operands) for deletion.
    void removeStmt(SeseStmt* aStmt);
    // Takes a statement out of the flow as removeStmt does and frees it, with the operand trees it holds,
    // at once: nothing of it waits for a compaction.
    void eraseStmt(SeseStmt* aStmt);
    // eraseStmt on each of aStmts in turn, for an editor that takes out at once what it put in: their
    // trees are all the nodes listed after aLastKept (null: all nodes), as when it made them after that
    // node and edited nothing since. The list then gives up that tail in one cut instead of node by
    // node. The claim is checked in debug builds.
    void eraseStmtsAfter(Node* aLastKept, SeseStmt* const* aStmts, std::size_t aCount);
    // Frees at once an expression that nothing holds and that holds no operand (one a builder made and
    // no longer needs), so that its memory serves the next node instead of waiting for compaction.
    // Anything else is reported and left alone.
    void discardExpr(Expr* aExpr);

    // Structured pieces placed on an edge (A -> B). Each piece joins A to its entry and its exit to B;
    // its branches or its body start empty (an edge straight to the merge or back to the loop entry),
    // ready for insertStmt on them.
    // if: out-port k (1 true, 0 false) leads to merge in-port k; *aMerge receives the merge.
    IfStmt* insertIf(Edge* aEdge, Expr* aCond, MergeStmt** aMerge = nullptr);
    // switch with one case per label: out-port k leads to merge in-port k (0 the default).
    SwitchStmt* insertSwitch(Edge* aEdge, Expr* aSelector, Expr* const* aLabels, int aNumLabels,
                             MergeStmt** aMerge = nullptr);
    // counted loop: entry (index in slot 0, range in slot 1) -> exit; exit out-port 1 is the body edge
    // back to entry in-port 1, exit out-port 0 continues to B.
    ForEntryStmt* insertFor(Edge* aEdge, Expr* aIndex, Expr* aRange);
    // while loop (flavour of an insertion loop): merge -> if; the if's out-port 1 runs the body back
    // to merge in-port 1, out-port 0 leaves. Returns the if; *aMerge receives the merge.
    IfStmt* insertWhile(Edge* aEdge, Expr* aCond, MergeStmt** aMerge = nullptr);

    // A free-standing region (its entry statement's entry in-port and its exit statement's exit
    // out-port unconnected, see Region::setEntry/setExit) placed on an edge: the edge now enters the
    // region and a new edge leaves it for the old destination. removeRegion takes a region out again,
    // joining its predecessor to its successor; its statements stay as they are, unconnected at the ends.
    void insertRegion(Edge* aEdge, Region* aRegion);
    void removeRegion(Region* aRegion);
    // Merges left with one connected in-edge pass control straight on: they are taken out of the flow
    // and marked for deletion (for-loop entries are kept). Returns how many went.
    int removeUselessMerges();
    // The same, appending the merges taken out to aTaken: all that a compaction then has to free, when
    // nothing else was left behind (compactDoomed).
    int removeUselessMerges(std::vector<Node*>& aTaken);
    // removeUselessMerges, then makeCompact; on a graph compact before, the merges taken out are all
    // there is to free, without a walk of every node.
    void makeCompactAndCollapseMergeCones();

    // Compaction: frees the nodes marked for deletion, the statements not reachable from the start,
    // and every expression not (or no longer) held by a live statement; the list keeps its order.
    void makeCompact() { makeCompact(0); }
    // The same, for a caller that has just stamped the statements reachable from the start (after its
    // last edit of the edges) with aReached: that walk is not made again. 0 makes it here.
    void makeCompact(unsigned aReached);
    void deleteMarkedNodes() { makeCompact(); }
    // The compaction of an editor that started on a compact graph (aMark: its compactionMark then) and
    // knows every node its edits left without a live statement: aRoots are the nodes it marked for
    // deletion and the statements it cut off from the start. They go with what they hold, freed as
    // makeCompact frees them and in the same order, without a walk over the rest of the graph. False,
    // with nothing done, when the graph was not compact at aMark or its list is not in creation order.
    bool compactDoomed(std::uint64_t aMark, Node* const* aRoots, std::size_t aNumRoots);
    // The compaction of an editor that started on a compact graph (aMark as above) and whose edits only
    // cut statements off from the start, marked nodes for deletion or let whole trees go: the doomed are
    // the statements no longer reached, the marked nodes and the expressions held by nothing, found in
    // one pass over the list (no expression is decided by climbing to its statement), and they go with
    // what they hold as compactDoomed frees them. False, with nothing done, as compactDoomed.
    bool compactCutOff(std::uint64_t aMark);
    // The same, and aBeforeFree is shown the doomed that pass found (what they hold not yet added)
    // before anything is freed: a caller that must know what goes need not walk the list for it too.
    // Not called when nothing was edited since aMark, nor when the answer is false.
    bool compactCutOff(std::uint64_t aMark, const std::function<void(Node* const*, std::size_t)>& aBeforeFree);
    // The same for an editor that vouches it edited no edge since aMark (it only marked nodes or let
    // trees go): every statement is still reached, so the walk from the start is not made.
    bool compactCutOff(std::uint64_t aMark, const std::function<void(Node* const*, std::size_t)>& aBeforeFree,
                       bool aEdgesKept);
    // The modification count of a graph that nothing was edited in since its last compaction, else
    // kNoCompactionMark. An editor that starts on a compact graph and frees at once whatever its edits
    // leave behind (eraseStmt, discardExpr) says so with keepCompactSince(the mark it started at): the
    // graph then counts as compact, and the next makeCompact has nothing to walk. The claim is checked
    // in debug builds.
    static constexpr std::uint64_t kNoCompactionMark = ~std::uint64_t(0);
    std::uint64_t compactionMark() const { return fModCount == fCompactAt ? fCompactAt : kNoCompactionMark; }
    void keepCompactSince(std::uint64_t aMark);
    // Whether a compaction would free anything (walks every node).
    bool hasGarbage() const;

    // Orders. topological: every statement reachable from the start, each after its predecessors
    // through forward edges (start first); the successors of a statement come in decreasing
    // out-port order (an if's true branch before its false branch, a loop body before the loop
    // exit). The array is allocated from aPool (pool delete it, or let the pool go).
    Array<Stmt*>* topological(MemPool* aPool) const;
    // The same order restricted to the statements reached from aEntry without passing aExit (which
    // is included when reached).
    Array<Stmt*>* topologicalSegment(MemPool* aPool, Stmt* aEntry, Stmt* aExit) const;
    // The same order over the statements reached from aEntry through statements aInside accepts.
    using StmtFilter = bool (*)(const Stmt* aStmt, const void* aData);
    Array<Stmt*>* topologicalWithin(MemPool* aPool, Stmt* aEntry, StmtFilter aInside,
                                    const void* aData) const;
    // Reverse of topological (end first).
    Array<Stmt*>* topologicalRev(MemPool* aPool) const;
    // topological with the flow in index form (see OrderedFlow).
    OrderedFlow topologicalFlow(MemPool* aPool) const;
    // topological read from the node list, whatever the graph's size, with aVisitor handed each listed
    // statement on the way: a caller that reads every statement's operands reads them while the list
    // walk has them at hand. *aPosOfListed (aNumListed entries, from aPool) gives each listed statement's
    // position in the order, -1 for none; aFlow, when given, gets the flow (as topologicalFlow). Null
    // when the list cannot give the order (relinked, or an edge leads outside it): the visits made count
    // for nothing then, and aFlow is left as it was.
    Array<Stmt*>* topologicalFromList(MemPool* aPool, StmtListVisitor& aVisitor, int** aPosOfListed,
                                      int* aNumListed, OrderedFlow* aFlow = nullptr) const;
    bool canOrderFromList() const { return !fRelinked; }

    // Forms.
    bool isCore() const { return fCore; }
    bool isClassic() const { return !fCore; }
    void markCore() { fCore = true, touch(); }
    void markClassic() { fCore = false, touch(); }
    bool isChained() const { return fChained; }
    void markChained(bool aOn = true) { fChained = aOn, touch(); }
    bool inSsaForm() const { return fSsa; }
    void setInSsaForm(bool aOn) { fSsa = aOn, touch(); }
    bool isEnforceCallByValue() const { return fCallByValue; }
    void markEnforceCallByValue(bool aOn) { fCallByValue = aOn; }

    // State.
    // Edits of this graph plus edits of the shared objects of its context.
    std::uint64_t modCount() const { return fModCount + (fCtx ? fCtx->sharedEdits() : 0); }
    void touch() {
        ++fModCount, fDirty = true;
        if (fCtx)
            fCtx->noteGraphEdit();
    }
    bool isDirty() const { return fDirty; }
    // The node list is in the order of creation, that of the serials, until relinkNodeList reorders it.
    bool listInCreationOrder() const { return !fRelinked; }
    bool saveDirtyState() const { return fDirty; }
    void setDirty(bool aDirty) { fDirty = aDirty; }
    // Clears the given flags (flag view) on every node.
    void clearAllNodeFlags(std::uint32_t aFlags);

    // Adds what the graph's nodes, their arrays and its edges take to aMemory.
    void addMemoryUse(CfgMemory& aMemory) const;

    // A fresh stamp for a linear walk over the nodes (see Node's walk stamp).
    unsigned newWalkStamp() const { return ++fWalkStamp; }
    static bool stamped(const Node* aNode, unsigned aStamp) { return aNode->fStamp == aStamp; }
    static void stamp(Node* aNode, unsigned aStamp) { aNode->fStamp = aStamp; }
    // Stamps the statements reachable from the start over the edges as they are now with a fresh stamp,
    // which it returns; the walk's stack comes from aTmp.
    unsigned stampReachable(MemPool* aTmp) const;

    // A definition that is no built-in one, by its number in the context's table (see Node::def), and
    // the number of aDef: kFarNodeDef when it is neither built in nor registered with the context.
    const CG_NodeDef* defByNumber(std::uint16_t aNumber) const {
        return fCtx->numbering().nodeDefsByNumber[aNumber - kNumBuiltinNodeDefs];
    }
    std::uint16_t defNumberOf(const CG_NodeDef* aDef) const {
        return aDef >= gBuiltinNodeDefs && aDef < gBuiltinNodeDefs + kNumBuiltinNodeDefs
                   ? static_cast<std::uint16_t>(aDef - gBuiltinNodeDefs)
                   : defNumberSlow(aDef);
    }

    // The type numbered aIndex in the context's table of expressions' types (see Expr::type).
    Type* typeByIndex(std::uint32_t aIndex) const { return fCtx->numbering().typesByIndex[aIndex]; }
    // The number of aType in that table, given to it when it has none.
    std::uint32_t typeIndexOf(Type* aType) const;
    // The same for the context's combinations of math modes; number 0 is the default modes.
    const MathModes& modesByIndex(std::uint8_t aIndex) const { return fCtx->numbering().modesByIndex[aIndex]; }
    std::uint8_t modesIndexOf(const MathModes& aModes) const {
        return aModes == MathModes() ? 0 : modesIndexSlow(aModes);
    }

  private:
    Cfg(CG_Ctx* aCtx, Fcn* aFcn); // in a pool of its own, its first block
    // The start's block (0) or the end's (1), each a sized block of whole 8-byte units.
    char* blockAfterRecord(int aWhich) const {
        constexpr std::size_t kRecord = (sizeof(Cfg) + 7) & ~std::size_t(7);
        constexpr std::size_t kStart = (sizeof(StartStmt) + 7) & ~std::size_t(7);
        return const_cast<char*>(reinterpret_cast<const char*>(this)) + kRecord + (aWhich ? kStart : 0);
    }
    ~Cfg() override;
    friend class Node;
    friend class Stmt;
    friend class Edge;
    void link(Node* aNode);
    void unlink(Node* aNode);
    // Links two nodes of the list to each other (or to the list's ends) across what lay between them.
    void joinAround(Node* aPrev, Node* aNext);
    void freeNode(Node* aNode);
    void freeEdge(Edge* aEdge);
    // Nodes and edges are sized blocks of the graph's pool: no block header each.
    // aAt: the block of a node of the same size that is gone (see createNodeInPlaceOf).
    template <class T> T* makeNode(const CG_NodeDef* aDef, void* aAt = nullptr);
    Node* buildNode(const CG_NodeDef* aDef, void* aAt = nullptr);
    // The block bytes buildNode takes for aDef.
    static std::size_t nodeBytes(const CG_NodeDef* aDef);
    void deleteNode(Node* aNode);
    // deleteNode with the node's class and the context's classic records told by the caller.
    void freeBlock(Node* aNode, bool aStmt, bool aNoClassic);
    // Compaction's walk that decides whether a node lives (after stampReachable), stamping the chain of
    // consumers climbed with the answer.
    static bool decideLive(Node* aNode, unsigned aReached, unsigned aLive, unsigned aDead);
    // The tag word of a node or edge (see CG_Obj::keepTagsAside), made when aMake.
    TagList** tagWord(const CG_Obj* aObj, bool aMake);
    static TagList** tagWordOf(Cfg* aCfg, const CG_Obj* aObj, bool aMake) {
        return aCfg ? aCfg->tagWord(aObj, aMake) : nullptr;
    }
    // Drops the tags of a node or edge of aCfg that is going, then frees its word: an object made later
    // at the same address starts without one.
    static void dropTagsOf(Cfg* aCfg, CG_Obj* aObj);
    Array<Stmt*>* order(MemPool* aPool, Stmt* aEntry, Stmt* aExit, StmtFilter aInside = nullptr,
                        const void* aData = nullptr) const;
    // The whole graph's order read from the node list (null when the list does not hold every
    // statement reached): what order gives from the start for graphs of kNodeListOrderMin nodes on.
    Array<Stmt*>* orderFromNodeList(MemPool* aPool, OrderedFlow* aFlow = nullptr,
                                    StmtListVisitor* aVisitor = nullptr, int** aPosOfListed = nullptr,
                                    int* aNumListed = nullptr) const;
    int* fillFlow(MemPool* aPool, OrderedFlow* aFlow, Array<Stmt*>* aOrder, const int* aPost, int aNumPost,
                  long aNumListed, const unsigned char* aKeep, const CG_NodeDef* const* aDefs,
                  const unsigned* aSerials, const int* aNumIn, const int* aOutStart, Edge* const* aEdges,
                  const int* aSucc, const int* aPorts, int* aBySerial, bool aWantTable, bool aOneBlock) const;

  public:
    static constexpr int kNodeListOrderMin = 1 << 18;

  private:

    // In the room the object's own fields leave at the end of their last word.
    bool fDirty : 1 = false;
    bool fCore : 1 = true;
    bool fChained : 1 = false;
    bool fSsa : 1 = false;
    bool fCallByValue : 1 = false;
    bool fRelinked : 1 = false;
    bool fMadeCheck : 1 = false;
    CG_Ctx* fCtx;
    Fcn* fFcn;
    // The ends of the node list as links of 32 bits, as a node links its neighbours: the distance from
    // the record in 8-byte units (0: none), and one beyond that reach kFarEnd here and the node in the
    // far links (key: the link's address). A scope of many small functions holds a record for each.
    static constexpr std::int32_t kFarEnd = INT32_MIN;
    std::int32_t fFirstLink = 0;
    std::int32_t fLastLink = 0;
    Node* endOfList(const std::int32_t& aLink) const {
        if (aLink == 0)
            return nullptr;
        if (aLink != kFarEnd) [[likely]]
            return reinterpret_cast<Node*>(reinterpret_cast<std::intptr_t>(this) + std::intptr_t(aLink) * 8);
        return farEndOfList(&aLink);
    }
    Node* farEndOfList(const std::int32_t* aLink) const;
    // Every node made sets the last: a near one inline.
    void setEndOfList(std::int32_t& aLink, Node* aTo) {
        const std::intptr_t units =
            (reinterpret_cast<std::intptr_t>(aTo) - reinterpret_cast<std::intptr_t>(this)) >> 3;
        if (aTo && aLink != kFarEnd && units == static_cast<std::int32_t>(units) && units != kFarEnd &&
            !sFarEndsForTest) [[likely]]
            aLink = static_cast<std::int32_t>(units); // nodes are 8-byte aligned, as the record
        else
            setEndOfListSlow(aLink, aTo);
    }
    void setEndOfListSlow(std::int32_t& aLink, Node* aTo);
    // For tests: every end set goes to the far links (see cg_cfg_far_list_ends_for_test).
    static inline bool sFarEndsForTest = false;
    friend void cg_cfg_far_list_ends_for_test(bool aOn);
    void setFirstNode(Node* aNode) { setEndOfList(fFirstLink, aNode); }
    void setLastNode(Node* aNode) { setEndOfList(fLastLink, aNode); }
    int fNumNodes = 0;
    unsigned fNextSerial = 1;
    mutable unsigned fWalkStamp = 0;
    std::uint32_t fNumber; // see number()
    // The first far links of the nodes (Node::kFarLink and its short form, far ports) and far list
    // neighbours (Node::kFarNeighbour), by the link's address or Node::farNeighbourKey, stay in a small
    // block made at the first: a graph that fits its home has none (most, and the record is one per
    // function), one that took a chunk a few (a node a pass made there: its two list neighbours and the
    // links between it and its consumer), and no table for them. The table (with its maps, some 700 B)
    // took a second chunk of every small function a pass gave a new node.
    static constexpr int kInlineFarLinks = 6;
    // It names the graph's table too (a word less in the record): made at the first far link or entry of the table.
    struct FarLinks {
        const void* fOf[kInlineFarLinks];
        Node* fTo[kInlineFarLinks];
        NodeAuxTable* fAuxTable;
    };
    FarLinks* fFarLinks = nullptr;
    FarLinks* madeFarLinks();
    NodeAuxTable* auxTable() const { return fFarLinks ? fFarLinks->fAuxTable : nullptr; }
    NodeAuxTable* madeAuxTable();
    std::uint16_t defNumberSlow(const CG_NodeDef* aDef) const;
    std::uint8_t modesIndexSlow(const MathModes& aModes) const;
    std::uint64_t fModCount = 0;
    std::uint64_t fCompactAt = ~std::uint64_t(0); // the count a compaction left the graph at
};

inline Type* Expr::type() const {
    const std::uint32_t index = typeIndex();
    return index ? cfg()->typeByIndex(index) : nullptr;
}
inline const MathModes& Expr::mathModes() const {
    return cfg()->modesByIndex(fModesIndex);
}
inline Type* Node::type() const {
    const Expr* e = Expr::cast(this);
    return e ? e->type() : nullptr;
}

} // namespace CG

// C-style access.
CG::Cfg* cg_cfg_create(CG_Ctx* aCtx);
void cg_cfg_destroy(CG::Cfg* aCfg);
inline CG::StartStmt* cg_cfg_start(const CG::Cfg* aCfg) {
    return aCfg->start();
}
inline CG::EndStmt* cg_cfg_end(const CG::Cfg* aCfg) {
    return aCfg->end();
}
inline CG::Edge* cg_cfg_start_edge(const CG::Cfg* aCfg) {
    return aCfg->startEdge();
}
// The size of the graph as its nodes' complexity weights summed (nodes marked for deletion left out);
// analyses scale their effort per function by it.
int cg_cfg_complexity(const CG::Cfg* aCfg);
inline bool cg_cfg_is_empty(const CG::Cfg* aCfg) {
    return aCfg->isEmpty();
}
inline bool cg_cfg_marked_as_core(const CG::Cfg* aCfg) {
    return aCfg->isCore();
}
inline void cg_cfg_make_compact(CG::Cfg* aCfg) {
    aCfg->makeCompact();
}
inline int cg_cfg_remove_useless_merge_nodes(CG::Cfg* aCfg) {
    return aCfg->removeUselessMerges();
}
inline void cg_cfg_make_compact_collapse_merge_cones(CG::Cfg* aCfg) {
    aCfg->makeCompactAndCollapseMergeCones();
}
inline void cg_cfg_clear_all_node_flags(CG::Cfg* aCfg, std::uint32_t aFlags) {
    aCfg->clearAllNodeFlags(aFlags);
}
CG::Edge* cg_edge_create(CG::Cfg* aCfg, CG::Stmt* aSrc, int aSrcIndex, CG::Stmt* aDst, int aDstIndex);
// Makes aFirst lead to aSecond's destination and frees aSecond; returns aFirst.
CG::Edge* cg_edge_connect_edges(CG::Edge* aFirst, CG::Edge* aSecond);
inline void cg_edge_disconnect(CG::Edge* aEdge) {
    if (aEdge)
        aEdge->cfg()->disconnect(aEdge);
}
inline bool cg_edge_flags_test(const CG::Edge* aEdge, std::uint32_t aFlags) {
    return aEdge->flagsTest(aFlags);
}
