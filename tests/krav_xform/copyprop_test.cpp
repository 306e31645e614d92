// Copy propagation on functions written as IR text: which reads take the copy's source and how many,
// what blocks a replacement (a copy that no longer holds, two definitions, an address given to a call,
// a store through a pointer, the excluded set, the predicate), the fold-disabling tag on reads whose
// copy is ambiguous, the naming of temporaries, and that every case still computes what it did.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/optimization/cg_copy_propagation.hpp"
#include "krav_xform/dom_core/optimization/disablefoldtag.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/var/var.hpp"

#include "stmtlines.hpp"

namespace {

using namespace CG;

const char* const kCallees = "  fcn g(in a: ptr<int32>, out r: int32) {\n    *a = *a + 1;\n    r = *a;\n  }\n";

std::string program(const std::string& aParams, const std::string& aBody) {
    return std::string("scope p {\n") + kCallees + "  fcn f(" + aParams + ") {\n" + aBody + "  }\n}\n";
}

using stmtlines::statements;

struct CopyCase {
    const char* name;
    const char* params;
    const char* body;
    int replaced;
    std::vector<std::string> after; // the statements after the pass
};

const CopyCase kCases[] = {
    {"ChainCollapsesOntoTheFirstSource", "in y: int32, out w: int32",
     "    local x: int32;\n    local z: int32;\n    x = y;\n    z = x;\n    w = z;\n", 2,
     {"x = y;", "z = y;", "w = y;"}},
    {"ReadInsideAnExpression", "in y: int32, out r: int32",
     "    local x: int32;\n    local z: int32;\n    x = y;\n    z = x + 1;\n    r = z;\n", 1,
     {"x = y;", "z = y + 1;", "r = z;"}},
    {"SourceWrittenAfterTheCopy", "in y: int32, out r: int32", "    local x: int32;\n    x = y;\n    y = 5;\n    r = x;\n",
     0, {"x = y;", "y = 5;", "r = x;"}},
    {"TwoDefinitionsReachTheRead", "in y: int32, in b: bool, out r: int32",
     "    local x: int32;\n    x = y;\n    if (b) {\n      x = 3;\n    }\n    r = x;\n", 0,
     {"x = y;", "if (b) {", "x = 3;", "r = x;"}},
    {"CopyHoldsOnBothArms", "in y: int32, in b: bool, out r: int32",
     "    local x: int32;\n    local t: int32;\n    x = y;\n    if (b) {\n      t = 1;\n    } else {\n      t = 2;\n"
     "    }\n    r = x + t;\n",
     1, {"x = y;", "if (b) {", "t = 1;", "} else {", "t = 2;", "r = y + t;"}},
    {"SourceWrittenOnOneArm", "in y: int32, in b: bool, out r: int32",
     "    local x: int32;\n    x = y;\n    if (b) {\n      y = y + 1;\n    }\n    r = x + y;\n", 0,
     {"x = y;", "if (b) {", "y = y + 1;", "r = x + y;"}},
    {"LoopThatLeavesTheSourceAlone", "in y: int32, out r: int32",
     "    local x: int32;\n    local t: int32;\n    local i: int32;\n    x = y;\n    t = 0;\n"
     "    for (i = 1 : 1 : 3) {\n      t = t + x;\n    }\n    r = x + t;\n",
     2, {"x = y;", "t = 0;", "for (i = 1 : 1 : 3) {", "t = t + y;", "r = y + t;"}},
    {"LoopThatWritesTheSource", "in y: int32, out r: int32",
     "    local x: int32;\n    local t: int32;\n    local i: int32;\n    x = y;\n    t = 0;\n"
     "    for (i = 1 : 1 : 3) {\n      t = t + x;\n      y = y + 1;\n    }\n    r = x + t;\n",
     0, {"x = y;", "t = 0;", "for (i = 1 : 1 : 3) {", "t = t + x;", "y = y + 1;", "r = x + t;"}},
    {"AddressGivenToACallIsNotReplaced", "in y: int32, out r: int32",
     "    local x: int32;\n    local t: int32;\n    x = y;\n    t = g(&x);\n    r = x + t;\n", 0,
     {"x = y;", "t = g(&x);", "r = x + t;"}},
    {"StoreThroughAPointerKillsTheCopy", "in c: int32, out r: int32",
     "    local y: int32;\n    local x: int32;\n    local p: ptr<int32>;\n    y = c;\n    p = &y;\n    x = y;\n"
     "    *p = 5;\n    r = x;\n",
     0, {"y = c;", "p = &y;", "x = y;", "*p = 5;", "r = x;"}},
    // The call gets y's address through p, so nothing in the call names y.
    {"CallWritingThroughAPointerKillsTheCopy", "in c: int32, out r: int32",
     "    local y: int32;\n    local x: int32;\n    local t: int32;\n    local p: ptr<int32>;\n    y = c + 1;\n"
     "    p = &y;\n    x = y;\n    t = g(p);\n    r = x + t;\n",
     0, {"y = c + 1;", "p = &y;", "x = y;", "t = g(p);", "r = x + t;"}},
    // The call beside the read may write y through p, so y cannot take x's place in that expression.
    {"AliasedSourceBesideACallThroughItsPointer", "in c: int32, out r: int32",
     "    local y: int32;\n    local x: int32;\n    local p: ptr<int32>;\n    y = c + 1;\n    p = &y;\n    x = y;\n"
     "    r = x + g(p);\n",
     0, {"y = c + 1;", "p = &y;", "x = y;", "r = x + g(p);"}},
    // x = y was made before the call wrote y; the copy y = c it resolves to still holds.
    {"CopyMadeBeforeTheCallStillHolds", "in c: int32, out r: int32",
     "    local y: int32;\n    local x: int32;\n    local t: int32;\n    y = c;\n    x = y;\n    t = g(&y);\n"
     "    r = x + t;\n",
     2, {"y = c;", "x = c;", "t = g(&y);", "r = c + t;"}},
    // One read has the copy as its one definition, the other has two: the first is replaced, and the copy
    // that read makes resolves to the first one where it is read.
    {"OneReadOfTheCopyAloneAndOneBesideAnother", "in y: int32, in b: bool, out r: int32",
     "    local x: int32;\n    local t: int32;\n    x = y;\n    t = x;\n    if (b) {\n      x = 3;\n    }\n"
     "    r = t + x;\n",
     2, {"x = y;", "t = y;", "if (b) {", "x = 3;", "r = y + x;"}},
    // The first read asked about comes a few statements after the copy, the next after its source was
    // written: each is answered where it stands in the walk.
    {"ReadBeforeAndAfterTheSourceIsWritten", "in y: int32, out r: int32",
     "    local x: int32;\n    local t: int32;\n    local u: int32;\n    x = y;\n    t = 1;\n    u = x + t;\n"
     "    y = 5;\n    r = x + u;\n",
     1, {"x = y;", "t = 1;", "u = y + t;", "y = 5;", "r = x + u;"}},
    {"NoCopyAtAll", "in y: int32, out r: int32", "    local x: int32;\n    x = y + 1;\n    r = x * 2;\n", 0,
     {"x = y + 1;", "r = x * 2;"}},
};

class CopyPropagationTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyPropagationTable, ReplacesExactlyTheReadsItMay) {
    const CopyCase& c = GetParam();
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, program(c.params, c.body));
        Fcn* f = s.findFcn("f");
        EXPECT_EQ(cg_copy_propagation(f, nullptr, nullptr), c.replaced);
        EXPECT_EQ(statements(f), c.after) << tyxoTest::IrFcn(f).tyxo();
    }
    cg_ctx_destroy(ctx);
}

// Inside a run, where the chains are kept both ways for the folding after it, the walk visits only the
// statements that read a copy's target: the same reads are replaced.
TEST_P(CopyPropagationTable, KeepingTheChainsReplacesTheSameReads) {
    const CopyCase& c = GetParam();
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, program(c.params, c.body));
        Fcn* f = s.findFcn("f");
        analysis::AnalysisManager manager(ctx);
        manager.fcnBegin(f);
        EXPECT_EQ(cg_copy_propagation_keeping_chains(f, nullptr, nullptr, nullptr, nullptr), c.replaced);
        EXPECT_EQ(statements(f), c.after) << tyxoTest::IrFcn(f).tyxo();
        manager.fcnEnd(f);
    }
    cg_ctx_destroy(ctx);
}

TEST_P(CopyPropagationTable, KeepsTheResult) {
    const CopyCase& c = GetParam();
    transform::CopyPropagation pass;
    TyxoTester tester(&pass, program(c.params, c.body), TyxoTester::Options(nullptr));
    EXPECT_TRUE(tester.transformIsSound()) << tester.mismatchInput() << "\n" << tester.after().tyxo();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CopyPropagationTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CopyCase>& aInfo) { return std::string(aInfo.param.name); });

struct CopyProp : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~CopyProp() override { cg_ctx_destroy(ctx); }
    tyxoTest::IrScope parse(const std::string& aParams, const std::string& aBody) {
        return tyxoTest::TextScope::parse(ctx, program(aParams, aBody));
    }
    static Var* local(Fcn* aFcn, const char* aName) { return cg_var(aFcn->localScope()->findByName(aName)); }
};

const char* const kChainParams = "in y: int32, out w: int32";
const char* const kChainBody = "    local x: int32;\n    local z: int32;\n    x = y;\n    z = x;\n    w = z;\n";

// A copy into an excluded variable is never used; the chain through it is cut there as well.
TEST_F(CopyProp, ExcludedTargetIsNotUsed) {
    tyxoTest::IrScope s = parse(kChainParams, kChainBody);
    Fcn* f = s.findFcn("f");
    ManagedCGPool pool(ctx);
    PtrSet* excluded = cg_set_create(pool);
    cg_set_insert(excluded, local(f, "x"));
    EXPECT_EQ(cg_copy_propagation(f, excluded, nullptr), 1);
    EXPECT_EQ(statements(f), (std::vector<std::string>{"x = y;", "z = x;", "w = x;"}));
    cg_set_destroy(excluded);
}

// The transform's constructor set is what it hands to the pass.
TEST_F(CopyProp, TransformPassesItsSet) {
    tyxoTest::IrScope s = parse(kChainParams, kChainBody);
    Fcn* f = s.findFcn("f");
    ManagedCGPool pool(ctx);
    PtrSet* excluded = cg_set_create(pool);
    cg_set_insert(excluded, local(f, "z"));
    transform::CopyPropagation pass(excluded);
    EXPECT_EQ(pass.name(), "CopyPropagation");
    pass.apply(f, DefaultServices());
    EXPECT_EQ(statements(f), (std::vector<std::string>{"x = y;", "z = y;", "w = z;"}));
    cg_set_destroy(excluded);
}

class RejectVar : public VarExprPredicate {
  public:
    RejectVar(const Var* aUse, const Var* aSource) : fUse(aUse), fSource(aSource) {}
    bool test(VarExpr* aExpr) const override { return aExpr->var() != fUse; }
    bool isSuitableRHSExprForCopy(VarExpr* aExpr) const override { return aExpr->var() != fSource; }

  private:
    const Var* fUse;
    const Var* fSource;
};

// The predicate decides per use, and separately per source of the copy.
TEST_F(CopyProp, PredicateChoosesUsesAndSources) {
    {
        tyxoTest::IrScope s = parse(kChainParams, kChainBody);
        Fcn* f = s.findFcn("f");
        RejectVar noReadOfZ(local(f, "z"), nullptr);
        EXPECT_EQ(cg_copy_propagation(f, nullptr, &noReadOfZ), 1);
        EXPECT_EQ(statements(f), (std::vector<std::string>{"x = y;", "z = y;", "w = z;"}));
    }
    {
        tyxoTest::IrScope s = parse(kChainParams, kChainBody);
        Fcn* f = s.findFcn("f");
        // z = x cannot read y, so it is no link of a chain: w = z reads x, the source of z = x.
        RejectVar noSourceY(nullptr, f->inputVar(0));
        EXPECT_EQ(cg_copy_propagation(f, nullptr, &noSourceY), 1);
        EXPECT_EQ(statements(f), (std::vector<std::string>{"x = y;", "z = x;", "w = x;"}));
    }
}

// A copy that reaches some read together with a write through a member is not trusted anywhere: the
// read it alone reaches keeps its variable and is tagged against folding.
TEST_F(CopyProp, AmbiguousCopyTagsItsReads) {
    tyxoTest::IrScope s = parse("in y: struct S {a: int32, b: int32}, in c: bool, out r: int32, out q: int32",
                                "    local x: struct S {a: int32, b: int32};\n    x = y;\n    q = x.b;\n"
                                "    if (c) {\n      *&x->a = 1;\n    }\n    r = x.a;\n");
    Fcn* f = s.findFcn("f");
    Var* x = local(f, "x");
    EXPECT_EQ(cg_copy_propagation(f, nullptr, nullptr), 0);
    EXPECT_EQ(statements(f),
              (std::vector<std::string>{"x = y;", "q = x.b;", "if (c) {", "*&x->a = 1;", "r = x.a;"}));
    int tagged = 0;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (VarExpr* v = VarExpr::cast(n))
            if (v->var() == x && hasDisableFoldTag(v)) {
                ++tagged;
                EXPECT_TRUE(MemberValExpr::isa(v->outData()->outData()));
                EXPECT_EQ(v->rootStmt()->inData(0)->inData(0)->numInData(), 0);
            }
    EXPECT_EQ(tagged, 1);
}

// The same when the other definition is made by a call that gets the variable's address; also inside a
// run keeping the chains, where the read of two definitions is met from the copy's uses.
TEST_F(CopyProp, CopyMeetingACallsWriteTagsItsReads) {
    for (const bool keeping : {false, true}) {
        SCOPED_TRACE(keeping ? "keeping the chains" : "plain");
        tyxoTest::IrScope s = parse("in y: int32, in c: bool, out r: int32, out q: int32",
                                    "    local x: int32;\n    local t: int32;\n    x = y;\n    q = x + 1;\n"
                                    "    if (c) {\n      t = g(&x);\n    }\n    r = x;\n");
        Fcn* f = s.findFcn("f");
        Var* x = local(f, "x");
        std::optional<analysis::AnalysisManager> manager;
        if (keeping) {
            manager.emplace(ctx);
            manager->fcnBegin(f);
        }
        EXPECT_EQ(keeping ? cg_copy_propagation_keeping_chains(f, nullptr, nullptr, nullptr, nullptr)
                          : cg_copy_propagation(f, nullptr, nullptr),
                  0);
        EXPECT_EQ(statements(f),
                  (std::vector<std::string>{"x = y;", "q = x + 1;", "if (c) {", "t = g(&x);", "r = x;"}));
        int tagged = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (VarExpr* v = VarExpr::cast(n))
                if (v->var() == x && hasDisableFoldTag(v)) {
                    ++tagged;
                    EXPECT_TRUE(AddExpr::isa(v->outData()->outData()));
                }
        EXPECT_EQ(tagged, 1);
        if (manager)
            manager->fcnEnd(f);
    }
}

// A nameless temporary that a named automatic variable copied takes that variable's name and origin.
TEST_F(CopyProp, NamelessTemporaryTakesTheName) {
    tyxoTest::IrScope s = parse("in c: int32, out r: int32",
                                "    local t: int32 [temp];\n    local x: int32 [auto];\n    t = c + 1;\n    x = t;\n"
                                "    r = x;\n");
    Fcn* f = s.findFcn("f");
    Var* t = local(f, "t");
    Var* x = local(f, "x");
    t->setName(nullptr);
    OriginTag::setOrigin(x, OriginTag::USER);
    EXPECT_EQ(cg_copy_propagation(f, nullptr, nullptr), 1);
    ASSERT_NE(t->name(), nullptr);
    EXPECT_STREQ(t->name(), "x");
    EXPECT_EQ(OriginTag::origin(t), OriginTag::USER);
}

// A named source keeps its own name.
TEST_F(CopyProp, NamedSourceKeepsItsName) {
    tyxoTest::IrScope s = parse("in c: int32, out r: int32",
                                "    local t: int32 [temp];\n    local x: int32 [auto];\n    t = c + 1;\n    x = t;\n"
                                "    r = x;\n");
    Fcn* f = s.findFcn("f");
    EXPECT_EQ(cg_copy_propagation(f, nullptr, nullptr), 1);
    EXPECT_STREQ(local(f, "t")->name(), "t");
    EXPECT_EQ(OriginTag::origin(local(f, "t")), OriginTag::GENERATED);
}

// Without any copy nothing is analysed and the graph is not compacted.
TEST_F(CopyProp, NoCopyMeansNoAnalysisAndNoCompaction) {
    tyxoTest::IrScope s = parse("in y: int32, out r: int32", "    local x: int32;\n    x = y + 1;\n    r = x * 2;\n");
    Fcn* f = s.findFcn("f");
    Node* marked = f->cfg()->createNode(CORE_CONST);
    marked->markForDeletion();
    CompileTimeEventLog& log = CompileTimeEventLog::instance();
    log.reset();
    log.setRecording(true);
    EXPECT_EQ(cg_copy_propagation(f, nullptr, nullptr), 0);
    log.setRecording(false);
    EXPECT_EQ(log.count(CT_EVENT_AVAIL), 0);
    bool stillThere = false;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        stillThere = stillThere || n == marked;
    EXPECT_TRUE(stillThere);
}

// A copy that no read has among its definitions is never asked about: no availability analysis is made
// for it, alone or inside a run that keeps the chains.
TEST_F(CopyProp, CopyReadNowhereMakesNoAnalysis) {
    CompileTimeEventLog& log = CompileTimeEventLog::instance();
    for (const bool keeping : {false, true}) {
        SCOPED_TRACE(keeping ? "keeping the chains" : "alone");
        tyxoTest::IrScope s =
            parse("in y: int32, out r: int32", "    local x: int32;\n    local t: int32;\n    x = y + 1;\n    t = x;\n    r = x * 2;\n");
        Fcn* f = s.findFcn("f");
        std::optional<analysis::AnalysisManager> manager;
        if (keeping) {
            manager.emplace(ctx);
            manager->fcnBegin(f);
        }
        log.reset();
        log.setRecording(true);
        EXPECT_EQ(keeping ? cg_copy_propagation_keeping_chains(f, nullptr, nullptr, nullptr, nullptr)
                          : cg_copy_propagation(f, nullptr, nullptr),
                  0);
        log.setRecording(false);
        EXPECT_EQ(log.count(CT_EVENT_AVAIL), 0);
        EXPECT_EQ(statements(f), (std::vector<std::string>{"x = y + 1;", "t = x;", "r = x * 2;"}));
        if (keeping)
            manager->fcnEnd(f);
    }
}

// Outside a run with its own manager the walk's two analyses share one alias analysis, and the pass
// leaves no manager behind; inside such a run it asks the run's manager, which stays installed.
TEST_F(CopyProp, AnalysesShareTheAliasAnalysisAndTheRunsManager) {
    CompileTimeEventLog& log = CompileTimeEventLog::instance();
    for (const bool runManager : {false, true}) {
        SCOPED_TRACE(runManager ? "run manager" : "no manager");
        tyxoTest::IrScope s = parse(kChainParams, kChainBody);
        Fcn* f = s.findFcn("f");
        std::optional<analysis::AnalysisManager> manager;
        if (runManager) {
            manager.emplace(ctx);
            manager->fcnBegin(f);
        }
        log.reset();
        log.setRecording(true);
        EXPECT_EQ(cg_copy_propagation(f, nullptr, nullptr), 2);
        log.setRecording(false);
        EXPECT_EQ(log.count(CT_EVENT_ALIAS), 1);
        EXPECT_EQ(statements(f), (std::vector<std::string>{"x = y;", "z = y;", "w = y;"}));
        EXPECT_EQ(ctx->fAnalysisManager, runManager ? &*manager : nullptr);
        if (runManager) {
            EXPECT_GT(manager->totalRequests(), 0u);
            manager->fcnEnd(f);
        }
    }
}

TEST_F(CopyProp, FunctionWithoutGraphAndScopeForm) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(
        ctx, "scope p {\n  fcn e(in a: int32, out r: int32);\n"
             "  fcn f(in y: int32, out w: int32) {\n    local x: int32;\n    local z: int32;\n    x = y;\n    z = x;\n"
             "    w = z;\n  }\n"
             "  fcn h(in y: int32, out w: int32) {\n    local x: int32;\n    x = y;\n    w = x;\n  }\n}\n");
    EXPECT_EQ(cg_copy_propagation(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cg_copy_propagation(s.findFcn("e"), nullptr, nullptr), 0);
    EXPECT_EQ(cg_copy_propagation_scope(nullptr), 0);
    EXPECT_EQ(cg_copy_propagation_scope(s.scope()), 3);
    EXPECT_EQ(cg_copy_propagation_scope(s.scope()), 0);
}

// The driver knows the pass by name and runs it like any other function pass.
TEST_F(CopyProp, RegisteredWithTheDriver) {
    tyxoTest::IrScope s = parse(kChainParams, kChainBody);
    driver::Driver d;
    ASSERT_TRUE(d.addFcnTransform("CopyPropagation", nullptr));
    struct Target : driver::ScopeTransformable {
        Scope* fScope;
        explicit Target(Scope* aScope) : fScope(aScope) {}
        Scope* getScope() override { return fScope; }
    } target(s.scope());
    d.execute(target, DefaultServices());
    EXPECT_EQ(statements(s.findFcn("f")), (std::vector<std::string>{"x = y;", "z = y;", "w = y;"}));
}

// The tag's operations: lazy registration, one tag per use, clearing, and the argument checks.
TEST(DisableFoldTag, SetHasAndClear) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, program("in y: int32, out r: int32", "    r = y;\n"));
        Fcn* f = s.findFcn("f");
        VarExpr* use = nullptr;
        for (Node* n = f->cfg()->firstNode(); n && !use; n = n->next())
            if (VarExpr::isa(n) && DerefExpr::isa(n->outData()))
                use = VarExpr::cast(n);
        ASSERT_NE(use, nullptr);
        EXPECT_FALSE(hasDisableFoldTag(use));
        EXPECT_FALSE(DisableFoldTag::categoryIsRegistered(ctx));
        clearDisableFoldTag(use);
        EXPECT_FALSE(DisableFoldTag::categoryIsRegistered(ctx));
        setDisableFoldTag(use);
        setDisableFoldTag(use);
        EXPECT_TRUE(hasDisableFoldTag(use));
        EXPECT_EQ(DisableFoldTag::numberOfTags(ctx), 1);
        clearDisableFoldTag(use);
        EXPECT_FALSE(hasDisableFoldTag(use));
        EXPECT_EQ(DisableFoldTag::numberOfTags(ctx), 0);
        setDisableFold(use);
        EXPECT_TRUE(hasDisableFold(use));
        clearDisableFold(use);
        EXPECT_FALSE(hasDisableFold(use));

        AssertionRecorder rec;
        setDisableFoldTag(nullptr);
        EXPECT_TRUE(rec.contains("e"));
        VarExpr* notAVar = reinterpret_cast<VarExpr*>(use->outData());
        EXPECT_FALSE(hasDisableFoldTag(notAVar));
        EXPECT_TRUE(rec.contains("VarExpr::isa(e)"));
    }
    cg_ctx_destroy(ctx);
}

} // namespace
