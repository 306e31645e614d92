#pragma once
// The dataflow graph threads data dependences through a function's control-flow graph per variable
// set: the caller partitions the variables of interest into disjoint sets, and for every statement
// that touches a set the graph records, on each in-edge, the edge after which the set was last touched,
// and on each out-edge, the edge before which it is next touched. Single-entry single-exit regions are
// stepped over as a whole: after a region, a set it touches was last touched at its exit edge.
//
// A statement touches every set when it is the start, the end or calls a function; a branch or merge
// (not exactly one edge in and one out) touches the sets its region touches; any other statement the
// sets of the variables its operands reference. Statements that touch no set have no slots, and every
// query on them answers nothing.

#include <cstdint>
#include <vector>

#include "voxr/base/prop.hpp"

struct MemPool;
struct CG_Ctx;
struct PtrXarray_struct;

namespace CG {

class BitVector;
class Cfg;
class Edge;
class Node;
class Pst;
class Region;
class Stmt;

struct VarSetPosition {
    std::uint32_t fSetIndex;
    std::uint32_t fPosition;
};

struct NodeBlockInfo {
    std::int32_t nBlocks;         // sets the statement touches, at least 1
    std::uint32_t* varSetIndices; // nBlocks set indices, increasing
    Edge** slots;                 // nBlocks rows: one slot per in-edge, then one per out-edge
};

class DataflowGraph {
  public:
    // aVarSets holds the sets (PtrXarray_struct* each, of Var*); a variable may be in one set only. The
    // graph's tables come from aPool and live until it is destroyed.
    DataflowGraph(Cfg* aCfg, CG_Ctx* aCtx, MemPool* aPool, PtrXarray_struct* aVarSets);
    ~DataflowGraph();
    DataflowGraph(const DataflowGraph&) = delete;
    DataflowGraph& operator=(const DataflowGraph&) = delete;

    int numSets() const;
    bool touchesSet(const Node* aNode, std::uint32_t aSetIndex) const;
    // Where a variable sits (set and position); false for a variable of no set.
    bool position(const void* aVar, VarSetPosition& aOut) const;

    // Slots of in-edge aIndex and out-edge aIndex of aNode for set aSetIndex. Setters answer whether
    // the slot exists; getters give null when it does not.
    bool setInSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex, Edge* aValue);
    bool setOutSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex, Edge* aValue);
    Edge** inSlotAddress(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const;
    Edge** outSlotAddress(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const;
    Edge* inSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const;
    Edge* outSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const;
    // The statement the recorded edge comes from / leads to.
    Stmt* inSlotSource(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const;
    Stmt* outSlotDestination(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const;

  private:
    Edge** slot(const Node* aNode, int aIndex, int aOffset, std::uint32_t aSetIndex, bool aOut) const;
    const NodeBlockInfo* blockInfo(const Node* aNode) const;
    bool verifySets();
    void markRegions();
    void buildBlockInfos();
    void thread(bool aBackward);
    void setsOfOperands(Stmt* aStmt, BitVector* aInto) const;
    BitVector* regionBits(const Region* aRegion) const;
    Region* regionOf(const Node* aNode) const;

    Cfg* fCfg;
    CG_Ctx* fCtx;
    MemPool* fPool;
    PtrXarray_struct* fVarSets;
    CG_Prop* fVarIndex;   // variable -> VarSetPosition
    CG_Prop* fRegionBits; // region -> bit vector of the sets it touches
    // By statement serial (the queries are many): the block info, and the region a statement was
    // marked in.
    std::vector<NodeBlockInfo*> fNodeBlockInfo;
    std::vector<Region*> fNodeRegion;
    CG_Prop* fEntryRegion; // edge -> outermost region it enters
    CG_Prop* fExitRegion;  // edge -> outermost region it leaves
    Pst* fPst = nullptr;
    mutable std::vector<Node*> fWork; // one operand tree at a time
};

} // namespace CG
