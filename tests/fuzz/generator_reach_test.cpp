// What the random functions reach that small ones do not: the long helper lf takes its chains, handed
// over as a run's passes hand them, through the peephole rules and the dead code elimination's bypass
// of the tests they make constant. Where the bypass keeps them they must be what a new build gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "randomir.hpp"
#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_bypass.hpp"
#include "krav_xform/peephole/peepholecore.hpp"
#include "voxr/cfg/cfg.hpp"

#include "../krav_xform/chainlines.hpp"
#include "../krav_xform/keptchains_fixture.hpp"

namespace {

using namespace CG;
using analysis::AnalysisManager;

using GeneratorReach = keptchains::KeptChainsTest;

TEST_F(GeneratorReach, TheLongHelperTakesItsChainsThroughTheBypass) {
    int helpers = 0, handed = 0, bypassed = 0;
    for (std::uint64_t seed = 1; helpers < 12 && seed < 200; ++seed) {
        const std::string text = krav_fuzz::randomFunctionText(seed);
        if (text.find("fcn lf(") == std::string::npos)
            continue;
        ++helpers;
        SCOPED_TRACE("seed " + std::to_string(seed));
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(fCtx, text);
        Fcn* lf = scope.findFcn("lf");
        ASSERT_NE(lf, nullptr);
        AnalysisManager m(fCtx);
        UseDef* before = handOver(m, lf);
        // Small chains beside a large graph, by access path: the dead code elimination takes them.
        if (AnalysisManager::useDefAtHand(lf).get() == before) {
            ++handed;
            cg_peephole_core_fcn(lf);
            if (!AnalysisManager::useDefAtHand(lf).isNull()) {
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
            }
        }
        m.fcnEnd(lf);
    }
    // One seed in two has the helper; a few helpers are too short for their chains to be handed over,
    // and the bypass gives up on a counted loop in an arm.
    const std::string counts = std::to_string(handed) + " of " + std::to_string(helpers) + " handed over, " +
                               std::to_string(bypassed) + " kept through a bypass";
    EXPECT_EQ(helpers, 12) << counts;
    EXPECT_GE(handed, 9) << counts;
    EXPECT_GE(bypassed, 4) << counts;
}

} // namespace
