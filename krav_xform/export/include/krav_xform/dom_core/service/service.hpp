#pragma once
// Services: what a transform consults around each application to one function or one scope.
//
// A transform asks shouldApplyTransform(obj, this); only on 0 it calls prepass(obj, this), does its work
// and calls postpass(obj, this). Services print, check, count and log around transforms that know nothing
// of them. All hooks are const; a service that keeps state keeps it in mutable members.
//
// ServiceContainer forwards to an ordered list of services it does not own. DefaultServices is what a
// caller makes for an ordinary run: its own list, wrapped in the process-wide DebugServices, with which
// debug services register themselves while they have something to do.

#include <cstdint>
#include <list>
#include <string>

namespace kqsv::debug {
class DebugLog;
}

namespace CG {

class Fcn;
class Scope;
class ScopeTransform;
class FcnTransform;

class Service {
  public:
    // 0 applies the transform; any other value skips this one application.
    enum ResultType : std::int32_t { ApplyTransform = 0, SkipTransform = 1 };

    Service() = default;
    Service(const Service&) = default;
    Service& operator=(const Service&) = default;
    virtual ~Service();

    virtual ResultType shouldApplyTransform(const Fcn* aFcn, const FcnTransform* aTransform) const;
    virtual ResultType shouldApplyTransform(const Scope* aScope, const ScopeTransform* aTransform) const;
    virtual void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const = 0;
    virtual void prepass(const Scope* aScope, const ScopeTransform* aTransform) const = 0;
    virtual void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const = 0;
    virtual void postpass(const Scope* aScope, const ScopeTransform* aTransform) const = 0;
};

// Forwards every hook to its services in the order they were added (postpass too, not reversed); the
// first veto answers for the container and the services after it are not asked.
class ServiceContainer : public Service {
  public:
    ServiceContainer() = default;
    ServiceContainer(const ServiceContainer&) = default;
    ServiceContainer& operator=(const ServiceContainer&) = default;
    ~ServiceContainer() override;

    // No check for duplicates: a service added twice is called twice.
    void addService(Service* aService);
    // Removes every occurrence; an absent service changes nothing.
    void removeService(Service* aService);
    bool isRegistered(const Service* aService) const;

    ResultType shouldApplyTransform(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    ResultType shouldApplyTransform(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

  private:
    std::list<Service*> fServices;
};

class DefaultServices;

// The one container of registered debug services; made by DefaultServices::debugServices().
class DebugServices : public ServiceContainer {
  public:
    DebugServices(const DebugServices&) = default;
    DebugServices& operator=(const DebugServices&) = default;

    // A code-generation run starts with its output directory, and ends.
    void codegenStarting(const std::string& aDirectory);
    void codegenComplete();
    kqsv::debug::DebugLog& debugLog() const;

  private:
    friend class DefaultServices;
    DebugServices() = default;
    ~DebugServices() override;
};

// Own services, with the debug services outermost: they are asked first and see the IR before the own
// services touch it (prepass) and after they are done (postpass).
class DefaultServices : public ServiceContainer {
  public:
    DefaultServices() = default;
    DefaultServices(const DefaultServices&) = default;
    DefaultServices& operator=(const DefaultServices&) = default;
    ~DefaultServices() override;

    // Created on first use, shared by every DefaultServices of the process.
    static DebugServices& debugServices();
    // The process-wide invariant checker (krav_xform/dom_core/service/invariantcheckerservice.hpp); in
    // no list until a caller adds it.
    Service* invariantChecker() const;

    ResultType shouldApplyTransform(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    ResultType shouldApplyTransform(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;
};

} // namespace CG
