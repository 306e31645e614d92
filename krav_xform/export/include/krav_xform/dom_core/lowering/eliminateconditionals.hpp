#pragma once
// EliminateConditionals: conditional expressions (c ? t : f) become control flow. An assignment whose
// value is a conditional (below unary operations) becomes an if statement on c with one copy of the
// assignment per branch; a conditional elsewhere in a statement is first computed into a temporary
// just before the statement, whose assignment is then split. A conditional that runs only under a
// guard (the right operand of && or ||, a branch of another conditional) is never taken out from
// under it: computed before the statement it would run whether the guard holds or not.
// The predicate decides which conditionals go.

#include <string>

#include "krav_xform/xform/passpredicates.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG {

class Fcn;

namespace transform {

class EliminateConditionals : public ::CG::FcnTransform {
  public:
    using Predicate = EliminateConditionalsPredicate;

    EliminateConditionals() : fPredicate(&Predicate::instance()) {}
    // Keeps the address: aPredicate must outlive the pass.
    explicit EliminateConditionals(const Predicate& aPredicate) : fPredicate(&aPredicate) {}
    EliminateConditionals(const EliminateConditionals&) = default;
    EliminateConditionals& operator=(const EliminateConditionals&) = delete;

    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "EliminateConditionals"; }
    const Predicate& predicate() const { return *fPredicate; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    const Predicate* fPredicate;
};

} // namespace transform

// Eliminates the conditionals of aFcn that aPredicate accepts.
void cg_eliminate_conditionals_fcn(Fcn* aFcn, const transform::EliminateConditionals::Predicate& aPredicate);

} // namespace CG
