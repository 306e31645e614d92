// The pass layer's own objects: the configuration records of the composite lowerings, the predicates
// with their default answers and shared default objects, the pass-by-reference policies, and the guard
// of the loop fusion switch.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kq/registry.hpp"
#include "krav_xform/dom_core/lowering/passbyreferenceparams.hpp"
#include "krav_xform/featureflags.hpp"
#include "krav_xform/xform/loopfusion.hpp"
#include "krav_xform/xform/passconfigs.hpp"
#include "krav_xform/xform/passpredicates.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::transform;

// Builds the configuration records, default predicates, reference policies and fusion guards
// directly, and checks their answers without running a pass. Tests that need functions parse them
// first, since looking one up goes through the stored scope. The address comparisons establish
// which defaults are shared and which are separate. The last group reads the loop fusion feature
// before, during and after the life of its guards, where the order of destruction decides the
// value.
struct PassObjects : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    AssertionRecorder asserts;
    ~PassObjects() override {
        // Checked on the way out, so a test on this fixture also fails when an assertion was
        // recorded during it, without a check of its own.
        EXPECT_TRUE(asserts.empty());
        cg_ctx_destroy(ctx);
    }
    void parse(const std::string& aText) { scope = tyxoTest::TextScope::parse(ctx, aText).scope(); }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(scope).findFcn(aName); }
    // The first live node of the operation in the function's graph.
    Node* first(const char* aFcn, int aOp) const {
        // Operands are nodes of this list just as statements are, so a caller can ask for an
        // operation inside an expression, such as CORE_LOGICAL_AND.
        for (Node* n = fcn(aFcn)->cfg()->firstNode(); n; n = n->next())
            if (n->op() == aOp && !n->markedForDeletion())
                return n;
        return nullptr;
    }
};

TEST(ScalConfigTest, EachFlagReachesItsOwnAccessor) {
    // One flag is true in each round, so two flags swapped between constructor and accessor show
    // up: with set 2 the only true answer has to be the third, constifyParams.
    for (int set = 0; set < 5; ++set) {
        ScalConfig config(set == 0, set == 1, set == 2, set == 3, set == 4);
        // Starts with all flags true. If the assignment left one out, it would stay true in the
        // rounds that expect false there.
        ScalConfig copy(true, true, true, true, true);
        copy = config;
        for (ScalConfig* c : {&config, &copy}) {
            const std::vector<bool> got{c->cudaEnabled(), c->minimizeCopies(), c->constifyParams(),
                                        c->sanityCheck(), c->scopeEqualsMachineScope()};
            std::vector<bool> expected(5, false);
            expected[static_cast<size_t>(set)] = true;
            EXPECT_EQ(got, expected) << "flag " << set;
        }
    }
}

TEST_F(PassObjects, FixptConfigsStoreWhatTheyAreGivenAndShareThePrefix) {
    parse("scope types {\n  scope utility {\n  }\n}");
    Scope* types = scope;
    Scope* utility = tyxoTest::IrScope(scope).findSubScope("utility").scope();
    ASSERT_NE(utility, nullptr);
    const char* prefix = "fx_";
    const KpvGFConfig config(types, utility, prefix, true);
    const KpvGFConfig copy = config;
    EXPECT_EQ(copy.getTypeScope(), types);
    EXPECT_EQ(copy.getUtilityScope(), utility);
    // Comparing two char pointers compares addresses. The config and its copies refer to the
    // caller's characters, so those have to live as long as any of them is read.
    EXPECT_EQ(copy.getPrefix(), prefix); // the string itself, not a copy
    EXPECT_TRUE(copy.scopeDifferent());
    // A default-built config has null scopes and a null prefix, so a reader has to allow for null.
    const KpvGFConfig unset;
    EXPECT_EQ(unset.getTypeScope(), nullptr);
    EXPECT_EQ(unset.getPrefix(), nullptr);
    EXPECT_FALSE(unset.scopeDifferent());

    const QjConfig qj(types, true);
    EXPECT_EQ(QjConfig(qj).getMachineScope(), types);
    EXPECT_TRUE(qj.getSimCG());
    EXPECT_EQ(QjConfig().getMachineScope(), nullptr);
    EXPECT_FALSE(QjConfig().getSimCG());
}

// A client that implements only what it must: the optional hooks of the scalarization's callback do
// nothing, and calls reach the client through the interfaces.
TEST(LoweringCallbacks, ClientsImplementOnlyThePureHooks) {
    struct Scal : ScalCallback {
        std::vector<std::string> log;
        void afterLinalgLowering() override { log.push_back("linalg"); }
        void ioBusHomogenization() override { log.push_back("io"); }
        void beginPhase(const char* aPhase) override { log.push_back(std::string("begin ") + aPhase); }
        void endPhase(const char* aPhase) override { log.push_back(std::string("end ") + aPhase); }
    } scal;
    // Calls go through a reference to the base class, as a pass would make them, so the overrides
    // are reached by virtual dispatch.
    ScalCallback& s = scal;
    s.beginPhase("matrix2vec");
    // Neither this hook nor the next is overridden in the client, and the expected log goes
    // straight from begin to end: the inherited bodies leave no trace.
    s.servicePrintScope("after_enforce_call_by_value");
    s.callbackLowerMatrixRangeInstr();
    s.endPhase("matrix2vec");
    EXPECT_EQ(scal.log, (std::vector<std::string>{"begin matrix2vec", "end matrix2vec"}));

    struct Fixpt : FixedPointCallback {
        std::vector<std::string> log;
        void beforeMultiWordLowering() override { log.push_back("before mw"); }
        void afterFixptLowering(PtrBag_struct* aBag) override { log.push_back(aBag ? "bag" : "no bag"); }
        void afterMultiWordLowering(int aResult) override { log.push_back("mw " + std::to_string(aResult)); }
        void afterTypeScopeLowering() override { log.push_back("types"); }
        void beginPhase(const char* aPhase) override { log.push_back(std::string("begin ") + aPhase); }
        void endPhase(const char* aPhase) override { log.push_back(std::string("end ") + aPhase); }
    } fixpt;
    FixedPointCallback& f = fixpt;
    // The client receives the null bag as it is, so an implementation has to test the pointer
    // before using it.
    f.afterFixptLowering(nullptr);
    f.afterMultiWordLowering(3);
    EXPECT_EQ(fixpt.log, (std::vector<std::string>{"no bag", "mw 3"}));
}

// Every default answer: what a pass does when its client gives no predicate.
TEST_F(PassObjects, DefaultPredicatesAnswerWhatThePassDoesWithoutAClient) {
    parse(R"(scope s {
  fcn f(in a: int32, out r: int32) {
    r = a;
  }
})");
    Var* a = fcn("f")->inputVar(0);
    EXPECT_FALSE(BitfieldPredicate::shared().isBitfield(a));
    EXPECT_EQ(BitfieldPredicate::shared().bitfieldImplType(), nullptr);
    // The function merely copies its input, and the default still answers yes, so a pass without a
    // client's predicate treats any such function as one with work to do.
    EXPECT_TRUE(NeedsBitOpsLowered::shared().hasBitOps(fcn("f")));
    // The default agrees even for a null argument.
    EXPECT_TRUE(EliminateConditionalsPredicate::instance().shouldEliminate(nullptr));
    EXPECT_TRUE(CacheGlobalRefsPredicate().isVarViableCandidate(a));
    EXPECT_TRUE(RemovingFunctionCheckNodePredicate::shared().isFunctionCheckNodeToBeRemoved(fcn("f")));

    // Starts false so that the true below must have been written by the call.
    bool isSection = false;
    EXPECT_EQ(ExecTimeProfilingPredicate::shared().getSectionId(isSection, nullptr, nullptr), 9u);
    EXPECT_TRUE(isSection);
    // Both names start at the same buffer, so each check fails unless its own pointer was
    // replaced. The buffer is an array because the call takes pointers to modifiable char.
    char start[] = "start";
    char* startName = start;
    char* endName = start;
    ExecTimeProfilingPredicate::shared().setProfFcnNames(&startName, &endName, nullptr);
    EXPECT_STREQ(startName, "PROFILE_START_vosk_prof");
    EXPECT_STREQ(endName, "PROFILE_END_vosk_prof");
}

// One object each, the same on every call, so a pass built with a default can be kept and copied.
TEST(SharedDefaults, EachIsOneObject) {
    // Addresses are compared, not contents: two equal but separate objects would fail.
    EXPECT_EQ(&BitfieldPredicate::shared(), &BitfieldPredicate::shared());
    EXPECT_EQ(&NeedsBitOpsLowered::shared(), &NeedsBitOpsLowered::shared());
    EXPECT_EQ(&EliminateConditionalsPredicate::instance(), &EliminateConditionalsPredicate::instance());
    EXPECT_EQ(&RemovingFunctionCheckNodePredicate::shared(), &RemovingFunctionCheckNodePredicate::shared());
    EXPECT_EQ(&SplitAndOrExprsForInliningPredicate::shared(), &SplitAndOrExprsForInliningPredicate::shared());
    EXPECT_EQ(&ExecTimeProfilingPredicate::shared(), &ExecTimeProfilingPredicate::shared());
}

// Call-by-value enforcement objects built without a policy share one record; the moving of outputs to
// inputs has its own, and the rest of the library a third: a client that changes how one of them is
// configured never reaches the others.
TEST(SharedDefaults, EachPassByReferenceUserHasItsOwnRecord) {
    // Pointers to the common base class allow the three records to be compared with one another,
    // although the library's one has a type of its own.
    const PassByReferenceParams* enforce = &enforceCallByValueDefaultParams();
    EXPECT_EQ(enforce, &enforceCallByValueDefaultParams());
    const PassByReferenceParams* move = &moveOutputsToInputsDefaultParams();
    EXPECT_EQ(move, &moveOutputsToInputsDefaultParams());
    const PassByReferenceParams* library = &getPassByReferenceParamsDefault();
    EXPECT_EQ(library, &getPassByReferenceParamsDefault());
    EXPECT_NE(enforce, move);
    EXPECT_NE(enforce, library);
    EXPECT_NE(move, library);
}

TEST_F(PassObjects, SplitAndOrPredicateWantsScalarLogicWithSideEffects) {
    parse(R"(scope s {
  fcn h(in a: int32, out r: int32) {
    r = a;
  }
  fcn hm(in a: matrix<double, 2, 1>, out r: matrix<double, 2, 1>) {
    r = a;
  }
  fcn andPure(in a: bool, in b: bool, out r: bool) {
    r = a && b;
  }
  fcn orPure(in a: bool, in b: bool, out r: bool) {
    r = a || b;
  }
  fcn orCall(in a: int32, in b: bool, out r: bool) {
    r = b || h(a) > 0;
  }
  fcn andCall(in a: int32, in b: bool, out r: bool) {
    r = h(a) > 0 && b;
  }
  fcn condCall(in a: int32, in b: bool, out r: int32) {
    r = b ? a : h(a);
  }
  fcn condPure(in a: int32, in b: bool, out r: int32) {
    r = b ? a : 0;
  }
  fcn condMatrixCall(in m: matrix<double, 2, 1>, in b: bool, out r: matrix<double, 2, 1>) {
    r = CORE_CONDITIONAL<matrix<double, 2, 1>>(b, hm(m), m);
  }
  fcn andMatrixCall(in m: matrix<bool, 2, 1>, out r: matrix<bool, 2, 1>) {
    r = CORE_LOGICAL_AND<matrix<bool, 2, 1>>(m, CORE_LOGICAL_NOT<matrix<bool, 2, 1>>(m));
  }
  fcn addCall(in a: int32, out r: int32) {
    r = a + h(a);
  }
})");
    // Pairs a function with the operation looked up in it; the predicate is asked about the first
    // live node of that operation.
    struct Case {
        const char* fcn;
        int op;
        bool expected;
    };
    // A call in either operand is enough: orCall has it on the right and andCall on the left. The
    // conditional follows the same rule, true with h(a) in an arm and false with 0 there. The type
    // can overrule it, since condMatrixCall contains a call and is still refused for its matrix
    // result. In addCall neither the sum nor the assignment qualifies, whatever they contain,
    // because they are not logic operations.
    const Case cases[] = {
        {"andPure", CORE_LOGICAL_AND, false},        {"orPure", CORE_LOGICAL_OR, false},
        {"orCall", CORE_LOGICAL_OR, true},           {"andCall", CORE_LOGICAL_AND, true},
        {"condCall", CORE_CONDITIONAL, true},        {"condPure", CORE_CONDITIONAL, false},
        {"condMatrixCall", CORE_CONDITIONAL, false}, {"andMatrixCall", CORE_LOGICAL_AND, false},
        {"addCall", CORE_ADD, false},                {"addCall", CORE_ASSIGN, false},
    };
    const SplitAndOrExprsForInliningPredicate& p = SplitAndOrExprsForInliningPredicate::shared();
    for (const Case& c : cases) {
        Node* n = first(c.fcn, c.op);
        ASSERT_NE(n, nullptr) << c.fcn;
        EXPECT_EQ(p.needsTransforming(n), c.expected) << c.fcn << " " << n->opName();
    }
    // A null node is answered with false, so a caller need not test for it first.
    EXPECT_FALSE(p.needsTransforming(nullptr));
}

TEST_F(PassObjects, DefaultPassByReferencePolicy) {
    parse(R"(scope s {
  fcn none(in a: int32) {
  }
  fcn scalar(in a: int32, out r: int32) {
    r = a;
  }
  fcn matrixOut(in a: int32, out r: matrix<int32, 2, 1>) {
  }
  fcn structOut(in a: int32, out r: struct P {x: int32}) {
  }
  fcn complexOut(in a: int32, out r: complex<double>) {
  }
  fcn two(in a: int32, out r: int32, out q: int32) {
    r = a;
    q = a;
  }
})");
    const PassByReferenceParamsDefault& p = getPassByReferenceParamsDefault();
    struct Case {
        const char* fcn;
        bool outputs;
    };
    // A single scalar output stays a return value. One matrix, struct or complex output goes by
    // reference because of its type, and two int32 outputs do so because there are two of them.
    for (const Case& c : {Case{"none", false}, Case{"scalar", false}, Case{"matrixOut", true},
                          Case{"structOut", true}, Case{"complexOut", true}, Case{"two", true}})
        EXPECT_EQ(p.passOutputsAsReference(scope, fcn(c.fcn)), c.outputs) << c.fcn;
    // Inputs by the type given, whatever the position.
    Fcn* f = fcn("scalar");
    EXPECT_FALSE(p.passInputAsReference(scope, f, 0, f->inputType(0)));
    // The function has one input, so index 7 names none of its own; the true answer can only come
    // from the matrix type passed along.
    EXPECT_TRUE(p.passInputAsReference(scope, f, 7, fcn("matrixOut")->outputVar(0)->type()));
    EXPECT_TRUE(p.passInputAsReference(scope, f, 0, fcn("structOut")->outputVar(0)->type()));
    // The same int32 type that was refused as a reference above is accepted as a pointer argument:
    // the two questions are separate.
    EXPECT_TRUE(p.passArgumentAsPointer(f->inputType(0)));
}

struct LoopFusionSwitch : ::testing::Test {
    // Reads the feature anew on each call, so a test sees what the latest guard has set or put
    // back.
    int value() const { return kqGetFeatureValueFcn(KQFEAT_KRAVNewLoopFusion); }
    // A first value that neither 0 nor 1 can be mistaken for.
    kq::ScopedValue start{*KQFEAT_KRAVNewLoopFusion, 7};
};

TEST_F(LoopFusionSwitch, NestedGuardsRestoreWhatEachFound) {
    {
        // The value goes from 7 to 1, then to 0 in the inner block, back to 1 and finally to 7.
        // Each guard puts back what it found at its own construction, so guards have to end in the
        // reverse of the order in which they began.
        NewLoopFusionController outer(true);
        EXPECT_EQ(value(), 1);
        {
            NewLoopFusionController inner(false);
            EXPECT_EQ(value(), 0);
        }
        EXPECT_EQ(value(), 1);
    }
    EXPECT_EQ(value(), 7);
}

TEST_F(LoopFusionSwitch, AnExceptionLeavingTheGuardRestoresTheHook) {
    // Unwinding destroys the guard before the exception is caught, so the feature is already back
    // at 7 when the check after the macro reads it.
    EXPECT_THROW(
        {
            NewLoopFusionController guard(false);
            EXPECT_EQ(value(), 0);
            throw std::runtime_error("pass failed");
        },
        std::runtime_error);
    EXPECT_EQ(value(), 7);
}

TEST_F(LoopFusionSwitch, ACopyRestoresTheValueOfItsOriginal) {
    // This guard finds 7 and sets 1; the second finds 1 and sets 0. After the assignment the
    // second holds 7 as well.
    NewLoopFusionController first(true);
    {
        NewLoopFusionController second(false);
        EXPECT_EQ(value(), 0);
        second = first; // second now puts back what first found, not the 1 it found itself
    }
    // The first guard is still alive here, so the 7 was put back by the second one alone.
    EXPECT_EQ(value(), 7);
}

} // namespace
