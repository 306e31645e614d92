#pragma once
// Operations on classic graphs: a copy of a function's graph with a copy of its io scope tree, the
// inlining of one call site by splicing a copy of the callee into the caller, and the marking of every
// statement on a cycle of the control flow.
//
// A call site is a call expression that is the whole expression of its statement, or the value of an
// assignment that is (its target then receives the callee's output). After inlining, the statement is
// left without edges and its call without arguments, for the caller to remove (compaction does).

#include <cstdint>

namespace CG {

class Cfg;
class Const;
class Node;
class Var;

// Edges with this flag (flag view; raw bit 28 of the flag word) are not followed by the cycle search.
constexpr std::uint32_t kCycleSearchSkipEdge = 1u << 20;

// A new graph, a copy of aCfg, whose operands refer to a copy of the function's io scope tree made under
// the io scope's parent. aCfg must belong to a function.
Cfg* cg_cfg_clone_cfg(Cfg* aCfg);

// Inlines aCallee at aCallsite in aCaller's graph; aResultVar (may be null) receives the callee's one
// output. True when the inlined body is a single assignment of aResultVar and nothing else was added.
bool cg_fcn_inline_callee(Const* aCaller, Node* aCallsite, Const* aCallee, Var* aResultVar);

// ORs aFlags into the flags of every statement on a cycle reachable from the start.
void cg_cfg_find_cycles(Cfg* aCfg, unsigned int aFlags);

} // namespace CG
