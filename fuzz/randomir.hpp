#pragma once
// Random functions in the expression test language that the interpreter can run to the end: loops are
// counted or guarded by a counter nothing else writes, divisions are by non-zero constants other than
// -1, shifts stay below the width, and every local is written before it is read. The same seed gives
// the same text.

#include <cstdint>
#include <string>

namespace krav_fuzz {

// A scope with a helper function and, last, the function under test "f".
std::string randomFunctionText(std::uint64_t aSeed);

} // namespace krav_fuzz
