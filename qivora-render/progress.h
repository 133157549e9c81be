// The progress line on standard error: frames done, frames per second and the
// time left, shown only on a terminal and only once a render takes a moment.
#pragma once

#include <chrono>
#include <string>

namespace qrender {

class Progress {
public:
    // total 0: the length is not known (a camera, a video of unknown length).
    Progress(long total, bool enabled);
    ~Progress();
    void update(long done);
    // Removes the line, so the closing lines start on a clean one.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    long total_;
    bool enabled_, shown_ = false;
    Clock::time_point start_, lastDraw_;
};

// One line, without the carriage return: "[#####-----]  45/90 frames  12.3 fps  0:04 left".
std::string progressLine(long done, long total, double seconds);

// Whether standard error is a terminal someone watches.
bool stderrIsTerminal();

}  // namespace qrender
