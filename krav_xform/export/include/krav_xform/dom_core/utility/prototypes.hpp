#pragma once
// Prototypes that instrumentation declares for the run-time functions its calls go to.

#include <initializer_list>
#include <vector>

namespace CG {

class Fcn;
class Scope;
class Type;

struct PrototypeParam {
    Type* type;
    const char* name;
};

// The function aName of aScope without a body and with exactly these inputs and outputs (types and
// order), declared when the scope has none: one declaration serves every caller, so the scope's text
// names each function once. aImported marks a new one as defined elsewhere.
Fcn* findOrDeclarePrototype(Scope* aScope, const char* aName, const std::vector<PrototypeParam>& aInputs,
                            const std::vector<PrototypeParam>& aOutputs, bool aImported);

} // namespace CG
