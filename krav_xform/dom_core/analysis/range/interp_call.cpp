// Calls in the node interpreter: intrinsic functions map onto the factory's lifted math operations or
// constant values, calls of ordinary functions take their output from the analysis, and outputs of
// multi-output calls come from the client hooks or the analysis.

#include <limits>

#include "krav_xform/dom_core/analysis/range/interp.hpp"
#include "interp_detail.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis::range {

namespace {

enum class IntrinsicRule { Unknown, Unary, Binary, NaN, PlusInf, MinusInf, Saturate };

struct IntrinsicEntry {
    IntrinsicRule rule;
    RangeValue (RangeValueFactory::*unary)(const RangeValue&);
    RangeValue (RangeValueFactory::*binary)(const RangeValue&, const RangeValue&);
};

constexpr IntrinsicEntry U{IntrinsicRule::Unknown, nullptr, nullptr};
constexpr IntrinsicEntry un(RangeValue (RangeValueFactory::*aOp)(const RangeValue&)) {
    return {IntrinsicRule::Unary, aOp, nullptr};
}
constexpr IntrinsicEntry bin(RangeValue (RangeValueFactory::*aOp)(const RangeValue&, const RangeValue&)) {
    return {IntrinsicRule::Binary, nullptr, aOp};
}

using F = RangeValueFactory;

// Indexed by intrinsic id; the operands are the call's arguments in order.
constexpr IntrinsicEntry kIntrinsics[] = {
    /* 0 acos */ U,
    /* 1 acosh */ U,
    /* 2 asin */ U,
    /* 3 asinh */ U,
    /* 4 atan */ U,
    /* 5 atanh */ U,
    /* 6 cos */ un(&F::r_cos),
    /* 7 sin */ un(&F::r_sin),
    /* 8 tan */ U,
    /* 9 cosh */ U,
    /* 10 sinh */ U,
    /* 11 tanh */ U,
    /* 12 convergent */ U,
    /* 13 exp */ un(&F::r_exp),
    /* 14 log */ un(&F::r_log),
    /* 15 log10 */ un(&F::r_log10),
    /* 16 sqrt */ un(&F::r_sqrt),
    /* 17 ceil */ un(&F::r_ceil),
    /* 18 abs */ un(&F::r_abs),
    /* 19 min */ bin(&F::r_min),
    /* 20 max */ bin(&F::r_max),
    /* 21 rem */ bin(&F::r_rem),
    /* 22 floor */ un(&F::r_floor),
    /* 23 pow */ bin(&F::r_pow),
    /* 24 fmod */ bin(&F::r_fmod),
    /* 25 atan2 */ U,
    /* 26 frexp */ U,
    /* 27 ldexp */ bin(&F::r_ldexp),
    /* 28 isinf */ un(&F::r_isinf),
    /* 29 isnan */ un(&F::r_isnan),
    /* 30 getnan */ {IntrinsicRule::NaN, nullptr, nullptr},
    /* 31 getinf */ {IntrinsicRule::PlusInf, nullptr, nullptr},
    /* 32 getminusinf */ {IntrinsicRule::MinusInf, nullptr, nullptr},
    /* 33 saturate */ {IntrinsicRule::Saturate, nullptr, nullptr},
    /* 34 copysign */ bin(&F::r_copysign),
    /* 35 fix */ un(&F::r_fix),
    /* 36 isfinite */ un(&F::r_isfinite),
    /* 37 mod */ bin(&F::r_mod),
    /* 38 nearest */ U,
    /* 39 round */ un(&F::r_round),
    /* 40 sincos */ U,
    /* 41 sign */ un(&F::r_sign),
    /* 42 hypot */ bin(&F::r_hypot),
    /* 43 fabs */ un(&F::r_abs),
    /* 44 no intrinsic */ U,
};

constexpr int kNumIntrinsicIds = static_cast<int>(sizeof(kIntrinsics) / sizeof(kIntrinsics[0]));

} // namespace

RangeValue Interp::callExprRange(CallExpr* aCall) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (IntrinsicFcn* i = IntrinsicFcn::cast(callee))
        return intrinsicCallRange(static_cast<int>(i->intrinsic().code()), aCall);
    if (callee && callee->numOutputs() == 1)
        return fImpl->callOutputRange(aCall, 0);
    return fFactory->getUnknown(aCall->type());
}

RangeValue Interp::intrinsicCallRange(int aIntrinsic, CallExpr* aCall) {
    Type* t = aCall->type();
    if (aIntrinsic < 0 || aIntrinsic >= kNumIntrinsicIds) {
        client_assertion_failed(InterpDetail::kPath, __LINE__, "false");
        return fFactory->getUnknown(t);
    }
    // The lifted operations are those of scalars, taken member by member over a struct: on a complex
    // value abs, sqrt, atan, max and the like are not member by member, so such a call is not known.
    if (StructType::isa(t))
        return fFactory->getUnknown(t);
    for (int i = 1; i < aCall->numInData(); ++i)
        if (aCall->inData(i) && StructType::isa(aCall->inData(i)->type()))
            return fFactory->getUnknown(t);
    const IntrinsicEntry& e = kIntrinsics[aIntrinsic];
    auto operand = [&](int aIndex) { return inputRange(aCall, aIndex); };
    const double inf = std::numeric_limits<double>::infinity();
    switch (e.rule) {
    case IntrinsicRule::Unary:
        return (fFactory->*e.unary)(operand(1));
    case IntrinsicRule::Binary: {
        RangeValue a = operand(1);
        return (fFactory->*e.binary)(a, operand(2));
    }
    case IntrinsicRule::Saturate: {
        RangeValue x = operand(1);
        RangeValue lo = operand(2);
        return fFactory->r_saturate(x, lo, operand(3));
    }
    case IntrinsicRule::NaN:
    case IntrinsicRule::PlusInf:
    case IntrinsicRule::MinusInf: {
        if (!t || !t->containsFloatingType())
            return fFactory->createPrim(Range::unknown());
        const double x = e.rule == IntrinsicRule::NaN       ? std::numeric_limits<double>::quiet_NaN()
                         : e.rule == IntrinsicRule::PlusInf ? inf
                                                            : -inf;
        return fFactory->createPrim(Range(x));
    }
    case IntrinsicRule::Unknown:
        break;
    }
    return fFactory->getUnknown(t);
}

RangeValue Interp::multiCallOutputRange(MultiOutputCallExpr* aCall, int aIndex) {
    if (fClient->isClientNode(aCall))
        return fClient->getClientMultiCallOutputRange(aCall, aCall->output(aIndex), this);
    return fImpl->callOutputRange(aCall, aIndex);
}

} // namespace CG::analysis::range
