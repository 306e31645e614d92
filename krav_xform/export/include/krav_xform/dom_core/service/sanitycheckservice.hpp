#pragma once
// CG::SanityCheckService: a debug service that runs the IR's sanity checker over the scope a scope
// transform runs on, before and after the transform, and reports what the transform changed: the
// findings it introduced, those that stayed and those that disappeared. The "before" request is its on
// switch; function transforms are never checked.
//
// Output types: nothing; a summary file per transform; lines appended to one details log; or rows kept
// in memory for the client. A row has seven printable fields; the client picks the fields of a line,
// filters lines by a regular expression and may ask for an internal assertion on the first finding that
// passes the filter.

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/dom_core/service/debugservice.hpp"

struct CG_Obj;

namespace CG {

class StatisticsReporter;

class SanityCheckService : public DebugService {
  public:
    enum OutputType : std::int32_t {
        NO_OUTPUT = 0,
        SUMMARY_FILE = 1,
        DETAILS_LOG = 2,
        DETAILS_IN_MEMORY = 3
    };
    enum ReporterTypeT : std::int32_t { NULL_REPORTER = 0, STATISTICS_REPORTER = 1 };
    enum FoundWhen : std::int32_t { FOUND_BEFORE = 0, FOUND_AFTER = 1, FOUND_BEFORE_AND_AFTER = 2 };
    enum Severity : std::int32_t { ERROR = 0, WARNING = 1 };

    class ReportRow {
      public:
        ReportRow(const std::string& aTestpoint, const std::string& aTransform, FoundWhen aFoundWhen,
                  const std::string& aCheckId, Severity aSeverity, const std::string& aMessage,
                  int aNumFailingNodes, CG_Obj* aObject);
        ReportRow(const ReportRow&) = default;
        ReportRow& operator=(const ReportRow&) = default;
        virtual ~ReportRow();

        const std::string& testpoint() const { return fTestpoint; }
        const std::string& transform() const { return fTransform; }
        FoundWhen foundWhen() const { return fFoundWhen; }
        const std::string& checkId() const { return fCheckId; }
        Severity severity() const { return fSeverity; }
        const std::string& message() const { return fMessage; }
        int numFailingNodes() const { return fNumFailingNodes; }
        CG_Obj* object() const { return fObject; }

        // The named fields separated by ", ", with a line end unless empty.
        std::string toString(const std::vector<std::string>& aFields) const;

      private:
        std::string fTestpoint;
        std::string fTransform;
        FoundWhen fFoundWhen;
        std::string fCheckId;
        Severity fSeverity;
        std::string fMessage;
        CG_Obj* fObject;
        int fNumFailingNodes;
    };

    SanityCheckService(bool aBefore = false, bool aAfter = false, OutputType aType = NO_OUTPUT);
    ~SanityCheckService() override;
    SanityCheckService(const SanityCheckService&) = delete;
    SanityCheckService& operator=(const SanityCheckService&) = delete;

    OutputType outputType() const { return fOutputType; }
    // Also drops the reporters of checks in progress: their postpasses then write nothing.
    void setOutputType(OutputType aType);
    ReporterTypeT reporterType() const { return fReporterType; }
    int warningThreshold() const { return fWarningThreshold; }
    void setWarningThreshold(int aValue) { fWarningThreshold = aValue; }
    int errorThreshold() const { return fErrorThreshold; }
    void setErrorThreshold(int aValue) { fErrorThreshold = aValue; }
    std::string lineFilter() const { return fLineFilter; }
    void setLineFilter(const std::string& aFilter) { fLineFilter = aFilter; }
    std::vector<std::string> selectDetails() const { return fSelectDetails; }
    void setSelectDetails(const std::vector<std::string>& aFields) { fSelectDetails = aFields; }
    bool assertOnRecordViolation() const { return fAssertOnRecordViolation; }
    void setAssertOnRecordViolation(bool aValue) { fAssertOnRecordViolation = aValue; }
    std::vector<ReportRow>& getDetailedReport() { return fDetailedReport; }
    void clearDetailedReport() { fDetailedReport.clear(); }

    // The lines of the rows that pass the line filter, in row order.
    std::string reportToString(const std::vector<ReportRow>& aRows) const;

    static const std::vector<std::string>& defaultFields();
    static const std::set<std::string>& validFields();
    static std::string foundWhenToString(FoundWhen aFoundWhen);
    static std::string severityToString(Severity aSeverity);
    static std::string reporterTypeToString(const ReporterTypeT& aType);
    static ReporterTypeT reporterTypeFromString(const std::string& aText);

    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

  protected:
    virtual void setupReporter() const;

  private:
    friend class ReportRow;
    static ReporterTypeT reporterTypeFromOutputType(OutputType aType);
    static void addField(const ReportRow& aRow, const std::string& aField, std::ostringstream& aOut);
    bool shouldRunCheck(const Scope* aScope, const ScopeTransform* aTransform) const;
    void checkObj(const CG_Obj* aObj) const;
    void resumeOuterCheck() const;
    void writeOutResults(const std::string& aText, const Scope* aScope,
                         const ScopeTransform* aTransform) const;

    OutputType fOutputType;
    ReporterTypeT fReporterType;
    mutable std::unique_ptr<StatisticsReporter> fReporter;
    // The transform fReporter checks, and the checks of the transforms it runs inside (a composite and
    // its children under one service), innermost last, waiting for their postpass.
    struct PendingCheck {
        const ScopeTransform* fTransform;
        std::unique_ptr<StatisticsReporter> fReporter;
    };
    mutable const ScopeTransform* fReporterTransform = nullptr;
    mutable std::vector<PendingCheck> fOuterChecks;
    int fWarningThreshold = 1;
    int fErrorThreshold = 1;
    std::string fLineFilter;
    std::vector<std::string> fSelectDetails;
    mutable std::vector<ReportRow> fDetailedReport;
    bool fAssertOnRecordViolation = false;
};

} // namespace CG
