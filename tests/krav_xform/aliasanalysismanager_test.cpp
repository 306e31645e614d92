// The alias analysis manager on IR text: its queries on pointer fixtures, when update recomputes,
// the alias-safe flags it writes and withdraws, and its DOT file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "alias_fixture.hpp"
#include "krav_xform/analysis/aliasanalysis/aliasanalysismanager.hpp"
#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "voxr/base/assert.hpp"

namespace {

using namespace CG;
using aliastest::AliasText;

class ManagerText : public AliasText {
  protected:
    void TearDown() override {
        AliasAnalysisManager::destroyAliasAnalysisManager(fCtx);
        AliasText::TearDown();
    }
    AliasAnalysisManager* make() { return AliasAnalysisManager::createAliasAnalysisManager(fCtx); }
    AliasAnalysisManager* manager() const { return fCtx->aliasAnalysisManager(); }
    AliasTypePtr typeOf(const char* aFcn, const char* aVar) {
        return manager()->getAliasTypeManager()->getAliasType(var(aVar, fcn(aFcn)));
    }
    // "f.p" names the variable p of f.
    AliasTypePtr typeOf(const std::string& aQualified) {
        const std::size_t dot = aQualified.find('.');
        return typeOf(aQualified.substr(0, dot).c_str(), aQualified.substr(dot + 1).c_str());
    }
    bool safe(const char* aFcn, const char* aVar) const { return var(aVar, fcn(aFcn))->isAliasSafe(); }
};

const char* const kCallee = "  fcn take(in x: ptr<int32>, in y: ptr<int32>, out s: int32) { s = *x + *y; }\n";

TEST_F(ManagerText, QueriesOnPointerFixtures) {
    struct Case {
        const char* name;
        const char* body;
        std::vector<const char*> pointsTo; // "f.p->f.a" among kNames
        std::vector<const char*> aliases;  // "f.p~f.q", first before second in kNames
        std::vector<const char*> hasAlias;
        bool checkHas = true; // hasAlias may depend on the order the constraints are met in
    };
    const std::vector<std::string> names = {"f.p", "f.q", "f.pp", "f.a", "f.b", "take.x", "take.y"};
    const Case cases[] = {
        {"two addresses of one variable", "p = &a; q = &a;", {"f.p->f.a", "f.q->f.a"}, {"f.p~f.p", "f.p~f.q", "f.q~f.q"}, {}},
        {"addresses of two variables", "p = &a; q = &b;", {"f.p->f.a", "f.q->f.b"}, {"f.p~f.p", "f.q~f.q"}, {}},
        {"copy", "p = &a; q = p;", {"f.p->f.a", "f.q->f.a"}, {"f.p~f.p", "f.p~f.q", "f.q~f.q"}, {}},
        {"load through a pointer to a pointer",
         "p = &a; pp = &p; q = *pp;",
         {"f.p->f.a", "f.q->f.a", "f.pp->f.p"},
         {"f.p~f.p", "f.p~f.q", "f.q~f.q", "f.pp~f.pp"},
         {},
         false},
        {"store through a pointer to a pointer",
         "pp = &p; *pp = &b;",
         {"f.pp->f.p", "f.p->f.b"},
         {"f.p~f.p", "f.pp~f.pp"},
         {}},
        {"formals of an analysed callee",
         "n = take(&a, &b);",
         {"take.x->f.a", "take.y->f.b"},
         {"take.x~take.x", "take.y~take.y"},
         {}},
        {"one variable to both formals",
         "n = take(&a, &a);",
         {"take.x->f.a", "take.y->f.a"},
         {"take.x~take.x", "take.x~take.y", "take.y~take.y"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parse(std::string("scope s {\n") + kCallee +
              "  fcn f(out n: int32) {\n    local a: int32;\n    local b: int32;\n    local p: ptr<int32>;\n"
              "    local q: ptr<int32>;\n    local pp: ptr<ptr<int32>>;\n    " +
              c.body + "\n  }\n}\n");
        make();
        ASSERT_TRUE(manager()->hasResult());
        const auto strategy = manager()->getStrategy();
        std::vector<std::string> pointsTo, aliases, has;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (strategy->hasAlias(typeOf(names[i])))
                has.push_back(names[i]);
            for (std::size_t j = 0; j < names.size(); ++j) {
                if (strategy->isPointingTo(typeOf(names[i]), typeOf(names[j])))
                    pointsTo.push_back(names[i] + "->" + names[j]);
                const bool alias = strategy->areAliases(typeOf(names[i]), typeOf(names[j]));
                EXPECT_EQ(alias, strategy->areAliases(typeOf(names[j]), typeOf(names[i])));
                if (j >= i && alias)
                    aliases.push_back(names[i] + "~" + names[j]);
            }
        }
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        auto want = [&](const std::vector<const char*>& v) { return sorted({v.begin(), v.end()}); };
        EXPECT_EQ(sorted(pointsTo), want(c.pointsTo));
        EXPECT_EQ(sorted(aliases), want(c.aliases));
        if (c.checkHas) {
            EXPECT_EQ(sorted(has), want(c.hasAlias));
        }
        AliasAnalysisManager::destroyAliasAnalysisManager(fCtx);
        cg_scope_destroy(fScope);
    }
}

const char* const kTwoFcns = "scope s {\n"
                             "  fcn f(in k: int32, out r: int32) {\n"
                             "    local a: int32;\n"
                             "    local p: ptr<int32>;\n"
                             "    p = &a;\n"
                             "    *p = k;\n"
                             "    r = a;\n"
                             "  }\n"
                             "  fcn g(in k: int32, out r: int32) { r = k + 1; }\n"
                             "}\n";

TEST_F(ManagerText, UpdateRecomputesOnlyAfterAChange) {
    parse(kTwoFcns);
    make();
    ASSERT_TRUE(manager()->hasResult());
    EXPECT_EQ(manager()->numComputations(), 1);
    // Nothing changed: no recomputation and no flag written (a flag write is an edit of the context).
    const std::uint64_t edits = fCtx->sharedEdits();
    const std::uint64_t countG = fcn("g")->cfg()->modCount();
    manager()->update(fCtx->globalScope());
    EXPECT_EQ(manager()->numComputations(), 1);
    EXPECT_EQ(fCtx->sharedEdits(), edits);
    EXPECT_EQ(fcn("g")->cfg()->modCount(), countG);
    // One graph changes: one recomputation, after which the result holds again.
    Node* stmt = fcn("g")->cfg()->firstNode();
    fcn("g")->cfg()->touch();
    (void)stmt;
    manager()->update(fCtx->globalScope());
    EXPECT_EQ(manager()->numComputations(), 2);
    manager()->update(fCtx->globalScope());
    EXPECT_EQ(manager()->numComputations(), 2);
    // A new function with a core graph makes it invalid.
    Scope* first = fScope;
    parse("scope t { fcn h(in k: int32, out r: int32) { r = k; } }");
    manager()->update(fCtx->globalScope());
    EXPECT_EQ(manager()->numComputations(), 3);
    EXPECT_TRUE(safe("h", "k"));
    manager()->update(fCtx->globalScope());
    EXPECT_EQ(manager()->numComputations(), 3);
    // The other scope is not looked at when asked about this one.
    manager()->update(first);
    EXPECT_EQ(manager()->numComputations(), 3);
    // A second manager for the context is refused.
    AssertionRecorder recorder;
    EXPECT_EQ(AliasAnalysisManager::createAliasAnalysisManager(fCtx), manager());
    EXPECT_TRUE(recorder.contains("dom_core/analysis/aliasanalysis/aliasanalysismanager", 30,
                                  "aCtx->aliasAnalysisManager() == nullptr"));
}

TEST_F(ManagerText, FailedRunsWriteNoFlagAndStayWithoutResult) {
    parse(kTwoFcns);
    Scope* first = fScope;
    make();
    ASSERT_TRUE(manager()->hasResult());
    EXPECT_TRUE(safe("g", "k"));
    EXPECT_TRUE(safe("f", "k"));
    EXPECT_FALSE(safe("f", "a"));
    // A function with a store through a loaded pointer appears: gathering fails, and the flags the
    // manager set are taken back.
    parse("scope t { fcn bad(in ppp: ptr<ptr<ptr<int32>>>, in p: ptr<int32>) { **ppp = p; } }");
    Scope* bad = fScope;
    manager()->update(fCtx->globalScope());
    EXPECT_FALSE(manager()->hasResult());
    EXPECT_EQ(manager()->numComputations(), 2);
    fScope = first; // lookups by name

    EXPECT_FALSE(safe("f", "k"));
    EXPECT_FALSE(safe("g", "k"));
    // Without a change no new attempt; the gathered functions' counts did not make it valid.
    manager()->update(fCtx->globalScope());
    EXPECT_EQ(manager()->numComputations(), 2);
    EXPECT_FALSE(manager()->hasResult());
    // The IR changes (the bad function goes): a new attempt, a result and flags again.
    cg_scope_destroy(bad);
    manager()->update(fCtx->globalScope());
    EXPECT_TRUE(manager()->hasResult());
    EXPECT_EQ(manager()->numComputations(), 3);
    EXPECT_TRUE(safe("f", "k"));
    AliasAnalysisManager::destroyAliasAnalysisManager(fCtx);
    cg_scope_destroy(fScope);

    // A store through a loaded pointer from the start: no flag at all.
    parse("scope s {\n"
          "  fcn ok(in k: int32, out r: int32) { local x: int32; x = k; r = x; }\n"
          "  fcn bad(in ppp: ptr<ptr<ptr<int32>>>, in p: ptr<int32>) { **ppp = p; }\n"
          "}\n");
    const std::uint64_t edits = fCtx->sharedEdits();
    make();
    EXPECT_FALSE(manager()->hasResult());
    EXPECT_FALSE(safe("ok", "x"));
    EXPECT_FALSE(safe("ok", "k"));
    EXPECT_EQ(fCtx->sharedEdits(), edits);
}

TEST_F(ManagerText, AliasSafeFlagRules) {
    parse("scope s {\n"
          "  global G: int32;\n"
          "  global GP: ptr<int32>;\n"
          "  fcn keeps(in x: ptr<int32>);\n"
          "  fcn drops(in x: ptr<int32>);\n"
          "  fcn reads(in x: ptr<int32>, out s: int32) { s = *x; }\n"
          "  fcn f(in k: int32, out r: int32) {\n"
          "    local plain: int32;\n"
          "    local late: int32;\n"
          "    local kept: int32;\n"
          "    local flagged: int32 [aliased];\n"
          "    local toAnalysed: int32;\n"
          "    local toDropper: int32;\n"
          "    local other: int32;\n"
          "    plain = k;\n"
          "    late = 1;\n"
          "    kept = 2;\n"
          "    keeps(&late);\n"
          "    late = 3;\n"
          "    flagged = 4;\n"
          "    toAnalysed = 5;\n"
          "    r = reads(&toAnalysed);\n"
          "    toDropper = 6;\n"
          "    drops(&toDropper);\n"
          "    G = r;\n"
          "    GP = &other;\n"
          "    r = plain + late + kept + flagged + toDropper + G;\n"
          "  }\n"
          "}\n");
    fcn("keeps")->setStoreAddr(true);
    fcn("f")->cfg()->touch();
    make();
    ASSERT_TRUE(manager()->hasResult());
    struct Case {
        const char* fcn;
        const char* var;
        bool safe;
    };
    const Case cases[] = {
        {"f", "plain", true},
        // Seen first unflagged, then handed to a prototype that keeps addresses: cleared, and the later
        // use does not set it back.
        {"f", "late", false},
        {"f", "kept", true},
        {"f", "flagged", false},
        {"f", "toAnalysed", true},
        {"f", "toDropper", true},
        {"f", "k", true},
        {"f", "r", true},
        // Globals never; a global pointer in the function reaching a variable of it clears both.
        {"f", "G", false},
        {"f", "GP", false},
        {"f", "other", false},
        {"reads", "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fcn) + "." + c.var);
        EXPECT_EQ(safe(c.fcn, c.var), c.safe);
    }
}

TEST_F(ManagerText, PointersThatShareMemoryLoseTheFlag) {
    parse("scope s {\n"
          "  global G: int32;\n"
          "  fcn two(in x: ptr<int32>, in y: ptr<int32>, out s: int32) { *x = 1; s = *y; }\n"
          "  fcn glob(in x: ptr<int32>, out s: int32) { *x = 1; s = G; }\n"
          "  fcn other(in x: ptr<int32>, out s: int32) { *x = 1; s = 2; }\n"
          "  fcn f(out r: int32) {\n"
          "    local a: int32;\n"
          "    local b: int32;\n"
          "    r = two(&a, &a) + glob(&G) + other(&b);\n"
          "  }\n"
          "}\n");
    make();
    ASSERT_TRUE(manager()->hasResult());
    // Both formals reach a: a shared node. x of glob reaches a global glob reads. x of other reaches
    // only a local of f.
    EXPECT_FALSE(safe("two", "x"));
    EXPECT_FALSE(safe("two", "y"));
    EXPECT_FALSE(safe("glob", "x"));
    EXPECT_TRUE(safe("other", "x"));
    EXPECT_FALSE(var("G")->isAliasSafe());
}

TEST_F(ManagerText, DotFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("krav_aam_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    parse(kTwoFcns);
    make();
    manager()->dumpDot((dir / "m_").string());
    std::ifstream in(dir / "m_pointingToDAG.dot");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "digraph G {");
    EXPECT_EQ(second, "compound=true;");
    fs::remove_all(dir);
}

} // namespace
