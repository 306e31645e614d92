// The call lowerings where IR text cannot show what matters: the mod-ref manager's prototypes (made
// by imported prototypes, kept in step by output-to-return whichever of prototype and definition comes
// first), the flags set on a redirected callee, a refused call leaving the graph untouched, and
// call-by-value enforcement without mod-ref records and with a set for the matrix temporaries.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "krav_xform/dom_core/lowering/enforcecallbyvalue.hpp"
#include "krav_xform/dom_core/lowering/generateimportedfcnprototype.hpp"
#include "krav_xform/dom_core/lowering/moveoutputtoreturn.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"

namespace {

using namespace CG;

// Runs the call lowerings on small scopes parsed from IR text, then checks the printed functions
// together with state the text does not show: prototypes held by the mod-ref manager, flags,
// modification counts, recorded assertions. The manager belongs to the context, so a test that
// needs one creates it before the pass that registers prototypes, and the fixture destroys it
// before the context. Other tests call the expression helpers directly, walking the assignments of
// main in step with a table of expected answers. The last one puts each call into a source of its
// own and enforces call-by-value on it.
struct CallLoweringTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("call-lowering");
    AssertionRecorder asserts;
    ~CallLoweringTest() override {
        // Runs after each test, including those that created no manager, and has to come before
        // the context it is looked up by is destroyed.
        destroyModRefManager(ctx);
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    static std::string text(Fcn* aFcn) { return tyxoTest::IrFcn(aFcn).tyxo(); }
};

// Turns down each call, so that a pass using it finds nothing to do.
class NoneSelected : public transform::ShouldGeneratePrototypePredicate {
  public:
    bool shouldGeneratePrototype(const CallExpr*) const override { return false; }
};

// The callees are defined in a nested scope, so a prototype placed in the outer one can be told
// from its definition. main calls wide twice within one expression and last once, and last hands
// its result back through a pointer.
constexpr const char* kWide = R"(scope p {
  fcn main(in x: int128, out r: int128) {
    local y: int128;
    last(x, &y);
    r = y + wide(x) + wide(y);
  }
  scope inner {
    fcn wide(in a: int128, out r: int128) {
      r = a;
    }
    fcn last(in x: int128, in y: ptr<int128> [result]) [result] {
      *y = x;
    }
  }
})";

TEST_F(CallLoweringTest, PrototypesAreRegisteredOnePerCallAndTheCalleeIsFlagged) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kWide);
    // Has to exist before the pass runs, because the test reads the registered prototypes back
    // from it.
    ModRefManager* manager = createModRefManager(ctx);
    Fcn* wide = s.findFcn("wide");
    transform::MultiWordShouldGeneratePrototype multiWord;
    // The first argument is the flag bit that the pass sets on the definition of a callee it
    // redirects; the second is the scope that receives the prototypes.
    transform::ImportFunctionPrototypes pass(0x40, s.scope(), multiWord);
    pass.apply(s.findFcn("main"), DefaultServices());
    ASSERT_NE(manager->getPrototypes(wide), nullptr);
    // One for wide(x) and one for wide(y): prototypes belong to calls and are not shared between
    // them.
    EXPECT_EQ(manager->getPrototypes(wide)->size(), 2u);
    EXPECT_TRUE(wide->flagsTest(0x40));
    // The definition keeps its body, whereas the prototypes checked below have none.
    EXPECT_NE(wide->cfg(), nullptr);
    for (const auto& info : *manager->getPrototypes(wide)) {
        Fcn* proto = info->getPrototype();
        ASSERT_NE(proto, nullptr);
        EXPECT_EQ(proto->cfg(), nullptr);
        EXPECT_EQ(proto->scope(), s.scope());
        // Each record maps the parameters of the definition to those of its own prototype.
        EXPECT_EQ(info->getVarReplacement(wide->inputVar(0)), proto->inputVar(0));
    }
    EXPECT_TRUE(asserts.empty());
}

TEST_F(CallLoweringTest, ARefusedCallLeavesTheGraphAsItWas) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kWide);
    Fcn* main = s.findFcn("main");
    const std::string before = text(main);
    // Equal text alone would not notice an edit that leaves the same text behind; the modification
    // count does.
    const auto count = main->cfg()->modCount();
    NoneSelected none;
    transform::ImportFunctionPrototypes pass(0x40, s.scope(), none);
    pass.apply(main, DefaultServices());
    EXPECT_EQ(main->cfg()->modCount(), count);
    EXPECT_EQ(text(main), before);
    EXPECT_FALSE(s.findFcn("wide")->flagsTest(0x40));
}

// The prototypes go to the outer scope, which is visited before the nested one of the definition.
TEST_F(CallLoweringTest, APrototypeMetBeforeItsDefinitionMovesWithIt) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kWide);
    ModRefManager* manager = createModRefManager(ctx);
    // Both this pointer and proto are taken before the outputs are moved and read again
    // afterwards, so the test relies on the functions being changed in place.
    Fcn* last = s.findFcn("last");
    transform::MultiWordShouldGeneratePrototype multiWord;
    transform::ImportFunctionPrototypes(0, s.scope(), multiWord).apply(s.findFcn("main"), DefaultServices());
    ASSERT_NE(manager->getPrototypes(last), nullptr);
    // main calls last once, hence a single prototype, and begin() is enough to get it.
    ASSERT_EQ(manager->getPrototypes(last)->size(), 1u);
    Fcn* proto = (*manager->getPrototypes(last)->begin())->getPrototype();
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->scope(), s.scope());
    transform::MoveOutputToReturn().apply(s.scope(), DefaultServices());
    EXPECT_TRUE(asserts.empty());
    // last had two inputs, x and the result pointer y. The pointer becomes the return value, which
    // leaves one input and one output, and the prototype must show the same counts or its call
    // would no longer match.
    EXPECT_EQ(last->numInputs(), 1);
    EXPECT_EQ(last->numOutputs(), 1);
    EXPECT_EQ(proto->numInputs(), 1);
    EXPECT_EQ(proto->numOutputs(), 1);
    // The call in main follows as well: last(x, &y) turns into an assignment to y.
    EXPECT_NE(text(s.findFcn("main")).find("y = last(x);"), std::string::npos) << text(s.findFcn("main"));
}

// Neither rd nor rm writes its parameter, and main reads s and m again after the calls. A copy is
// therefore needed only if the callee has to be assumed to write.
constexpr const char* kByValue = R"(scope e {
  fcn rd(in p: struct P {x: int32, y: int32}, out r: int32) {
    r = p.x * p.y;
  }
  fcn rm(in m: matrix<int32, 2>, out r: int32) {
    r = matval<int32>(m, 0);
  }
  fcn main(in x: int32, out r: int32) {
    local s: struct P {x: int32, y: int32};
    local m: matrix<int32, 2>;
    *&s->x = x;
    *&s->y = x;
    *matref<ptr<int32>>(&m, 0) = x;
    *matref<ptr<int32>>(&m, 1) = x;
    r = rd(s) + rm(m);
    r = r + s.x + matval<int32>(m, 1);
  }
})";

TEST_F(CallLoweringTest, WithoutModRefRecordsEveryByReferenceArgumentCountsAsWritten) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kByValue);
    PtrSet* temps = cg_set_create(pool);
    // No mod-ref manager was created, so nothing tells the pass that the callees leave their
    // parameters alone.
    transform::EnforceCallByValue(false, false, true, temps, nullptr).apply(s.scope(), DefaultServices());
    const std::string out = text(s.findFcn("main"));
    EXPECT_NE(out.find("= s;"), std::string::npos) << out;
    EXPECT_NE(out.find("= m;"), std::string::npos) << out;
    // Both s and m are copied, but the set takes only the temporary for the matrix, not the one
    // for the struct.
    EXPECT_EQ(cg_set_size(temps), 1);
    EXPECT_TRUE(s.findFcn("main")->cfg()->isEnforceCallByValue());

    // With the records, a callee that writes neither parameter gets both as they are.
    tyxoTest::IrScope t = tyxoTest::TextScope::parse(ctx, kByValue);
    // The default form, run on a fresh parse because the first scope already holds its copies.
    transform::EnforceCallByValue().apply(t.scope(), DefaultServices());
    EXPECT_EQ(text(t.findFcn("main")).find("tmp"), std::string::npos) << text(t.findFcn("main"));
    EXPECT_TRUE(asserts.empty());
}

// The assignments in main pair up by position with the table in the test below, so adding,
// removing or moving one means changing both. k, gk, gv and the pointer p are marked read-only; w,
// t and x are not.
constexpr const char* kInvariant = R"(scope v {
  global gk: matrix<int32, 1, 3> = (4, 5, 6) [readonly];
  global gv: volatile<int32> [readonly];
  fcn msum(in m: matrix<int32, 1, 3>, out r: int32) {
    r = matval<int32>(m, 0);
  }
  fcn main(in x: int32, in p: ptr<int32> [readonly], out r: int32) {
    local k: matrix<int32, 1, 3> = (1, 2, 3) [readonly];
    local w: matrix<int32, 1, 3>;
    local t: matrix<int32, 1, 3>;
    r = 3;
    t = k;
    t = w;
    t = k + gk;
    t = w + k;
    r = matval<int32>(k, 1) + 2;
    r = matval<int32>(k, x);
    r = msum(k);
    r = *p;
    r = gv;
    r = x;
  }
})";

// The right-hand sides of main's assignments, in order, against whether they cannot change.
TEST_F(CallLoweringTest, TriviallyInvariantExpressionsAreBuiltFromFixedValuesOnly) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kInvariant);
    const struct {
        const char* what;
        bool invariant;
    } cases[] = {
        {"a constant", true},
        {"a read-only local", true},
        {"a local the function writes", false},
        {"an operator over read-only variables", true},
        {"an operator over a writable one", false},
        {"an element of a read-only matrix at a constant", true},
        {"an element at an input's value (an input is written by its caller)", false},
        {"a call", false},
        {"what a read-only pointer points to", false},
        {"a volatile read-only global", false},
        {"an input", false},
    };
    Cfg* cfg = s.findFcn("main")->cfg();
    size_t i = 0;
    // main has no branches, so following the successors from start to end meets its statements in
    // source order.
    for (Stmt* st = cfg->start()->succ(); st && st != cfg->end(); st = st->succ()) {
        // Statements that are not assignments are skipped without moving the index, which keeps
        // the table in step.
        const AssignExpr* as = AssignExpr::cast(st->inData(0));
        if (!as)
            continue;
        // Stops the test before it reads past the table, should main have more assignments than
        // cases.
        ASSERT_LT(i, std::size(cases));
        EXPECT_EQ(ExprTools::isTriviallyInvariantExpr(as->rhs()), cases[i].invariant) << cases[i].what;
        ++i;
    }
    // The opposite check: with fewer assignments than cases, the last rows would go untested
    // unnoticed.
    EXPECT_EQ(i, std::size(cases));
    EXPECT_FALSE(ExprTools::isTriviallyInvariantExpr(nullptr));
}

TEST_F(CallLoweringTest, AGuardRegionStandsBeforeItsStatementAndKeepsWhatIsInsertedIntoIt) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, R"(scope q {
  fcn main(in x: int32, out r: int32) {
    r = x;
    r = r + 1;
  }
})");
    Fcn* f = s.findFcn("main");
    Cfg* cfg = f->cfg();
    // The second statement, r = r + 1; the one before it shows that the region goes between the
    // two.
    Stmt* root = cfg->start()->succ()->succ();
    NodeFactory nf(f);
    EXPECT_EQ(ExprTools::constructGuardRegion(cfg->start(), nf), nullptr); // no edge enters it
    // Taken after the refused call, so that a rise can only come from the region built next.
    const auto before = cfg->modCount();
    Edge* guard = ExprTools::constructGuardRegion(root, nf);
    ASSERT_NE(guard, nullptr);
    EXPECT_GT(cfg->modCount(), before);
    // Both comments go in at the same edge and have to come out in the order of insertion: the
    // edge stays usable and a later statement lands behind an earlier one.
    cfg->insertStmt(guard, nf.commentStmt("first"));
    cfg->insertStmt(guard, nf.commentStmt("second"));
    // The edge that now enters the statement comes from the end of the region, so this comment
    // must land after the end marker.
    cfg->insertStmt(root->inEdge(0), nf.commentStmt("outside"));
    const std::string out = text(f);
    const size_t begin = out.find("\"invariant arguments\"");
    const size_t first = out.find("\"first\"");
    const size_t second = out.find("\"second\"");
    const size_t end = out.find("\"end of invariant arguments\"");
    const size_t outside = out.find("\"outside\"");
    const size_t call = out.find("r = r + 1;");
    ASSERT_NE(call, std::string::npos) << out;
    // A search that fails gives the largest size_t, which is less than nothing, so a missing
    // marker breaks this chain too.
    EXPECT_TRUE(out.find("r = x;") < begin && begin < first && first < second && second < end && end < outside &&
                outside < call)
        << out;
    EXPECT_TRUE(asserts.empty());
}

// A range reads first, step, last, with the last included: (1, 1, 2) picks 1 and 2, (0, 2, 2)
// picks 0 and 2. Column-major b has 3 rows, so rows 1 and 2 of column 1 lie at 1 * 3 + 1 = 4 and
// 5, together, while row 1 lies at 1 and 4, apart. Row-major c turns this round: row 1 lies at 2
// and 3, rows 1 and 2 of column 0 at 2 and 4.
constexpr const char* kSubmatrices = R"(scope m {
  fcn main(in x: int32, out r: int32) {
    local a: matrix<int32, 6>;
    local b: matrix<int32, 3, 2>;
    local c: matrix<int32, 3, 2, rowmajor>;
    local e: matrix<matrix<int32, 2>, 3>;
    local v: matrix<int32, 2>;
    local w: matrix<int32, 3>;
    local u: matrix<int32, 6>;
    v = matval<matrix<int32, 2>>(a, range<int32>(1, 1, 2));
    v = matval<matrix<int32, 2>>(a, range<int32>(0, 2, 2));
    v = matval<matrix<int32, 2>>(b, range<int32>(1, 1, 2), 1);
    v = matval<matrix<int32, 2>>(b, 1, range<int32>(0, 1, 1));
    w = matval<matrix<int32, 3>>(b, range<int32>(0, 1, 2), x);
    u = matval<matrix<int32, 6>>(b, range<int32>(0, 1, 2), range<int32>(0, 1, 1));
    v = matval<matrix<int32, 2>>(c, 1, range<int32>(0, 1, 1));
    v = matval<matrix<int32, 2>>(c, range<int32>(1, 1, 2), 0);
    v = matval<matrix<int32, 2>>(a, v);
    v = matval<matrix<int32, 2>>(e, 1);
  }
})";

// The right-hand sides of main's assignments, in order.
TEST_F(CallLoweringTest, SubMatricesAreContiguousOnlyWhenTheirElementsLieTogether) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kSubmatrices);
    const struct {
        const char* what;
        bool needsLowering;
        bool contiguous;
        const char* address; // takeAddressForFcnArg, printed; empty when none
    } cases[] = {
        {"a range of step 1", true, true, "cast<int[2] *>(matref(a, 1))"},
        {"a range of step 2", true, false, "cast<int[2] *>(matref(a, 0))"},
        {"part of a column", true, true, "cast<int[2] *>(matref(b, 1, 1))"},
        {"part of a row (column-major)", true, false, "cast<int[2] *>(matref(b, 1, 0))"},
        {"a whole column at an index read at run time", true, true, "cast<int[3] *>(matref(b, 0, @x))"},
        {"the whole matrix", true, true, "cast<int[6] *>(matref(b, 0, 0))"},
        {"part of a row (row-major)", true, true, "cast<int[2] *>(matref(c, 1, 0))"},
        {"part of a column (row-major)", true, false, "cast<int[2] *>(matref(c, 1, 0))"},
        {"an index list", true, false, ""},
        {"one element that is a matrix", false, true, ""},
    };
    Fcn* f = s.findFcn("main");
    Cfg* cfg = f->cfg();
    NodeFactory nf(f);
    TypeFactory tf(ctx);
    size_t i = 0;
    for (Stmt* st = cfg->start()->succ(); st && st != cfg->end(); st = st->succ()) {
        const AssignExpr* as = AssignExpr::cast(st->inData(0));
        if (!as)
            continue;
        ASSERT_LT(i, std::size(cases));
        const auto& c = cases[i++];
        EXPECT_EQ(ExprTools::indexingNeedsLowered(as->rhs()), c.needsLowering) << c.what;
        EXPECT_EQ(ExprTools::isMatrixContiguousIndexingMemory(as->rhs()), c.contiguous) << c.what;
        // An address does not mean the elements lie together: a range of step 2 gets that of its
        // first element too, so contiguity has to be asked separately. Only the index list gives
        // null here.
        Expr* address = c.needsLowering ? ExprTools::takeAddressForFcnArg(nf, tf, as->rhs()) : nullptr;
        EXPECT_EQ(address ? nodeToString(address) : std::string(), c.address) << c.what;
        if (address) {
            // A pointer to the sub-matrix's own type, so that a read of it is typed as the value was.
            EXPECT_EQ(address->type(), tf.pointerType(as->rhs()->type())) << c.what;
            // Under the cast is the plain element address, still typed as a pointer to int32.
            EXPECT_EQ(Expr::cast(address->inData(0))->type(), tf.pointerType(tf.sint32T())) << c.what;
        }
    }
    EXPECT_EQ(i, std::size(cases));
    EXPECT_TRUE(asserts.empty());
}

} // namespace

namespace {

using namespace CG;

// Inputs go by value, so the input decision copies nothing and a sub-matrix value reaches the rewrite
// as it is.
class InputsByValue : public PassByReferenceParamsDefault {
  public:
    bool passInputAsReference(const Scope*, const Fcn*, int, const Type*) const override { return false; }
};

// A sub-matrix value read in place of the argument, through its first element's address; one whose
// elements do not lie together is reported and stays.
TEST_F(CallLoweringTest, ASubMatrixValueIsReadThroughItsFirstElementsAddress) {
    // In the second case the bounds are known only at run time, yet x to x + 1 in steps of 1 is
    // two neighbours, so the address of element x will do. Step 2 picks 0 and 2, and the indices
    // in k could be anything, so both of those calls keep their text.
    const struct {
        const char* call;
        const char* after;
        bool reported;
    } cases[] = {
            {"msum(matval<matrix<int32, 2>>(a, range<int32>(1, 1, 2)))",
             "r = msum(*cast<ptr<matrix<int32, 2>>>(matref<ptr<int32>>(&a, 1)));", false},
            {"msum(matval<matrix<int32, 2>>(a, range<int32>(x, 1, x + 1)))",
             "r = msum(*cast<ptr<matrix<int32, 2>>>(matref<ptr<int32>>(&a, x)));", false},
            {"msum(matval<matrix<int32, 2>>(a, range<int32>(0, 2, 2)))",
             "r = msum(matval<matrix<int32, 2>>(a, range<int32>(0, 2, 2)));", true},
            {"msum(matval<matrix<int32, 2>>(a, k))", "r = msum(matval<matrix<int32, 2>>(a, k));", true},
    };
    InputsByValue byValue;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string src = std::string(R"(scope v {
  fcn msum(in m: matrix<int32, 2>, out r: int32) {
    r = matval<int32>(m, 0) + matval<int32>(m, 1) * 10;
  }
  fcn main(in x: int32, in k: matrix<int32, 2>, out r: int32) {
    local a: matrix<int32, 4>;
    r = )") + c.call + ";\n  }\n}";
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, src);
        // Catches the reports of this one case; a shared recorder would carry the third case's
        // report into the fourth.
        AssertionRecorder local;
        transform::EnforceCallByValue(byValue, true, false, true, nullptr, nullptr).apply(s.scope(), DefaultServices());
        const std::string out = text(s.findFcn("main"));
        EXPECT_NE(out.find(c.after), std::string::npos) << out;
        // Holds for all four calls: a value that cannot be read through an address is not copied
        // to a temporary either.
        EXPECT_EQ(out.find("tmp"), std::string::npos) << out;
        EXPECT_EQ(!local.empty(), c.reported);
    }
}

} // namespace
