#pragma once
// Utility functions that generated code calls, built on demand: a builder declares the name and
// signature, findOrCreateLibraryFcn() answers the function of that name and signature in the default
// utility-function scope, making it (and building its body with constructBody()) when there is none.

#include <string>
#include <vector>

#include "voxr/factory/constructionfacade.hpp"

namespace CG {

class LibraryFcnBuilder {
  public:
    LibraryFcnBuilder() = default;
    virtual ~LibraryFcnBuilder();

    virtual const char* fcnName() const { return fName.c_str(); }
    virtual int getNumInputs() const { return static_cast<int>(fInputs.size()); }
    virtual Type* getInputType(int aIndex) const { return slot(fInputs, aIndex).fType; }
    virtual const char* getInputName(int aIndex) const { return slot(fInputs, aIndex).name(); }
    virtual int getNumOutputs() const { return static_cast<int>(fOutputs.size()); }
    virtual Type* getOutputType(int aIndex) const { return slot(fOutputs, aIndex).fType; }
    virtual const char* getOutputName(int aIndex) const { return slot(fOutputs, aIndex).name(); }
    virtual void setFcnName(const char* aName) { fName = aName ? aName : ""; }
    // Slots may be set in any order; an unset slot in between stays untyped and unnamed.
    virtual void setInput(int aIndex, Type* aType) { set(fInputs, aIndex, aType, nullptr); }
    virtual void setInput(int aIndex, Type* aType, const char* aName) { set(fInputs, aIndex, aType, aName); }
    virtual void setOutput(int aIndex, Type* aType) { set(fOutputs, aIndex, aType, nullptr); }
    virtual void setOutput(int aIndex, Type* aType, const char* aName) { set(fOutputs, aIndex, aType, aName); }
    // Declares the function in aScope (no body).
    virtual Fcn* constructIR(Scope* aScope);
    // aFcn has this builder's signature (types compared by identity).
    bool matches(const Fcn* aFcn) const;

  private:
    struct Slot {
        Type* fType = nullptr;
        std::string fName;
        bool fNamed = false;
        const char* name() const { return fNamed ? fName.c_str() : nullptr; }
    };
    static const Slot& slot(const std::vector<Slot>& aSlots, int aIndex);
    static void set(std::vector<Slot>& aSlots, int aIndex, Type* aType, const char* aName);
    std::string fName;
    std::vector<Slot> fInputs;
    std::vector<Slot> fOutputs;
};

class LibraryFcnFacade : public LibraryFcnBuilder, public CoreConstructionFacade {
  public:
    // Works in aFacade's function, checker, math modes and default utility-function scope.
    explicit LibraryFcnFacade(const CoreConstructionFacade& aFacade);
    explicit LibraryFcnFacade(Fcn* aFcn, TypeChecker* aChecker = nullptr);
    ~LibraryFcnFacade() override;

    // The function of the declared name and signature in the utility scope (the scope of the facade's
    // function when none is set); a new one gets its body from constructBody(), built with this facade
    // in the new function, after which the facade builds where it was before.
    Fcn* findOrCreateLibraryFcn();

  protected:
    // Called once for each function findOrCreateLibraryFcn makes, with the insertion point at the
    // new function's end and an empty control-flow stack.
    virtual void constructBody() = 0;
};

} // namespace CG
