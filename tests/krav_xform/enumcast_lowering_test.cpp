// Enumeration cast and check lowering where IR text cannot show it: the unsafe-enumeration marker of
// the generated function, the bag of generated functions, an enumeration without members, and a check
// that a code generator puts in each marker's place.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/lowering/enumcastlowering.hpp"
#include "krav_xform/dom_core/lowering/enumchecklowering.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;

// The values have a gap at 2, so membership is not a single unbroken range.
#define COLOR "enum Color {Red = 1, Green = 3, Blue = 4}"
// Three saturating casts to one enumeration are spread over two functions, and g's source is an
// int16 where f's is an int32. One generated function has to serve them all.
const char* const kTwoFcns = "scope s {\n"
                             "  fcn f(in x: int32, out y: int32) { local c: " COLOR "; c = cast<" COLOR
                             ", sat>(x); y = x; }\n"
                             "  fcn g(in x: int16, out y: int32) { local c: " COLOR "; c = cast<" COLOR
                             ", sat>(x); c = cast<" COLOR ", sat>(x); y = 0; }\n"
                             "}";

// Counts nodes with the given operation. Nodes marked for deletion can still be in the list, so
// they are left out, or replaced code would be counted too.
int count(Fcn* aFcn, int aOp) {
    int n = 0;
    for (Node* node = aFcn->cfg()->firstNode(); node; node = node->next())
        n += !node->markedForDeletion() && node->op() == aOp;
    return n;
}

struct EnumCasts : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~EnumCasts() override { cg_ctx_destroy(ctx); }
};

TEST_F(EnumCasts, OneFunctionPerEnumerationWithOrWithoutItsMarker) {
    for (bool skip : {false, true}) {
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, kTwoFcns);
        transform::LowerEnumCasts pass(skip);
        // The bag does not exist until the pass has been applied.
        EXPECT_EQ(pass.collectGenFcns(), nullptr);
        pass.apply(text.scope(), DefaultServices());
        PtrBag_struct* bag = pass.collectGenFcns();
        ASSERT_NE(bag, nullptr);
        ASSERT_EQ(ptr_bag_size(bag), 1) << skip;
        Fcn* gen = static_cast<Fcn*>(ptr_bag_get(bag, 0));
        EXPECT_STREQ(gen->name(), "safe_cast_to_Color");
        EXPECT_EQ(count(gen, CORE_UNSAFE_ENUM), skip ? 0 : 1) << tyxoTest::IrFcn(gen).tyxo();
        // Both casts in g became calls, although the bag holds just one function.
        EXPECT_EQ(count(text.findFcn("g"), CORE_CALL), 2);
        if (!skip) {
            // The marker stands on the non-member path: the if's false side.
            const std::string body = tyxoTest::IrFcn(gen).tyxo();
            EXPECT_NE(body.find("} else {\n      CORE_UNSAFE_ENUM();\n    }"), std::string::npos) << body;
        }
    }
}

TEST_F(EnumCasts, AnEnumerationWithoutMembersGetsNoFunction) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, "scope s { fcn f(in x: int32, out y: int32) { y = x; } }");
    Fcn* f = text.findFcn("f");
    TypeFactory types(ctx);
    // The enumeration is built through the factory with a null element array and a count of 0.
    EnumType* empty = types.enumType("Empty", nullptr, 0);
    {
        // The facade lives in its own block, so it is gone before the pass runs on the function.
        CoreConstructionFacade fc(f);
        Var* e = fc.localV(empty, "e");
        fc.assignS(e, fc.cast(fc.readVarE(f->inputVar(0)), empty, nullptr));
        // The cast gets the saturating mode, like the casts in kTwoFcns. The missing function is
        // then due to the empty enumeration and not to another overflow mode.
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (CastExpr* c = CastExpr::cast(n))
                c->setOverflowMode(OverflowSaturate);
    }
    PtrBag_struct* bag = cg_lower_enum_casts_scope(text.scope(), false);
    // With nothing generated the bag is still created, just empty.
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(ptr_bag_size(bag), 0);
    EXPECT_EQ(count(f, CORE_CALL), 0);
}

TEST_F(EnumCasts, ACheckStandsWhereEachMarkerWas) {
    // One marker stands at the top level and one inside a branch. The declaration p has no body,
    // and lowering the whole scope must cope with that.
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn f(in x: int32, out y: int32) {
    y = x;
    CORE_UNSAFE_ENUM();
    if (x > 0) {
      CORE_UNSAFE_ENUM();
    }
  }
  fcn p(in x: int32, out y: int32);
})");
    struct Counting : EnumCheckLowering {
        using EnumCheckLowering::EnumCheckLowering;
        int made = 0;
        ExprStmt* constructAssertStmt(Cfg* aCfg, UnsafeEnumStmt* aStmt) override {
            ++made;
            NodeFactory nf(aCfg);
            // The marker is still part of the graph while its replacement is being built.
            EXPECT_EQ(aStmt->cfg(), aCfg);
            // The running number becomes the statement's constant, so the emitted text shows which
            // call of this hook filled which place.
            return nf.exprStmt(nf.targetIntConst(made));
        }
    } lowering(text.scope());
    lowering.lower();
    EXPECT_EQ(lowering.made, 2);
    const std::string out = tyxoTest::IrFcn(text.findFcn("f")).tyxo();
    EXPECT_EQ(out.find("CORE_UNSAFE_ENUM"), std::string::npos) << out;
    // The top-level marker is handled first and becomes 1, and the one in the if becomes 2. Both
    // keep their position among the neighbouring statements.
    EXPECT_NE(out.find("y = x;\n    1;\n    if (x > 0) {\n      2;\n    }"), std::string::npos) << out;
}

} // namespace
