#pragma once
// CG::CfgDependencyFinder: every node that a set of seed nodes of one function depends on, through
// data (the definitions that reach what they read, from use-def chains) and through control (the
// branches and loop statements that decide whether they run, from a backward walk over the graph).
//
// A work-list search: seeds go into a first-in first-out queue (enqueueIfNew); run() takes each node
// out, visits it for data (visitData: the node, its operands, and the definitions reaching its
// variable reads, each definition queued as its assignment or call) and for control (visitControl:
// backward walks from the in-edges of its statement, which queue the first branch or loop statement
// they meet and go on through joins). isFound answers afterwards. Subclasses follow other kinds of
// dependence by replacing visitData or visitControl, with addDefinitions and walkBack as their tools.
//
// The walks keep their marks in the finder, not on the graph: a second finder on the same graph, or
// another walk in between, sees every control dependence again.

#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class Cfg;
class Edge;
class Fcn;
class Node;
class Stmt;
class UseDef;

class CfgDependencyFinder {
  public:
    // aUseDef must hold use-def chains of aFcn's current graph; everything the finder makes comes
    // from aPool.
    CfgDependencyFinder(MemPool* aPool, Fcn* aFcn, UseDef* aUseDef);
    virtual ~CfgDependencyFinder();
    CfgDependencyFinder(const CfgDependencyFinder&) = delete;
    CfgDependencyFinder& operator=(const CfgDependencyFinder&) = delete;

    // Queues aNode unless it is null or queued already (a node taken out may be queued again).
    void enqueueIfNew(Node* aNode);
    bool isQueued(Node* aNode) const { return fQueued.contains(aNode); }
    // Processes the queue until it is empty; may be called again after more seeding.
    void run();
    bool isFound(Node* aNode) const { return fFound.contains(aNode); }
    // Records aNode as found without visiting it; true when it was not found before.
    bool markFound(Node* aNode) { return aNode && fFound.put(aNode); }
    int numFound() const { return fFound.size(); }

    // A for-loop entry or exit, or a statement with more than one out-edge.
    static bool isControlNode(const Node* aNode);
    // A call, a multi-output call, an assignment or a virtual assignment, or a node whose value no
    // node takes (a statement).
    static bool isDefiningNode(const Node* aNode);

  protected:
    virtual void visitData(Node* aNode);
    virtual void visitControl(Node* aNode);
    // Queues the definitions that reach aNode (a variable reference or the end statement), each as the
    // assignment or call it belongs to.
    void addDefinitions(Node* aNode);
    // Walks back from aEdge to the branches and loop statements that decide whether it is taken.
    void walkBack(Edge* aEdge);

    MemPool* pool() const { return fPool; }
    Fcn* fcn() const { return fFcn; }
    Cfg* cfg() const { return fCfg; }
    UseDef* useDef() const { return fUseDef; }

  private:
    struct Cell {
        Node* fNode;
        Cell* fNext;
    };
    Node* dequeue();
    void handleBranchOrJoin(Stmt* aStmt);

    MemPool* fPool;
    Fcn* fFcn;
    Cfg* fCfg;
    UseDef* fUseDef;
    // The queue: cells from the pool, the membership set of the nodes now in it.
    IdSet<Node*> fQueued;
    Cell* fHead = nullptr;
    Cell* fTail = nullptr;
    Cell* fFreeCells = nullptr;
    IdSet<Node*> fFound;
    // Statements the backward walks passed.
    IdSet<Stmt*> fWalked;
    // Operands still to visit for data and edges still to walk back from, kept here so that deep
    // operand trees and deep nests of joins need no deep recursion.
    std::vector<Node*> fOperands;
    bool fDrainingOperands = false;
    std::vector<Edge*> fEdges;
    bool fDrainingEdges = false;
};

} // namespace CG
