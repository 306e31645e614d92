#include "krav_xform/dom_core/service/service.hpp"

#include <algorithm>
#include <vector>

#include "kq/debuglog.hpp"

namespace CG {

Service::~Service() = default;

Service::ResultType Service::shouldApplyTransform(const Fcn*, const FcnTransform*) const {
    return ApplyTransform;
}

Service::ResultType Service::shouldApplyTransform(const Scope*, const ScopeTransform*) const {
    return ApplyTransform;
}

ServiceContainer::~ServiceContainer() = default;

void ServiceContainer::addService(Service* aService) {
    fServices.push_back(aService);
}

void ServiceContainer::removeService(Service* aService) {
    fServices.remove(aService);
}

bool ServiceContainer::isRegistered(const Service* aService) const {
    return std::find(fServices.begin(), fServices.end(), aService) != fServices.end();
}

// Hooks walk a snapshot of the list: a debug service may register or unregister services (itself
// included) while it is being called, and that must not break the walk in progress.
namespace {
template <class F> Service::ResultType forEachService(const std::list<Service*>& aList, F&& aCall) {
    Service* small[8];
    std::vector<Service*> large;
    Service** first = small;
    const size_t n = aList.size();
    if (n > 8) {
        large.assign(aList.begin(), aList.end());
        first = large.data();
    } else {
        std::copy(aList.begin(), aList.end(), small);
    }
    for (size_t i = 0; i < n; ++i)
        if (Service::ResultType r = aCall(first[i]); r != Service::ApplyTransform)
            return r;
    return Service::ApplyTransform;
}
} // namespace

Service::ResultType ServiceContainer::shouldApplyTransform(const Fcn* aFcn,
                                                           const FcnTransform* aTransform) const {
    return forEachService(fServices, [&](Service* s) { return s->shouldApplyTransform(aFcn, aTransform); });
}

Service::ResultType ServiceContainer::shouldApplyTransform(const Scope* aScope,
                                                           const ScopeTransform* aTransform) const {
    return forEachService(fServices, [&](Service* s) { return s->shouldApplyTransform(aScope, aTransform); });
}

void ServiceContainer::prepass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    forEachService(fServices, [&](Service* s) {
        s->prepass(aFcn, aTransform);
        return ApplyTransform;
    });
}

void ServiceContainer::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    forEachService(fServices, [&](Service* s) {
        s->prepass(aScope, aTransform);
        return ApplyTransform;
    });
}

void ServiceContainer::postpass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    forEachService(fServices, [&](Service* s) {
        s->postpass(aFcn, aTransform);
        return ApplyTransform;
    });
}

void ServiceContainer::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    forEachService(fServices, [&](Service* s) {
        s->postpass(aScope, aTransform);
        return ApplyTransform;
    });
}

DebugServices::~DebugServices() = default;

void DebugServices::codegenStarting(const std::string& aDirectory) {
    debugLog().setDefaultDirectory(aDirectory);
}

void DebugServices::codegenComplete() {
    debugLog().setDefaultDirectory(std::string());
}

kqsv::debug::DebugLog& DebugServices::debugLog() const {
    return kqsv::debug::DebugLog::instance();
}

DefaultServices::~DefaultServices() = default;

DebugServices& DefaultServices::debugServices() {
    static DebugServices services;
    return services;
}

Service::ResultType DefaultServices::shouldApplyTransform(const Fcn* aFcn,
                                                          const FcnTransform* aTransform) const {
    if (ResultType r = debugServices().shouldApplyTransform(aFcn, aTransform); r != ApplyTransform)
        return r;
    return ServiceContainer::shouldApplyTransform(aFcn, aTransform);
}

Service::ResultType DefaultServices::shouldApplyTransform(const Scope* aScope,
                                                          const ScopeTransform* aTransform) const {
    if (ResultType r = debugServices().shouldApplyTransform(aScope, aTransform); r != ApplyTransform)
        return r;
    return ServiceContainer::shouldApplyTransform(aScope, aTransform);
}

void DefaultServices::prepass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    debugServices().prepass(aFcn, aTransform);
    ServiceContainer::prepass(aFcn, aTransform);
}

void DefaultServices::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    debugServices().prepass(aScope, aTransform);
    ServiceContainer::prepass(aScope, aTransform);
}

void DefaultServices::postpass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    ServiceContainer::postpass(aFcn, aTransform);
    debugServices().postpass(aFcn, aTransform);
}

void DefaultServices::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    ServiceContainer::postpass(aScope, aTransform);
    debugServices().postpass(aScope, aTransform);
}

} // namespace CG
