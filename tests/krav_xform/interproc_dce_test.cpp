// InterprocDeadCodeElimination beyond what IR text shows: an output with an initial value stays, the
// inner dead code elimination runs under the pass's service (which can skip it), and the driver builds
// the pass by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/optimization/cg_interproc_dead_code_elimination.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// f never reads a and gives r and s no value beyond the virtual assignments, and main never reads
// u or w. All three parameters can therefore go, while y = x gives main an output that must stay.
const char* const kText = R"(scope p {
  fcn f(in a: int32, out r: int32, out s: int32) {
    local t: int32;
    t = 1;
    CORE_VIRTUAL_ASSIGN<ptr<int32>>(&r);
    CORE_VIRTUAL_ASSIGN<ptr<int32>>(&s);
  }
  fcn main(in x: int32, out y: int32) {
    local u: int32;
    local w: int32;
    call f(x) -> (u, w);
    y = x;
  }
}
)";

struct Recorder : Service {
    // Mutable because the service's methods are const, yet the order of the calls has to be
    // recorded.
    mutable std::vector<std::string> fSeen;
    // Name of a function transform to refuse. Scope transforms are not compared with it, so the
    // outer pass runs in any case.
    std::string fSkip;
    ResultType shouldApplyTransform(const Fcn* aFcn, const FcnTransform* aTransform) const override {
        // Recorded before the decision, so a skipped transform is listed too, in the form
        // "DeadCodeElimination main".
        fSeen.push_back(aTransform->name() + " " + aFcn->name());
        return aTransform->name() == fSkip ? SkipTransform : ApplyTransform;
    }
    ResultType shouldApplyTransform(const Scope*, const ScopeTransform* aTransform) const override {
        fSeen.push_back(aTransform->name());
        return ApplyTransform;
    }
    void prepass(const Fcn*, const FcnTransform*) const override {}
    void prepass(const Scope*, const ScopeTransform*) const override {}
    void postpass(const Fcn*, const FcnTransform*) const override {}
    void postpass(const Scope*, const ScopeTransform*) const override {}
};

struct InterprocDce : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~InterprocDce() override { cg_ctx_destroy(ctx); }
};

TEST_F(InterprocDce, OutputWithInitialValueStays) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kText);
    Fcn* f = s.findFcn("f");
    // Only r gets an initial value. s is otherwise treated alike in f and serves as the contrast:
    // it is removed, r is not.
    f->outputVar(0)->setInitialValue(ConstFactory(ctx).signedInt32Const(4));
    Recorder service;
    transform::InterprocDeadCodeElimination().apply(s.scope(), service);
    ASSERT_EQ(f->numInputs(), 0) << "the unread input goes";
    ASSERT_EQ(f->numOutputs(), 1) << tyxoTest::IrFcn(f).tyxo();
    EXPECT_STREQ(f->outputVar(0)->name(), "r");
    // The function's type has to shrink together with its variable lists, or calls would no longer
    // match it.
    EXPECT_EQ(f->type()->numInputs(), 0);
    EXPECT_EQ(f->type()->numOutputs(), 1);
    const std::string main = tyxoTest::IrFcn(s.findFcn("main")).tyxo();
    // The call site follows the new signature: "call f(x) -> (u, w)" loses its argument and w, and
    // the one remaining output becomes an ordinary assignment.
    EXPECT_NE(main.find("u = f();"), std::string::npos) << main;
    // The inner runs pass through the service, callers first.
    EXPECT_EQ(service.fSeen, (std::vector<std::string>{"InterprocDeadCodeElimination",
                                                       "DeadCodeElimination main", "DeadCodeElimination f"}));
}

TEST_F(InterprocDce, ServiceCanSkipTheInnerCleanUp) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kText);
    Recorder service;
    // The name is compared without the function, so the inner clean-up is skipped for f and main
    // alike.
    service.fSkip = "DeadCodeElimination";
    transform::InterprocDeadCodeElimination().apply(s.scope(), service);
    // t = 1 stays; the parameters go all the same (they were never read).
    const std::string f = tyxoTest::IrFcn(s.findFcn("f")).tyxo();
    EXPECT_NE(f.find("t = 1;"), std::string::npos) << f;
    EXPECT_EQ(s.findFcn("f")->numIoVars(), 0);
}

TEST_F(InterprocDce, DriverBuildsItByName) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kText);
    driver::Driver d;
    ASSERT_TRUE(d.addScopeTransform("InterprocDeadCodeElimination", nullptr));
    // The smallest object the driver can run a scope transform on: it only hands out the scope.
    struct Target : driver::ScopeTransformable {
        Scope* fScope;
        explicit Target(Scope* aScope) : fScope(aScope) {}
        Scope* getScope() override { return fScope; }
    } target(s.scope());
    d.execute(target, DefaultServices());
    EXPECT_EQ(s.findFcn("f")->numIoVars(), 0);
    const std::string main = tyxoTest::IrFcn(s.findFcn("main")).tyxo();
    // The two blanks matter. In "u = f();" a single blank precedes f, so this matches only a call
    // whose results are all gone.
    EXPECT_NE(main.find("  f();"), std::string::npos) << main;
}

} // namespace
