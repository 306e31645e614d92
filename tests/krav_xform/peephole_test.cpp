// The core peephole engine on small functions written as IR text: what the dispatcher offers an op and
// in which order, that a node of no listed op costs nothing, that tracing changes no output and leaves
// one record per rewrite, and the shared tests the rule families rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/peephole/corefactories.hpp"
#include "krav_xform/peephole/peepholecore.hpp"
#include "krav_xform/peephole/peepholeengine.hpp"
#include "krav_xform/peephole/peepholeutil.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace {

using namespace CG;

// Each test gets a context of its own, so settings changed, categories registered or types made in
// one test do not reach the next. The functions that parse returns are built in this context, so a
// test works on them before TearDown destroys it.
class PeepholeTest : public ::testing::Test {
  protected:
    void SetUp() override { fCtx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(fCtx); }

    // aBody is pasted in as it stands, so it has to bring its own indentation, semicolons and
    // closing newline. The scope holds f alone, which is why a test that needs a call writes f(x),
    // a call of the function by itself.
    Fcn* parse(const std::string& aParams, const std::string& aBody) {
        const std::string text = "scope p {\n  fcn f(" + aParams + ") {\n" + aBody + "  }\n}\n";
        return tyxoTest::TextScope::parse(fCtx, text).findFcn("f");
    }
    // The value assigned by the k-th statement after the start.
    static Expr* assigned(Fcn* aFcn, int aK) {
        // Step 0 is the statement right after the start node. The walk follows successor 0 and
        // tests nothing for null, so aK must be below the number of statements on that path, and
        // each statement asked for must be an assignment.
        Stmt* s = aFcn->cfg()->start()->succ(0);
        for (int i = 0; i < aK; ++i)
            s = s->succ(0);
        // Input 0 of the statement is the assignment expression, and input 1 of that is its
        // right-hand side.
        return Expr::cast(s->inData(0)->inData(1));
    }
    static std::string body(Fcn* aFcn) { return tyxoTest::IrFcn(aFcn).tyxo(); }
    // The printed statements after the start.
    static std::vector<std::string> statementsOf(Fcn* aFcn) {
        std::vector<std::string> out;
        // Only successor 0 is followed, so this suits straight-line bodies: past a branch the
        // statements of the other arm would be missing, and an edge leading back would keep the
        // loop from ending. The null test covers a path that stops before the end node.
        for (Stmt* s = aFcn->cfg()->start()->succ(0); s && s != aFcn->cfg()->end(); s = s->succ(0))
            out.push_back(cg_pps(s));
        return out;
    }

    CG_Ctx* fCtx = nullptr;
};

TEST_F(PeepholeTest, EachOpOffersItsRulesInTheirOrder) {
    // Copies the names from the table the dispatcher hands out for one op. n starts at 0 and
    // bounds the loop, so for an op without rules the returned pointer is not read.
    auto names = [](int aOp) {
        int n = 0;
        const PeepholeRuleEntry* rules = cg_peephole_core_rules(aOp, &n);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(rules[i].fName);
        return out;
    };
    using V = std::vector<std::string>;
    // For the sum only the first rule is pinned, so rules may be added behind it without touching
    // this test. The three expectations below compare whole lists and fail on an added, dropped or
    // moved rule.
    EXPECT_EQ(names(CORE_ADD)[0], "bin_op_ident_zero");
    EXPECT_EQ(names(CORE_MINUS), (V{"minus_zero", "bin_op_zero_self", "PlusMinusAssoc::canonicalize",
                                    "PlusMinusAssoc::plus_uminus"}));
    EXPECT_EQ(names(CORE_UMINUS), (V{"PlusMinusAssoc::canonicalize", "PlusMinusAssoc::uminus_uminus"}));
    EXPECT_EQ(names(CORE_POINTER_ADD), (V{"bin_op_ident_2nd_zero"}));
    // The raw numbers check that the lookup answers an arbitrary int, even a negative one, with an
    // empty list.
    for (int op : {int(CORE_VAR), int(CORE_CONST), int(CORE_CALL), int(CORE_DEREF), 1008, 1096, 5000, -1})
        EXPECT_TRUE(names(op).empty()) << op;
}

TEST_F(PeepholeTest, ALeafOrACallGetsNothingAndNoTick) {
    Fcn* f = parse("in x: int32, out y: int32", "    y = x;\n    y = f(x);\n    y = 7;\n");
    ASSERT_NE(f, nullptr);
    // One environment serves all the queries below, so a single rewrite in any of them would show
    // in the tick count at the end.
    PHC_Env env(f);
    for (int k = 0; k < 3; ++k) {
        Expr* e = assigned(f, k);
        EXPECT_EQ(cg_peephole_core_expr(&env, e), nullptr) << k;
        // Goes one level down where input 0 is an expression, for instance from the read of x to
        // what it reads from. Where it is none, the same node is asked a second time.
        EXPECT_EQ(cg_peephole_core_expr(&env, Expr::cast(e->inData(0)) ? Expr::cast(e->inData(0)) : e),
                  nullptr);
    }
    EXPECT_EQ(env.getTicks(), 0);
}

// The three rewrites are x + 0 to x, then x | 0 to x, and (a + 3) + 5 to a + 8. The function is
// parsed twice because the walk rewrites it in place, so the traced run needs a fresh copy.
TEST_F(PeepholeTest, TracingChangesNothingAndRecordsEachRewrite) {
    const char* params = "in x: int32, in a: int32, out y: int32, out z: int32";
    const char* text = "    y = (x + 0) | 0;\n    z = (a + 3) + 5;\n";
    Fcn* plain = parse(params, text);
    EXPECT_EQ(cg_peephole_core_fcn(plain), 3);
    // The category is registered only after the plain function has been walked; registered
    // earlier, both runs would be traced and comparing their bodies would prove nothing.
    PeepholeCoreTraceTag::registerCategory(fCtx);
    Fcn* traced = parse(params, text);
    EXPECT_EQ(cg_peephole_core_fcn(traced), 3);
    EXPECT_EQ(body(plain), body(traced));
    // x survives two rewrites, a + 8 one; each record holds before, rule, after.
    PeepholeCoreTraceTag* onX = PeepholeCoreTraceTag::getTag(assigned(traced, 0));
    ASSERT_NE(onX, nullptr);
    // The records sit on the expression that survives. x replaces the sum and then the bitwise or,
    // so its tag holds two triples, six messages, in the order of the rewrites.
    EXPECT_EQ(onX->messages(), (std::vector<std::string>{"(@x + 0)", "bin_op_ident_zero", "@x", "(@x | 0)",
                                                         "bin_op_ident_zero", "@x"}));
    PeepholeCoreTraceTag* onSum = PeepholeCoreTraceTag::getTag(assigned(traced, 1));
    ASSERT_NE(onSum, nullptr);
    // An assertion rather than an expectation, because the next line indexes the messages and must
    // not run on a shorter list.
    ASSERT_EQ(onSum->messages().size(), 3u);
    EXPECT_EQ(onSum->messages()[1], "PlusMinusAssoc::canonicalize");
    PeepholeCoreTraceTag::unregisterCategory(fCtx);
}

// Every statement's trees are rewritten wherever it lies, whether the walk takes the statements along
// the list (a graph compact at the start) or from the start over the edges: the first and the last of
// the list, in both arms of an if, in a loop's body and test, and in a loop that never ends.
TEST_F(PeepholeTest, EveryStatementIsRewrittenWhereverItLies) {
    // The count is the number of neutral operations in the body. In the loop case these are y + 0
    // in the test, y | 0 in the body and y + 0 after the loop, hence 3; the - 1 stays. A statement
    // the walk missed would lower the count, one visited twice without need would not raise it,
    // since its zeros are already gone.
    struct Case {
        const char* label;
        const char* body;
        int rewrites;
    } cases[] = {
        {"straight", "    y = x + 0;\n    y = y | 0;\n    y = (y + 0) + 0;\n", 4},
        {"both arms", "    if (x > 0) {\n      y = x + 0;\n    } else {\n      y = x | 0;\n    }\n    y = y + 0;\n", 3},
        {"loop body and test",
         "    y = x;\n    while ((y + 0) > 3) {\n      y = (y | 0) - 1;\n    }\n    y = y + 0;\n", 3},
        {"never ends", "    y = x + 0;\n    while (1) {\n      y = (y | 0) + 1;\n    }\n", 2},
    };
    for (const Case& c : cases)
        for (const bool compact : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (compact ? ", compact" : ", not compact"));
            // Parsed anew for both settings, since the first walk leaves nothing to rewrite for
            // the second.
            Fcn* f = parse("in x: int32, out y: int32", c.body);
            ASSERT_NE(f, nullptr);
            if (compact)
                f->cfg()->makeCompact();
            else
                f->cfg()->clearAllNodeFlags(0); // an edit since the last compaction
            // Checks the setup and not the walk: makeCompact must leave a compaction mark and
            // clearing the flags must drop it. Without this, both rounds could take the same path
            // through the walk unnoticed.
            EXPECT_EQ(f->cfg()->compactionMark() != Cfg::kNoCompactionMark, compact);
            EXPECT_EQ(cg_peephole_core_fcn(f), c.rewrites);
            const std::string text = body(f);
            // The remaining zeros in these bodies stand behind a comparison, as in x > 0, so they
            // cannot match the two patterns. The last expectation wants the nodes that were
            // replaced to be gone from the graph too.
            EXPECT_EQ(text.find("+ 0"), std::string::npos) << text;
            EXPECT_EQ(text.find("| 0"), std::string::npos) << text;
            EXPECT_FALSE(f->cfg()->hasGarbage());
        }
}

// The rules turn away most expressions by a glance at their operands before their own tests: a
// constant may stand behind casts, and equal operands are whole equal trees, reads of one variable
// among them.
TEST_F(PeepholeTest, RulesFireOnConstantsBehindCastsAndOnEqualTrees) {
    // The range cases rest on x being a uint8, 0 to 255: it cannot equal 300, be below 0 or fail
    // to be at least 0. Shifted left by 2 it is at most 1020, so int32 loses no bit and the word
    // is 0 exactly when x is. Rows whose expected text equals the body, such as x | a or x + 5,
    // check that the rules leave a finished form alone.
    struct Case {
        const char* label;
        const char* params;
        const char* body;
        const char* expected;
    } cases[] = {
        {"x + 0 behind a cast", "in x: int32, out y: int32", "    y = x + cast<int32>(0i8);\n", "    y = x;\n"},
        {"0 + x behind a cast", "in x: int32, out y: int32", "    y = cast<int32>(0i8) + x;\n", "    y = x;\n"},
        {"x - 0 behind a cast", "in x: int32, out y: int32", "    y = x - cast<int32>(0i8);\n", "    y = x;\n"},
        {"x * 1 behind a cast", "in x: int32, out y: int32", "    y = x * cast<int32>(1i8);\n", "    y = x;\n"},
        {"x * 0 behind a cast", "in x: int32, out y: int32", "    y = x * cast<int32>(0i8);\n", "    y = 0;\n"},
        {"x & 0 behind a cast", "in x: int32, out y: int32", "    y = x & cast<int32>(0i8);\n", "    y = 0;\n"},
        {"x | 0 behind two casts", "in x: int32, out y: int32", "    y = x | cast<int32>(cast<int16>(0i8));\n",
         "    y = x;\n"},
        {"equal above the range", "in x: uint8, out z: bool", "    z = cast<int32>(x) == cast<int32>(300i16);\n",
         "    z = false;\n"},
        {"below nothing", "in x: uint8, out z: bool", "    z = cast<int32>(x) < cast<int32>(0i8);\n",
         "    z = false;\n"},
        {"at least the minimum", "in x: uint8, out z: bool", "    z = cast<int32>(x) >= cast<int32>(0i8);\n",
         "    z = true;\n"},
        {"a shifted word against 0", "in x: uint8, out z: bool", "    z = (cast<int32>(x) << 2) == 0;\n",
         "    z = cast<int32>(x) == 0;\n"},
        {"t - t", "in x: int32, out y: int32", "    y = (x + 1) - (x + 1);\n", "    y = 0;\n"},
        {"t | t", "in x: int32, out y: int32", "    y = (x * 3) | (x * 3);\n", "    y = x * 3;\n"},
        {"t ^ t", "in x: int32, out y: int32", "    y = (x * 3) ^ (x * 3);\n", "    y = 0;\n"},
        {"x & x", "in x: int32, out y: int32", "    y = x & x;\n", "    y = x;\n"},
        {"t == t", "in x: int32, out z: bool", "    z = (x + 1) == (x + 1);\n", "    z = true;\n"},
        {"t < t", "in x: int32, out z: bool", "    z = (x + 1) < (x + 1);\n", "    z = false;\n"},
        {"x | y is no x | x", "in x: int32, in a: int32, out y: int32", "    y = x | a;\n", "    y = x | a;\n"},
        {"constants on both sides", "in x: int32, out y: int32", "    y = (x + 3) + 4;\n", "    y = x + 7;\n"},
        {"a negated first term", "in x: int32, in a: int32, out y: int32", "    y = -x + a;\n", "    y = a - x;\n"},
        {"a term and a constant", "in x: int32, out y: int32", "    y = x + 5;\n", "    y = x + 5;\n"},
        {"a term less a constant", "in x: uint8, out y: uint8", "    y = x - 5u8;\n", "    y = x - 5u8;\n"},
        {"a term and a sum", "in x: int32, in a: int32, out y: int32", "    y = x + (a + 3);\n",
         "    y = (x + a) + 3;\n"},
        {"a term less a sum", "in x: int32, in a: int32, out y: int32", "    y = x - (a + 3);\n",
         "    y = (x - a) - 3;\n"},
        {"a cast term and a constant", "in s: int8, out y: int32", "    y = cast<int32>(s) + 5;\n",
         "    y = cast<int32>(s) + 5;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fcn* f = parse(c.params, c.body);
        // g is parsed and printed but not walked, so the expected text must already be the final
        // form. Printing both functions the same way keeps differences of spelling, such as extra
        // parentheses, out of the comparison.
        Fcn* g = parse(c.params, c.expected);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(g, nullptr);
        cg_peephole_core_fcn(f);
        EXPECT_EQ(statementsOf(f), statementsOf(g)) << body(f);
    }
}

TEST_F(PeepholeTest, AFunctionWithoutGraphIsLeftAlone) {
    // The walk must answer a null function with 0 changes instead of reaching for its graph.
    EXPECT_EQ(cg_peephole_core_fcn(nullptr), 0);
}

TEST_F(PeepholeTest, CastToOldTypeKeepsTheConsumersType) {
    // The two sums serve as the old expressions: castToOldType takes from them the type that the
    // consumer expects, int32 for the first and uint8 for the second.
    Fcn* f = parse("in x: int32, in s: int8, in u: uint8, out y: int32, out v: uint8",
                   "    y = x + 1;\n    v = u + 1u8;\n");
    ASSERT_NE(f, nullptr);
    PHC_Env env(f);
    Expr* wide = assigned(f, 0);   // int32
    Expr* narrow = assigned(f, 1); // uint8
    // Same type: the new expression itself.
    Expr* same = Expr::cast(wide->inData(1));
    // This compares pointers: with equal types no new node may be built around the expression.
    EXPECT_EQ(castToOldType(&env, wide, same), same);
    // A constant that fits: a constant of the old type, no cast.
    Expr* three = env.nf()->constExpr(env.cf()->integerConst(env.tf()->sint8T(), 3));
    Expr* made = castToOldType(&env, wide, three);
    ASSERT_TRUE(ConstExpr::isa(made));
    EXPECT_TRUE(made->type()->equals(wide->type()));
    // One that does not fit: a cast.
    Expr* big = env.nf()->constExpr(env.cf()->integerConst(env.tf()->sint16T(), 300));
    // 300 is above 255, the largest uint8. Rewriting it as a uint8 constant would change the
    // number, so the untouched constant has to stay as the operand of a real cast.
    Expr* cast = castToOldType(&env, narrow, big);
    ASSERT_TRUE(CastExpr::isa(cast));
    EXPECT_EQ(cast->inData(0), big);
    EXPECT_TRUE(cast->type()->equals(narrow->type()));
}

TEST_F(PeepholeTest, SharedTestsOfTypesAndConstants) {
    struct Log2 {
        double x;
        int k;
    };
    // -1 means that there is no such exponent. For 0.5, which is 2 to the power -1, it is that
    // same answer and not the exponent. The 0 for an input of 1 is a proper result, so a caller
    // must test for a negative value and not for 0.
    for (const Log2& c :
         {Log2{1, 0}, Log2{8, 3}, Log2{1024, 10}, Log2{0, -1}, Log2{6, -1}, Log2{0.5, -1}, Log2{-8, -1}})
        EXPECT_EQ(exactLog2(c.x), c.k) << c.x;

    Fcn* f = parse("in u: uint8, in s: int8, in d: double, out y: int32, out w: int32, out z: int32",
                   "    y = cast<int32>(u);\n    w = cast<int32>(s);\n    z = cast<int32>(5i8);\n");
    ASSERT_NE(f, nullptr);
    // The range looks through the cast to the operand. A uint8 has its value in bits 0 to 7 and
    // the widening adds zeros, so msb is 8, one above them. For the int8 the widening copies the
    // sign up to bit 31, so the whole int32 counts.
    const BitRange fromUnsigned = exprBitRange(assigned(f, 0));
    EXPECT_EQ(fromUnsigned.msb, 8);
    EXPECT_EQ(fromUnsigned.isUnsigned, 1);
    const BitRange fromSigned = exprBitRange(assigned(f, 1));
    EXPECT_EQ(fromSigned.msb, 31);
    EXPECT_EQ(fromSigned.isUnsigned, 0);
    // The 5 is found behind its cast. A cast of a variable gives -1, which a constant of value -1
    // gives too, so -1 alone does not tell a caller that the expression is not constant.
    EXPECT_EQ(constHostIntValue(assigned(f, 2)), 5);
    EXPECT_EQ(constHostIntValue(assigned(f, 0)), -1);

    TypeFactory types(fCtx);
    // Input 0 of the cast is the read of u, and input 0 of that is the address it reads from,
    // which has a pointer type.
    EXPECT_FALSE(isFiniteOnlyType(assigned(f, 0)->inData(0)->inData(0)->type())) << "a pointer";
    EXPECT_FALSE(isFiniteOnlyType(types.doubleType()));
    EXPECT_TRUE(isFiniteOnlyType(types.sint8T()));
    // Whether a floating type counts as finite only depends on this setting of the context and not
    // on the type alone, so the same double type answers differently here. The setting is put back
    // afterwards.
    fCtx->settings().targetSupportsNonFinites = false;
    EXPECT_TRUE(isFiniteOnlyType(types.doubleType()));
    fCtx->settings().targetSupportsNonFinites = true;
}

// The integer shortcuts of the shared tests answer as the exact tests of the fixed-point layer, at
// every width around the word sizes and at the values on and beside each type's bounds.
TEST_F(PeepholeTest, IntegerShortcutsAnswerAsTheExactTests) {
    // The body does not matter; the function is here because PHC_Env needs one, and the factories
    // come from that environment.
    Fcn* f = parse("in x: int32, out y: int32", "    y = x;\n");
    ASSERT_NE(f, nullptr);
    PHC_Env env(f);
    TypeFactory& types = *env.tf();
    std::vector<IntegerType*> ints;
    for (int bits : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 128})
        for (bool sign : {true, false})
            ints.push_back(types.integerType(bits, sign));

    // A cast keeps every value exactly where the types say so.
    for (IntegerType* from : ints)
        for (IntegerType* to : ints) {
            // The operand is 0 for every pair of types, a value that fits all of them. A shortcut
            // that looked at the value instead of the types would therefore pass an int16 to int8
            // cast and be caught.
            Expr* cast = env.nf()->castExpr(env.nf()->constExpr(env.cf()->integerConst(from, 0)), to);
            EXPECT_EQ(PeepholeTools::isNoneValueChangingCast(cast), TypeTools::typeFitsInType(from, to))
                << cg_pps(cast);
        }

    // Constants on and beside the bounds of each type of at most 64 bits, held by 64-bit types.
    std::vector<Const*> values;
    IntegerType* s64 = types.signedInt64Type();
    IntegerType* u64 = types.unsignedInt64Type();
    for (IntegerType* t : ints) {
        const int bits = t->numBits();
        // The bounds below are computed in 64-bit host integers, so wider types supply no
        // constants; they still take part as types in the comparisons further down.
        if (bits > 64)
            continue;
        if (t->isSigned()) {
            // For 8 bits max is 127, giving -128, -127, 126 and 127 here and -129 and 128 below.
            // The full width takes INT64_MAX directly because the shift formula would overflow,
            // and the minimum is written -max - 1 since max + 1 would overflow as well.
            const std::int64_t max = bits == 64 ? INT64_MAX : (std::int64_t(1) << (bits - 1)) - 1;
            for (std::int64_t v : {-max - 1, -max, max - 1, max, std::int64_t(0), std::int64_t(1)})
                values.push_back(env.cf()->integerConst(s64, v));
            if (bits < 64)
                for (std::int64_t v : {-max - 2, max + 1})
                    values.push_back(env.cf()->integerConst(s64, v));
        } else {
            // Shifting a 64-bit one by 64 is undefined in C++, hence the separate case. For 8 bits
            // the constants are 254 and 255, then 256, the first value beyond; at 64 bits max + 1
            // would wrap to 0, so it is left out.
            const std::uint64_t max = bits == 64 ? UINT64_MAX : (std::uint64_t(1) << bits) - 1;
            for (std::uint64_t v : {max - 1, max})
                values.push_back(env.cf()->unsignedIntegerConst(u64, v));
            if (bits < 64)
                values.push_back(env.cf()->unsignedIntegerConst(u64, max + 1));
        }
    }
    // These two add constants held by types of odd width, each at a bound of its own type: -64 is
    // the least 7-bit signed value and 2^33 - 1 the greatest 33-bit unsigned one.
    values.push_back(env.cf()->integerConst(types.integerType(7, true), -64));
    values.push_back(
        env.cf()->unsignedIntegerConst(types.integerType(33, false), (std::uint64_t(1) << 33) - 1));

    for (Const* k : values) {
        const QuasiNumericConst* q = QuasiNumericConst::cast(k);
        ASSERT_NE(q, nullptr);
        Expr* e = env.nf()->constExpr(k);
        // The least int is written as a subtraction because 2147483648 is no int literal; its
        // wider type would keep the braced list from having one element type.
        for (int v : {0, 1, -1, 2147483647, -2147483647 - 1})
            EXPECT_EQ(PeepholeTools::isSpecificInt(e, v),
                      ConstTools::representsSameNumber(k, std::int64_t(v)))
                << cg_pps(e) << " against " << v;
        EXPECT_EQ(constHostIntValue(e), q->fitsInHostInt() ? q->toHostInt() : -1) << cg_pps(e);
        // 128 bits hold INT64_MIN as well as UINT64_MAX, so signed and unsigned constants can be
        // compared in one host type without wrapping.
        __int128 n = 0;
        ASSERT_TRUE(smallIntegerOf(q->fxpValue(), n)) << cg_pps(e);
        for (IntegerType* t : ints) {
            __int128 lo = 0, hi = 0;
            // A refusal is accepted only for types wider than 64 bits. The comparisons are then
            // skipped, as lo and hi hold no bounds.
            if (!smallIntegerBounds(t, lo, hi)) {
                EXPECT_GT(t->numBits(), 64);
                continue;
            }
            const FXP::DataValue v = q->fxpValue();
            // Strict and non-strict forms are checked apart because they differ exactly on the
            // bound: 255 against uint8 is not above the maximum but is at the top, while 256 is
            // both.
            EXPECT_EQ(hi < n, t->max().isLessThan(v)) << cg_pps(e) << " above " << t->numBits();
            EXPECT_EQ(hi <= n, t->max().isLessThanOrEqual(v))
                << cg_pps(e) << " at the top of " << t->numBits();
            EXPECT_EQ(n < lo, v.isLessThan(t->min())) << cg_pps(e) << " below " << t->numBits();
            EXPECT_EQ(n <= lo, v.isLessThanOrEqual(t->min()))
                << cg_pps(e) << " at the bottom of " << t->numBits();
        }
    }
    // Neither a floating constant nor a floating type takes the shortcut.
    __int128 n = 0, lo = 0, hi = 0;
    // The double is 2.0, a whole number, and still refused: the shortcut goes by how the constant
    // is represented and not by whether its value happens to be an integer.
    EXPECT_FALSE(smallIntegerOf(
        QuasiNumericConst::cast(env.cf()->numericConst(types.doubleType(), 2.0))->fxpValue(), n));
    EXPECT_FALSE(smallIntegerBounds(types.doubleType(), lo, hi));
}

// The word a constant keeps answers the integer questions as its value does: integers of every width
// (a wide one keeps no word), values that wrap, booleans and characters, floating zeros of either sign,
// and fixed-point types whose stored integer is not the value (a binary point, a slope, a bias).
TEST_F(PeepholeTest, AConstantsWordAnswersAsItsValue) {
    Fcn* f = parse("in x: int32, out y: int32", "    y = x;\n");
    ASSERT_NE(f, nullptr);
    PHC_Env env(f);
    TypeFactory& types = *env.tf();
    ConstFactory& consts = *env.cf();
    std::vector<Const*> values;
    // Several of these do not fit their type: -1 in an unsigned one, INT64_MIN in a narrow one, or
    // 1 in a signed type of one bit, whose range is -1 to 0. The checks below compare with what
    // the finished constant holds, not with v.
    for (int bits : {1, 7, 8, 16, 32, 33, 63, 64, 65, 128})
        for (bool sign : {true, false})
            for (std::int64_t v : {std::int64_t(0), std::int64_t(1), std::int64_t(-1), std::int64_t(2), INT64_MIN})
                values.push_back(consts.integerConst(types.integerType(bits, sign), v));
    for (bool b : {false, true})
        values.push_back(consts.boolConst(b));
    for (signed char c : {0, 1, -1})
        values.push_back(consts.charConst(c));
    for (double d : {0.0, -0.0, 1.0, -1.0})
        values.push_back(consts.doubleConst(d));
    values.push_back(consts.singleConst(0.0f));
    FixptType* binaryPoint = types.fixptTypeBinptScaling(true, 16, 4);
    // With slope 1.5 the value 1.5 is stored as 1 and 6.0 as 4; with bias -2 the value 0.0 is
    // stored as 2; with exponent 2 the value 4.0 is stored as 1. Answering from the stored integer
    // would mistake the sloped 1.5 for 1 and miss the biased zero.
    FixptType* sloped = types.fixptType(true, 16, 1.5, 0, 0.0, false);
    FixptType* biased = types.fixptType(false, 16, 1.0, 0, -2.0, false);
    FixptType* exponent = types.fixptType(true, 16, 1.0, 2, 0.0, false);
    // A null result from fixptConst is skipped, so a type need not yield a constant for each
    // number listed.
    for (FixptType* t : {binaryPoint, sloped, biased, exponent})
        for (double d : {0.0, 1.0, -1.0, 4.0, 1.5, 6.0})
            if (Const* k = consts.fixptConst(t, d))
                values.push_back(k);

    for (Const* k : values) {
        const QuasiNumericConst* q = QuasiNumericConst::cast(k);
        ASSERT_NE(q, nullptr);
        Expr* e = env.nf()->constExpr(k);
        SCOPED_TRACE(cg_pps(e) + " of " + cg_pps(k->type()));
        // Both results start at 7, a value that none of the constants has, so a reading that
        // returned true without setting its output would differ from the other one.
        __int128 fromWord = 7, fromValue = 7;
        const bool small = smallIntegerOf(q->fxpValue(), fromValue);
        EXPECT_EQ(smallIntegerOf(q, fromWord), small);
        if (small) {
            EXPECT_TRUE(fromWord == fromValue);
        }
        for (int v : {0, 1, -1, 2})
            EXPECT_EQ(PeepholeTools::isSpecificInt(e, v), ConstTools::representsSameNumber(k, std::int64_t(v)))
                << "against " << v;
        EXPECT_EQ(PeepholeTools::isFalseOrZero(e), q->isZero());
        // Unlike in the test above, the type must be integral too: a double 1.0 has a value that
        // an int could hold, yet the expected answer is -1.
        EXPECT_EQ(constHostIntValue(e), cg_type_is_integral(k->type()) && q->fitsInHostInt() ? q->toHostInt() : -1);
    }
}

// ---- the engine and the factories

namespace enginetest {

using namespace CG;
using transform::PeepholeEngine;
using transform::PeepholeFactory;

class PeepholeEngineTest : public PeepholeTest {
  protected:
    static void run(const PeepholeEngine& aEngine, Fcn* aFcn) { aEngine.apply(aFcn, DefaultServices()); }
};

TEST_F(PeepholeEngineTest, AnEngineWithoutRulesChangesNothing) {
    Fcn* f = parse("in x: int32, out y: int32", "    y = (x + 0) | 0;\n");
    const std::string before = body(f);
    PeepholeEngine engine;
    // An engine without rules reports itself as required for the default client; with the core
    // rules added, the next test expects the opposite.
    EXPECT_TRUE(engine.isRequiredTransform(ScopeTransform::DefaultClient));
    run(engine, f);
    EXPECT_EQ(body(f), before);
}

TEST_F(PeepholeEngineTest, TheCoreRulesRewriteToAFixpoint) {
    Fcn* f = parse("in x: int32, in a: int32, out y: int32, out z: int32",
                   "    y = (x + 0) | 0;\n    z = (a + 3) - 5;\n");
    PeepholeEngine engine;
    engine.addCorePeepholes();
    // Each rule under each op its factory lists, in the order of addition.
    EXPECT_EQ(engine.numRules(CORE_ADD), 3);
    // The counts are per op. A rule whose factory lists several ops is counted under each of them,
    // so adding or removing one rule can change several of these numbers.
    EXPECT_EQ(engine.numRules(CORE_POINTER_ADD), 1);
    // times_pow2 and xor_false only through their own factories.
    EXPECT_EQ(engine.numRules(CORE_MUL), 3);
    EXPECT_EQ(engine.numRules(CORE_BIT_XOR), 6);
    EXPECT_EQ(engine.numRules(CORE_SHIFT_RIGHT), 4);
    EXPECT_EQ(engine.numRules(CORE_SHIFT_RIGHT_LOGICAL), 5);
    EXPECT_EQ(engine.numRules(CORE_CAST), 7);
    EXPECT_EQ(engine.numRules(CORE_CHECK), 1);
    EXPECT_FALSE(engine.isRequiredTransform(ScopeTransform::DefaultClient));
    run(engine, f);
    // Two ticks come from y, for x + 0 and x | 0, and one from z, where (a + 3) - 5 becomes a - 2
    // in a single step.
    EXPECT_EQ(engine.ticks(), 3);
    Fcn* g = parse("in x: int32, in a: int32, out y: int32, out z: int32", "    y = x;\n    z = a - 2;\n");
    EXPECT_EQ(statementsOf(f), statementsOf(g));
}

// The cast rules that put their result into the consumer themselves (a tower of casts) or build a
// new comparison must leave the engine's own replacement of the expression right.
TEST_F(PeepholeEngineTest, TheCastRulesRewriteThroughTheEngine) {
    struct Case {
        const char* fParams;
        const char* fBody;
        const char* fExpected;
    };
    // In the second row only the inner int16 may go: for x = -1 the uint16 cast gives 65535, while
    // casting x straight to int32 would give -1. In the third, 100 fits an int8, so the comparison
    // can move down to the type of x. In the fourth, a double holds every int32 exactly, so the
    // sum can be done on integers.
    const Case cases[] = {
        {"in x: int8, out y: int16", "    y = cast<int16>(cast<int32>(x)) + 1i16;\n",
         "    y = cast<int16>(x) + 1i16;\n"},
        {"in x: int8, out y: int32", "    y = cast<int32>(cast<uint16>(cast<int16>(x)));\n",
         "    y = cast<int32>(cast<uint16>(x));\n"},
        {"in x: int8, out y: bool", "    y = cast<int65>(x) < 100i65;\n", "    y = x < 100i8;\n"},
        {"in i: int32, out y: int32", "    y = cast<int32>(cast<double>(i) + 1.0);\n", "    y = i + 1;\n"},
        {"in x: int32, out y: int32", "    y = cast<int32>(cast<int32>(x));\n", "    y = x;\n"},
    };
    for (const Case& c : cases) {
        Fcn* f = parse(c.fParams, c.fBody);
        PeepholeEngine engine;
        engine.addCorePeepholes();
        run(engine, f);
        // The number of steps may vary with the rules that take part, so at least one is asked for
        // and the final text decides.
        EXPECT_GE(engine.ticks(), 1) << c.fBody;
        Fcn* g = parse(c.fParams, c.fExpected);
        EXPECT_EQ(statementsOf(f), statementsOf(g)) << c.fBody;
    }
}

TEST_F(PeepholeEngineTest, FactoriesNameTheirRulesAndAnswerTheirRequiredKind) {
    auto rule = [](PHC_Env*, Expr*) -> Expr* { return nullptr; };
    using R = PeepholeFactory::RequiredTransform;
    struct Case {
        R required;
        bool forDefault;
        bool forOther;
    };
    for (const Case& c : {Case{PeepholeFactory::NeverRequired, false, false},
                          Case{PeepholeFactory::RequiredForOther, false, true},
                          Case{PeepholeFactory::RequiredForDefault, true, false},
                          Case{PeepholeFactory::AlwaysRequired, true, true}}) {
        // The unary plus turns the lambda, which captures nothing, into the plain function pointer
        // handed to create. The rule is not run here; only the wrapper's name, ops and required
        // kind are looked at.
        boost::shared_ptr<ExprTransform> t = PeepholeFactory::create(+rule, "x", CORE_MUL, c.required);
        EXPECT_EQ(t->name(), "AutoPeepholeExprTransform_x");
        EXPECT_EQ(t->getSupportedOps(), std::vector<OP>{CORE_MUL});
        EXPECT_EQ(t->isRequiredTransform(ScopeTransform::DefaultClient), c.forDefault) << int(c.required);
        EXPECT_EQ(t->isRequiredTransform(ScopeTransform::OtherClient), c.forOther) << int(c.required);
    }
    boost::shared_ptr<ExprTransform> logically =
        transform::peephole::createShiftRightToZeroLogicallyExprTransform();
    EXPECT_EQ(logically->getSupportedOps(), std::vector<OP>{CORE_SHIFT_RIGHT_LOGICAL});
    // The plain right shift belongs to the arithmetic factory, and the logical factory lists just
    // its own op. An engine given only the logical one would not offer its rule for
    // CORE_SHIFT_RIGHT.
    EXPECT_EQ(transform::peephole::createShiftRightToZeroArithmeticallyExprTransform()->getSupportedOps(),
              (std::vector<OP>{CORE_SHIFT_RIGHT, CORE_SHIFT_RIGHT_ARITH}));
    boost::shared_ptr<ExprTransform> zero = transform::peephole::createBinOpIdentZeroExprTransform();
    // Zero leaves the other operand unchanged under addition, bitwise or and exclusive or, so one
    // rule serves these three ops.
    EXPECT_EQ(zero->getSupportedOps(), (std::vector<OP>{CORE_ADD, CORE_BIT_OR, CORE_BIT_XOR}));
    EXPECT_EQ(zero->name(), "AutoPeepholeExprTransform_bin_op_ident_zero");
}

} // namespace enginetest

} // namespace
