// Host-array shrinking: host arrays with an interpreter type become plain IR constants of their value;
// the rest keep their fallback.
#include <gtest/gtest.h>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_util.hpp"
#include "qy/qyarray.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"

namespace {

class InterpUtil : public InterpFixture {};

TEST_F(InterpUtil, NumericArraysShrinkToIrConstants) {
    // Shrinking goes through an interpreter value built in fPool; the result is a constant of the
    // IR context fCtx.
    CGI::Util util(fCtx, fPool);
    qyArray_tag* m = qyCreateNumericMatrix(2, 3, qyDOUBLE_CLASS, qyREAL);
    double* d = qyGetPr(m);
    for (int i = 0; i < 6; ++i)
        d[i] = 0.5 * i;
    // The cast gives null for another kind of constant, so the assertion also checks that a matrix
    // came back.
    auto* c = CG::StaticMatrixConst::cast(util.shrink_qy(m));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c->elementDoubleValue(i), 0.5 * i) << i;

    qyArray_tag* s = qyCreateDoubleScalar(-2.5);
    auto* sc = CG::DoubleConst::cast(util.shrink_qy(s));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->toDouble(), -2.5);
    qyDestroyArray(m);
    qyDestroyArray(s);
}

// An array without an interpreter type gives back the fallback itself, or null when none was
// passed, so a null result is an ordinary outcome for callers.
TEST_F(InterpUtil, ArraysWithoutATypeKeepTheFallback) {
    CGI::Util util(fCtx, fPool);
    CG::ConstFactory irConsts(fCtx);
    CG::Const* fallback = irConsts.doubleConst(7);
    qyArray_tag* cell = qyCreateCellMatrix(1, 2);
    EXPECT_EQ(util.shrink_qy(cell, fallback), fallback);
    EXPECT_EQ(util.shrink_qy(cell), nullptr);
    // The cast picks the host-array overload; a bare null would fit the one for IR constants as
    // well.
    EXPECT_EQ(util.shrink_qy(static_cast<qyArray_tag*>(nullptr), fallback), fallback);
    qyDestroyArray(cell);
}

TEST_F(InterpUtil, HostArrayConstantsShrinkAndOthersStay) {
    CGI::Util util(fCtx, fPool);
    CG::ConstFactory irConsts(fCtx);
    CG::Const* plain = irConsts.signedInt32Const(3);
    // A constant that holds no host array comes back as the same object, not as a copy.
    EXPECT_EQ(util.shrink_qy(plain), plain);

    qyArray_tag* s = qyCreateDoubleScalar(4.0);
    CG::Const* held = irConsts.qyArrayConst(s);
    auto* shrunk = CG::DoubleConst::cast(util.shrink_qy(held));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk->toDouble(), 4.0);

    qyArray_tag* cell = qyCreateCellMatrix(1, 1);
    CG::Const* heldCell = irConsts.qyArrayConst(cell);
    // A constant whose array can't be shrunk acts as its own fallback.
    EXPECT_EQ(util.shrink_qy(heldCell), heldCell);
    // The arrays are destroyed only after the last use of the constants made from them.
    qyDestroyArray(s);
    qyDestroyArray(cell);
}

} // namespace
