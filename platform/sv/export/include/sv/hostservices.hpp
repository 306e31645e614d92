#pragma once
// Host services: the installation root of the host tool, its performance tracer, and calls of
// host-language functions by name that never throw but answer with a diagnostic.
//
// All of them go to one host object. The default host answers the root with the install prefix of this
// build, traces nothing, runs calls through the host executable interface (qy/zorv.hpp; a failed call
// becomes a diagnostic with the error's identifier and message) and prints warnings on the console. A
// host integration or a test puts its own host in place (sv::ScopedHost) before it drives a run.

#include <memory>
#include <string>
#include <vector>

#include "qy/qyarray.hpp"

// What a host call reports: a list of items, each an identifier and a message. No items: success.
class kqsvDiagnosticImpl {
  public:
    struct Item {
        std::string identifier;
        std::string message;
        bool operator==(const Item&) const = default;
    };

    kqsvDiagnosticImpl() = default;
    void add(std::string aIdentifier, std::string aMessage);
    const std::vector<Item>& items() const { return fItems; }
    // The messages, one per line.
    std::string text() const;

  private:
    std::vector<Item> fItems;
};

// A diagnostic of one item; the caller owns it and gives it back with kqsvDestroyDiagnostic.
kqsvDiagnosticImpl* kqsvCreateDiagnostic(const char* aMessage, const char* aIdentifier);
void kqsvDestroyDiagnostic(kqsvDiagnosticImpl* aDiag); // null is ignored
// Items of a diagnostic; 0 for null.
int kqsvGetNumItemsInDiagnostic(const kqsvDiagnosticImpl* aDiag);
// Shows every item of the diagnostic to the user as a warning; null is ignored.
void kqsvReportAsWarning(const kqsvDiagnosticImpl* aDiag);

// Calls the host-language function aName with aNumIn borrowed inputs; each output it sets is a new
// array the caller owns. Never throws: null on success, else a diagnostic the caller owns. With
// aReportErrors false a failure is dropped and null comes back all the same (outputs stay null).
kqsvDiagnosticImpl* kqsvFEVAL_NoThrow(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag** aInputs,
                                      const char* aName, bool aReportErrors);

// The host tool's installation directory, without a trailing separator.
const char* svTesselRoot();

// Marks the beginning (true) or end (false) of a traced interval of the given category and label.
bool ptLogTESSELData(const std::string& aCategory, const std::string& aLabel, bool aBegin);

namespace sv {

struct DiagnosticDeleter {
    void operator()(kqsvDiagnosticImpl* aDiag) const { kqsvDestroyDiagnostic(aDiag); }
};
// Owns a diagnostic that a host call returned.
using DiagnosticOwner = std::unique_ptr<kqsvDiagnosticImpl, DiagnosticDeleter>;

class Host {
  public:
    virtual ~Host();
    virtual const char* installRoot();
    virtual void trace(const std::string& aCategory, const std::string& aLabel, bool aBegin);
    // As kqsvFEVAL_NoThrow with aReportErrors true: null or a diagnostic that the caller owns.
    virtual kqsvDiagnosticImpl* feval(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag** aInputs,
                                      const char* aName);
    virtual void reportWarning(const kqsvDiagnosticImpl& aDiag);
};

// The host in place (the default one unless another was set).
Host& host();
// Puts aHost in place (null: the default) and returns the host set before (null: it was the default).
Host* setHost(Host* aHost);

// Puts a host in place while it lives.
class ScopedHost {
  public:
    explicit ScopedHost(Host& aHost) : fPrevious(setHost(&aHost)) {}
    ~ScopedHost() { setHost(fPrevious); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

  private:
    Host* fPrevious;
};

} // namespace sv
