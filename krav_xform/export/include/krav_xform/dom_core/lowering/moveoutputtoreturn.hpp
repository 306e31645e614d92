#pragma once
// Output to return value: the one pointer parameter that the block-diagram domain marked as a
// function's result (void f(int x, int *y)) becomes the function's return value (int f(int x)), and
// every call f(x, &y) becomes y = f(x). The scope form rewrites the functions of a scope tree and their
// calls; the function form rewrites one function's signature and body only.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Fcn;
class Scope;
class Type;

namespace transform {

// The parameter-passing policy the pass carries (no step asks it yet).
class MoveOutputToReturnParams {
  public:
    virtual bool passOutputAsReference(const Scope* aScope, const Fcn* aFcn, const Type* aType) const = 0;
    virtual bool passInputAsReference(const Scope* aScope, const Fcn* aFcn, int aIndex, const Type* aType) const = 0;
    virtual bool passArgumentAsPointer(const Type* aType) const = 0;
    virtual ~MoveOutputToReturnParams() = default;
};

class MoveOutputToReturnParams_Default : public MoveOutputToReturnParams {
  public:
    bool passOutputAsReference(const Scope* aScope, const Fcn* aFcn, const Type* aType) const override;
    bool passInputAsReference(const Scope* aScope, const Fcn* aFcn, int aIndex, const Type* aType) const override;
    bool passArgumentAsPointer(const Type* aType) const override;

  private:
    bool passAsReference(const Scope* aScope, const Fcn* aFcn, const Type* aType) const;
};

class MoveOutputToReturn : public ::CG::ScopeTransform {
  public:
    explicit MoveOutputToReturn(MoveOutputToReturnParams* aParams = nullptr) : fParams(aParams) {}
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "MoveOutputToReturn"; }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    MoveOutputToReturnParams* fParams;
};

class MoveOutputToReturnForFcn : public ::CG::FcnTransform {
  public:
    explicit MoveOutputToReturnForFcn(MoveOutputToReturnParams* aParams = nullptr) : fParams(aParams) {}
    std::string name() const override { return "MoveOutputToReturnForFcn"; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    MoveOutputToReturnParams* fParams;
};

} // namespace transform

namespace lowering {
void move_output_to_return_module(Scope* aScope, transform::MoveOutputToReturnParams* aParams);
void move_output_to_return_fcn(Fcn* aFcn, transform::MoveOutputToReturnParams* aParams);
} // namespace lowering

} // namespace CG
