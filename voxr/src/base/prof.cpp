/*
 * Gathers calls, seconds and counts by name in one state for the whole process. A start pushes an
 * open interval on a stack, RecordStop closes the innermost one and adds its time, and Top adds to
 * the innermost one's count. Starts and stops must therefore nest, and an outer interval's time
 * includes the inner ones. Nothing here locks.
 */
#include "voxr/base/prof.hpp"

#include <chrono>
#include <cstring>
#include <unordered_map>

namespace CG {

bool Prof::ALL_PROFILES[1] = {false};

namespace {
using Clock = std::chrono::steady_clock;
struct Open {
    // An index, not a pointer: records may move when a new name is added.
    std::size_t record;
    Clock::time_point start;
};
struct State {
    std::vector<Prof::Record> records;
    std::unordered_map<std::string, std::size_t> byName;
    std::vector<Open> open;
};
State& state() {
    static State sState;
    return sState;
}
} // namespace

void Prof::start(const char* aName, const char* /*aFile*/, int /*aLine*/, bool /*aFlag*/) {
    State& s = state();
    const std::string name = aName ? aName : "";
    auto it = s.byName.find(name);
    std::size_t index;
    if (it == s.byName.end()) {
        index = s.records.size();
        s.records.push_back({name});
        s.byName.emplace(name, index);
    } else {
        index = it->second;
    }
    s.open.push_back({index, Clock::now()});
}

void Prof::RecordStop() {
    State& s = state();
    if (s.open.empty())
        return;
    const Open o = s.open.back();
    s.open.pop_back();
    Record& r = s.records[o.record];
    ++r.calls;
    r.seconds += std::chrono::duration<double>(Clock::now() - o.start).count();
}

void Prof::Top(long long aCount) {
    State& s = state();
    if (!s.open.empty())
        s.records[s.open.back().record].count += aCount;
}

int Prof::depth() {
    return static_cast<int>(state().open.size());
}
std::vector<Prof::Record> Prof::records() {
    return state().records;
}

const Prof::Record* Prof::find(const char* aName) {
    State& s = state();
    auto it = s.byName.find(aName ? aName : "");
    // The pointer holds only until a start adds a new name or reset clears the records.
    return it == s.byName.end() ? nullptr : &s.records[it->second];
}

void Prof::reset() {
    State& s = state();
    s.records.clear();
    s.byName.clear();
    s.open.clear();
}

} // namespace CG
