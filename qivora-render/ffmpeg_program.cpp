/*
 * Looks up the two programs on PATH and builds the texts passed to them or shown to the user.
 */
#include "qivora-render/ffmpeg_program.h"

#include <cstdio>

#include "qivora-render/child_process.h"

namespace qrender {

std::string findFfmpeg() { return findProgram("ffmpeg"); }

std::string findFfprobe() { return findProgram("ffprobe"); }

std::string ffmpegMissing(const std::string& what) {
    return what +
           " needs the ffmpeg program, which is not installed; install it with "
           "\"sudo apt-get install ffmpeg\" (or run tools/setup.sh)";
}

std::string ffmpegFileUrl(const std::string& name) { return "file:" + name; }

// Six significant digits, trailing zeros dropped: 30000.0 / 1001 gives 29.97.
std::string ffmpegRate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

}  // namespace qrender
