#pragma once
// CG::StatisticsReporter: the reporter the sanity checker reports to before and after one transform.
// Each finding (an object, a check identifier, a severity, a message) is marked found before only,
// after only, or before and after; the reporter then gives a summary with counts or one row per group
// of findings. CG::NullSanityReporter records nothing and summarises to nothing.

#include <memory>
#include <string>
#include <vector>

#include "krav_xform/dom_core/service/sanitycheckservice.hpp"
#include "voxr/sanity/sanitychecker.hpp"

namespace CG {

class StatisticsReporter : public SanityReporter {
  public:
    StatisticsReporter(int aWarningThreshold, int aErrorThreshold);
    StatisticsReporter();
    ~StatisticsReporter() override;
    StatisticsReporter(const StatisticsReporter&) = delete;
    StatisticsReporter& operator=(const StatisticsReporter&) = delete;

    void reportError(CG_Obj* aObj, const std::string& aId, const char* aRule, int aDetail,
                     const char* aMessage) override;
    void reportWarning(CG_Obj* aObj, const std::string& aId, const char* aRule, int aDetail,
                       const char* aMessage) override;

    virtual void beginCheckBefore(const ScopeTransform* aTransform);
    virtual void endCheckBefore(const ScopeTransform* aTransform);
    virtual void beginCheckAfter(const ScopeTransform* aTransform);
    virtual void endCheckAfter(const ScopeTransform* aTransform);
    // Empty unless introduced errors or warnings reach their threshold.
    virtual std::string getReport(const std::string& aTestpoint);
    // One row per (time of finding, check identifier), all found-before first.
    virtual void getReportRows(const std::string& aTestpoint,
                               std::vector<SanityCheckService::ReportRow>& aRows);

    const std::string& transformName() const { return fTransformName; }
    int state() const { return fState; }
    std::size_t numRecords() const;

  private:
    void record(CG_Obj* aObj, const std::string& aId, SanityCheckService::Severity aSeverity,
                const char* aMessage);
    int count(SanityCheckService::Severity aSeverity, SanityCheckService::FoundWhen aWhen) const;

    struct Records;
    std::string fTransformName;
    int fState = 0;
    int fWarningThreshold;
    int fErrorThreshold;
    std::unique_ptr<Records> fRecords;
};

class NullSanityReporter : public StatisticsReporter {
  public:
    NullSanityReporter() = default;
    ~NullSanityReporter() override;

    void reportError(CG_Obj*, const std::string&, const char*, int, const char*) override {}
    void reportWarning(CG_Obj*, const std::string&, const char*, int, const char*) override {}
    void beginCheckBefore(const ScopeTransform*) override {}
    void endCheckBefore(const ScopeTransform*) override {}
    void beginCheckAfter(const ScopeTransform*) override {}
    void endCheckAfter(const ScopeTransform*) override {}
    std::string getReport(const std::string&) override { return std::string(); }
    void getReportRows(const std::string&, std::vector<SanityCheckService::ReportRow>&) override {}
};

} // namespace CG
