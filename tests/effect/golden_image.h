// Reference pictures for the effect's look: compare a rendered frame with a
// stored PNG within a tolerance that a software rasteriser keeps, and leave
// the actual picture and a difference picture behind when they disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace golden {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top first
};

// Rows bottom first (as OpenGL reads them) to an image.
Image fromGl(const std::vector<std::uint8_t>& rgba, int width, int height);
bool readPng(const std::string& path, Image& out);
bool writePng(const std::string& path, const Image& image);

struct Comparison {
    bool sameSize = false;
    int worst = 0;      // largest channel difference
    int offPixels = 0;  // pixels with a channel off by more than the tolerance
    Image difference;   // |a - b| per channel, times 4, opaque
};
Comparison compare(const Image& actual, const Image& expected, int tolerance);

// Compares `actual` with <golden dir>/<name>.png. Under QM_UPDATE_GOLDENS=1 it
// writes the reference instead. Answers an empty text when they match, else
// what differs and where the actual and difference pictures went.
std::string check(const std::string& name, const Image& actual);

}  // namespace golden
