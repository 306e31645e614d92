#include "krav_xform/dom_core/service/transactmonservice.hpp"

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/activitylog.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/irhooks.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "krav_xform/dom_core/service/transactmonservice";

ActivityLog& log() {
    return ActivityLog::instance();
}
} // namespace

TransActMonService::TransActMonService(bool aBefore, bool aAfter)
    : DebugService(aBefore, aAfter),
      fSavedHookValue(std::make_shared<const int>(KQFEAT_KRAVTransformActivityLog->peekValue())) {
    KQFEAT_KRAVTransformActivityLog->setHookValFromC(1);
}

TransActMonService::TransActMonService(const TransActMonService& aOther)
    : DebugService(aOther), fSavedHookValue(aOther.fSavedHookValue) {}

TransActMonService& TransActMonService::operator=(const TransActMonService& aOther) {
    if (this == &aOther)
        return *this;
    DebugService::operator=(aOther);
    std::shared_ptr<const int> previous = fSavedHookValue;
    fSavedHookValue = aOther.fSavedHookValue;
    release(previous);
    return *this;
}

TransActMonService::~TransActMonService() {
    release(fSavedHookValue);
}

void TransActMonService::release(std::shared_ptr<const int>& aHold) {
    if (aHold && aHold.use_count() == 1) {
        KQFEAT_KRAVTransformActivityLog->setHookValFromC(*aHold);
        log().reset();
    }
    aHold.reset();
}

void TransActMonService::prepass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (!aTransform) {
        client_assertion_failed(kPath, __LINE__, "aTrans");
        return;
    }
    if (requestedBefore())
        log().recordFcnTransformEvent(0, aFcn, aTransform->name().c_str());
}

void TransActMonService::postpass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (!aTransform) {
        client_assertion_failed(kPath, __LINE__, "aTrans");
        return;
    }
    if (requestedAfter())
        log().recordFcnTransformEvent(1, aFcn, aTransform->name().c_str());
}

void TransActMonService::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (!aTransform) {
        client_assertion_failed(kPath, __LINE__, "aTrans");
        return;
    }
    if (requestedBefore())
        log().recordScopeTransformEvent(0, aScope, aTransform->name().c_str());
}

void TransActMonService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (!aTransform) {
        client_assertion_failed(kPath, __LINE__, "aTrans");
        return;
    }
    if (requestedAfter())
        log().recordScopeTransformEvent(1, aScope, aTransform->name().c_str());
}

void TransActMonService::dump() { log().dump(); }
std::string TransActMonService::dumpDestination() const { return log().dumpDestination(); }
void TransActMonService::setDumpDestination(const std::string& aDestination) { log().setDumpDestination(aDestination); }
unsigned long long TransActMonService::eventCount() const { return log().eventCount(); }
unsigned long long TransActMonService::eventEmitThreshold() const { return log().eventEmitThreshold(); }
void TransActMonService::setEventEmitThreshold(unsigned long long aThreshold) {
    log().setEventEmitThreshold(aThreshold);
}
unsigned long long TransActMonService::memEventInterval() const { return log().memEventInterval(); }
void TransActMonService::setMemEventInterval(unsigned long long aInterval) { log().setMemEventInterval(aInterval); }
bool TransActMonService::recordNumbering() { return log().recordNumbering(); }
void TransActMonService::setRecordNumbering(bool aOn) { log().setRecordNumbering(aOn); }
bool TransActMonService::tagFcnsWithLogId() { return log().tagFcnsWithLogId(); }
void TransActMonService::setTagFcnsWithLogId(bool aOn) { log().setTagFcnsWithLogId(aOn); }
void TransActMonService::toStream(std::ostream& aOut) { log().toStream(aOut); }
std::string TransActMonService::toString() { return log().toString(); }
void TransActMonService::reset() { log().reset(); }

} // namespace CG
