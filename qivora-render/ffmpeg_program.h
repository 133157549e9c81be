// The ffmpeg and ffprobe programs: where they are, how to tell the user when
// they are not, and how file names are handed to them.
#pragma once

#include <string>

namespace qrender {

// Full paths, or empty when PATH has no such program.
std::string findFfmpeg();
std::string findFfprobe();

// "reading X needs the ffmpeg program, which is not installed (...how...)".
std::string ffmpegMissing(const std::string& what);

// A file name as ffmpeg must get it: with the file: protocol in front, so that a
// name such as "-y", "pipe:1" or "http://..." is read as the file it names.
std::string ffmpegFileUrl(const std::string& name);

// A rate as ffmpeg's options take it (30, 29.97).
std::string ffmpegRate(double fps);

}  // namespace qrender
