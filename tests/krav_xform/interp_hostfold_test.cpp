// Folds of constant integer trees that the facade computes on host integers must give what import,
// run and export give: the same interned constant, the same counted events, the same errors, the
// same machine state after the fold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

struct Outcome {
    CG::Const* fValue = nullptr;
    std::string fError;
    std::uint64_t fOverflows = 0;
    std::uint64_t fSaturations = 0;
    bool fNodeCurrent = false;
};

class HostFold : public ::testing::Test {
  protected:
    ~HostFold() override { cg_ctx_destroy(fCtx); }

    // The right-hand side of the one assignment of f(out r: aType) { r = aExpr; }.
    CG::Node* rhs(const std::string& aType, const std::string& aExpr) {
        const std::string text = "scope t { fcn f(out r: " + aType + ") { r = " + aExpr + "; } }";
        CG::tyxoTest::IrScope s = CG::tyxoTest::TextScope::parse(fCtx, text);
        CG::Fcn* f = s.findFcn("f");
        for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CG::CORE_ASSIGN)
                return n->inData(1);
        return nullptr;
    }

    Outcome fold(CGI::Interp& aInterp, CG::Node* aNode) {
        Outcome o;
        try {
            o.fValue = aInterp.constant_fold_allow_exceptions(aNode, nullptr);
        } catch (const CGI::InterpError& e) {
            o.fError = e.key();
        }
        const FXP::MathEvents& events = aInterp.machine()->mathControl().logs();
        o.fOverflows = events.fOverflows;
        o.fSaturations = events.fSaturations;
        o.fNodeCurrent = aInterp.machine()->currentNode() != nullptr;
        return o;
    }

    // Both ways on the same node, each with an interpreter of its own, the host path once importing
    // its leaves and once reading them from the IR; the host path's fold count.
    unsigned expectSameBothWays(CG::Node* aNode, const std::string& aWhat, CGI::VarEnv* aEnv = nullptr) {
        CGI::DummyImportControl control;
        CGI::DummyVarEnv dummy;
        CGI::VarEnv* env = aEnv ? aEnv : &dummy;
        CGI::Interp host(fCtx, 0, 0, nullptr);
        CGI::Interp read(fCtx, 0, 0, nullptr);
        CGI::Interp general(fCtx, 0, 0, nullptr);
        for (CGI::Interp* i : {&host, &read, &general}) {
            i->set_import_control(&control);
            i->set_var_env(env);
        }
        read.set_read_host_leaves(true);
        general.set_host_folding(false);
        const Outcome b = fold(general, aNode);
        for (CGI::Interp* i : {&host, &read}) {
            const Outcome a = fold(*i, aNode);
            const std::string what = aWhat + (i == &read ? " (leaves read)" : "");
            EXPECT_EQ(a.fValue, b.fValue) << what;
            EXPECT_EQ(a.fError, b.fError) << what;
            EXPECT_EQ(a.fOverflows, b.fOverflows) << what;
            EXPECT_EQ(a.fSaturations, b.fSaturations) << what;
            EXPECT_EQ(a.fNodeCurrent, b.fNodeCurrent) << what;
        }
        EXPECT_EQ(read.host_folds(), host.host_folds()) << aWhat;
        EXPECT_EQ(general.host_folds(), 0u) << aWhat;
        return host.host_folds();
    }

    void expectSame(CG::Node* aNode, bool aHost, const std::string& aWhat) {
        EXPECT_EQ(expectSameBothWays(aNode, aWhat), aHost ? 1u : 0u) << aWhat;
    }

    CG_Ctx* fCtx = cg_ctx_create();
    unsigned hostFolds = 0;
};

struct Case {
    const char* fType;
    const char* fExpr;
    bool fHost; // computed on host integers
};

TEST_F(HostFold, GivesWhatImportRunAndExportGive) {
    const Case cases[] = {
        // In range, every operation and width.
        {"uint32", "3u32 + 4u32", true},
        {"uint32", "4000000000u32 - 7u32", true},
        {"uint32", "65535u32 * 65537u32", true},
        {"uint32", "12u32 & 10u32", true},
        {"uint32", "12u32 | 3u32", true},
        {"uint32", "4294967295u32 ^ 1u32", true},
        {"int8", "const<int8>(-128) + 127i8", true},
        {"int8", "(0i8 - 100i8) - 28i8", true},
        {"uint8", "15u8 * 17u8", true},
        {"int16", "(0i16 - 1i16) & 32767i16", true},
        {"uint16", "65535u16 - 65535u16", true},
        {"int32", "(0 - 2147483647) - 1", true},
        {"int64", "(0i64 - 9223372036854775807i64) - 1i64", true},
        {"uint64", "18446744073709551615u64 - 0u64", true},
        {"uint64", "9223372036854775808u64 | 1u64", true},
        {"int64", "(0i64 - 1i64) ^ 9223372036854775807i64", true},
        {"int12", "2000i12 + 47i12", true},
        {"uint12", "4000u12 - 1u12", true},
        {"int12", "const<int12>(-2000) - 48i12", true},
        {"int24", "const<int24>(-5) * 3i24", true},
        {"int33", "const<int33>(-4294967296) + 1i33", true},
        {"bool", "const<int12>(-1) < 0i12", true},
        {"int12", "CORE_SHIFT_RIGHT_ARITH<int12>(const<int12>(-2000), 3u8)", true},
        {"uint12", "CORE_SHIFT_RIGHT_LOGICAL<uint12>(4095u12, 11u8)", true},
        // Out of range: wrap by default, saturation by the node's mode, counted either way.
        {"uint32", "0u32 - 1u32", true},
        {"uint32", "4294967295u32 * 4294967295u32", true},
        {"int8", "100i8 + 100i8", true},
        {"int8", "const<int8>(-128) - 1i8", true},
        {"int8", "CORE_ADD<int8, sat>(100i8, 100i8)", true},
        {"uint8", "CORE_MINUS<uint8, sat>(1u8, 2u8)", true},
        {"int16", "CORE_MUL<int16, sat>(0i16 - 300i16, 300i16)", true},
        {"int64", "9223372036854775807i64 + 1i64", true},
        {"int12", "2000i12 + 100i12", true},
        {"uint12", "CORE_ADD<uint12, sat>(4000u12, 100u12)", true},
        {"int12", "CORE_ADD<int12, sat>(const<int12>(-2000), const<int12>(-100))", true},
        {"int2", "CORE_MINUS<int2, sat>(const<int2>(-2), 1i2)", true},
        {"int63", "CORE_MINUS<int63, sat>(const<int63>(-4611686018427387904), 4611686018427387903i63)", true},
        // Trees, comparisons at the top.
        {"uint32", "29057u32 * (14u32 & 3979315673u32)", true},
        {"uint32", "(0u32 - 5u32) + (3u32 * 2u32)", true},
        {"bool", "731644238u32 <= 7u32", true},
        {"bool", "(3u32 + 4u32) == 7u32", true},
        {"bool", "(0i8 - 1i8) < 0i8", true},
        {"bool", "4294967295u32 > 0u32", true},
        {"bool", "5i64 != 5i64", true},
        {"bool", "(0i64 - 9223372036854775807i64) >= 1i64", true},
        // Shifts on the word, quotients by the rounding mode, remainders with the dividend's sign.
        {"uint32", "1u32 << 31u32", true},
        {"uint32", "4294967295u32 >>> 3u32", true},
        {"uint8", "CORE_SHIFT_LEFT<uint8>(4095u32, 4u32)", true},
        {"int8", "CORE_SHIFT_RIGHT_ARITH<int8>(const<int8>(-100), 3i8)", true},
        {"int8", "CORE_SHIFT_RIGHT_ARITH<int8>(const<int8>(-100), 300i32)", true},
        {"int8", "const<int8>(-100) >>> 3i8", true},
        {"uint64", "18446744073709551615u64 >>> 63u64", true},
        {"uint32", "1u32 << 32u32", true},
        {"uint32", "100u32 / 7u32", true},
        {"int32", "const<int32>(-7) / 2", true},
        {"int32", "CORE_DIV<int32, zero>(const<int32>(-7), 2)", true},
        {"int32", "CORE_DIV<int32, nearest>(const<int32>(-8), 2)", true},
        {"uint32", "100u32 % 7u32", true},
        {"int32", "const<int32>(-100) % 7", true},
        {"int32", "CORE_MOD<int32>(7, 0)", true},
        // The general way: operations, types and modes the host path does not take.
        {"uint32", "1u32 << const<uint32>(4294967295)", false},
        {"int32", "1 << const<int32>(-1)", false},
        {"int32", "CORE_DIV<int32, nearest>(const<int32>(-7), 2)", false},
        {"int8", "CORE_DIV<int8>(const<int8>(-128), const<int8>(-1))", false},
        {"int64", "9223372036854775807i64 % 2i64", false},
        {"int16", "CORE_MOD<int16>(cast<int16>(7), 0i16)", false},
        {"uint32", "7u32 / 0u32", false},
        {"int64", "4294967296i64 * 4294967296i64", false},
        {"uint128", "1u128 + 2u128", false},
        {"double", "1.5 + 2.25", false},
        {"bool", "(1u32 < 2u32) == (2u32 < 3u32)", false},
        {"uint32", "cast<uint32>(7i8) + 1u32", false},
        {"int32", "CORE_ADD<int32, convergent>(1, 2)", true},
        {"int32", "CORE_ADD<int32, round>(1, 2)", true},
        {"int32", "CORE_ADD<int32, simplest>(1, 2)", true},
        {"bool", "-1i8 < 0i8", false},
    };
    for (const Case& c : cases) {
        CG::Node* n = rhs(c.fType, c.fExpr);
        ASSERT_NE(n, nullptr) << c.fExpr;
        expectSame(n, c.fHost, c.fExpr);
    }
}

TEST_F(HostFold, NodesAskingForOverflowChecksRaiseTheSameError) {
    const Case cases[] = {
        {"int8", "100i8 + 100i8", false},
        {"int8", "CORE_ADD<int8, sat>(100i8, 100i8)", false},
        {"int8", "100i8 + 27i8", true},
    };
    for (const Case& c : cases) {
        CG::Node* n = rhs(c.fType, c.fExpr);
        n->setRawFlags(n->rawFlags() | CGI::kNodeOverflowRequestFlag);
        expectSame(n, c.fHost, c.fExpr);
    }
}

// Every operation over values near the ends of each width (odd ones too), in every overflow mode
// and a few rounding modes.
TEST_F(HostFold, SweepsOperationsWidthsAndModes) {
    const char* const types[] = {"int8",  "uint8",  "int16", "uint16", "int32", "uint32",
                                 "int64", "uint64", "int12", "uint24", "int33", "uint63"};
    const std::size_t numTypes = sizeof types / sizeof types[0];
    const char* const ops[] = {"CORE_ADD",
                               "CORE_MINUS",
                               "CORE_MUL",
                               "CORE_BIT_AND",
                               "CORE_BIT_OR",
                               "CORE_BIT_XOR",
                               "CORE_SHIFT_LEFT",
                               "CORE_SHIFT_RIGHT_LOGICAL",
                               "CORE_SHIFT_RIGHT_ARITH",
                               "CORE_DIV",
                               "CORE_MOD",
                               "CORE_LT",
                               "CORE_EQ"};
    const char* const modes[] = {"", ", sat", ", zero", ", ceil"};
    const char* const values[] = {"0",
                                  "1",
                                  "2",
                                  "7",
                                  "-1",
                                  "-7",
                                  "-128",
                                  "127",
                                  "255",
                                  "-32768",
                                  "65535",
                                  "-2147483648",
                                  "2147483647",
                                  "4294967295",
                                  "-9223372036854775808",
                                  "9223372036854775807",
                                  "18446744073709551615",
                                  "31",
                                  "63",
                                  "64"};
    std::uint64_t seed = 12345;
    auto next = [&seed](std::size_t aN) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((seed >> 33) % aN);
    };
    // A value its type cannot hold is refused by the parser, so about a third of the draws are skipped.
    for (int i = 0; i < 2000; ++i) {
        const std::string t = types[next(numTypes)];
        const std::string op = ops[next(13)];
        const bool compare = op == "CORE_LT" || op == "CORE_EQ";
        const std::string a = values[next(20)];
        const std::string b = values[next(20)];
        const std::string u = types[next(numTypes)];
        const std::string expr = op + "<" + (compare ? std::string("bool") : t) + modes[next(4)] +
                                 ">(const<" + t + ">(" + a + "), const<" + (next(2) ? t : u) + ">(" + b +
                                 "))";
        CG::Node* n = nullptr;
        try {
            n = rhs(compare ? "bool" : t, expr);
        } catch (...) {
            continue; // a value the type does not hold
        }
        ASSERT_NE(n, nullptr) << expr;
        hostFolds += expectSameBothWays(n, expr);
    }
    // Most of them take the host path.
    EXPECT_GT(hostFolds, 600u);
}

// A folder keeps one facade for all its folds, and the folders of one pass share the integer
// constants their facades made: what one fold learnt (imported types, constants made) must not change
// what a later one answers, across many types, widths and signs in a row.
TEST_F(HostFold, FoldsInARowAnswerAsFoldsAlone) {
    const char* const types[] = {"int8", "uint8", "int16", "uint16", "int32", "uint32", "int64",
                                 "uint64", "int12", "uint12", "int2", "int33", "uint63", "uint1"};
    const std::size_t numTypes = sizeof types / sizeof types[0];
    const char* const ops[] = {"CORE_ADD", "CORE_MINUS", "CORE_MUL", "CORE_BIT_AND", "CORE_BIT_XOR",
                               "CORE_SHIFT_RIGHT_ARITH", "CORE_DIV", "CORE_LT", "CORE_NE"};
    const std::size_t numOps = sizeof ops / sizeof ops[0];
    const char* const modes[] = {"", ", sat"};
    const char* const values[] = {"0", "1", "-1", "-2", "3", "-128", "127", "255", "-2048", "2047",
                                  "-32768", "65535", "-2147483648", "4294967295", "-4294967296",
                                  "-9223372036854775808", "9223372036854775807", "18446744073709551615"};
    const std::size_t numValues = sizeof values / sizeof values[0];
    std::vector<CGI::HostConstSlot> shared(CGI::kSharedHostConstSlots);
    CGI::Interp first(fCtx, 0, 0, nullptr);
    CGI::Interp second(fCtx, 0, 0, nullptr);
    for (CGI::Interp* i : {&first, &second}) {
        i->set_read_host_leaves(true);
        i->share_integer_consts(shared.data());
    }
    std::uint64_t seed = 987654321;
    auto next = [&seed](std::size_t aN) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((seed >> 33) % aN);
    };
    unsigned folded = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::string t = types[next(numTypes)];
        const std::string op = ops[next(numOps)];
        const bool compare = op == "CORE_LT" || op == "CORE_NE";
        const std::string expr = op + "<" + (compare ? std::string("bool") : t) + modes[next(2)] + ">(const<" +
                                 t + ">(" + values[next(numValues)] + "), const<" + t + ">(" +
                                 values[next(numValues)] + "))";
        CG::Node* n = nullptr;
        try {
            n = rhs(compare ? "bool" : t, expr);
        } catch (...) {
            continue; // a value the type does not hold
        }
        ASSERT_NE(n, nullptr) << expr;
        CGI::Interp alone(fCtx, 0, 0, nullptr);
        alone.set_host_folding(false);
        const Outcome b = fold(alone, n);
        // The same node through both facades in turn: the second finds the first one's constants.
        for (CGI::Interp* in : {&first, &second}) {
            const unsigned before = in->host_folds();
            const Outcome a = fold(*in, n);
            EXPECT_EQ(a.fValue, b.fValue) << expr;
            EXPECT_EQ(a.fError, b.fError) << expr;
            EXPECT_EQ(a.fOverflows, b.fOverflows) << expr;
            EXPECT_EQ(a.fSaturations, b.fSaturations) << expr;
            EXPECT_EQ(a.fNodeCurrent, b.fNodeCurrent) << expr;
            folded += in->host_folds() - before;
        }
    }
    // Most of them take the host path, and a type comes back after four others.
    EXPECT_GT(folded, 800u);
}

// Answers every read of a variable with the constant of the assignment to "k" in the same function.
class ReadsAsK : public CGI::VarEnv {
  public:
    explicit ReadsAsK(CG::Const* aK) : fK(aK) {}
    LookupResult lookupVarExpr(CG::VarExpr*) override { return makeConstantResult(fK); }
    LookupResult lookupExpr(CG::Expr*) override { return makeNonConstantResult(nullptr); }
    bool answersAlike() const override { return true; }

  private:
    CG::Const* fK;
};

// Reads the environment answers with a constant: host integers where the constant has the variable's
// type, the general way where it has another.
TEST_F(HostFold, ReadsOfVariablesTheEnvironmentAnswers) {
    struct Read {
        const char* fVarType;
        const char* fK;
        const char* fExpr;
        bool fHost;
    };
    const Read cases[] = {
        {"uint32", "4000000000u32", "a + 300000000u32", true},
        {"uint32", "7u32", "(a * a) - 50u32", true},
        {"int8", "const<int8>(-100)", "a - 100i8", true},
        {"int8", "const<int8>(-100)", "CORE_SHIFT_RIGHT_ARITH<int8>(a, 2i8)", true},
        {"int64", "9223372036854775807i64", "a + 1i64", true},
        {"uint16", "65535u16", "a % 7u16", true},
        {"uint32", "7i8", "a + 1u32", false},
        {"int16", "7u16", "a + 1i16", false},
    };
    for (const Read& c : cases) {
        const std::string text = std::string("scope t { fcn f(in a: ") + c.fVarType + ", out r: " + c.fVarType +
                                 ", out k: " + c.fVarType + ") { k = " + c.fK + "; r = " + c.fExpr + "; } }";
        CG::tyxoTest::IrScope s = CG::tyxoTest::TextScope::parse(fCtx, text);
        CG::Fcn* f = s.findFcn("f");
        std::vector<CG::Node*> rhs;
        for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CG::CORE_ASSIGN)
                rhs.push_back(n->inData(1));
        ASSERT_EQ(rhs.size(), 2u) << c.fExpr;
        ASSERT_EQ(rhs[0]->op(), CG::CORE_CONST) << c.fExpr;
        ReadsAsK env(static_cast<CG::ConstExpr*>(rhs[0])->value());
        EXPECT_EQ(expectSameBothWays(rhs[1], c.fExpr, &env), c.fHost ? 1u : 0u) << c.fExpr;
    }
}

// A logger of the caller's may look at the running instruction: events go the general way then.
TEST_F(HostFold, AnOwnMathLoggerSeesEveryEvent) {
    CG::Node* wraps = rhs("int8", "100i8 + 100i8");
    CG::Node* fits = rhs("int8", "100i8 + 27i8");
    CGI::MathLoggerDiagnostics diagnostics;
    CGI::Interp interp(fCtx, 0, 0, nullptr);
    diagnostics.setInterp(&interp);
    interp.set_math_logger(&diagnostics);
    EXPECT_NE(interp.constant_fold_allow_exceptions(wraps, nullptr), nullptr);
    EXPECT_EQ(interp.host_folds(), 0u);
    EXPECT_NE(interp.constant_fold_allow_exceptions(fits, nullptr), nullptr);
    EXPECT_EQ(interp.host_folds(), 1u);
}

// The single-value entry answers as the entry with a list of outputs: a constant, or null where the
// fold fails, with the same flags left.
TEST_F(HostFold, OneValueEntryAnswersAsTheListEntry) {
    const Case cases[] = {
        {"uint32", "3u32 + 4u32", true},
        {"int8", "100i8 + 100i8", true},
        {"double", "1.5 + 2.25", false},
        {"uint32", "7u32 / 0u32", false},
        {"bool", "(1u32 < 2u32) == (2u32 < 3u32)", false},
    };
    for (const Case& c : cases) {
        CG::Node* n = rhs(c.fType, c.fExpr);
        ASSERT_NE(n, nullptr) << c.fExpr;
        CGI::Interp one(fCtx, 0, 0, nullptr);
        CGI::Interp list(fCtx, 0, 0, nullptr);
        CG::Const* a = one.constant_fold_one(n);
        CG::Const* b = list.constant_fold_ez(n);
        EXPECT_EQ(a, b) << c.fExpr;
        EXPECT_EQ(a == nullptr, std::string(c.fExpr) == "7u32 / 0u32") << c.fExpr;
        EXPECT_EQ(one.host_folds(), list.host_folds()) << c.fExpr;
        EXPECT_EQ(one.host_folds(), c.fHost ? 1u : 0u) << c.fExpr;
        EXPECT_EQ(one.out_of_memory(), list.out_of_memory()) << c.fExpr;
        EXPECT_EQ(one.constant_folding_timed_out(), list.constant_folding_timed_out()) << c.fExpr;
        EXPECT_EQ(one.machine()->mathControl().logs().fOverflows, list.machine()->mathControl().logs().fOverflows)
            << c.fExpr;
    }
}

// A failed fold leaves its node current; the next fold, host or not, clears it.
TEST_F(HostFold, ClearsTheNodeAFailedFoldLeftCurrent) {
    CGI::Interp interp(fCtx, 0, 0, nullptr);
    interp.set_allow_errors(true);
    EXPECT_THROW(interp.constant_fold_allow_exceptions(rhs("uint32", "7u32 / 0u32"), nullptr),
                 CGI::InterpError);
    EXPECT_NE(interp.machine()->currentNode(), nullptr);
    EXPECT_NE(interp.constant_fold_allow_exceptions(rhs("uint32", "7u32 + 1u32"), nullptr), nullptr);
    EXPECT_EQ(interp.host_folds(), 1u);
    EXPECT_EQ(interp.machine()->currentNode(), nullptr);
}

} // namespace
