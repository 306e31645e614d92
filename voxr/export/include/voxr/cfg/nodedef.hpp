#pragma once
// Node definitions: what every node of one operation shares (name, label, class, the counts of its
// data slots and control edges, a complexity weight, attribute bits). The built-in definitions come
// from op.def; library code registers definitions of its own operations with a context
// (cg_ctx_register_def), and cg_ctx_def finds the context's definition before the built-in one.

#include <cstdint>

#include "voxr/cfg/op.hpp"

struct CG_Ctx;

struct CG_NodeDef {
    static constexpr std::uint32_t kCallFlag = 1u << 28;
    static constexpr int kVariadic = -1;

    int fOp = 0;
    const char* fName = nullptr;  // operation name ("CORE_ADD"); strings outlive the definition
    const char* fLabel = nullptr; // printed label ("+"); "Unknown" when absent
    CG::NodeClassId fClass = CG::NC_Expr;
    int fNumInData = 0;  // kVariadic: slots are added as needed
    int fNumOutData = 1; // expressions 1, statements 0
    int fNumInEdges = 0; // kVariadic for merges and splits sized at creation
    int fNumOutEdges = 0;
    int fNumAux = 0;
    int fComplexity = 1;
    std::uint32_t fFlags = 0;

    int op() const { return fOp; }
    const char* name() const { return fName; }
    const char* label() const { return fLabel ? fLabel : "Unknown"; }
    CG::NodeClassId nodeClass() const { return fClass; }
    int numInData() const { return fNumInData; }
    int numOutData() const { return fNumOutData; }
    int numInEdges() const { return fNumInEdges; }
    int numOutEdges() const { return fNumOutEdges; }
    int numAux() const { return fNumAux; }
    bool isCall() const { return (fFlags & kCallFlag) != 0; }

    // A definition of a code with the class's edge counts and the table's arity, for library
    // operations; the name must live as long as the definition.
    static CG_NodeDef make(int aOp, const char* aName, CG::NodeClassId aClass, int aNumInData,
                           const char* aLabel = nullptr);
    // A copy of aDef in aCtx's pool with other in-data/out-data counts (-2 keeps the count).
    static CG_NodeDef* cloneWithDifferentTypes(CG_Ctx* aCtx, const CG_NodeDef* aDef, int aNumInData,
                                               int aNumOutData);
};

namespace CG {
// The built-in definitions, by code from kFirstCoreOp (a node keeps the number of its definition).
inline constexpr int kNumBuiltinNodeDefs = kLastCoreOp - kFirstCoreOp + 1;
extern CG_NodeDef gBuiltinNodeDefs[kNumBuiltinNodeDefs];
// Their classes beside them, for the class tests, which every walk makes.
extern NodeClassId gBuiltinNodeClasses[kNumBuiltinNodeDefs];
// The number of a definition that has none in its context (see Node::def).
inline constexpr std::uint16_t kFarNodeDef = 0xffff;
// The built-in definition of a code, or null (outside the table, or an operation library code defines).
const CG_NodeDef* builtinNodeDef(int aOp);
// Control edge counts of a class: start 0/1, end 1/0, sese 1/1, split 1/n, merge n/1, loops 2/1 and 1/2.
void nodeClassEdgeCounts(NodeClassId aClass, int& aNumIn, int& aNumOut);
} // namespace CG

// The context's definition of aOp: a registered one, else the built-in one, else null.
CG_NodeDef* cg_ctx_def(CG_Ctx* aCtx, int aOp);
// Makes aDef the context's definition of its code (it replaces a built-in one). The context does not
// own aDef; it must live as long as the nodes made from it.
void cg_ctx_register_def(CG_Ctx* aCtx, CG_NodeDef* aDef);
int cg_node_def_nindata(const CG_NodeDef* aDef);
int cg_node_def_noutdata(const CG_NodeDef* aDef);
int cg_node_def_ninedges(const CG_NodeDef* aDef);
int cg_node_def_noutedges(const CG_NodeDef* aDef);
