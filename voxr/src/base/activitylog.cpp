/*
 * Defines the IR feature hooks and keeps a numbered, in-memory log of transform events on
 * functions and scopes. The two record methods feed one list, which is later written out as text;
 * nothing is stored while the log's hook is 0.
 */
#include "voxr/base/activitylog.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

#include "voxr/base/irhooks.hpp"

namespace {
#define CG_IR_HOOK(Key, Group, Default, Description)                                                         \
    KqTestingHook sHook_##Key(#Key, Description, "voxr/src/base/activitylog", Group, Default, nullptr);
#include "voxr/base/irhooks.def"
} // namespace

// The hook table is read a second time to give each hook a pointer under its KQFEAT_ name. The
// hooks must be defined first, as their addresses are taken here.
#define CG_IR_HOOK(Key, Group, Default, Description) KqTestingHook* const KQFEAT_##Key = &sHook_##Key;
#include "voxr/base/irhooks.def"

namespace CG {

ActivityLog& ActivityLog::instance() {
    static ActivityLog sLog;
    return sLog;
}

void ActivityLog::record(int aEvent, bool aIsScope, const void* aObject, const char* aTransform) {
    if (kqGetFeatureValueFcn(KQFEAT_KRAVTransformActivityLog) == 0)
        return;
    // Numbers start at 1 and follow the list's size, so events dropped while the hook is off leave
    // no gap.
    fEvents.push_back({fEvents.size() + 1, aEvent, aIsScope, aObject, aTransform ? aTransform : ""});
}

void ActivityLog::recordFcnTransformEvent(int aEvent, const Fcn* aFcn, const char* aTransform) {
    record(aEvent, false, aFcn, aTransform);
}

void ActivityLog::recordScopeTransformEvent(int aEvent, const Scope* aScope, const char* aTransform) {
    record(aEvent, true, aScope, aTransform);
}

void ActivityLog::toStream(std::ostream& aOut) const {
    for (const Event& e : fEvents) {
        if (e.number < fEmitThreshold)
            continue;
        if (fNumbering)
            aOut << e.number << ": ";
        aOut << (e.event == 0   ? "start "
                 : e.event == 1 ? "end "
                                : "event ")
             << (e.isScope ? "scope " : "fcn ") << e.transform << "\n";
        // Testing the interval first avoids a division by zero. With an interval of 10 the line
        // follows events 10, 20 and so on, unless the threshold skipped them.
        if (fMemInterval && e.number % fMemInterval == 0)
            aOut << "memory: " << fEvents.capacity() * sizeof(Event) << " bytes in the log\n";
    }
}

std::string ActivityLog::toString() const {
    std::ostringstream s;
    toStream(s);
    return s.str();
}

void ActivityLog::dump() const {
    if (fDestination.empty()) {
        toStream(std::cerr);
        return;
    }
    // Appending keeps earlier dumps, and the log isn't emptied, so a second dump writes the same
    // events again.
    std::ofstream out(fDestination, std::ios::app);
    if (out)
        toStream(out);
}

} // namespace CG
