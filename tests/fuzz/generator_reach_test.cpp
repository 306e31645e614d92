// What the random functions reach that small ones do not: the long helper lf takes its chains, handed
// over as a run's passes hand them, through the peephole rules and the dead code elimination's bypass
// of the tests they make constant, and through the folding's passes, each of which takes the chains the
// one before kept through its dead code elimination. Where chains are kept they must be what a new
// build gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "chaincheck.hpp"
#include "randomir.hpp"
#include "krav_xform/dom_core/optimization/cg_expression_folding.hpp"
#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_bypass.hpp"
#include "krav_xform/peephole/peepholecore.hpp"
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
