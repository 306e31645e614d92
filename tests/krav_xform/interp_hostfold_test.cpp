// Folds of constant integer trees that the facade computes on host integers must give what import,
// run and export give: the same interned constant, the same counted events, the same errors, the
// same machine state after the fold.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/core_interp/cgi_error.hpp"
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

    // Both ways on the same node, each with an interpreter of its own; the host path's fold count.
    unsigned expectSameBothWays(CG::Node* aNode, const std::string& aWhat) {
        CGI::DummyImportControl control;
        CGI::DummyVarEnv env;
        CGI::Interp host(fCtx, 0, 0, nullptr);
        CGI::Interp general(fCtx, 0, 0, nullptr);
        for (CGI::Interp* i : {&host, &general}) {
            i->set_import_control(&control);
            i->set_var_env(&env);
        }
        general.set_host_folding(false);
        const Outcome a = fold(host, aNode);
        const Outcome b = fold(general, aNode);
        EXPECT_EQ(a.fValue, b.fValue) << aWhat;
        EXPECT_EQ(a.fError, b.fError) << aWhat;
        EXPECT_EQ(a.fOverflows, b.fOverflows) << aWhat;
        EXPECT_EQ(a.fSaturations, b.fSaturations) << aWhat;
        EXPECT_EQ(a.fNodeCurrent, b.fNodeCurrent) << aWhat;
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

// Every operation over values near the ends of each width, in every overflow mode and a few
// rounding modes.
TEST_F(HostFold, SweepsOperationsWidthsAndModes) {
    const char* const types[] = {"int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"};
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
        const std::string t = types[next(8)];
        const std::string op = ops[next(13)];
        const bool compare = op == "CORE_LT" || op == "CORE_EQ";
        const std::string a = values[next(20)];
        const std::string b = values[next(20)];
        const std::string u = types[next(8)];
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
