// The chains the constant-if bypass keeps for the dead code elimination after it: only the variables
// named where the ways through the graph changed are solved again, and the whole is then what a new
// build gives (in another order); where the rule cannot show that, the chains go stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_bypass.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

#include "chainlines.hpp"
#include "keptchains_fixture.hpp"

namespace {

using namespace CG;
using analysis::AnalysisManager;

using UseDefThroughBypassTest = keptchains::KeptChainsTest;

TEST_F(UseDefThroughBypassTest, KeptWhereTheChangedWaysNameTheirVariablesAndThenAsBuilt) {
    const keptchains::KeptCase cases[] = {
        {"the else arm cut off", "    if (1) {\n      y = a;\n    } else {\n      y = b;\n      z = b;\n    }\n    z = y + z;\n",
         true},
        {"the then arm cut off", "    t = b;\n    if (0) {\n      y = a;\n      t = a;\n    } else {\n      y = b;\n    }\n    z = y + t;\n",
         true},
        // Nothing is cut off: the way around the arm went, and only the arm's variables change.
        {"an arm without else kept", "    y = b;\n    if (1) {\n      y = a;\n    }\n    z = y;\n", true},
        {"an arm without else cut off", "    y = b;\n    if (0) {\n      y = a;\n    }\n    z = y;\n", true},
        {"constant ifs nested", "    if (1) {\n      if (0) {\n        y = a;\n      } else {\n        y = b;\n      }\n    } else {\n"
                                "      z = a;\n    }\n    z = y;\n",
         true},
        {"in a loop", "    t = 0;\n    while (t < 3) {\n      if (1) {\n        t = t + 1;\n      } else {\n        y = t;\n      }\n"
                      "    }\n    y = t;\n",
         true},
        // The address taken only there: the variable is analysed once it has gone.
        {"an address taken in the arm cut off", "    local p: ptr<int32>;\n    t = a;\n    if (0) {\n      p = &t;\n"
                                                "      *p = b;\n    }\n    y = t;\n",
         true},
        // A pointer the caller set, read only there: the outputs are no longer aliased without it.
        {"a caller's pointer read in the arm cut off", "    if (0) {\n      y = *q;\n    }\n    z = b;\n    y = a;\n", true},
        // A call that never returns, before the way that changed: the definition before it reaches no read
        // after it, though the call names none of the variables solved again.
        {"a call that never returns before the if", "    y = a;\n    t = stop(a);\n    if (0) {\n      y = b;\n    }\n"
                                                    "    z = y;\n",
         true},
        {"a counted loop in the arm cut off", "    if (0) {\n      for (t = 0 : 1 : 3) {\n        y = a;\n      }\n    }\n    z = y;\n",
         false},
        {"a counted loop in the arm kept", "    if (1) {\n      for (t = 0 : 1 : 3) {\n        y = a;\n      }\n    } else {\n"
                                           "      y = b;\n    }\n    z = y;\n",
         false},
    };
    for (const keptchains::KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            keptchains::paddedScope("  fcn stop(in a: int32, out r: int32);\n",
                                    "f(in a: int32, in b: int32, in q: ptr<int32>, out y: int32, out z: int32)",
                                    "    local t: int32;\n", c.body);
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(fCtx, text);
        scope.findFcn("stop")->setNoReturn(true);
        Fcn* f = scope.findFcn("f");
        ASSERT_NE(f, nullptr);
        AnalysisManager m(fCtx);
        UseDef* before = handOver(m, f);
        ASSERT_EQ(AnalysisManager::useDefAtHand(f).get(), before);
        const std::uint64_t count = f->cfg()->modCount();
        {
            UseDefThroughBypass chains(f, keptchains::handOverParams());
            ASSERT_TRUE(chains.active());
            eliminateSimpleIfs(f->cfg(), nullptr, &chains);
        }
        EXPECT_NE(f->cfg()->modCount(), count); // an if went
        const bool kept = !AnalysisManager::useDefAtHand(f).isNull();
        EXPECT_EQ(kept, c.kept);
        if (kept)
            expectAsBuilt(f, before, chainlines::sortedDefsOf);
        m.fcnEnd(f);
    }
}

// Outside a manager, with nothing at hand or with chains of another kind, nothing is followed.
TEST_F(UseDefThroughBypassTest, NothingFollowedWithoutChainsThatServe) {
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(
        fCtx, "scope p {\n  fcn f(in a: int32, out y: int32) {\n    if (1) {\n      y = a;\n    }\n  }\n}\n");
    Fcn* f = scope.findFcn("f");
    ASSERT_NE(f, nullptr);
    {
        UseDefThroughBypass chains(f, keptchains::handOverParams());
        EXPECT_FALSE(chains.active());
    }
    AnalysisManager m(fCtx);
    m.fcnBegin(f);
    {
        UseDefThroughBypass chains(f, keptchains::handOverParams());
        EXPECT_FALSE(chains.active());
    }
    // Chains by whole variable do not answer a request by access path.
    UseDefParams whole(UseDefParams::UseDefChains, UseDefParams::WholeVarMode, 1024, false);
    Ref<UseDef> built = AnalysisManager::getUseDef(f, f->cfg()->pool(), whole);
    ASSERT_FALSE(built.isNull());
    ASSERT_FALSE(AnalysisManager::useDefAtHand(f).isNull());
    UseDefThroughBypass chains(f, keptchains::handOverParams());
    EXPECT_FALSE(chains.active());
    m.fcnEnd(f);
}

} // namespace
