#pragma once
// Removal of run-time checks: check nodes (each of one check kind) and calls of the library functions
// that check or report errors. A removal decision picks the nodes; each picked node gives way to the
// value under check, so what uses it keeps its meaning without the check.

#include "voxr/factory/translationctx.hpp"

namespace CG {

class Node;
class Scope;
class Const;

// Which check nodes and check calls go; one virtual test, no state.
class RemoveCheckDecision {
  public:
    RemoveCheckDecision() = default;
    RemoveCheckDecision(const RemoveCheckDecision&) = default;
    RemoveCheckDecision& operator=(const RemoveCheckDecision&) = default;
    virtual ~RemoveCheckDecision();
    // Asked only about check nodes and call nodes.
    virtual bool shouldRemove(Node* aNode) = 0;
};

// Classifiers of check kinds and of calls of check and error functions.
class RemoveCheckHelper {
  public:
    static bool isNodeAnyCheck(Node* aNode);
    static bool isNodeIntegerCheck(Node* aNode);
    static bool isNodeDesignrangeCheck(Node* aNode);
    // Kinds 0, 3, 4 and 8.
    static bool isNodeSafetyCheck(Node* aNode);
    // A call of a library function of intrinsic code 2 to 9 or 69.
    static bool isCallToCheckOrErrorFcn(Node* aNode);
    // Kinds 2 and 5, and instrumentation checks whose sub-kind (truncated) is none of 7, 8, 9, 22, 23.
    static bool isNodeUnneededForRangeAnalysis(Node* aNode);
    // Instrumentation checks of sub-kind 8 without a range location that names a variable.
    static bool isNodeUneededZUBInstrumentation(Node* aNode);
    // The sub-kind of an instrumentation check (auxiliary slot 1), 0 when it has none.
    static double instrumentationSubKind(Node* aNode);
};

// The removal walk over one function's graph.
class CheckNodeRemoval : public TranslationCtx {
  public:
    // aFcn must have a graph.
    CheckNodeRemoval(Const* aFcn, RemoveCheckDecision* aDecision);
    ~CheckNodeRemoval() override;
    // True when a node was removed (the graph is then compacted).
    bool run();

  private:
    Node* replacementOf(Node* aNode);
    RemoveCheckDecision* fDecision;
};

// One function; true when something was removed. A function without a graph is left alone.
bool cg_remove_check_nodes(Const* aFcn, RemoveCheckDecision* aDecision);
// Every function of the scope in order, each cleaned by local dead code elimination when it changed.
void cg_remove_check_nodes_scope(Scope* aScope, RemoveCheckDecision* aDecision);
// The same with every check (aRemoveAll) or every check but the safety checks.
void cg_remove_check_nodes_in_scope(Scope* aScope, bool aRemoveAll);

} // namespace CG
