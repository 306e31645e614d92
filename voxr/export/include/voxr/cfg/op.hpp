#pragma once
// Operation codes and node classes, both generated from their tables (op.def, nodeclass.def).

#include <cstdint>

namespace CG {

// Operation codes; the value space is shared with library-defined operations (e.g. CORE_RA_CSTR).
enum CoreOp : int {
#define CG_OP(code, name, cls, label, arity, dispatch) name = code,
#include "voxr/cfg/op.def"
};

inline constexpr int kFirstCoreOp = 1000;
inline constexpr int kLastCoreOp = 1162;

// The enumerator's text ("CORE_ADD"), or null for a code outside the table.
const char* opName(int aOp);
// The short printed label ("+", "matref"); "Unknown" for codes without one and outside the table.
const char* opLabel(int aOp);
// Number of in-data slots a new node of the code gets (-1 variadic, 0 outside the table).
int opArity(int aOp);

// Operation sets the library's passes share (one definition each, here).
// Codes whose own evaluation has no effect beyond its value (dead-code elimination's effect test).
bool opIsEffectFree(int aOp);
// Commutative binary operations (|, ^, &, ==, !=, +, *).
bool opIsCommutative(int aOp);
// The assignment family: plain assignments and the compound assignments.
inline constexpr bool opIsAssignment(int aOp) {
    return aOp == CORE_ASSIGN || aOp == CORE_ASSIGN_CLASSIC ||
           (aOp >= CORE_ADD_ASSIGN && aOp <= CORE_SHIFT_RIGHT_ARITH_ASSIGN);
}
// Operations whose integer overflow the overflow lowering handles.
bool opIsOverflowLowered(int aOp);
// The classic fixed-point form of a core operation (1017..1022, 1027, 1028, 1031, 1032, 1040, 1042),
// and back; 0 when there is none.
int opCoreToClassicFixpt(int aOp);
int opClassicFixptToCore(int aOp);

// Node classes. NC_Node is the root.
enum NodeClassId : std::uint8_t {
    NC_Node,
#define CG_NODE_CLASS(cls, parent, visited) NC_##cls,
#include "voxr/cfg/nodeclass.def"
    NC_NumClasses
};

namespace NodeClassDetail {
inline constexpr std::uint8_t kParent[NC_NumClasses] = {
    NC_Node,
#define CG_NODE_CLASS(cls, parent, visited) NC_##parent,
#include "voxr/cfg/nodeclass.def"
};
} // namespace NodeClassDetail

inline constexpr NodeClassId nodeClassParent(NodeClassId aClass) {
    return static_cast<NodeClassId>(NodeClassDetail::kParent[aClass]);
}

namespace NodeClassDetail {
inline constexpr int kMaxDepth = 8;
// kAncestor[c][d]: the ancestor of c at depth d (NC_Node at 0, c itself at its own depth), and
// NC_NumClasses below c's depth, so a class test is one table load however deep the tree is.
struct AncestorTable {
    std::uint8_t fAt[NC_NumClasses][kMaxDepth];
    std::uint8_t fDepth[NC_NumClasses];
};
inline constexpr AncestorTable makeAncestorTable() {
    AncestorTable t{};
    for (int c = 0; c < NC_NumClasses; ++c) {
        int depth = 0;
        for (int a = c; a != NC_Node; a = kParent[a])
            ++depth;
        if (depth >= kMaxDepth)
            throw "node class tree deeper than kMaxDepth";
        t.fDepth[c] = static_cast<std::uint8_t>(depth);
        for (int d = 0; d < kMaxDepth; ++d)
            t.fAt[c][d] = NC_NumClasses;
        for (int a = c, d = depth; d >= 0; a = kParent[a], --d)
            t.fAt[c][d] = static_cast<std::uint8_t>(a);
    }
    return t;
}
inline constexpr AncestorTable kAncestors = makeAncestorTable();
} // namespace NodeClassDetail

// True when aClass is aAncestor or lies below it in the class tree.
inline constexpr bool nodeClassDerivesFrom(NodeClassId aClass, NodeClassId aAncestor) {
    return NodeClassDetail::kAncestors.fAt[aClass][NodeClassDetail::kAncestors.fDepth[aAncestor]] == aAncestor;
}

const char* nodeClassName(NodeClassId aClass);
// The class that nodes of a built-in code are built as (NC_Expr outside the table).
NodeClassId opNodeClass(int aOp);

} // namespace CG
