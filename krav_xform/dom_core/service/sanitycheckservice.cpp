#include "krav_xform/dom_core/service/sanitycheckservice.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <fstream>

#include "kq/debuglog.hpp"
#include "krav_xform/dom_core/service/statisticsreporter.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/sanity/sanitychecker.hpp"

namespace CG {

namespace {
constexpr const char* kFile = "krav_xform/dom_core/service/sanitycheckservice";
} // namespace

SanityCheckService::ReportRow::ReportRow(const std::string& aTestpoint, const std::string& aTransform,
                                         FoundWhen aFoundWhen, const std::string& aCheckId,
                                         Severity aSeverity, const std::string& aMessage,
                                         int aNumFailingNodes, CG_Obj* aObject)
    : fTestpoint(aTestpoint), fTransform(aTransform), fFoundWhen(aFoundWhen), fCheckId(aCheckId),
      fSeverity(aSeverity), fMessage(aMessage), fObject(aObject), fNumFailingNodes(aNumFailingNodes) {}

SanityCheckService::ReportRow::~ReportRow() = default;

std::string SanityCheckService::ReportRow::toString(const std::vector<std::string>& aFields) const {
    std::ostringstream out;
    for (std::size_t i = 0; i < aFields.size(); ++i) {
        if (i > 0)
            out << ", ";
        SanityCheckService::addField(*this, aFields[i], out);
    }
    std::string text = out.str();
    if (!text.empty())
        text += "\n";
    return text;
}

void SanityCheckService::addField(const ReportRow& aRow, const std::string& aField,
                                  std::ostringstream& aOut) {
    if (aField == "testpoint") {
        aOut << '"' << aRow.testpoint() << '"';
    } else if (aField == "transform") {
        aOut << aRow.transform();
    } else if (aField == "checkid") {
        aOut << aRow.checkId();
    } else if (aField == "severity") {
        aOut << severityToString(aRow.severity());
    } else if (aField == "message") {
        aOut << '"';
        for (char c : aRow.message()) {
            aOut << c;
            if (c == '"')
                aOut << '"';
        }
        aOut << '"';
    } else if (aField == "foundwhen") {
        aOut << foundWhenToString(aRow.foundWhen());
    } else if (aField == "numfailingnodes") {
        aOut << aRow.numFailingNodes();
    } else {
        client_assertion_failed(kFile, __LINE__,
                                cg_assert_msgf_helper("Unknown field: %s", aField.c_str()).c_str());
    }
}

SanityCheckService::SanityCheckService(bool aBefore, bool aAfter, OutputType aType)
    : DebugService(aBefore, aAfter), fOutputType(aType), fReporterType(reporterTypeFromOutputType(aType)),
      fSelectDetails(defaultFields()) {}

SanityCheckService::~SanityCheckService() = default;

void SanityCheckService::setOutputType(OutputType aType) {
    fOutputType = aType;
    fReporterType = reporterTypeFromOutputType(aType);
    fReporter.reset();
    fReporterTransform = nullptr;
    fOuterChecks.clear();
}

const std::vector<std::string>& SanityCheckService::defaultFields() {
    static const std::vector<std::string> fields = {"testpoint", "foundwhen", "transform",      "checkid",
                                                    "severity",  "message",   "numfailingnodes"};
    return fields;
}

const std::set<std::string>& SanityCheckService::validFields() {
    static const std::set<std::string> fields(defaultFields().begin(), defaultFields().end());
    return fields;
}

std::string SanityCheckService::foundWhenToString(FoundWhen aFoundWhen) {
    switch (aFoundWhen) {
    case FOUND_BEFORE:
        return "FOUND_BEFORE";
    case FOUND_AFTER:
        return "FOUND_AFTER";
    case FOUND_BEFORE_AND_AFTER:
        return "FOUND_BEFORE_AND_AFTER";
    }
    client_assertion_failed(kFile, __LINE__, "aFoundWhen == SanityCheckService::FOUND_BEFORE_AND_AFTER");
    return "FOUND_BEFORE_AND_AFTER";
}

std::string SanityCheckService::severityToString(Severity aSeverity) {
    switch (aSeverity) {
    case ERROR:
        return "ERROR";
    case WARNING:
        return "WARNING";
    }
    client_assertion_failed(kFile, __LINE__, "aSeverity == SanityCheckService::WARNING");
    return "WARNING";
}

std::string SanityCheckService::reporterTypeToString(const ReporterTypeT& aType) {
    switch (aType) {
    case NULL_REPORTER:
        return "NULL_REPORTER";
    case STATISTICS_REPORTER:
        return "STATISTICS_REPORTER";
    }
    return "<error>";
}

SanityCheckService::ReporterTypeT SanityCheckService::reporterTypeFromString(const std::string& aText) {
    return boost::algorithm::iequals(aText, "statistics_reporter") ? STATISTICS_REPORTER : NULL_REPORTER;
}

SanityCheckService::ReporterTypeT SanityCheckService::reporterTypeFromOutputType(OutputType aType) {
    switch (aType) {
    case SUMMARY_FILE:
    case DETAILS_LOG:
    case DETAILS_IN_MEMORY:
        return STATISTICS_REPORTER;
    default:
        return NULL_REPORTER;
    }
}

std::string SanityCheckService::reportToString(const std::vector<ReportRow>& aRows) const {
    std::string text;
    for (const ReportRow& row : aRows) {
        const std::string line = row.toString(fSelectDetails);
        if (matchesFilter(fLineFilter, line))
            text += line;
    }
    return text;
}

// The filter selects by the name the summary file gets, so a pattern written for those files works.
bool SanityCheckService::shouldRunCheck(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (!requestedBefore())
        return false;
    if (fOutputType == DETAILS_LOG || fOutputType == DETAILS_IN_MEMORY)
        return true;
    if (filter().empty())
        return true;
    std::string base = "scope_";
    if (aScope && aScope->name() && *aScope->name())
        base += aScope->name();
    base += "-sanity-issues-";
    return matchesFilter(fileNamePart(base + aTransform->name()) + ".txt");
}

void SanityCheckService::setupReporter() const {
    switch (fReporterType) {
    case NULL_REPORTER:
        fReporter.reset(new NullSanityReporter);
        break;
    case STATISTICS_REPORTER:
        fReporter.reset(new StatisticsReporter(fWarningThreshold, fErrorThreshold));
        break;
    default:
        fReporter.reset();
        break;
    }
}

void SanityCheckService::checkObj(const CG_Obj* aObj) const {
    if (!aObj)
        return;
    SanityChecker checker(aObj->ctx(), sanityCheckerDefaultOptions(), fReporter.get());
    checker.doObj(const_cast<CG_Obj*>(aObj));
}

void SanityCheckService::prepass(const Fcn*, const FcnTransform*) const {}

void SanityCheckService::postpass(const Fcn*, const FcnTransform*) const {}

void SanityCheckService::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (!shouldRunCheck(aScope, aTransform))
        return;
    // A check already open belongs to a transform this one runs inside; it waits for its own postpass.
    if (fReporter)
        fOuterChecks.push_back({fReporterTransform, std::move(fReporter)});
    setupReporter();
    fReporterTransform = aTransform;
    if (!fReporter) {
        resumeOuterCheck();
        return;
    }
    fReporter->beginCheckBefore(aTransform);
    checkObj(aScope);
    fReporter->endCheckBefore(aTransform);
}

void SanityCheckService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (!shouldRunCheck(aScope, aTransform) || !fReporter || fReporterTransform != aTransform)
        return;
    fReporter->beginCheckAfter(aTransform);
    checkObj(aScope);
    fReporter->endCheckAfter(aTransform);

    std::string text;
    if (fOutputType == SUMMARY_FILE) {
        text = fReporter->getReport(testPoint());
    } else if (fOutputType == DETAILS_LOG || fOutputType == DETAILS_IN_MEMORY) {
        std::vector<ReportRow> rows;
        fReporter->getReportRows(testPoint(), rows);
        for (const ReportRow& row : rows) {
            const std::string line = row.toString(fSelectDetails);
            if (!matchesFilter(fLineFilter, line))
                continue;
            if (fAssertOnRecordViolation)
                client_assertion_failed(kFile, __LINE__,
                                        cg_assert_msgf_helper("%s: asserting on violation %s (obj %p)\n",
                                                              "CG::SanityCheckService::postpass",
                                                              line.c_str(), static_cast<void*>(row.object()))
                                            .c_str());
            if (fOutputType == DETAILS_LOG)
                text += line;
            else
                fDetailedReport.push_back(row);
        }
    }
    writeOutResults(text, aScope, aTransform);
    fReporter.reset();
    resumeOuterCheck();
}

void SanityCheckService::resumeOuterCheck() const {
    fReporterTransform = nullptr;
    if (fOuterChecks.empty())
        return;
    fReporterTransform = fOuterChecks.back().fTransform;
    fReporter = std::move(fOuterChecks.back().fReporter);
    fOuterChecks.pop_back();
}

void SanityCheckService::writeOutResults(const std::string& aText, const Scope* aScope,
                                         const ScopeTransform* aTransform) const {
    if (aText.empty())
        return;
    debugLog().prepareLogDirectory();
    std::ofstream out;
    if (fOutputType == SUMMARY_FILE)
        out.open(createFileName(aScope, "-sanity-issues-", aTransform, "txt"),
                 std::ios::out | std::ios::trunc);
    else if (fOutputType == DETAILS_LOG)
        out.open(debugLog().logFilePathNoCount("sanity-details", "log"), std::ios::out | std::ios::app);
    else
        return;
    if (!out)
        return;
    out << aText << "\n";
    out.flush();
}

} // namespace CG
