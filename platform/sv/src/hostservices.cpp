/*
 * Free functions create, read, report and destroy diagnostics, and pass calls by name, warnings
 * and trace events to the current sv::Host. That host is the one last given to setHost, or a
 * built-in default while none is set. A failed call comes back as a heap-allocated diagnostic,
 * which the caller must release with kqsvDestroyDiagnostic; null stands for no error.
 */
#include "sv/hostservices.hpp"

#include "kq/console.hpp"
#include "qy/matrix.hpp"
#include "qy/zorv.hpp"

void kqsvDiagnosticImpl::add(std::string aIdentifier, std::string aMessage) {
    fItems.push_back({std::move(aIdentifier), std::move(aMessage)});
}

std::string kqsvDiagnosticImpl::text() const {
    std::string t;
    for (const Item& item : fItems) {
        // The test is on the text so far, not the item index: messages "", "a", "b" give "a\nb",
        // while "a", "" give "a\n".
        if (!t.empty())
            t += '\n';
        t += item.message;
    }
    return t;
}

kqsvDiagnosticImpl* kqsvCreateDiagnostic(const char* aMessage, const char* aIdentifier) {
    auto* d = new kqsvDiagnosticImpl;
    // A std::string cannot be built from a null pointer, so null arguments become empty text.
    d->add(aIdentifier ? aIdentifier : "", aMessage ? aMessage : "");
    return d;
}

void kqsvDestroyDiagnostic(kqsvDiagnosticImpl* aDiag) {
    delete aDiag;
}

int kqsvGetNumItemsInDiagnostic(const kqsvDiagnosticImpl* aDiag) {
    return aDiag ? static_cast<int>(aDiag->items().size()) : 0;
}

void kqsvReportAsWarning(const kqsvDiagnosticImpl* aDiag) {
    if (aDiag)
        sv::host().reportWarning(*aDiag);
}

kqsvDiagnosticImpl* kqsvFEVAL_NoThrow(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag** aInputs,
                                      const char* aName, bool aReportErrors) {
    kqsvDiagnosticImpl* d = nullptr;
    try {
        d = sv::host().feval(aNumOut, aOutputs, aNumIn, aInputs, aName ? aName : "");
    } catch (const std::exception& e) {
        d = kqsvCreateDiagnostic(e.what(), "TESSEL:HostFailure");
    } catch (...) {
        d = kqsvCreateDiagnostic("unknown failure of a host call", "TESSEL:HostFailure");
    }
    // Without aReportErrors a failure also returns null, so the caller cannot tell it from
    // success.
    if (d && !aReportErrors) {
        kqsvDestroyDiagnostic(d);
        d = nullptr;
    }
    return d;
}

const char* svTesselRoot() {
    return sv::host().installRoot();
}

bool ptLogTESSELData(const std::string& aCategory, const std::string& aLabel, bool aBegin) {
    sv::host().trace(aCategory, aLabel, aBegin);
    return true;
}

namespace sv {

Host::~Host() = default;

const char* Host::installRoot() {
    return KRAV_SV_INSTALL_ROOT;
}

void Host::trace(const std::string&, const std::string&, bool) {}

kqsvDiagnosticImpl* Host::feval(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag** aInputs,
                                const char* aName) {
    matrix::unique_qyarray_ptr error(zorvCallTESSELWithTrap(aNumOut, aOutputs, aNumIn, aInputs, aName));
    if (!error)
        return nullptr;
    matrix::unique_qyarray_ptr id(qyGetProperty(error.get(), 0, "identifier"));
    matrix::unique_qyarray_ptr msg(qyGetProperty(error.get(), 0, "message"));
    // The temporary strings behind c_str() live until the full return expression ends, by which
    // time the diagnostic holds its own copies.
    return kqsvCreateDiagnostic(msg ? qyArrayToString(msg.get()).c_str() : "",
                                id ? qyArrayToString(id.get()).c_str() : "");
}

void Host::reportWarning(const kqsvDiagnosticImpl& aDiag) {
    for (const kqsvDiagnosticImpl::Item& item : aDiag.items())
        oqPrintf("Warning: %s\n", item.message.c_str());
}

namespace {

Host& defaultHost() {
    static Host h;
    return h;
}

Host*& current() {
    // Null selects defaultHost(), so host() works before any setHost call.
    static Host* h = nullptr;
    return h;
}

} // namespace

Host& host() {
    return current() ? *current() : defaultHost();
}

Host* setHost(Host* aHost) {
    // Passing the returned pointer back to setHost restores the earlier state, null included.
    // Ownership stays with the caller, so aHost must outlive its installation.
    Host* previous = current();
    current() = aHost;
    return previous;
}

} // namespace sv
