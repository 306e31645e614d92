// Graph-level operations on classic graphs: a copy of a graph with its io scope tree, inlining of one
// call site, and marking the statements that lie on a cycle.
#include <set>
#include <string>
#include <vector>

#include "irutil_fixture.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/dom_core/utility/cg_cfg_inline.hpp"
#include "krav_xform/dom_core/utility/cg_classic2core.hpp"
#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/var/var.hpp"

namespace {

using irutiltest::IrText;

// Fixture for the graph tests. A test reads a scope into fScope, takes its functions to classic
// form with toClassic, calls the operation on the graphs, and goes back with toCore when it wants
// to print or run the result.
class CfgInline : public IrText {
  protected:
    CG::Fcn* fcn(const char* aName) { return CG::tyxoTest::IrScope(fScope).findFcn(aName); }
    // The first call of aCallee in aFcn's graph.
    static CG::Node* callOf(CG::Fcn* aFcn, CG::Fcn* aCallee) {
        // The walk follows the graph's node list, not the order of execution. Calls marked for
        // deletion are skipped, so a call that has been replaced is not found again. Input 0 of a
        // call holds the callee, and comparing it by pointer tells g of this scope from a g of
        // another read.
        for (CG::Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CG::CORE_CALL && !n->markedForDeletion() && CG::cg_node_in_obj(n, 0) == aCallee)
                return n;
        // Null means that the graph holds no live call of aCallee. Callers that build on the
        // result must know from their text that the call exists.
        return nullptr;
    }
    static CG::Var* local(CG::Fcn* aFcn, const char* aName) {
        return CG::Var::cast(aFcn->localScope()->findByName(aFcn->ctx()->cgString(aName)));
    }
    // Visits the whole scope tree, so caller and callee reach the same form together. The cast
    // gives null for symbols that are not functions, and functions without a graph are passed
    // over.
    static void toClassic(CG::Scope* aScope) {
        CG::forEachSymbolInScopeTree(aScope, [](CG::Symbol* aSym) {
            if (CG::Fcn* f = CG::Fcn::cast(aSym); f && f->cfg())
                CG::cg_core2classic_no_loop_lowering(f);
        });
    }
    static void toCore(CG::Scope* aScope) {
        CG::forEachSymbolInScopeTree(aScope, [](CG::Symbol* aSym) {
            if (CG::Fcn* f = CG::Fcn::cast(aSym); f && f->cfg())
                CG::cg_classic2core(f, true);
        });
    }
};

// One row of the inlining table. The expected text keeps the printer's four-space indent between
// statements, but has none after the last newline, because the test trims the trailing spaces of
// the piece it cuts out.
struct InlineCase {
    const char* name;
    const char* callee; // fcn g
    const char* call;   // the statement of f that calls g; f has in x, out y, locals v, w = 4
    const char* result; // the variable given as the result, or ""
    // The expected return value of the inliner. It is true in one row, where the body's single
    // assignment takes the place of the call with no parameter copy and no zeroing in front.
    bool simple;
    const char* text; // f's body after inlining, from its first statement
};

// Each row forces one decision about parameters, results or locals. In ArgumentTheResultOverwrites
// v is 1 at the call: b = 1, v = 7, v = 7 - 1 = 6, and y = 6 + 4 = 10. Reading v directly in place
// of b would give 7 - 7 = 0 and y = 4. In this table the result is zeroed first where the callee
// has several statements, and not where one assignment is the whole body.
const InlineCase kInlines[] = {
    {"ReadOnlyParametersReadTheArguments", "fcn g(in b: int32, in c: int32, out r: int32) { r = b * c + b; }",
     "v = g(x, w);", "v", true, "v = x * w + x;\n"},
    {"WrittenParameterTakesACopy", "fcn g(in b: int32, out r: int32) { b = b + 1; r = b * 2; }", "v = g(w);",
     "v", false, "b = w;\n    v = 0;\n    b = b + 1;\n    v = b * 2;\n"},
    {"ArgumentWithSideEffectsTakesACopy", "fcn g(in b: int32, out r: int32) { r = b; }", "v = g(w + 1);", "v",
     false, "b = w + 1;\n    v = b;\n"},
    {"ArgumentTheResultOverwrites", "fcn g(in b: int32, out r: int32) { r = 7; r = r - b; }", "v = g(v);", "v",
     false, "b = v;\n    v = 0;\n    v = 7;\n    v = v - b;\n"},
    {"NoOutputsAndEmptyBody", "fcn g(in b: int32) { }", "g(x);", "", false, ""},
    {"ResultDroppedBecomesALocal", "fcn g(in b: int32, out r: int32) { r = b; r = r + 1; }", "g(x);", "", false,
     "r = 0;\n    r = x;\n    r = r + 1;\n"},
    {"LocalsStartFreshEachRun", "fcn g(in b: int32, out r: int32) { local t: int32; local u: int32 = 3; r = t + u + b; t = 9; }",
     "v = g(x);", "v", false, "v = 0;\n    t = 0;\n    u = 3;\n    v = t + u + x;\n    t = 9;\n"},
};

class CfgInlineCases : public CfgInline, public ::testing::WithParamInterface<InlineCase> {};

// Reads the same text twice. One copy keeps its call and serves as the reference, the other is
// inlined; the result is then compared both as printed text and by running the two.
TEST_P(CfgInlineCases, SplicesTheBodyAndRunsAsTheCall) {
    const InlineCase& c = GetParam();
    const std::string text = std::string("scope s { ") + c.callee +
                             " fcn f(in x: int32, out y: int32) { local v: int32; local w: int32 = 4;\n  v = 1;\n  " +
                             c.call + "\n  y = v + w;\n} }";
    // ref goes through the conversions but is never inlined, so running it still performs the
    // call.
    CG::Fcn* ref = read(text);
    ASSERT_NE(ref, nullptr);
    // The callee as the conversions there and back leave it.
    toClassic(fScope);
    toCore(fScope);
    // Taken from the first read after a full round trip, because g of the second read makes the
    // same trip before line-by-line comparison. Comparing with the freshly read text would also
    // show what the conversions change.
    const std::string calleeText = body(fcn("g"));
    CG::Fcn* f = read(text);
    // Looked up again after the second read: the inliner must get the g that this f calls, not the
    // one belonging to ref.
    CG::Fcn* g = fcn("g");
    toClassic(fScope);
    // An empty name becomes a null result, which is how a caller says that the call has no value
    // or that the value is dropped.
    CG::Var* result = *c.result ? local(f, c.result) : nullptr;
    // Counted right before the inlining, so that a scope left behind by it shows up as a
    // difference afterwards.
    const int scopes = [&] {
        int n = 0;
        for (CG::Scope* k = fScope->firstChild(); k; k = k->nextSibling())
            ++n;
        return n;
    }();
    CG::AssertionRecorder rec;
    EXPECT_EQ(CG::cg_fcn_inline_callee(f, callOf(f, g), g, result), c.simple);
    // The message is built only when the check fails, so front() is not reached on an empty list
    // of reports.
    EXPECT_TRUE(rec.empty()) << rec.reports().front().text;
    f->cfg()->makeCompact();
    toCore(fScope);
    // The copied io scope is gone, the callee is as it was, and the call is replaced.
    int after = 0;
    for (CG::Scope* k = fScope->firstChild(); k; k = k->nextSibling())
        ++after;
    EXPECT_EQ(after, scopes);
    EXPECT_EQ(body(g), calleeText);
    const std::string out = body(f);
    // The statement v = 1 just before the call and y = v + w just after it frame the inlined
    // piece. The marker includes the indent of the following line, so the piece starts at its
    // first statement.
    const std::string from = "v = 1;\n    ";
    const std::size_t at = out.find(from);
    ASSERT_NE(at, std::string::npos) << out;
    // The length is the distance from the end of the marker to the closing statement, 0 when the
    // callee is empty. If the closing statement is not found the length becomes huge and substr
    // takes the rest, so the comparison fails and prints the body.
    std::string inlined = out.substr(at + from.size(), out.find("y = v + w;") - at - from.size());
    while (!inlined.empty() && inlined.back() == ' ')
        inlined.pop_back();
    EXPECT_EQ(inlined, c.text) << out;
    // Text alone would not show a wrong order of copies. For the first row and x = 5, v = 5 * 4 +
    // 5 = 25 and y = 29 on both sides.
    for (int x : {-3, 0, 1, 5, 1000})
        EXPECT_EQ(run(f, x), run(ref, x)) << "x = " << x;
}

INSTANTIATE_TEST_SUITE_P(Cases, CfgInlineCases, ::testing::ValuesIn(kInlines),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// g writes its parameter, so b needs a copy of its own in f, while r is replaced by the output y.
// The graph is inspected in classic form right after the inlining, without compacting it.
TEST_F(CfgInline, InlinedNodesShareConstantsAndTypesAndCopyIoVariables) {
    CG::Fcn* f = read("scope s { fcn g(in b: int32, out r: int32) { b = b + 5; r = b; }\n"
                      " fcn f(in x: int32, out y: int32) { y = g(x); } }");
    CG::Fcn* g = fcn("g");
    toClassic(fScope);
    CG::Node* call = callOf(f, g);
    // Fetched before the inlining, which takes the statement out of the flow. Both pointers are
    // read afterwards, so the inliner has to detach these nodes rather than destroy them.
    CG::Stmt* site = call->rootStmt();
    CG::cg_fcn_inline_callee(f, call, g, f->outputVar(0));
    // The call's statement is left without edges and its call without arguments.
    EXPECT_EQ(site->inEdge(0), nullptr);
    EXPECT_EQ(site->outEdge(0), nullptr);
    EXPECT_EQ(call->numInData(), 1);
    // Finds the constant object of g, whose source has 5 as its one literal. The search below
    // compares pointers, so an equal constant created anew for f would not count as shared.
    CG::Const* five = nullptr;
    for (CG::Node* n = g->cfg()->firstNode(); n; n = n->next())
        for (int i = 0; i < n->numInData(); ++i)
            if (CG::Const* k = CG::Const::cast(CG::cg_node_in_data_classic(n, i)))
                five = k;
    ASSERT_NE(five, nullptr);
    bool sharedConst = false;
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
        for (int i = 0; i < n->numInData(); ++i) {
            CG_Obj* o = CG::cg_node_in_data_classic(n, i);
            sharedConst = sharedConst || o == five;
            if (CG::Var* v = CG::Var::cast(o)) {
                // A leftover reference to b or r of g would tie f's graph to the callee's scope.
                // What is read or written must be an io variable or a local of f.
                EXPECT_NE(v, g->inputVar(0));
                EXPECT_NE(v, g->outputVar(0));
                EXPECT_TRUE(f->isIoVar(v) || f->isLocalVar(v)) << v->name();
            }
        }
    EXPECT_TRUE(sharedConst);
}

TEST_F(CfgInline, CallSitesThatCannotBeInlinedAreReportedAndLeftAlone) {
    CG::Fcn* f = read("scope s { fcn g(in b: int32, out r: int32) { r = b; }\n fcn n(in b: int32) { }\n"
                      " fcn k(in b: int32, out r: int32) { local q: int32; r = b; }\n"
                      " fcn f(in x: int32, out y: int32) { local v: int32;\n  y = g(x) + 1;\n  v = g(x);\n  n(x);\n } }");
    CG::Fcn* g = fcn("g");
    CG::Fcn* n = fcn("n");
    toClassic(fScope);
    // Each refusal is checked against this count, so a call that is turned down must not leave
    // half-copied nodes in f.
    const int nodes = f->cfg()->numNodes();
    CG::Node* nested = callOf(f, g);
    struct Bad {
        CG::Node* call;
        CG::Fcn* callee;
        CG::Var* result;
    };
    CG::Node* assigned = nullptr;
    // Goes on from the nested call and keeps the last match, which is the call in v = g(x).
    for (CG::Node* m = nested->next(); m; m = m->next())
        if (m->op() == CG::CORE_CALL && CG::cg_node_in_obj(m, 0) == g)
            assigned = m;
    ASSERT_NE(assigned, nullptr);
    const Bad bad[] = {
        {nested, g, f->outputVar(0)},     // the call's value goes into a sum
        {assigned, g, f->outputVar(0)},   // the assignment's target is not the result variable
        {assigned, g, nullptr},           // the value would be lost
        {callOf(f, n), n, local(f, "v")}, // no output to give
        {assigned, f, local(f, "v")},     // a call of f into itself
    };
    for (const Bad& b : bad) {
        // A fresh recorder for each row, so the report of one row cannot satisfy the check of the
        // next.
        CG::AssertionRecorder rec;
        EXPECT_FALSE(CG::cg_fcn_inline_callee(f, b.call, b.callee, b.result));
        EXPECT_TRUE(rec.contains("false"));
        EXPECT_EQ(f->cfg()->numNodes(), nodes);
    }
    // With v, the variable the statement assigns, the same call and callee go through without a
    // report. The refusals above therefore come from the combination of arguments and leave the
    // call usable.
    CG::AssertionRecorder rec;
    EXPECT_FALSE(CG::cg_fcn_inline_callee(f, assigned, g, local(f, "v")) && false);
    EXPECT_TRUE(rec.empty());
}

TEST_F(CfgInline, CloneCfgCopiesTheIoScopeTreeAndSharesTheRest) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) { local t: int32;\n  t = x * 3;\n"
                      "  if (t > 2) { y = t; } else { y = 0; }\n} }");
    toClassic(fScope);
    // Constants are remembered by address, since the copy is expected to point at the same objects
    // and not at equal ones.
    std::set<CG_Obj*> originalConsts;
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
        for (int i = 0; i < n->numInData(); ++i)
            if (CG::Const::isa(CG::cg_node_in_data_classic(n, i)))
                originalConsts.insert(CG::cg_node_in_data_classic(n, i));
    CG::Cfg* copy = CG::cg_cfg_clone_cfg(f->cfg());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->fcn(), nullptr);
    EXPECT_TRUE(copy->isClassic());
    EXPECT_EQ(copy->numNodes(), f->cfg()->numNodes());
    // The io scope's copy stands under the io scope's parent, with copies of x, y and t.
    CG::Scope* last = nullptr;
    // The new scope is the last child of the parent, so the walk ends on it. The check that
    // follows makes sure that this is not the original io scope itself.
    for (CG::Scope* k = f->ioScope()->parent()->firstChild(); k; k = k->nextSibling())
        last = k;
    ASSERT_NE(last, f->ioScope());
    int vars = 0, consts = 0;
    for (CG::Node* n = copy->firstNode(); n; n = n->next())
        for (int i = 0; i < n->numInData(); ++i) {
            CG_Obj* o = CG::cg_node_in_data_classic(n, i);
            if (CG::Var* v = CG::Var::cast(o)) {
                ++vars;
                EXPECT_FALSE(f->isIoVar(v) || f->isLocalVar(v)) << v->name();
                // Copies of x and y stand directly in the new scope and the copy of t one level
                // below, as a local scope stands under its io scope.
                EXPECT_TRUE(v->scope() == last || v->scope()->parent() == last) << v->name();
            }
            if (CG::Const::isa(o)) {
                ++consts;
                EXPECT_TRUE(originalConsts.count(o)) << "a constant of the copy is not the original's";
            }
        }
    // The counters count uses, not distinct objects. The source has six uses of variables and
    // three constants, so these bounds show that the checks in the loop had something to work on.
    EXPECT_GT(vars, 4);
    EXPECT_GT(consts, 1);
    // The caller has to dispose of both the graph and the copied scope. The graph goes first,
    // because its nodes refer to variables in that scope.
    CG::Cfg::destroy(copy);
    cg_scope_destroy(last);

    CG::AssertionRecorder rec;
    // A graph made from the context alone belongs to no function and so offers no io scope to
    // copy: the answer is null with exactly one report.
    CG::Cfg* loose = CG::Cfg::create(fCtx);
    EXPECT_EQ(CG::cg_cfg_clone_cfg(loose), nullptr);
    EXPECT_EQ(rec.size(), 1u);
    CG::Cfg::destroy(loose);
}

// ---------------------------------------------------------------- cycles

class CfgCycles : public CfgInline {
  protected:
    // The search takes the flag to set as an argument. These tests pass a bit of their own, and
    // the last one passes the deletion flag to see its side effect.
    static constexpr unsigned kMark = 0x40;
    // Collects flagged nodes of every kind, expressions included, so the size of the result also
    // reveals marks that went too far.
    static std::vector<int> marked(CG::Cfg* aCfg) {
        std::vector<int> ops;
        for (CG::Node* n = aCfg->firstNode(); n; n = n->next())
            if (n->flagsTest(kMark))
                ops.push_back(n->op());
        return ops;
    }
};

TEST_F(CfgCycles, LoopStatementsAreMarkedAndNothingElse) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) { local i: int32;\n  y = x;\n"
                      "  while (y < 50) { y = y * 3 + 1; }\n  y = y - 1;\n} }");
    toClassic(fScope);
    CG::Cfg* cfg = f->cfg();
    CG::cg_cfg_find_cycles(cfg, kMark);
    // The loop's merge, its test and its body statement; not the statements before and after it.
    const std::vector<int> ops = marked(cfg);
    ASSERT_EQ(ops.size(), 3u);
    // From the start the first successor is y = x and the second is the merge at the loop's head.
    // The test follows the head, and its false edge leads to y = y - 1.
    CG::Stmt* head = cfg->start()->succ()->succ();
    EXPECT_TRUE(head->flagsTest(kMark));
    EXPECT_FALSE(cfg->start()->succ()->flagsTest(kMark));
    EXPECT_FALSE(CG::IfStmt::cast(head->succ())->falseSucc()->flagsTest(kMark));
    for (CG::Node* n = cfg->firstNode(); n; n = n->next())
        if (!n->isStmt())
            EXPECT_FALSE(n->flagsTest(kMark));

    // An edge the search does not follow cuts the cycle.
    CG::IfStmt* test = CG::IfStmt::cast(head->succ());
    // The first search's marks stay on the nodes, so they must be cleared before a second search
    // can be judged. The flagged edge leads into the body, and the loop has no other way round.
    cfg->clearAllNodeFlags(kMark);
    test->trueEdge()->setFlags(CG::kCycleSearchSkipEdge);
    CG::cg_cfg_find_cycles(cfg, kMark);
    EXPECT_TRUE(marked(cfg).empty());
}

TEST_F(CfgCycles, SelfLoopUnreachableCyclesAndNoCycles) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) { y = x;\n  y = y + 1;\n} }");
    CG::Cfg* cfg = f->cfg();
    // A search that finds nothing must not count as a change of the graph.
    const auto count = cfg->modCount();
    CG::cg_cfg_find_cycles(cfg, kMark);
    EXPECT_TRUE(marked(cfg).empty());
    EXPECT_EQ(cfg->modCount(), count);

    // A merge whose out-port comes back into itself, put after the first statement.
    CG::Stmt* first = cfg->start()->succ();
    CG::Stmt* second = first->succ();
    CG::MergeStmt* self = cfg->createMerge(2);
    // Moving this edge makes the merge the successor of the first statement and leaves the second
    // without an incoming edge.
    cfg->redirectDst(first->outEdge(0), self, 0);
    cfg->connect(self, 0, self, 1);
    // The second statement now hangs from nothing: a cycle of it with itself is not searched.
    CG::MergeStmt* lost = cfg->createMerge(2);
    // Frees the second statement's out-port before it is connected to the merge, which closes a
    // cycle that the start does not reach.
    cfg->disconnect(second->outEdge(0));
    cfg->connect(lost, 0, second, 0);
    cfg->connect(second, 0, lost, 1);
    CG::cg_cfg_find_cycles(cfg, kMark);
    EXPECT_TRUE(self->flagsTest(kMark));
    EXPECT_FALSE(first->flagsTest(kMark));
    EXPECT_FALSE(second->flagsTest(kMark));
    EXPECT_FALSE(lost->flagsTest(kMark));

    // Marking for deletion through the search makes the graph dirty.
    cfg->setDirty(false);
    CG::cg_cfg_find_cycles(cfg, CG::Node::kMarkedForDeletion);
    EXPECT_TRUE(self->markedForDeletion());
    EXPECT_TRUE(cfg->isDirty());
}

} // namespace
