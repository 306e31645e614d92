#pragma once
// CG::TransformLogService: counters that passes report while they run (log(key, amount)), written after
// each transform into a log file named after it. Reporting is switched on and off for the whole
// process; while it is off, log does nothing and no file is written. A transform run inside another one
// gets a table of its own: the outer transform's counts survive it and are written once, by the outer.

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "krav_xform/dom_core/service/debugservice.hpp"

namespace CG {

class TransformLogService : public DebugService {
  public:
    TransformLogService();
    TransformLogService(const TransformLogService& aOther) = default;
    TransformLogService& operator=(const TransformLogService& aOther) = default;
    ~TransformLogService() override;

    bool getEnable() const { return sEnable; }
    void setEnable(bool aOn) { sEnable = aOn; }
    static bool isEnabled() { return sEnable; }
    static void enable(bool aOn) { sEnable = aOn; }

    // Adds aAmount to aKey's entry (a new entry starts at 0) while reporting is on.
    static void log(const std::string& aKey, unsigned long long aAmount);
    // The entries reported since the innermost running transform began, in key order.
    static const std::map<std::string, unsigned long long>& table();
    static void clearTable();
    // How many transforms are running under the service (nested ones counted).
    static int depth();

    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

    void dump(const ScopeTransform* aTransform) const;
    void toStream(const ScopeTransform* aTransform, std::ostream& aOut) const;

  protected:
    virtual std::shared_ptr<std::ostream> getStream(const ScopeTransform* aTransform) const;

  private:
    static inline bool sEnable = false;
};

} // namespace CG
