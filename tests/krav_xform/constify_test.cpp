// What IR text cannot show of the constification steps of call by value: the names a constant's
// variable takes (a named constant, one made from an enumeration value), and a predicate that withholds
// the const-in-C mark.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_c/cg_elim_aggregate_const.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "krav_xform/dom_core/optimization/markconstparams.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

struct ConstifyTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("constify");
    ~ConstifyTest() override {
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
};

constexpr const char* kUse = R"(scope u {
  fcn rd(in p: struct P {x: int32, y: int32}, out r: int32) {
    r = p.x * p.y;
  }
  fcn main(in x: int32, out r: int32) {
    local K: int32;
    r = rd(const<struct P {x: int32, y: int32}>(2, 3)) + rd(const<struct P {x: int32, y: int32}>(2, 3)) + x;
  }
})";

struct NameCase {
    const char* fName;     // of the constant, or null
    bool fWasEnum;         // carries the enumeration mark
    bool fUnnamedEnumBit;  // and its bit for "written without its name"
    const char* fVarName;  // expected
    bool fInitNamed;       // the initial value keeps a name
    bool fTagNameCleared;  // the mark's name was cleared
};

// The constants of main's two reads are one constant: it gets one variable, named as the table says.
TEST_F(ConstifyTest, AConstantsVariableIsNamedAfterItAndItsInitialValueHasNoName) {
    const NameCase cases[] = {
            {nullptr, false, false, "aggconst", false, false},
            // A local K exists already: the variable takes a fresh name.
            {"K", false, false, "K_1", false, false},
            {"Q", false, false, "Q", false, false},
            {"Q", true, false, "Q", true, true},
            {"Q", true, true, "aggconst", true, true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.fName ? c.fName : "(none)");
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kUse);
        Fcn* main = s.findFcn("main");
        std::vector<ConstExpr*> uses;
        for (Node* n = main->cfg()->firstNode(); n; n = n->next())
            if (ConstExpr* e = ConstExpr::cast(n); e && StructType::isa(e->type()))
                uses.push_back(e);
        ASSERT_EQ(uses.size(), 2u);
        Const* const unnamed = uses[0]->value();
        Const* k = unnamed;
        if (c.fName)
            k = ConstFactory(ctx, s.scope()).renameConst(k, c.fName);
        if (c.fWasEnum) {
            WasEnumConstTag::ensureCategoryRegistered(ctx);
            WasEnumConstTag::getOrCreateTag(k)->setName(ctx->cgString("E_A"));
        }
        if (c.fUnnamedEnumBit)
            k->setRawFlags(1u << 20);
        for (ConstExpr* e : uses)
            e->setValue(k);
        const std::uint64_t before = main->cfg()->modCount();

        cg_elim_aggregate_const(main);

        EXPECT_GT(main->cfg()->modCount(), before);
        Var* v = Var::cast(main->localScope()->findByName(c.fVarName));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->isReadOnly());
        EXPECT_TRUE(v->isStaticStorage());
        ASSERT_NE(v->initialValue(), nullptr);
        // The value stays; a named constant that is no enumeration value gives its unnamed copy.
        EXPECT_TRUE(v->initialValue()->equals(c.fInitNamed ? k : unnamed));
        EXPECT_EQ(v->initialValue()->name() != nullptr, c.fInitNamed);
        if (c.fWasEnum) {
            EXPECT_EQ(WasEnumConstTag::getTag(k)->name() == nullptr, c.fTagNameCleared);
        }
        int vars = 0;
        for (Symbol* sym = main->localScope()->head(); sym; sym = sym->next())
            vars += Var::isa(sym) && Var::cast(sym)->isStaticStorage();
        EXPECT_EQ(vars, 1);
        const std::string text = tyxoTest::IrFcn(main).tyxo();
        EXPECT_NE(text.find(std::string("rd(") + c.fVarName + ") + rd(" + c.fVarName + ")"), std::string::npos)
                << text;
    }
}

TEST_F(ConstifyTest, AFunctionWithoutABodyIsLeftAlone) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, R"(scope u {
  fcn proto(in p: struct P {x: int32, y: int32}, out r: int32);
})");
    Fcn* proto = s.findFcn("proto");
    cg_elim_aggregate_const(proto);
    cg_elim_aggregate_const_module(nullptr);
    EXPECT_EQ(proto->localScope() ? proto->localScope()->head() : nullptr, nullptr);
}

class RejectNamed : public optimize::MakeParamConstPredicate {
  public:
    bool getVarCanBeConst(const Var* aVar) const override { return std::string(aVar->name()) != "p" && std::string(aVar->name()) != "k"; }
};

// A rejected variable keeps (or gets) its read-only mark but no const-in-C mark; the others get both.
TEST_F(ConstifyTest, APredicateWithholdsOnlyTheConstInCMark) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, R"(scope u {
  fcn f(in p: ptr<double>, in q: ptr<double>, out r: double) {
    local k: int32 = 1 [readonly];
    local j: int32 = 2 [readonly];
    r = *p + *q + cast<double>(k + j);
  }
})");
    Fcn* f = s.findFcn("f");
    RejectNamed reject;
    Ref<ModRefInfo> info = getModRefInfo(s.scope(), pool);
    constifyScopeParams(s.scope(), info.get(), &reject);
    struct Expect {
        const char* fName;
        bool fConstInC;
    };
    for (const Expect& e : {Expect{"p", false}, Expect{"q", true}, Expect{"k", false}, Expect{"j", true}}) {
        const Var* v = nullptr;
        for (int i = 0; i < f->numInputs(); ++i)
            if (std::string(f->inputVar(i)->name()) == e.fName)
                v = f->inputVar(i);
        if (!v)
            v = Var::cast(f->localScope()->findByName(e.fName));
        ASSERT_NE(v, nullptr) << e.fName;
        EXPECT_TRUE(v->isReadOnly()) << e.fName;
        EXPECT_EQ(v->isConstInC(), e.fConstInC) << e.fName;
    }
    // Without records no parameter is known to be unwritten.
    tyxoTest::IrScope t = tyxoTest::TextScope::parse(ctx, R"(scope u {
  fcn g(in p: ptr<double>, out r: double) {
    r = *p;
  }
})");
    constifyScopeParams(t.scope(), nullptr, nullptr);
    EXPECT_FALSE(t.findFcn("g")->inputVar(0)->isReadOnly());
}

} // namespace
