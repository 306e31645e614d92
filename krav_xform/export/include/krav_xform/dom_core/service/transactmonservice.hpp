#pragma once
// CG::TransActMonService: records a start event before and an end event after every application of a
// transform in the IR library's process-wide activity log, and keeps the activity-log testing hook on
// while it lives. Copies share the original's hold on the hook: only the last of them to go puts the
// hook back and clears the log.

#include <memory>
#include <ostream>
#include <string>

#include "krav_xform/dom_core/service/debugservice.hpp"

namespace CG {

class TransActMonService : public DebugService {
  public:
    explicit TransActMonService(bool aBefore = false, bool aAfter = false);
    TransActMonService(const TransActMonService& aOther);
    TransActMonService& operator=(const TransActMonService& aOther);
    ~TransActMonService() override;

    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

    // The activity log's settings, contents and output.
    void dump();
    std::string dumpDestination() const;
    void setDumpDestination(const std::string& aDestination);
    unsigned long long eventCount() const;
    unsigned long long eventEmitThreshold() const;
    void setEventEmitThreshold(unsigned long long aThreshold);
    unsigned long long memEventInterval() const;
    void setMemEventInterval(unsigned long long aInterval);
    bool recordNumbering();
    void setRecordNumbering(bool aOn);
    bool tagFcnsWithLogId();
    void setTagFcnsWithLogId(bool aOn);
    void toStream(std::ostream& aOut);
    std::string toString();
    void reset();

    // The hook's value when the first of this monitor's family was made.
    int savedHookValue() const { return *fSavedHookValue; }

  private:
    // Drops this object's hold; the last holder restores the hook and clears the log.
    static void release(std::shared_ptr<const int>& aHold);
    std::shared_ptr<const int> fSavedHookValue;
};

} // namespace CG
