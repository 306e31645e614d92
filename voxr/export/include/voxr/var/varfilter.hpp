#pragma once
// Chooses which variables an analysis of a function takes in. The default takes the function's own
// variables (inputs, outputs, locals) and leaves globals out; AllVarsFilter takes globals too.

#include "voxr/fcn/fcn.hpp"

namespace CG {

class Var;

class VarFilter {
  public:
    virtual ~VarFilter() = default;
    virtual bool accept(Var* aVar, Fcn* aFcn) const = 0;
};

class DefaultVarFilter : public VarFilter {
  public:
    bool accept(Var* aVar, Fcn* aFcn) const override { return aFcn && aVar && !aFcn->isNonLocalVar(aVar); }
    static DefaultVarFilter* instance() {
        static DefaultVarFilter sFilter; // stateless
        return &sFilter;
    }
};

class AllVarsFilter : public VarFilter {
  public:
    bool accept(Var* aVar, Fcn* aFcn) const override { return aFcn && aVar; }
    static AllVarsFilter* instance() {
        static AllVarsFilter sFilter; // stateless
        return &sFilter;
    }
};

} // namespace CG
