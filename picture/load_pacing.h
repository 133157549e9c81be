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

#include <chrono>

namespace picture {

// Turns pacing on or off for the calling thread (off unless turned on: tests
// and tools that load pictures directly run at full speed). A thread that
// turned it on turns it off before it ends.
void paceLoadingOnThisThread(bool on);

// Called between small steps of a load (rows, GIF frames, layers): rests
// when the burst of work since the last rest is over.
void restIfLoadBurstIsOver();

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

}  // namespace picture
