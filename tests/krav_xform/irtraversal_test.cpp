// The design inspector's walk: what it shows its inspectors, in which order, and which parts of the
// IR it leaves out (deleted statements, and the converter's instrumentation in that mode).

#include <algorithm>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "designinspector_fixture.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/const/const.hpp"
#include "voxr/var/var.hpp"

namespace ditest {
namespace {

using M = DesignInspectorModeId;

// Writes down every object it is shown: "scope", "fcn <name>", "cfg", or the node's operation (with
// the variable of a read, the callee of a call).
class Recorder : public InspectorBase {
  public:
    std::vector<std::string> seen;
    bool inspect(CG_Obj* aObj) override {
        if (!aObj) {
            seen.push_back("null");
            return false;
        }
        switch (aObj->id()) {
        case CG_SCOPE:
            seen.push_back("scope");
            break;
        case CG_CONST:
            seen.push_back(std::string("fcn ") + static_cast<CG::Fcn*>(aObj)->name());
            break;
        case CG_CFG:
            seen.push_back("cfg");
            break;
        case CG_NODE: {
            auto* n = static_cast<CG::Node*>(aObj);
            std::string t = CG::opName(n->op());
            if (const CG::VarExpr* v = CG::VarExpr::cast(n))
                t += std::string(" ") + cg_var_name(v->var());
            else if (const char* callee = calleeName(n))
                t += std::string(" ") + callee;
            seen.push_back(t);
            break;
        }
        default:
            seen.push_back("other");
        }
        return false;
    }
};

class TraversalTest : public InspectorTest {
  protected:
    std::vector<std::string> walk(const std::string& aText, M aMode = M::UNITTEST) {
        DesignInspectorImpl::setMode(aMode);
        fScope = CG::tyxoTest::TextScope::parse(fCtx, aText).scope();
        IRTraversal t;
        auto rec = boost::make_shared<Recorder>();
        t.appendInspector(rec);
        t.visit(fScope);
        EXPECT_TRUE(IRInspectorResults::scopedOptimizedVars.empty());
        return rec->seen;
    }
    // The nodes seen, without the start and end statements of each graph.
    static std::vector<std::string> body(std::vector<std::string> aSeen) {
        std::vector<std::string> out;
        for (const std::string& s : aSeen)
            if (s != "CORE_START" && s != "CORE_END")
                out.push_back(s);
        return out;
    }
};

using V = std::vector<std::string>;

TEST_F(TraversalTest, PreOrderFromScopeToOperands) {
    EXPECT_EQ(walk("scope s { }"), V({"scope"}));
    EXPECT_EQ(walk("scope s { fcn p(in a: int32); }"), V({"scope", "fcn p"}));
    EXPECT_EQ(body(walk("scope s { fcn f(in a: int32, out y: int32) { y = a + 1; } }")),
              V({"scope", "fcn f", "cfg", "CORE_EXPR_STMT", "CORE_ASSIGN", "CORE_VAR y", "CORE_ADD",
                 "CORE_DEREF", "CORE_VAR a", "CORE_CONST"}));
    // Functions of the scope's own list in order; sub-scopes are not entered.
    EXPECT_EQ(body(walk("scope s { fcn g() { } scope t { fcn h() { } } fcn f() { } }")),
              V({"scope", "fcn g", "cfg", "fcn f", "cfg"}));
}

TEST_F(TraversalTest, StatementsShowTheirExpressionsInOrder) {
    const V got = body(walk("scope s { fcn f(in a: int32, out y: int32) {\n"
                            "  local i: int32;\n"
                            "  if (a > 0) { y = 1; }\n"
                            "  switch (a) { case 1: { y = 2; } default: { } }\n"
                            "  for (i = a : 2 : a + 3) { }\n"
                            "} }"));
    auto at = [&](const std::string& aWhat) {
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] == aWhat)
                return static_cast<int>(i);
        return -1;
    };
    // The for entry shows start, step and end, each with its tree before the next.
    const int entry = at("CORE_FOR_ENTRY");
    ASSERT_GE(entry, 0);
    EXPECT_EQ(V(got.begin() + entry + 1, got.begin() + entry + 6),
              V({"CORE_DEREF", "CORE_VAR a", "CORE_CONST", "CORE_ADD", "CORE_DEREF"}));
    EXPECT_EQ(V(got.begin() + entry + 6, got.begin() + entry + 8), V({"CORE_VAR a", "CORE_CONST"}));
    const int ifs = at("CORE_IF");
    ASSERT_GE(ifs, 0);
    EXPECT_EQ(V(got.begin() + ifs, got.begin() + ifs + 5), V({"CORE_IF", "CORE_GT", "CORE_DEREF", "CORE_VAR a", "CORE_CONST"}));
    const int sw = at("CORE_SWITCH");
    ASSERT_GE(sw, 0);
    // The switched value only, not the case labels.
    EXPECT_EQ(V(got.begin() + sw, got.begin() + sw + 4), V({"CORE_SWITCH", "CORE_DEREF", "CORE_VAR a", "CORE_EXPR_STMT"}));
}

TEST_F(TraversalTest, DeletedStatementsAreLeftOut) {
    DesignInspectorImpl::setMode(M::UNITTEST);
    fScope = CG::tyxoTest::TextScope::parse(fCtx, "scope s { fcn f(in a: int32, out y: int32) { y = a; y = 2; } }").scope();
    CG::Fcn* f = CG::tyxoTest::IrScope(fScope).findFcn("f");
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (CG::ExprStmt::isa(n)) {
            n->markForDeletion();
            break;
        }
    IRTraversal t;
    auto rec = boost::make_shared<Recorder>();
    t.appendInspector(rec);
    t.visit(fScope);
    EXPECT_EQ(body(rec->seen), V({"scope", "fcn f", "cfg", "CORE_EXPR_STMT", "CORE_ASSIGN", "CORE_VAR y", "CORE_CONST"}));
}

TEST_F(TraversalTest, ConverterModeSkipsInstrumentation) {
    const std::string text = "scope s {\n"
                             "  fcn zubrt_update_log_d(in v: double, out r: double) { r = v; }\n"
                             "  fcn zubrt_update_log_b(in v: bool, out r: bool) { r = v; }\n"
                             "  fcn my_check_range(in v: double) { }\n"
                             "  fcn zubrtRangeCheckS(in v: double) { }\n"
                             "  fcn f(in a: double, in c: bool, out y: double) {\n"
                             "    zubrt_update_log_d(a);\n"
                             "    if (zubrt_update_log_b(c)) { }\n"
                             "    y = zubrt_update_log_d(a) + 2.0;\n"
                             "  }\n"
                             "}";
    const V plain = body(walk(text));
    EXPECT_EQ(plain, V({"scope", "fcn zubrt_update_log_d", "cfg", "CORE_EXPR_STMT", "CORE_ASSIGN", "CORE_VAR r",
                        "CORE_DEREF", "CORE_VAR v", "fcn zubrt_update_log_b", "cfg", "CORE_EXPR_STMT", "CORE_ASSIGN",
                        "CORE_VAR r", "CORE_DEREF", "CORE_VAR v", "fcn my_check_range", "cfg",
                        "fcn zubrtRangeCheckS", "cfg", "fcn f", "cfg",
                        "CORE_EXPR_STMT", "CORE_CALL zubrt_update_log_d", "CORE_CONST", "CORE_DEREF", "CORE_VAR a",
                        "CORE_IF", "CORE_CALL zubrt_update_log_b", "CORE_CONST", "CORE_DEREF", "CORE_VAR c",
                        "CORE_MERGE", "CORE_EXPR_STMT", "CORE_ASSIGN", "CORE_VAR y", "CORE_ADD", "CORE_CALL zubrt_update_log_d",
                        "CORE_CONST", "CORE_DEREF", "CORE_VAR a", "CORE_CONST"}));
    // In the converter's mode the instrumentation functions are not entered; a logging call whose value
    // a statement takes is not walked: standing alone it is not shown, as an if's condition it is shown
    // without its operands. One whose value an expression uses is the user's code.
    const V conv = body(walk(text, M::F2F_CONVERTER));
    EXPECT_EQ(conv, V({"scope", "fcn zubrt_update_log_d", "fcn zubrt_update_log_b", "fcn my_check_range",
                       "fcn zubrtRangeCheckS", "fcn f", "cfg", "CORE_EXPR_STMT", "CORE_IF",
                       "CORE_CALL zubrt_update_log_b", "CORE_MERGE", "CORE_EXPR_STMT", "CORE_ASSIGN", "CORE_VAR y", "CORE_ADD",
                       "CORE_CALL zubrt_update_log_d", "CORE_CONST", "CORE_DEREF", "CORE_VAR a", "CORE_CONST"}));
}

// The converter copies a converted variable back into a double of the same name for logging: such a
// copy is not walked, and the double joins the scope's optimized variables. A read of a variable of the
// same name and the same type kind is the user's own code.
TEST_F(TraversalTest, ConverterCopyBackIsSkippedAndRecorded) {
    struct Case {
        const char* readType; // the type of the variable the cast reads
        bool skipped;
    } cases[] = {{"fixpt<s,16,-8>", true}, {"double", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readType);
        DesignInspectorImpl::setMode(M::F2F_CONVERTER);
        fScope = CG::tyxoTest::TextScope::parse(fCtx, std::string("scope s {\n"
                                                          "  fcn zubrt_update_log_d(in v: double, out r: double) { r = v; }\n"
                                                          "  fcn f(in x: double, out z: double) {\n"
                                                          "    local y: double;\n"
                                                          "    local yc: ") +
                                                          c.readType +
                                                          ";\n"
                                                          "    y = zubrt_update_log_d(cast<double>(yc));\n"
                                                          "  }\n"
                                                          "}")
                     .scope();
        CG::Fcn* f = CG::tyxoTest::IrScope(fScope).findFcn("f");
        for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (CG::VarExpr* v = CG::VarExpr::cast(n))
                if (std::string(cg_var_name(v->var())) == "yc")
                    v->var()->setName(cg_string_create(fCtx, "y"));
        // An inspector that looks at the optimized variables while the walk is in the function.
        struct Watch : Recorder {
            std::size_t optimized = 0;
            bool inspect(CG_Obj* aObj) override {
                if (aObj && aObj->id() == CG_CFG && !IRInspectorResults::scopedOptimizedVars.empty())
                    optimized = 0;
                if (!IRInspectorResults::scopedOptimizedVars.empty())
                    optimized = std::max(optimized, IRInspectorResults::scopedOptimizedVars.top().size());
                return Recorder::inspect(aObj);
            }
        };
        IRTraversal t;
        auto rec = boost::make_shared<Watch>();
        t.appendInspector(rec);
        t.visit(fScope);
        EXPECT_TRUE(IRInspectorResults::scopedOptimizedVars.empty());
        const V seen = body(rec->seen);
        const bool walked = std::find(seen.begin(), seen.end(), "CORE_ASSIGN") != seen.end();
        EXPECT_EQ(walked, !c.skipped);
        EXPECT_EQ(rec->optimized, c.skipped ? 1u : 0u);
    }
}

TEST_F(TraversalTest, ReenteringAWalkIsRefused) {
    CG::AssertionRecorder rec;
    fScope = CG::tyxoTest::TextScope::parse(fCtx, "scope s { fcn f() { } }").scope();
    struct Nested : IRTraversal {
        CG::Scope* inner = nullptr;
        void visitFcn(CG::Fcn* aFcn) override {
            visit(inner);
            IRTraversal::visitFcn(aFcn);
        }
    } t;
    t.inner = fScope;
    t.visit(fScope);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].text, "fCtx == 0");
}

} // namespace
} // namespace ditest

namespace ditest {
namespace {
// A sum of 200000 terms nests its operands that deep; the walk must not run out of host stack.
TEST_F(TraversalTest, DeepOperandTreesAreWalkedWhole) {
    std::string sum = "a";
    for (int i = 0; i < 200000; ++i)
        sum += " + a";
    const V seen = walk("scope s { fcn f(in a: int32, out y: int32) { y = " + sum + "; } }");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "CORE_ADD"), 200000);
}
} // namespace
} // namespace ditest
