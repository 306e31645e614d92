#pragma once
// The profiler: named records of time spent (and counts) in entry points. Nothing is measured
// unless the process-wide profile set is switched on (ALL_PROFILES[0]).

#include <string>
#include <vector>

namespace CG {

class Prof {
  public:
    // The process-wide profile set; its first entry is its on/off switch.
    static bool ALL_PROFILES[1];
    static bool enabled() { return ALL_PROFILES[0]; }
    static void setEnabled(bool aOn) { ALL_PROFILES[0] = aOn; }

    struct Record {
        std::string name;
        long long calls = 0;
        long long count = 0; // added by Top
        double seconds = 0;
    };

    // Opens a record (nested records nest); ignored while profiling is off.
    static void RecordStart(const char* aName, const char* aFile, int aLine, bool aFlag) {
        if (enabled())
            start(aName, aFile, aLine, aFlag);
    }
    // Closes the innermost open record; ignored when none is open.
    static void RecordStop();
    // Adds aCount to the innermost open record.
    static void Top(long long aCount = 1);
    static int depth();
    // Closed records by name, in the order their names first appeared.
    static std::vector<Record> records();
    static const Record* find(const char* aName);
    static void reset();

  private:
    static void start(const char* aName, const char* aFile, int aLine, bool aFlag);
};

// Records the enclosing block under a name while the given profile set is on.
class ScopeRecorder {
  public:
    ScopeRecorder(const bool* aProfiles, const char* aName, const char* aFile = "", int aLine = 0)
        : fActive(aProfiles && aProfiles[0]) {
        if (fActive)
            Prof::RecordStart(aName, aFile, aLine, true);
    }
    ~ScopeRecorder() { stop(); }
    ScopeRecorder(const ScopeRecorder&) = delete;
    ScopeRecorder& operator=(const ScopeRecorder&) = delete;
    void stop() {
        if (fActive) {
            fActive = false;
            Prof::RecordStop();
        }
    }

  private:
    bool fActive;
};

} // namespace CG
