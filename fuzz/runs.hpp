#pragma once
// The runs of a function on every combination of the tester's candidate inputs, and their comparison:
// the random-IR runner compares a function before and after its passes this way where the tester's own
// check does not apply (a run that fails must fail the same way after the passes), and a printed text,
// parsed back, against the input.

#include <memory>
#include <string>
#include <vector>

#include "krav_xform/core_interp/interptools.hpp"

struct CG_Ctx;

namespace CG {
class Fcn;
}

namespace krav_fuzz {

// One run of a function: its result as a number (every output type is exact in a double), or the key
// of the interpreter's error, and what it left in the globals.
struct Outcome {
    std::string error;
    double value = 0;
    // The interpreter, not the program, failed (a construct or type it does not run): nothing to
    // compare against.
    bool limitation = false;
    // Every global after a run that ended (none after an error).
    std::vector<CG::InterpTools::GlobalValue> globals;
    // The same error, or the same number (NaN matching NaN); the globals are compared apart.
    bool sameResult(const Outcome& aOther) const;
    std::string text() const;
};

// The runs in the tester's order, where an interpreter error is an outcome too: a loop that never ends
// gives the time-out.
struct Runs {
    std::vector<Outcome> outcomes;
    std::vector<std::string> calls; // as krav-opt's --run writes them
    std::string failure;            // why nothing could run
    CG_Ctx* ctx = nullptr;          // of the function run, which holds the globals' values
    // Keeps that context while the runs are compared, where they outlive the one who parsed the text.
    std::shared_ptr<CG_Ctx> owner;
    bool anyError() const;
};

Runs runAll(CG::Fcn* aFcn);

// "" when the runs agree, else the first call that differs and both outcomes (or the global that
// differs after it); aCall is then that call. With aSkipLimits, inputs on which aA met a limitation of
// the interpreter are not compared. Globals follow the soundness check's rules.
std::string differ(const Runs& aA, const Runs& aB, std::string& aCall, bool aSkipLimits = false);

} // namespace krav_fuzz
