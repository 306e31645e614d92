// Check-removal policies and the RemoveCheckNodes pass (see removechecknodes.hpp).
#include "krav_xform/dom_core/analysis/parallelloopanalysis/removechecknodes.hpp"

#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

namespace {
using H = RemoveCheckHelper;
// The shared decisions are made at load, before any code can ask for them.
constinit RemoveCheckAll sRemoveAll;
// With constinit, a constructor that had to run at load time would be a compile error, so even
// static initialisers elsewhere can use the object.
constinit RemoveCheckAllExceptSafetyAndSize sRemoveAllButSafety;
} // namespace

// Two tests are needed because a check can be a node of its own or a call to a function that
// checks or reports an error.
bool RemoveCheckAll::shouldRemove(Node* aNode) {
    return H::isNodeAnyCheck(aNode) || H::isCallToCheckOrErrorFcn(aNode);
}

RemoveCheckAll& RemoveCheckAll::shared() {
    return sRemoveAll;
}

bool RemoveCheckCallsOnly::shouldRemove(Node* aNode) {
    return H::isCallToCheckOrErrorFcn(aNode);
}

bool RemoveCheckDesignrangeOnly::shouldRemove(Node* aNode) {
    return H::isNodeDesignrangeCheck(aNode);
}

// A call to a check function goes unconditionally; the design-range exception protects check nodes
// only.
bool RemoveCheckAllExceptDesignrange::shouldRemove(Node* aNode) {
    return H::isCallToCheckOrErrorFcn(aNode) || (H::isNodeAnyCheck(aNode) && !H::isNodeDesignrangeCheck(aNode));
}

// Unlike RemoveCheckAll, this does not ask about calls to check or error functions, so such a call
// goes only if isNodeAnyCheck holds for it as well.
bool RemoveCheckAllExceptSafetyAndSize::shouldRemove(Node* aNode) {
    return H::isNodeAnyCheck(aNode) && !H::isNodeSafetyCheck(aNode);
}

RemoveCheckAllExceptSafetyAndSize& RemoveCheckAllExceptSafetyAndSize::shared() {
    return sRemoveAllButSafety;
}

bool RemoveCheckAllExceptDesignrangeAndSafetyAndSize::shouldRemove(Node* aNode) {
    return H::isNodeAnyCheck(aNode) && !H::isNodeSafetyCheck(aNode) && !H::isNodeDesignrangeCheck(aNode);
}

bool RemoveAllExceptCorrectnessNodes::shouldRemove(Node* aNode) {
    return H::isNodeAnyCheck(aNode) && !H::isNodeIntegerCheck(aNode);
}

// Narrows the parent's answer: whatever the parent keeps stays, and safety checks stay in
// addition.
bool RemoveAllExceptSafetyAndCorrectnessNodes::shouldRemove(Node* aNode) {
    return RemoveAllExceptCorrectnessNodes::shouldRemove(aNode) && !H::isNodeSafetyCheck(aNode);
}

bool RemoveAllNotNeededForRangeAnalysis::shouldRemove(Node* aNode) {
    return H::isNodeUnneededForRangeAnalysis(aNode);
}

bool RemoveUnneededZUBInstrumentation::shouldRemove(Node* aNode) {
    return H::isNodeUneededZUBInstrumentation(aNode);
}

namespace transform {

// The decision is held by address, not copied, so it must outlive the pass.
RemoveCheckNodes::RemoveCheckNodes(RemoveCheckDecision& aDecision)
    : fDecision(&aDecision), fPredicate(&RemovingFunctionCheckNodePredicate::shared()) {}

RemoveCheckNodes::RemoveCheckNodes(bool aRemoveAll)
    : RemoveCheckNodes(aRemoveAll, RemovingFunctionCheckNodePredicate::shared()) {}

// True selects the policy that removes every check, false the one that keeps safety checks. Both
// are static objects, so their lifetime is no concern, but aPredicate must outlive the pass. The
// cast gives the two branches a common pointer type.
RemoveCheckNodes::RemoveCheckNodes(bool aRemoveAll, const RemovingFunctionCheckNodePredicate& aPredicate)
    : fDecision(aRemoveAll ? static_cast<RemoveCheckDecision*>(&RemoveCheckAll::shared())
                           : &RemoveCheckAllExceptSafetyAndSize::shared()),
      fPredicate(&aPredicate) {}

RemoveCheckNodes::RemoveCheckNodes(RemoveCheckDecision& aDecision,
                                   const RemovingFunctionCheckNodePredicate& aPredicate)
    : fDecision(&aDecision), fPredicate(&aPredicate) {}

void RemoveCheckNodes::processFcn(Fcn* aFcn) const {
    // The predicate is asked first, so a function it refuses is left wholly untouched. Dead code
    // elimination then runs only if the removal reports a change.
    if (!fPredicate->isFunctionCheckNodeToBeRemoved(aFcn))
        return;
    // What fed only the removed checks goes too.
    if (cg_remove_check_nodes(aFcn, fDecision))
        cg_local_dead_code_elimination(aFcn);
}

} // namespace transform

namespace analysis {

void parallel_loop_remove_check_nodes(Scope* aScope) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::analysis::parallel_loop_remove_check_nodes", __FILE__, __LINE__);
    cg_remove_check_nodes_in_scope(aScope, true);
}

} // namespace analysis
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(RemoveCheckNodes)
