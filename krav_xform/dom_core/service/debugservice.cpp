#include "krav_xform/dom_core/service/debugservice.hpp"

#include <boost/regex.hpp>

#include "kq/console.hpp"
#include "kq/debuglog.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {

constexpr const char* kFile = "krav_xform/dom_core/service/debugservice";

bool hasName(const char* aName) {
    return aName && *aName;
}

// The host reads the link's command as a quoted string of its language: a quote inside is doubled.
std::string quotedForHost(const std::string& aText) {
    std::string out;
    for (char c : aText) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

// Text inside the link's markup.
std::string escapedForMarkup(const std::string& aText) {
    std::string out;
    for (char c : aText) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool endsWith(const std::string& aText, const std::string& aEnd) {
    return aText.size() >= aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

} // namespace

DebugService::DebugService(bool aBefore, bool aAfter) {
    setRequestedBefore(aBefore);
    setRequestedAfter(aAfter);
}

DebugService::DebugService(const DebugService& aOther)
    : Service(aOther), fRequestedBefore(aOther.fRequestedBefore), fRequestedAfter(aOther.fRequestedAfter),
      fRequestedGlobalScope(aOther.fRequestedGlobalScope), fFilter(aOther.fFilter) {}

DebugService& DebugService::operator=(const DebugService& aOther) {
    fRequestedBefore = aOther.fRequestedBefore;
    fRequestedAfter = aOther.fRequestedAfter;
    fRequestedGlobalScope = aOther.fRequestedGlobalScope;
    fFilter = aOther.fFilter;
    return *this;
}

DebugService::~DebugService() {
    DefaultServices::debugServices().removeService(this);
}

bool DebugService::setRequestedBefore(bool aValue) {
    if (aValue && !isRegistered())
        registerService();
    else if (!aValue && isRegistered() && !fRequestedAfter)
        unregisterService();
    const bool previous = fRequestedBefore;
    fRequestedBefore = aValue;
    return previous;
}

bool DebugService::setRequestedAfter(bool aValue) {
    if (aValue && !isRegistered())
        registerService();
    else if (!aValue && isRegistered() && !fRequestedBefore)
        unregisterService();
    const bool previous = fRequestedAfter;
    fRequestedAfter = aValue;
    return previous;
}

bool DebugService::setRequestedGlobalScope(bool aValue) {
    const bool previous = fRequestedGlobalScope;
    fRequestedGlobalScope = aValue;
    return previous;
}

bool DebugService::matchesFilter(const std::string& aFilter, const std::string& aText) {
    if (aFilter.empty())
        return true;
    const boost::regex pattern(aFilter, boost::regex::perl | boost::regex::icase);
    return boost::regex_search(aText, pattern);
}

std::string DebugService::fileNamePart(const std::string& aName) {
    std::string out;
    out.reserve(aName.size());
    for (std::size_t i = 0; i < aName.size(); ++i) {
        const char c = aName[i];
        const bool dotRun =
            c == '.' && ((i + 1 < aName.size() && aName[i + 1] == '.') || (i > 0 && aName[i - 1] == '.'));
        out += c == '/' || c == '\\' || c == '\0' || dotRun ? '_' : c;
    }
    return out;
}

std::string DebugService::createFileName(const std::string& aBase, const ScopeTransform* aTransform,
                                         const std::string& aExtension) const {
    return debugLog().logFilePath(fileNamePart(aBase + aTransform->name()), fileNamePart(aExtension));
}

std::string DebugService::createFileName(const Fcn* aFcn, const std::string& aTag,
                                         const FcnTransform* aTransform,
                                         const std::string& aExtension) const {
    if (aFcn == nullptr) {
        client_assertion_failed(kFile, __LINE__, "aFcn != 0");
        return createFileName(std::string("fcn_") + aTag, aTransform, aExtension);
    }
    std::string base = "fcn_";
    if (hasName(aFcn->name()))
        base += aFcn->name();
    if (const Scope* scope = aFcn->scope(); scope && hasName(scope->name())) {
        base += "_scope_";
        base += scope->name();
    }
    base += aTag;
    return createFileName(base, aTransform, aExtension);
}

std::string DebugService::createFileName(const Scope* aScope, const std::string& aTag,
                                         const ScopeTransform* aTransform,
                                         const std::string& aExtension) const {
    std::string base = "scope_";
    if (aScope && hasName(aScope->name()))
        base += aScope->name();
    base += aTag;
    return createFileName(base, aTransform, aExtension);
}

kqsv::debug::DebugLog& DebugService::debugLog() const {
    return DefaultServices::debugServices().debugLog();
}

void DebugService::displayGeneratingDumpMessage(const std::string& aFileName) {
    if (!oqPrintfIsHot()) {
        oqPrintf("Generating %s\n", aFileName.c_str());
        return;
    }
    const char* command = endsWith(aFileName, "html") ? "web('file:///" : "edit('";
    const std::string target = escapedForMarkup(quotedForHost(aFileName));
    const std::string text = escapedForMarkup(aFileName);
    oqPrintf("Generating <a href=\"tessel:%s%s')\">%s</a>\n", command, target.c_str(), text.c_str());
}

bool DebugService::isRegistered() const {
    return DefaultServices::debugServices().isRegistered(this);
}

std::string DebugService::outputFolderName() const {
    return debugLog().state() != 0 ? debugLog().logDirectory() : std::string("<AUTO>");
}

std::string DebugService::testPoint() const {
    const std::pair<std::string, std::string> point = kqsv::debug::getCurrentTestpoint();
    return point.first + " " + point.second;
}

void DebugService::registerService() {
    DefaultServices::debugServices().addService(this);
}

void DebugService::unregisterService() {
    DefaultServices::debugServices().removeService(this);
}

} // namespace CG
