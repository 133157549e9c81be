/*
 * Draws a single self-overwriting status line on standard error while frames are rendered.
 * Progress keeps the start time, the last drawing time and whether a line is on screen; update
 * throttles by these and lets progressLine build the text, and finish wipes it. progressLine
 * depends on its arguments alone.
 */
#include "qivora-render/progress.h"

#include <unistd.h>

#include <cstdio>

namespace qrender {

namespace {
constexpr double kQuietStart = 0.5;   // seconds before the line appears
constexpr double kRedrawEvery = 0.1;  // seconds
constexpr int kBarWidth = 24;

// Rounds to the nearest second before choosing the form, so 75 gives 1:15 and 3599.6 gives
// 1:00:00.
std::string clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}
}  // namespace

std::string progressLine(long done, long total, double seconds) {
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f fps", fps);
    if (total <= 0) return std::to_string(done) + " frames  " + rate + "  " + clock(seconds) + " (Ctrl-C ends it)";
    // Clamped to the total, as a larger count would make kBarWidth - filled negative and the cast
    // to size_t huge. With 45 of 90 frames after 3 seconds, 12 of the 24 cells fill, the rate is
    // 15.0 and 0:03 is left.
    const long shown = done < total ? done : total;
    const int filled = static_cast<int>(static_cast<double>(shown) * kBarWidth / static_cast<double>(total));
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " + std::to_string(shown) +
                       "/" + std::to_string(total) + " frames  " + rate;
    if (fps > 0) line += "  " + clock(static_cast<double>(total - shown) / fps) + " left";
    return line;
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

Progress::Progress(long total, bool enabled) : total_(total), enabled_(enabled), start_(Clock::now()) {}

Progress::~Progress() { finish(); }

void Progress::update(long done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds < kQuietStart) return;
    // The first drawing skips this test, since lastDraw_ holds no real time until then.
    if (shown_ && std::chrono::duration<double>(now - lastDraw_).count() < kRedrawEvery) return;
    lastDraw_ = now;
    shown_ = true;
    // The escape sequence clears to the end of the line, so a shorter text leaves no remains of a
    // longer one.
    std::fprintf(stderr, "\r%s\033[K", progressLine(done, total_, seconds).c_str());
    std::fflush(stderr);
}

void Progress::finish() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    // Makes a second call do nothing, such as the destructor's after an explicit finish.
    shown_ = false;
}

}  // namespace qrender
