#pragma once
// What the transform bases ask of the IR's functions: which symbols of a scope are functions, and whether
// a function has a control-flow graph.
//
// The IR's function class is not part of the IR library yet. Until it is, these two queries stand in for
// `cg_const_is_function` and `CG::Fcn::cfg`, and programs that build functions of their own (the tests)
// install their model here. With the default model no symbol is a function.

namespace CG {

class Fcn;
class Symbol;

struct FcnQueries {
    // The function that aSymbol is (a constant of function kind), or null.
    Fcn* (*asFcn)(Symbol* aSymbol);
    bool (*hasCfg)(const Fcn* aFcn);
};

// Installs aQueries and returns the model it replaces.
FcnQueries setFcnQueries(const FcnQueries& aQueries);
const FcnQueries& fcnQueries();

} // namespace CG
