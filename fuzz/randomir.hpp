#pragma once
// Random functions in the expression test language that the interpreter can run to the end: loops are
// counted or guarded by a counter nothing else writes, divisors are constants other than 0 and -1 or
// lie from 1 to 16, shifts stay below the width, and every local is written before it is read.
// Besides scalars of several types they hold a structure and a matrix local, a pointer to a local, a
// field or an element, and calls of a helper that writes through its pointer. The same seed gives the same text.

#include <cstdint>
#include <string>

namespace krav_fuzz {

// A scope with two helpers and, last, the function under test "f".
std::string randomFunctionText(std::uint64_t aSeed);

} // namespace krav_fuzz
