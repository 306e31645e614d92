#include "krav_xform/dom_core/service/transformlogservice.hpp"

#include <fstream>
#include <vector>

#include "kq/debuglog.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
const char kPath[] = "dom_core/service/transformlogservice";

using Table = std::map<std::string, unsigned long long>;

// One table per running transform, innermost last; the first is the table outside any transform.
std::vector<Table>& tables() {
    static std::vector<Table> sTables(1);
    return sTables;
}

Table& logTable() {
    return tables().back();
}

void begin() {
    tables().emplace_back();
}

// The innermost transform's table goes; the one outside all transforms stays.
void end() {
    if (tables().size() > 1)
        tables().pop_back();
    else
        tables().back().clear();
}
} // namespace

TransformLogService::TransformLogService() : DebugService(true, true) {}

TransformLogService::~TransformLogService() = default;

void TransformLogService::log(const std::string& aKey, unsigned long long aAmount) {
    if (sEnable)
        logTable()[aKey] += aAmount;
}

const std::map<std::string, unsigned long long>& TransformLogService::table() {
    return logTable();
}

void TransformLogService::clearTable() {
    logTable().clear();
}

int TransformLogService::depth() {
    return static_cast<int>(tables().size()) - 1;
}

void TransformLogService::prepass(const Fcn*, const FcnTransform* aTransform) const {
    if (!aTransform)
        client_assertion_failed(kPath, 40, "aTrans");
    begin();
}

void TransformLogService::prepass(const Scope*, const ScopeTransform* aTransform) const {
    if (!aTransform)
        client_assertion_failed(kPath, 46, "aTrans");
    begin();
}

void TransformLogService::postpass(const Fcn*, const FcnTransform* aTransform) const {
    if (!aTransform) {
        client_assertion_failed(kPath, 52, "aTrans");
        end();
        return;
    }
    dump(aTransform);
    end();
}

void TransformLogService::postpass(const Scope*, const ScopeTransform* aTransform) const {
    if (!aTransform) {
        client_assertion_failed(kPath, 60, "aTrans");
        end();
        return;
    }
    dump(aTransform);
    end();
}

void TransformLogService::dump(const ScopeTransform* aTransform) const {
    if (logTable().empty())
        return;
    std::shared_ptr<std::ostream> out = getStream(aTransform);
    if (out && out->good())
        toStream(aTransform, *out);
}

void TransformLogService::toStream(const ScopeTransform* aTransform, std::ostream& aOut) const {
    aOut << "Test Point: " << testPoint() << std::endl << std::endl;
    aOut << "# " << aTransform->name() << std::endl;
    for (const auto& [key, amount] : logTable())
        aOut << "- " << key << ": " << amount << std::endl;
    aOut << std::endl;
}

std::shared_ptr<std::ostream> TransformLogService::getStream(const ScopeTransform* aTransform) const {
    debugLog().prepareLogDirectory();
    return std::make_shared<std::ofstream>(createFileName("", aTransform, "log"), std::ios::out | std::ios::trunc);
}

} // namespace CG
