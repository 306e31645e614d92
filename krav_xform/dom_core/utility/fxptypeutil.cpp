/*
 * Chooses a fixed-point type for comparing two operands by asking fxpSelectRelopDataType. Both
 * public methods turn the operands into property records and share one helper for the ask. The
 * first asks once, without shrinking to hardware sizes; the second asks with shrinking and, on an
 * error, again without it, telling the caller which answer it got.
 */
#include "krav_xform/dom_core/utility/fxptypeutil.hpp"

#include "fxp/overcoat.hpp"
#include "voxr/factory/fixptconstructionfacade.hpp"

namespace CG {

namespace {

OvercoatOptions overcoatOptions(bool aShrinkToHW) {
    OvercoatOptions o;
    o.setMinSizeIsInt(true);
    o.setShrinkSizeToHW(aShrinkToHW);
    return o;
}

// One ask of the library; the result record keeps what an earlier ask left in it.
void select(fxpDataTypeProp& aResult, const fxpDataTypeProp& aA, const fxpDataTypeProp& aB, CG_Ctx* aCtx,
            bool aShrinkToHW, int& aError) {
    fxpBlockProperties block;
    FixptConstructionFacade::initializeFixptBlockProperties(&block, "", aCtx);
    const OvercoatOptions options = overcoatOptions(aShrinkToHW);
    fxpSelectRelopDataType(&block, &aResult, &aA, &aB, &options, &aError);
}

} // namespace

FXP::DataType FxpTypeUtil::selectRelopIdealOvercoatType(const FXP::DataType& aA, const FXP::DataType& aB,
                                                        CG_Ctx* aCtx, bool& aFailed) {
    aFailed = false;
    const fxpDataTypeProp a = aA.toProp();
    const fxpDataTypeProp b = aB.toProp();
    // Starts as a copy of the first operand's properties, so the record holds defined values
    // before the library is asked.
    fxpDataTypeProp result = a;
    int error = 0;
    select(result, a, b, aCtx, false, error);
    if (error != 0)
        aFailed = true;
    return FXP::DataType(result);
}

FXP::DataType FxpTypeUtil::selectRelopOvercoatType(const FXP::DataType& aA, const FXP::DataType& aB, CG_Ctx* aCtx,
                                                   bool* aUsedFallback, bool* aFailed) {
    *aFailed = false;
    const fxpDataTypeProp a = aA.toProp();
    const fxpDataTypeProp b = aB.toProp();
    fxpDataTypeProp result = a;
    int error = 0;
    select(result, a, b, aCtx, true, error);
    if (error == 0) {
        *aUsedFallback = false;
        return FXP::DataType(result);
    }
    // Cleared so that aFailed reports on the second ask alone; a failed first ask shows only in
    // aUsedFallback.
    error = 0;
    select(result, a, b, aCtx, false, error);
    *aUsedFallback = true;
    if (error != 0)
        *aFailed = true;
    return FXP::DataType(result);
}

} // namespace CG
