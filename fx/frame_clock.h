// The frame driver's sources of time.
#pragma once

namespace fx {

// Seconds on the steady clock since the first reading in the process.
double steadySeconds();

// QIVORA_FIXED_DT, read once per process: the fixed frame step in seconds,
// or a value <= 0 when there is none.
double fixedFrameStep();
// Forgets the cached value so a test process can read the variable again.
void forgetFixedFrameStep();

}  // namespace fx
