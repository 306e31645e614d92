// The typing rules of comparisons (see idealtyping.hpp).
#include "krav_xform/invariant/idealtyping.hpp"

#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {
// Checks that the two operands of a comparison have the same type and that its result is boolean.
// The check is registered for the relational operators; it narrows the node to a RelationalExpr
// and applies both rules, reporting each breach as a failure.
constexpr const char* kFile = "krav_xform/invariant/idealtyping";
}

void IdealTyping::registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const {
    const InvariantUtil::OpClassifier& classifier = InvariantUtil::OpClassifier::coreInstance();
    // The range includes kLastCoreOp. The classifier picks the operators, so there is no list to
    // maintain here.
    for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op)
        if (classifier.isRelationalOp(op))
            aDispatcher.add(op, this, static_cast<CoreNodeInvariantDispatcher::Method>(&IdealTyping::check));
}

void IdealTyping::check(const Node* aNode, const InvariantServices* aServices) const {
    if (const RelationalExpr* e = RelationalExpr::cast(aNode))
        isSatisfiedByRelationalExpr(e, aServices);
}

// The rules are independent: a comparison with unequal operand types and a non-boolean result is
// reported twice, as IT000 and IT001.
void IdealTyping::isSatisfiedByRelationalExpr(const RelationalExpr* aArg, const InvariantServices* aServices) const {
    InvariantTools::InvariantHelper h(*this, aArg, aServices);
    // A missing operand is compared as a null type instead of being dereferenced.
    if (h.typesAreNotEqual(aArg->lhs() ? aArg->lhs()->type() : nullptr,
                           aArg->rhs() ? aArg->rhs()->type() : nullptr))
        aServices->fail(*this, h.obj(),
                        h.produceMessage("lhs type does not match rhs type",
                                         "h.typesAreNotEqual(aArg->lhs(), aArg->rhs())"),
                        "IT000", kFile, 32);
    if (!BoolType::isa(aArg->type()))
        aServices->fail(*this, h.obj(),
                        h.produceMessage("relational operator not producing boolean type",
                                         "! BoolType::isa(aArg->type())"),
                        "IT001", kFile, 33);
}

} // namespace CG
