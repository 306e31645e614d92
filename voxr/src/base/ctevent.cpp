/*
 * Counts compile-time events by code and, while fRecording is set, also keeps each one with its
 * objects in order of arrival. The two cg_log functions feed the single process-wide log through
 * record, and the event names come from a table expanded from the .def file.
 */
#include "voxr/base/ctevent.hpp"

namespace CG {

namespace {
struct EventText {
    int code;
    const char* text;
};
constexpr EventText kEvents[] = {
#define CG_CT_EVENT(name, code, text) {code, text},
#include "voxr/base/cteventkind.def"
};
} // namespace

CompileTimeEventLog& CompileTimeEventLog::instance() {
    static CompileTimeEventLog sLog;
    return sLog;
}

const char* CompileTimeEventLog::eventName(int aEvent) {
    for (const EventText& e : kEvents)
        if (e.code == aEvent)
            return e.text;
    return nullptr;
}

void CompileTimeEventLog::recordSlow(int aEvent, const void* aFirst, const void* aSecond, bool aIsScope) {
    // fCounts grows to the highest code seen, so code 7 makes 8 counters. A negative code is not
    // counted but is still recorded.
    if (aEvent >= 0) {
        if (aEvent >= static_cast<int>(fCounts.size()))
            fCounts.resize(aEvent + 1, 0);
        ++fCounts[aEvent];
    }
    if (fRecording)
        fEntries.push_back({aEvent, aFirst, aSecond, aIsScope});
}

long long CompileTimeEventLog::count(int aEvent) const {
    return aEvent >= 0 && aEvent < static_cast<int>(fCounts.size()) ? fCounts[aEvent] : 0;
}

void CompileTimeEventLog::reset() {
    fCounts.clear();
    fEntries.clear();
}

void cg_log_ct_fcn_event(int aEvent, Fcn* aFcn, Fcn* aOther) {
    CompileTimeEventLog::instance().record(aEvent, aFcn, aOther, false);
}

void cg_log_ct_scope_event(int aEvent, Scope* aScope) {
    CompileTimeEventLog::instance().record(aEvent, aScope, nullptr, true);
}

} // namespace CG
