// What the random functions reach that small ones do not: the long helper lf takes its chains, handed
// over as a run's passes hand them, through the peephole rules and the dead code elimination's bypass
// of the tests they make constant, and through the folding's passes, each of which takes the chains the
// one before kept through its dead code elimination. Where chains are kept they must be what a new
// build gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "analysisservice.hpp"
#include "chaincheck.hpp"
#include "ownpasses.hpp"
#include "randomir.hpp"
#include "krav_xform/dom_core/optimization/cg_expression_folding.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_bypass.hpp"
#include "krav_xform/peephole/peepholecore.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"

#include "../krav_xform/chainlines.hpp"
#include "../krav_xform/keptchains_fixture.hpp"

namespace {

using namespace CG;
using analysis::AnalysisManager;

class GeneratorReach : public keptchains::KeptChainsTest {
  protected:
    // The helper lf of each of the first seeds that have one (one seed in two), each parsed anew and
    // given to aVisit with a run's manager of its own, up to 12 of them: how many there were.
    template <typename Visit> int forEachLongHelper(Visit aVisit) {
        int found = 0;
        for (std::uint64_t seed = 1; found < 12 && seed < 200; ++seed) {
            const std::string text = krav_fuzz::randomFunctionText(seed);
            if (text.find("fcn lf(") == std::string::npos)
                continue;
            ++found;
            SCOPED_TRACE("seed " + std::to_string(seed));
            tyxoTest::IrScope scope = tyxoTest::TextScope::parse(fCtx, text);
            Fcn* lf = scope.findFcn("lf");
            EXPECT_NE(lf, nullptr);
            if (!lf)
                continue;
            AnalysisManager m(fCtx);
            aVisit(lf, m);
            m.fcnEnd(lf);
        }
        return found;
    }
};

TEST_F(GeneratorReach, TheLongHelperTakesItsChainsThroughTheBypass) {
    int handed = 0, bypassed = 0;
    const int helpers = forEachLongHelper([&](Fcn* lf, AnalysisManager& m) {
        UseDef* before = handOver(m, lf);
        // Small chains beside a large graph, by access path: the dead code elimination takes them.
        if (AnalysisManager::useDefAtHand(lf).get() != before)
            return;
        ++handed;
        cg_peephole_core_fcn(lf);
        if (AnalysisManager::useDefAtHand(lf).isNull())
            return;
        const std::uint64_t count = lf->cfg()->modCount();
        {
            UseDefThroughBypass chains(lf, keptchains::handOverParams());
            ASSERT_TRUE(chains.active());
            eliminateSimpleIfs(lf->cfg(), nullptr, &chains);
        }
        if (lf->cfg()->modCount() != count && !AnalysisManager::useDefAtHand(lf).isNull()) {
            ++bypassed;
            expectAsBuilt(lf, before, chainlines::sortedDefsOf);
        }
    });
    // A few helpers are too short for their chains to be handed over, and the bypass gives up on a
    // counted loop in an arm.
    const std::string counts = std::to_string(handed) + " of " + std::to_string(helpers) + " handed over, " +
                               std::to_string(bypassed) + " kept through a bypass";
    EXPECT_EQ(helpers, 12) << counts;
    EXPECT_GE(handed, 9) << counts;
    EXPECT_GE(bypassed, 4) << counts;
}

// Each time the folding takes chains from what the manager holds: how often, and the first difference
// from a new build.
struct HeldChainsSeen {
    int checks = 0;
    int carried = 0; // taken again after an edit of the graph: kept through it
    std::map<const UseDef*, std::uint64_t> firstTaken;
    std::string difference;
};
HeldChainsSeen* gSeen = nullptr;

void noteHeldChains(Fcn* aFcn, const UseDef& aChains, const UseDefParams& aParams) {
    ++gSeen->checks;
    const std::uint64_t now = aFcn->cfg()->modCount();
    if (auto [at, first] = gSeen->firstTaken.emplace(&aChains, now); !first && at->second != now)
        ++gSeen->carried;
    if (gSeen->difference.empty())
        gSeen->difference = krav_fuzz::heldChainsDiffer(aFcn, aChains, aParams);
}

TEST_F(GeneratorReach, TheFoldingsPassesTakeTheChainsTheOneBeforeKept) {
    int checks = 0, carried = 0;
    const int helpers = forEachLongHelper([&](Fcn* lf, AnalysisManager& m) {
        m.fcnBegin(lf);
        HeldChainsSeen seen;
        gSeen = &seen;
        AnalysisManager::setHeldChainsCheck(noteHeldChains);
        cg_general_expression_folding(lf, nullptr, nullptr, nullptr, nullptr, 5, nullptr, true);
        AnalysisManager::setHeldChainsCheck(nullptr);
        gSeen = nullptr;
        EXPECT_EQ(seen.difference, "");
        checks += seen.checks;
        carried += seen.carried;
    });
    // Chains taken again after an edit were kept through it by the copy propagation, the folding or
    // the dead code elimination after each fold (39 of 51 taken; 10 where the elimination keeps none).
    EXPECT_EQ(helpers, 12);
    EXPECT_GE(carried, 25) << checks << " held chains taken, " << carried << " after an edit";
}

} // namespace

// The folding helper lg: the folding of gk and gb, the peephole rules, the narrowing of gn and the dead
// code elimination take away what it is made of, link by link and loop by loop (a helper they leave
// whole reaches none of that). Counts of its chain links, while loops and tests on gn, before and
// after those passes, over its first 12 seeds.
struct FoldCounts {
    int links = 0, whiles = 0, gnTests = 0;
};

FoldCounts countInHelper(const std::string& aText, const std::string& aHelper) {
    FoldCounts c;
    const std::size_t from = aText.find("fcn " + aHelper + "(");
    const std::size_t to = from == std::string::npos ? from : aText.find("\n  }\n", from);
    if (to == std::string::npos)
        return c;
    std::istringstream in(aText.substr(from, to - from));
    for (std::string l; std::getline(in, l);) {
        const std::size_t at = l.find_first_not_of(' ');
        if (at == std::string::npos)
            continue;
        const std::string s = l.substr(at);
        c.links += s.rfind("gd", 0) == 0 && s.find(" = ") == 3;
        c.whiles += s.rfind("while (", 0) == 0;
        c.gnTests += s.rfind("if (gn ", 0) == 0;
    }
    return c;
}

TEST(GeneratorFolds, TheFoldingHelperGoesLinkByLinkAndLoopByLoop) {
    FoldCounts before, after;
    int helpers = 0, linksGone = 0, loopsGone = 0;
    for (std::uint64_t seed = 1; helpers < 12 && seed < 200; ++seed) {
        const std::string text = krav_fuzz::randomFunctionText(seed);
        if (text.find("fcn lg(") == std::string::npos)
            continue;
        ++helpers;
        SCOPED_TRACE("seed " + std::to_string(seed));
        CG_Ctx* ctx = cg_ctx_create();
        {
            tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, text);
            // Under an analysis manager, as krav-opt runs them.
            kravopt::AnalysisService analyses(ctx);
            ServiceContainer services;
            services.addService(&analyses);
            driver::Driver d;
            for (const char* p : {"ConstantFoldUD", "PeepholeCore", "ShrinkCfg", "DeadCodeElimination"})
                ASSERT_TRUE(kravopt::addPass(d, p)) << p;
            driver::ScopeTarget target(scope.scope());
            d.execute(target, services);
            const FoldCounts b = countInHelper(text, "lg"), a = countInHelper(emitTyxo(scope.scope()), "lg");
            before.links += b.links, before.whiles += b.whiles, before.gnTests += b.gnTests;
            after.links += a.links, after.whiles += a.whiles, after.gnTests += a.gnTests;
            linksGone += a.links < b.links;
            loopsGone += a.whiles < b.whiles;
        }
        cg_ctx_destroy(ctx);
    }
    const std::string counts = "links " + std::to_string(before.links) + " -> " + std::to_string(after.links) +
                               ", while loops " + std::to_string(before.whiles) + " -> " + std::to_string(after.whiles) +
                               ", tests on gn " + std::to_string(before.gnTests) + " -> " + std::to_string(after.gnTests);
    EXPECT_EQ(helpers, 12) << counts;
    // Every helper loses links and while loops, and most links go (932 -> 75, while loops 162 -> 68).
    EXPECT_EQ(linksGone, helpers) << counts;
    EXPECT_EQ(loopsGone, helpers) << counts;
    EXPECT_LT(after.links * 4, before.links) << counts;
}
