// The range interpreter against a stub engine whose variables, call outputs and cache have fixed
// contents: every operation code of the kind table, every check kind, every intrinsic id, the matrix
// expressions, the address expressions and the values of definitions, each on IR written as text.

#include "krav_xform/dom_core/analysis/range/interp.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qy/qyarray.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

// Serves the getinf and getminusinf rows, whose expected ranges are the single points +infinity
// and -infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The third Range argument is the NaN flag and the fourth marks whole numbers. The last one shows
// up in the printed text: I(1, 3) prints as int{1, 3}, while a real range prints as [lo, hi].
Range I(double aLo, double aHi) {
    return Range(aLo, aHi, false, true);
}
// Whole bounds do not make the range integral here: D(7, 8) prints as [7, 8], so the expected
// strings tell the two kinds apart.
Range D(double aLo, double aHi) {
    return Range(aLo, aHi, false, false);
}

// Fixed answers: variables by name, call outputs by callee name; the cache is a plain map.
class StubEngine : public InterpEngine {
  public:
    // Pool and factory are borrowed from the fixture, which must keep them alive longer than the
    // engine. The two interpreter pointers cannot be passed here because the interpreters are
    // themselves built from the engine; SetUp fills them in afterwards.
    StubEngine(MemPool* aPool, RangeValueFactory* aFactory) : fPool(aPool), fFactory(aFactory) {}

    RangeValueFactory* getRangeValueFactory() override { return fFactory; }
    MemPool* getPool() override { return fPool; }
    RangeValue useRange(VarExpr* aUse) override { return valueOf(aUse->var()); }
    RangeValue varRange(Var* aVar) override { return valueOf(aVar); }
    // Besides limiting the value, this is the tests' probe: it counts each request and keeps the
    // last overflow flag given for a node. CacheEvaluatesEachNodeOnce relies on the count to tell
    // how many nodes were evaluated, so the increment has to come before the early return for
    // untyped nodes.
    RangeValue restrictNodeValue(const RangeValue& aValue, Expr* aExpr, bool aIgnoreOverflow) override {
        ++fRestricts;
        fIgnored[aExpr] = aIgnoreOverflow;
        if (!aExpr->type())
            return aValue;
        // The pair also carries a three-valued answer about the restriction, which the stub drops;
        // only the limited value matters to the callers.
        Pair<Bool3, RangeValue> r = fFactory->restrict(aValue, aExpr->type(), aIgnoreOverflow);
        return r.second();
    }
    // A miss is reported as a default-constructed value, which answers true to isInvalid. That
    // differs from a cached "unknown", which is a valid result and must not cause a second
    // evaluation.
    RangeValue cachedExprRange(Expr* aExpr) override {
        auto it = fCache.find(aExpr);
        return it == fCache.end() ? RangeValue() : it->second;
    }
    void cacheExprRange(Expr* aExpr, const RangeValue& aValue) override { fCache[aExpr] = aValue; }
    // The key is the callee's name, a hash sign and the output index, so "h#1" is the second
    // output of h. Without an entry the answer is the unknown value of the call's type, as for
    // h(d) in KindTable.
    RangeValue callOutputRange(AbstractCallExpr* aCall, int aIndex) override {
        ++fCallOutputs;
        Fcn* callee = ExprTools::calledFcn(aCall);
        auto it = fOutputs.find(std::string(callee->name()) + "#" + std::to_string(aIndex));
        return it != fOutputs.end() ? it->second : fFactory->getUnknown(aCall->type());
    }
    // An address has a known assigned value only when its direct consumer is an assignment that
    // has it as left side. In "*cast<ptr<int32>>(&ld) = 3" the consumer of &ld is the cast, so aOk
    // becomes false and the value returned is invalid. The right side goes through the plain
    // interpreter and therefore leaves no cache entry.
    RangeValue assignedValue(Expr* aAddress, bool& aOk) override {
        AssignExpr* a = AssignExpr::cast(aAddress->outData());
        aOk = a && a->lhs() == aAddress;
        return aOk ? fPlain->exprRange(a->rhs()) : RangeValue();
    }
    // These two lead back into the caching interpreter, so fCached must be set before anything is
    // evaluated through them.
    RangeValue exprValueRangeCached(Expr* aExpr) override { return fCached->exprRange(aExpr); }
    RangeValue exprLValueRangeCached(Expr* aAddress) override { return fCached->exprLValueRange(aAddress); }

    // Variables without an entry, such as p and z, get the unknown value of their own type instead
    // of failing.
    RangeValue valueOf(Var* aVar) {
        auto it = fVars.find(aVar->name());
        return it != fVars.end() ? it->second : fFactory->getUnknown(aVar->type());
    }

    MemPool* fPool;
    RangeValueFactory* fFactory;
    // Neither interpreter is owned by the engine. The fixture holds both and destroys them before
    // it.
    Interp* fPlain = nullptr;
    Interp* fCached = nullptr;
    std::map<std::string, RangeValue> fVars;
    std::map<std::string, RangeValue> fOutputs;
    // Keyed by node address and not emptied by parse, so each test parses a single time; nodes of
    // a second parse could otherwise meet entries left by the first.
    std::map<Expr*, RangeValue> fCache;
    // Holds the flag of the latest evaluation only: evaluating the same node with another
    // interpreter overwrites it, which ClientHooksAndSaturation uses.
    std::map<Expr*, bool> fIgnored;
    int fRestricts = 0;
    int fCallOutputs = 0;
};

// The text stops inside the body of f, with the function and the scope still open; parse appends
// the statements and both closing braces. The variable names must match the keys parse writes into
// fVars, because the stub looks values up by name.
const char kHead[] = R"(scope s {
  fcn g(in a: double, out b: double);
  fcn h(in a: double, out b: double, out c: double);
  fcn gp(in q: ptr<double>, out b: double);
  fcn f(in x: int32, in y: int32, in d: double, in e: double, in b: bool, in c: complex<double>,
        in p: ptr<double>, in i: int32, in j: int32, in s12: int32, in s01: int32, in sm11: double,
        in st: struct S {a: double, k: uint8}, in m23: matrix<double, 2, 3>, in v3: matrix<double, 1, 3>,
        in dm: dynmatrix<double, *?, *?>, in dv: dynmatrix<double, *?>, in mq: matrix<double, 2, ?>,
        in bot: double, in un: double, out r: double) {
    local z: int32;
    local lv: matrix<double, 1, 3>;
    local ls: struct S {a: double, k: uint8};
    local ld: double;
    local ldm: dynmatrix<double, *?, *?>;
)";

// One row of an expression table. The position of the row is also the index of its statement, so a
// row's text must yield exactly one expression statement.
struct ExprCase {
    const char* name;
    const char* text;
    // A std::string and not a literal, since some rows compute the expected text by calling a
    // Range operation.
    std::string expect; // printed value after the node's restriction to its type
};

// Offers the same evaluation in two forms: plain recomputes a node on every request, cached stores
// results in the engine. Tests that change a setting, a type or a client between two evaluations
// of one node need the plain form, or they would read back the first result.
class RangeInterp : public ::testing::Test {
  protected:
    // The order follows the dependencies: context, pool, factory, engine, interpreters. The last
    // two assignments close the loop, since the engine needs the interpreters for assignedValue
    // and for its cached lookups.
    void SetUp() override {
        ctx = cg_ctx_create();
        pool = cg_pool_create(ctx);
        factory = std::make_unique<RangeValueFactory>(pool);
        engine = std::make_unique<StubEngine>(pool, factory.get());
        plain = std::make_unique<Interp>(engine.get(), DefaultClientNodeInterp::instance());
        cached = std::make_unique<InterpFromCached>(engine.get(), DefaultClientNodeInterp::instance());
        engine->fPlain = plain.get();
        engine->fCached = cached.get();
    }
    // Tears down in the reverse order of SetUp. The engine's maps hold range values whose records
    // live in the pool, so it must be gone before the live blocks are counted, and the pool must
    // outlive everything that allocates from it. Range values held by a test must be locals of its
    // body, or the count would not be zero.
    void TearDown() override {
        cached.reset();
        plain.reset();
        engine.reset();
        factory.reset();
        EXPECT_EQ(0u, mempool_live_blocks(pool)) << "records left in the pool";
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
    RangeValue P(const Range& aR) { return factory->createPrim(aR); }
    // The elements are given in linear, column by column order. With {1, 2, 3, 4, 5, 6} as a 2 by
    // 3 matrix, row 0 of column 2 is element 0 + 2 * 2 = 4, counted from zero, and holds 5. The
    // element type is double even where the ranges are integral.
    RangeValue V(std::vector<Range> aElems, std::initializer_list<Size64> aDims) {
        RangeValueArray a(pool, static_cast<int>(aElems.size()));
        for (int i = 0; i < a.size(); ++i)
            a.set(i, P(aElems[i]));
        TypeFactory t(ctx);
        return factory->createStaticMatrix(t.matrixType(t.doubleType(), aDims), a);
    }
    // A dynamic matrix has one range per extent and a single range shared by all its elements. It
    // prints as "D: int{2, 3} x int{4, 5} = [0, 1]".
    RangeValue M(std::vector<Range> aDims, const Range& aElem) {
        RangeArray d(pool, static_cast<int>(aDims.size()));
        for (int i = 0; i < d.size(); ++i)
            d.set(i, aDims[i]);
        return factory->createDynamicMatrix(P(aElem), d);
    }
    // Parses the statements into f and sets the fixed variable values.
    void parse(const std::string& aStmts) {
        stmts.clear();
        text = tyxoTest::TextScope::parse(ctx, std::string(kHead) + aStmts + "\n  }\n}\n");
        fcn = text.findFcn("f");
        // Collects the expression statements in topological order of the graph. The bodies are
        // straight-line code, so stmts[k] is the k-th statement as written and can be paired with
        // row k of a table.
        Array<Stmt*>* order = fcn->cfg()->topological(pool);
        for (int k = 0; k < order->size(); ++k)
            if (ExprStmt::isa(order->get(k)))
                stmts.push_back(order->get(k));
        // The array was allocated from the fixture's pool and would be counted as a left-over
        // block in TearDown.
        poolDelete(order);
        // The values are set after parsing because the one for st is built from the type of f's
        // input. Entries a test puts into fOutputs beforehand are not touched.
        auto& v = engine->fVars;
        // x lies wholly above zero while y spans it. That makes x > 0 certainly true and x < 0
        // certainly false, but y < x undecided.
        v["x"] = P(I(1, 3));
        v["y"] = P(I(-2, 2));
        v["d"] = P(D(0.5, 2));
        v["e"] = P(D(-1, 4));
        v["b"] = P(Range::boolean());
        v["c"] = P(D(1, 2));
        // i may be 0 or 1 while j is exactly 2. As matrix indices they give the uncertain and the
        // certain access that the element reads and the strong and weak writes depend on.
        v["i"] = P(I(0, 1));
        v["j"] = P(I(2, 2));
        v["s12"] = P(I(1, 2));
        v["s01"] = P(I(0, 1));
        v["sm11"] = P(D(-1, 1));
        v["bot"] = P(Range::bottom());
        v["un"] = P(Range::uninit());
        // Starts from the unknown struct of st's type and replaces the fields one by one; the
        // setter returns the changed value, so its result must be kept. Field 0 is a and field 1
        // is k.
        RangeValue sv = factory->createFromType(structOf("st"));
        sv = factory->setStructRangeValue(sv, 0, P(D(1, 2)));
        v["st"] = factory->setStructRangeValue(sv, 1, P(I(3, 4)));
        v["m23"] = V({I(1, 1), I(2, 2), I(3, 3), I(4, 4), I(5, 5), I(6, 6)}, {2, 3});
        v["v3"] = V({I(1, 1), I(2, 2), I(3, 3)}, {1, 3});
        v["lv"] = V({I(1, 1), I(2, 2), I(3, 3)}, {1, 3});
        v["ls"] = v["st"];
        v["ld"] = P(D(0, 1));
        v["dm"] = M({I(2, 3), I(4, 5)}, D(0, 1));
        v["ldm"] = M({I(2, 3), I(4, 5)}, D(0, 1));
        v["dv"] = M({I(0, 10)}, D(1, 2));
        // A scalar value for a variable of matrix type: it says nothing about extents. The size
        // vector expected in MatrixExpressions, int{2, 2} and int{0, 2147483647}, must therefore
        // come from the type, with 2 fixed and the other extent open.
        v["mq"] = P(D(7, 8));
    }
    // Finds the type of an input of f by name, whatever kind of type it is. Locals are not
    // searched, and a name that is not an input gives null.
    Type* structOf(const char* aVar) {
        for (int k = 0; k < fcn->numInputs(); ++k)
            if (std::string(fcn->inputVar(k)->name()) == aVar)
                return fcn->inputVar(k)->type();
        return nullptr;
    }
    // at() throws on an index beyond the parsed statements, so a row that produced no statement
    // shows up as a test failure and not as a stray read.
    Expr* expr(int aStmt) const { return ExprStmt::cast(stmts.at(aStmt))->expr(); }
    std::string eval(int aStmt) { return cached->exprRange(expr(aStmt)).toString(); }
    // Turns each recorded assertion into a failure and then empties the recorder, so later checks
    // start afresh. Tests that provoke an assertion on purpose look for it and clear the recorder
    // themselves.
    void expectNoReports() {
        for (const auto& r : rec.reports())
            ADD_FAILURE() << "assertion: " << r.text;
        rec.clear();
    }
    // Parses one expression statement per case and compares each printed value.
    void run(const std::vector<ExprCase>& aCases) {
        std::string body;
        for (const ExprCase& c : aCases)
            body += std::string("    ") + c.text + ";\n";
        parse(body);
        // Rows and statements are matched by index alone, so one missing statement would shift all
        // later comparisons. The assertion returns from run only, not from the calling test.
        ASSERT_EQ(aCases.size(), stmts.size());
        for (size_t k = 0; k < aCases.size(); ++k)
            EXPECT_EQ(aCases[k].expect, eval(static_cast<int>(k))) << aCases[k].name << ": " << aCases[k].text;
    }

    CG_Ctx* ctx = nullptr;
    MemPool* pool = nullptr;
    std::unique_ptr<RangeValueFactory> factory;
    std::unique_ptr<StubEngine> engine;
    std::unique_ptr<Interp> plain;
    std::unique_ptr<InterpFromCached> cached;
    tyxoTest::IrScope text;
    Fcn* fcn = nullptr;
    std::vector<Stmt*> stmts;
    AssertionRecorder rec;
};

} // namespace

namespace {

// The full int32 interval, expected where the result is limited by nothing but the node's type.
const std::string kInt32 = "int{-2147483648, 2147483647}";

// The number that opens each row's name is the operation code of the node the text produces.
TEST_F(RangeInterp, KindTable) {
    // g has an answer and h has none, so the two call rows cover a known output and the fallback
    // to unknown.
    engine->fOutputs["g#0"] = P(D(7, 8));
    // Simple results are worked out by hand: x + y runs from 1 - 2 to 3 + 2, giving int{-1, 5},
    // and x - 10 from -9 to -7, which would have the opposite sign with swapped operands. An
    // undecided condition joins both branches, so b ? x : y is int{-2, 3}, while a decided one
    // returns a single branch. Rows that call a Range operation check which operation is applied
    // and to what, not its arithmetic.
    const std::vector<ExprCase> cases = {
        {"1005 call", "r = g(d)", "[7, 8]"},
        {"1005 call, two outputs", "h(d)", "unknown"},
        {"1009 assign", "z = x + 1", "int{2, 4}"},
        {"1011 cond unknown", "b ? x : y", "int{-2, 3}"},
        {"1011 cond true", "(x > 0) ? x : y", "int{1, 3}"},
        {"1011 cond false", "(x < 0) ? x : y", "int{-2, 2}"},
        {"1011 cond bottom", "(bot > 0.0) ? x : y", "bottom"},
        {"1011 cond uninitialised", "(un > 0.0) ? x : y", "uninit"},
        {"1011 cond minus zero is false", "(-0.0 * d) ? x : y", "int{-2, 2}"},
        {"1012 or", "(x > 5) || (y > 5)", "int{0, 0}"},
        {"1013 and", "(x > 0) && b", "int{0, 1}"},
        {"1014 bit or", "x | 4", Range::r_bit_or(I(1, 3), I(4, 4)).toString()},
        {"1015 bit xor", "x ^ 1", Range::r_bit_xor(I(1, 3), I(1, 1)).toString()},
        {"1016 bit and", "x & 2", Range::r_bit_and(I(1, 3), I(2, 2)).toString()},
        {"1017 eq", "x == 4", "int{0, 0}"},
        {"1018 ne", "x != 4", "int{1, 1}"},
        {"1019 lt", "y < x", "int{0, 1}"},
        {"1020 le", "x <= 0", "int{0, 0}"},
        {"1021 gt", "x > y", "int{0, 1}"},
        {"1022 ge", "x >= 1", "int{1, 1}"},
        {"1023 shl", "x << 2", "int{4, 12}"},
        {"1024 shr", "x >> 1", Range::r_shift_right(I(1, 3), I(1, 1)).toString()},
        {"1025 shr logical", "x >>> 1", Range::r_shift_right_log(I(1, 3), I(1, 1)).toString()},
        {"1026 shr arith", "CORE_SHIFT_RIGHT_ARITH<int32>(x, 1)", Range::r_shift_right(I(1, 3), I(1, 1)).toString()},
        {"1027 add", "x + y", "int{-1, 5}"},
        {"1027 add, scalar from context", "CORE_ADD<matrix<double, 1, 3>>(v3, 1.0)",
         "V: {[0]=int{2, 2},[1]=int{3, 3},[2]=int{4, 4}}"},
        {"1011 cond, scalars from context", "CORE_CONDITIONAL<matrix<double, 1, 3>>(b, v3, 0.0)",
         "V: {[0]=int{0, 1},[1]=int{0, 2},[2]=int{0, 3}}"},
        {"1028 minus", "x - y", "int{-1, 5}"},
        {"1028 minus order", "x - 10", "int{-9, -7}"},
        {"1031 mul", "x * y", "int{-6, 6}"},
        {"1032 div", "d / e", Range::r_divide(D(0.5, 2), D(-1, 4)).toString()},
        {"1032 div order", "e / 2.0", "[-0.5, 2]"},
        {"1072 complex", "cx<complex<double>>(d, e)", "[-1, 4]"},
        {"1031 complex mul", "c * c", Range::r_complex_times(D(1, 2), D(1, 2)).toString()},
        {"1034 not", "!(x > 5)", "int{1, 1}"},
        {"1035 bit not", "~x", kInt32},
        {"1040 uminus", "-x", "int{-3, -1}"},
        {"1041 deref", "x", "int{1, 3}"},
        {"1041 deref of pointer", "*p", "unknown"},
        {"1042 cast", "cast<double>(x)", "int{1, 3}"},
        {"1042 cast narrows", "cast<int8>(d)", "int{0, 2}"},
        {"1042 cast pointer to value", "cast<int32>(&x)", kInt32},
        {"1066 strip", "fstrip<double>(d)", "unknown"},
        {"1073 real part", "re<double>(c)", "[1, 2]"},
        {"1074 imaginary part", "im<double>(c)", "[1, 2]"},
        {"1075 conjugate", "cj<complex<double>>(c)", "[-2, 2]"},
        {"1093 const", "5", "int{5, 5}"},
        {"1096 member", "st.k", "int{3, 4}"},
        {"1103 virtual assign", "CORE_VIRTUAL_ASSIGN<double>(&ld)", "uninit"},
        {"1033 modulo", "x % 2", kInt32},
        {"1094 variable address: unknown, then limited to the pointee", "&x", kInt32},
        {"1029 pointer add", "CORE_POINTER_ADD<ptr<double>>(p, 1)", "unknown"},
    };
    // All rows share one parse and one cache, but each has nodes of its own, so no row can pick up
    // another row's result.
    run(cases);
    expectNoReports();
}

TEST_F(RangeInterp, CheckKinds) {
    // The narrowing kinds intersect the operand with their bounds. Kind 0 meets 1..3 with 0..2 and
    // leaves int{1, 2}. Kind 8 limits y, -2..2, by x and 5; x can be as low as 1, which leaves
    // int{1, 2}. The two rows of kind 9 have the same text and differ only by the tag attached
    // below.
    const std::vector<ExprCase> cases = {
        {"0 static bounds", "CORE_CHECK<int32, kind=0, lo=0, hi=2>(x)", "int{1, 2}"},
        {"1 integer", "CORE_CHECK<double, kind=1>(d)", Range::r_exclude_flp(D(0.5, 2)).toString()},
        {"2 pass", "CORE_CHECK<int32, kind=2>(y)", "int{-2, 2}"},
        {"3 not NaN", "CORE_CHECK<double, kind=3>(sm11 / sm11)", Range::r_exclude_nan(Range::r_divide(D(-1, 1), D(-1, 1))).toString()},
        {"4 non-negative", "CORE_CHECK<int32, kind=4>(y)", "int{0, 2}"},
        {"5", "CORE_CHECK<int32, kind=5>(y)", "int{-2, 2}"},
        {"6 autoverifier", "CORE_CHECK<int32, kind=6>(y)", "int{-2, 2}"},
        {"7", "CORE_CHECK<int32, kind=7>(y)", "int{-2, 2}"},
        {"8 dynamic bounds", "CORE_CHECK<int32, kind=8>(y, x, 5)", "int{1, 2}"},
        {"9 design range", "CORE_CHECK<double, kind=9, min=1, max=1.5>(d)", "[1, 1.5]"},
        {"9 design range, passed through", "CORE_CHECK<double, kind=9, min=1, max=1.5>(d)", "[0.5, 2]"},
        {"10 other", "CORE_CHECK<int32, kind=10>(y)", "int{-2, 2}"},
    };
    std::string body;
    for (const ExprCase& c : cases)
        body += std::string(c.text) + ";\n";
    parse(body);
    CheckNodePassThroughTag::ensureCategoryRegistered(ctx);
    // Statement 10 is the second design range row. The tag must be in place before the loop
    // evaluates the node, because the first result is cached and a later tag would have no effect
    // on it.
    CheckNodePassThroughTag::getOrCreateTag(expr(10));
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(cases[k].expect, eval(static_cast<int>(k))) << cases[k].name;
    // The dynamic bounds go through the cache like any operand.
    CheckExpr* dyn = CheckExpr::cast(expr(8));
    // Input 0 is the checked value y, so input 1 is the lower bound x. A valid entry for it shows
    // that the loop's evaluation stored the bound as well.
    EXPECT_FALSE(engine->cachedExprRange(Expr::cast(dyn->inData(1))).isInvalid());
    // Without non-finite values on the target the design range check drops the NaN.
    ctx->settings().targetSupportsNonFinites = false;
    // The value is passed straight to applyCheck, so the result cached for this statement plays no
    // part. The two calls below differ only in the target setting.
    RangeValue withNan = P(Range(0.5, 2, true, false));
    EXPECT_FALSE(plain->applyCheck(CheckExpr::cast(expr(9)), withNan).containsNan());
    ctx->settings().targetSupportsNonFinites = true;
    EXPECT_TRUE(plain->applyCheck(CheckExpr::cast(expr(9)), withNan).containsNan());
    expectNoReports();
}

// Each row: the intrinsic's id, a call of it, and the interval operation it must apply to its
// operands in order (null: the unknown value of the call's type).
struct IntrinsicCase {
    // Compared with the code of the parsed callee, which ties the number to the call in the same
    // row.
    int id;
    const char* text;
    // Deferred so that each row can carry its own operation and operand ranges, whether unary,
    // binary or a constant.
    std::function<Range()> expect;
};

TEST_F(RangeInterp, IntrinsicIds) {
    // These must repeat the values that parse gives to d and e, since the expected ranges are
    // computed from them and not read from the engine.
    const Range dR = D(0.5, 2), eR = D(-1, 4);
    // Binds an operation to its operand ranges by value, so the resulting function stays valid
    // after the helper returns. The binary helper below keeps the operand order, which matters in
    // rows such as rem(e, d) and copysign(d, e).
    auto u = [](Range (*aOp)(const Range&), Range aA) { return [=] { return aOp(aA); }; };
    auto b = [](Range (*aOp)(const Range&, const Range&), Range aA, Range aB) { return [=] { return aOp(aA, aB); }; };
    auto unknown = [] { return Range::unknown(); };
    // In saturate(e, d, 3.0) the value -1..4 is clamped from below by d, which can be as low as
    // 0.5, and from above by 3. That gives the hand-written [0.5, 3].
    const std::vector<IntrinsicCase> cases = {
        {0, "acos(d)", unknown},
        {1, "acosh(d)", unknown},
        {2, "asin(d)", unknown},
        {3, "asinh(d)", unknown},
        {4, "atan(d)", unknown},
        {5, "atanh(d)", unknown},
        {6, "cos(d)", u(&Range::r_cos, dR)},
        {7, "sin(d)", u(&Range::r_sin, dR)},
        {8, "tan(d)", unknown},
        {9, "cosh(d)", unknown},
        {10, "sinh(d)", unknown},
        {11, "tanh(d)", unknown},
        {12, "convergent(d)", unknown},
        {13, "exp(d)", u(&Range::r_exp, dR)},
        {14, "log(d)", u(&Range::r_log, dR)},
        {15, "log10(d)", u(&Range::r_log10, dR)},
        {16, "sqrt(d)", u(&Range::r_sqrt, dR)},
        {17, "ceil(d)", u(&Range::r_ceil, dR)},
        {18, "abs(e)", u(&Range::r_abs, eR)},
        {19, "min(e, d)", b(&Range::r_min, eR, dR)},
        {20, "max(e, d)", b(&Range::r_max, eR, dR)},
        {21, "rem(e, d)", b(&Range::r_rem, eR, dR)},
        {22, "floor(d)", u(&Range::r_floor, dR)},
        {23, "pow(d, e)", b(&Range::r_pow, dR, eR)},
        {24, "fmod(e, d)", b(&Range::r_fmod, eR, dR)},
        {25, "atan2(e, d)", unknown},
        {26, "frexp(e, d)", unknown},
        {27, "ldexp(d, e)", b(&Range::r_ldexp, dR, eR)},
        {28, "isinf(e)", u(&Range::r_isinf, eR)},
        {29, "isnan(e)", u(&Range::r_isnan, eR)},
        {30, "getnan()", [] { return Range::nan(); }},
        {31, "getinf()", [] { return Range(kInf); }},
        {32, "getminusinf()", [] { return Range(-kInf); }},
        {33, "saturate(e, d, 3.0)", [] { return D(0.5, 3); }},
        {34, "copysign(d, e)", b(&Range::r_copysign, dR, eR)},
        {35, "fix(e)", u(&Range::r_fix, eR)},
        {36, "isfinite(e)", u(&Range::r_isfinite, eR)},
        {37, "mod(e, d)", b(&Range::r_mod, eR, dR)},
        {38, "nearest(d)", unknown},
        {39, "round(e)", u(&Range::r_round, eR)},
        {40, "sincos(d)", unknown},
        {41, "sign(e)", u(&Range::r_sign, eR)},
        {42, "hypot(e, d)", b(&Range::r_hypot, eR, dR)},
        {43, "fabs(e)", u(&Range::r_abs, eR)},
    };
    std::string body;
    for (const IntrinsicCase& c : cases)
        body += std::string(c.text) + ";\n";
    parse(body);
    ASSERT_EQ(cases.size(), stmts.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        CallExpr* call = CallExpr::cast(expr(static_cast<int>(k)));
        ASSERT_NE(nullptr, call) << cases[k].text;
        // Confirms that the name in the text resolved to the intended intrinsic; otherwise a row
        // could pass by comparing the range of a different function.
        EXPECT_EQ(cases[k].id, static_cast<int>(IntrinsicFcn::cast(ExprTools::calledFcn(call))->intrinsic().code()))
            << cases[k].text;
        Range expect = cases[k].expect();
        // The evaluated value has already been limited to the type of the call by the engine, so
        // the expected range needs the same step, with overflow not ignored, before the texts can
        // match.
        expect.restrict(call->type(), false);
        EXPECT_EQ(expect.toString(), eval(static_cast<int>(k))) << cases[k].id << " " << cases[k].text;
    }
    EXPECT_EQ(0, engine->fCallOutputs) << "intrinsics never ask for call outputs";
    expectNoReports();

    // The id is passed separately from the call, so any parsed call will do here. Id 44 gives
    // unknown quietly, while id 45 gives the same value but also raises an assertion. The check
    // between them keeps the two apart.
    CallExpr* any = CallExpr::cast(expr(0));
    EXPECT_EQ("unknown", plain->intrinsicCallRange(44, any).toString());
    expectNoReports();
    EXPECT_EQ("unknown", plain->intrinsicCallRange(45, any).toString());
    EXPECT_TRUE(rec.contains("false"));
    rec.clear();
    // A constant intrinsic on an integer call is the unknown range, as a scalar.
    CallExpr* nan = CallExpr::cast(expr(30));
    TypeFactory tf(ctx);
    // Changing the type of the parsed call reaches the constant intrinsic with an integer result,
    // where NaN cannot be represented.
    nan->setType(tf.matrixType(tf.signedInt32Type(), {1, 2}));
    EXPECT_EQ("unknown", plain->intrinsicCallRange(30, nan).toString());
    // With a double matrix type the constant comes back, still as one scalar range and not as one
    // range per element.
    nan->setType(tf.matrixType(tf.doubleType(), {1, 2}));
    EXPECT_EQ(Range::nan().toString(), plain->intrinsicCallRange(30, nan).toString());
}

TEST_F(RangeInterp, MatrixExpressions) {
    // Shared by the reads that only change the shape: transposing or reshaping a vector leaves its
    // elements and their linear order as they were.
    const std::string v3 = "V: {[0]=int{1, 1},[1]=int{2, 2},[2]=int{3, 3}}";
    // m23 at row 0..1 and column 2 covers elements 4 and 5, hence int{5, 6}. With the real-valued
    // index d no element can be singled out, and the result is the range of the whole matrix,
    // int{1, 6}. Joining dm with itself along the columns adds the extents, 4..5 plus 4..5, into
    // 8..10, and keeps the rows at 2..3.
    const std::vector<ExprCase> cases = {
        {"element read", "matval<double>(m23, i, j)", "int{5, 6}"},
        {"non-integral index", "matval<double>(m23, d)", "int{1, 6}"},
        {"dynamic matrix read", "matval<double>(dm, i, j)", "[0, 1]"},
        {"static part read", "matval<matrix<double, 1, 3>>(m23, v3)", "int{1, 6}"},
        {"dynamic part, one index vector", "matval<dynmatrix<double, *?>>(m23, dv)", "D: int{0, 10} = int{1, 6}"},
        {"dynamic part, several", "matval<dynmatrix<double, *?, *?>>(m23, v3, dv)", "D: int{3, 3} x int{0, 10} = int{1, 6}"},
        {"static expand", "CORE_MATRIX_STATIC_EXPAND<matrix<double, 1, 3>>(x)",
         "V: {[0]=int{1, 3},[1]=int{1, 3},[2]=int{1, 3}}"},
        {"static expand to dynamic", "CORE_MATRIX_STATIC_EXPAND<dynmatrix<double, *?>>(d)",
         "D: int{0,  Inf} = unknown"},
        {"expand", "CORE_MATRIX_EXPAND<dynmatrix<double, *?, *?>>(d, const<matrix<int32, 1, 2>>(2, 3))",
         "D: int{2, 2} x int{3, 3} = [0.5, 2]"},
        {"hcat", "CORE_MATRIX_HCAT<matrix<double, 1, 4>>(v3, 9.0)",
         "V: {[0]=int{1, 1},[1]=int{2, 2},[2]=int{3, 3},[3]=int{9, 9}}"},
        {"vcat of rows", "CORE_MATRIX_VCAT<matrix<double, 2, 3>>(v3, v3)", "int{1, 3}"},
        {"dynamic cat", "CORE_MATRIX_HCAT<dynmatrix<double, *?, *?>, dim=1>(dm, dm)",
         "D: int{2, 3} x int{8, 10} = [0, 1]"},
        {"transpose vector", "CORE_TRANSPOSE<matrix<double, 3, 1>>(v3)", v3},
        {"transpose matrix", "CORE_TRANSPOSE<matrix<double, 3, 2>>(m23)", "int{1, 6}"},
        {"transpose dynamic", "CORE_TRANSPOSE<dynmatrix<double, *?, *?>>(dm)", "D: int{4, 5} x int{2, 3} = [0, 1]"},
        {"transpose dynamic vector", "CORE_TRANSPOSE<dynmatrix<double, *?, *?>>(dv)",
         "D: int{1, 1} x int{0, 10} = [1, 2]"},
        {"matrix product", "CORE_MATRIX_MULTIPLY<dynmatrix<double, *?, *?>>(dm, dm)",
         "D: int{2, 3} x int{4, 5} = unknown"},
        {"static matrix product", "CORE_MATRIX_MULTIPLY<matrix<double, 1, 2>>(v3, v3)",
         "V: {[0]=unknown,[1]=unknown}"},
        {"colon, steps 1 to 2", "range<dynmatrix<double, *?>>(1.0, s12, 10.0)", "D: int{5, 10} = int{1, 10}"},
        {"colon, steps 0 to 1", "range<dynmatrix<double, *?>>(1.0, s01, 10.0)", "D: int{0, 10} = int{1, 10}"},
        {"colon, bottom start", "range<dynmatrix<double, *?>>(bot, s12, 10.0)", "D: bottom = bottom"},
        {"colon, static", "range<matrix<double, 1, 3>>(1.0, 1.0, 3.0)", "int{1, 3}"},
        {"size vector, static", "CORE_MATRIX_DIMS_VAL<matrix<int32, 1, 2>>(mq)",
         "V: {[0]=int{2, 2},[1]=int{0, 2147483647}}"},
        {"size vector, dynamic", "CORE_MATRIX_DIMS_VAL<matrix<int32, 1, 2>>(dm)", "V: {[0]=int{2, 3},[1]=int{4, 5}}"},
        {"reshape to dynamic", "CORE_MATRIX_RESHAPE_VAL<dynmatrix<double, *?, *?>>(v3, const<matrix<int32, 1, 2>>(3, 1))",
         "D: int{3, 3} x int{1, 1} = int{1, 3}"},
        {"reshape static", "CORE_MATRIX_RESHAPE_VAL<matrix<double, 3, 1>>(v3, const<matrix<int32, 1, 2>>(3, 1))", v3},
        {"reshape from dynamic", "CORE_MATRIX_RESHAPE_VAL<matrix<double, 1, 2>>(dv, const<matrix<int32, 1, 2>>(1, 2))",
         "V: {[0]=[1, 2],[1]=[1, 2]}"},
        {"all", "CORE_MATRIX_ALL<bool>(b)", "int{0, 1}"},
        {"any", "CORE_MATRIX_ANY<bool>(b)", "int{0, 1}"},
    };
    run(cases);
    // Row 0..1 plus two rows times column 2 gives 4..5, counted from zero. The real-valued index
    // and the dynamic matrix have no known linear index, and their reads above return the range of
    // all elements instead.
    EXPECT_EQ("int{4, 5}", plain->linearIndexRange(MatrixSubExpr::cast(expr(0))).toString());
    EXPECT_EQ("unknown", plain->linearIndexRange(MatrixSubExpr::cast(expr(1))).toString());
    EXPECT_EQ("unknown", plain->linearIndexRange(MatrixSubExpr::cast(expr(2))).toString());
    expectNoReports();
}

// The count of start:step:stop is the whole part of (stop - start) / step, plus one, and zero when
// the step leads away from the stop or is zero.
TEST_F(RangeInterp, ColonCounts) {
    struct Case {
        Range step;
        const char* expect;
    };
    // All rows count from 1 to 10. Steps of 1 to 2 give between 9 / 2 rounded down plus 1 = 5 and
    // 9 / 1 + 1 = 10. An integral step of -1..1 has 1 as its smallest positive value, so 10 stays
    // the upper limit. A real step in the same interval can be arbitrarily small, which leaves the
    // count unbounded.
    const Case cases[] = {
        {I(1, 2), "int{5, 10}"}, {I(0, 1), "int{0, 10}"}, {D(-1, 1), "unknown"},
        {I(-2, -1), "int{0, 0}"}, {I(-1, 1), "int{0, 10}"}, {I(3, 3), "int{4, 4}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, Interp::colonCountRange(I(1, 1), I(10, 10), c.step, qyDOUBLE_CLASS).toString())
            << c.step.toString();
    // Counting down works when the step is negative: from 10 to 1 by -1 is 9 / 1 + 1 = 10 values.
    EXPECT_EQ("int{10, 10}", Interp::colonCountRange(I(10, 10), I(1, 1), I(-1, -1), qyDOUBLE_CLASS).toString());
    // An uncertain start gives an uncertain count: from 9 there are 2 values up to 10, from 1
    // there are 10.
    EXPECT_EQ("int{2, 10}", Interp::colonCountRange(I(1, 9), I(10, 10), I(1, 1), qySINGLE_CLASS).toString());
}

TEST_F(RangeInterp, CacheEvaluatesEachNodeOnce) {
    // The same expression is written twice so that the cached and the plain interpreter each work
    // on separate nodes, and the cache lookup at the end cannot find entries from the first
    // statement.
    parse("x + y * 2;\nx + y * 2;\n");
    const int before = engine->fRestricts;
    RangeValue first = cached->exprRange(expr(0));
    const int once = engine->fRestricts - before;
    EXPECT_EQ(5, once) << "add, multiply, constant and two reads";
    RangeValue again = cached->exprRange(expr(0));
    EXPECT_EQ(once, engine->fRestricts - before) << "served from the cache";
    // Compares the records and not the printed text: the second answer must be the stored value
    // itself, not an equal one computed again.
    EXPECT_EQ(first.record(), again.record());
    plain->exprRange(expr(1));
    plain->exprRange(expr(1));
    // One cached evaluation plus two full plain ones makes 5 + 5 + 5 = 15 requests.
    EXPECT_EQ(3 * once, engine->fRestricts - before) << "the plain interpreter never caches";
    EXPECT_TRUE(engine->cachedExprRange(expr(1)).isInvalid());
}

// Claims the additions and ignores the overflow of every multiplication.
class AddClient : public ClientNodeInterp {
  public:
    bool isClientNode(Node* aNode) override { return AddExpr::isa(aNode); }
    // Evaluates the left operand through the interpreter it is given, so nested nodes still see
    // the same hooks, and multiplies it by 1000. For x + y that is 1000..3000, which cannot be
    // mistaken for the ordinary sum -1..5. The right operand is not looked at.
    RangeValue getClientNodeExprRange(Node* aNode, InterpInterface* aInterp) override {
        ++fCalls;
        RangeValue lhs = aInterp->exprRange(Expr::cast(aNode->inData(0)));
        return aInterp->getRangeValueFactory()->r_times(lhs, aInterp->getRangeValueFactory()->createPrim(Range(1000.0)));
    }
    // Independent of claiming: multiplications are still evaluated by the interpreter itself,
    // which passes this answer on to the engine's restriction.
    bool ignoreOverflow(Node* aNode) override { return MultiplyExpr::isa(aNode); }
    int fCalls = 0;
};

TEST_F(RangeInterp, ClientHooksAndSaturation) {
    // The four statements cover a claimed node, a node that merely ignores overflow, a claimed
    // node with a narrow type, and a saturating multiplication.
    parse("x + y;\nx * y;\nCORE_ADD<int8>(x, y);\nCORE_MUL<int8, sat>(cast<int8>(x), cast<int8>(y));\n");
    AddClient client;
    Interp withClient(engine.get(), &client);
    EXPECT_EQ("int{1000, 3000}", withClient.exprRange(expr(0)).toString());
    EXPECT_EQ(1, client.fCalls);
    EXPECT_TRUE(withClient.isClientNode(expr(0)));
    withClient.exprRange(expr(1));
    // The stub recorded the flag during the restriction, which is where the client's answer
    // becomes visible.
    EXPECT_TRUE(engine->fIgnored[expr(1)]);
    // Still restricted to the node's type: 1000..3000 does not fit int8.
    EXPECT_EQ("int{-128, 127}", withClient.exprRange(expr(2)).toString());

    // Evaluates the same node without the client. The recorded flag goes back to false, so the
    // earlier true did come from the client and not from the node.
    plain->exprRange(expr(1));
    EXPECT_FALSE(engine->fIgnored[expr(1)]);
    plain->exprRange(expr(3));
    EXPECT_TRUE(engine->fIgnored[expr(3)]) << "saturating math modes ignore overflow without the client";
    EXPECT_FALSE(DefaultClientNodeInterp::instance()->isClientNode(expr(0)));
    // One shared instance serves all callers; the fixture passes it to both interpreters.
    EXPECT_EQ(DefaultClientNodeInterp::instance(), DefaultClientNodeInterp::instance());

    // The base class can be created, but a client that claims expression nodes must override the
    // evaluation. The inherited one raises an assertion and answers unknown.
    ClientNodeInterp base;
    EXPECT_EQ("unknown", base.getClientNodeExprRange(expr(1), plain.get()).toString());
    EXPECT_TRUE(rec.contains("false"));
    rec.clear();
}

TEST_F(RangeInterp, SharedResults) {
    parse("cast<int32>(x);\nre<double>(c);\nst.a;\n");
    // x is already int32, so the cast has nothing to change. Equal records show that the value is
    // handed on without building a new one; equal text would not prove that.
    EXPECT_EQ(engine->fVars["x"].record(), cached->exprRange(expr(0)).record()) << "a cast to the same type";
    EXPECT_EQ(engine->fVars["c"].record(), cached->exprRange(expr(1)).record()) << "a complex part";
    EXPECT_EQ(engine->fVars["st"].getStructRangeValue(0).record(), cached->exprRange(expr(2)).record());
    TypeFactory tf(ctx);
    // Void and pointer types offer nothing to convert between, so the known value 1 is dropped and
    // unknown is returned, without an assertion.
    EXPECT_EQ("unknown", plain->castValue(tf.voidType(), tf.doubleType(), P(I(1, 1))).toString());
    EXPECT_EQ("unknown", plain->castValue(tf.doubleType(), tf.pointerType(tf.doubleType()), P(I(1, 1))).toString());
    expectNoReports();
}

// The reference of variable aName in the tree under aNode.
VarExpr* findVarExpr(Node* aNode, const char* aName) {
    // Input slots may be empty, and the recursion passes them on unchecked.
    if (!aNode)
        return nullptr;
    if (VarExpr* v = VarExpr::cast(aNode); v && std::string(v->var()->name()) == aName)
        return v;
    // Searches depth first in input order and returns the first match, so a variable used twice in
    // a statement yields its earliest reference.
    for (int k = 0; k < aNode->numInData(); ++k)
        if (VarExpr* v = findVarExpr(aNode->inData(k), aName))
            return v;
    return nullptr;
}

TEST_F(RangeInterp, DefinitionsThroughAddresses) {
    struct Case {
        const char* name;
        const char* text;
        const char* var;
        const char* expect;
    };
    // The range of a variable after a write through its address. Index j is exactly 2, so that
    // element is replaced by 9. Index i may be 0 or 1, so either element may be the one written
    // and both keep their old value beside 9, giving 1..9 and 2..9. A write through a reshape
    // joins the written range 7..9 into each element, so the third becomes 3..9.
    const Case cases[] = {
        {"element, strong", "*matref<ptr<double>>(&lv, j) = 9.0", "lv", "V: {[0]=int{1, 1},[1]=int{2, 2},[2]=int{9, 9}}"},
        {"element, weak", "*matref<ptr<double>>(&lv, i) = 9.0", "lv", "V: {[0]=int{1, 9},[1]=int{2, 9},[2]=int{3, 3}}"},
        {"field", "*&ls->a = 5.0", "ls", "S: {#0:int{5, 5},#1:int{3, 4}}"},
        {"whole variable", "z = x + 1", "z", "int{2, 4}"},
        {"address passed to a call", "r = gp(&ld)", "ld", "unknown"},
        {"consumer not known", "*cast<ptr<int32>>(&ld) = 3", "ld", "unknown"},
        {"size write", "*CORE_MATRIX_DIMS_REF<ptr<matrix<int32, 1, 2>>>(&ldm) = const<matrix<int32, 1, 2>>(7, 8)", "ldm",
         "D: int{7, 7} x int{8, 8} = [0, 1]"},
        {"write through a reshape",
         "*CORE_MATRIX_RESHAPE_REF<ptr<matrix<double, 3, 1>>>(&lv, const<matrix<int32, 1, 2>>(3, 1)) = "
         "const<matrix<double, 3, 1>>(7, 8, 9)",
         "lv", "V: {[0]=int{1, 9},[1]=int{2, 9},[2]=int{3, 9}}"},
    };
    std::string body;
    for (const Case& c : cases)
        body += std::string(c.text) + ";\n";
    parse(body);
    ASSERT_EQ(std::size(cases), stmts.size());
    for (size_t k = 0; k < std::size(cases); ++k) {
        // Looks the variable up in the whole statement, because it sits at a different depth in
        // each row, under a matref, a field access or a reshape.
        VarExpr* def = findVarExpr(stmts[k], cases[k].var);
        ASSERT_NE(nullptr, def) << cases[k].name;
        EXPECT_EQ(cases[k].expect, plain->defRange(def).toString()) << cases[k].name;
    }
    // Passed to a ceval call the old value stays possible beside anything the call writes.
    text.findFcn("gp")->setCevalCall(true);
    EXPECT_EQ("unknown", plain->defRange(findVarExpr(stmts[4], "ld")).toString());
    expectNoReports();
}

// Asks for the value stored at an address and not for the address itself. For &x that is int{1,
// 3}, where KindTable gets the full int32 range from evaluating the same expression as a value.
TEST_F(RangeInterp, StorageOfAddresses) {
    TypeFactory tf(ctx);
    // A cast between scalar pointees keeps the stored range, so ld stays [0, 1]. A cast to a
    // struct cannot use it and falls back to the range of the struct type. A reshape to a static
    // shape gives each element the joint range 1..3, and one to a dynamic shape takes its extents
    // from the size operand, here 3 and 1.
    const std::vector<ExprCase> cases = {
        {"variable", "&x", "int{1, 3}"},
        {"element", "matref<ptr<double>>(&m23, i, j)", "int{5, 6}"},
        {"field", "&st->k", "int{3, 4}"},
        {"other kind: the pointee's range", "CORE_POINTER_ADD<ptr<double>>(p, 1)",
         factory->createFromType(tf.doubleType()).toString()},
        {"cast of an address", "cast<ptr<int32>>(&ld)", "[0, 1]"},
        {"cast to a value of another kind", "cast<ptr<struct T {q: double}>>(&ld)", "S: {#0:" +
             factory->createFromType(tf.doubleType()).toString() + "}"},
        {"reshape to dynamic", "CORE_MATRIX_RESHAPE_REF<ptr<dynmatrix<double, *?, *?>>>(&lv, const<matrix<int32, 1, 2>>(3, 1))",
         "D: int{3, 3} x int{1, 1} = int{1, 3}"},
        {"reshape to static", "CORE_MATRIX_RESHAPE_REF<ptr<matrix<double, 3, 1>>>(&lv, const<matrix<int32, 1, 2>>(3, 1))",
         "V: {[0]=int{1, 3},[1]=int{1, 3},[2]=int{1, 3}}"},
    };
    std::string body;
    for (const ExprCase& c : cases)
        body += std::string(c.text) + ";\n";
    parse(body);
    ASSERT_EQ(cases.size(), stmts.size());
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(cases[k].expect, plain->exprLValueRange(expr(static_cast<int>(k))).toString()) << cases[k].name;
    expectNoReports();
}

// Claims every multi-output call and answers its outputs itself.
class CallClient : public ClientNodeInterp {
  public:
    bool isClientNode(Node* aNode) override { return MultiOutputCallExpr::isa(aNode); }
    // Remembers which output was asked for and answers with a value that no other source in the
    // test gives, so its appearance proves that the client was used.
    RangeValue getClientMultiCallOutputRange(MultiOutputCallExpr*, Expr* aOutput, InterpInterface* aInterp) override {
        fOutput = aOutput;
        return aInterp->getRangeValueFactory()->createPrim(Range(42.0));
    }
    Expr* fOutput = nullptr;
};

TEST_F(RangeInterp, MultiOutputCalls) {
    parse("call h(d) -> (r, ld);\n");
    // Index 1 is the second output, the one stored in ld; the first is left without an entry.
    engine->fOutputs["h#1"] = P(D(3, 4));
    MultiOutputCallExpr* call = nullptr;
    // Walks the nodes of the graph directly, because stmts holds expression statements only, and
    // stops at the first multi-output call.
    for (Node* n = fcn->cfg()->firstNode(); n && !call; n = n->next())
        call = MultiOutputCallExpr::cast(n);
    ASSERT_NE(nullptr, call);
    EXPECT_EQ("[3, 4]", plain->multiCallOutputRange(call, 1).toString());
    // The baseline for the check at the end: the unclaimed call asked the engine once.
    EXPECT_EQ(1, engine->fCallOutputs);
    CallClient client;
    Interp withClient(engine.get(), &client);
    EXPECT_EQ("int{42, 42}", withClient.multiCallOutputRange(call, 1).toString());
    // The interpreter turns the index into the output expression of the call before it asks the
    // client.
    EXPECT_EQ(call->output(1), client.fOutput);
    EXPECT_EQ(1, engine->fCallOutputs) << "a claimed call never reaches the analysis";
    expectNoReports();
}

} // namespace
