// The invariants of the fixed-point guarantee with their collecting policy and check run, the typing
// rules of comparisons and the invariants of matrix lowering, on IR read from text: a clean text
// passes, each violation is reported with its identifier and its exact text.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/dom_core/service/invariantcheckerservice.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/invariant/fixptguarantee.hpp"
#include "krav_xform/invariant/idealtyping.hpp"
#include "krav_xform/invariant/matrixinvariants.hpp"
#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace {

using namespace CG;
using FixptSanityTools::FixptSanityViolationPolicy;

// The stream prints the pointer just as it is passed in. Callers convert to const CG_Obj* first
// where the message under test prints the address of that base.
std::string address(const void* aObj) {
    std::ostringstream out;
    out << aObj;
    return out.str();
}

// Each test gets a context of its own. The destructor requires that no recorded assertion is left,
// so a test that provokes one on purpose has to clear the recorder before it ends.
struct IrInvariants : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    AssertionRecorder asserts;
    ~IrInvariants() override {
        EXPECT_TRUE(asserts.empty());
        cg_ctx_destroy(ctx);
    }
    // A further call replaces the current scope within the same context, so settings made on the
    // context stay in force.
    void parse(const std::string& aText) { scope = tyxoTest::TextScope::parse(ctx, aText).scope(); }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(scope).findFcn(aName); }
    // The live nodes of the operation in the function's graph, in creation order.
    std::vector<Node*> all(Fcn* aFcn, int aOp) const {
        std::vector<Node*> out;
        // The graph's list can still contain nodes that are marked for deletion, hence the filter.
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == aOp && !n->markedForDeletion())
                out.push_back(n);
        return out;
    }
    Node* first(const char* aFcn, int aOp) const {
        std::vector<Node*> nodes = all(fcn(aFcn), aOp);
        // The result is null when the function has no such node.
        return nodes.empty() ? nullptr : nodes.front();
    }
    // "fail|warn <invariant> <id>: <message>" for each report of the invariant on aObj.
    static std::vector<std::string> reports(const Invariant& aInvariant, const CG_Obj* aObj) {
        RecordingInvariantViolationPolicy policy;
        InvariantServices services(&policy);
        aInvariant.evaluate(aObj, &services);
        return policy.reports();
    }
    // This is the companion to reports: it returns the objects instead of the texts, in the order
    // reported. An object that breaks two rules is listed twice.
    static std::vector<const CG_Obj*> reported(const Invariant& aInvariant, const CG_Obj* aObj) {
        FixptSanityViolationPolicy policy;
        InvariantServices services(&policy);
        aInvariant.evaluate(aObj, &services);
        std::vector<const CG_Obj*> out;
        for (const FixptSanityViolationPolicy::Message& m : policy.messages())
            out.push_back(m.fObj);
        return out;
    }
    static std::string runCheck(const std::string& aHeader, Scope* aScope) {
        ::testing::internal::CaptureStdout();
        // Only this call is captured, so the returned text is exactly what the check prints,
        // header included.
        FixptSanityTools::runFixptInvariants(aHeader, aScope);
        return ::testing::internal::GetCapturedStdout();
    }
};

// ---------------------------------------------------------------- after fixed-point lowering

TEST_F(IrInvariants, LoweredCodePrintsNothingNotEvenTheHeader) {
    parse(R"(scope s {
  global g: int16 = 3;
  fcn f(in a: int8, in b: int32, in d: double, in p: bool, out r: int32, out q: int16) {
    local t: int64;
    r = cast<int32>(a) + b * 2 - (b >> 1i32);
    t = cast<int64>(r) << 2i64;
    q = p && r > 0 ? g : cast<int16>(a);
    if (d < 1.5) {
      r = -r % 7;
    }
    r = cast<int32>(d) == r ? ~b : b / 3;
  }
})");
    // The test sets no word lengths, and the int64 local and casts still pass. With no violation
    // to print, the header is held back too.
    EXPECT_EQ(runCheck("after fixpt lowering\n", scope), "");
}

// Which types count as lowered: the innermost base of matrices and pointers, an integer exactly when
// its width is built into the target, nothing of fixed-point type.
TEST_F(IrInvariants, EmulatedTypesDependOnTheTargetsWordLengths) {
    // Each type is judged on two targets, and the flags say whether it counts as lowered there.
    struct Case {
        const char* type;
        bool onDefault; // 8, 16, 32, 64
        bool on8_16_32;
    };
    // int64 passes only where 64 is a word length, and complex<int64> follows it. int24 has no
    // matching width on either target, so a matrix of it or a pointer to it fails as well, while
    // matrix<int32, 2, 2> passes.
    const Case cases[] = {
        {"int8", true, true},
        {"uint16", true, true},
        {"int32", true, true},
        {"int64", true, false},
        {"int24", false, false},
        {"uint1", false, false},
        {"matrix<int24, 2, 2>", false, false},
        {"matrix<int32, 2, 2>", true, true},
        {"ptr<int24>", false, false},
        {"complex<int64>", true, false},
        {"fixpt<s, 16, -8>", false, false},
        {"fixpt<u, 32, 0>", false, false},
        {"double", true, true},
        {"bool", true, true},
        {"struct P {x: int24}", true, true}, // the fields of a value are their own expressions
    };
    for (const Case& c : cases) {
        parse(std::string("scope s {\n  fcn f(in a: ") + c.type + ", out r: " + c.type + ") {\n    r = a;\n  }\n}");
        // The function's one read is that of the input a, so this expression has exactly the type
        // of the case.
        const Expr* read = Expr::cast(first("f", CORE_DEREF));
        ASSERT_NE(read, nullptr) << c.type;
        // The word lengths are taken from the context at the time of the question, so one
        // expression can be judged twice without parsing again. They are set here in every round
        // because the previous round left the narrower set behind.
        ctx->setCurrentHWWordLengths(HWIntegerWordLengths());
        EXPECT_EQ(PostFixptNoEmulatedTypeInvariant::isFullyLoweredForTarget(read), c.onDefault) << c.type;
        // The longest width here is 32, which turns int64 into an emulated type.
        ctx->setCurrentHWWordLengths(HWIntegerWordLengths(MicroIntegerWordLengths(8, 16, 32, 32, 32)));
        EXPECT_EQ(PostFixptNoEmulatedTypeInvariant::isFullyLoweredForTarget(read), c.on8_16_32) << c.type;
    }
}

TEST_F(IrInvariants, AnAdditionOfEmulatedIntegersIsReportedWithEveryPartOfItsText) {
    // No width of 64 is available, so the int64 result counts as emulated just like the int24
    // operands. That is why the cast, the assignment and the address of r are reported too.
    ctx->setCurrentHWWordLengths(HWIntegerWordLengths(MicroIntegerWordLengths(8, 16, 32, 32, 32)));
    parse(R"(scope s {
  fcn f(in a: int24, in b: int24, out r: int64) {
    r = cast<int64>(a + b);
  }
})");
    Fcn* f = fcn("f");
    const Node* add = first("f", CORE_ADD);
    FixptSanityViolationPolicy policy;
    InvariantServices services(&policy);
    // Evaluating the invariant on the function covers the nodes of its graph; the policy collects
    // one message per violation.
    PostFixptNoEmulatedTypeInvariant::instance()->evaluate(f, &services);
    // The addresses and reads of a and b, the addition, the 64-bit cast, the assignment and r's address.
    std::vector<int> ops;
    std::string addText;
    for (const FixptSanityViolationPolicy::Message& m : policy.messages()) {
        ops.push_back(static_cast<const Node*>(m.fObj)->op());
        if (m.fObj == add)
            addText = m.fText;
    }
    // Sorting makes the comparison independent of the order of the reports. The expected list
    // below therefore has to be in ascending order of the operation codes.
    std::sort(ops.begin(), ops.end());
    EXPECT_EQ(ops, (std::vector<int>{CORE_ASSIGN, CORE_ADD, CORE_DEREF, CORE_DEREF, CORE_CAST, CORE_VAR, CORE_VAR,
                                     CORE_VAR}));
    EXPECT_EQ(addText, "PostFixptNoEmulatedTypeInvariant: Warning: CORE_ADD Expression: Contains EmulatedType\n"
                       " for : [!isFullyLoweredForTarget(aExpr)] (@a + @b) @" +
                           address(add) + "\n");
    // Neither the addition nor the cast asks for a special overflow mode, so the second invariant
    // stays silent on the same function.
    EXPECT_EQ(reported(*PostFixptOnlyWrapInvariant::instance(), f), std::vector<const CG_Obj*>{});

    // The check prints the header, the reports in order and an end of line.
    EXPECT_EQ(runCheck("== after fixpt type lowering ==\n", scope),
              "== after fixpt type lowering ==\n" + policy.getMessages() + "\n");
}

TEST_F(IrInvariants, OnlyWrapLooksAtArithmeticOfQuasiNumericTypes) {
    parse(R"(scope s {
  global x: int16;
  fcn f(in a: int32, in p: ptr<int32>, out r: int16, out q: ptr<int32>, out c: int16) {
    r = cast<int16, sat>(a);
    r = CORE_ADD<int16, plain>(r, 1i16);
    q = cast<ptr<int32>, sat>(p);
    c = CORE_DEREF<int16, sat>(&x);
    r = CORE_ADD<int16, sat, nearest>(r, c);
  }
})");
    Fcn* f = fcn("f");
    // In creation order, adds[0] is the plain addition of 1 and adds[1] the saturating addition of
    // c.
    const std::vector<Node*> adds = all(f, CORE_ADD);
    ASSERT_EQ(adds.size(), 2u);
    // The cast to int16 is created before the pointer cast, so it is the first in the list.
    const Node* satCast = all(f, CORE_CAST).front();
    // Saturation and the port-wrapping plain mode; not the pointer cast, not the read of x.
    EXPECT_EQ(reported(*PostFixptOnlyWrapInvariant::instance(), f),
              (std::vector<const CG_Obj*>{satCast, adds[0], adds[1]}));
    FixptSanityViolationPolicy policy;
    InvariantServices services(&policy);
    // Evaluating a single node yields its message alone, which allows the whole text to be
    // compared.
    PostFixptOnlyWrapInvariant::instance()->evaluate(satCast, &services);
    EXPECT_EQ(policy.getMessages(),
              "PostFixptOnlyWrapInvariant: Warning: CORE_CAST Expression: Contains overflow mode as port_wrap or "
              "saturation\n for : [!isOverflowModeAcceptable(aExpr)] cast<int>(@a) @" +
                  address(satCast) + "\n");
}

TEST_F(IrInvariants, AFixedPointConstantIsAnEmulatedTypeButNoArithmetic) {
    parse(R"(scope s {
  fcn f(in a: int32, out r: bool) {
    r = const<fixpt<s, 16, -8>>(1.5) == const<fixpt<s, 16, -8>>(2.5);
  }
})");
    Fcn* f = fcn("f");
    const std::vector<Node*> consts = all(f, CORE_CONST);
    ASSERT_EQ(consts.size(), 2u);
    // The comparison itself has a boolean result, so of the whole statement just the two constants
    // have a fixed-point type.
    EXPECT_EQ(reported(*PostFixptNoEmulatedTypeInvariant::instance(), f),
              (std::vector<const CG_Obj*>{consts[0], consts[1]}));
    // A constant does not compute anything, so the check of overflow modes passes over it although
    // its type is not lowered.
    EXPECT_EQ(reported(*PostFixptOnlyWrapInvariant::instance(), f), std::vector<const CG_Obj*>{});
    const std::string printed = runCheck("H\n", scope);
    // Each message brings its own end of line and the check adds one more at the end, hence the
    // two at the end of the expected text.
    EXPECT_EQ(printed, "H\nPostFixptNoEmulatedTypeInvariant: Warning: CORE_CONST Expression: Contains EmulatedType\n"
                       " for : [!isFullyLoweredForTarget(aExpr)] 1.5 @" +
                           address(consts[0]) +
                           "\nPostFixptNoEmulatedTypeInvariant: Warning: CORE_CONST Expression: Contains "
                           "EmulatedType\n for : [!isFullyLoweredForTarget(aExpr)] 2.5 @" +
                           address(consts[1]) + "\n\n");
}

TEST_F(IrInvariants, TheCollectingPolicyFormatsFailuresWarningsAndOtherObjects) {
    parse(R"(scope s {
  fcn f(in a: int32, out r: int32) {
    r = a + 1;
  }
})");
    const Invariant& inv = *PostFixptOnlyWrapInvariant::instance();
    const Node* add = first("f", CORE_ADD);
    const Node* stmt = add->rootStmt();
    FixptSanityViolationPolicy policy;
    // The policy is called directly, without an invariant being evaluated. The identifier, the
    // file and the line are accepted but do not appear in the text.
    policy.fail(inv, add, L": went wrong ", "ID1", "file", 3);
    // A statement is not an expression, so its message carries the label for unhandled objects and
    // the printed statement in place of an operation name.
    policy.warn(inv, stmt, L": odd ", "ID2", nullptr, 0);
    ASSERT_EQ(policy.messages().size(), 2u);
    EXPECT_EQ(policy.messages()[0].fText, "PostFixptOnlyWrapInvariant: Error: CORE_ADD Expression: went wrong (@a + 1) @" +
                                              address(add) + "\n");
    EXPECT_EQ(policy.messages()[1].fObj, stmt);
    EXPECT_EQ(policy.messages()[1].fText,
              "PostFixptOnlyWrapInvariant: Warning:  Unhandled CGObj: odd " + cg_pps(stmt) + " @" + address(stmt) + "\n");
    EXPECT_EQ(policy.getMessages(), policy.messages()[0].fText + policy.messages()[1].fText);
    // A copy keeps what was collected.
    const FixptSanityViolationPolicy copy = policy;
    EXPECT_EQ(copy.getMessages(), policy.getMessages());

    // combineMsg hands back the text it builds. The function is converted to CG_Obj for the
    // expected address, because that is the pointer the message prints.
    EXPECT_EQ(policy.combineMsg(FixptSanityViolationPolicy::WarnOrFail::warn, &inv, fcn("f"), ": m "),
              "PostFixptOnlyWrapInvariant: Warning:  Unhandled CGObj: m " + cg_pps(fcn("f")) + " @" +
                  address(static_cast<const CG_Obj*>(fcn("f"))) + "\n");
    // A null invariant is answered with an assertion whose text is the failed condition.
    policy.combineMsg(FixptSanityViolationPolicy::WarnOrFail::fail, nullptr, add, "");
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts.reports()[0].text, "aInvariant != 0");
    // This assertion was provoked, so it is removed before the fixture's destructor looks for
    // leftovers.
    asserts.clear();
}

// ---------------------------------------------------------------- typing of comparisons

TEST_F(IrInvariants, ComparisonsHaveOneOperandTypeAndABooleanResult) {
    // The first comparison is clean: int32 operands on both sides and a boolean result. The
    // addition mixes int32 and int16 and has an int8 result, yet goes unreported because it is not
    // a comparison; the logical operators in the last line are not reported either.
    parse(R"(scope s {
  fcn f(in a: int32, in b: int16, out r: bool, out q: int8) {
    r = a < 3;
    r = CORE_EQ<bool>(a, b);
    q = CORE_NE<int8>(a, a);
    q = CORE_GE<int8>(b, a);
    q = CORE_ADD<int8>(a, b);
    r = !r && r;
  }
})");
    Fcn* f = fcn("f");
    const IdealTyping typing;
    const std::string mismatch = "lhs type does not match rhs type [h.typesAreNotEqual(aArg->lhs(), aArg->rhs())] ";
    const std::string notBool = "relational operator not producing boolean type [! BoolType::isa(aArg->type())] ";
    // The reports follow the order of the statements, and within one comparison the operand types
    // are judged before the result type.
    EXPECT_EQ(reports(typing, f), (std::vector<std::string>{
                                      "fail IdealTyping IT000: " + mismatch, // ==
                                      "fail IdealTyping IT001: " + notBool,  // !=
                                      "fail IdealTyping IT000: " + mismatch, // >=, both, in this order
                                      "fail IdealTyping IT001: " + notBool,
                                  }));
    // CORE_GE is listed twice because it breaks both rules and each violation has its own entry.
    EXPECT_EQ(reported(typing, f), (std::vector<const CG_Obj*>{first("f", CORE_EQ), first("f", CORE_NE),
                                                               first("f", CORE_GE), first("f", CORE_GE)}));
    // Copies check the same.
    IdealTyping copy(typing);
    // Assignment is exercised in addition to the copy construction above, and the checks below run
    // on the result of both.
    copy = typing;
    EXPECT_EQ(reports(copy, first("f", CORE_EQ)).size(), 1u);
    EXPECT_EQ(reports(copy, first("f", CORE_LT)), std::vector<std::string>{});
}

// A transform that promises the typing rules gets them checked by the invariant checker service after it
// runs; a violation reaches the assertion handler with the invariant's name, file, line and message.
class PromisesIdealTyping : public ScopeTransform {
  public:
    std::string name() const override { return "PromisesIdealTyping"; }
    // The set receives a pointer to a member of this transform, so the transform has to stay alive
    // as long as the set is in use.
    void updatePostconditions(InvariantSet& aSet) const override { aSet.add(&fTyping); }

  protected:
    // The body is empty on purpose: whatever is reported was already wrong in the parsed text and
    // was not caused by the pass.
    void processScope(Scope*) const override {}

  private:
    IdealTyping fTyping;
};

TEST_F(IrInvariants, TheCheckerServiceReportsTypingFailures) {
    parse(R"(scope s {
  fcn f(in a: int32, in b: int32, out q: bool) {
    q = a == b;
  }
  fcn g(in a: int32, in b: int32, out q: bool) {
    q = CORE_EQ<bool>(a, cast<int16>(b));
  }
})");
    DefaultServices services;
    // The checker has to be registered before apply is called, since it is the service that
    // evaluates the promised invariants around the run.
    services.addService(services.invariantChecker());
    PromisesIdealTyping pass;
    pass.apply(scope, services);
    // The core invariants every set starts with see the mistyped comparison too, before and after.
    std::vector<AssertionReport> typing;
    for (const AssertionReport& r : asserts.reports())
        if (r.text.rfind("Invariant IdealTyping", 0) == 0)
            typing.push_back(r);
    // One report is expected: f is typed correctly, g has the single wrong comparison, and a
    // promised postcondition is checked after the run but not before it.
    ASSERT_EQ(typing.size(), 1u);
    EXPECT_EQ(typing[0].file, "krav_xform/dom_core/service/invariantcheckerservice");
    // The expected text contains the position of the check inside idealtyping, so moving that
    // check to another line means updating this string.
    EXPECT_EQ(typing[0].text, "Invariant IdealTyping violated by object " +
                                  address(static_cast<const CG_Obj*>(first("g", CORE_EQ))) +
                                  " at krav_xform/invariant/idealtyping:32 : lhs type does not "
                                  "match rhs type [h.typesAreNotEqual(aArg->lhs(), aArg->rhs())] ");
    // The reports of the core invariants are still in the recorder as well; all of them were
    // expected.
    asserts.clear();
}

// ---------------------------------------------------------------- matrix lowering

TEST_F(IrInvariants, BranchesOnMatricesAreReported) {
    // Each kind of branch occurs twice, first with a scalar condition that must pass and then with
    // a matrix condition that must be reported.
    parse(R"(scope s {
  fcn f(in c: bool, in m: matrix<bool, 2, 1>, in k: int32, in v: matrix<int32, 2, 1>, out r: int32) {
    if (c) {
      r = 1;
    }
    if (m) {
      r = 2;
    }
    switch (k) {
    case 1: {
      r = 3;
    }
    }
    switch (v) {
    case 1: {
      r = 4;
    }
    }
  }
})");
    Fcn* f = fcn("f");
    const Invariant& inv = *MatrixScalarizationInvariant::instance();
    const std::string cond = " [CG::MatrixType::isa(condExpr->type())] ";
    EXPECT_EQ(reports(inv, f),
              (std::vector<std::string>{
                  "fail MatrixScalarizationInvariant MSI000: Matrix Scalarization occurred within an IF statement" + cond,
                  "fail MatrixScalarizationInvariant MSI001: Matrix Scalarization occurred within a SWITCH statement" +
                      cond}));
    // Index 1 picks the matrix variant of each pair. The reported object is the branching
    // statement, not its condition.
    EXPECT_EQ(reported(inv, f), (std::vector<const CG_Obj*>{all(f, CORE_IF)[1], all(f, CORE_SWITCH)[1]}));
}

TEST_F(IrInvariants, StaticExpandReferencesAreJudgedByWhatConsumesThem) {
    // Each function places the reference under a different consumer. Assignments, call arguments
    // and the first operand of a reshape are accepted, also when a no-op cast and a strip lie in
    // between. The second operand of a reshape and an addition are failures, while a dereference
    // gives only a warning.
    parse(R"(scope s {
  fcn use(in a: matrix<double, 2, 2>, out r: double) {
    r = 1.0;
  }
  fcn assigned(in x: matrix<double, 2, 2>, out r: matrix<double, 2, 2>) {
    r = CORE_MATRIX_STATIC_EXPAND_REF<matrix<double, 2, 2>>(x);
  }
  fcn throughNoopCastAndStrip(in x: matrix<double, 2, 2>, out r: matrix<double, 2, 2>) {
    r = CORE_STRIP<matrix<double, 2, 2>>(cast<matrix<double, 2, 2>>(CORE_MATRIX_STATIC_EXPAND_REF<matrix<double, 2, 2>>(x)));
  }
  fcn called(in x: matrix<double, 2, 2>, out r: double) {
    r = use(CORE_MATRIX_STATIC_EXPAND_REF<matrix<double, 2, 2>>(x));
  }
  fcn reshapedFirst(in x: matrix<double, 2, 2>, in d: matrix<int32, 2, 1>, out r: matrix<double, 4, 1>) {
    r = CORE_MATRIX_RESHAPE_REF<matrix<double, 4, 1>>(CORE_MATRIX_STATIC_EXPAND_REF<matrix<double, 2, 2>>(x), d);
  }
  fcn reshapedSecond(in x: matrix<double, 2, 2>, in d: matrix<int32, 2, 1>, out r: matrix<double, 4, 1>) {
    r = CORE_MATRIX_RESHAPE_REF<matrix<double, 4, 1>>(x, CORE_MATRIX_STATIC_EXPAND_REF<matrix<int32, 2, 1>>(d));
  }
  fcn dereferenced(in p: ptr<matrix<double, 2, 2>>, out r: matrix<double, 2, 2>) {
    r = CORE_DEREF<matrix<double, 2, 2>>(CORE_MATRIX_STATIC_EXPAND_REF<ptr<matrix<double, 2, 2>>>(p));
  }
  fcn added(in x: matrix<double, 2, 2>, out r: matrix<double, 2, 2>) {
    r = CORE_MATRIX_STATIC_EXPAND_REF<matrix<double, 2, 2>>(x) + x;
  }
})");
    struct Case {
        const char* fcn;
        std::vector<std::string> reports;
        // The value 0 marks a case without a report. Otherwise this is the operation of the node
        // that consumes the reference, since the violation is reported on the consumer.
        int ownerOp; // of the reported object
    };
    const Case cases[] = {
        {"assigned", {}, 0},
        {"throughNoopCastAndStrip", {}, 0},
        {"called", {}, 0},
        {"reshapedFirst", {}, 0},
        {"reshapedSecond",
         {"fail MatrixStaticExpandRefOccurrencesInvariant MSEROI002: expand ref descendant of unexpected node"},
         CORE_MATRIX_RESHAPE_REF},
        {"dereferenced",
         {"warn MatrixStaticExpandRefOccurrencesInvariant MSEROI001: deref of a ref is not well supported in KRAV"},
         CORE_DEREF},
        {"added",
         {"fail MatrixStaticExpandRefOccurrencesInvariant MSEROI002: expand ref descendant of unexpected node"},
         CORE_ADD},
    };
    const Invariant& occurrences = *MatrixStaticExpandRefOccurrencesInvariant::instance();
    const Invariant& absent = *MatrixStaticExpandRefAbsentInvariant::instance();
    for (const Case& c : cases) {
        Fcn* f = fcn(c.fcn);
        EXPECT_EQ(reports(occurrences, f), c.reports) << c.fcn;
        const std::vector<const CG_Obj*> objs = reported(occurrences, f);
        // For accepted cases the comparison of the texts above has already shown that there is no
        // report, so there is no object to compare.
        if (c.ownerOp) {
            ASSERT_EQ(objs.size(), 1u) << c.fcn;
            EXPECT_EQ(objs[0], first(c.fcn, c.ownerOp)) << c.fcn;
        }
        // Where none may be left, each one is a failure wherever it stands.
        const Node* ref = first(c.fcn, CORE_MATRIX_STATIC_EXPAND_REF);
        EXPECT_EQ(reports(absent, f),
                  std::vector<std::string>{"fail MatrixStaticExpandRefAbsentInvariant mserai000: Found static expand "
                                           "node when there should be none [true] "})
            << c.fcn;
        // In contrast to the occurrence check, this one reports the reference itself and not its
        // consumer, including in the functions that the other invariant accepts.
        EXPECT_EQ(reported(absent, f), std::vector<const CG_Obj*>{ref}) << c.fcn;
    }
}

// A reference nothing consumes (here cut off by hand) is reported on the last node of its chain.
TEST_F(IrInvariants, AStaticExpandReferenceWithoutConsumer) {
    parse(R"(scope s {
  fcn bare(in x: matrix<double, 2, 2>, out r: matrix<double, 2, 2>) {
    r = CORE_MATRIX_STATIC_EXPAND_REF<matrix<double, 2, 2>>(x);
  }
  fcn stripped(in x: matrix<double, 2, 2>, out r: matrix<double, 2, 2>) {
    r = CORE_STRIP<matrix<double, 2, 2>>(CORE_MATRIX_STATIC_EXPAND_REF<matrix<double, 2, 2>>(x));
  }
})");
    const Invariant& occurrences = *MatrixStaticExpandRefOccurrencesInvariant::instance();
    const std::vector<std::string> unconsumed{
        "fail MatrixStaticExpandRefOccurrencesInvariant MSEROI000: outData is NULL"};
    for (const char* name : {"bare", "stripped"}) {
        Node* assign = first(name, CORE_ASSIGN);
        // Operand 1 of an assignment is the assigned value. It has to be fetched before the link
        // is cut, because it cannot be reached through the assignment afterwards.
        Node* last = assign->inData(1);
        assign->setInData(1, nullptr);
        EXPECT_EQ(reports(occurrences, fcn(name)), unconsumed) << name;
        // In bare the reported node is the reference itself. In stripped the reference still has
        // the strip as its consumer, so the search goes on to the strip, and that is the node
        // without a consumer.
        EXPECT_EQ(reported(occurrences, fcn(name)), std::vector<const CG_Obj*>{last}) << name;
    }
}

} // namespace
