#pragma once
// krav-opt's own list of passes: passes of the library that the driver does not accept by name, offered
// by the tool (and the random-IR runner) so that they stay testable as IR text.

#include <string>
#include <vector>

#include "krav_xform/driver/driver.hpp"

namespace kravopt {

struct OwnPass {
    const char* fName;
    bool fIsScope;
    CG::driver::TransformFactory fFactory;
};

const std::vector<OwnPass>& ownPasses();

// Adds aName to aDriver from the driver's registries, else from the own list; false when neither has it.
bool addPass(CG::driver::Driver& aDriver, const std::string& aName);

// The lines of --list-passes: "fcn NAME" and "scope NAME" for the driver's names, then
// "krav-opt fcn NAME" / "krav-opt scope NAME" for the own list.
std::vector<std::string> passListing();

} // namespace kravopt
