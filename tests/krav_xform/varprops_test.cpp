// Variable access properties on IR text: single and repeated reads and writes in straight code,
// addresses passed to calls, element reads and writes, segments between two edges and what lies past
// a segment's end.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/analysis/varprops.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

const char kDecls[] = "scope s {\n  fcn g(in a: ptr<int32>, out b: int32);\n"
                      "  fcn f(in x: int32, in v: int32, out y: int32) {\n    local t: int32;\n"
                      "    local a: matrix<int32, 4>;\n";

struct VarProps : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~VarProps() override { cg_ctx_destroy(ctx); }

    Fcn* parse(const std::string& aBody) {
        return tyxoTest::TextScope::parse(ctx, kDecls + aBody + "  }\n}\n").findFcn("f");
    }
    // "name:flags" for the variables of f that have an entry, flags as four digits.
    std::string flags(Fcn* aFcn, CG_Prop* aProps) {
        std::string out;
        for (const char* name : {"x", "v", "y", "t", "a"}) {
            Var* var = nullptr;
            for (Scope* sc : {aFcn->ioScope(), aFcn->localScope()})
                for (Symbol* s = sc->head(); s && !var; s = s->next())
                    if (std::string(s->name()) == name)
                        var = Var::cast(s);
            const VarAccessFlags f = lookupVarProps(aProps, var);
            if (!f.read && !f.mayWrite && !f.singleRead && !f.singleWrite)
                continue;
            out += std::string(out.empty() ? "" : " ") + name + ":" + std::to_string(f.read) +
                   std::to_string(f.mayWrite) + std::to_string(f.singleRead) + std::to_string(f.singleWrite);
        }
        return out;
    }
};

struct Case {
    const char* fName;
    const char* fBody;
    const char* fFlags; // read, mayWrite, singleRead, singleWrite
};

const Case kCases[] = {
    {"OneWriteOneReadSetsAllFour", "    t = x;\n    y = t;\n", "x:1010 y:0101 t:1111"},
    {"ReadTwiceClearsSingleRead", "    t = x;\n    y = t + t;\n", "x:1010 y:0101 t:1101"},
    {"WrittenTwiceClearsSingleWrite", "    t = x;\n    t = v;\n    y = t;\n", "x:1010 v:1010 y:0101 t:1110"},
    {"AddressPassedToACall", "    t = 1;\n    y = g(&t);\n", "y:0101 t:1100"},
    {"AddressPassedOnlyToACall", "    y = g(&t);\n", "y:0101 t:1100"},
    {"ElementReadIsASingleRead", "    y = *matref<ptr<int32>>(&a, 1);\n", "y:0101 a:1010"},
    {"ElementWriteMayWrite", "    *matref<ptr<int32>>(&a, 1) = v;\n    y = *matref<ptr<int32>>(&a, 2);\n",
     "v:1010 y:0101 a:1100"},
    {"StoredAddressMayWrite", "    y = x;\n", "x:1010 y:0101"},
    // Both arms reach the end, so both writes count (the walk does not stop at the first arm).
    {"BranchesCountEveryArm",
     "    if (x > 0) {\n      t = 1;\n    } else {\n      t = 2;\n    }\n    y = t;\n",
     "x:1010 y:0101 t:1110"},
    {"EmptyBody", "", ""},
};

class VarPropsCases : public VarProps, public ::testing::WithParamInterface<Case> {};

TEST_P(VarPropsCases, Flags) {
    Fcn* f = parse(GetParam().fBody);
    CG_Prop* props = computeVarProps(ctx->pool0(), f);
    ASSERT_NE(props, nullptr);
    EXPECT_STREQ(cg_prop_name(props), "varProp");
    EXPECT_EQ(flags(f, props), GetParam().fFlags);
    cg_prop_destroy(props);
}

INSTANTIATE_TEST_SUITE_P(Bodies, VarPropsCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& aInfo) { return aInfo.param.fName; });

TEST_F(VarProps, SegmentsBetweenEdges) {
    Fcn* f = parse("    t = x;\n    y = t;\n    t = v;\n");
    Cfg* cfg = f->cfg();
    Stmt* first = cfg->start()->succ(0);
    Stmt* second = first->succ(0);
    // Only the statement between the two edges counts.
    CG_Prop* props = computeVarProps(ctx, ctx->pool0(), first->outEdge(0), second->outEdge(0));
    EXPECT_EQ(flags(f, props), "y:0101 t:1010");
    cg_prop_destroy(props);
    // A segment whose ends are one edge is empty.
    props = computeVarProps(ctx, ctx->pool0(), first->outEdge(0), first->outEdge(0));
    EXPECT_EQ(cg_prop_num_entries(props), 0);
    cg_prop_destroy(props);
}

TEST_F(VarProps, StatementsThatDoNotReachTheEndContributeNothing) {
    Fcn* f = parse("    if (x > 0) {\n      t = v;\n    }\n    y = x;\n");
    Cfg* cfg = f->cfg();
    Stmt* branch = cfg->start()->succ(0);
    Stmt* arm = branch->succ(1);
    // The arm goes nowhere now: it cannot reach the end, so t has no entry.
    cfg->disconnect(arm->outEdge(0));
    CG_Prop* props = computeVarProps(ctx->pool0(), f);
    EXPECT_EQ(flags(f, props), "x:1000 y:0101");
    cg_prop_destroy(props);
}

TEST_F(VarProps, APrototypeHasNoMap) {
    Fcn* g =
        tyxoTest::TextScope::parse(ctx, "scope p {\n  fcn g(in a: int32, out b: int32);\n}\n").findFcn("g");
    EXPECT_EQ(computeVarProps(ctx->pool0(), g), nullptr);
}

} // namespace
