// The scramble service: seeded reorderings of node lists and local declarations, intermediate pointers,
// and that none of it changes what a function computes.

#include "irutil_fixture.hpp"

#include <string>
#include <vector>

#include "krav_xform/dom_core/service/scrambleservice.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/var/var.hpp"

namespace irutiltest {
namespace {

using namespace CG;

// The service applied to each function as a pass, so the tester can compare before and after.
class ScrambleAsPass : public FcnTransform {
  public:
    explicit ScrambleAsPass(const ScrambleService& aService) : fService(aService) {}
    std::string name() const override { return "ScrambleAsPass"; }
    void processFcn(Fcn* aFcn) const override { fService.doFunction(aFcn); }

  private:
    const ScrambleService& fService;
};

const char* const kProgram = R"(scope s {
  fcn bump(in p: ptr<int32>, out r: int32) {
    *p = *p + 1;
    r = *p;
  }
  fcn f(in x: int32, in n: int32, out y: int32) {
    local i: int32;
    local acc: int32 = 0;
    local m: matrix<int32, 3>;
    local t: int32;
    *matref<ptr<int32>>(&m, 0) = x;
    *matref<ptr<int32>>(&m, 1) = n;
    *matref<ptr<int32>>(&m, 2) = x - n;
    for (i = 0 : 1 : (n & 15)) {
      acc = acc + *matref<ptr<int32>>(&m, 1) * i;
      if (acc > 100) {
        acc = acc - 7;
      }
    }
    t = bump(&acc);
    t = t + bump(&t);
    y = acc + x + *matref<ptr<int32>>(&m, 2);
  }
})";

// The ops of the node list in list order.
std::vector<int> listOps(Cfg* aCfg) {
    std::vector<int> ops;
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        ops.push_back(n->op());
    return ops;
}

std::vector<std::string> localNames(Fcn* aFcn) {
    std::vector<std::string> names;
    for (Symbol* s = aFcn->localScope()->head(); s; s = s->next())
        names.push_back(s->name() ? s->name() : "");
    return names;
}

TEST_F(IrText, ScramblingRepeatsForTheSameSeedAndCanonicalOrderForgetsIt) {
    auto scrambled = [&](unsigned aSeed, int aTimes) {
        CG_Ctx* ctx = cg_ctx_create();
        Fcn* f = CG::tyxoTest::IrScope(CG::tyxoTest::TextScope::parse(ctx, kProgram).scope()).findFcn("f");
        ScrambleService service;
        service.setSeed(aSeed);
        for (int k = 0; k < aTimes; ++k)
            service.doFunction(f);
        const std::vector<int> ops = listOps(f->cfg());
        const std::vector<std::string> locals = localNames(f);
        ScrambleService::canonicalizeNodeList(f->cfg());
        const std::vector<int> canonical = listOps(f->cfg());
        const std::string text = body(f);
        const unsigned long long count = service.getCount();
        cg_ctx_destroy(ctx);
        return std::make_tuple(ops, locals, canonical, text, count);
    };
    const auto a = scrambled(11, 1);
    const auto b = scrambled(11, 1);
    const auto c = scrambled(12, 3);
    EXPECT_EQ(std::get<0>(a), std::get<0>(b));
    EXPECT_EQ(std::get<1>(a), std::get<1>(b));
    EXPECT_NE(std::get<0>(a), std::get<0>(c));
    // Statement order does not depend on the scrambling before it.
    EXPECT_EQ(std::get<2>(a), std::get<2>(c));
    EXPECT_EQ(std::get<4>(c), 3u);
    // Only the declaration order shows in the text.
    EXPECT_EQ(std::get<3>(a).substr(std::get<3>(a).find("*matref")), std::get<3>(c).substr(std::get<3>(c).find("*matref")));
}

TEST_F(IrText, EveryNodeMovesAndTheListStaysWhole) {
    Fcn* f = read(kProgram);
    const std::vector<int> before = listOps(f->cfg());
    std::vector<Node*> nodes;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        nodes.push_back(n);
    const bool dirty = f->cfg()->saveDirtyState();
    const auto modCount = f->cfg()->modCount();
    ScrambleService service;
    service.setScrambleLocalVars(false);
    service.doFunction(f);
    std::vector<Node*> after;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        after.push_back(n);
    ASSERT_EQ(after.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        EXPECT_NE(after[i], nodes[i]) << i; // one cycle: no node keeps its place
    EXPECT_EQ(f->cfg()->lastNode(), after.back());
    EXPECT_EQ(after.front()->prev(), nullptr);
    EXPECT_EQ(f->cfg()->saveDirtyState(), dirty);
    EXPECT_GT(f->cfg()->modCount(), modCount); // analyses see the new order
    (void)before;
}

TEST_F(IrText, GraphlessClassicAndLimitedFunctionsAreLeftAlone) {
    read(R"(scope s {
  fcn proto(in x: int32, out y: int32);
  fcn a(in x: int32, out y: int32) { y = x; }
  fcn b(in x: int32, out y: int32) { y = x; }
  fcn c(in x: int32, out y: int32) { y = x; }
  fcn d(in x: int32, out y: int32) { y = x; }
})");
    CG::tyxoTest::IrScope scope(fScope);
    ScrambleService service;
    service.doFunction(scope.findFcn("proto"));
    EXPECT_EQ(service.getCount(), 0u);
    Fcn* a = scope.findFcn("a");
    a->cfg()->markClassic();
    const std::vector<int> classic = listOps(a->cfg());
    service.doFunction(a);
    EXPECT_EQ(service.getCount(), 0u);
    EXPECT_EQ(listOps(a->cfg()), classic);
    a->cfg()->markCore();

    service.setLimit(3);
    std::vector<std::vector<int>> before;
    for (const char* n : {"a", "b", "c", "d"})
        before.push_back(listOps(scope.findFcn(n)->cfg()));
    for (const char* n : {"a", "b", "c", "d"})
        service.doFunction(scope.findFcn(n));
    EXPECT_EQ(service.getCount(), 3u);
    EXPECT_NE(listOps(scope.findFcn("c")->cfg()), before[2]);
    EXPECT_EQ(listOps(scope.findFcn("d")->cfg()), before[3]);
}

TEST_F(IrText, VariablesPermuteAmongTheirOwnPlaces) {
    Fcn* one = read(R"(scope s {
  fcn one(in x: int32, out y: int32) {
    local a: int32;
    y = x;
  }
  fcn two(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    y = x;
  }
  fcn three(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local c: int32;
    y = x;
  }
})", "one");
    CG::tyxoTest::IrScope scope(fScope);
    ScrambleService service;
    service.setScrambleNodeList(false);
    const auto oneBefore = localNames(one);
    service.doFunction(one);
    EXPECT_EQ(localNames(one), oneBefore);
    Fcn* two = scope.findFcn("two");
    service.doFunction(two);
    EXPECT_EQ(localNames(two), (std::vector<std::string>{"b", "a"}));
    Fcn* three = scope.findFcn("three");
    service.doFunction(three);
    const auto names = localNames(three);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_NE(names[0], "a");
    EXPECT_NE(names[1], "b");
    EXPECT_NE(names[2], "c");
}

TEST_F(IrText, PointersAtFullThresholdAreNamedAfterTheirVariables) {
    Fcn* f = read(R"(scope s {
  global x: int32 = 1;
  fcn gx(out r: int32) { r = x; }
  fcn f(in a: int32, out y: int32) {
    local x: int32;
    local i: int32;
    local vp_a: int32;
    x = a;
    for (i = 0 : 1 : 2) {
      x = x + i;
    }
    y = x + gx();
  }
})");
    ScrambleService service;
    service.setScrambleNodeList(false);
    service.setScrambleLocalVars(false);
    service.setIntroducePointers(true);
    service.setScalarVarPointerizationThresh(100);
    service.setAggregateVarPointerizationThresh(100);
    service.doFunction(f);
    const auto names = localNames(f);
    auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // "vp_<name>"; a name a local already has is passed over for the next number.
    EXPECT_TRUE(has("vp_x"));
    EXPECT_TRUE(has("vp_i"));
    EXPECT_TRUE(has("vp_a2"));
    EXPECT_TRUE(ScrambleTag::getTagIfReg(f) != nullptr);
    // The loop's own index stays a direct access.
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (AbstractForEntryStmt::isa(n))
            EXPECT_TRUE(VarExpr::isa(n->inData(0)) || !Expr::cast(n->inData(0))) << body(f);
    // A second time adds nothing.
    const std::size_t count = names.size();
    service.doFunction(f);
    EXPECT_EQ(localNames(f).size(), count);
}

TEST_F(IrText, AtTheLimitPointerIntroductionOnlyMarks) {
    Fcn* f = read(R"(scope s {
  fcn f(in a: int32, out y: int32) {
    y = a + 1;
  }
})");
    ScrambleService service;
    service.setIntroducePointers(true);
    service.setScalarVarPointerizationThresh(100);
    service.setLimit(0);
    const std::string before = body(f);
    service.doFunction(f);
    EXPECT_TRUE(ScrambleTag::getTagIfReg(f) != nullptr);
    EXPECT_EQ(body(f), before);
    EXPECT_EQ(service.getCount(), 0u);
}

TEST_F(IrText, InstrumentationTypesGetNoPointer) {
    Fcn* f = read(R"(scope s {
  fcn f(in a: int32, out y: int32) {
    local st: struct zuxState {n: int32};
    *&st->n = a;
    y = st.n;
  }
})");
    ScrambleService service;
    service.setIntroducePointers(true);
    service.setScalarVarPointerizationThresh(100);
    service.setAggregateVarPointerizationThresh(100);
    service.doFunction(f);
    for (const std::string& n : localNames(f))
        EXPECT_NE(n, "vp_st");
}

TEST_F(IrText, ThresholdsOutsideTheRangeAreRefused) {
    ScrambleService service;
    AssertionRecorder rec;
    service.setScalarVarPointerizationThresh(101);
    service.setAggregateVarPointerizationThresh(-1);
    EXPECT_EQ(service.scalarVarPointerizationThresh(), 50);
    EXPECT_EQ(service.aggregateVarPointerizationThresh(), 50);
    EXPECT_TRUE(rec.contains("aVal >= 0 && aVal <= 100"));
}

TEST(ScrambleSoundness, ScrambledFunctionsComputeWhatTheyComputed) {
    for (unsigned seed : {1u, 2u, 3u, 17u, 99u}) {
        for (int thresh : {50, 100}) {
            ScrambleService service;
            service.setSeed(seed);
            service.setIntroducePointers(true);
            service.setScalarVarPointerizationThresh(thresh);
            service.setAggregateVarPointerizationThresh(thresh);
            ScrambleAsPass pass(service);
            TyxoTester tester(&pass, kProgram, TyxoTester::Options(nullptr).setFcnUnderTest("f"));
            EXPECT_TRUE(tester.transformIsSound())
                << "seed " << seed << " threshold " << thresh << ": " << tester.mismatchInput() << "\n"
                << tester.before().interpErrorMessage() << "/" << tester.after().interpErrorMessage() << "\n" << tester.after().tyxo();
        }
    }
}

} // namespace
} // namespace irutiltest
