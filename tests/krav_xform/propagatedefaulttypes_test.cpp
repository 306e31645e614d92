// Default types for untyped expressions, and the loop-depth report of a scope.

#include "usedef_fixture.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "krav_xform/dom_core/utility/cg_propagate_default_types.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/factory/typechecker.hpp"

namespace analysistest {
namespace {

// The checker's answers are recorded, so the test sees operands typed before their consumer.
struct RecordingChecker : TypeChecker {
    CoreDomainTypeChecker core;
    // Holds the expressions in the order of the questions; mutable because expectedType is const.
    mutable std::vector<Expr*> asked;
    explicit RecordingChecker(CG_Ctx* aCtx) : core(aCtx) {}
    Type* expectedType(Expr* aExpr) const override {
        // Recorded before the real checker answers, so the list shows the order of the calls
        // whatever the answer is.
        asked.push_back(aExpr);
        return core.expectedType(aExpr);
    }
    // Passed on without recording, so these questions do not disturb the counts in the tests.
    bool derivesType(const Expr* aExpr) const override { return core.derivesType(aExpr); }
};

// The checker can use ctx in its initialiser because the base fixture is built before this member.
struct DefaultTypes : FcnFixture {
    RecordingChecker checker{ctx};
};

// Builds y1 = x1 + constant and makes four expressions untyped by hand: the operand of the read,
// the read, the sum and the assignment. The constant and the target keep a type, so exactly those
// four may be asked about, innermost first.
TEST_F(DefaultTypes, OperandsAreTypedBeforeTheirConsumerAndTypedNodesStay) {
    Expr* rx = read(x, "x1");
    Expr* add = node(CORE_ADD, {rx, num()});
    Expr* target = ref(y, "y1");
    assign(target, add);
    Type* untyped = types.untypedType();
    Type* keep = types.pointerType(types.doubleType());
    rx->setType(untyped);
    Expr::cast(rx->inData(0))->setType(untyped);
    add->setType(untyped);
    Expr* c = Expr::cast(add->inData(1));
    c->setType(types.doubleType());
    // The assignment expression is the first data input of the statement that follows the start.
    Expr* assignExpr = Expr::cast(cfg->start()->succ(0)->inData(0));
    assignExpr->setType(untyped);
    target->setType(keep); // typed nodes are not asked about
    cg_propagate_default_types(ctx->rootScope(), &checker);
    // Has to be an ASSERT: with a shorter list the indexing below would run past its end.
    ASSERT_EQ(checker.asked.size(), 4u);
    EXPECT_EQ(checker.asked[0], rx->inData(0));
    EXPECT_EQ(checker.asked[1], rx);
    EXPECT_EQ(checker.asked[2], add);
    EXPECT_EQ(checker.asked[3], assignExpr);
    EXPECT_EQ(rx->type(), types.doubleType());
    EXPECT_EQ(target->type(), keep);
    EXPECT_FALSE(UntypedType::isa(add->type()));
}

// Each call has just one null argument, so each message can be traced to its own call; one
// recorder collects both.
TEST_F(DefaultTypes, NullArgumentsAreReported) {
    AssertionRecorder rec;
    cg_propagate_default_types(nullptr, &checker);
    cg_propagate_default_types(ctx->rootScope(), nullptr);
    EXPECT_TRUE(rec.contains("aScope != 0"));
    EXPECT_TRUE(rec.contains("aChecker != 0"));
}

// Runs each case in a fresh directory, since the report goes to the current one.
struct LoopDepthReport : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    // The old directory is captured as a member initialiser, before the constructor body changes
    // the current one.
    std::filesystem::path dir, old = std::filesystem::current_path();
    LoopDepthReport() {
        // The process id and the test name keep tests that run at the same time in separate
        // directories.
        dir = std::filesystem::temp_directory_path() / ("krav_loopdepth_" + std::to_string(::getpid()) + "_" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~LoopDepthReport() override {
        // The process has to leave the directory before it is removed, and later tests need the
        // old current directory back.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
        cg_ctx_destroy(ctx);
    }
    // Gives an empty string for an empty file and also when the file cannot be opened, so a test
    // that expects "" has to check separately that the file exists.
    std::string report() {
        std::ifstream in("loopdepth.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// The loops' entry and exit statements count as inside their own loop: the outer pair has depth 1,
// the inner pair 2, like the innermost body. The initial values of the locals add no lines, so
// only y = 0 stands at depth 0 between start and the first loop.
TEST_F(LoopDepthReport, DepthsOfNestedLoopsAreWrittenExactly) {
    Scope* s = tyxoTest::TextScope::parse(ctx, "scope s {\n"
                                               "  fcn f(in n: int32, out y: int32) {\n"
                                               "    local i: int32 = 0;\n"
                                               "    local j: int32 = 0;\n"
                                               "    y = 0;\n"
                                               "    for (i = 0 : 1 : n) {\n"
                                               "      for (j = 0 : 1 : n) { y = y + 1; }\n"
                                               "    }\n"
                                               "  }\n"
                                               "}\n")
                   .scope();
    // Not printing counts as success but creates no file; this has to run first, while the
    // directory is still empty.
    EXPECT_TRUE(cg_print_loop_depth(s, false));
    EXPECT_FALSE(std::filesystem::exists("loopdepth.txt"));
    EXPECT_TRUE(cg_print_loop_depth(s, true));
    // One tab more than the depth before it; the tag column is 0 for statements without tags.
    EXPECT_EQ(report(), "function(f)\n{\n"
                        "\tCORE_START:  0 -->\t  0\n"
                        "\tCORE_EXPR_STMT:  0 -->\t  0\n"
                        "\tCORE_FOR_ENTRY:  0 -->\t\t  1\n"
                        "\tCORE_FOR_EXIT:  0 -->\t\t  1\n"
                        "\tCORE_FOR_ENTRY:  0 -->\t\t\t  2\n"
                        "\tCORE_FOR_EXIT:  0 -->\t\t\t  2\n"
                        "\tCORE_EXPR_STMT:  0 -->\t\t\t  2\n"
                        "\t  CORE_END:  0 -->\t  0\n"
                        "}\n");
}

TEST_F(LoopDepthReport, NoFunctionsGiveAnEmptyFileAndAnUnopenableFileWritesNothing) {
    Scope* s = tyxoTest::TextScope::parse(ctx, "scope s {\n}\n").scope();
    EXPECT_TRUE(cg_print_loop_depth(s, true));
    EXPECT_TRUE(std::filesystem::exists("loopdepth.txt"));
    EXPECT_EQ(report(), "");
    // The empty report has to go first, because a directory cannot be created where a regular file
    // of that name exists.
    std::filesystem::remove("loopdepth.txt");
    std::filesystem::create_directory("loopdepth.txt");
    // A directory of that name cannot be opened for writing, which is the failure that returns
    // false; is_empty then checks that nothing was put inside it.
    EXPECT_FALSE(cg_print_loop_depth(s, true));
    EXPECT_TRUE(std::filesystem::is_empty("loopdepth.txt"));
}

} // namespace
} // namespace analysistest
