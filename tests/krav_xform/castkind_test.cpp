// What a cast is, read off its two types: no change, a reshape of static matrices, a conversion to or
// from a dynamically sized matrix; and which concatenations lay their parts out element by element.
#include <gtest/gtest.h>

#include <string>

#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"

namespace {

using namespace CG;

struct CastKindCase {
    const char* name;
    const char* local;
    const char* rhs;
    bool noop, reshaping, dmt;
};

TEST(CastKind, TableOfCasts) {
    const CastKindCase cases[] = {
        {"same type", "m: matrix<double, 2, 3>", "cast<matrix<double, 2, 3>>(m)", true, false, false},
        {"2x3 to 3x2", "m: matrix<double, 2, 3>", "cast<matrix<double, 3, 2>>(m)", false, true, false},
        {"2x3 to 1x6", "m: matrix<double, 2, 3>", "cast<matrix<double, 1, 6>>(m)", false, true, false},
        {"other count", "m: matrix<double, 2, 3>", "cast<matrix<double, 2, 2>>(m)", false, false, false},
        {"other element", "m: matrix<double, 2, 3>", "cast<matrix<single, 3, 2>>(m)", false, false, false},
        {"to dynamic", "m: matrix<double, 2, 3>", "cast<dynmatrix<double, *4, *4>>(m)", false, false, true},
        {"dynamic element change", "m: matrix<double, 2, 3>", "cast<dynmatrix<single, *4, *4>>(m)", false,
         false, false},
        {"scalar", "m: int32", "cast<double>(m)", false, false, false},
        {"scalar same", "m: int32", "cast<int32>(m)", true, false, false},
        {"pointer reshape", "m: matrix<double, 2, 3>", "cast<ptr<matrix<double, 6>>>(&m)", false, true, false},
        {"pointer to value", "m: matrix<double, 2, 3>", "cast<matrix<double, 6>>(&m)", false, false, false},
    };
    for (const CastKindCase& c : cases) {
        CG_Ctx* ctx = cg_ctx_create();
        {
            std::string text = std::string("scope s { fcn f() { local ") + c.local + "; local r: double; " +
                               c.rhs + "; } }";
            tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, text);
            Fcn* f = s.findFcn("f");
            CastExpr* cast = nullptr;
            for (Node* n = f->cfg()->firstNode(); n && !cast; n = n->next())
                if (CastExpr::isa(n))
                    cast = CastExpr::cast(n);
            ASSERT_NE(nullptr, cast) << c.name;
            EXPECT_EQ(c.noop, cast->isNoop()) << c.name;
            EXPECT_EQ(c.reshaping, cast->isReshaping()) << c.name;
            EXPECT_EQ(c.dmt, cast->isDmtConversion()) << c.name;
        }
        cg_ctx_destroy(ctx);
    }
}

TEST(CastKind, VectorCat) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, R"(scope s { fcn f() {
          local a: matrix<double, 1, 2>;
          local b: matrix<double, 2, 1>;
          CORE_MATRIX_VCAT<matrix<double, 3, 1>>(b, 1.0);
          CORE_MATRIX_VCAT<matrix<double, 2, 2>>(a, a);
          1.0 + 2.0;
        } })");
        Fcn* f = s.findFcn("f");
        int seen = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            if (MatrixVCatExpr::isa(n)) {
                EXPECT_EQ(seen == 0, ExprTools::isVectorCat(n)) << seen;
                ++seen;
            }
            if (AddExpr::isa(n)) {
                EXPECT_FALSE(ExprTools::isVectorCat(n));
            }
        }
        EXPECT_EQ(2, seen);
    }
    cg_ctx_destroy(ctx);
}

} // namespace
