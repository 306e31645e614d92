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

// The letter in the dispatch column of op.def picks one of these by token pasting. An L row gets
// fBuiltin false: its name, label, arity and class can still be looked up, but builtinNodeDef
// returns null for it.
constexpr bool kBuiltinV = true, kBuiltinN = true, kBuiltinU = true, kBuiltinL = false;

// Indexed by code minus kFirstCoreOp. The code column is dropped here, so op.def has to list its
// rows in ascending code order; the assertion below checks only their number.
const OpRow kOps[] = {
#define CG_OP(code, name, cls, label, arity, dispatch) {#name, label, NC_##cls, arity, kBuiltin##dispatch},
#include "voxr/cfg/op.def"
};
constexpr int kNumOps = sizeof(kOps) / sizeof(kOps[0]);
static_assert(kNumOps == kLastCoreOp - kFirstCoreOp + 1, "op.def must list every code of the range");

// Null for a code outside the core range; each lookup below picks its own answer for that case.
const OpRow* row(int aOp) {
    return aOp >= kFirstCoreOp && aOp <= kLastCoreOp ? &kOps[aOp - kFirstCoreOp] : nullptr;
}

// Indexed by NodeClassId, so nodeclass.def must list the classes in the order of the enum's
// values, after Node at 0.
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

// The constructor below writes one entry per row into both global arrays with no bounds check, so
// the sizes must agree.
static_assert(kNumOps == kNumBuiltinNodeDefs);

// Filled once, in place: nodes find their definition in the table by its number.
struct BuiltinDefs {
    CG_NodeDef* fDefs = gBuiltinNodeDefs;
    BuiltinDefs() {
        for (int i = 0; i < kNumOps; ++i) {
            fDefs[i] =
                makeDef(kFirstCoreOp + i, kOps[i].fName, kOps[i].fClass, kOps[i].fArity, kOps[i].fLabel);
            // A copy of the class by the same index; it has to change whenever the definition's
            // class does.
            gBuiltinNodeClasses[i] = fDefs[i].fClass;
        }
    }
};

// The first call fills both global arrays, L rows included. In this file only builtinNodeDef calls
// it, and only for a code it has a definition for.
BuiltinDefs& builtins() {
    static BuiltinDefs sDefs;
    return sDefs;
}

} // namespace

CG_NodeDef gBuiltinNodeDefs[kNumBuiltinNodeDefs];
NodeClassId gBuiltinNodeClasses[kNumBuiltinNodeDefs];

const char* opName(int aOp) {
    const OpRow* r = row(aOp);
    return r ? r->fName : nullptr;
}

const char* opLabel(int aOp) {
    const OpRow* r = row(aOp);
    return r ? r->fLabel : "Unknown";
}

// The 0 for an unknown code looks the same as a real arity of 0.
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

// Expressions have no control edges. Start and end are matched exactly, the other classes with
// whatever derives from them. In a loop header the second in-edge is the back edge.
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

// The codes are written as numbers, so renumbering op.def means changing them here and in
// opIsOverflowLowered. A code not listed counts as having effects: 1028 and 1030 give true, 1029
// false.
bool opIsEffectFree(int aOp) {
    switch (aOp) {
    case 1004:
    case 1007:
    case 1008:
    case 1009:
    case 1066:
    case 1070:
    case 1084:
    case 1085:
    case 1103:
        return true;
    default:
        return (aOp >= 1011 && aOp <= 1028) || (aOp >= 1030 && aOp <= 1035) || (aOp >= 1040 && aOp <= 1044) ||
               (aOp >= 1072 && aOp <= 1082) || (aOp >= 1091 && aOp <= 1096);
    }
}

bool opIsCommutative(int aOp) {
    // A code below CORE_BIT_OR wraps to a huge unsigned value and fails the range test, which also
    // keeps the shift in bounds. The mask has bits 0 to 4, 13 and 17 set: offset 13 shifts it to
    // 0x11, whose low bit is 1, while offset 5 gives an even number.
    const unsigned d = static_cast<unsigned>(aOp - CORE_BIT_OR);
    return d < 18 && ((0x2201Fu >> d) & 1u) != 0;
}

bool opIsOverflowLowered(int aOp) {
    return (aOp >= 1011 && aOp <= 1013) || (aOp >= 1017 && aOp <= 1023) || aOp == 1027 || aOp == 1028 ||
           (aOp >= 1031 && aOp <= 1034) || (aOp >= 1036 && aOp <= 1040) || aOp == 1042 ||
           (aOp >= 1134 && aOp <= 1138) || aOp == 1142;
}

int opCoreToClassicFixpt(int aOp) {
    // Maps by offset, so the fixed-point comparisons must keep the order of the core ones.
    if (aOp >= CORE_EQ && aOp <= CORE_GE)
        return CORE_FXP_EQ + (aOp - CORE_EQ);
    switch (aOp) {
    case CORE_ADD:
        return CORE_FXP_ADD;
    case CORE_MINUS:
        return CORE_FXP_MINUS;
    case CORE_MUL:
        return CORE_FXP_MUL;
    case CORE_DIV:
        return CORE_FXP_DIV;
    case CORE_UMINUS:
        return CORE_FXP_UMINUS;
    case CORE_CAST:
        return CORE_FXP_CAST;
    default:
        return 0;
    }
}

// Searches through the forward mapping, so the two directions cannot disagree. An operation added
// to the switch above must join this list too, or it maps one way only.
int opClassicFixptToCore(int aOp) {
    for (int core : {CORE_EQ, CORE_NE, CORE_LT, CORE_LE, CORE_GT, CORE_GE, CORE_ADD, CORE_MINUS, CORE_MUL,
                     CORE_DIV, CORE_UMINUS, CORE_CAST})
        if (opCoreToClassicFixpt(core) == aOp)
            return core;
    return 0;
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

// The copy lives in the context's pool and keeps the operation code, class and edge counts; aDef
// is unchanged. A count of -2 keeps the old one: (-2, 0) leaves the inputs and sets the outputs to
// 0, while -1 is stored as given.
CG_NodeDef* CG_NodeDef::cloneWithDifferentTypes(CG_Ctx* aCtx, const CG_NodeDef* aDef, int aNumInData,
                                                int aNumOutData) {
    CG_NodeDef* copy = new (cg_ctx_pool(aCtx)) CG_NodeDef(*aDef);
    if (aNumInData != -2)
        copy->fNumInData = aNumInData;
    if (aNumOutData != -2)
        copy->fNumOutData = aNumOutData;
    return copy;
}

// Filed under the definition's own code, which for a clone is that of its source.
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
// The count set by class: for a switch made by makeDef it is 1, however many cases a node has.
int cg_node_def_noutedges(const CG_NodeDef* aDef) {
    return aDef->numOutEdges();
}
