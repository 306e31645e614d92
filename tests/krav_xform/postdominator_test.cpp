// The post-domination test on IR text (branches and joins, loops, a loop without a way out, statements
// without successors) and the dominator listing of a scope, written to a scratch directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "krav_xform/dom_core/analysis/postdominator.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace {

using namespace CG;

struct PostDom : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~PostDom() override { cg_ctx_destroy(ctx); }

    Fcn* parse(const std::string& aBody) {
        return tyxoTest::TextScope::parse(ctx, "scope s {\n  fcn f(in x: int32, out y: int32) {\n"
                                               "    local i: int32;\n" +
                                                   aBody + "  }\n}\n")
            .findFcn("f");
    }
    // The statement whose text is aText (the first in reverse post-order).
    Stmt* find(Fcn* aFcn, const std::string& aText) {
        ReversePostOrder rpo(aFcn->cfg(), ctx->pool0());
        PrettyPrinter p(ctx, false);
        for (int k = 0; k < rpo.size(); ++k)
            if (p.stmtText(rpo.get(k)) == aText)
                return rpo.get(k);
        ADD_FAILURE() << "no statement " << aText;
        return nullptr;
    }
    bool pd(Node* aP, Node* aN) { return PostDominatorDEPRECATE::postDominates(ctx->pool0(), aP, aN); }
};

TEST_F(PostDom, BranchesAndJoins) {
    Fcn* f =
        parse("    y = 0;\n    if (x > 0) {\n      y = 1;\n    } else {\n      y = 2;\n    }\n    y = 3;\n");
    Stmt* branch = find(f, "if (@x > 0)");
    Stmt* arm = find(f, "y = 1");
    Stmt* join = find(f, "merge");
    Stmt* after = find(f, "y = 3");
    Stmt* first = find(f, "y = 0");
    struct Row {
        Node* fP;
        Node* fN;
        bool fExpected;
    } rows[] = {
        {arm, arm, true},      // every statement post-dominates itself
        {arm, branch, false},  // one arm only
        {join, branch, true},  // the join after both arms
        {after, first, true},  // straight line
        {first, after, false}, // backwards
        {f->cfg()->end(), first, true},
        {branch, f->cfg()->end(), false}, // from the end, the end is reached at once
    };
    for (const Row& r : rows)
        EXPECT_EQ(pd(r.fP, r.fN), r.fExpected)
            << PrettyPrinter(ctx, false).stmtText(Stmt::cast(r.fP)) << " / "
            << PrettyPrinter(ctx, false).stmtText(Stmt::cast(r.fN));
}

TEST_F(PostDom, LoopsAndPathsThatNeverEnd) {
    Fcn* f = parse("    while (x > 0) {\n      y = 1;\n    }\n    y = 2;\n");
    Stmt* test = find(f, "if (@x > 0)");
    Stmt* body = find(f, "y = 1");
    Stmt* after = find(f, "y = 2");
    EXPECT_TRUE(pd(after, body)); // the cycle back through the test is cut; the way out passes "y = 2"
    EXPECT_FALSE(pd(body, test)); // the test may leave at once
    // Without the way out the loop never ends: nothing is reached, so everything post-dominates it.
    f->cfg()->disconnect(test->outEdge(0));
    EXPECT_TRUE(pd(after, body));
    EXPECT_TRUE(pd(find(f, "y = 1"), test));
}

TEST_F(PostDom, StatementsWithoutSuccessors) {
    Fcn* f = parse("    if (x > 0) {\n      y = 1;\n    }\n    y = 2;\n");
    Stmt* branch = find(f, "if (@x > 0)");
    Stmt* arm = find(f, "y = 1");
    Stmt* after = find(f, "y = 2");
    EXPECT_FALSE(pd(arm, branch));
    // The false way now stops at the branch; only the arm leads on.
    f->cfg()->disconnect(branch->outEdge(0));
    EXPECT_TRUE(pd(arm, branch));
    // A statement cut off after it reaches nothing.
    f->cfg()->disconnect(after->outEdge(0));
    EXPECT_TRUE(pd(arm, after));
    EXPECT_TRUE(pd(f->cfg()->end(), after));
}

// Runs the listing in a scratch directory and gives the file's text ("<none>" without a file).
std::string listingOf(Scope* aScope, bool aPrint, const char* aPreexisting = nullptr) {
    char dir[] = "/tmp/dominatorXXXXXX";
    if (!mkdtemp(dir))
        return "<no dir>";
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(dir) != 0)
        return "<no dir>";
    if (aPreexisting)
        std::ofstream("dominator.txt") << aPreexisting;
    cg_print_dominators(aScope, aPrint);
    std::string text = "<none>";
    if (std::ifstream in{"dominator.txt"}) {
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    std::remove("dominator.txt");
    if (chdir(old) != 0)
        return "<no dir>";
    rmdir(dir);
    return text;
}

TEST_F(PostDom, ListingText) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(
        ctx, "scope s {\n  fcn g(in a: int32, out b: int32);\n  fcn f(in x: int32, out y: int32) {\n"
             "    if (x > 0) {\n      y = 1;\n    }\n  }\n  scope inner {\n    fcn h(out z: int32) {\n"
             "      z = 2;\n    }\n  }\n}\n");
    // The prototype has no graph; the nested scope's function follows the scope's own ones.
    EXPECT_EQ(listingOf(s.scope(), true), "function(f)\n{\n"
                                          "\tCORE_START:  0 -->\t\t       none:  0\n"
                                          "\t   CORE_IF:  0 -->\t\t CORE_START:  0\n"
                                          "\tCORE_EXPR_STMT:  0 -->\t\t    CORE_IF:  0\n"
                                          "\tCORE_MERGE:  0 -->\t\t    CORE_IF:  0\n"
                                          "\t  CORE_END:  0 -->\t\t CORE_MERGE:  0\n"
                                          "}\n"
                                          "function(h)\n{\n"
                                          "\tCORE_START:  0 -->\t\t       none:  0\n"
                                          "\tCORE_EXPR_STMT:  0 -->\t\t CORE_START:  0\n"
                                          "\t  CORE_END:  0 -->\t\t CORE_EXPR_STMT:  0\n"
                                          "}\n");
    // Not printing leaves an existing file alone.
    EXPECT_EQ(listingOf(s.scope(), false, "old"), "old");
}

TEST_F(PostDom, ListingOfAScopeWithoutBodiesIsEmpty) {
    tyxoTest::IrScope s =
        tyxoTest::TextScope::parse(ctx, "scope s {\n  fcn g(in a: int32, out b: int32);\n}\n");
    EXPECT_EQ(listingOf(s.scope(), true, "old"), "");
}

TEST_F(PostDom, ListingThatCannotBeOpenedWritesNothing) {
    tyxoTest::IrScope s =
        tyxoTest::TextScope::parse(ctx, "scope s {\n  fcn f(out y: int32) {\n    y = 1;\n  }\n}\n");
    char dir[] = "/tmp/dominatorXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(dir), 0);
    // A directory of that name cannot be opened for writing.
    ASSERT_EQ(mkdir("dominator.txt", 0700), 0);
    ::testing::internal::CaptureStderr();
    cg_print_dominators(s.scope(), true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    rmdir("dominator.txt");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
    EXPECT_EQ(err, "cg_print_dominators: open failed on dominator.txt; dump skipped\n");
}

} // namespace
