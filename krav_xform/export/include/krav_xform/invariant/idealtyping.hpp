#pragma once
// The typing rules of comparisons: both operands have one type (IT000) and the result is boolean
// (IT001). Both are checked on every comparison, so one expression can fail both, in that order.
// Clients add the invariant to the pre- or postconditions of their transforms; the library never does.

#include "voxr/sanity/invariant.hpp"

namespace CG {

class RelationalExpr;

class IdealTyping : public CoreNodeInvariant {
  public:
    IdealTyping() = default;
    IdealTyping(const IdealTyping&) = default;
    IdealTyping& operator=(const IdealTyping&) = default;
    ~IdealTyping() override = default;

    const char* name() const override { return "IdealTyping"; }
    void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const override;
    void isSatisfiedByRelationalExpr(const RelationalExpr* aArg, const InvariantServices* aServices) const;

  private:
    void check(const Node* aNode, const InvariantServices* aServices) const;
};

} // namespace CG
