#pragma once
// How each variable is accessed in a function, or in a segment of its graph between two edges: read,
// maybe written, read only by one value or element read, written only by one assignment. The answer is
// a property map "varProp" from each accessed variable to its flags; the caller destroys it with
// cg_prop_destroy.

#include <cstdint>
#include <vector>

#include "voxr/base/prop.hpp"

struct MemPool;
struct CG_Ctx;
struct PtrSet;

namespace CG {

class Edge;
class Fcn;
class Node;
class Var;

struct VarAccessFlags {
    std::uint8_t read = 0;
    std::uint8_t mayWrite = 0;
    std::uint8_t singleRead = 0;
    std::uint8_t singleWrite = 0;
};

// The whole body: from the start's out-edge to the end's in-edge. Null without a graph.
CG_Prop* computeVarProps(MemPool* aPool, Fcn* aFcn);
// The statements from which aLast is reached, walked from aFirst's destination; empty when aFirst is
// aLast.
CG_Prop* computeVarProps(CG_Ctx* aCtx, MemPool* aPool, Edge* aFirst, Edge* aLast);
// All zeros for a variable without an entry.
VarAccessFlags lookupVarProps(const CG_Prop* aProps, const Var* aVar);

class VarPropBuilder {
  public:
    VarPropBuilder(CG_Ctx* aCtx, MemPool* aPool) : fCtx(aCtx), fPool(aPool) {}
    VarPropBuilder(const VarPropBuilder&) = delete;
    VarPropBuilder& operator=(const VarPropBuilder&) = delete;

    CG_Prop* compute(Edge* aFirst, Edge* aLast);

    // What one occurrence of a variable does, from what consumes it: the target of an assignment is
    // written; a read through a dereference, or of an element whose address is read through one, is a
    // value or element read; anything else (an address passed on, stored, or written through) may read
    // and write.
    static VarAccessFlags accessOf(const Node* aVarExpr);
    static bool equal(const VarAccessFlags& aA, const VarAccessFlags& aB);

  private:
    bool walk(Node* aStart);
    void processOperands(Node* aStmt);
    void record(const Node* aVarExpr);

    CG_Ctx* fCtx;
    MemPool* fPool;
    CG_Prop* fProps = nullptr;
    Edge* fFirst = nullptr;
    Edge* fLast = nullptr;
    PtrSet* fVisited = nullptr;
    PtrSet* fFinished = nullptr;
    std::vector<Node*> fWork; // operand trees, reused from statement to statement
};

} // namespace CG
