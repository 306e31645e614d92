#pragma once
// The overcoat type of a relational operator: one fixed-point type in which two operands of different
// types compare exactly.

#include "fxp/datatype.hpp"

struct CG_Ctx;

namespace CG {

class FxpTypeUtil {
  public:
    // The unshrunk common type; failed when the fixed-point library finds none (a type is returned
    // anyway).
    static FXP::DataType selectRelopIdealOvercoatType(const FXP::DataType& aA, const FXP::DataType& aB,
                                                      CG_Ctx* aCtx, bool& aFailed);
    // A common type of a built-in integer size; when there is none, the ideal type (usedFallback).
    // failed when neither exists.
    static FXP::DataType selectRelopOvercoatType(const FXP::DataType& aA, const FXP::DataType& aB, CG_Ctx* aCtx,
                                                 bool* aUsedFallback, bool* aFailed);
};

} // namespace CG
