// A load shares the machine with the host's frames. On a machine with few
// cores a decode running flat out takes the processor time that the driver's
// rendering threads need (with two cores a 120-frame GIF stretched the host's
// frames from 10 to 17-22 ms while it loaded), and a lower thread priority
// alone does not stop that. So the loading thread works in bursts of about
// 2 ms and rests twice as long after each: a load takes about a third of a
// core, and about three times as long.
#pragma once

namespace picture {

// Turns pacing on or off for the calling thread (off unless turned on: tests
// and tools that load pictures directly run at full speed). A thread that
// turned it on turns it off before it ends.
void paceLoadingOnThisThread(bool on);

// Called between small steps of a load (rows, GIF frames, layers): rests
// when the burst of work since the last rest is over.
void restIfLoadBurstIsOver();

}  // namespace picture
