// Effects of the intrinsic functions and what they make of a call's side effects: a math intrinsic
// computes from its arguments alone, so a call of it is no side effect, while frexp (and anything
// handed a pointer) writes through it and calls of other functions stay effects.
#include <gtest/gtest.h>

#include "cfg_builders.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace cfgtest {
namespace {

bool writesThroughPointer(Intrinsic aIntrinsic) {
    return aIntrinsic == Intrinsic::Frexp || aIntrinsic == Intrinsic::SinCos;
}

struct IntrinsicEffects : CfgFixture {
    TypeFactory t{ctx};
};

// Every intrinsic at its usual signature, in double and in single precision.
TEST_F(IntrinsicEffects, MathIntrinsicsArePureButThoseWritingThroughAPointer) {
    for (int code = 0; code < Intrinsic::kCount; ++code) {
        const Intrinsic which = Intrinsic::fromCode(code);
        for (Type* type : {static_cast<Type*>(t.doubleType()), static_cast<Type*>(t.singleType())}) {
            SCOPED_TRACE(std::string(which.name()) + (type == t.doubleType() ? " double" : " single"));
            IntrinsicFcn* f = IntrinsicFcn::lookup(ctx, which, type);
            ASSERT_NE(f, nullptr);
            // Nothing global, no input or output, no state, no unknown effect, no read through a pointer.
            for (Effect::Kind k : {Effect::ReadsGlobalData, Effect::WritesGlobalData, Effect::ReadsThroughParam,
                                   Effect::UnknownEffect, Effect::UserVisibleIO, Effect::StateChange,
                                   Effect::DivideByZero, Effect::MinIntDivNegOne})
                EXPECT_EQ(EffectTools::status(f, k), unsigned(Effect::NEVER)) << k;
            if (writesThroughPointer(which)) {
                EXPECT_EQ(EffectTools::status(f, Effect::WritesThroughParam), unsigned(Effect::THROUGH_PARAM));
                EXPECT_FALSE(EffectTools::isPure(f));
                EXPECT_TRUE(EffectTools::hasUserVisibleEffect(f));
            } else {
                EXPECT_TRUE(EffectTools::hasNoEffects(f));
                EXPECT_TRUE(EffectTools::isSafeToHoistFromControlFlow(f));
            }
        }
    }
}

// The integer forms of the remainders divide as integer division does; the others do not.
TEST_F(IntrinsicEffects, IntegerRemaindersMayFailAsIntegerDivisionDoes) {
    struct Case {
        Intrinsic::IntrinsicEnum which;
        Type* type;
        bool mayFail;
    } cases[] = {
        {Intrinsic::Rem, t.sint32T(), true},     {Intrinsic::MuMod, t.sint8T(), true},
        {Intrinsic::Fmod, t.uint16T(), true},    {Intrinsic::Rem, t.doubleType(), false},
        {Intrinsic::MuMod, t.singleType(), false}, {Intrinsic::Max, t.sint32T(), false},
        {Intrinsic::Abs, t.sint8T(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Intrinsic::name(c.which));
        IntrinsicFcn* f = IntrinsicFcn::lookup(ctx, c.which, c.type);
        const unsigned expected = c.mayFail ? unsigned(Effect::ON_ERROR) : unsigned(Effect::NEVER);
        EXPECT_EQ(EffectTools::status(f, Effect::DivideByZero), expected);
        EXPECT_EQ(EffectTools::status(f, Effect::MinIntDivNegOne), expected);
        // A run-time error is no impurity: the call still folds and still goes when unused.
        EXPECT_TRUE(EffectTools::isPure(f));
        EXPECT_EQ(EffectTools::isSafeToHoistFromControlFlow(f), !c.mayFail);
    }
}

// A pointer among the inputs may be written through, whatever the intrinsic.
TEST_F(IntrinsicEffects, APointerInputMayBeWrittenThrough) {
    Type* ins[2] = {t.doubleType(), t.pointerType(t.doubleType())};
    IntrinsicFcn* f = IntrinsicFcn::lookup(ctx, Intrinsic::Atan2, ins, 2, t.doubleType());
    EXPECT_EQ(EffectTools::status(f, Effect::WritesThroughParam), unsigned(Effect::THROUGH_PARAM));
    EXPECT_FALSE(EffectTools::isPure(f));
    // Frexp writes its exponent even where its second operand is not typed as a pointer.
    Type* plain[2] = {t.doubleType(), t.sint32T()};
    EXPECT_FALSE(EffectTools::isPure(IntrinsicFcn::lookup(ctx, Intrinsic::Frexp, plain, 2, t.doubleType())));
    EXPECT_EQ(IntrinsicFcn::defaultEffects(Intrinsic(), nullptr, 0), EffectTools::defaultFcnMemento());
}

struct CallEffects : IntrinsicEffects {
    ConstExpr* callee(Const* aFcn) {
        ConstExpr* c = cst();
        c->setValue(aFcn);
        return c;
    }
    template <class C = CallExpr> C* call(Node* aCallee, std::initializer_list<Node*> aArgs, int aOp = CORE_CALL) {
        C* c = cfg->create<C>(aOp);
        c->setInData(0, aCallee);
        int i = 1;
        for (Node* a : aArgs)
            c->setInData(i++, a);
        return c;
    }
};

TEST_F(CallEffects, ACallIsASideEffectUnlessItCallsAPureIntrinsic) {
    IntrinsicFcn* sqrtFcn = IntrinsicFcn::lookup(ctx, Intrinsic::Sqrt, t.doubleType());
    IntrinsicFcn* frexpFcn = IntrinsicFcn::lookup(ctx, Intrinsic::Frexp, t.doubleType());
    IntrinsicFcn* remFcn = IntrinsicFcn::lookup(ctx, Intrinsic::Rem, t.sint32T());
    // A function with a body stays an effect even when its summary says it has none: the summary
    // does not say whether the body ends.
    Fcn* user = FcnBuilder(ctx->rootScope(), "user").create();
    EffectTools::clearAllEffects(user);

    struct Case {
        const char* name;
        Node* call;
        bool effect;
    } cases[] = {
        {"sqrt", call(callee(sqrtFcn), {read()}), false},
        {"integer rem", call(callee(remFcn), {read(), cst()}), false},
        {"frexp", call(callee(frexpFcn), {read(), var()}), true},
        {"pure user function", call(callee(user), {read()}), true},
        {"callee read from a variable", call(read(), {read()}), true},
        {"no callee", call(nullptr, {read()}), true},
        {"multi-output sqrt", call<MultiOutputCallExpr>(callee(sqrtFcn), {read(), var()}, CORE_MULTI_OUTPUT_CALL),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call->hasSideEffectsShallow(), c.effect);
        EXPECT_EQ(c.call->hasSideEffects(), c.effect);
        Expr* sum = expr(CORE_ADD, {c.call, cst()});
        EXPECT_FALSE(sum->hasSideEffectsShallow());
        EXPECT_EQ(sum->hasSideEffects(), c.effect);
    }

    // The callee's effects are asked at the time of the question.
    Node* s = call(callee(sqrtFcn), {read()});
    EffectTools::setReadsGlobalData(sqrtFcn);
    EXPECT_TRUE(s->hasSideEffectsShallow());
    EffectTools::clearAllEffects(sqrtFcn);
    EXPECT_FALSE(s->hasSideEffectsShallow());

    // A pure call does not hide an effect among its operands.
    Node* withStore = call(callee(sqrtFcn), {expr(CORE_ASSIGN, {var(), cst()})});
    EXPECT_FALSE(withStore->hasSideEffectsShallow());
    EXPECT_TRUE(withStore->hasSideEffects());
}

} // namespace
} // namespace cfgtest
