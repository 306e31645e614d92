// Hoisted temporaries: numbered per type within a statement, reused across statements.

#include "usedef_fixture.hpp"

#include <cstring>

#include "krav_xform/dom_core/utility/hoisttempvarcache.hpp"
#include "voxr/factory/constructionfacade.hpp"

namespace analysistest {
namespace {

using CG::transform::HoistTempVarCache;

struct HoistCache : FcnFixture {
    CoreConstructionFacade facade{fcn};
    HoistTempVarCache cache{facade};
    Type* dbl = types.doubleType();
    Type* i32 = types.signedInt32Type();
};

TEST_F(HoistCache, RequestsInOneStatementGetFreshVariablesAndRepeatAfterNewStmt) {
    Var* t0 = cache.requestTempVar(dbl);
    Var* t1 = cache.requestTempVar(dbl);
    Var* t2 = cache.requestTempVar(dbl);
    EXPECT_STREQ(t0->name(), "t0");
    EXPECT_STREQ(t1->name(), "t1");
    EXPECT_STREQ(t2->name(), "t2");
    EXPECT_EQ(t0->scope(), fcn->localScope());
    cache.newStmt();
    EXPECT_EQ(cache.requestTempVarNamed(dbl, "unused"), t0);
    EXPECT_EQ(cache.requestTempVar(dbl), t1);
}

TEST_F(HoistCache, TypesAreNumberedIndependently) {
    Var* d0 = cache.requestTempVar(dbl);
    Var* i0 = cache.requestTempVar(i32);
    EXPECT_NE(d0, i0);
    EXPECT_EQ(i0->type(), i32);
    cache.newStmt();
    EXPECT_EQ(cache.requestTempVar(i32), i0);
    EXPECT_EQ(cache.requestTempVar(dbl), d0);
}

TEST_F(HoistCache, TheCounterMovesAlsoWhenATemporaryIsReused) {
    Var* t0 = cache.requestTempVar(dbl);
    cache.newStmt();
    EXPECT_EQ(cache.requestTempVar(dbl), t0); // forms and drops "t1"
    EXPECT_STREQ(cache.requestTempVar(dbl)->name(), "t2");
}

TEST_F(HoistCache, WithoutNewStmtEveryRequestCreatesAndThePrefixIsUsed) {
    cache.setTempVarPrefix("jit_temp");
    Var* a0 = cache.requestTempVar(dbl);
    Var* a1 = cache.requestTempVar(dbl);
    EXPECT_NE(a0, a1);
    EXPECT_STREQ(a0->name(), "jit_temp0");
    cache.setTempVarPrefix("");
    EXPECT_STREQ(cache.requestTempVar(dbl)->name(), "2");
    // A copy shares the temporaries made so far.
    HoistTempVarCache copy(cache);
    copy.newStmt();
    EXPECT_EQ(copy.requestTempVar(dbl), a0);
    EXPECT_EQ(&copy.facade(), &facade);
    EXPECT_EQ(copy.nodeFactory(), &facade.nodeFactory());
}

// A name the function's scope holds already is skipped: the temporaries of an earlier run of a pass, or
// variables of the text, would otherwise be declared twice.
TEST_F(HoistCache, NamesTheScopeHoldsAreSkipped) {
    cache.setTempVarPrefix("jit_temp");
    Var* taken0 = fcn->createLocalVar(dbl, "jit_temp0");
    Var* taken2 = fcn->createLocalVar(i32, "jit_temp2");
    Var* t = cache.requestTempVar(dbl);
    EXPECT_NE(t, taken0);
    EXPECT_STREQ(t->name(), "jit_temp1");
    Var* u = cache.requestTempVar(dbl);
    EXPECT_NE(u, taken2);
    EXPECT_STREQ(u->name(), "jit_temp3");
    // Another cache over the same function (a second run) finds its own temporaries taken too.
    HoistTempVarCache again{facade};
    again.setTempVarPrefix("jit_temp");
    EXPECT_STREQ(again.requestTempVar(dbl)->name(), "jit_temp4");
    // The name given explicitly is used as it is.
    EXPECT_STREQ(again.requestTempVarNamed(i32, "mine")->name(), "mine");
    // A variable named like the prefix alone does not stop numbering.
    fcn->createLocalVar(dbl, "t");
    HoistTempVarCache plain{facade};
    EXPECT_STREQ(plain.requestTempVar(dbl)->name(), "t0");
}

} // namespace
} // namespace analysistest
