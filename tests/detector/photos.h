// Annotated photos for the detector's tests and benchmark: loading, area-average
// scaling, mosaics and the truth file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;  // rows from the top, 3 bytes a pixel
};

struct Box {
    float x0, y0, x1, y1;  // pixels, y down
};

struct Photo {
    std::string file;
    int width = 0, height = 0;
    std::vector<Box> faces;
};

// Reads truth.json: [{"image": name, "width": w, "height": h, "faces": [[x0,y0,x1,y1], ...]}, ...]
bool loadTruth(const std::string& path, std::vector<Photo>& photos, std::string& error);
bool loadImage(const std::string& path, Image& image, std::string& error);
Image scaleArea(const Image& src, int width, int height);
// Scales so the long side is `longSide` (area average); factor returned in `scale`.
Image scaleLongSide(const Image& src, int longSide, float* scale);
// Centre crop of the given aspect.
Image crop(const Image& src, int x, int y, int width, int height);
float iou(const Box& a, const Box& b);
// Greedy matching: each found box, in order (strongest first), takes the free
// truth box it overlaps most, if by at least `minIou`. The truth box each
// found box took, -1 for none.
std::vector<int> matchGreedy(const std::vector<Box>& found, const std::vector<Box>& truth, float minIou);

}  // namespace qmtest
