#pragma once
// --run=FCN(args): interprets one function of the text on constant arguments and prints its outputs.

#include <string>

#include "tyxo/tyxo.hpp"

namespace kravopt {

// The printed line "FCN(args) = value" ("= v0, v1" for several outputs, "= none" when the call has no
// value); "FCN(args) = error Key" when the interpreter raises, which also sets aFailed. Each argument is
// read as a value of its input's type. Throws std::runtime_error for a malformed call text, an unknown
// function or an argument that its input cannot hold.
std::string runFunction(const CG::tyxoTest::IrScope& aScope, const std::string& aCallText, bool& aFailed);

} // namespace kravopt
