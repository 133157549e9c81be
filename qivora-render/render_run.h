// One run of qivora-render: loads the plug-in through plugMain, opens the input
// and the outputs, and renders frame by frame with a fixed time step.
#pragma once

#include "qivora-render/render_options.h"

namespace qrender {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;     // input, output, plug-in or OpenGL trouble
constexpr int kExitUsage = 2;      // the command line or a parameter value
constexpr int kExitStopped = 130;  // Ctrl-C: the files written so far are complete

int runRender(const Options& options);

// From a signal handler: ends the render after the current frame.
void requestStop();
bool stopRequested();

}  // namespace qrender
