#pragma once
// The fixture of tests of chains kept through an edit: chains built and handed to a run's manager, a
// function long enough for the manager to keep them, and the check that kept chains are what a new
// build gives.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace keptchains {

// What the hand-over below claims the chains are.
inline CG::UseDefParams handOverParams() {
    return CG::UseDefParams(CG::UseDefParams::UseDefChains, CG::UseDefParams::AccessPathMode, 1024, false);
}

// A function's body and whether its chains should be kept through the edit.
struct KeptCase {
    const char* name;
    const char* body;
    bool kept;
};

// Chains are handed over only while they take less than half of their graph: this many copies of a
// plain statement make the function long enough for that.
inline std::string padding(const char* aLine) {
    std::string out;
    for (int i = 0; i < 400; ++i)
        out += aLine;
    return out;
}

// Scope p with aOthers, then fcn aSignature: aDecls and the lines of aBody that declare locals (they go
// before the statements), the padding, and the rest of aBody.
inline std::string paddedScope(const std::string& aOthers, const std::string& aSignature, std::string aDecls,
                               std::string aBody) {
    for (std::size_t at; (at = aBody.find("    local ")) != std::string::npos;) {
        const std::size_t end = aBody.find('\n', at) + 1;
        aDecls += aBody.substr(at, end - at);
        aBody.erase(at, end - at);
    }
    return "scope p {\n" + aOthers + "  fcn " + aSignature + " {\n" + aDecls + padding("    z = a;\n") + aBody +
           "  }\n}\n";
}

class KeptChainsTest : public ::testing::Test {
  protected:
    void SetUp() override { fCtx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(fCtx); }

    // Chains of aFcn built now and handed to the run's manager aManager (made current on aFcn).
    static CG::UseDef* handOver(CG::analysis::AnalysisManager& aManager, CG::Fcn* aFcn) {
        using namespace CG;
        aManager.setTakesHandOvers(true);
        aManager.fcnBegin(aFcn);
        MemPool* pool = analysis::AnalysisManager::handOverPool(aFcn);
        Ref<UseDef> handed(pool, new (pool) UseDef(aFcn, UseDefParams::UseDefChains, UseDefParams::AccessPathMode));
        handed->doit();
        UseDef* made = handed.get();
        analysis::AnalysisManager::handOverUseDef(aFcn, std::move(handed), handOverParams());
        return made;
    }

    // Chains at hand after the edit are the ones handed over, and aLines prints them as it prints a new
    // build of aFcn.
    template <typename Lines>
    static void expectAsBuilt(CG::Fcn* aFcn, const CG::UseDef* aBefore, Lines aLines) {
        using namespace CG;
        Ref<UseDef> kept = analysis::AnalysisManager::useDefAtHand(aFcn);
        ASSERT_FALSE(kept.isNull());
        EXPECT_EQ(kept.get(), aBefore);
        UseDef fresh(aFcn, UseDefParams::UseDefChains, UseDefParams::AccessPathMode);
        fresh.doit();
        EXPECT_EQ(aLines(aFcn, *kept), aLines(aFcn, fresh)) << tyxoTest::IrFcn(aFcn).tyxo();
    }

    CG_Ctx* fCtx = nullptr;
};

} // namespace keptchains
