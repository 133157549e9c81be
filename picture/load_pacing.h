// A load shares the machine with the host's frames. On a machine with few
// cores a decode running flat out takes the processor time that the driver's
// rendering threads need (with two cores a 120-frame GIF stretched the host's
// frames from 10 to 17-22 ms while it loaded), and a lower thread priority
// alone does not stop that. So the loading thread works in bursts of about
// 2 ms and rests half as long as it worked: a load takes about two thirds of
// a core, and about one and a half times as long as unpaced.
//
// The rests are budgeted, not timed: a sleep may last longer than asked
// (Windows sleeps in steps of its 15.6 ms timer tick unless a program raises
// the system's timer resolution), and what it overran is worked off before
// the next rest. The share holds whatever the timer's granularity; only the
// rhythm coarsens (there, about 31 ms of work and one tick of rest).
#pragma once

#include <atomic>
#include <chrono>

namespace picture {

// The bookkeeping behind the rests, apart from any clock.
class RestBudget {
public:
    using Duration = std::chrono::steady_clock::duration;
    // After `worked` more of work: how long to rest now (zero while the rest
    // owed is too short to ask a timer for).
    Duration restAfter(Duration worked);
    // The rest just taken lasted `lasted`, whatever was asked.
    void rested(Duration lasted);

private:
    Duration owed{};  // below zero after a rest that overran
};

// What a load polls between its small steps (rows, GIF frames, layers): its
// cancel flag, which any thread may set, and, once the loading thread asks
// for it, the rests between its bursts of work. Unpaced unless asked: tests
// and tools that load pictures directly run at full speed.
class LoadControl {
public:
    void cancel() { cancelFlag.store(true); }
    bool cancelled() const { return cancelFlag.load(); }

    // From the thread that runs the load, before its first step.
    void pace();
    // Between steps, on the loading thread: rests when the burst of work
    // since the last rest is over, then answers whether to go on.
    bool keepGoing();

private:
    std::atomic<bool> cancelFlag{false};
    // Only the loading thread touches these.
    bool paced = false;
    std::chrono::steady_clock::time_point burstStart{};
    RestBudget budget;
};

}  // namespace picture
