#pragma once
// The policies that decide which run-time checks go, the function pass RemoveCheckNodes that applies
// one policy to every function a filter admits, and the removal of every check from a scope before
// parallel loops are analysed.
//
// Check kinds by value: 0, 3, 4, 8 safety (and size) checks; 1 integer (correctness) checks; 2, 5
// checks range analysis does not need; 6 instrumentation, with a sub-kind; 7 no group of its own;
// 9 design-range checks.

#include <string>

#include "krav_xform/dom_core/optimization/cg_remove_check_nodes.hpp"
#include "krav_xform/driver/wrapsupport.hpp"
#include "krav_xform/xform/passpredicates.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG {

// Every check node and every call of a check or error function.
class RemoveCheckAll : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
    // The library's shared object, never changed.
    static RemoveCheckAll& shared();
};

class RemoveCheckCallsOnly : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
};

class RemoveCheckDesignrangeOnly : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
};

// Check calls and every check node but the design-range checks.
class RemoveCheckAllExceptDesignrange : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
};

// Every check node but the safety checks; no call.
class RemoveCheckAllExceptSafetyAndSize : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
    static RemoveCheckAllExceptSafetyAndSize& shared();
};

class RemoveCheckAllExceptDesignrangeAndSafetyAndSize : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
};

// Every check node but the integer checks; no call.
class RemoveAllExceptCorrectnessNodes : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
};

// What the base removes, less the safety checks.
class RemoveAllExceptSafetyAndCorrectnessNodes : public RemoveAllExceptCorrectnessNodes {
  public:
    bool shouldRemove(Node* aNode) override;
};

class RemoveAllNotNeededForRangeAnalysis : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
};

class RemoveUnneededZUBInstrumentation : public RemoveCheckDecision {
  public:
    bool shouldRemove(Node* aNode) override;
};

namespace transform {

class RemoveCheckNodes : public ::CG::FcnTransform {
  public:
    // The policy and the filter (RemovingFunctionCheckNodePredicate) are referred to, not owned.
    explicit RemoveCheckNodes(RemoveCheckDecision& aDecision);
    // True: every check; false: every check but the safety checks.
    explicit RemoveCheckNodes(bool aRemoveAll);
    RemoveCheckNodes(bool aRemoveAll, const RemovingFunctionCheckNodePredicate& aPredicate);
    RemoveCheckNodes(RemoveCheckDecision& aDecision, const RemovingFunctionCheckNodePredicate& aPredicate);

    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "RemoveCheckNodes"; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    RemoveCheckDecision* fDecision;
    const RemovingFunctionCheckNodePredicate* fPredicate;
};

} // namespace transform

namespace analysis {
// Every check node and every check call of every function of the scope.
void parallel_loop_remove_check_nodes(Scope* aScope);
} // namespace analysis

namespace driver {
// The driver builds the pass with the shared policy that removes every check, and the default filter.
template <> struct DriverPassArgs<::CG::transform::RemoveCheckNodes> {
    static std::tuple<RemoveCheckDecision&, const transform::RemovingFunctionCheckNodePredicate&> get() {
        return {RemoveCheckAll::shared(), transform::RemovingFunctionCheckNodePredicate::shared()};
    }
};
} // namespace driver

} // namespace CG
