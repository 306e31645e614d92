#pragma once
// The compile-time event log: analyses and conversions report what they did (built, cache hit ...)
// for a function or scope. The log only records; it counts every event and keeps the entries
// themselves while recording is on.

#include <cstddef>
#include <vector>

namespace CG {

class Fcn;
class Scope;

enum CompileTimeEvent {
#define CG_CT_EVENT(name, code, text) name = code,
#include "voxr/base/cteventkind.def"
};

class CompileTimeEventLog {
  public:
    struct Entry {
        int event;
        const void* first;  // the function or scope
        const void* second; // the second function, or null
        bool isScope;
    };

    static CompileTimeEventLog& instance();
    static const char* eventName(int aEvent); // null for an unknown code

    // Counted here while nothing records: the folds report by the ten thousand.
    void record(int aEvent, const void* aFirst, const void* aSecond, bool aIsScope) {
        if (!fRecording && aEvent >= 0 && aEvent < static_cast<int>(fCounts.size()))
            ++fCounts[aEvent];
        else
            recordSlow(aEvent, aFirst, aSecond, aIsScope);
    }
    void setRecording(bool aOn) { fRecording = aOn; }
    bool recording() const { return fRecording; }
    long long count(int aEvent) const;
    const std::vector<Entry>& entries() const { return fEntries; }
    void reset();

  private:
    void recordSlow(int aEvent, const void* aFirst, const void* aSecond, bool aIsScope);

    bool fRecording = false;
    std::vector<long long> fCounts; // by event code
    std::vector<Entry> fEntries;
};

void cg_log_ct_fcn_event(int aEvent, Fcn* aFcn, Fcn* aOther);
void cg_log_ct_scope_event(int aEvent, Scope* aScope);

} // namespace CG
