/*
 * Sums start-to-stop intervals on a monotonic clock, so changes to the system time cannot distort
 * the total.
 */
#pragma once
// A stopwatch: accumulates the time between start and stop.

#include <chrono>
#include <string>

namespace CG {

class Timer {
  public:
    explicit Timer(const char* aName = "") : fName(aName ? aName : "") {}

    const std::string& name() const { return fName; }
    void reset() {
        // An interval still open is dropped, not added.
        fElapsed = Clock::duration::zero();
        fRunning = false;
    }
    void start() {
        // A repeated start() keeps the earlier start point, so calls do not nest.
        if (!fRunning) {
            fRunning = true;
            fStart = Clock::now();
        }
    }
    void stop() {
        if (fRunning) {
            fElapsed += Clock::now() - fStart;
            fRunning = false;
        }
    }
    bool isRunning() const { return fRunning; }
    // Seconds accumulated, including the running interval.
    double elapsedTime() const {
        // Adding to a copy keeps a later stop() from counting the running interval twice: 2 s
        // stored plus 1 s running reads 3.
        Clock::duration d = fElapsed;
        if (fRunning)
            d += Clock::now() - fStart;
        return std::chrono::duration<double>(d).count();
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::string fName;
    Clock::time_point fStart{};
    Clock::duration fElapsed = Clock::duration::zero();
    bool fRunning = false;
};

} // namespace CG
