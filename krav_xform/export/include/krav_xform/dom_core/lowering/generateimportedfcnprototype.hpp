#pragma once
// Imported function prototypes: each call whose callee a predicate selects is redirected to a new
// declaration (a prototype without a body) of the callee in a scope the caller chooses, the mod-ref
// manager learns about the prototype, and the callee is marked with the caller's flags. The
// multi-word predicate selects callees that still take multi-word arguments, so that those functions
// can be generated apart and called through their declarations.

#include <string>

#include "krav_xform/xform/transform.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"

namespace CG {

class CallExpr;
class Fcn;
class Scope;

namespace transform {

class ShouldGeneratePrototypePredicate {
  public:
    virtual bool shouldGeneratePrototype(const CallExpr* aCall) const = 0;
    virtual ~ShouldGeneratePrototypePredicate() = default;

  protected:
    ShouldGeneratePrototypePredicate() = default;
};

class MultiWordShouldGeneratePrototype : public ShouldGeneratePrototypePredicate {
  public:
    bool shouldGeneratePrototype(const CallExpr* aCall) const override;
};

class ImportFunctionPrototypes : public ::CG::FcnTransform {
  public:
    // aPrototypeScope null puts each prototype beside its callee.
    ImportFunctionPrototypes(unsigned int aFlags, Scope* aPrototypeScope, ShouldGeneratePrototypePredicate& aPredicate)
        : fFlags(aFlags), fPrototypeScope(aPrototypeScope), fPredicate(&aPredicate) {}
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "ImportFunctionPrototypes"; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    unsigned int fFlags;
    Scope* fPrototypeScope;
    ShouldGeneratePrototypePredicate* fPredicate;
};

} // namespace transform

// The worker of one function: a node factory (set up on the function's graph), a constant factory on
// the prototype scope, and the predicate.
class GenerateImportedFcnPrototype {
  public:
    GenerateImportedFcnPrototype(CG_Ctx* aCtx, Scope* aScope, const transform::ShouldGeneratePrototypePredicate* aPredicate)
        : fConsts(aCtx, aScope), fPredicate(aPredicate) {}
    virtual ~GenerateImportedFcnPrototype() = default;
    GenerateImportedFcnPrototype(const GenerateImportedFcnPrototype&) = delete;
    GenerateImportedFcnPrototype& operator=(const GenerateImportedFcnPrototype&) = delete;

    NodeFactory fNf;
    ConstFactory fConsts;
    const transform::ShouldGeneratePrototypePredicate* fPredicate;
};

// Redirects the selected calls of aFcn; each gets a prototype of its own. Returns how many.
int generateImportedFcnPrototypes(GenerateImportedFcnPrototype& aWorker, Fcn* aFcn, unsigned int aFlags);

} // namespace CG
