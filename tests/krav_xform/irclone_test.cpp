// Function cloning (an independent copy) and region cloning (a copy with open entry and exit).
#include <map>
#include <string>

#include "irutil_fixture.hpp"
#include "krav_xform/dom_core/utility/cg_fcn_clone.hpp"
#include "krav_xform/dom_core/utility/cg_region_clone.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/testing/tyxotesterinputs.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/var/var.hpp"

namespace {

using irutiltest::IrText;

// Only the first header "fcn aFrom(" is rewritten, which lets the printed texts of two functions
// with different names be compared. The parenthesis in the pattern keeps a longer name that merely
// starts with aFrom from matching. Text without such a header comes back unchanged.
std::string renamed(std::string aText, const std::string& aFrom, const std::string& aTo) {
    const std::string from = "fcn " + aFrom + "(";
    const std::size_t at = aText.find(from);
    if (at != std::string::npos)
        aText.replace(at, from.size(), "fcn " + aTo + "(");
    return aText;
}

// Calls are counted per source variable, so a variable reported twice shows up as a count of 2
// instead of being hidden by the map.
class Counting : public CG::VarCloneCallback {
  public:
    void onVarCloned(CG::Var* aOriginal, CG::Var* aClone) override {
        ++fCalls[aOriginal];
        EXPECT_NE(aOriginal, aClone);
    }
    std::map<CG::Var*, int> fCalls;
};

// Several tests depend on details of this text: "y = g;" is searched for literally, acc has to
// stay the second local, and the five variables besides the global are counted.
constexpr const char* kFcn =
    "scope s { global g: int32 = 7;\n fcn f(in x: int32, in n: int32, out y: int32) {\n"
    "  local i: int32;\n  local acc: int32 = 2;\n  if (x < 0) { y = -x; } else { y = g; }\n"
    "  switch (x) { case 1: { y = 10; } default: { y = 30; } }\n"
    "  for (i = 0 : 1 : n - 1) { acc = acc + i; }\n  y = y + acc;\n} }";

using FcnCloneTest = IrText;

TEST_F(FcnCloneTest, CopyPrintsLikeTheSourceAndIsIndependent) {
    CG::Fcn* f = read(kFcn);
    const std::string source = body(f);
    CG::Fcn* g = CG::Fcn::cast(CG::cg_fcn_clone(f, nullptr, "g", nullptr, nullptr));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->cfg(), f->cfg());
    // The name is the one expected difference, so the copy's header is renamed back to f before
    // the texts are compared.
    EXPECT_EQ(renamed(body(g), "g", "f"), source);
    // Editing the copy leaves the source's text as it was, and the other way round.
    CG::NodeFactory nf(g);
    g->cfg()->insertStmt(g->cfg()->startEdge(), nf.commentStmt("only in the copy"));
    // The first local, i, is renamed in the copy. If both functions shared the variable, k would
    // appear in the source's text as well.
    g->localScope()->head()->setName(fCtx->cgString("k"));
    EXPECT_EQ(body(f), source);
    // This snapshot is taken after the copy's own edits, so the last check reacts to the edit of
    // the source alone.
    const std::string copy = body(g);
    CG::NodeFactory nf2(f);
    f->cfg()->appendStmt(nf2.commentStmt("only in the source"));
    EXPECT_EQ(body(g), copy);
}

// The copy computes what the source computes: both run on the tester's candidate values of x (and a few
// loop counts, the candidates of n would loop for too long).
TEST_F(FcnCloneTest, CopyBehavesLikeTheSource) {
    // kFcn without its global: the interpreter does not take globals as constants.
    std::string text = kFcn;
    // The six characters of "y = g;" give way to the global's initial value, 7. The search has to
    // succeed, because std::string::replace throws when it is given npos as its position.
    text.replace(text.find("y = g;"), 6, "y = 7;");
    CG::Fcn* f = read(text);
    CG::Fcn* g = CG::Fcn::cast(CG::cg_fcn_clone(f, nullptr, "g", nullptr, nullptr));
    ASSERT_NE(g, nullptr);
    CG::ConstFactory consts(fCtx);
    MemPool* pool = cg_ctx_pool(fCtx);
    const std::vector<CG::Const*> xs = CG::TyxoTesterInputs::constInputs(f->inputType(0));
    ASSERT_FALSE(xs.empty());
    int runs = 0;
    // With x = 1 and n = 5, for example, the switch sets y to 10, the loop brings acc to 2 + 0 + 1
    // + 2 + 3 + 4 = 12, and both functions have to deliver 22.
    for (CG::Const* x : xs)
        for (int n : {0, 1, 5}) {
            // The list holds the two inputs in the order of their declaration, x and then n. The
            // output y is not passed; it comes back as the result of the run.
            CG::InterpTools::Args args(pool, 2);
            args[0] = x;
            args[1] = consts.signedInt32Const(n);
            CG::Const* before = nullptr;
            CG::Const* after = nullptr;
            try {
                before = CG::InterpTools::runInterpreterThrowErrors(f, &args);
                after = CG::InterpTools::runInterpreterThrowErrors(g, &args);
            } catch (const CGI::InterpError& e) {
                // FAIL leaves the test at once, and the message names the x that led to the error.
                FAIL() << "interpreter error " << e.key() << " at x = " << CG::ConstTools::constToNative<std::int64_t>(CG::QuasiNumericConst::cast(x));
            }
            ASSERT_NE(before, nullptr);
            ASSERT_NE(after, nullptr);
            // The numbers are compared, not the pointers, so the two runs may deliver different
            // constant objects.
            EXPECT_TRUE(CG::ConstTools::representsSameNumber(before, after)) << "n = " << n;
            ++runs;
        }
    EXPECT_EQ(runs, static_cast<int>(xs.size()) * 3);
}

TEST_F(FcnCloneTest, NodesAndVariablesAreCopiesGlobalsAndInitialValuesAreShared) {
    CG::Fcn* f = read(kFcn);
    // The cloner object is used directly here because its mapping from source nodes and variables
    // to their copies is queried below.
    CG::FcnClone cloner(f, nullptr, nullptr, nullptr);
    CG::Fcn* g = cloner.cloneFcn("");
    EXPECT_STREQ(g->name(), f->name());
    EXPECT_EQ(g->scope(), f->scope());
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        CG::Node* copy = cloner.get_cloned_node(n);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->cfg(), g->cfg());
        if (CG::VarExpr* v = CG::VarExpr::cast(n)) {
            CG::Var* cv = CG::VarExpr::cast(copy)->var();
            // Parameters and locals belong to the function and must lead to their copies. The
            // global lives in the surrounding scope, so an expression in the copy keeps referring
            // to the very same variable.
            if (f->isLocalVar(v->var()) || f->isIoVar(v->var()))
                EXPECT_EQ(cv, cloner.getClonedVar(v->var()));
            else
                EXPECT_EQ(cv, v->var()); // the global
        }
    }
    // The locals are linked in declaration order, i and then acc. acc is picked because it is the
    // one with an initial value.
    CG::Var* acc = static_cast<CG::Var*>(f->localScope()->head()->next());
    ASSERT_NE(cloner.getClonedVar(acc), nullptr);
    EXPECT_NE(cloner.getClonedVar(acc), acc);
    // This compares pointers: the variable is new, but its initial value is the same constant
    // object.
    EXPECT_EQ(cloner.getClonedVar(acc)->initialValue(), acc->initialValue());
}

TEST_F(FcnCloneTest, CallbackOncePerClonedVariable) {
    CG::Fcn* f = read(kFcn);
    Counting calls;
    CG::cg_fcn_clone(f, nullptr, "g", nullptr, &calls);
    EXPECT_EQ(calls.fCalls.size(), 5u); // x, n, y, i, acc
    // The body mentions these variables several times, yet the callback must come once for each
    // variable and not once for each use.
    for (auto& [var, count] : calls.fCalls)
        EXPECT_EQ(count, 1) << var->name();
}

TEST_F(FcnCloneTest, NestedFunctionInAClonedScopeIsReported) {
    CG::Fcn* f = read("scope s { fcn f(out y: int32) { y = 1; } fcn h(out z: int32) { z = 2; } }");
    // A function constant placed among f's locals cannot be copied.
    CG::Symbol* hs = CG::tyxoTest::IrScope(fScope).findFcn("h");
    // The symbol is moved: it is taken out of the outer scope before it is appended to f's locals,
    // and the last two lines of the test undo this in the same way.
    fScope->remove(hs);
    f->localScope()->append(hs);
    CG::AssertionRecorder rec;
    CG::FcnClone cloner(f, fScope, nullptr, nullptr);
    cloner.cloneFcn("g");
    // The recorded text is the condition that failed, so rewording that condition in the cloner
    // means changing this string too.
    EXPECT_TRUE(rec.contains("cg_cast<Fcn>(symbol) == 0"));
    f->localScope()->remove(hs);
    fScope->append(hs);
}

TEST_F(FcnCloneTest, CopyIntoAGraphReplacesWhatItHeld) {
    CG::Fcn* f =
        read("scope s { fcn f(in x: int32, out y: int32) { y = x; } fcn h(out z: int32) { z = 2; } }");
    CG::Fcn* h = CG::tyxoTest::IrScope(fScope).findFcn("h");
    CG::FcnClone cloner(f, nullptr, nullptr, nullptr);
    // The graph passed in is h's own, and it is also what comes back. If h's statement z = 2 had
    // survived, the count below would find two assignments instead of one.
    CG::Cfg* cfg = cloner.cloneCfg(h->cfg());
    EXPECT_EQ(cfg, h->cfg());
    EXPECT_EQ(cfg->numNodes(), f->cfg()->numNodes());
    EXPECT_EQ(countOp(cfg, CG::CORE_ASSIGN), 1);
    // One statement lies between start and end, so two successor steps from the start must arrive
    // at the end.
    EXPECT_EQ(cfg->start()->succ()->succ(), cfg->end());
}

TEST_F(FcnCloneTest, BannerBecomesCommentStatements) {
    CG::Fcn* f = read("scope s { fcn f(out y: int32) { y = 1; } }");
    CG::FcnClone none(f, nullptr, nullptr, nullptr);
    // Given no target graph, the cloner delivers a new one that is not attached to a function
    // here, so the test has to destroy it itself.
    CG::Cfg* plain = none.cloneCfg(nullptr);
    none.replicateFcnBanner(plain);
    EXPECT_EQ(countOp(plain, CG::CORE_COMMENT), 0);
    CG::Cfg::destroy(plain);

    f->setBanner(fCtx->cgString("first line\nsecond line"));
    CG::FcnClone cloner(f, nullptr, nullptr, nullptr);
    CG::Cfg* cfg = cloner.cloneCfg(nullptr);
    cloner.replicateFcnBanner(cfg);
    // Each line of the banner becomes a statement of its own: two lines, two comments.
    EXPECT_EQ(countOp(cfg, CG::CORE_COMMENT), 2);
    // The banner has to come before the copied body, directly after the start node.
    CG::Node* first = cfg->start()->succ();
    ASSERT_TRUE(CG::CommentStmt::isa(first));
    CG::Cfg::destroy(cfg);
}

// ---------------------------------------------------------------- regions

class RegionCloneTest : public IrText {
  protected:
    // The statements of a straight-line body, in order.
    std::vector<CG::Stmt*> stmts(CG::Fcn* aFcn) {
        std::vector<CG::Stmt*> out;
        // The walk follows one successor per statement, which is why it suits straight-line bodies
        // only. The null check ends it when the chain breaks off before the end node.
        for (CG::Stmt* s = aFcn->cfg()->start()->succ(); s && s != aFcn->cfg()->end(); s = s->succ())
            out.push_back(s);
        return out;
    }
};

// In the tests below s[0] is t = x + 1, s[1] is y = t * 2 and s[2] is y = y - x.
constexpr const char* kLine =
    "scope s { fcn f(in x: int32, out y: int32) {\n  local t: int32;\n  t = x + 1;\n"
    "  y = t * 2;\n  y = y - x;\n} }";

TEST_F(RegionCloneTest, OneStatementCopiesItsTreesWithNoEdges) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    ASSERT_EQ(s.size(), 3u);
    MemPool* pool = f->cfg()->pool();
    CG::SESERegion source(pool);
    // Entry and exit are the same statement, left through its out edge 0. The call to compute then
    // collects the nodes, including the expression trees below the statement.
    source.init(s[1], s[1], 0);
    source.compute();
    EXPECT_EQ(source.nodes().get(0), s[1]);
    CG::SESERegion target(pool);
    CG::RegionClone cloner(f->cfg(), CG::RegionClone::DropMap);
    cloner.cloneRegion(source, target);
    ASSERT_EQ(target.nodes().size(), source.nodes().size());
    EXPECT_EQ(target.entry(), target.exit());
    EXPECT_NE(target.entry(), s[1]);
    EXPECT_EQ(target.entry()->inEdge(0), nullptr);
    EXPECT_EQ(target.entry()->outEdge(0), nullptr);
    EXPECT_EQ(target.exitIndex(), 0);
    // Source and copy list their nodes in the same order, so they can be compared index by index.
    for (int i = 0; i < target.nodes().size(); ++i) {
        EXPECT_FALSE(source.contains(target.nodes().get(i)));
        EXPECT_EQ(target.nodes().get(i)->op(), source.nodes().get(i)->op());
    }
}

TEST_F(RegionCloneTest, CopyHasOpenEntryAndExitAndPastesElsewhere) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    CG::Cfg* cfg = f->cfg();
    // This region is given by its boundary edges: the one into s[0] and the one out of s[1]. It
    // therefore covers the first two statements and the edge between them.
    CG::SESERegion source(cfg->pool(), s[0]->inEdge(0), s[1]->outEdge(0));
    source.compute();
    CG::SESERegion target(cfg->pool());
    CG::RegionClone cloner(cfg, CG::RegionClone::DropMap);
    cloner.cloneRegion(source, target);
    // The edge inside the region is copied; the ones into and out of it are not.
    ASSERT_NE(target.entry()->outEdge(0), nullptr);
    EXPECT_EQ(target.entry()->outEdge(0)->dst(), target.exit());
    EXPECT_EQ(target.entry()->inEdge(0), nullptr);
    EXPECT_EQ(target.exit()->outEdge(target.exitIndex()), nullptr);
    // Pasted after the last statement, the copy runs the two statements again.
    CG::Edge* last = cfg->endEdge();
    CG::Stmt* end = cfg->end();
    // The edge that led from the last statement to the end now leads into the copy. The copy's
    // open exit must then be connected to the end, or the path would stop there.
    cfg->redirectDst(last, target.entry(), 0);
    cfg->connect(target.exit(), target.exitIndex(), end, 0);
    const std::string text = body(f);
    EXPECT_NE(text.find("y = y - x;\n    t = x + 1;\n    y = t * 2;\n  }"), std::string::npos) << text;
}

TEST_F(RegionCloneTest, TwoCopiesAreIndependentAndAKeptMapBlocksTheNext) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    CG::Cfg* cfg = f->cfg();
    CG::SESERegion source(cfg->pool());
    source.init(s[0], s[2], 0);
    source.compute();
    CG::SESERegion a(cfg->pool()), b(cfg->pool());
    CG::RegionClone dropping(cfg, CG::RegionClone::DropMap);
    dropping.cloneRegion(source, a);
    dropping.cloneRegion(source, b);
    // With DropMap the mapping is gone once a copy is finished, which is what allows the same
    // cloner to run a second time.
    EXPECT_EQ(dropping.get_cloned_object(s[0]), nullptr);
    for (int i = 0; i < a.nodes().size(); ++i)
        EXPECT_FALSE(b.contains(a.nodes().get(i)));

    // KeepMap leaves the mapping available for lookups after the copy. The price is that another
    // cloneRegion on this cloner trips the assertion and leaves its target empty.
    CG::RegionClone keeping(cfg, CG::RegionClone::KeepMap);
    CG::SESERegion c(cfg->pool()), d(cfg->pool());
    keeping.cloneRegion(source, c);
    EXPECT_EQ(keeping.get_cloned_object(s[0]), c.entry());
    CG::AssertionRecorder rec;
    keeping.cloneRegion(source, d);
    EXPECT_TRUE(rec.contains("fPropClonedObj == 0"));
    EXPECT_EQ(d.nodes().size(), 0);
}

TEST_F(RegionCloneTest, OperandFromOutsideTheRegionIsCopiedNotDropped) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    CG::Cfg* cfg = f->cfg();
    // Only the statement itself, not its trees: its operand comes from outside the region.
    CG::SESERegion source(cfg->pool());
    source.init(s[0], s[0], 0);
    // Without a call to compute the region holds this one node, so the operands of the statement
    // are not part of it.
    source.addNode(s[0]);
    CG::SESERegion target(cfg->pool());
    CG::RegionClone cloner(cfg, CG::RegionClone::DropMap);
    cloner.cloneRegion(source, target);
    CG::Stmt* copy = target.entry();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->inData(0), nullptr);
    // The copy needs an operand node of its own: sharing the source's node would tie the two
    // statements together, and a null would lose the operand.
    EXPECT_NE(copy->inData(0), s[0]->inData(0));
    EXPECT_EQ(copy->inData(0)->op(), s[0]->inData(0)->op());
}

} // namespace
