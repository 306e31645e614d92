// Promotion's rounds keep the statement order and the structure tree up to date across each region
// move instead of walking and parsing the graph again: on generated functions of every hoist shape
// (onto a statement, to the start of a loop body, onto a loop's exit), the kept order must be the
// walk's and the kept tree the one built on it, after every move.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssapromotioncheck.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

using namespace CG;

constexpr int kVars = 12;

// One function of aGroups groups, each of a shape picked by a small generator from aSeed. Every
// group has a region whose inputs are defined before something that stays (a division), so that
// the region moves.
std::string generate(unsigned aSeed, int aGroups) {
    unsigned state = aSeed * 2654435761u + 1;
    auto next = [&](unsigned aBound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % aBound;
    };
    auto v = [](unsigned aI) { return "v" + std::to_string(aI % kVars); };
    std::string t = "scope b {\n  fcn f(in x: int32, in y: int32, out r: int32) {\n    local i: int32;\n"
                    "    local w: int32;\n    local z: int32;\n";
    for (int k = 0; k < kVars; ++k)
        t += "    local v" + std::to_string(k) + ": int32;\n";
    for (int g = 0; g < aGroups; ++g)
        t += "    local j" + std::to_string(g) + ": int32;\n    local u" + std::to_string(g) + ": int32;\n";
    for (int k = 0; k < kVars; ++k)
        t += v(k) + " = x + " + std::to_string(k) + "i32;\n";
    for (int g = 0; g < aGroups; ++g) {
        const unsigned a = next(kVars), b = next(kVars), c = next(kVars);
        const std::string n = std::to_string(next(7) + 1) + "i32";
        const std::string j = "j" + std::to_string(g);
        // Read by nothing after its loop, which may then move as a whole.
        const std::string u = "u" + std::to_string(g);
        // Regions move out of regions only: some shapes get an if around them.
        const unsigned shape = next(9);
        const bool wrap = shape == 1 || shape == 2 || shape == 6 || shape == 7;
        if (wrap)
            t += "if (y > " + v(c) + ") {\n";
        switch (shape) {
        case 0: // an if in a branch, on values from before the outer if
            t += v(a) + " = " + v(b) + " + x;\nif (x > " + v(a) + ") {\n" + v(b) + " = " + v(a) +
                 " + 1i32;\nif (y > " + v(c) + ") {\n" + v(c) + " = " + v(c) + " + " + n + ";\n}\n" + v(a) +
                 " = " + v(c) + " + " + v(b) + ";\n}\n";
            break;
        case 1: // after a counted loop, reading what the loop made: onto the loop's exit
            t += "for (i = 0 : 1 : 3) {\n" + v(a) + " = " + v(a) + " + " + n + ";\n}\nz = x / 3i32;\nif (y > " +
                 v(a) + ") {\n" + v(b) + " = " + v(a) + " + 2i32;\n}\n";
            break;
        case 2: // after a while loop, reading its counter: past the loop's test
            t += "w = 0i32;\nwhile (w < " + n + ") {\nw = w + 1i32;\n}\nz = x / 5i32;\nif (y > w) {\n" + v(a) +
                 " = w + " + v(b) + ";\n}\n";
            break;
        case 3: // in a counted loop, reading the index: to the start of the body
            t += "for (i = 0 : 1 : 2) {\nz = x / 7i32;\nif (y > i) {\n" + v(a) + " = i + " + v(b) +
                 ";\n}\n}\n";
            break;
        case 4: // in a while loop, reading its counter: to the start of the body
            t += "w = 0i32;\nwhile (w < " + n + ") {\nz = x / 3i32;\nif (y > w) {\n" + v(a) + " = w + " +
                 v(b) + ";\n}\nw = w + 1i32;\n}\n";
            break;
        case 5: // a switch in a branch
            t += "if (x > " + v(a) + ") {\nz = x / 9i32;\nswitch (y) {\ncase 1: {\n" + v(b) + " = " + v(c) +
                 " + 1i32;\n}\ndefault: {\n" + v(b) + " = " + v(c) + " + 2i32;\n}\n}\n}\n";
            break;
        case 6: // a counted loop after one whose result it reads: onto the first loop's exit
            t += u + " = 0i32;\nfor (i = 0 : 1 : 3) {\n" + v(a) + " = " + v(a) + " + " + n +
                 ";\n}\nz = x / 3i32;\nfor (" + j + " = 0 : 1 : 2) {\n" + u + " = " + u + " + " + v(a) + ";\n}\n";
            break;
        case 7: // a counted loop after a while loop whose counter it reads: past the while loop's test
            t += u + " = 0i32;\nw = 0i32;\nwhile (w < " + n + ") {\nw = w + 1i32;\n}\nz = x / 5i32;\nfor (" + j +
                 " = 0 : 1 : 2) {\n" + u + " = " + u + " + w;\n}\n";
            break;
        default: // a counted loop in a branch, on values from before
            t += "if (x > " + v(a) + ") {\nz = x / 11i32;\nfor (i = 0 : 1 : 2) {\n" + v(b) + " = " + v(b) +
                 " + " + v(c) + ";\n}\n}\n";
            break;
        }
        if (wrap)
            t += "}\n";
    }
    t += "r = v0";
    for (int k = 1; k < kVars; ++k)
        t += " + v" + std::to_string(k);
    t += " + z;\n  }\n}\n";
    return t;
}

struct Promoted {
    ssapromotion::OrderChecks checks;
    std::string text;
};

Promoted promote(CG_Ctx* aCtx, const std::string& aText, bool aCheck) {
    Scope* scope = tyxoTest::TextScope::parse(aCtx, aText).scope();
    Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
    MemPool* pool = cg_pool_create(aCtx);
    Promoted run;
    {
        SSA ssa(pool, f->cfg(), scope, nullptr, nullptr, false);
        ssa.preSSA(nullptr, nullptr);
        ssapromotion::checkPromotionOrder(aCheck);
        ssa.predicatePromotion(false);
        ssapromotion::checkPromotionOrder(false);
        run.checks = ssapromotion::promotionOrderChecks();
        ssa.postSSA(false);
    }
    run.text = emitTyxo(scope);
    cg_pool_destroy(aCtx, pool);
    cg_scope_destroy(scope);
    return run;
}

TEST(PromotionRounds, KeptOrderAndTreeAreTheWalksAfterEveryRegionMove) {
    CG_Ctx* ctx = cg_ctx_create();
    long spliced = 0, stmtsPassed = 0, regionsPassed = 0, stmtPassesFollowed = 0;
    for (unsigned seed = 1; seed <= 26; ++seed) {
        const std::string text = generate(seed, seed > 24 ? 100 : 6 + static_cast<int>(seed % 5) * 6);
        const Promoted checked = promote(ctx, text, true);
        EXPECT_EQ(checked.checks.mismatches, 0) << "seed " << seed << "\n" << text;
        EXPECT_EQ(checked.checks.walked, 0) << "seed " << seed << "\n" << text;
        EXPECT_EQ(checked.checks.treeMismatches, 0) << "seed " << seed << "\n" << text;
        EXPECT_EQ(checked.checks.treesSpliced, checked.checks.spliced) << "seed " << seed << "\n" << text;
        EXPECT_EQ(checked.checks.stalePassed, 0) << "seed " << seed << "\n" << text;
        EXPECT_EQ(checked.checks.unnoted, 0) << "seed " << seed << "\n" << text;
        spliced += checked.checks.spliced;
        stmtsPassed += checked.checks.stmtsPassed;
        regionsPassed += checked.checks.regionsPassed;
        stmtPassesFollowed += checked.checks.stmtPassesFollowed;
        // The checking takes the walk where they differ: without it the result must be the same.
        EXPECT_EQ(promote(ctx, text, false).text, checked.text) << "seed " << seed;
    }
    EXPECT_GT(spliced, 100);
    std::printf("passed by: %ld statements, %ld regions; statement passes followed: %ld\n", stmtsPassed,
                regionsPassed, stmtPassesFollowed);
    EXPECT_GT(stmtPassesFollowed, 10);
    EXPECT_GT(stmtsPassed, 1000);
    EXPECT_GT(regionsPassed, 1000);
    cg_ctx_destroy(ctx);
}

} // namespace
