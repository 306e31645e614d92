#pragma once
// Which arguments and results of the functions of a scope generated C passes by reference (a pointer
// to the caller's data) although the source language passes everything by value. Call-by-value
// enforcement, the moving of outputs to inputs and local reuse ask a policy object; a client derives
// to decide otherwise.

namespace CG {

class Fcn;
class Scope;
class Type;

class PassByReferenceParams {
  public:
    PassByReferenceParams() = default;
    PassByReferenceParams(const PassByReferenceParams&) = default;
    PassByReferenceParams& operator=(const PassByReferenceParams&) = default;

    virtual bool passOutputsAsReference(const Scope* aScope, const Fcn* aFcn) const = 0;
    virtual bool passInputAsReference(const Scope* aScope, const Fcn* aFcn, int aIndex,
                                      const Type* aType) const = 0;
    virtual bool passArgumentAsPointer(const Type* aType) const = 0;
    virtual ~PassByReferenceParams();

  protected:
    // Whether C passes a value of the type by pointer (TypeTools::passByPointerInC).
    bool passAsReference(const Scope* aScope, const Fcn* aFcn, const Type* aType) const;
};

// Outputs by reference when there are several, or one that C passes by pointer; inputs that C passes
// by pointer; arguments as pointers.
class PassByReferenceParamsDefault : public PassByReferenceParams {
  public:
    bool passOutputsAsReference(const Scope* aScope, const Fcn* aFcn) const override;
    bool passInputAsReference(const Scope* aScope, const Fcn* aFcn, int aIndex,
                              const Type* aType) const override;
    bool passArgumentAsPointer(const Type* aType) const override;
};

namespace transform {
// Shared default policies, each made on its first call and kept until unload. Each user has an object
// of its own: the constructors of call-by-value enforcement without a policy share one (the pass's
// getParams()), the moving of outputs to inputs has another, and the rest of the library a third.
const PassByReferenceParamsDefault& getPassByReferenceParamsDefault();
const PassByReferenceParamsDefault& enforceCallByValueDefaultParams();
const PassByReferenceParamsDefault& moveOutputsToInputsDefaultParams();
} // namespace transform

} // namespace CG
