/*
 * Checks how the importer turns branches, loops, calls and faulty input into a flat list of
 * interpreter instructions. A test builds IR through the fixture and then compares the printed
 * text, where jump targets are instruction indices, or looks at the imported function, a single
 * instruction or the error raised. CountingControl is handed to the importer where a test needs to
 * know how often a function was asked for, or to mark one as a host function. The last tests turn
 * to storage for call results and to the node reported with an error.
 */
#include "interp_import_fixture.hpp"

#include <unistd.h>

#include <fstream>

#include "krav_xform/core_interp/cgi_forloopinfo.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"

namespace {

using CG::Var;

// Loop numbers depend on the process's earlier registrations; the tests read them as N.
std::string loopsAsN(const std::string& aText) {
    // for12_index and for12_step become forN_index and forN_step, so the text no longer tells two
    // loops of one function apart.
    return std::regex_replace(aText, std::regex("for[0-9]+_"), "forN_");
}

// Counts the functions it is asked to import; marks the ones named "host" as host functions.
class CountingControl : public CGI::ImportControl {
  public:
    // Answering true lets the import go ahead. A function found in the cache is not asked about
    // again, so fAsked also shows whether the cache was used.
    bool import_fcn(CG::Const*) override {
        ++fAsked;
        return true;
    }
    bool is_tessel_fcn(CG::Const* aFcn) override {
        return aFcn->name() && std::string(cg_string_toascii(aFcn->name())) == "host";
    }
    int fAsked = 0;
};

class ImportFunctionTest : public ImportFixture {};

// A variable stands for a slot: the assignment names y itself, while reading x goes through a
// deref. The test adds just the assignment; the closing return comes without the test asking for
// it.
TEST_F(ImportFunctionTest, StraightLineReadsThroughSlotsAndEndsWithReturn) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    assign(f->outputVar(0), node(CG::CORE_ADD, fInt, {rd(f->inputVar(0)), k(1)}));
    EXPECT_EQ(import(f), "0: assign(y, add(deref(x), 1))\n"
                         "1: return\n");
}

// The false branch is laid out directly after the test and the true branch behind it. With x = 5
// the run goes 0, 3, 4; with x = -1 it goes 0, 1, 2, 4. The true branch falls into the merge and
// needs no goto.
TEST_F(ImportFunctionTest, IfJumpsOnceFromTheFirstBranchToTheMerge) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    Var* y = f->outputVar(0);
    CG::MergeStmt* merge = nullptr;
    CG::IfStmt* s = fCfg->insertIf(fCfg->startEdge(),
                                   node(CG::CORE_GT, fTypes.boolType(), {rd(f->inputVar(0)), k(0)}), &merge);
    assign(y, k(1), s->trueEdge());
    assign(y, k(2), s->falseEdge());
    EXPECT_EQ(import(f), "0: if gt(deref(x), 0) then 3 else 1\n"
                         "1: assign(y, 2)\n"
                         "2: goto(4)\n"
                         "3: assign(y, 1)\n"
                         "4: return\n");
}

TEST_F(ImportFunctionTest, SwitchHasDefaultFirstThenValueLabelPairs) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    Var* y = f->outputVar(0);
    CG::Expr* labels[] = {k(10), k(20)};
    CG::MergeStmt* merge = nullptr;
    CG::SwitchStmt* s = fCfg->insertSwitch(fCfg->startEdge(), rd(f->inputVar(0)), labels, 2, &merge);
    // Case edges count from 1 in the order of labels: caseEdge(1) belongs to 10 and caseEdge(2) to
    // 20. The default has an edge of its own.
    assign(y, k(1), s->caseEdge(1));
    assign(y, k(2), s->caseEdge(2));
    assign(y, k(0), s->defaultEdge());
    // After the selector comes the default target, then each value with its target. x = 20 goes to
    // 5 and falls through to 6; x = 7 matches no value and goes to 1.
    EXPECT_EQ(import(f), "0: switch(deref(x), 1, 10, 3, 20, 5)\n"
                         "1: assign(y, 0)\n"
                         "2: goto(6)\n"
                         "3: assign(y, 1)\n"
                         "4: goto(6)\n"
                         "5: assign(y, 2)\n"
                         "6: return\n");
}

// One row of the loop test. The start is 1 in each row; constantEnd chooses between the literal 10
// and a read of x as the end.
struct LoopCase {
    const char* name;
    int step; // 0: the input x is the step
    bool constantEnd;
    const char* expected;
};

class ImportForTest : public ImportFixture, public ::testing::WithParamInterface<LoopCase> {};

// The loop counts in forN_index and copies the counter to i, so the test and the increment never
// read i. The entry jumps past the body to the test, which lets an empty range skip the body
// altogether.
TEST_P(ImportForTest, LowersToTemporariesInitIncrementAndTest) {
    const LoopCase& c = GetParam();
    CG::Fcn* f = function("f", {"x"}, {"y"});
    Var* y = f->outputVar(0);
    Var* i = f->createLocalVar(fInt, str("i"));
    CG::Expr* step = c.step ? k(c.step) : rd(f->inputVar(0));
    CG::Expr* end = c.constantEnd ? k(10) : rd(f->inputVar(0));
    // The range is a vector of start, step and end, in this order.
    CG::ForEntryStmt* e =
        fCfg->insertFor(fCfg->startEdge(), ref(i), node(CG::CORE_MATRIX_VECTOR, nullptr, {k(1), step, end}));
    // This edge leads from the loop test into the body, so what is inserted here runs once per
    // iteration.
    assign(y, node(CG::CORE_ADD, fInt, {rd(y), rd(i)}), e->forExitStmt()->bodyEntryEdge());
    CGI::Function* fn = fImporter.import_function(f, nullptr);
    EXPECT_EQ(loopsAsN(text(fn)), c.expected);
    // The count is the same in each row: step and end have slots reserved even where the text
    // shows them as literals.
    EXPECT_EQ(fn->max_locals(), 4); // i and three temporaries reserved
}

// A constant step settles the comparison at import: le for 1, ge for -1, so 1:-1:10 tests 1 >= 10
// and never enters the body. A variable step keeps both comparisons and picks one at run time.
// There, step and end are read once ahead of the loop, so a later write to x would not change the
// range.
INSTANTIATE_TEST_SUITE_P(
    Steps, ImportForTest,
    ::testing::Values(
        LoopCase{"ConstantStepAndEnd", 1, true,
                 "0: assign(forN_index, 1)\n"
                 "1: assign(i, deref(forN_index))\n"
                 "2: goto(6)\n"
                 "3: assign(y, add(deref(y), deref(i)))\n"
                 "4: assign(forN_index, add(deref(forN_index), 1))\n"
                 "5: assign(i, deref(forN_index))\n"
                 "6: if le(deref(forN_index), 10) then 3 else 7\n"
                 "7: return\n"},
        LoopCase{"CountingDown", -1, true,
                 "0: assign(forN_index, 1)\n"
                 "1: assign(i, deref(forN_index))\n"
                 "2: goto(6)\n"
                 "3: assign(y, add(deref(y), deref(i)))\n"
                 "4: assign(forN_index, add(deref(forN_index), -1))\n"
                 "5: assign(i, deref(forN_index))\n"
                 "6: if ge(deref(forN_index), 10) then 3 else 7\n"
                 "7: return\n"},
        LoopCase{"VariableStepAndEnd", 0, false,
                 "0: assign(forN_index, 1)\n"
                 "1: assign(forN_step, deref(x))\n"
                 "2: assign(forN_end, deref(x))\n"
                 "3: assign(i, deref(forN_index))\n"
                 "4: goto(8)\n"
                 "5: assign(y, add(deref(y), deref(i)))\n"
                 "6: assign(forN_index, add(deref(forN_index), deref(forN_step)))\n"
                 "7: assign(i, deref(forN_index))\n"
                 "8: if log_or(log_and(gt(deref(forN_step), K), le(deref(forN_index), deref(forN_end))), "
                 "log_and(lt(deref(forN_step), K), ge(deref(forN_index), deref(forN_end)))) then 5 else 9\n"
                 "9: return\n"}),
    [](const ::testing::TestParamInfo<LoopCase>& aInfo) { return std::string(aInfo.param.name); });

TEST_F(ImportFunctionTest, DoubleIndexImportsButItsIncrementAborts) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    Var* i = f->createLocalVar(fDouble, str("d"));
    CG::ForEntryStmt* e = fCfg->insertFor(fCfg->startEdge(), ref(i),
                                          node(CG::CORE_MATRIX_VECTOR, nullptr, {kd(1), kd(1), kd(3)}));
    assign(f->outputVar(0), k(1), e->forExitStmt()->bodyEntryEdge());
    // The import itself succeeds; the unsupported increment is left in the code as an abort
    // instruction. The search ends at the colon, so the test does not depend on how the type is
    // printed.
    EXPECT_NE(import(f).find("abort \"unsupported type in for loop: "), std::string::npos);
}

// Identity is compared, not text. Clearing the cache makes the next import build another object
// for the same f, so a pointer kept from before the clear no longer matches.
TEST_F(ImportFunctionTest, SameConstantTwiceGivesTheSameFunction) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    assign(f->outputVar(0), rd(f->inputVar(0)));
    CGI::Function* a = fImporter.import_function(f, nullptr);
    EXPECT_EQ(fImporter.import_function(f, nullptr), a);
    fImporter.clear_function_cache();
    EXPECT_NE(fImporter.import_function(f, nullptr), a);
}

// The call asks for f while f's own import is still running. The function has to be findable by
// then, or each import would start another one without end.
TEST_F(ImportFunctionTest, RecursiveCallFindsTheFunctionBeingImported) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    assign(f->outputVar(0), call(f, {rd(f->inputVar(0))}));
    CGI::Function* fn = fImporter.import_function(f, nullptr);
    EXPECT_EQ(text(fn), "0: assign(y, call(fcn f, deref(x)))\n"
                        "1: return\n");
    // Input 1 of the assignment is the call, and input 0 of the call is the callee; its word must
    // be the very object returned for f.
    EXPECT_EQ(fn->code()[0].input(1).input(0).word0(), fn);
}

TEST_F(ImportFunctionTest, FailedImportLeavesNoCacheEntry) {
    CountingControl control;
    fImporter.set_import_control(&control);
    CG::Fcn* f = function("f", {"x"}, {"y"});
    assign(f->outputVar(0), node(CG::CORE_POINTER_ADD, fInt, {rd(f->inputVar(0)), k(1)}));
    EXPECT_EQ(errorOf([&] { fImporter.import_function(f, nullptr); }), "ImportFailed");
    // A half-built function left in the cache would come back here without an error. The error
    // repeats and fAsked reaches 2, so the second call started afresh.
    EXPECT_EQ(errorOf([&] { fImporter.import_function(f, nullptr); }), "ImportFailed");
    EXPECT_EQ(control.fAsked, 2);

    CG::Fcn* g = function("g", {"x"}, {"y"});
    assign(g->outputVar(0), rd(g->inputVar(0)));
    fImporter.import_function(g, nullptr);
    fImporter.import_function(g, nullptr);
    // The counterpart: g imports well, so its second import is served from the cache and the count
    // rises by one, from 2 to 3.
    EXPECT_EQ(control.fAsked, 3);
}

TEST_F(ImportFunctionTest, UndefinedCalleeBecomesAnAbortThatCarriesItsName) {
    CG::Fcn* p = prototype("p", 1, 1);
    CG::Fcn* f = function("f", {"x"}, {"y"});
    assign(f->outputVar(0), call(p, {rd(f->inputVar(0))}));
    // A callee without a body does not fail the import of f. The abort takes the place of the
    // call's value, and the argument x no longer appears.
    EXPECT_EQ(import(f), "0: assign(y, cast(abort \"Could not find definition of function 'p'\"))\n"
                         "1: return\n");
}

TEST_F(ImportFunctionTest, HostFunctionHasSlotsButNoBody) {
    CountingControl control;
    fImporter.set_import_control(&control);
    CG::Fcn* host = function("host", {"a"}, {"b"});
    // host gets a real body on purpose of contrast: because the control names it a host function,
    // this assignment leaves no code, and calls to it print as qz_call.
    assign(host->outputVar(0), rd(host->inputVar(0)));
    CG::Fcn* f = function("f", {"x"}, {"y"});
    assign(f->outputVar(0), call(host, {rd(f->inputVar(0))}));
    EXPECT_EQ(import(f), "0: assign(y, qz_call(fcn host, deref(x)))\n"
                         "1: return\n");
    CGI::Function* h = fImporter.import_function(host, nullptr);
    EXPECT_TRUE(h->is_tessel_fcn());
    EXPECT_EQ(h->code_size(), 0u);
    EXPECT_EQ(h->max_locals(), 0);
    // A slot has pointer type, so the parameter's own int32 sits one level down. Parameter types
    // are imported even though the body is not.
    EXPECT_EQ(h->input(0)->pointeeType()->kind(), CGI::Type::INT);
}

TEST_F(ImportFunctionTest, InitialValuesOpenTheBody) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    Var* t = f->createLocalVar(fInt, str("t"));
    t->setInitialValue(fConsts.signedInt32Const(7));
    assign(f->outputVar(0), rd(t));
    CGI::Function* fn = fImporter.import_function(f, nullptr);
    // One IR statement gives three instructions: the assignment of the initial value, the
    // assignment to y and the return.
    EXPECT_EQ(fn->code_size(), 3u);
    EXPECT_EQ(fn->code()[0].rawOpcode(), CGI::I_ASSIGN);
    // Only the text from index 1 on is compared; for instruction 0 the opcode check has to do.
    EXPECT_EQ(text(fn).substr(text(fn).find("1:")), "1: assign(y, deref(t))\n2: return\n");
}

TEST_F(ImportFunctionTest, ClassicLoopAndNonCoreBodyFailWithTheFunctionName) {
    CG::Fcn* f = function("loopy", {"x"}, {"y"});
    Var* i = f->createLocalVar(fInt, str("i"));
    fCfg->insertFor(fCfg->startEdge(), ref(i), node(CG::CORE_MATRIX_VECTOR, nullptr, {k(1), k(1), k(3)}));
    fCfg->markClassic();
    // errorOf() hands out key, type and node but not the message, so the catch is written out to
    // reach the message's arguments.
    try {
        fImporter.import_function(f, nullptr);
        // FAIL() returns from the test, so the second half does not run if nothing was raised.
        FAIL();
    } catch (const CGI::InterpError& e) {
        EXPECT_EQ(e.key(), "ImportCfgFailed");
        EXPECT_EQ(e.type(), CGI::InterpError::InvalidProgram);
        ASSERT_EQ(e.message()->arguments().size(), 1u);
        EXPECT_EQ(std::get<std::string>(e.message()->arguments()[0]), "loopy");
    }
    CG::Fcn* g = function("g", {"x"}, {"y"});
    // function() has moved fCfg on to g, so this marks g's body, which has no loop at all.
    fCfg->markClassic();
    EXPECT_EQ(errorOf([&] { fImporter.import_function(g, nullptr); }), "ImportCfgFailed");
}

TEST_F(ImportFunctionTest, ForLoopWithASecondWayIntoItsBodyIsRejected) {
    CG::Fcn* f = function("twoways", {"x"}, {"y"});
    Var* i = f->createLocalVar(fInt, str("i"));
    CG::ForEntryStmt* e =
        fCfg->insertFor(fCfg->startEdge(), ref(i), node(CG::CORE_MATRIX_VECTOR, nullptr, {k(1), k(1), k(3)}));
    CG::Stmt* b = assign(f->outputVar(0), k(1), e->forExitStmt()->bodyEntryEdge());
    // exit -> m -> b, and a branch before the loop that enters m directly.
    CG::MergeStmt* m = fCfg->createMerge(2);
    fCfg->redirectDst(e->forExitStmt()->bodyEntryEdge(), m, 0);
    fCfg->connect(m, 0, b, 0);
    CG::MergeStmt* after = nullptr;
    // The loop already sits on the start edge, so an if inserted there now comes ahead of it.
    CG::IfStmt* s = fCfg->insertIf(fCfg->startEdge(),
                                   node(CG::CORE_GT, fTypes.boolType(), {rd(f->inputVar(0)), k(0)}), &after);
    // With x > 0 control would reach the body through m without passing the loop's first
    // assignment or its test. The flat form of init, body, increment and test has a single way in,
    // so the import has to refuse.
    fCfg->redirectDst(s->trueEdge(), m, 1);
    int type = -1;
    EXPECT_EQ(errorOf([&] { fImporter.import_function(f, nullptr); }, &type), "ImportCfgFailed");
    EXPECT_EQ(type, CGI::InterpError::InvalidProgram);
}

TEST_F(ImportFunctionTest, IgnoredInputsTakeTheIgnoredTypeAndArgumentsTheIgnoredObject) {
    // import_fcn() is inherited and answers true, so functions import as usual and only variables
    // named a are treated specially.
    struct IgnoreA : CountingControl {
        bool is_ignored_var(CG::Var* aVar) override {
            return aVar->name() && std::string(cg_string_toascii(aVar->name())) == "a";
        }
    } control;
    fImporter.set_import_control(&control);
    CG::Fcn* g = function("g", {"a"}, {"b"});
    assign(g->outputVar(0), k(1));
    CG::Fcn* f = function("f", {"a"}, {"y"});
    assign(f->outputVar(0), call(g, {rd(f->inputVar(0))}));
    CGI::Function* fn = fImporter.import_function(f, nullptr);
    EXPECT_EQ(fn->input(0)->type(), fImporter.ignoredType());
    // Input 1 of the assignment is the call, and input 1 of the call is its first argument. What g
    // receives is the ignored object in place of a read of a.
    EXPECT_EQ(fn->code()[0].input(1).input(1).word0(), fImporter.ignoredObject());
}

TEST_F(ImportFunctionTest, CallForOutputsTakesTheStorageConstants) {
    CG::Fcn* g = function("g", {"a"}, {"b", "c"});
    assign(g->outputVar(0), rd(g->inputVar(0)));
    // f is never imported. Making it gives the call node a current body to live in, apart from
    // g's.
    CG::Fcn* f = function("f", {"x"}, {"y"});
    CG::Expr* c = node(CG::CORE_MULTI_OUTPUT_CALL, nullptr, {fcnRef(g), k(3)});
    CG::GrowableArray<CGI::Const*>* outs = CGI::poolNew<CG::GrowableArray<CGI::Const*>>(fPool, fPool);
    CGI::IntType* it = CGI::poolNew<CGI::IntType>(fPool, 32, true);
    outs->append(CGI::ConstFactory::makeConst(fPool, it));
    outs->append(CGI::ConstFactory::makeConst(fPool, it));
    // The inputs are callee, argument and one storage constant per output: g, 3, outs[0], outs[1].
    // Input 3 is therefore the storage of the second output, and the instruction itself yields no
    // value.
    CGI::Instr in = fImporter.import_call_for_outputs(c, outs);
    EXPECT_EQ(in.rawOpcode(), CGI::I_CALL_NO_OUTPUT);
    EXPECT_EQ(in.numInputs(), 4u);
    EXPECT_EQ(in.input(3).word0(), (*outs)[1]);
    fImporter.release_outputs(outs);
    (void)f;
}

TEST_F(ImportFunctionTest, TestEntryWritesTheImportedFunction) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    assign(f->outputVar(0), rd(f->inputVar(0)));
    // The process id keeps test processes running side by side from writing to the same file.
    const std::string path = ::testing::TempDir() + "cgi_import_test_" + std::to_string(::getpid()) + ".txt";
    cgi_import_test(path.c_str(), f);
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    // x and y are counted as input and output, not as locals, hence the 0.
    EXPECT_EQ(all.str(), "function f inputs 1 outputs 1 locals 0\n0: assign(y, deref(x))\n1: return\n");
}

} // namespace

namespace {

class ImportOutputCellsTest : public ImportFixture {
  protected:
    CG::Expr* callReturning(CG::Type* aType) {
        CG::FcnBuilder b(fScope, str("g"));
        b.createOutput(aType, str("o"));
        CG::Fcn* g = b.create();
        // The call node needs a body to live in, and g has none; this sets fCfg before node() uses
        // it.
        function("f", {"x"}, {"y"});
        return node(CG::CORE_CALL, aType, {fcnRef(g)});
    }
};

// An int8 element takes one byte, so the first result is 16777216 bytes and still gets storage,
// while one byte more is refused. The bound is inclusive.
TEST_F(ImportOutputCellsTest, ResultsUpToAnEighthOfTheMemoryLimitGetStorage) {
    CG::Array<CGI::PointerConst*>* cells =
        fImporter.make_call_output_cells(callReturning(fTypes.matrixType(fTypes.sint8T(), {16777216})));
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->size(), 1);
    EXPECT_NE((*cells)[0]->addr(), nullptr);
    fImporter.release_call_output_cells(cells);
    int type = -1;
    EXPECT_EQ(errorOf(
                  [&] {
                      fImporter.make_call_output_cells(
                          callReturning(fTypes.matrixType(fTypes.sint8T(), {16777217})));
                  },
                  &type),
              "ObjectTooLarge");
    EXPECT_EQ(type, CGI::InterpError::OutOfMemory);
    // A constant is not a call, so there are no cells to make and the answer is null, not an
    // error. k() relies on the body that callReturning() has set.
    EXPECT_EQ(fImporter.make_call_output_cells(k(1)), nullptr);
}

TEST_F(ImportOutputCellsTest, TypeErrorsOfAVariableNameItsFirstUse) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    CG::Var* w = f->createLocalVar(fTypes.integerType(200, true), str("w"));
    // The reference is kept so that the error's node can be compared by address: a type error of w
    // is reported at the node that uses it.
    CG::Expr* use = ref(w);
    stmt(node(CG::CORE_DEREF, w->type(), {use}));
    CG::Node* where = nullptr;
    EXPECT_EQ(errorOf([&] { fImporter.import_function(f, nullptr); }, nullptr, &where), "TooManyBits");
    EXPECT_EQ(where, use);
}

} // namespace
