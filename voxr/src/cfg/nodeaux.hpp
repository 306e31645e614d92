#pragma once
// The auxiliary words of a graph's nodes and the tags of its nodes and edges, kept beside them: few have
// any. The tables and the words live in the graph's pool and go with it (a context releases its graphs
// by their pools).

#include "voxr/cfg/cfg.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

// For tests: the ends of node lists set from now on go to the far links, as for nodes beyond a link's
// reach of their graph's record.
void cg_cfg_far_list_ends_for_test(bool aOn);

struct NodeAuxWords {
    void** fWords = nullptr;
    int fCount = 0;
};

// The ends and port numbers of an edge with an end beyond a link's reach.
struct FarEdge {
    Stmt* fEnd[2] = {nullptr, nullptr};
    int fIndex[2] = {0, 0};
};

struct NodeAuxTable {
    explicit NodeAuxTable(MemPool* aPool)
        : fByNode(aPool), fTagsByObj(aPool), fFarLinks(aPool, 1), fFarSlots(aPool), fFarDefs(aPool), fFarTypes(aPool), fFarEdges(aPool) {}
    IdMap<const Node*, NodeAuxWords> fByNode;
    // The tag word of each node or edge that has tags, a sized block of the pool (so that its address
    // holds while the table grows).
    IdMap<const CG_Obj*, TagList**> fTagsByObj;
    // The node a far link points to, by the link's address (see Node::kFarLink), and a far list
    // neighbour by Node::farNeighbourKey: those that the graph's small block has no room for.
    IdMap<const void*, Node*> fFarLinks;
    // The consumer's slot of each node whose slot one byte cannot hold (see Node::kFarSlot).
    IdMap<const Node*, int> fFarSlots;
    // The definition of each node whose definition has no number (see Node::def).
    IdMap<const Node*, const CG_NodeDef*> fFarDefs;
    // The type number of each expression whose number its two bytes cannot hold (see Expr::kFarType).
    IdMap<const Node*, std::uint32_t> fFarTypes;
    IdMap<const Edge*, FarEdge> fFarEdges;
};

// A number for aCfg among the living graphs (see Cfg::number), and the number back when it goes.
std::uint32_t takeGraphNumber(Cfg* aCfg);
void giveGraphNumber(std::uint32_t aNumber);

} // namespace CG
