// The interpreter's stock variable environments and the lookup results they hand the importer.
#include <gtest/gtest.h>

#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"

namespace {

// Makes results the way an environment does, for the tests.
class ResultMaker : public CGI::VarEnv {
  public:
    // The static makers below need no object, so a test can build a result of either kind in one
    // call. Both lookups ignore their argument and answer "not constant, no expression".
    LookupResult lookupVarExpr(CG::VarExpr*) override { return makeNonConstantResult(nullptr); }
    LookupResult lookupExpr(CG::Expr*) override { return makeNonConstantResult(nullptr); }
    static LookupResult constant(CG::Const* aConst) { return makeConstantResult(aConst); }
    static LookupResult nonConstant(CG::Expr* aExpr) { return makeNonConstantResult(aExpr); }
};

TEST(InterpVarEnv, StockEnvironmentsKnowNothing) {
    CGI::DummyVarEnv dummy;
    CGI::CGIVarEnv cgi;
    // The copy constructor is covered too: a copied environment has to answer exactly as its
    // source does.
    CGI::CGIVarEnv copy(cgi);
    for (CGI::VarEnv* env : {static_cast<CGI::VarEnv*>(&dummy), static_cast<CGI::VarEnv*>(&cgi),
                             static_cast<CGI::VarEnv*>(&copy)}) {
        // A result can be non-constant and still carry no expression, so both getters are checked
        // for null and not just the kind.
        for (const CGI::VarEnv::LookupResult& r : {env->lookupExpr(nullptr), env->lookupVarExpr(nullptr)}) {
            EXPECT_FALSE(r.isConstant());
            EXPECT_EQ(r.getConstant(), nullptr);
            EXPECT_EQ(r.getNonConstant(), nullptr);
        }
    }
}

TEST(InterpVarEnv, DefaultFixedPointAttributesAreNoneAndWriteNothing) {
    CGI::DummyVarEnv dummy;
    // The out parameters start with recognisable values: a non-null address in both pointers, true
    // in one flag and false in the other. A call that cleared them or set both flags alike would
    // show up below.
    void* fimath = &dummy;
    void* numericType = &dummy;
    bool local = true;
    bool callerDeletes = false;
    EXPECT_FALSE(dummy.fiattributes(nullptr, &fimath, &numericType, &local, &callerDeletes));
    EXPECT_EQ(fimath, &dummy);
    EXPECT_EQ(numericType, &dummy);
    EXPECT_TRUE(local);
    EXPECT_FALSE(callerDeletes);
}

TEST(InterpVarEnv, ResultsKeepTheirKindAcrossCopies) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        // The inner block makes the factory and the results go out of scope before the context
        // they were built with is destroyed.
        CG::ConstFactory consts(ctx);
        CG::Const* c = consts.signedInt32Const(7);
        CGI::VarEnv::LookupResult k = ResultMaker::constant(c);
        CGI::VarEnv::LookupResult n = ResultMaker::nonConstant(nullptr);
        EXPECT_TRUE(k.isConstant());
        EXPECT_EQ(k.getConstant(), c);
        EXPECT_EQ(k.getNonConstant(), nullptr);
        // n starts as a non-constant result, so the assignment has to carry over the kind as well
        // as the pointer.
        n = k;
        EXPECT_TRUE(n.isConstant());
        EXPECT_EQ(n.getConstant(), c);
    }
    cg_ctx_destroy(ctx);
}

TEST(InterpVarEnv, AConstantResultWithoutAConstantIsAnInternalError) {
    // The recorder has to exist before the faulty result is made, since it collects the report
    // raised during that call. Execution then continues, and r is still a usable result that holds
    // null.
    CG::AssertionRecorder recorder;
    CGI::VarEnv::LookupResult r = ResultMaker::constant(nullptr);
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].file, "core_interp/cgi_var_env");
    EXPECT_EQ(recorder.reports()[0].text, "constant");
    EXPECT_EQ(r.getConstant(), nullptr);
}

} // namespace
