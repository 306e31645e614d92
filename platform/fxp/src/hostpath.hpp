#pragma once

// The host-integer path of the value operations (hostpath.cpp).

#include "exact.hpp"

namespace FXP::detail {

enum class ArithOp { Add, Minus, Mul, Div };

// aLeft aOp aRight in aType under aMode, with the events told to aControl when given, when the operands
// and the result hold stored integers of at most 64 bits (not a boolean result) and every step fits 128
// bits; false otherwise (aOut and aControl untouched), and for a division by zero.
bool hostBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                const MathMode& aMode, MathControl* aControl, DataValue& aOut);
// aValue converted to aType on the same terms.
bool hostConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode, MathControl* aControl,
                 DataValue& aOut);

// The same on the exact path, for stored-integer result types.
DataValue exactBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                      const MathMode& aMode, MathControl* aControl);
DataValue exactConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode,
                       MathControl* aControl);

} // namespace FXP::detail
