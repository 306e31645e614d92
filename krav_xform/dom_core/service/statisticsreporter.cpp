#include "krav_xform/dom_core/service/statisticsreporter.hpp"

#include <tuple>

#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {

constexpr const char* kFile = "krav_xform/dom_core/service/statisticsreporter";

using Severity = SanityCheckService::Severity;
using FoundWhen = SanityCheckService::FoundWhen;

struct ViolationRecord {
    CG_Obj* fObj;
    std::string fCheckId;
    int fSeverity;
    std::string fMessage;
    int fFoundWhen;
};

namespace mi = boost::multi_index;

struct ByObjectAndId {};
struct ByTimeAndId {};
struct BySeverityAndTime {};

using RecordSet = mi::multi_index_container<
    ViolationRecord,
    mi::indexed_by<
        mi::ordered_unique<
            mi::tag<ByObjectAndId>,
            mi::composite_key<ViolationRecord, mi::member<ViolationRecord, CG_Obj*, &ViolationRecord::fObj>,
                              mi::member<ViolationRecord, std::string, &ViolationRecord::fCheckId>>>,
        mi::ordered_non_unique<
            mi::tag<ByTimeAndId>,
            mi::composite_key<ViolationRecord, mi::member<ViolationRecord, int, &ViolationRecord::fFoundWhen>,
                              mi::member<ViolationRecord, std::string, &ViolationRecord::fCheckId>>>,
        mi::ordered_non_unique<
            mi::tag<BySeverityAndTime>,
            mi::composite_key<ViolationRecord, mi::member<ViolationRecord, int, &ViolationRecord::fSeverity>,
                              mi::member<ViolationRecord, int, &ViolationRecord::fFoundWhen>>>>>;

const char* const kRule = "--------------------------------------\n";

} // namespace

struct StatisticsReporter::Records {
    RecordSet fSet;
};

StatisticsReporter::StatisticsReporter(int aWarningThreshold, int aErrorThreshold)
    : fWarningThreshold(aWarningThreshold), fErrorThreshold(aErrorThreshold), fRecords(new Records) {}

StatisticsReporter::StatisticsReporter() : StatisticsReporter(0, 0) {}

StatisticsReporter::~StatisticsReporter() = default;

NullSanityReporter::~NullSanityReporter() = default;

std::size_t StatisticsReporter::numRecords() const {
    return fRecords->fSet.size();
}

void StatisticsReporter::reportError(CG_Obj* aObj, const std::string& aId, const char*, int,
                                     const char* aMessage) {
    record(aObj, aId, SanityCheckService::ERROR, aMessage);
}

void StatisticsReporter::reportWarning(CG_Obj* aObj, const std::string& aId, const char*, int,
                                       const char* aMessage) {
    record(aObj, aId, SanityCheckService::WARNING, aMessage);
}

void StatisticsReporter::record(CG_Obj* aObj, const std::string& aId, Severity aSeverity,
                                const char* aMessage) {
    ViolationRecord r{aObj, aId, aSeverity, aMessage ? aMessage : "", SanityCheckService::FOUND_BEFORE};
    auto& byObject = fRecords->fSet.get<ByObjectAndId>();
    if (fState == 1) {
        byObject.insert(r); // a second report of the same object and check is dropped
        return;
    }
    if (fState != 3)
        return;
    auto it = byObject.find(std::make_tuple(aObj, aId));
    if (it == byObject.end()) {
        r.fFoundWhen = SanityCheckService::FOUND_AFTER;
        byObject.insert(r);
        return;
    }
    r.fFoundWhen = SanityCheckService::FOUND_BEFORE_AND_AFTER;
    byObject.replace(it, r);
}

void StatisticsReporter::beginCheckBefore(const ScopeTransform* aTransform) {
    fRecords->fSet.clear();
    fState = 1;
    if (aTransform == nullptr) {
        client_assertion_failed(kFile, __LINE__, "aTransform != 0");
        fTransformName.clear();
        return;
    }
    fTransformName = aTransform->name();
}

void StatisticsReporter::endCheckBefore(const ScopeTransform*) {
    fState = 2;
}

void StatisticsReporter::beginCheckAfter(const ScopeTransform*) {
    fState = 3;
}

void StatisticsReporter::endCheckAfter(const ScopeTransform* aTransform) {
    fState = 4;
    if (!aTransform || aTransform->name() != fTransformName) {
        fTransformName = "<unknown>";
        fRecords->fSet.clear();
    }
}

int StatisticsReporter::count(Severity aSeverity, FoundWhen aWhen) const {
    return static_cast<int>(fRecords->fSet.get<BySeverityAndTime>().count(
        std::make_tuple(static_cast<int>(aSeverity), static_cast<int>(aWhen))));
}

std::string StatisticsReporter::getReport(const std::string& aTestpoint) {
    const int errors = count(SanityCheckService::ERROR, SanityCheckService::FOUND_AFTER);
    const int warnings = count(SanityCheckService::WARNING, SanityCheckService::FOUND_AFTER);
    if (errors < fErrorThreshold && warnings < fWarningThreshold)
        return std::string();
    std::string text = kRule;
    text += "Testpoint: " + aTestpoint + " \n";
    text += "Transform: " + fTransformName + "\n";
    text += kRule;
    const auto lines = [&](Severity aSeverity, const char* aWhat) {
        const int before = count(aSeverity, SanityCheckService::FOUND_BEFORE);
        const int stayed = count(aSeverity, SanityCheckService::FOUND_BEFORE_AND_AFTER);
        const int introduced = count(aSeverity, SanityCheckService::FOUND_AFTER);
        text += std::string(aWhat) + " before: " + std::to_string(before + stayed) + "\n";
        text += std::string(aWhat) + " introduced: " + std::to_string(introduced) + "\n";
        text += std::string(aWhat) + " disappeared: " + std::to_string(before) + "\n";
    };
    if (errors >= fErrorThreshold)
        lines(SanityCheckService::ERROR, "Errors");
    if (warnings >= fWarningThreshold)
        lines(SanityCheckService::WARNING, "Warnings");
    return text;
}

void StatisticsReporter::getReportRows(const std::string& aTestpoint,
                                       std::vector<SanityCheckService::ReportRow>& aRows) {
    const auto& byTime = fRecords->fSet.get<ByTimeAndId>();
    for (auto it = byTime.begin(); it != byTime.end();) {
        const ViolationRecord& first = *it;
        int n = 0;
        auto end = it;
        while (end != byTime.end() && end->fFoundWhen == first.fFoundWhen &&
               end->fCheckId == first.fCheckId) {
            ++n;
            ++end;
        }
        aRows.emplace_back(aTestpoint, fTransformName, static_cast<FoundWhen>(first.fFoundWhen),
                           first.fCheckId, static_cast<Severity>(first.fSeverity), first.fMessage, n,
                           first.fObj);
        it = end;
    }
}

} // namespace CG
