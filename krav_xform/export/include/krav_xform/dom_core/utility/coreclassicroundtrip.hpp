#pragma once
// CoreClassicRoundTrip: puts every function of a scope through core to classic form and back. The
// testing hook SimulateCoreToClassicToCore (set by default) runs an equivalent in-place transform
// instead: initial values become statements and untyped expressions get their expected types.
//
// AutoTransform wraps a free function so that it runs under the transform services like a named pass.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

template <class F, class A1, class A2, class A3> class AutoTransform;

template <> class AutoTransform<void (*)(Scope*), void, void, void> : public ScopeTransform {
  public:
    using Fn = void (*)(Scope*);
    AutoTransform(std::string aName, Fn aFn) : fName(std::move(aName)), fFn(aFn) {}
    std::string name() const override { return fName; }
    ~AutoTransform() override = default;

  protected:
    void processScope(Scope* aScope) const override { fFn(aScope); }

  private:
    std::string fName;
    Fn fFn;
};

template <> class AutoTransform<void (*)(Scope*, bool), bool, void, void> : public ScopeTransform {
  public:
    using Fn = void (*)(Scope*, bool);
    AutoTransform(std::string aName, Fn aFn, bool aArg) : fName(std::move(aName)), fFn(aFn), fArg(aArg) {}
    std::string name() const override { return fName; }
    ~AutoTransform() override = default;

  protected:
    void processScope(Scope* aScope) const override { fFn(aScope, fArg); }

  private:
    std::string fName;
    Fn fFn;
    bool fArg;
};

// Applies aFn to aScope as the transform aName under aService.
void applyAutoTransform(const std::string& aName, void (*aFn)(Scope*), Scope* aScope,
                        const Service& aService);
void applyAutoTransform(const std::string& aName, void (*aFn)(Scope*, bool), Scope* aScope,
                        const Service& aService, bool aArg);

namespace transform {

class CoreClassicRoundTrip : public ::CG::ScopeTransform {
  public:
    CoreClassicRoundTrip() = default;
    std::string name() const override { return "CoreClassicRoundTrip"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform

// The equivalent transform's steps on one function.
void cg_roundtrip_move_initial_values(Fcn* aFcn);
void cg_roundtrip_set_expected_types(Fcn* aFcn);

} // namespace CG
