#pragma once
// Whether a statement lies on every path from another to the end of its function, and a listing of
// the immediate dominators of the statements of a scope's functions for debugging.

struct MemPool;

namespace CG {

class Node;
class Scope;

class PostDominatorDEPRECATE {
  public:
    // True when every path from aNode to the end statement passes aPostDom. Paths that never reach
    // the end (an endless loop, a statement without successors) do not make it false; aNode
    // post-dominates itself. The visited set comes from aPool and goes back to it.
    static bool postDominates(MemPool* aPool, Node* aPostDom, Node* aNode);
};

} // namespace CG

// Computes the immediate dominators of the statements of every function of aScope and its nested
// scopes and, when aPrint is true, lists them in "dominator.txt" in the current directory (replaced).
// A file that cannot be opened is reported on the standard error stream and nothing is written.
void cg_print_dominators(CG::Scope* aScope, bool aPrint);
