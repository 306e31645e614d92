#pragma once
// Depth-first orders and (post-)dominator trees of the statements of a graph.
//
// The work is done on a graph of vertex numbers with its edges in adjacency arrays, so that a pass
// that already numbers its statements (dead code elimination does) uses the same code as the
// statement-level classes below. Everything is linear in the size of the graph but for the
// dominator fixpoint, which converges in a few rounds on reducible graphs.

#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

struct MemPool;

namespace CG {

class Cfg;
class Stmt;

// Vertices 0..fSize-1; the successors of v are fSucc[fSuccStart[v] .. fSuccStart[v + 1]), its
// predecessors fPred[fPredStart[v] .. fPredStart[v + 1]); -1 stands for a missing edge.
struct IndexGraph {
    int fSize = 0;
    const int* fSuccStart = nullptr;
    const int* fSucc = nullptr;
    const int* fPredStart = nullptr;
    const int* fPred = nullptr;
};

// Post-order of the vertices that aRoot reaches, following successors (predecessors when aReverse),
// written into aOrder (room for fSize); answers how many were reached.
int graphPostOrder(const IndexGraph& aGraph, int aRoot, bool aReverse, MemPool* aPool, int* aOrder);

// Immediate dominators (post-dominators when aReverse) from the post-order graphPostOrder gave:
// aIdom[v] for each reached v, aIdom[aRoot] = aRoot, -1 for vertices not reached.
void graphImmediateDominators(const IndexGraph& aGraph, int aRoot, bool aReverse, const int* aOrder, int aReached,
                              MemPool* aPool, int* aIdom);

// Control dependence from immediate post-dominators: every vertex r on the post-dominator tree path
// from a successor of a branch b (two or more successors, with a post-dominator) up to, not including,
// aIpdom[b] depends on b. The branches of r go to aDeps[aDepStart[r] .. aDepStart[r + 1]), in
// increasing order of b; aDepStart must hold fSize + 1 zeros.
void graphControlDependence(const IndexGraph& aGraph, const int* aIpdom, GrowableArray<int>& aDepStart,
                            GrowableArray<int>& aDeps, MemPool* aPool);

// The statements of a graph that its start reaches, in reverse post-order, with the adjacency arrays
// of all live statements (numbered in the graph's node order).
class ReversePostOrder {
  public:
    ReversePostOrder(Cfg* aCfg, MemPool* aPool);
    ReversePostOrder(const ReversePostOrder&) = delete;
    ReversePostOrder& operator=(const ReversePostOrder&) = delete;

    Cfg* cfg() const { return fCfg; }
    MemPool* pool() const { return fPool; }
    // Statements reached from the start, the start first.
    int size() const { return fReached; }
    Stmt* get(int aPosition) const { return fStmts.get(fOrder.get(fReached - 1 - aPosition)); }
    // Position in the order, -1 for a statement not reached.
    int position(const Stmt* aStmt) const;

    // Vertex numbers of all live statements (-1 for none).
    int vertex(const Stmt* aStmt) const;
    Stmt* stmtOf(int aVertex) const { return fStmts.get(aVertex); }
    const IndexGraph& graph() const { return fGraph; }
    const int* postOrder() const { return fOrder.begin(); }

  private:
    Cfg* fCfg;
    MemPool* fPool;
    GrowableArray<Stmt*> fStmts;
    GrowableArray<int> fVertexBySerial;
    GrowableArray<int> fSuccStart, fSucc, fPredStart, fPred;
    GrowableArray<int> fOrder;
    GrowableArray<int> fPositionByVertex;
    IndexGraph fGraph;
    int fReached = 0;
};

// Dominators of the statements that the start reaches.
class Dominator {
  public:
    explicit Dominator(const ReversePostOrder& aOrder);
    // Over aRpo, or over an order of its own made in the graph's pool when aRpo is null.
    explicit Dominator(Cfg* aCfg, ReversePostOrder* aRpo = nullptr);
    ~Dominator();
    Dominator(const Dominator&) = delete;
    Dominator& operator=(const Dominator&) = delete;

    const ReversePostOrder& rpo() const { return *fOrder; }
    // Null for the start and for statements the start does not reach.
    Stmt* immediateDominator(const Stmt* aStmt) const;
    Stmt* iDom(const Stmt* aStmt) const { return immediateDominator(aStmt); }
    // Every path from the start to aB meets aA (a statement dominates itself); constant time.
    bool dominates(const Stmt* aA, const Stmt* aB) const;
    bool doesDominate(const Stmt* aA, const Stmt* aB) const { return dominates(aA, aB); }
    // The same by vertex numbers of the order.
    bool dominatesVertex(int aA, int aB) const;

  private:
    void build();

    const ReversePostOrder* fOrder;
    ReversePostOrder* fOwnedOrder = nullptr;
    GrowableArray<int> fIdom;
    GrowableArray<int> fPre, fPost; // entry and exit times of a walk of the dominator tree
};

// The representative of aV in a union-find forest held as parent indices (a root is its own parent);
// the path from aV then points at it, so that later finds are short. Loop nests fold each found loop
// into its head with it.
inline int unionFindRoot(int* aRep, int aV) {
    int r = aV;
    while (aRep[r] != r)
        r = aRep[r];
    while (aRep[aV] != r) {
        const int up = aRep[aV];
        aRep[aV] = r;
        aV = up;
    }
    return r;
}

// Loop nesting depth of every statement: the number of natural loops (back edges to a header that
// dominates their source; the back edges to one header make one loop) that hold it. A header belongs
// to its own loop; statements outside every loop have depth 0, statements the start does not reach -1.
class LoopDepth {
  public:
    LoopDepth(Cfg* aCfg, MemPool* aPool);
    LoopDepth(const LoopDepth&) = delete;
    LoopDepth& operator=(const LoopDepth&) = delete;

    const ReversePostOrder* rpo() const { return &fOrder; }
    const Dominator& dominator() const { return fDom; }
    int depth(const Stmt* aStmt) const;
    // The header of the innermost loop holding aStmt (aStmt itself for a header); null outside loops.
    Stmt* loopHeader(const Stmt* aStmt) const;

  private:
    ReversePostOrder fOrder;
    Dominator fDom;
    GrowableArray<int> fDepth;  // by vertex
    GrowableArray<int> fHeader; // by vertex: the innermost header's vertex, -1 outside loops
};

} // namespace CG
