// The round-trip transform: the testing hook chooses the real double conversion or the equivalent
// in-place transform; both give the same text.
#include <string>
#include <vector>

#include "irutil_fixture.hpp"
#include "kq/registry.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/dom_core/utility/coreclassicroundtrip.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/var/var.hpp"

namespace {

using irutiltest::IrText;

// Records the name of every scope transform it sees before and after.
class NamingService : public CG::Service {
  public:
    // The overloads for functions stay empty, so fLog holds scope transforms alone and the
    // expected lists need no entries per function.
    void prepass(const CG::Fcn*, const CG::FcnTransform*) const override {}
    void prepass(const CG::Scope*, const CG::ScopeTransform* aT) const override {
        fLog.push_back("pre " + aT->name());
    }
    void postpass(const CG::Fcn*, const CG::FcnTransform*) const override {}
    void postpass(const CG::Scope*, const CG::ScopeTransform* aT) const override {
        fLog.push_back("post " + aT->name());
    }
    // Mutable because the hooks are const. Nothing clears it, so entries from several runs in one
    // test add up.
    mutable std::vector<std::string> fLog;
};

class RoundTripTransform : public IrText {
  protected:
    // The hook value is set before the transform is built and applied, and stays in scope until
    // both are done.
    void run(int aHook) {
        kq::ScopedValue hook(*KQFEAT_SimulateCoreToClassicToCore, aHook);
        CG::transform::CoreClassicRoundTrip t;
        t.apply(fScope, fService);
    }
    NamingService fService;
};

// Gives the transform a local with an initial value (t), one without (u), a branch, and a function
// p that has no body.
constexpr const char* kText = "scope s { fcn f(in x: int32, out y: int32) {\n  local t: int32 = 5;\n"
                              "  local u: int32;\n  u = x;\n  if (x > 1) { y = t + u; } else { y = x; }\n"
                              "} fcn p(in a: int32); }";

TEST_F(RoundTripTransform, HookOffRunsTheTwoConversionsAsNamedTransforms) {
    read(kText);
    run(0);
    // The order shows nesting: the outer transform's pair encloses both conversions, and the first
    // conversion is finished before the second begins.
    const std::vector<std::string> expected = {
        "pre CoreClassicRoundTrip",
        "pre cg_scope_core2classic",
        "post cg_scope_core2classic",
        "pre cg_scope_classic2core_typecheck",
        "post cg_scope_classic2core_typecheck",
        "post CoreClassicRoundTrip",
    };
    EXPECT_EQ(fService.fLog, expected);
}

TEST_F(RoundTripTransform, HookOnAndOffGiveTheSameText) {
    CG::Fcn* f = read(kText);
    run(0);
    // Copied into a string now, because f belongs to the context that is destroyed next.
    const std::string real = body(f);
    cg_ctx_destroy(fCtx);
    fCtx = cg_ctx_create();
    f = read(kText);
    // The log spans both runs: six entries from the hook-off run plus the outer pre and post of
    // this one make the 8 checked below.
    run(1);
    EXPECT_EQ(body(f), real);
    // The equivalent transform runs no named transform of its own.
    EXPECT_EQ(fService.fLog.size(), 8u);
}

TEST_F(RoundTripTransform, InitialValueBecomesAnInitStatementAtTheStart) {
    CG::Fcn* f = read(kText);
    // Relies on t being the first local declared in kText; the cast itself checks nothing.
    CG::Var* t = static_cast<CG::Var*>(f->localScope()->head());
    ASSERT_NE(t->initialValue(), nullptr);
    run(1);
    EXPECT_EQ(t->initialValue(), nullptr);
    CG::InitStmt* init = CG::InitStmt::cast(f->cfg()->start()->succ());
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->var(), t);
    // Exactly one, since u has no initial value and so gets no init statement.
    EXPECT_EQ(countOp(f->cfg(), CG::CORE_INIT), 1);
}

TEST_F(RoundTripTransform, UntypedExpressionsTakeTheTypeTheCheckerExpects) {
    CG::Fcn* f = read("scope s { fcn f(in x: int32, out y: int32) { y = x + 1; y = x; } }");
    CG::TypeFactory types(fCtx);
    CG::Node* add = nullptr;
    CG::Node* read = nullptr;
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        if (n->op() == CG::CORE_ADD)
            add = n;
        // Takes the first read whose consumer is the add, which is x in x + 1. The x of the second
        // assignment feeds no add and is passed over.
        if (n->op() == CG::CORE_DEREF && !read && n->outData() && n->outData()->op() == CG::CORE_ADD)
            read = n;
    }
    ASSERT_TRUE(add && read);
    // Only the add loses its type. The type expected back is that of y, the output it is assigned
    // to.
    CG::Expr::cast(add)->setType(types.untypedType());
    run(1);
    EXPECT_EQ(add->type(), f->outputVar(0)->type());
}

TEST_F(RoundTripTransform, FunctionsWithoutGraphsAreLeftAlone) {
    read("scope s { fcn p(in a: int32); }");
    const std::string before = emitTyxo(fScope);
    // Both hook settings run on the same scope, so the one comparison at the end covers them
    // together.
    run(1);
    run(0);
    EXPECT_EQ(emitTyxo(fScope), before);
}

TEST_F(RoundTripTransform, NameAndRequirement) {
    CG::transform::CoreClassicRoundTrip t;
    EXPECT_EQ(t.name(), "CoreClassicRoundTrip");
    EXPECT_FALSE(t.isRequiredTransform(CG::ScopeTransform::DefaultClient));
    EXPECT_FALSE(t.isRequiredTransform(CG::ScopeTransform::OtherClient));
}

} // namespace
