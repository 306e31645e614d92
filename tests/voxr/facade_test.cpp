// Functions built through the construction facades: well-formed (the sanity checker accepts them),
// printed stably, and a table of broken graphs that the checker rejects with its texts.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/sanity/invariant.hpp"
#include "voxr/sanity/sanitychecker.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"

namespace {

using namespace CG;

// Owns one context and the functions and types built in it. Member order matters: ctx is
// initialised first because tf needs it, and dbl and i32 need tf. Members of a derived struct,
// such as the facade in BrokenWorld, are destroyed before this destructor body runs, while the
// context is still alive.
struct IrWorld {
    CG_Ctx* ctx = cg_ctx_create();
    TypeFactory tf{ctx};
    Type* dbl = tf.doubleType();
    Type* i32 = tf.sint32T();
    ~IrWorld() { cg_ctx_destroy(ctx); }

    // Creates a function in the root scope, where the module check finds it. List order fixes the
    // positions: with {{"x", dbl}, {"n", i32}}, inputVar(0) is x and inputVar(1) is n. The graph
    // has no statements of its own until a construction facade adds some.
    Fcn* fcn(const char* aName, std::initializer_list<std::pair<const char*, Type*>> aIns,
             std::initializer_list<std::pair<const char*, Type*>> aOuts) {
        FcnBuilder b(ctx->rootScope(), aName);
        // The lists hold name and type, while the builder takes the type first, hence the swapped
        // order.
        for (auto& in : aIns)
            b.createInput(in.second, in.first);
        for (auto& out : aOuts)
            b.createOutput(out.second, out.first);
        return b.create();
    }

    // Returns the findings as text, with an empty string for a sane object. Reporter and checker
    // are made anew per call, so findings of an earlier check never leak into a later one.
    std::string check(CG_Obj* aObj) {
        RecordingSanityReporter r;
        SanityChecker checker(ctx, sanityCheckerDefaultOptions(), &r);
        checker.doObj(aObj);
        return r.text();
    }
};

// The builders below feed both the sanity test and the golden text, so a change to one of the
// graphs also changes the text expected by PrinterGoldenText.
struct FacadeTest : ::testing::Test, IrWorld {

    // y = (-(x * 2.0) + cast<double>(n)) / 3.0; b = y < x; k = n % 4 == 1 && b
    Fcn* arithmetic() {
        // Both outputs are assigned, and k takes its value through the local b, so the statements
        // depend on each other in order: b reads the y just computed, and k reads b.
        Fcn* f = fcn("arith", {{"x", dbl}, {"n", i32}}, {{"y", dbl}, {"k", tf.boolType()}});
        CoreConstructionFacade cf(f);
        Var* x = f->inputVar(0);
        Var* n = f->inputVar(1);
        Var* y = f->outputVar(0);
        Var* b = cf.localV(tf.boolType(), "b");
        cf.commentS("arithmetic");
        // Calls nest from the inside out: x * 2.0 is negated, the converted n is added, and the
        // sum is divided by 3.0. The cast is needed because an addition of double and int operands
        // admits no type.
        cf.assignS(y, cf.divideE(cf.addE(cf.unaryMinusE(cf.multiplyE(cf.readVarE(x), cf.doubleE(2.0))),
                                         cf.cast(cf.readVarE(n), dbl)),
                                 cf.doubleE(3.0)));
        cf.assignS(b, cf.lessThanE(cf.readVarE(y), cf.readVarE(x)));
        // The constants are int32 to match n; the comparison yields the bool that the conjunction
        // with b needs.
        cf.assignS(f->outputVar(1),
                   cf.logicalAndE(cf.equalE(cf.binaryE(CORE_MOD, cf.readVarE(n), cf.int32E(4)), cf.int32E(1)),
                                  cf.readVarE(b)));
        return f;
    }

    // if (x > 0) y = x else y = -x; then nested loops over a 3x4 matrix summing into y.
    Fcn* branchesAndLoops() {
        Type* m34 = tf.matrixType(dbl, {3, 4});
        Fcn* f = fcn("loops", {{"x", dbl}, {"m", m34}}, {{"y", dbl}});
        CoreConstructionFacade cf(f);
        Var* x = f->inputVar(0);
        Var* m = f->inputVar(1);
        Var* y = f->outputVar(0);
        // Brackets the nested constructs. Closing the stack while a construct is still open is
        // reported, so endIf and both endFor calls have to come before endControlFlowStack.
        cf.beginControlFlowStack();
        // From here statements go into the then branch, until beginElse redirects them to the
        // other one. After endIf both branches meet in a merge, and building continues behind it.
        cf.beginIf(cf.binaryE(CORE_GT, cf.readVarE(x), cf.doubleE(0.0)));
        // The overload that takes a variable as value reads it: the printed statement is y = @x,
        // the same form that readVarE would give.
        cf.assignS(y, x);
        cf.beginElse();
        cf.assignS(y, cf.unaryMinusE(cf.readVarE(x)));
        cf.endIf();
        Var* i = cf.localIdxVar("i");
        Var* j = cf.localIdxVar("j");
        // The arguments are start, step and last index, with the last one included: 0, 1, 2 visits
        // the three rows and 0, 1, 3 below the four columns of the 3x4 matrix.
        cf.beginFor(i, cf.indexConst(0), cf.indexConst(1), cf.indexConst(2));
        cf.beginFor(j, cf.indexConst(0), cf.indexConst(1), cf.indexConst(3));
        // The matrix reference is an address, so it is built on varE(m) rather than on a read of
        // m, and derefE fetches the element. The sum continues from the value the if left in y.
        cf.assignS(y, cf.addE(cf.readVarE(y),
                              cf.derefE(cf.matrixRefExpr(cf.varE(m), {cf.readVarE(i), cf.readVarE(j)}))));
        // Constructs close innermost first: this call ends the loop over j, the next one the loop
        // over i.
        cf.endFor();
        cf.endFor();
        cf.endControlFlowStack();
        return f;
    }

    // switch (n) { case 1: y = 1; case 2: y = g(y); default: y = s.re * s.im }
    Fcn* switchCallStruct() {
        // The callee is created in the root scope as well, so the module check covers it, although
        // it is not returned and thus not in the golden text.
        Fcn* g = fcn("g", {{"a", dbl}}, {{"r", dbl}});
        StructType* cplx = tf.structType("pair", {{"re", dbl}, {"im", dbl}});
        Fcn* f = fcn("sw", {{"n", i32}, {"s", cplx}}, {{"y", dbl}});
        CoreConstructionFacade cf(f);
        Var* n = f->inputVar(0);
        Var* s = f->inputVar(1);
        Var* y = f->outputVar(0);
        // The list holds the labels 1 and 2. The default needs no label and is opened with
        // beginCase(0), so any other n ends up there.
        cf.beginSwitch(cf.readVarE(n), {cf.int32E(1), cf.int32E(2)});
        cf.beginCase(1);
        cf.assignS(y, cf.doubleE(1.0));
        // Opening a case ends the one before it. There is no fall-through: the golden text sends
        // the body of each labelled case to the common merge.
        cf.beginCase(2);
        cf.assignS(y, cf.callE(g, {cf.readVarE(y)}));
        cf.beginCase(0);
        // The two members are read in different ways. By name, "re" goes through the address of s;
        // by zero-based index, 1 selects im from the value of s. The printer shows them as a
        // dereferenced member_ref and a member_val.
        cf.assignS(y,
                   cf.multiplyE(cf.structMemberE(cf.varE(s), "re"), cf.structMemberValE(cf.readVarE(s), 1)));
        cf.endSwitch();
        cf.commentS("after");
        return f;
    }

    // for (i = 0; i < n; i = i + 1) y = y + 1.0
    Fcn* cLoop() {
        Fcn* f = fcn("cfor", {{"n", i32}}, {{"y", dbl}});
        CoreConstructionFacade cf(f);
        Var* i = cf.localV(i32, "i");
        Var* y = f->outputVar(0);
        // Takes initialisation, condition and step as expressions, hence assignE and not assignS,
        // which would place a statement at once. In the printed graph the initialisation stands
        // before the merge, the test behind it, and the step after the body with a jump back to
        // the merge.
        cf.beginCFor(cf.assignE(cf.varE(i), cf.int32E(0)),
                     cf.lessThanE(cf.readVarE(i), cf.readVarE(f->inputVar(0))),
                     cf.assignE(cf.varE(i), cf.addE(cf.readVarE(i), cf.int32E(1))));
        cf.assignS(y, cf.addE(cf.readVarE(y), cf.doubleE(1.0)));
        cf.endCFor();
        return f;
    }
};

TEST_F(FacadeTest, BuiltFunctionsAreSane) {
    // The braced list is evaluated from left to right, so all four functions exist in the root
    // scope by the time the module check runs.
    for (Fcn* f : {arithmetic(), branchesAndLoops(), switchCallStruct(), cLoop()}) {
        SCOPED_TRACE(f->name());
        EXPECT_EQ(check(f), "");
    }
    // The result counts errors over the whole scope, including g, which the loop above does not
    // check.
    EXPECT_EQ(sanityCheckModule(ctx->rootScope(), sanityCheckerDefaultOptions()), 0);
}

// Compares the type each expression got when it was built with the one the checker derives again
// from the operands.
TEST_F(FacadeTest, EveryExpressionHasTheCheckersType) {
    Fcn* f = branchesAndLoops();
    CoreDomainTypeChecker checker(ctx);
    int exprs = 0;
    // The node list mixes statements and expressions; the cast gives null for a statement, which
    // is then skipped.
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (Expr* e = Expr::cast(n)) {
            ++exprs;
            // Stops at an expression without a type, since a checker that also answered null would
            // make the comparison below pass.
            ASSERT_NE(e->type(), nullptr) << cg_pps(e);
            EXPECT_EQ(checker.expectedType(e), e->type()) << cg_pps(e);
        }
    // Keeps the test from passing on a graph with hardly any expressions, where the loop would
    // prove next to nothing.
    EXPECT_GT(exprs, 20);
}

TEST_F(FacadeTest, PrinterGoldenText) {
    // An arrow names the successor where control does not go on to the next printed node: "y = @x
    // -> 4" jumps over the else branch at 3. Reads carry an @, bare names are addresses, and 2.0
    // is printed as 2.
    const std::string golden = R"GOLD(function arith(x: double, n: int) -> (y: double, k: bool)
  var b: bool
{
  0: start
  1: // arithmetic
  2: y = ((u-(@x * 2) + cast<double>(@n)) / 3)
  3: b = (@y < @x)
  4: k = (((@n % 4) == 1) && @b)
  5: end
}
function loops(x: double, m: double[3][4]) -> (y: double)
  var i: int
  var j: int
{
  0: start
  1: if (@x > 0) then 2 else 3
  2: y = @x  -> 4
  3: y = u-@x
  4: merge
  5: for i = range(0, 1, 2)
  6: forexit body 7 exit 10
  7: for j = range(0, 1, 3)
  8: forexit body 9 exit 5
  9: y = (@y + @(matref(m, @i, @j)))  -> 7
  10: end
}
function sw(n: int, s: pair) -> (y: double)
{
  0: start
  1: switch @n, case 1: 3, case 2: 2, default: 4
  2: y = g(@y)  -> 5
  3: y = 1  -> 5
  4: y = (@(member_ref(s, .re)) * member_val(@s, .im))
  5: merge
  6: // after
  7: end
}
function cfor(n: int) -> (y: double)
  var i: int
{
  0: start
  1: i = 0
  2: merge
  3: if (@i < @n) then 4 else 6
  4: y = (@y + 1)
  5: i = (@i + 1)  -> 2
  6: end
}
)GOLD";
    // The four dumps go to one stream without a separator, so the golden text also fixes their
    // order.
    std::ostringstream out;
    PrettyPrinter pp(ctx);
    for (Fcn* f : {arithmetic(), branchesAndLoops(), switchCallStruct(), cLoop()})
        pp.dumpFcn(f, out);
    EXPECT_EQ(out.str(), golden);
}

// A small sane function, y = x + 1.0, and the handles the cases break it through.
struct BrokenWorld : IrWorld {
    // Initialisation follows declaration order, and each member builds on earlier ones: the facade
    // needs f, add needs both, and stmt consumes add. Reordering them would use a member before it
    // is set.
    Fcn* g = fcn("g", {{"a", dbl}}, {{"r", dbl}});
    Fcn* f = fcn("f", {{"x", dbl}, {"n", i32}}, {{"y", dbl}});
    CoreConstructionFacade cf{f};
    // Operand 0 is the read @x, whose own operand is the occurrence of x; operand 1 is the
    // constant 1. The breaking cases reach the nodes they damage through these positions.
    Expr* add = cf.addE(cf.readVarE(f->inputVar(0)), cf.doubleE(1.0));
    ExprStmt* stmt = cf.assignS(f->outputVar(0), add);
    Var* x() { return f->inputVar(0); }
    // The sane statement does not use n; it serves as an int operand where a case needs a wrong
    // type or a selector.
    Var* n() { return f->inputVar(1); }
};
// Gives each test one sane world of its own. The table test below builds further worlds and leaves
// this one untouched.
struct BrokenGraphTest : ::testing::Test, BrokenWorld {};

struct BrokenCase {
    // Names the case in failure messages.
    const char* fName;
    std::function<void(BrokenWorld&)> fBreak;
    const char* fFinding; // one line of the checker's text
};

// Each row damages a new function in one way and looks for one finding. Two rows may share the
// same damage: cutting the edge behind the statement leaves both the statement and the end node
// unconnected, and each is reported.
TEST_F(BrokenGraphTest, CheckerRejectsEachBrokenGraphWithItsText) {
    const BrokenCase cases[] = {
        {"untyped", [](BrokenWorld& t) { t.add->setType(nullptr); },
         "EXPR.NoType: function f, CORE_ADD '(@x + 1)': the expression has no type"},
        {"wrong type", [](BrokenWorld& t) { t.add->setType(t.i32); },
         "EXPR.TypeMismatch: function f, CORE_ADD '(@x + 1)': the type int is not the expected type double"},
        {"mixed operands",
         [](BrokenWorld& t) { t.cf.exprS(t.cf.addE(t.cf.readVarE(t.x()), t.cf.readVarE(t.n()))); },
         "EXPR.IllTyped: function f, CORE_ADD '(@x + @n)': the operands admit no type"},
        {"free statement", [](BrokenWorld& t) { t.cf.nodeFactory().commentStmt("loose"); },
         "STMT.NotOnEdge: function f, CORE_COMMENT '// loose': the statement is not on an edge"},
        {"open port", [](BrokenWorld& t) { t.cf.cfg()->disconnect(t.stmt->outEdge(0)); },
         "STMT.NotOnEdge: function f, CORE_EXPR_STMT 'y = (@x + 1)': the statement has an unconnected port"},
        {"end cut off", [](BrokenWorld& t) { t.cf.cfg()->disconnect(t.stmt->outEdge(0)); },
         "STMT.NotOnEdge: function f, CORE_END 'end': the statement is not on an edge"},
        {"missing operand", [](BrokenWorld& t) { t.add->setInData(1, nullptr); },
         "NODE.MissingOperand: function f, CORE_ADD '(@x + <null>)': operand 1 is missing"},
        {"marked operand", [](BrokenWorld& t) { t.add->inData(1)->markForDeletion(); },
         "NODE.MarkedInUse: function f, CORE_CONST '1': a live statement holds a node marked for deletion"},
        {"extra operand", [](BrokenWorld& t) { t.add->appendInData(t.cf.doubleE(2.0)); },
         "NODE.ArityMismatch: function f, CORE_ADD '+(@x, 1, 2)': the operation takes 2 operands, not 3"},
        {"other function's variable", [](BrokenWorld& t) { t.cf.exprS(t.cf.readVarE(t.g->inputVar(0))); },
         "VAR.NotVisible: function f, CORE_VAR 'a': the variable belongs to another function"},
        {"unbound variable",
         [](BrokenWorld& t) { VarExpr::cast(t.add->inData(0)->inData(0))->setVar(nullptr); },
         "VAR.Unbound: function f, CORE_VAR '<var>': the variable occurrence names no variable"},
        {"missing constant", [](BrokenWorld& t) { ConstExpr::cast(t.add->inData(1))->setValue(nullptr); },
         "CONST.Missing: function f, CORE_CONST '<const>': the constant occurrence names no constant"},
        {"assignment to a value",
         [](BrokenWorld& t) {
             // The node factory builds the assignment directly. Its target is the read @x, a
             // value, where varE would have given the address.
             t.cf.exprS(t.cf.nodeFactory().assignExpr(t.cf.readVarE(t.x()), t.cf.doubleE(0.0)));
         },
         "ASSIGN.NotAddress: function f, CORE_ASSIGN '(@x = 0)': the target of the assignment is not an "
         "address"},
        {"call without inputs", [](BrokenWorld& t) { t.cf.exprS(t.cf.nodeFactory().callExpr(t.g)); },
         "CALL.ArgCount: function f, CORE_CALL 'g()': the call passes 0 inputs to a function of 1"},
        {"call with a wrong input",
         [](BrokenWorld& t) { t.cf.exprS(t.cf.callE(t.g, {t.cf.readVarE(t.n())})); },
         "CALL.ArgType: function f, CORE_CALL 'g(@n)': input 0 has type int, not double"},
        {"call of a number",
         [](BrokenWorld& t) { t.cf.exprS(t.cf.nodeFactory().callExpr(t.cf.doubleE(1.0), nullptr, 0)); },
         "CALL.NotFunction: function f, CORE_CALL '1()': the callee is not a function"},
        {"if on a matrix",
         [](BrokenWorld& t) {
             // The matrix variable is read as a whole, so the condition has the type of a 2x2
             // double matrix.
             t.cf.ifS(t.cf.readVarE(t.cf.localV(t.tf.matrixType(t.dbl, {2, 2}), "m")));
         },
         "IF.ConditionNotScalar: function f, CORE_IF 'if @m': the condition is not a scalar"},
        {"switch on a variable label",
         [](BrokenWorld& t) {
             // The first label is a proper constant; the second is a read of n. The message counts
             // labels from 1 and therefore names case 2.
             t.cf.beginSwitch(t.cf.readVarE(t.n()), {t.cf.int32E(1), t.cf.readVarE(t.n())});
             t.cf.endSwitch();
         },
         "SWITCH.BadLabel: function f, CORE_SWITCH 'switch @n, 1, @n': case 2 is not a constant of the "
         "selector's "
         "type"},
        {"switch label of another type",
         [](BrokenWorld& t) {
             // The label is a constant, but a double, while the selector n is an int, so it fails
             // on its type.
             t.cf.beginSwitch(t.cf.readVarE(t.n()), {t.cf.doubleE(1.0)});
             t.cf.endSwitch();
         },
         "SWITCH.BadLabel: function f, CORE_SWITCH 'switch @n, 1': case 1 is not a constant of the "
         "selector's type"},
        {"loop over a number",
         [](BrokenWorld& t) {
             // The loop is first built whole and closed, then its range is replaced by the plain
             // constant 5. The edges stay intact and the damage is confined to the index
             // expression.
             ForEntryStmt* e = t.cf.beginFor(t.cf.localIdxVar("i"), t.cf.indexConst(0), t.cf.indexConst(1),
                                             t.cf.indexConst(2));
             t.cf.endFor();
             e->setIndexVectorExpr(t.cf.indexConst(5));
         },
         "FOR.BadIndex: function f, CORE_FOR_ENTRY 'for i = 5': the loop index is not a variable or its "
         "range not a "
         "range"},
        {"unreachable cycle",
         [](BrokenWorld& t) {
             // The two comments are joined into a ring, so neither has an open port and neither
             // counts as off an edge. No path from the start enters the ring, which yields a
             // warning and not an error.
             CommentStmt* a = t.cf.nodeFactory().commentStmt("a");
             CommentStmt* b = t.cf.nodeFactory().commentStmt("b");
             t.cf.cfg()->connect(a, 0, b, 0);
             t.cf.cfg()->connect(b, 0, a, 0);
         },
         "warning STMT.Unreachable: function f, CORE_COMMENT '// a': the statement is not reached from the "
         "start"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.fName);
        // The damage is never undone, so a shared world would pile up the findings of earlier
        // rows.
        BrokenWorld t; // a fresh function per case
        // Shows that the function is sane beforehand, so whatever is found afterwards comes from
        // this row's change.
        ASSERT_EQ(t.check(t.f), "");
        c.fBreak(t);
        const std::string text = t.check(t.f);
        // Searches instead of comparing the whole text because one change can cause several
        // findings. The added line break makes the match run to the end of the finding, so a
        // longer message with the same beginning does not count.
        EXPECT_NE(text.find(std::string(c.fFinding) + "\n"), std::string::npos) << text;
    }
}

TEST_F(BrokenGraphTest, ModuleCheckWithoutReporterAssertsEachError) {
    add->setType(nullptr);
    // Has to exist before the check runs: without a reporter the errors go out as assertions, and
    // the recorder collects them.
    AssertionRecorder rec;
    EXPECT_EQ(sanityCheckModule(ctx->rootScope(), sanityCheckerDefaultOptions()), 1);
    // Stops the test unless there is exactly one report, since the next lines index into the list.
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec.reports()[0].file, "voxr/export/include/voxr/sanity/sanitychecker");
    EXPECT_EQ(rec.reports()[0].text,
              "EXPR.NoType: function f, CORE_ADD '(@x + 1)': the expression has no type");
}

// The same missing type is found from three starting points: the expression itself, the statement
// that holds it and the whole graph.
TEST_F(BrokenGraphTest, ChecksOneNodeOrTheWholeGraph) {
    add->setType(nullptr);
    RecordingSanityReporter r;
    SanityChecker checker(ctx, sanityCheckerDefaultOptions(), &r);
    EXPECT_EQ(checker.doObj(add), 1);
    EXPECT_EQ(checker.doObj(stmt), 1);
    EXPECT_EQ(checker.doObj(f->cfg()), 1);
    // doObj returns the errors of that one call, while the checker keeps a running total: 1 + 1 +
    // 1 = 3. The reporter collects across calls too, so the front finding stems from the first.
    EXPECT_EQ(checker.numErrors(), 3);
    EXPECT_EQ(r.findings().front().fObj, add);
}

TEST_F(BrokenGraphTest, InvariantSetsReportThroughTheirPolicy) {
    RecordingInvariantViolationPolicy policy;
    InvariantServices services(&policy);
    // The core set starts with one invariant and the empty set with none.
    std::unique_ptr<InvariantSet> core = InvariantSetBuilder(InvariantSetBuilder::CoreInvariants).build();
    EXPECT_EQ(core->size(), 1);
    EXPECT_EQ(InvariantSetBuilder(InvariantSetBuilder::Empty).build()->size(), 0);
    core->add(MonolithicSanityCheckerInvariants::instance());
    // Adding the same instance again has no effect: 1 core invariant plus 1 added gives 2, not 3.
    core->add(MonolithicSanityCheckerInvariants::instance());
    EXPECT_EQ(core->size(), 2);

    // The sane function leaves the policy empty, so the reports counted further down all come from
    // the changed type.
    core->evaluate(f, &services);
    EXPECT_TRUE(policy.reports().empty());

    add->setType(i32);
    core->evaluate(f, &services);
    // The single wrong type leads to four failures. The report of the core invariant comes before
    // that of the monolithic one, in the order in which the set holds them.
    ASSERT_EQ(policy.reports().size(), 4u);
    EXPECT_EQ(policy.reports()[0],
              "fail CoreExprTypeInvariant CoreExprTypeInvariant: the expression does not have "
              "the type its operands give: (@x + 1)");
    EXPECT_EQ(policy.reports()[2],
              "fail MonolithicSanityCheckerInvariants EXPR.TypeMismatch: function f, CORE_ADD "
              "'(@x + 1)': the type int is not the expected type double");
    EXPECT_EQ(policy.numFailures(), 4);

    // The asserting policy ends in client_assertion_failed with the invariant's name.
    AssertingInvariantViolationPolicy asserting;
    // The services object chooses the policy, so the same invariant that filled a list above now
    // asserts. Evaluating the node alone instead of the function gives a single report.
    InvariantServices strict(&asserting);
    AssertionRecorder rec;
    CoreExprTypeInvariant::instance()->evaluate(add, &strict);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec.reports()[0].text,
              "CoreExprTypeInvariant: the expression does not have the type its operands give: (@x + 1)");
}

// On a scope, a node invariant visits the nodes of each function in it (and in the scopes below).
TEST_F(BrokenGraphTest, ANodeInvariantOnAScopeVisitsItsFunctions) {
    const CoreExprTypeInvariant* invariant = CoreExprTypeInvariant::instance();
    // Evaluates with a new policy each time. The lambda returns by value, so the reports outlive
    // the local policy they come from.
    auto reportsOn = [&](const CG_Obj* aObj) {
        RecordingInvariantViolationPolicy policy;
        InvariantServices services(&policy);
        invariant->evaluate(aObj, &services);
        return policy.reports();
    };
    // Without damage the whole scope is free of reports, g included. That is why the root scope
    // and f can give identical lists after the change.
    EXPECT_TRUE(reportsOn(ctx->rootScope()).empty());
    add->setType(i32);
    const std::vector<std::string> onFcn = reportsOn(f);
    // Without this, two empty lists would satisfy the comparisons below.
    ASSERT_FALSE(onFcn.empty());
    EXPECT_EQ(reportsOn(ctx->rootScope()), onFcn);
    EXPECT_EQ(reportsOn(f->scope()), onFcn);
}

TEST_F(BrokenGraphTest, OpClassifierFollowsTheOperationTable) {
    const InvariantUtil::OpClassifier& c = InvariantUtil::OpClassifier::coreInstance();
    EXPECT_TRUE(c.isStmtOp(CORE_IF));
    EXPECT_FALSE(c.isExprOp(CORE_IF));
    EXPECT_TRUE(c.isExprOp(CORE_ADD));
    // Numbers outside the operation table are answered with false.
    EXPECT_FALSE(c.isCoreOp(999));
    EXPECT_FALSE(c.isCoreOp(1163));
    std::vector<int> relational;
    // The bounds are inclusive. The loop goes upwards, so the expected list stands in ascending
    // order of operation codes, and it also shows that no other core operation counts as
    // relational.
    for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op)
        if (c.isRelationalOp(op))
            relational.push_back(op);
    EXPECT_EQ(relational, (std::vector<int>{CORE_EQ, CORE_NE, CORE_LT, CORE_LE, CORE_GT, CORE_GE}));
}

// Misuse is reported and otherwise ignored: the graph stays sane, and an open construct can still
// be closed properly.
TEST_F(BrokenGraphTest, ControlFlowStackMisuseIsReported) {
    AssertionRecorder rec;
    // Nothing is open yet, so this is the first report.
    cf.endIf();
    cf.beginIf(cf.boolE(true));
    // The innermost open construct is an if, so endFor is refused and the if stays open. The first
    // beginElse is then fine and the second is the third misuse.
    cf.endFor();
    cf.beginElse();
    cf.beginElse();
    // The if is still open, which gives the fourth report but does not drop it. The endIf that
    // follows closes it without a report, and the depth returns to 0.
    cf.endControlFlowStack();
    cf.endIf();
    EXPECT_TRUE(rec.contains("endIf closes an if"));
    EXPECT_TRUE(rec.contains("endFor closes a for"));
    EXPECT_TRUE(rec.contains("one else per if"));
    EXPECT_TRUE(rec.contains("control-flow stack is balanced"));
    EXPECT_EQ(rec.size(), 4u);
    EXPECT_EQ(cf.controlFlowDepth(), 0);
    EXPECT_EQ(check(f), "");
}

// One print function serves expressions, statements, variables and types, and a null object prints
// as "nullptr".
TEST_F(BrokenGraphTest, PrintsObjectsAndDumpFiles) {
    EXPECT_EQ(cg_pps(nullptr), "nullptr");
    EXPECT_EQ(cg_pps(add), "(@x + 1)");
    EXPECT_EQ(cg_pps(stmt), "y = (@x + 1)");
    EXPECT_EQ(cg_pps(x()), "x: double");
    EXPECT_EQ(cg_pps(dbl), "double");
    std::ostringstream html;
    // The expression is printed without being part of any statement. In HTML mode the text is
    // wrapped in a page and its less-than sign is escaped.
    PrettyPrinter(ctx).dumpObjEz(cf.lessThanE(cf.readVarE(x()), cf.doubleE(1.0)), html, PrettyPrinter::Html);
    EXPECT_EQ(html.str(), "<html><body><pre>\n(@x &lt; 1)</pre></body></html>\n");
    const std::string path = ::testing::TempDir() + "facade_dump.txt";
    ASSERT_TRUE(cg_pp_text_ez(f, path.c_str(), true));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(
        text.str(),
        "function f(x: double, n: int) -> (y: double)\n{\n  0: start\n  1: y = (@x + 1)\n  2: end\n}\n");
    // A path that cannot be opened gives false.
    EXPECT_FALSE(cg_pp_ez(f, "/nonexistent-dir/x.html", true));
}

TEST_F(BrokenGraphTest, ClonesAreFreshTreesWithTheSameText) {
    Expr* copy = cf.cloneE(add);
    EXPECT_NE(copy, add);
    // The operands are cloned as well. A shared operand would have two consumers, whereas a node
    // has one outData.
    EXPECT_NE(copy->inData(0), add->inData(0));
    EXPECT_EQ(cg_pps(copy), cg_pps(add));
    EXPECT_EQ(copy->type(), add->type());
    // The copy starts without a consumer, so it may be used in a new statement, as the next line
    // does.
    EXPECT_EQ(copy->outData(), nullptr);
    cf.exprS(cf.assignE(cf.varE(f->outputVar(0)), copy));
    EXPECT_EQ(check(f), "");
}

TEST_F(BrokenGraphTest, ExprToolsOverCoreForm) {
    Var* y = f->outputVar(0);
    AssignExpr* assign = AssignExpr::cast(stmt->expr());
    // The read @x, whose operand is the occurrence of x. Many of the checks below rest on the
    // difference between reading a variable and naming its address.
    Expr* readX = add->inData(0)->inData(0) ? Expr::cast(add->inData(0)) : nullptr;
    EXPECT_TRUE(ExprTools::isDef(assign));
    EXPECT_FALSE(ExprTools::isDef(add));
    EXPECT_EQ(ExprTools::getDerefVar(readX), x());
    EXPECT_EQ(ExprTools::getFullyReferencedVar(assign->lhs()), y);
    EXPECT_TRUE(NodeTools::isAssignedTo(assign->lhs()));
    EXPECT_FALSE(NodeTools::isAssignedTo(readX));
    EXPECT_TRUE(ExprTools::isSameConst(add->inData(1) ? Expr::cast(add->inData(1)) : nullptr, 1.0));
    // Compares numbers across types: the double 1.0 matches the integer 1, while isSpecificInt
    // below asks for an integer constant as well.
    EXPECT_TRUE(ExprTools::representsSameNumber(Expr::cast(add->inData(1)), 1));
    EXPECT_FALSE(ExprTools::isSpecificInt(Expr::cast(add->inData(1)), 1)); // a double, not an integer
    // The cast to double is looked through, so the int 7 beneath it still counts.
    EXPECT_TRUE(ExprTools::isSpecificInt(cf.cast(cf.int32E(7), dbl), 7));

    // Uses, writes and containment: y is written, x read.
    std::vector<Var*> uses;
    // Only x is a use. y occurs on the left as an address that is written, so it is contained in
    // the assignment but not read by it.
    ExprTools::getUseVars(assign, uses);
    EXPECT_EQ(uses, std::vector<Var*>{x()});
    EXPECT_TRUE(ExprTools::varIsWritten(assign, y));
    EXPECT_FALSE(ExprTools::varIsWritten(assign, x()));
    EXPECT_TRUE(ExprTools::isVariableReadInNodeTree(assign, x()));
    EXPECT_FALSE(ExprTools::isVariableReadInNodeTree(assign, y));
    EXPECT_TRUE(ExprTools::containsVar(assign, y));
    // The first argument is the part and the second the whole, as the reversed call shows.
    EXPECT_TRUE(NodeTools::occursIn(readX, stmt));
    EXPECT_FALSE(NodeTools::occursIn(stmt, readX));

    // Structural equality: a clone is equal, another constant is not, calls are unknown.
    EXPECT_TRUE(ExprTools::equalExprs(add, cf.cloneE(add)).isTrue());
    EXPECT_TRUE(ExprTools::equalExprs(add, cf.addE(cf.readVarE(x()), cf.doubleE(2.0))).isFalse());
    // Two calls of one function with equal arguments are neither equal nor different, since a call
    // may give another value each time. calculatesSameValue turns this unknown into false, so a
    // caller who wants to merge expressions gets the cautious answer.
    CallExpr* c1 = cf.callE(g, {cf.readVarE(x())});
    CallExpr* c2 = cf.callE(g, {cf.readVarE(x())});
    EXPECT_TRUE(ExprTools::equalExprs(c1, c2).isUnknown());
    EXPECT_FALSE(ExprTools::calculatesSameValue(c1, c2));
    EXPECT_TRUE(ExprTools::isValueFromSameAddress(readX, cf.readVarE(x())));
    EXPECT_EQ(ExprTools::calledFcn(c1), g);
    EXPECT_EQ(ExprTools::calledFcn(add), nullptr);

    // Element and member addresses lie in their variable.
    StructType* pair = tf.structType("pair", {{"re", dbl}, {"im", dbl}});
    Var* s = cf.localV(pair, "s");
    // Index 1 is the second member, im. The member's address lies within s, so s counts as partly
    // referenced.
    MemberRefExpr* field = cf.structMemberRefE(cf.varE(s), 1);
    EXPECT_EQ(ExprTools::getPartiallyReferencedVar(field), s);
    // With false as second argument, a bare reference to the whole variable does not count as a
    // partial one.
    EXPECT_EQ(ExprTools::getPartiallyReferencedVar(cf.varE(s), false), nullptr);
    EXPECT_TRUE(ExprTools::isPurelyMemAccessExpr(cf.derefE(field)));
    EXPECT_FALSE(ExprTools::isPurelyMemAccessExpr(add));
    Expr* casted = cf.cast(cf.readVarE(n()), dbl);
    // Sees through the cast and the read to reach n, while skipCasts stops at the read itself.
    EXPECT_EQ(ExprTools::getVarSkipRhsNoOp(casted), n());
    EXPECT_EQ(ExprTools::skipCasts(casted), casted->inData(0));
    EXPECT_EQ(nodeToStringPP(casted), "cast<double>(@n) : double");

    // Call arguments: x's address passed to a double input is by reference.
    std::vector<CallExprTools::Argument> args = CallExprTools::inputs(cf.callE(g, {cf.varE(x())}));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].fFormal, g->inputVar(0));
    EXPECT_TRUE(args[0].fByReference);
    EXPECT_FALSE(CallExprTools::inputs(c1)[0].fByReference);

    EXPECT_TRUE(NodeTools::isEffectivelyWhiteSpace(cf.nodeFactory().commentStmt("")));
    EXPECT_FALSE(NodeTools::isEffectivelyWhiteSpace(cf.nodeFactory().commentStmt("x")));
    // Marks the whole tree under the call. Operand 1 is the first argument, @x, and its operand
    // the occurrence of x, so the mark is seen two levels down. c1 is not used as a live
    // expression after this.
    NodeTools::markForDeletionRecursively(c1);
    EXPECT_TRUE(c1->inData(1)->inData(0)->markedForDeletion());
}

TEST_F(BrokenGraphTest, AnalysisFacadeQuestions) {
    // A dimension of -1 stands for an unknown size; the type still counts as a matrix.
    Type* m = tf.matrixType(dbl, {2, -1});
    EXPECT_TRUE(CoreAnalysisFacade::isMatrix(m));
    EXPECT_TRUE(CoreAnalysisFacade::isStaticUnknownSizeMatrix(m));
    EXPECT_FALSE(CoreAnalysisFacade::isStaticUnknownSizeMatrix(tf.matrixType(dbl, {2, 2})));
    EXPECT_TRUE(CoreAnalysisFacade::isScalar(i32));
    EXPECT_FALSE(CoreAnalysisFacade::isScalar(m));
    EXPECT_TRUE(CoreAnalysisFacade::isComplex(tf.complexType(dbl)));
    // Both layers are peeled off, the matrix and then the complex element, down to double.
    EXPECT_EQ(CoreAnalysisFacade::baseT(tf.matrixType(tf.complexType(dbl), {3})), dbl);
    EXPECT_FALSE(CoreAnalysisFacade::hasUnloweredMultiWordArguments(f));
}

TEST_F(BrokenGraphTest, ChecksAreBuiltAsTheClassOfTheirKind) {
    Cfg* cfg = f->cfg();
    // A check node created without naming a kind belongs to the static bounds class.
    EXPECT_TRUE(StaticBoundsCheckExpr::isa(cfg->createNode(CORE_CHECK)));
    CheckExpr* range = cfg->createCheck(CG_CHECK_DESIGN_RANGE);
    DesignRangeCheckExpr::cast(range)->setMaxValue(4.5);
    // The clone has to be of the same class as its source, or it would have no place for the
    // maximum 4.5 that is read back from it.
    Node* copy = cf.nodeFactory().cloneNode(range);
    ASSERT_TRUE(DesignRangeCheckExpr::isa(copy));
    EXPECT_EQ(DesignRangeCheckExpr::cast(copy)->getMaxValue(), 4.5);
    // Changing the kind of a check with a class of its own does not make it another class.
    CheckExpr* bounds = cfg->createCheck(CG_CHECK_STATIC_BOUNDS);
    // Afterwards the node belongs to neither class by isa: its kind no longer fits the one, and
    // its object was never built as the other.
    bounds->setCheckKind(CG_CHECK_DYNAMIC_BOUNDS);
    EXPECT_FALSE(DynamicBoundsCheckExpr::isa(bounds));
    EXPECT_FALSE(StaticBoundsCheckExpr::isa(bounds));
}

TEST_F(BrokenGraphTest, TranslationCtxRewritesStaySane) {
    TranslationCtx tc(f);
    // Computes add into a new variable loop_ub on the edge before its statement and leaves a read
    // of loop_ub in its place. add itself moves to the new statement, so later changes to add show
    // up there.
    Stmt* temp = tc.insert_temp(TranslationCtx::in_edge(TranslationCtx::root(add), 0), add, "loop_ub");
    ASSERT_NE(temp, nullptr);
    Expr* readX = Expr::cast(add->inData(0));
    // Puts the negation between add and its operand, with @x on port 0 of the new node. Hence
    // loop_ub = (u-@x + 1).
    tc.insert_node_above(readX, tc.unary_node(CORE_UMINUS, nullptr), 0);
    // Without a name the temporary becomes tmp0. It is initialised on the edge leaving the start,
    // which places the init ahead of loop_ub although it is inserted later.
    Var* c = tc.gen_temp(dbl, nullptr);
    tc.init_node(cg_cfg_start_edge(f->cfg()), c, tc.const_node(ConstFactory(ctx).doubleConst(0.5)));
    // Inserted on the edge into the end node, so it runs last and sees the final y.
    tc.ins_expr_stmt(f->cfg()->endEdge(), tc.assign_node(tc.var_node(c), tc.deref_var_node(f->outputVar(0))));
    EXPECT_EQ(check(f), "");
    EXPECT_EQ(PrettyPrinter(ctx).cfgText(f->cfg()), "  0: start\n"
                                                    "  1: init tmp0 = 0.5\n"
                                                    "  2: loop_ub = (u-@x + 1)\n"
                                                    "  3: y = @loop_ub\n"
                                                    "  4: tmp0 = @y\n"
                                                    "  5: end\n");
    // The input of g is not local to f, the function this context works on, while x is.
    EXPECT_TRUE(tc.is_non_local_var(g->inputVar(0)));
    EXPECT_FALSE(tc.is_non_local_var(x()));
    EXPECT_EQ(cg_pps(tc.integral_const(i32, 3)), "3");
}

TEST_F(BrokenGraphTest, MoreBuildersStayWellTyped) {
    Var* i = cf.localV(i32, "i");
    // Both forms expand to plain assignments, i = @i + 1 and i = @i + 3, as the printed graph
    // shows.
    cf.incrementS(i);
    cf.addAssignS(i, cf.int32E(3));
    Var* e = cf.localV(i32, "e");
    cf.assignS(f->outputVar(0), cf.intrinsicCallE(22, {cf.readVarE(x())}));
    // This intrinsic has a second result, so e is passed by address. In the expected text it
    // stands without the @ that marks a read.
    cf.assignS(f->outputVar(0), cf.intrinsicCallE(26, {cf.readVarE(x()), cf.varE(e)}));
    cf.assignS(cf.localV(tf.boolType(), "nan"), cf.intrinsicCallE(29, {cf.readVarE(x())}));
    Type* m = tf.matrixType(dbl, {2, 2});
    Var* mv = cf.localV(m, "m");
    // The update yields a new matrix value with 1.0 at row 0, column 1, and it takes effect on m
    // through the assignment back. The printer lists the matrix, the value and then the indices.
    cf.assignS(mv, cf.matrixUpdateE(cf.readVarE(mv), cf.doubleE(1.0), {cf.indexConst(0), cf.indexConst(1)}));
    cf.exprS(cf.designRangeCheckE(cf.readVarE(x()), -1.0, 1.0, false));
    EXPECT_EQ(check(f), "");
    EXPECT_EQ(PrettyPrinter(ctx).cfgText(f->cfg()), "  0: start\n"
                                                    "  1: y = (@x + 1)\n"
                                                    "  2: i = (@i + 1)\n"
                                                    "  3: i = (@i + 3)\n"
                                                    "  4: y = floor(@x)\n"
                                                    "  5: y = frexp(@x, e)\n"
                                                    "  6: nan = isnan(@x)\n"
                                                    "  7: m = matrix_update(@m, 1, 0, 1)\n"
                                                    "  8: check(@x, kind 9)\n"
                                                    "  9: end\n");
    AssertionRecorder rec;
    // An unknown code gives null and a report, so callers have to be ready for a null expression.
    EXPECT_EQ(cf.intrinsicCallE(99, {cf.readVarE(x())}), nullptr);
    EXPECT_TRUE(rec.contains("an intrinsic of that code at that type"));
}

TEST_F(BrokenGraphTest, PrinterOptionsAndBuffer) {
    // A second variable named x, in another function, so that the unique names have a clash to
    // resolve.
    Fcn* h = fcn("h", {{"x", dbl}}, {});
    {
        // While the guard lives, names are given in the order of first printing: the x of h comes
        // first and stays "x", the x of f becomes "x#2". When the guard goes, plain names return.
        EnableKravPrettyPrintUniqVar uniq(true);
        EXPECT_EQ(cg_pps(h->inputVar(0)), "x: double");
        EXPECT_EQ(cg_pps(add), "(@x#2 + 1)");
        EXPECT_EQ(cg_pps(h->inputVar(0)), "x: double"); // names stay while the guard lives
    }
    EXPECT_EQ(cg_pps(add), "(@x + 1)");

    // The switch is static and thus holds for all printers, so it is turned off again below;
    // otherwise the texts of later tests would change.
    PrettyPrinter::setDoPrintMathRoundingOverflow(true);
    MathModes sat;
    // Only the overflow mode is changed; the printed "floor" is the rounding mode a new MathModes
    // starts with. The modes stay on the node after printing them is switched off.
    sat.fOverflow = OverflowSaturate;
    add->setMathModes(sat);
    EXPECT_EQ(cg_pps(add), "(@x + 1){sat,floor}");
    PrettyPrinter::setDoPrintMathRoundingOverflow(false);
    EXPECT_EQ(cg_pps(add), "(@x + 1)");

    PrettyPrinter pp(ctx, false, false, false, true, 1);
    int seen = 0;
    pp.setUserData(&seen);
    // Called once per printed node: the addition, the read, the occurrence of x and the constant
    // make 4 calls. Text it returns is added in brackets and an empty string adds nothing. The
    // counter is reached through the user data, since the lambda captures nothing.
    pp.setNodeCallback([](const PrettyPrinter& aPp, const Node* aNode) {
        ++*static_cast<int*>(aPp.userData());
        return ConstExpr::isa(aNode) ? std::string("c") : std::string();
    });
    EXPECT_EQ(pp.exprText(add), "(@x + 1[c])");
    EXPECT_EQ(seen, 4);

    pp.printf("fcn %s:", "f");
    pp.indent();
    pp.newline();
    // Indentation applies at the start of a line, so the break inside this text also indents
    // "more". The outdent comes before "done" is written and brings it back to the margin.
    pp.print("body\nmore\n");
    pp.outdent();
    pp.print("done\n");
    EXPECT_EQ(pp.buffer(), "fcn f:\n    body\n    more\ndone\n");
    const std::string path = ::testing::TempDir() + "facade_buffer.txt";
    ASSERT_TRUE(pp.writeToFile(path.c_str()));
    // Writes to the same path again and replaces the buffer's text, as the comparison below shows.
    // h has no statements, so only its signature is printed.
    ASSERT_TRUE(PrettyPrinter(ctx).dumpFcn(h, path.c_str()));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "function h(x: double) -> ()\n");
}

TEST_F(BrokenGraphTest, NewNodesTakeThePropagatedSourceLocation) {
    TagHandlerForSourceLocation* handler = TagHandlerForSourceLocation::of(ctx);
    ASSERT_NE(handler, nullptr);
    const TagSourceLocation loc("model/sum", 7, 2);
    const TagSourceLocation at("model/at", 9, 1);
    Expr* e = nullptr;
    {
        // The location holds for nodes created while this object lives, nested operands included.
        // The constant built after the block has none.
        TagCreatorSourceLocationPropagator p(ctx, &loc);
        e = cf.addE(cf.readVarE(x()), cf.doubleE(2.0));
    }
    Expr* later = cf.doubleE(3.0);
    ExprStmt* s = cf.append(cf.assignE(cf.varE(f->outputVar(0)), e), &at);
    ASSERT_NE(handler->getLocation(e), nullptr);
    EXPECT_EQ(handler->getLocation(e)->line(), 7);
    EXPECT_EQ(handler->getLocation(e->inData(0)->inData(0))->line(), 7);
    EXPECT_EQ(handler->getLocation(later), nullptr);
    ASSERT_NE(handler->getLocation(s), nullptr);
    EXPECT_EQ(handler->getLocation(s)->line(), 9);
    EXPECT_EQ(check(f), "");
}

TEST_F(BrokenGraphTest, SwapExprNodeReplacesInTheConsumer) {
    Expr* two = cf.doubleE(2.0);
    Expr* one = Expr::cast(add->inData(1));
    // The new node takes the slot of the old one in add, and the old one is left without a
    // consumer, free to be used again.
    swap_expr_node(one, two);
    EXPECT_EQ(add->inData(1), two);
    EXPECT_EQ(one->outData(), nullptr);
    // This overload names the slot instead of the old node, so it also works where the old node is
    // not at hand.
    swap_expr_node(InDataPort{add, 1}, one);
    EXPECT_EQ(add->inData(1), one);
    // Without a consumer the new node just leaves its slot.
    swap_expr_node(two, one);
    EXPECT_EQ(add->inData(1), nullptr);
    add->setInData(1, one);
    EXPECT_EQ(check(f), "");

    AssertionRecorder rec;
    // A statement has no data output and cannot be swapped as an expression. In the next call,
    // index 2 lies past the two operands of add. Both are reported and leave add as it was.
    swap_expr_node(stmt, one);
    swap_expr_node_at(add, 2, one);
    EXPECT_TRUE(rec.contains("cg_node_def_noutdata(self) == 1 && cg_node_def_noutdata(newSelf) == 1"));
    EXPECT_TRUE(rec.contains("lIndex < (cg_node_def_nindata(parent))"));
    EXPECT_EQ(add->inData(1), one);

    EXPECT_TRUE(node_is_simple_element_wise(add));
    EXPECT_FALSE(node_is_simple_element_wise(stmt));
    Type* m = tf.matrixType(dbl, {2, 2});
    StaticMatrixConst* mc = nullptr;
    {
        ConstFactory cfy(ctx);
        Const* z = cfy.doubleConst(0.0);
        // Four elements for the 2x2 type, matching the count passed on.
        Const* elems[] = {z, z, z, z};
        mc = cfy.matrixConst(StaticMatrixType::cast(m), elems, 4);
    }
    MatrixValExpr* v = cf.matrixValExpr(cf.constE(mc), {cf.indexConst(1)});
    EXPECT_EQ(ExprTools::getPartiallyReferencedConst(v), mc);
    EXPECT_EQ(ExprTools::getPartiallyReferencedConst(add), nullptr);
    Var* mv = cf.localV(m, "mm");
    Expr* scalar = cf.doubleE(1.0);
    // The product is never placed in a statement; being an operand of it is enough for the scalar
    // to be seen in a matrix context. The constant in add, whose operands are all scalars, is not.
    cf.nodeFactory().binaryExpr(CORE_MATRIX_MULTIPLY, cf.readVarE(mv), scalar, m);
    EXPECT_TRUE(ExprTools::isMatrixFromContext(scalar));
    EXPECT_FALSE(ExprTools::isMatrixFromContext(add->inData(1) ? Expr::cast(add->inData(1)) : nullptr));
}

// A checker with no rules: every expression keeps the type it was given.
struct KeepTypes : TypeChecker {
    // The expected type is whatever the expression already has, so no type can count as a
    // mismatch.
    Type* expectedType(Expr* aExpr) const override { return aExpr->type(); }
    bool derivesType(const Expr*) const override { return false; }
};

TEST_F(BrokenGraphTest, TheContextsCheckerIsTheDefault) {
    add->setType(i32);
    EXPECT_NE(check(f), "");
    // The context keeps a pointer to this local object, so the checker has to be taken out again
    // before the test ends. The context outlives the test body.
    KeepTypes keep;
    ctx->setTypeChecker(&keep);
    // The graph is still the one rejected above; only the rules have changed.
    EXPECT_EQ(check(f), "");
    // A facade created now picks up the checker set in the context.
    CoreConstructionFacade other(f);
    EXPECT_EQ(other.typeChecker(), &keep);
    EXPECT_EQ(other.castE(cf.readVarE(x()), i32)->type(), i32);
    ctx->setTypeChecker(nullptr);
}

} // namespace
