// Operation and node-class tables, and the node definitions built from them.

#include "voxr/cfg/nodedef.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {

struct OpRow {
    const char* fName;
    const char* fLabel;
    NodeClassId fClass;
    int fArity;
    bool fBuiltin;
};

constexpr bool kBuiltinV = true, kBuiltinN = true, kBuiltinU = true, kBuiltinL = false;

const OpRow kOps[] = {
#define CG_OP(code, name, cls, label, arity, dispatch) {#name, label, NC_##cls, arity, kBuiltin##dispatch},
#include "voxr/cfg/op.def"
};
constexpr int kNumOps = sizeof(kOps) / sizeof(kOps[0]);
static_assert(kNumOps == kLastCoreOp - kFirstCoreOp + 1, "op.def must list every code of the range");

const OpRow* row(int aOp) {
    return aOp >= kFirstCoreOp && aOp <= kLastCoreOp ? &kOps[aOp - kFirstCoreOp] : nullptr;
}

const char* const kClassNames[NC_NumClasses] = {
    "Node",
#define CG_NODE_CLASS(cls, parent, visited) #cls,
#include "voxr/cfg/nodeclass.def"
};

CG_NodeDef makeDef(int aOp, const char* aName, NodeClassId aClass, int aArity, const char* aLabel) {
    CG_NodeDef d;
    d.fOp = aOp;
    d.fName = aName;
    d.fLabel = aLabel;
    d.fClass = aClass;
    d.fNumInData = aArity;
    const bool isStmt = nodeClassDerivesFrom(aClass, NC_Stmt);
    d.fNumOutData = isStmt ? 0 : 1;
    nodeClassEdgeCounts(aClass, d.fNumInEdges, d.fNumOutEdges);
    if (nodeClassDerivesFrom(aClass, NC_AbstractCallExpr))
        d.fFlags |= CG_NodeDef::kCallFlag;
    return d;
}

struct BuiltinDefs {
    CG_NodeDef fDefs[kNumOps];
    BuiltinDefs() {
        for (int i = 0; i < kNumOps; ++i)
            fDefs[i] =
                makeDef(kFirstCoreOp + i, kOps[i].fName, kOps[i].fClass, kOps[i].fArity, kOps[i].fLabel);
    }
};

BuiltinDefs& builtins() {
    static BuiltinDefs sDefs;
    return sDefs;
}

} // namespace

const char* opName(int aOp) {
    const OpRow* r = row(aOp);
    return r ? r->fName : nullptr;
}

const char* opLabel(int aOp) {
    const OpRow* r = row(aOp);
    return r ? r->fLabel : "Unknown";
}

int opArity(int aOp) {
    const OpRow* r = row(aOp);
    return r ? r->fArity : 0;
}

const char* nodeClassName(NodeClassId aClass) {
    return aClass < NC_NumClasses ? kClassNames[aClass] : nullptr;
}

NodeClassId opNodeClass(int aOp) {
    const OpRow* r = row(aOp);
    return r ? r->fClass : NC_Expr;
}

void nodeClassEdgeCounts(NodeClassId aClass, int& aNumIn, int& aNumOut) {
    aNumIn = aNumOut = 0;
    if (!nodeClassDerivesFrom(aClass, NC_Stmt))
        return;
    if (aClass == NC_StartStmt)
        aNumOut = 1;
    else if (aClass == NC_EndStmt)
        aNumIn = 1;
    else if (nodeClassDerivesFrom(aClass, NC_AbstractForEntryStmt) ||
             nodeClassDerivesFrom(aClass, NC_MergeStmt))
        aNumIn = 2, aNumOut = 1;
    else if (nodeClassDerivesFrom(aClass, NC_IfStmt) || nodeClassDerivesFrom(aClass, NC_AbstractForExitStmt))
        aNumIn = 1, aNumOut = 2;
    else // sese statements, switches (cases add out-ports), other statements
        aNumIn = 1, aNumOut = 1;
}

const CG_NodeDef* builtinNodeDef(int aOp) {
    const OpRow* r = row(aOp);
    return r && r->fBuiltin ? &builtins().fDefs[aOp - kFirstCoreOp] : nullptr;
}

} // namespace CG

CG_NodeDef CG_NodeDef::make(int aOp, const char* aName, CG::NodeClassId aClass, int aNumInData,
                            const char* aLabel) {
    return CG::makeDef(aOp, aName, aClass, aNumInData, aLabel);
}

CG_NodeDef* CG_NodeDef::cloneWithDifferentTypes(CG_Ctx* aCtx, const CG_NodeDef* aDef, int aNumInData,
                                                int aNumOutData) {
    CG_NodeDef* copy = new (cg_ctx_pool(aCtx)) CG_NodeDef(*aDef);
    if (aNumInData != -2)
        copy->fNumInData = aNumInData;
    if (aNumOutData != -2)
        copy->fNumOutData = aNumOutData;
    return copy;
}

void cg_ctx_register_def(CG_Ctx* aCtx, CG_NodeDef* aDef) {
    aCtx->setDef(aDef->op(), aDef);
}

int cg_node_def_nindata(const CG_NodeDef* aDef) {
    return aDef->numInData();
}
int cg_node_def_noutdata(const CG_NodeDef* aDef) {
    return aDef->numOutData();
}
int cg_node_def_ninedges(const CG_NodeDef* aDef) {
    return aDef->numInEdges();
}
int cg_node_def_noutedges(const CG_NodeDef* aDef) {
    return aDef->numOutEdges();
}
