// The profiling cost model: settings from the flag's bits, data sizes of types, and what each node,
// call and callee is charged.

#include "irutil_fixture.hpp"

#include <cstring>

#include "krav_xform/dom_core/utility/profilinginstrumentation.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"

namespace irutiltest {
namespace {

using namespace CG;
using Cost = ProfilingInstrumentation::CostStruct;

// Bit 1 of the value sets allowUnknownNodes, bit 2 zorvMode and bit 3 llvmInst; bit 0 sets none of
// them but has to accompany them. So 5 (1 + 4) gives zorv alone without a report, while 6 (2 + 4)
// lacks bit 0 and is reported, yet its bits are still decoded.
TEST(ProfilingParams, FollowTheFlagsBits) {
    struct Case {
        std::int32_t value;
        int criteria, zorv, llvm;
        bool reported;
    } cases[] = {{0, 0, 0, 0, false}, {1, 0, 0, 0, false}, {3, 1, 0, 0, false}, {5, 0, 1, 0, false},
                 {9, 0, 0, 1, false}, {15, 1, 1, 1, false}, {2, 1, 0, 0, true},  {6, 1, 1, 0, true}};
    for (const Case& c : cases) {
        // A fresh recorder for each row keeps a report from one value from counting for the next.
        AssertionRecorder rec;
        const ProfilingInstrumentationParams p = ProfilingInstrumentationParams::fromFeatureValue(c.value);
        EXPECT_EQ(p.allowUnknownNodes(), c.criteria) << c.value;
        EXPECT_EQ(p.zorvMode(), c.zorv) << c.value;
        EXPECT_EQ(p.protoScopeSelection(), PROF_PROTOS_IN_FCN_SCOPE) << c.value;
        EXPECT_EQ(p.llvmInst(), c.llvm) << c.value;
        EXPECT_EQ(rec.contains("!profilingInstrumentationFeature || profilingInstrumentationFeature & 1"),
                  c.reported)
            << c.value;
    }
    // No flag value selects the global scope for prototypes; only this setter does.
    ProfilingInstrumentationParams p;
    p.setProtosInGlobalScope();
    EXPECT_EQ(p.protoScopeSelection(), PROF_PROTOS_IN_GLOBAL_SCOPE);
}

// Charges single nodes by hand, without running the whole instrumentation, and reads back what was
// booked on one edge.
class Costs : public IrText {
  protected:
    // Each call replaces the model, so costs start at zero. The target is the graph's start edge,
    // a fixed place to book on; the edge need not lead to the node being charged.
    Fcn* setUpFcn(const std::string& aText, ProfilingInstrumentationParams aParams = ProfilingInstrumentationParams()) {
        Fcn* f = read(aText);
        model = std::make_unique<ProfilingInstrumentation>(fCtx, aParams, f->scope());
        model->fillKnownFunctions();
        model->setInstrumentedFcn(f);
        target = {f->cfg()->startEdge()};
        return f;
    }
    // The first live node of op aOp in aFcn's graph.
    static Node* first(Fcn* aFcn, int aOp, int aSkip = 0) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == aOp && !n->markedForDeletion() && aSkip-- == 0)
                return n;
        return nullptr;
    }
    // The sum of all charges on the start edge so far, not the cost of the last node alone.
    Cost cost() const { return model->edgeCosts().get(target[0]); }

    std::unique_ptr<ProfilingInstrumentation> model;
    ProfilingInstrumentation::Target target;
};

TEST_F(Costs, DataSizesOfTypes) {
    setUpFcn("scope s { fcn f(in x: int32, out y: int32) { y = x; } }");
    TypeFactory t(fCtx);
    Type* d = t.doubleType();
    struct Case {
        const char* what;
        Type* type;
        bool byReference;
        std::uint32_t size;
    } cases[] = {
        {"bool", t.boolType(), false, 1},
        {"int16", t.integerType(16, true), false, 2},
        {"uint8", t.integerType(8, false), false, 1},
        {"single", t.singleType(), false, 4},
        {"pointer", t.pointerType(d), false, 8},
        {"3x4 doubles", t.matrixType(d, {Size64(3), Size64(4)}), false, 96},
        {"3x4 doubles to a call", t.matrixType(d, {Size64(3), Size64(4)}), true, 8},
        {"unknown size", t.matrixType(d, {Size64::unknown()}), false, 80000},
        {"struct double, int16, bool",
         t.structType("S", {{fCtx->cgString("a"), d}, {fCtx->cgString("b"), t.integerType(16, true)},
                            {fCtx->cgString("c"), t.boolType()}}),
         false, 11},
        {"void", t.voidType(), false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model->typeDataSize(c.type, c.byReference), c.size) << c.what;

    // A complex type has no size rule: under the default parameters it is reported and counts as 0
    // bytes.
    AssertionRecorder rec;
    EXPECT_EQ(model->typeDataSize(t.complexType(d), false), 0u);
    EXPECT_TRUE(rec.contains("allowUnknownNodes()"));
}

TEST_F(Costs, NodesAndCallsAreChargedAsTheRulesSay) {
    Fcn* f = setUpFcn(R"(scope s {
  fcn g(in a: double, out r: double) { r = a; }
  fcn f(in x: double, out y: double) {
    y = g(x);
    g(x);
    y = x + x;
  }
})");
    // Charges on one edge add up. The addition books 8 runtime and no copying; the assignment of
    // the sum, the second one in f, adds 8 runtime and 8 copied bytes, which gives {16, 8, 2}.
    model->chargeNode(first(f, CORE_ADD), target);
    EXPECT_EQ(cost(), (Cost{8, 0, 1}));
    model->chargeNode(first(f, CORE_ASSIGN, 1), target);
    EXPECT_EQ(cost(), (Cost{16, 8, 2}));

    // Each call gets a model of its own, since the shared one already holds costs on this edge.
    // The first call copies its 8-byte argument; the second, whose result nobody takes, counts 8 +
    // 8 = 16 bytes.
    ProfilingInstrumentation calls(fCtx, ProfilingInstrumentationParams(), f->scope());
    calls.chargeNode(first(f, CORE_CALL), target);
    EXPECT_EQ(calls.edgeCosts().get(target[0]), (Cost{50, 8, 1})); // the result feeds the assignment
    ProfilingInstrumentation bare(fCtx, ProfilingInstrumentationParams(), f->scope());
    bare.chargeNode(first(f, CORE_CALL, 1), target);
    EXPECT_EQ(bare.edgeCosts().get(target[0]), (Cost{50, 16, 1})); // the returned value is copied too

    // The walk charges a node before its operands, and the callee of a function of the scope nothing.
    ProfilingInstrumentation walk(fCtx, ProfilingInstrumentationParams(), f->scope());
    // Skipping two expression statements picks y = x + x. Its 8 copied bytes come from the
    // assignment alone, and the count is only bounded from below, as operands are counted as well.
    walk.chargeStmt(first(f, CORE_EXPR_STMT, 2), target);
    const Cost c = walk.edgeCosts().get(target[0]);
    EXPECT_EQ(c.dataCopyCost, 8u);
    EXPECT_GE(c.count, 4u);
}

TEST_F(Costs, KnownWrappedAndUnknownCallees) {
    Fcn* f = setUpFcn(R"(scope s {
  fcn sqrt(in a: double, out r: double);
  fcn memcpy(in d: ptr<double>, in s: ptr<double>, in n: uint64);
  fcn mystery(in a: double, out r: double);
  fcn f(in x: double, in p: ptr<double>, out y: double) {
    y = sqrt(x);
    memcpy(p, p, 8u64);
    memcpy(p, p, 16u64);
    y = mystery(y);
  }
})");
    // A known external callee is booked in externalCalls under the pair of edge and name, so the
    // edge's own cost stays zero.
    model->chargeNode(first(f, CORE_CONST), target); // the callee sqrt
    const char* sqrt = fCtx->cgString("sqrt");
    ASSERT_TRUE(model->externalCalls().contains({target[0], sqrt}));
    EXPECT_EQ(model->externalCalls().get({target[0], sqrt}), (Cost{50, 0, 1}));
    EXPECT_EQ(cost(), Cost{});

    // Each memcpy call site gets a prototype of its own under the profiling library's name.
    for (int k = 0; k < 2; ++k) {
        // Call 0 is sqrt, so calls 1 and 2 are the two memcpy sites. Charging rewrites the callee
        // constant in place, which is why its value is read only afterwards.
        auto* callee = ConstExpr::cast(CallExpr::cast(first(f, CORE_CALL, 1 + k))->callee());
        model->chargeConstExpr(callee, target);
        Fcn* wrapped = Fcn::cast(callee->value());
        ASSERT_NE(wrapped, nullptr);
        EXPECT_STREQ(wrapped->name(), "profiling_memcpy");
        EXPECT_EQ(wrapped->numInputs(), 3);
        EXPECT_TRUE(wrapped->isExternal());
    }
    // Wrapped callees add nothing to the edge here, neither runtime nor copied bytes.
    EXPECT_EQ(cost(), Cost{});

    auto* mystery = ConstExpr::cast(CallExpr::cast(first(f, CORE_CALL, 3))->callee());
    {
        AssertionRecorder rec;
        // The strict model reports the unknown callee by name. The lenient one below is given the
        // same constant and charges a flat 50 with no copying.
        model->chargeConstExpr(mystery, target);
        EXPECT_TRUE(rec.contains("Unknown external function: mystery"));
    }
    ProfilingInstrumentation lenient(fCtx, ProfilingInstrumentationParams(PROF_ALLOW_UNKNOWN_NODES), f->scope());
    lenient.chargeConstExpr(mystery, target);
    EXPECT_EQ(lenient.edgeCosts().get(target[0]), (Cost{50, 0, 1}));
    // Exact table sizes: adding or removing a known or wrapped function means changing these
    // numbers too.
    EXPECT_EQ(model->knownFcnCosts().size(), 74u);
    EXPECT_EQ(model->wrappedFcns().size(), 3u);
}

TEST_F(Costs, UnknownNodesNeedTheLenientCriteria) {
    Fcn* f = setUpFcn(R"(scope s {
  fcn f(in m: matrix<double, 2, 2>, out y: matrix<double, 2, 2>) {
    y = CORE_TRANSPOSE<matrix<double, 2, 2>>(m);
  }
})", ProfilingInstrumentationParams(PROF_ALLOW_UNKNOWN_NODES));
    // An op without a rule of its own costs a flat 50 under the lenient criteria, and the matrix's
    // 2 * 2 * 8 = 32 bytes are not counted as copied.
    model->chargeNode(first(f, CORE_TRANSPOSE), target);
    EXPECT_EQ(cost(), (Cost{50, 0, 1}));
    // The default parameters are strict, so the same node that was charged above is now reported.
    ProfilingInstrumentation strict(fCtx, ProfilingInstrumentationParams(), f->scope());
    AssertionRecorder rec;
    strict.chargeNode(first(f, CORE_TRANSPOSE), target);
    EXPECT_TRUE(rec.contains("allowUnknownNodes()"));
    // An ordinary function of the scope does not count as one of the runtime library.
    EXPECT_TRUE(ProfilingInstrumentation::isRuntimeLibraryFcn(f) == false);
}

} // namespace
} // namespace irutiltest
