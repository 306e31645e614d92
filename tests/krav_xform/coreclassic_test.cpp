// Core to classic conversion and back: shapes of the classic form, the fixed-point operations, the
// events, and round trips that print what they read.
#include <set>

#include "irutil_fixture.hpp"
#include "krav_xform/dom_core/utility/cg_classic2core.hpp"
#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/sanity/sanitychecker.hpp"
#include "voxr/var/var.hpp"

namespace {

using irutiltest::IrText;

// The tests call read(), body() and countOp() and use fScope without defining them here, as they
// come from the base fixture. The graph is converted in place, so anything a test wants to compare
// later must be captured before the next conversion.
class CoreClassic : public IrText {
  protected:
    // Collects the op codes found on the graph's node list. Duplicates collapse in the set, so the
    // result tells whether an op occurs but not how often; countOp() serves for exact numbers.
    std::set<int> ops(CG::Cfg* aCfg) {
        std::set<int> out;
        for (CG::Node* n = aCfg->firstNode(); n; n = n->next())
            out.insert(n->op());
        return out;
    }
};

// The name ends up in the generated test name, so it has to be unique in the table and made of
// letters, digits or underscores.
struct RoundTripCase {
    const char* name;
    const char* text;
};

// The texts need not be laid out the way the printer does it, because a case is compared with the
// printed form of its own parsed function. Between them they cover integer and double arithmetic,
// nested conditions, an empty switch case, loops counting up and down, fixed-point operators, and
// elements both read by value and written through an address.
const RoundTripCase kRoundTrips[] = {
    {"straight", "scope s { fcn f(in x: int32, in d: double, out y: int32, out e: double) {\n"
                 "  local t: int32;\n  t = x * 2 + 1;\n  y = t % 3 - x / 2;\n  e = d / 2.0;\n} }"},
    {"branches", "scope s { fcn f(in x: int32, out y: int32) {\n"
                 "  if (x < 0) { y = -x; } else if (x == 0) { y = 1; } else { if (x > 2) { y = 2; } }\n} }"},
    {"switch", "scope s { fcn f(in x: int32, out y: int32) {\n"
               "  switch (x) { case 1: { y = 10; } case 2: { } default: { y = 30; } }\n} }"},
    {"loops", "scope s { fcn f(in n: int32, out y: int32) {\n  local i: int32;\n  local j: int32;\n"
              "  for (i = 0 : 1 : n - 1) { for (j = 10 : -2 : 0) { y = y + i * j; } }\n} }"},
    {"fixpt", "scope s { fcn f(in a: fixpt<s, 16, -4>, in b: fixpt<s, 16, -4>, out y: fixpt<s, 16, -4>,"
              " out t: bool, out k: int32) {\n  y = a * b - -a;\n  y = a / b + a;\n  t = a != b;\n"
              "  t = a <= b;\n  t = a > b;\n  k = cast<int32>(a);\n} }"},
    {"elements", "scope s { fcn f(in m: matrix<int32, 4>, in i: int32, out y: int32) {\n"
                 "  local w: matrix<int32, 4>;\n  y = matval<int32>(m, i) + matval<int32>(m, 0);\n"
                 "  *matref<ptr<int32>>(&w, 1) = y;\n} }"},
};

// CoreClassic already brings in the gtest base class, so only the parameter interface is added.
// Deriving from TestWithParam instead would give the fixture a second Test base.
class CoreClassicRoundTrip : public CoreClassic, public ::testing::WithParamInterface<RoundTripCase> {};

// The expected text is printed from the graph before the first conversion, so a difference at the
// end comes from the two conversions and not from parsing.
TEST_P(CoreClassicRoundTrip, PrintsWhatItRead) {
    CG::Fcn* f = read(GetParam().text);
    ASSERT_NE(f, nullptr);
    const std::string before = body(f);
    // The variant without loop lowering is needed because the "loops" case must print its for
    // statements again.
    CG::cg_core2classic_no_loop_lowering(f);
    // A conversion that did nothing would also leave the text unchanged, so the form is checked
    // halfway; without this the final comparison would prove little.
    ASSERT_TRUE(f->cfg()->isClassic());
    EXPECT_TRUE(f->cfg()->isChained());
    CG::cg_classic2core(f, true);
    EXPECT_TRUE(f->cfg()->isCore());
    EXPECT_FALSE(f->cfg()->isChained());
    EXPECT_EQ(body(f), before);
    // Equal text does not show that the graph is well formed, so the checker runs over the whole
    // scope as well and must report 0.
    EXPECT_EQ(CG::sanityCheckModule(fScope, CG::sanityCheckerDefaultOptions()), 0);
}

TEST_P(CoreClassicRoundTrip, WithTraceabilityPrintsWhatItRead) {
    CG::Fcn* f = read(GetParam().text);
    const std::string before = body(f);
    CG::cg_core2classic_no_loop_lowering_preserve_traceability(f);
    CG::cg_classic2core(f, true);
    // Check nodes must not be left in the core graph after the traceability variant. They are
    // counted separately so that a failure names them directly, not just as a difference in the
    // text.
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_CHECK), 0);
    EXPECT_EQ(body(f), before);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CoreClassicRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(CoreClassic, ClassicFormHasNoLeafNodesAndObjectOperands) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) { y = x + 1; } }");
    CG::cg_core2classic(f);
    CG::Cfg* cfg = f->cfg();
    EXPECT_EQ(countOp(cfg, CG::CORE_VAR), 0);
    EXPECT_EQ(countOp(cfg, CG::CORE_CONST), 0);
    EXPECT_EQ(countOp(cfg, CG::CORE_NULL), 0);
    // The read of x is a dereference whose operand is the variable itself.
    bool found = false;
    // The operand is compared with the Var object itself, since in classic form the edge can lead
    // straight to an object with no node in between.
    for (CG::Node* n = cfg->firstNode(); n; n = n->next())
        if (n->op() == CG::CORE_DEREF && CG::cg_node_in_data_classic(n, 0) == f->inputVar(0))
            found = true;
    EXPECT_TRUE(found);
    CG::cg_classic2core(f, true);
    EXPECT_EQ(CG::cg_node_in_data_classic(f->cfg()->firstNode(), 0), nullptr);
}

TEST_F(CoreClassic, FixedPointAndIntegerDivisionTakeClassicOps) {
    CG::Fcn* f =
        read("scope s { fcn f(in a: fixpt<s, 16, -4>, in b: fixpt<s, 16, -4>, in n: int32, in d: double,"
             " out y: fixpt<s, 16, -4>, out t: bool, out k: int32, out e: double) {\n"
             "  y = a + b;\n  y = a - b;\n  y = a * b;\n  y = a / b;\n  y = -a;\n"
             "  t = a == b;\n  t = a != b;\n  t = a < b;\n  t = a <= b;\n  t = a > b;\n  t = a >= b;\n"
             "  k = cast<int32>(a);\n  k = n / 3;\n  e = d / 2.0;\n} }");
    CG::cg_core2classic(f);
    // This snapshot has to be taken before the way back, which rewrites the same graph.
    const std::set<int> classic = ops(f->cfg());
    // Each of these codes must occur at least once; the streamed op shows which one is absent when
    // the check fails.
    for (int op : {1054, 1055, 1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063, 1064, 1065})
        EXPECT_TRUE(classic.count(op)) << op;
    // The double division keeps its op; the plain fixed-point ops are all gone.
    EXPECT_TRUE(classic.count(CG::CORE_DIV));
    for (int op : {1017, 1018, 1019, 1020, 1021, 1022, 1027, 1028, 1031, 1040, 1042})
        EXPECT_FALSE(classic.count(op)) << op;
    CG::cg_classic2core(f, true);
    const std::set<int> core = ops(f->cfg());
    // The way back must remove the whole range 1054 to 1065, both ends included.
    for (int op = 1054; op <= 1065; ++op)
        EXPECT_FALSE(core.count(op)) << op;
}

TEST_F(CoreClassic, DefinitionsCarryActualTypes) {
    // With int16 operands, a definition that simply declared int32 would differ from the types of
    // the nodes and be noticed.
    CG::Fcn* f = read("scope s { fcn f(in x: int16, out y: int16) { y = x + x; } }");
    CG::cg_core2classic(f);
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        if (n->op() != CG::CORE_ADD)
            continue;
        EXPECT_EQ(CG::cg_node_def_in_type(n->def(), 0), n->inData(0)->type());
        EXPECT_EQ(CG::cg_node_def_out_type(n->def(), 0), n->type());
    }
}

TEST_F(CoreClassic, EventsAreLoggedOnceAndOnlyForConversions) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) { y = x; } fcn p(in x: int32); }");
    CG::Fcn* proto = CG::tyxoTest::IrScope(fScope).findFcn("p");
    auto& log = CG::CompileTimeEventLog::instance();
    // The log is a single instance shared by the tests, so earlier conversions may already have
    // been counted. The checks therefore use the difference from these starting values.
    const long long c37 = log.count(37), c38 = log.count(38);
    CG::cg_scope_core2classic(fScope);
    CG::cg_core2classic(f); // already classic: nothing
    CG::cg_core2classic(proto);
    // Three calls together add exactly one event: the scope call converts f, the second finds f
    // already classic, and p has no body to convert.
    EXPECT_EQ(log.count(37), c37 + 1);
    CG::cg_scope_classic2core_typecheck(fScope, true);
    CG::cg_classic2core(f, true); // already core: nothing
    EXPECT_EQ(log.count(38), c38 + 1);
}

TEST_F(CoreClassic, InitStatementsBecomeInitialValuesAndComeBackAtTheStart) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) {\n  local d: double;\n  y = x;\n"
                      "  CORE_INIT(&d, 3.0);\n  CORE_OUTPUT();\n} }");
    // d is the only local variable, so it is the head of the local scope.
    CG::Var* d = static_cast<CG::Var*>(f->localScope()->head());
    CG::cg_core2classic(f);
    ASSERT_NE(d->initialValue(), nullptr);
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_INIT), 0);
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_OUTPUT), 0);
    CG::cg_classic2core(f, true);
    EXPECT_EQ(d->initialValue(), nullptr);
    // In the source the initialization came after y = x, but it is rebuilt as the direct successor
    // of the start node, so its original position is not kept.
    CG::Node* first = f->cfg()->start()->succ();
    ASSERT_TRUE(CG::InitStmt::isa(first));
    EXPECT_EQ(CG::InitStmt::cast(first)->var(), d);
}

TEST_F(CoreClassic, InitOfNonConstantValueIsReportedAndKept) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) {\n  local t: int32;\n  CORE_INIT(&t, 1);\n"
                      "  y = x;\n} }");
    CG::InitStmt* init = CG::InitStmt::cast(f->cfg()->start()->succ());
    ASSERT_NE(init, nullptr);
    CG::NodeFactory nf(f);
    // Input 1 of the statement is the value. Replacing the constant 1 with a read of x gives a
    // value that cannot be stored as a constant initial value.
    init->setInData(1, nf.derefExpr(nf.varExpr(f->inputVar(0))));
    // The recorder must exist before the conversion so that it catches the assertion raised there.
    CG::AssertionRecorder rec;
    CG::cg_core2classic(f);
    EXPECT_TRUE(rec.contains("0"));
    // The statement stays, so the value it assigns is not lost.
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_INIT), 1);
}

TEST_F(CoreClassic, ElementReadLosesTheDereferenceOfItsBase) {
    CG::Fcn* f = read("scope s { fcn f(in m: matrix<int32, 4>, out y: int32) { y = matval<int32>(m, 2); } }");
    CG::cg_core2classic(f);
    CG::Node* ref = nullptr;
    // The function has a single element access, so the loop can find at most one such node.
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (n->op() == CG::CORE_MATRIX_REF)
            ref = n;
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(CG::cg_node_in_data_classic(ref, 0), f->inputVar(0));
    EXPECT_TRUE(CG::PointerType::isa(ref->type()));
    ASSERT_NE(ref->outData(), nullptr);
    // The value read matval(m, 2) has become an address computation with a dereference on top: the
    // reference yields a pointer and its consumer loads through it.
    EXPECT_EQ(ref->outData()->op(), CG::CORE_DEREF);
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_MATRIX_VAL), 0);
}

TEST_F(CoreClassic, ComputedBaseGoesIntoATemporaryFirst) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) {\n"
                      "  y = matval<int32>(cast<matrix<int32, 2>>(x), 0);\n} }");
    CG::cg_core2classic(f);
    CG::cg_classic2core(f, true);
    const std::string text = body(f);
    // The base is a cast and not a variable, so it has no object that could serve as the operand.
    // The temporary must be assigned directly before the statement that reads the element, which
    // is why both lines are searched for as one string.
    EXPECT_NE(text.find("tmp = cast<matrix<int32, 2>>(x);\n    y = matval<int32>(tmp, 0);"),
              std::string::npos)
        << text;
}

TEST_F(CoreClassic, AddressWithoutDereferenceStaysAnAddress) {
    CG::Fcn* f = read("scope s { fcn f(out y: int32) {\n  local w: matrix<int32, 4>;\n"
                      "  *matref<ptr<int32>>(&w, 1) = 3;\n  y = 1;\n} }");
    CG::cg_core2classic(f);
    CG::cg_classic2core(f, true);
    // Here the element is the target of a store, which needs an address; a node giving the
    // element's value could not take its place.
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_MATRIX_REF), 1);
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_MATRIX_VAL), 0);
}

TEST_F(CoreClassic, MatrixRefsOnlyKeepsAReferenceIntoAScalarPointer) {
    constexpr const char* kText =
        "scope s { fcn f(in p: ptr<int32>, out y: int32) { y = *matref<ptr<int32>>(p, 0); } }";
    // The flag is followed by the expected numbers of reference and value nodes: true keeps the
    // one reference (1, 0), false turns it into a value read (0, 1).
    struct Case {
        bool matrixRefsOnly;
        int refs, vals;
    };
    for (const Case& c : {Case{true, 1, 0}, Case{false, 0, 1}}) {
        // The text is read anew for each case, since the previous pass has already changed its
        // graph.
        CG::Fcn* f = read(kText);
        CG::cg_core2classic(f);
        CG::cg_classic2core(f, c.matrixRefsOnly);
        EXPECT_EQ(countOp(f->cfg(), CG::CORE_MATRIX_REF), c.refs) << c.matrixRefsOnly;
        EXPECT_EQ(countOp(f->cfg(), CG::CORE_MATRIX_VAL), c.vals) << c.matrixRefsOnly;
    }
}

TEST_F(CoreClassic, ReplaceRefWithValConvertsOnlyThatStep) {
    CG::Fcn* f = read("scope s { fcn f(in p: ptr<int32>, out y: int32) { y = *matref<ptr<int32>>(p, 0); } }");
    // This step is run directly on a graph that is still core, with no classic conversion before
    // it.
    CG::cg_classic2core_replaceRefWithVal(f);
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_MATRIX_VAL), 1);
    EXPECT_TRUE(f->cfg()->isCore());
    // A null function must be accepted; the test only requires that the call returns.
    CG::cg_classic2core_replaceRefWithVal(nullptr);
}

TEST_F(CoreClassic, CDomainKeepsTheGraphCore) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) {\n  local t: int32;\n  CORE_INIT(&t, 4);\n"
                      "  y = x;\n} }");
    CG::cg_scope_core2cdomain(fScope);
    EXPECT_TRUE(f->cfg()->isCore());
    // The initialization still moves from the statement to the variable, as it does for the
    // classic form, although the graph itself is not converted.
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_INIT), 0);
    EXPECT_NE(static_cast<CG::Var*>(f->localScope()->head())->initialValue(), nullptr);
}

TEST_F(CoreClassic, StripNodesOnlyBetweenDifferentNumericTypes) {
    CG::Fcn* f = read("scope s { fcn f(in x: int16, in c: int32, in p: ptr<int32>, out y: int32) {\n"
                      "  y = c + c;\n  y = sq(c);\n} fcn sq(in a: int32, out b: int32); }");
    CG::cg_core2classic(f);
    // The first read of c now reads the int16 x although its definition declares int32; the call
    // takes x straight as its argument, but calls never get strip nodes.
    CG::Node* firstRead = nullptr;
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        if (n->op() == CG::CORE_ADD)
            firstRead = n->inData(0);
        // Input 1 is the call's argument here. It now gets an int16 where the callee takes int32,
        // a mismatch that would raise the count below to 2 if calls were treated like other nodes.
        if (n->op() == CG::CORE_CALL)
            CG::cg_node_set_in_data_classic(n, 1, f->inputVar(0));
    }
    ASSERT_NE(firstRead, nullptr);
    // This is done after the walk, and only for the left operand of the addition; the right one
    // still reads c and so needs no strip node.
    CG::cg_node_set_in_data_classic(firstRead, 0, f->inputVar(0));
    CG::cg_scope_pre_classic2core_insert_strip_nodes(fScope);
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_STRIP), 1);
    ASSERT_TRUE(CG::StripExpr::isa(firstRead->inData(0)));
    // The strip node sits between the read and x: it takes the int16 variable as operand and has
    // the type of c, int32, which the read's definition expects.
    EXPECT_EQ(CG::cg_node_in_data_classic(firstRead->inData(0), 0), f->inputVar(0));
    EXPECT_EQ(firstRead->inData(0)->type(), f->inputVar(1)->type());
}

} // namespace
