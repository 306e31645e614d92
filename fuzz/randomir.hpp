#pragma once
// Random functions in the expression test language that the interpreter can run to the end: loops are
// counted or guarded by a counter nothing else writes, divisors that do not trap are constants other
// than 0 and -1 or lie from 1 to 16, shifts stay below the width, and every local is written before it
// is read. Besides scalars of several types they hold a structure and a matrix local, pointers to a
// local, a field or an element, and calls of helpers that write through their pointer. The features
// below add the shapes that passes have got wrong; with them a run may also stop on a trapping
// division or a loop that never ends (entered for one combination of the tester's candidate inputs
// only, so that a time-out stays cheap), which a sound pass keeps. The same seed and features give the
// same text.

#include <cstdint>
#include <string>

namespace krav_fuzz {

enum Feature : std::uint64_t {
    kRanges = 1ull << 0,     // counted loops with empty, single-iteration, step-0 and limit ranges
    kForever = 1ull << 1,    // counted and while loops that never end, behind a guard on the inputs
    kTrapDiv = 1ull << 2,    // division and remainder in each rounding and trapping mode
    kInWrites = 1ull << 3,   // inputs written (also before they are read)
    kElseIf = 1ull << 4,     // else-if chains nested in branches, with loops and empty arms; early returns
    kInits = 1ull << 5,      // local initialisers; locals first set by an initialisation statement
    kPtrs = 1ull << 6,       // a pointer local read through and then reassigned
    kAliasCalls = 1ull << 7, // calls that pass the address of the variable they bind to an output
    kEnums = 1ull << 8,      // enumerations with equal values in switches and comparisons
    kLazyTrap = 1ull << 9, // trapping divisions also where only some runs evaluate them (?: arms, && and ||)
    kChecks = 1ull << 10,  // run-time check nodes around integer values, of kinds that hold for every value
    kParfor = 1ull << 11,  // counted loops written as explicitly parallel loops, some with classifier
                           // statements
    kShapes = 1ull << 12,  // the matrix read in another shape through casts; empty matrices, also as a field;
                           // the matrix written and read through its reshaped address (a stream of its own)
    kAsserts = 1ull << 13, // calls of an assertion helper oqAssert that gives its argument back
    kCopies = 1ull << 14,  // copies between variables of one type, and copies back (redundant ones)
    kDynMats = 1ull << 15, // a dynamically sized matrix local, its sizes set below its bound, read by
                           // element and size
    kRaises = 1ull << 16,  // calls of a helper raise_r (an error function by name) in f's top-level
                           // statements, with an error check jit_check_error that finds no error
    kAffine = 1ull << 17,  // element numbers that are a counted loop's index plus or minus a constant
    kDeadParams = 1ull << 18, // calls of a helper with an unread input and an output it never writes, the
                              // dropped argument a call with effects
    kInferred = 1ull << 19,   // double constants of the inferred type, read through a cast to double
    kGlobals = 1ull << 20,    // two globals, written and read by f and by helpers (on one branch, always,
                              // recursively), and mixed into f's output
    kPtrPtrs = 1ull << 21,    // a pointer to one of two pointer locals: addresses and pointers stored through
                              // it (also by a helper kp), the pointers loaded back, written and read through
    kWholeWrites = 1ull << 22, // counted loops that write every element of a matrix nothing points into (or
                               // all but one), reading its elements now and then before and after
    kByRef = 1ull << 24,     // calls that pass the struct local to helpers that write their struct parameter
                             // (swr) or return a struct made from it (sput, also into the same local), and
                             // a matrix reader (mrd) given values of a read-only global, and a matrix
                             // constant given twice to a helper that writes its parameter (mwr)
    kNarrowing = 1ull << 25, // branches on comparisons of a value of a small range (each relation, either
                             // side, negated, and-ed, or-ed) whose arms take it or a constant, read after
                             // the merge; while loops with statements before their test
    kMath = 1ull << 26, // math functions of doubles (sqrt, rounding, fmod, rem, copysign, min, max, ...),
                        // double divisions (by zero too), -0.0, and abs of int32 values; drawn from a
                        // stream of their own, wrapped around what the rest drew
    kPartReads = 1ull << 27, // elements of the matrices and the struct's field read through their address
                             // (*matref(&w0, k), *&s0->x) besides by value; drawn from a stream of their own
    kWide = 1ull << 28, // integer values taken through int64 and uint64 arithmetic (wide constants, shifts,
                        // saturating adds and products, divisions) and doubles through single precision,
                        // cast back; drawn from a stream of their own
    kEffects = 1ull << 29,   // calls of a helper bump that changes a global (read in f's output) and gives 0,
                             // in loop bounds, conditions and operands that only some runs evaluate; comment
                             // statements and literal directive texts; drawn from streams of their own
    kOpenReads = 1ull << 30, // a vector local set whole to a constant (now and then again, or one element),
                             // and it and m0 read whole through a cast of their address to a vector of open
                             // length, passed to a helper ov that reads two elements, or read by element
                             // through that cast; drawn from a stream of their own
    kNested = 1ull << 31, // a matrix of matrices local written and read by element, by row and whole, given
                          // to helpers that read it, write their parameter, or return it with its rows
                          // swapped (also into the same local); drawn from a stream of their own
    // Each of the next four draws from a stream of its own, so that the rest of a seed's function stays.
    kComplex = 1ull << 32, // an int32 and a double complex local, and a vector of int32 complex values:
                           // built from parts, conjugated, added, multiplied, negated, compared, their parts
                           // read back
    kConcat = 1ull << 33, // locals set whole by horizontal and vertical concatenation of matrices and scalars
                          // (nested too, also into m0), read by element and through their address
    kTranspose = 1ull << 34, // m0 transposed (into itself too), a transposed constant, a vector transposed to
                             // a row, read by element
    kExpand = 1ull << 35,    // a scalar expanded to a matrix (with and without the element count), whole into
                             // m0 or a local, added to a matrix, read by element
    // Each of the next three draws from a stream of its own too.
    kEwCalls = 1ull << 36,  // (one seed in three) scalar helpers called element-wise over matrices (their expansion as the callee):
                            // of one and of two operands, into a local, into m0 from m0 itself, added to a
                            // matrix, read by element straight from the call
    kCplxPtrs = 1ull << 37, // (with complex) pointers to zc0, zd0 and to elements of zv0 and of a vector of
                            // complex doubles: written and read through, repointed, and given to a helper zk
                            // that swaps the parts through its pointer
    kOvfFlags = 1ull << 39, // integer operations flagged for overflow and division-by-zero checks, on operands
                            // kept small enough that no input makes them trap (some provably, some not)
    kFixpt = 1ull << 40, // fixed-point locals (binary-point scaled, signed and unsigned, and one with a slope and
                         // a bias) set from integers, doubles and constants, added, subtracted, multiplied,
                         // divided by constants, negated and compared, cast between their types, each
                         // operation and cast now and then in a rounding and overflow mode of its own; a
                         // helper fxh on them; drawn from a stream of its own
    kStructs = 1ull << 41, // two locals of a structure with a structure inside it (a matrix field there): set whole
                           // from constants and each other, the inner structure copied whole, fields and elements
                           // written and read by value, through their address and through a pointer to the inner
                           // structure, given to helpers that read (snr) or rebuild (snw, also into the same
                           // local) them; drawn from a stream of its own
    kFxInt = 1ull << 42, // integral fixed-point locals (signed 16, 13 and 32 bits, unsigned 8) set from integers,
                         // doubles, constants and each other (saturating or wrapping now and then), added,
                         // multiplied, divided by constants in each rounding mode, shifted (also by a masked
                         // variable), and-ed, or-ed, xor-ed, inverted, compared, branched on; shifts and bitwise
                         // operations on the scaled fixed-point locals too; drawn from a stream of its own
    kOddInts = 1ull << 43, // locals of odd-width integers (int5, uint13, int33) and int64, with the operations of
                           // fxint; drawn from a stream of its own
    kIntrin = 1ull << 44, // frexp (its exponent written through a pointer, also one into other locals, and called
                          // for nothing), ldexp on doubles and singles, pow, atan2, exp, log, sin, cos and
                          // saturate; drawn from a stream of its own
    kAlgebra = 1ull << 45, // operands that make algebraic simplifications apply: 0, 1, -1, powers of two, all
                           // ones, one value on both sides, nested constant sums, ands, ors and xors, shifts by
                           // the width and past it, shifts of shifts, negations of negations, saturating and
                           // wrapping modes, booleans with constants and themselves, conditionals with equal or
                           // boolean arms, and calls with effects where a simplification must keep them; as
                           // identities wrapped around what the rest drew, and as statements on locals of their
                           // own (al0..al3, ab0); drawn from a stream of its own
    kChains = 1ull << 46,  // temporaries and locals set from an expression and read once or twice: before and
                           // after a write of what the expression reads (directly, through p0, by a call), in
                           // branches and loops, in a loop's bound, passed to calls and by address; drawn from
                           // a stream of its own
    kCasts = 1ull << 47, // casts to the type of their operand, chains of two casts (lossless and lossy inner ones,
                         // saturating and wrapping, in each rounding mode, through bool, single, double and
                         // fixed point), integer casts of double sums, differences and products of widened
                         // integers and of a widened integer plus a constant (also in an element number),
                         // comparisons of a value widened to a multi-word type with a constant, integer-value
                         // checks of widened integers, reshaping casts of a dereferenced matrix pointer, and
                         // narrowing casts of operations on widened values; drawn from a stream of its own
    kLong = 1ull << 48, // (one seed in two) a helper lf long enough that the chains of a pass are handed to the
                        // next, with no field or element in it (the dead code elimination takes them by access
                        // path only then): tests made constant by the folding of a local set once or by the
                        // peephole rules (an operand that cancels), literal ones, nested, in while loops and
                        // without else; now and then an arm that takes an address, reads through the caller's
                        // pointer or (one seed in three) holds a counted loop; f calls it; drawn from a stream
                        // of its own
    kFolds = 1ull << 49, // (one seed in two) a helper lg of int32 locals for what folding changes step by step:
                         // chains of definitions that die one fold or removal after another (wholly, but for
                         // a middle link, or behind a test the folding makes false), loops whose bound or
                         // test becomes a constant (never entered, once, a few times), loops nested three and
                         // four deep, nested tests on a masked value that narrow it, and values some ten
                         // operations deep whose constant part folds at once; f calls it; drawn from a stream
                         // of its own
    kHeadIfs = 1ull << 50, // now and then an if in the head of a counted while loop (narrowing), before
                           // its test
    kPtrCopies = 1ull << 51, // (one seed in two) a helper lc in which copies of a pointer are read by value
                             // after them (the copy propagation puts the source in, and the statement reads
                             // another variable), beside other reads of the source; f calls it; drawn from a
                             // stream of its own
    kAllFeatures = ((1ull << 23) - 1) | kByRef | kNarrowing | kMath | kPartReads | kWide | kEffects |
                   kOpenReads | kNested | kComplex | kConcat | kTranspose | kExpand | kEwCalls | kCplxPtrs | kOvfFlags |
                   kFixpt | kStructs | kFxInt | kOddInts | kIntrin | kAlgebra | kChains | kCasts | kLong | kFolds |
                   kHeadIfs | kPtrCopies,
    // Features outside the default set (the analyses of some passes take no such IR), asked for by name:
    kClasses = 1ull << 23, // a class local (a private field among its fields) and a method kc of it, which
                           // writes through its object, called by f
    kExpandRef = 1ull << 38, // static expand references of m0 (by value and through its address) into a local
                             // read by element; the interpreter runs no such node, so only faults that stop a
                             // pass show
};

// The feature of a name ("ranges", "forever", ...), or 0.
std::uint64_t featureByName(const std::string& aName);
// Every feature name, comma-separated.
std::string featureNames();

// A scope with the helpers and, last, the function under test "f" (exported: it is called from outside).
std::string randomFunctionText(std::uint64_t aSeed, std::uint64_t aFeatures = kAllFeatures);

} // namespace krav_fuzz
