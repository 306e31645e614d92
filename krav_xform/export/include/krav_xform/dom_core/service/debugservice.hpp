#pragma once
// CG::DebugService: the base of the services a developer or a test switches on to watch transforms:
// dumps, sanity checks, logs. It carries three requests (act before a transform, after it, on the global
// scope instead of the object at hand) and a filter on names, and it stays registered in the
// process-wide debug-services container exactly while it is asked to act before or after, so every
// transform run under any DefaultServices reaches it. A copy is never registered.
//
// File names it makes go into the debug log's directory and nowhere else: the parts that come from the
// IR (function and scope names) cannot carry path separators or "..".

#include <string>

#include "krav_xform/dom_core/service/service.hpp"

namespace CG {

class DebugService : public Service {
  public:
    DebugService(bool aBefore, bool aAfter);
    DebugService(const DebugService& aOther);
    DebugService& operator=(const DebugService& aOther);
    ~DebugService() override;

    // Each returns the flag's previous value; registration follows the before and after requests.
    bool setRequestedBefore(bool aValue);
    bool setRequestedAfter(bool aValue);
    bool setRequestedGlobalScope(bool aValue);
    bool requestedBefore() const { return fRequestedBefore; }
    bool requestedAfter() const { return fRequestedAfter; }
    bool requestedGlobalScope() const { return fRequestedGlobalScope; }

    std::string filter() const { return fFilter; }
    void setFilter(const std::string& aFilter) { fFilter = aFilter; }
    bool matchesFilter(const std::string& aText) const { return matchesFilter(fFilter, aText); }
    // A case-blind Perl-style search of aText for aFilter; the empty filter matches everything. A
    // malformed filter throws the regular-expression library's error.
    static bool matchesFilter(const std::string& aFilter, const std::string& aText);

    // A new file of the debug log for aBase followed by the transform's name.
    std::string createFileName(const std::string& aBase, const ScopeTransform* aTransform,
                               const std::string& aExtension) const;
    // "fcn_<fcn>[_scope_<scope>]<tag><transform>".
    std::string createFileName(const Fcn* aFcn, const std::string& aTag, const FcnTransform* aTransform,
                               const std::string& aExtension) const;
    // "scope_[<scope>]<tag><transform>".
    std::string createFileName(const Scope* aScope, const std::string& aTag, const ScopeTransform* aTransform,
                               const std::string& aExtension) const;

    kqsv::debug::DebugLog& debugLog() const;
    // "Generating <file>" on the console, as a link that opens the file when the console shows links.
    static void displayGeneratingDumpMessage(const std::string& aFileName);
    bool isRegistered() const;
    // The debug log's directory when it has one of its own, else "<AUTO>".
    std::string outputFolderName() const;
    // The current test point's two names joined by a blank.
    std::string testPoint() const;

    virtual void registerService();
    virtual void unregisterService();

    // What an IR name becomes inside a file name: path separators and runs of dots are replaced by '_'.
    static std::string fileNamePart(const std::string& aName);

  private:
    bool fRequestedBefore = false;
    bool fRequestedAfter = false;
    bool fRequestedGlobalScope = false;
    std::string fFilter;
};

} // namespace CG
