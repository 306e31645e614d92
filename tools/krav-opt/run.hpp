#pragma once
// --run=FCN(args): interprets one function of the text on constant arguments and prints its value.

#include <string>

#include "tyxo/tyxo.hpp"

namespace kravopt {

// The printed line "FCN(args) = value"; "FCN(args) = error Key" when the interpreter raises, "FCN(args) =
// none" when the call has no value. Throws std::runtime_error for a malformed call text or an unknown function.
std::string runFunction(const CG::tyxoTest::IrScope& aScope, const std::string& aCallText);

} // namespace kravopt
