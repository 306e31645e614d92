// Check removal: the classifiers and the ten policies over every check kind, the instrumentation
// sub-kinds and the calls of check and error functions; the RemoveCheckNodes pass with its policy and
// function filter (what replaces a removed check, when dead code elimination follows); and the removal
// of every check from a scope.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "krav_xform/dom_core/analysis/parallelloopanalysis/removechecknodes.hpp"
#include "krav_xform/dom_core/optimization/cg_remove_check_nodes.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/zubrangelocation.hpp"

namespace {

using namespace CG;

struct CheckRemoval : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    AssertionRecorder asserts;
    ~CheckRemoval() override {
        EXPECT_TRUE(asserts.empty());
        cg_ctx_destroy(ctx);
    }
    void parse(const std::string& aText) { scope = tyxoTest::TextScope::parse(ctx, aText).scope(); }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(scope).findFcn(aName); }
    std::vector<Node*> checks(Fcn* aFcn) const {
        std::vector<Node*> out;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CORE_CHECK && !n->markedForDeletion())
                out.push_back(n);
        return out;
    }
    LibraryFcn* library(int aCode, const char* aName) {
        Type* t = fcn("f")->inputType(0);
        return LibraryFcn::lookup(ctx, AlgorithmIntrinsic(aCode), aName, &t, 1, t);
    }
    // Puts a call of aCallee around operand 0 of the right-hand side of the function's first assignment.
    CallExpr* wrapInCall(Fcn* aFcn, Fcn* aCallee) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (AssignExpr* a = AssignExpr::cast(n)) {
                Node* rhs = a->inData(1);
                Node* operand = rhs->inData(0);
                NodeFactory nf(aFcn);
                CallExpr* call = nf.callExpr(aCallee, {Expr::cast(operand)});
                rhs->setInData(0, call);
                return call;
            }
        return nullptr;
    }
    void run(transform::RemoveCheckNodes& aPass, Fcn* aFcn) { aPass.apply(aFcn, DefaultServices()); }
};

TEST_F(CheckRemoval, PoliciesOverEveryKindAndCall) {
    parse(R"(scope s {
  fcn f(in a: double, out r: double) {
    r = CORE_CHECK<double>(a);
    r = CORE_CHECK<double, kind=1>(r);
    r = CORE_CHECK<double, kind=2>(r);
    r = CORE_CHECK<double, kind=3>(r);
    r = CORE_CHECK<double, kind=4>(r);
    r = CORE_CHECK<double, kind=5>(r);
    r = CORE_CHECK<double, kind=6, sub=6>(r);
    r = CORE_CHECK<double, kind=6, sub=7>(r);
    r = CORE_CHECK<double, kind=6, sub=7.9>(r);
    r = CORE_CHECK<double, kind=6, sub=8>(r);
    r = CORE_CHECK<double, kind=6, sub=8>(r);
    r = CORE_CHECK<double, kind=6, sub=9>(r);
    r = CORE_CHECK<double, kind=6, sub=10>(r);
    r = CORE_CHECK<double, kind=6, sub=21>(r);
    r = CORE_CHECK<double, kind=6, sub=22>(r);
    r = CORE_CHECK<double, kind=6, sub=23>(r);
    r = CORE_CHECK<double, kind=6, sub=24>(r);
    r = CORE_CHECK<double, kind=7>(r);
    r = CORE_CHECK<double, kind=8>(r, 0.0, 1.0);
    r = CORE_CHECK<double, kind=9, min=0.0, max=1.0>(r);
    r = CORE_CHECK<double, kind=10>(r);
    r = r + 1.0;
  }
})");
    Fcn* f = fcn("f");
    std::vector<Node*> nodes = checks(f);
    ASSERT_EQ(nodes.size(), 21u);
    // The second check of sub-kind 8 has a range location that names a variable.
    ZUBRangeLocation::getOrCreate(Expr::cast(nodes[10]))->addVarId(3);
    ZUBRangeLocation* none = nullptr;
    EXPECT_FALSE(ZUBRangeLocation::findZUBRangeLocation(Expr::cast(nodes[9]), none));
    NodeFactory nf(f);
    Expr* arg = nf.constExpr(ConstFactory(ctx).doubleConst(1.0));
    for (int code : {2, 9, 69, 1, 10, 68})
        nodes.push_back(nf.callExpr(library(code, ("lib" + std::to_string(code)).c_str()), {arg}));
    nodes.push_back(nf.callExpr(f, {arg})); // not a library function
    nodes.push_back(nullptr);
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (n->op() == CORE_ADD) {
            nodes.push_back(n);
            break;
        }

    std::unique_ptr<RemoveCheckDecision> policies[] = {
        std::make_unique<RemoveCheckAll>(),
        std::make_unique<RemoveCheckCallsOnly>(),
        std::make_unique<RemoveCheckDesignrangeOnly>(),
        std::make_unique<RemoveCheckAllExceptDesignrange>(),
        std::make_unique<RemoveCheckAllExceptSafetyAndSize>(),
        std::make_unique<RemoveCheckAllExceptDesignrangeAndSafetyAndSize>(),
        std::make_unique<RemoveAllExceptCorrectnessNodes>(),
        std::make_unique<RemoveAllExceptSafetyAndCorrectnessNodes>(),
        std::make_unique<RemoveAllNotNeededForRangeAnalysis>(),
        std::make_unique<RemoveUnneededZUBInstrumentation>(),
    };
    // One column per policy in the order above: 1 removes.
    const struct {
        const char* fWhat;
        const char* fRemoved;
    } rows[] = {
        {"kind 0 (safety)", "1001001000"},
        {"kind 1 (integer)", "1001110000"},
        {"kind 2", "1001111110"},
        {"kind 3 (safety)", "1001001000"},
        {"kind 4 (safety)", "1001001000"},
        {"kind 5", "1001111110"},
        {"kind 6 sub 6", "1001111110"},
        {"kind 6 sub 7", "1001111100"},
        {"kind 6 sub 7.9", "1001111100"},
        {"kind 6 sub 8, no location", "1001111101"},
        {"kind 6 sub 8, a variable id", "1001111100"},
        {"kind 6 sub 9", "1001111100"},
        {"kind 6 sub 10", "1001111110"},
        {"kind 6 sub 21", "1001111110"},
        {"kind 6 sub 22", "1001111100"},
        {"kind 6 sub 23", "1001111100"},
        {"kind 6 sub 24", "1001111110"},
        {"kind 7", "1001111100"},
        {"kind 8 (safety)", "1001001000"},
        {"kind 9 (design range)", "1010101100"},
        {"kind 10", "1001111100"},
        {"call of intrinsic 2", "1101000000"},
        {"call of intrinsic 9", "1101000000"},
        {"call of intrinsic 69", "1101000000"},
        {"call of intrinsic 1", "0000000000"},
        {"call of intrinsic 10", "0000000000"},
        {"call of intrinsic 68", "0000000000"},
        {"call of a function with a body", "0000000000"},
        {"null", "0000000000"},
        {"an addition", "0000000000"},
    };
    ASSERT_EQ(nodes.size(), std::size(rows));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::string got;
        for (auto& p : policies)
            got += p->shouldRemove(nodes[i]) ? '1' : '0';
        EXPECT_EQ(got, rows[i].fRemoved) << rows[i].fWhat;
    }
    EXPECT_TRUE(RemoveCheckHelper::isNodeSafetyCheck(nodes[18]));
    EXPECT_TRUE(RemoveCheckHelper::isNodeDesignrangeCheck(nodes[19]));
    EXPECT_FALSE(RemoveCheckHelper::isNodeSafetyCheck(nodes[19]));
    EXPECT_FALSE(RemoveCheckHelper::isCallToCheckOrErrorFcn(nullptr));
}

TEST_F(CheckRemoval, TheTwoSharedPolicies) {
    parse(R"(scope s {
  fcn f(in a: int32, out r: int32) {
    r = CORE_CHECK<int32>(a);
    r = CORE_CHECK<int32, kind=1>(r);
    r = CORE_CHECK<int32, kind=3>(r);
    r = CORE_CHECK<int32, kind=9, min=0.0, max=1.0>(r);
  }
})");
    wrapInCall(fcn("f"), library(3, "chk"));
    transform::RemoveCheckNodes keepSafety(false);
    EXPECT_TRUE(keepSafety.isRequiredTransform(ScopeTransform::DefaultClient));
    EXPECT_EQ(keepSafety.name(), "RemoveCheckNodes");
    run(keepSafety, fcn("f"));
    const std::string head = "scope s {\n  fcn chk(in x1: int32, out y: int32) [library=3];\n  fcn f(in a: int32, out r: int32) {\n";
    EXPECT_EQ(emitTyxoFcn(fcn("f")), head + "    r = CORE_CHECK<int32>(CORE_CALL<_>(chk, a));\n    r = r;\n"
                                            "    r = CORE_CHECK<int32, kind=3>(r);\n    r = r;\n  }\n}\n");
    // Everything goes; the check call gives way to the value it checks (not to its callee).
    transform::RemoveCheckNodes all(true);
    run(all, fcn("f"));
    EXPECT_EQ(emitTyxoFcn(fcn("f")),
              "scope s {\n  fcn f(in a: int32, out r: int32) {\n    r = a;\n    r = r;\n    r = r;\n    r = r;\n  }\n}\n");
    // Nothing is left to remove: the graph is not touched again.
    const auto count = fcn("f")->cfg()->modCount();
    run(all, fcn("f"));
    EXPECT_EQ(fcn("f")->cfg()->modCount(), count);
}

TEST_F(CheckRemoval, ReplacementsOfCheckCalls) {
    parse(R"(scope s {
  fcn f(in a: int32, out r: int32) {
    r = a + 1;
  }
  fcn g(in a: int32, out r: int32) {
    r = a + 1;
  }
})");
    wrapInCall(fcn("f"), library(5, "err"));
    wrapInCall(fcn("g"), library(69, "assertion"));
    transform::RemoveCheckNodes all(true);
    run(all, fcn("f"));
    run(all, fcn("g"));
    EXPECT_NE(emitTyxoFcn(fcn("f")).find("    r = a + 1;\n"), std::string::npos) << emitTyxoFcn(fcn("f"));
    EXPECT_NE(emitTyxoFcn(fcn("g")).find("    r = CORE_ADD<int32>(true, 1);\n"), std::string::npos) << emitTyxoFcn(fcn("g"));
}

// Admits no function.
struct NoFunction : transform::RemovingFunctionCheckNodePredicate {
    bool isFunctionCheckNodeToBeRemoved(Fcn*) const override { return false; }
};

TEST_F(CheckRemoval, DeadCodeGoesOnlyWhereChecksWent) {
    const std::string text = R"(scope s {
  fcn withCheck(in a: int32, out r: int32) {
    a + 7;
    r = CORE_CHECK<int32, kind=1>(a);
  }
  fcn without(in a: int32, out r: int32) {
    a + 7;
    r = a;
  }
})";
    parse(text);
    const std::string before = emitTyxo(scope);
    NoFunction none;
    transform::RemoveCheckNodes filtered(true, none);
    filtered.apply(scope, DefaultServices());
    EXPECT_EQ(emitTyxo(scope), before);
    transform::RemoveCheckNodes all(RemoveCheckAll::shared());
    all.apply(scope, DefaultServices());
    const std::string after = emitTyxo(scope);
    // The statement without effect goes where a check went; the function without a check keeps its own.
    EXPECT_EQ(after, "scope s {\n  fcn withCheck(in a: int32, out r: int32) {\n    r = a;\n  }\n"
                     "  fcn without(in a: int32, out r: int32) {\n    a + 7;\n    r = a;\n  }\n}\n");
}

TEST_F(CheckRemoval, EveryCheckOfAScope) {
    parse(R"(scope s {
  fcn p(in a: int32);
  fcn f(in a: int32, out r: int32) {
    r = CORE_CHECK<int32>(a);
    r = CORE_CHECK<int32, kind=9, min=0.0, max=1.0>(r);
  }
})");
    analysis::parallel_loop_remove_check_nodes(ctx->ctxScope()); // no functions: nothing happens
    analysis::parallel_loop_remove_check_nodes(scope);
    EXPECT_TRUE(checks(fcn("f")).empty());
    EXPECT_EQ(fcn("p")->cfg(), nullptr); // a function without a body stays without one
    EXPECT_FALSE(cg_remove_check_nodes(fcn("p"), &RemoveCheckAll::shared()));
    EXPECT_FALSE(cg_remove_check_nodes(fcn("f"), &RemoveCheckAll::shared()));
}

} // namespace
