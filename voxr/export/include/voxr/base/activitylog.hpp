#pragma once
// The process-wide log of transform activity: which transform started and ended on which function or
// scope, in order. It records only while the testing hook KRAVTransformActivityLog is on.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace CG {

class Fcn;
class Scope;

class ActivityLog {
  public:
    struct Event {
        unsigned long long number; // 1, 2, ... in recording order
        int event;                 // CompileTimeEvent: 0 start, 1 end
        bool isScope;
        const void* object;
        std::string transform;
    };

    static ActivityLog& instance();

    void recordFcnTransformEvent(int aEvent, const Fcn* aFcn, const char* aTransform);
    void recordScopeTransformEvent(int aEvent, const Scope* aScope, const char* aTransform);

    unsigned long long eventCount() const { return fEvents.size(); }
    const std::vector<Event>& events() const { return fEvents; }
    // Events numbered below the threshold are left out of the output.
    unsigned long long eventEmitThreshold() const { return fEmitThreshold; }
    void setEventEmitThreshold(unsigned long long aThreshold) { fEmitThreshold = aThreshold; }
    // Every that many events the output also shows the log's memory use (0: never).
    unsigned long long memEventInterval() const { return fMemInterval; }
    void setMemEventInterval(unsigned long long aInterval) { fMemInterval = aInterval; }
    // Whether output lines start with the event number.
    bool recordNumbering() const { return fNumbering; }
    void setRecordNumbering(bool aOn) { fNumbering = aOn; }
    // Whether functions are to be tagged with the number of the event that saw them first.
    bool tagFcnsWithLogId() const { return fTagFcns; }
    void setTagFcnsWithLogId(bool aOn) { fTagFcns = aOn; }

    // Where dump writes: a file name, or "" for the standard error stream.
    const std::string& dumpDestination() const { return fDestination; }
    void setDumpDestination(const std::string& aDestination) { fDestination = aDestination; }
    void dump() const;
    void toStream(std::ostream& aOut) const;
    std::string toString() const;
    // Empties the log; the settings stay.
    void reset() { fEvents.clear(); }

  private:
    void record(int aEvent, bool aIsScope, const void* aObject, const char* aTransform);

    std::vector<Event> fEvents;
    unsigned long long fEmitThreshold = 0;
    unsigned long long fMemInterval = 0;
    bool fNumbering = true;
    bool fTagFcns = false;
    std::string fDestination;
};

} // namespace CG
