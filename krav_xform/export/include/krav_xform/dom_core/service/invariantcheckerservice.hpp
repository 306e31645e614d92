#pragma once
// CG::InvariantCheckerService: evaluates a scope transform's preconditions on the scope before it runs
// and its postconditions after it. A violated invariant becomes an internal assertion naming the
// invariant and the offending object; warnings are dropped. Function forms of the hooks do nothing.
//
// One process-wide instance is DefaultServices::invariantChecker(); it is in no list until a caller
// adds it: services.addService(services.invariantChecker()).

#include <string>

#include "krav_xform/dom_core/service/service.hpp"

struct CG_Obj;

namespace CG {

class Invariant;

class InvariantCheckerService : public Service {
  public:
    InvariantCheckerService() = default;
    InvariantCheckerService(const InvariantCheckerService&) = default;
    InvariantCheckerService& operator=(const InvariantCheckerService&) = default;
    ~InvariantCheckerService() override;

    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

    // "Invariant <name> violated by object <address>[ at <file>:<line>][ : <message>]".
    static std::string violationMessage(const Invariant* aInvariant, const CG_Obj* aObj,
                                        const std::wstring& aMessage, const char* aFile, int aLine);
};

} // namespace CG
