// The JIT error transform where the text cannot show it: the error-check function it declares in the
// context's own scope (its inputs are exactly what the inserted calls pass), the functions it takes in,
// and the scopes it leaves alone.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "krav_xform/xform/jiterrorxform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

class RaiseByName : public transform::JITErrorXForm {
  public:
    using JITErrorXForm::JITErrorXForm;
    std::vector<std::string> fAsked;
    bool isErrorFcn(Fcn* aFcn) override {
        fAsked.push_back(aFcn ? aFcn->name() : "null");
        return aFcn && std::strncmp(aFcn->name(), "raise", 5) == 0;
    }
};

struct JitErrors : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    AssertionRecorder asserts;
    ~JitErrors() override { cg_ctx_destroy(ctx); }
    void parse(const std::string& aMembers) {
        scope = tyxoTest::TextScope::parse(ctx, "scope p {\n" + aMembers + "}\n").scope();
    }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(scope).findFcn(aName); }
    std::string text() const { return emitTyxo(scope); }
    Var* local(const char* aFcn, const char* aName) const {
        return Var::cast(fcn(aFcn)->localScope()->findByName(aName, CG_VAR));
    }
    // The calls of aCallee in aFcn.
    std::vector<AbstractCallExpr*> callsOf(Fcn* aFcn, const Fcn* aCallee) const {
        std::vector<AbstractCallExpr*> out;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (AbstractCallExpr* c = AbstractCallExpr::cast(n); c && !n->markedForDeletion() &&
                                                                 ExprTools::calledFcn(c) == aCallee)
                out.push_back(c);
        return out;
    }
    Fcn* declared(const char* aName) const { return Fcn::cast(ctx->ctxScope()->findByName(aName, CG_CONST)); }
};

const char* kChain = "  fcn raise_e(in a: int32, out b: int32);\n"
                     "  fcn g(in a: int32, out b: int32) {\n    local st: int32;\n    b = raise_e(a) + 1;\n  }\n"
                     "  fcn h(in a: int32, out b: int32) {\n    local st: int32;\n    b = g(a);\n    b = g(b);\n  }\n"
                     "  fcn k(in a: int32, out b: int32) {\n    b = a;\n  }\n";

TEST_F(JitErrors, NothingRaisesNothingIsDeclared) {
    parse("  fcn g(in a: int32, out b: int32) {\n    b = k(a);\n  }\n"
          "  fcn k(in a: int32, out b: int32) {\n    b = a;\n  }\n");
    const std::string before = text();
    RaiseByName x(scope, "check_err", nullptr);
    x.doit();
    EXPECT_EQ(x.errorCheckFcn(), nullptr);
    EXPECT_EQ(declared("check_err"), nullptr);
    EXPECT_TRUE(x.errorFcns().empty());
    EXPECT_EQ(x.fAsked, std::vector<std::string>{"k"});
    EXPECT_EQ(text(), before);
    EXPECT_TRUE(asserts.empty());
}

// Without a context variable and without status variables the check takes nothing; it is declared,
// external and without a body, in the context's own scope, answering a boolean "result".
TEST_F(JitErrors, DeclaredCheckWithoutArguments) {
    parse(kChain);
    RaiseByName x(scope, "check_err", nullptr);
    x.doit();
    EXPECT_TRUE(asserts.empty());
    Fcn* check = declared("check_err");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(x.errorCheckFcn(), check);
    EXPECT_EQ(check->fcnKind(), ExternalPrototypeKind);
    EXPECT_FALSE(check->isVariadic());
    EXPECT_EQ(check->cfg(), nullptr);
    EXPECT_EQ(check->numInputs(), 0);
    ASSERT_EQ(check->numOutputs(), 1);
    EXPECT_STREQ(check->outputVar(0)->name(), "result");
    EXPECT_TRUE(BoolType::isa(check->outputVar(0)->type()));
    EXPECT_EQ(scope->findByName("check_err", CG_CONST), nullptr);
    // h -> g -> raise_e: g and h are taken in; k is not.
    EXPECT_EQ(x.errorFcns().count(fcn("g")), 1u);
    EXPECT_EQ(x.errorFcns().count(fcn("h")), 1u);
    EXPECT_EQ(x.errorFcns().count(fcn("raise_e")), 1u);
    EXPECT_EQ(x.errorFcns().count(fcn("k")), 0u);
    EXPECT_EQ(callsOf(fcn("g"), check).size(), 1u);
    EXPECT_EQ(callsOf(fcn("h"), check).size(), 2u);
    EXPECT_TRUE(callsOf(fcn("k"), check).empty());
    for (const char* f : {"g", "h"})
        for (AbstractCallExpr* c : callsOf(fcn(f), check))
            EXPECT_EQ(c->numInputs(), 0) << f;
}

// The declared inputs are what the calls pass, with their types: status variables alone, a context
// variable alone, or both of one type.
TEST_F(JitErrors, DeclaredInputsAreWhatTheCallsPass) {
    struct Case {
        const char* name;
        bool statusInBoth; // both g and h record their local "st"
        bool ctxVar;       // the global "cv" is the context variable
        const char* statusType;
    } cases[] = {
        {"status only", true, false, "uint16"},
        {"context only", false, true, "int32"},
        {"status and context", true, true, "int32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string members = kChain;
        std::string t = c.statusType;
        for (std::string::size_type at = 0; (at = members.find("local st: int32", at)) != std::string::npos;
             at += 10 + t.size())
            members.replace(at, 15, "local st: " + t);
        parse(members + "  global cv: int32;\n");
        Var* cv = c.ctxVar ? Var::cast(scope->findByName("cv", CG_VAR)) : nullptr;
        const std::string name = std::string("check_") + std::to_string(&c - cases);
        RaiseByName x(scope, ctx->cgString(name.c_str()), cv);
        if (c.statusInBoth) {
            x.setFcnToStatusVarMapping(fcn("g"), local("g", "st"));
            x.setFcnToStatusVarMapping(fcn("h"), local("h", "st"));
        }
        x.doit();
        EXPECT_TRUE(asserts.empty());
        Fcn* check = declared(name.c_str());
        ASSERT_NE(check, nullptr);
        ASSERT_EQ(check->numInputs(), 1);
        EXPECT_STREQ(check->inputVar(0)->name(), "ctx");
        for (const char* f : {"g", "h"})
            for (AbstractCallExpr* call : callsOf(fcn(f), check)) {
                ASSERT_EQ(call->numInputs(), 1) << f;
                EXPECT_TRUE(call->input(0)->type()->equals(check->inputType(0))) << f;
                Var* passed = ExprTools::getDerefVar(call->input(0));
                EXPECT_EQ(passed, c.statusInBoth ? local(f, "st") : cv) << f;
            }
    }
}

// One function passes its status variable, the other nothing: no one check fits both, so that is
// reported and nothing changes.
TEST_F(JitErrors, ChecksThatWouldDifferAreReportedAndNothingChanges) {
    parse(kChain);
    const std::string before = text();
    RaiseByName x(scope, "check_err", nullptr);
    x.setFcnToStatusVarMapping(fcn("g"), local("g", "st"));
    x.doit();
    EXPECT_TRUE(asserts.contains("the error checks of all functions pass the same argument"));
    EXPECT_EQ(declared("check_err"), nullptr);
    EXPECT_EQ(text(), before);
}

// A function of the name that is there already with another signature is not declared again.
TEST_F(JitErrors, AnExistingCheckOfAnotherSignatureIsReported) {
    parse(std::string(kChain) + "  fcn check_err(in a: double, out result: bool);\n");
    const std::string before = text();
    RaiseByName x(scope, "check_err", nullptr);
    x.doit();
    EXPECT_TRUE(asserts.contains("the error-check function takes the checks' argument"));
    EXPECT_EQ(declared("check_err"), nullptr);
    EXPECT_EQ(text(), before);
}

TEST_F(JitErrors, StatusVariableLookupRecordsNull) {
    parse(kChain);
    RaiseByName x(scope, "check_err", nullptr);
    EXPECT_EQ(x.getFcnToStatusVarMapping(fcn("g")), nullptr);
    x.setFcnToStatusVarMapping(fcn("g"), local("g", "st"));
    EXPECT_EQ(x.getFcnToStatusVarMapping(fcn("g")), local("g", "st"));
    x.setFcnToStatusVarMapping(fcn("g"), nullptr);
    EXPECT_EQ(x.getFcnToStatusVarMapping(fcn("g")), nullptr);
}

// A cycle of callers: each function of it is taken in once, and each call gets one check.
TEST_F(JitErrors, ACycleIsVisitedOnce) {
    parse("  fcn raise_e(in a: int32);\n"
          "  fcn a(in n: int32) {\n    raise_e(n);\n    b(n);\n  }\n"
          "  fcn b(in n: int32) {\n    c(n);\n  }\n"
          "  fcn c(in n: int32) {\n    a(n);\n    b(n);\n  }\n");
    RaiseByName x(scope, "check_err", nullptr);
    x.doit();
    EXPECT_TRUE(asserts.empty());
    Fcn* check = declared("check_err");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(x.errorFcns().size(), 4u);
    EXPECT_EQ(callsOf(fcn("a"), check).size(), 2u);
    EXPECT_EQ(callsOf(fcn("b"), check).size(), 1u);
    EXPECT_EQ(callsOf(fcn("c"), check).size(), 2u);
}

} // namespace
