/*
 * Turns rendered pixels into images, reads and writes them as PNG, and judges a rendered picture
 * against a stored one. A test flips its OpenGL pixels with fromGl and passes the image to check,
 * which either rewrites the reference or loads it and runs compare. A mismatch leaves pictures in
 * the output directory and comes back as text, so an empty answer means a pass.
 */
#include "tests/effect/golden_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "picture/picture_stb.h"
#include "tests/picture/picture_test_images.h"

namespace golden {

namespace {

// A channel may be off by this much (edges and exp()/pow() rounding move a
// little between rasteriser builds); at most this share of pixels may exceed it.
constexpr int kTolerance = 6;
constexpr double kMaxOffShare = 0.0025;

}  // namespace

// The first output row comes from the last input row: with a height of 128, y = 0 copies row 127.
Image fromGl(const std::vector<std::uint8_t>& rgba, int width, int height) {
    Image image{width, height, std::vector<std::uint8_t>(rgba.size())};
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(&rgba[static_cast<std::size_t>(height - 1 - y) * row], row, &image.rgba[y * row]);
    return image;
}

bool readPng(const std::string& path, Image& out) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    int w = 0, h = 0;
    const stbpic::RgbaPixels pixels = stbpic::decodeRgba(bytes.data(), bytes.size(), w, h);
    // A failed decode returns before `out` is touched, so the caller's image keeps its old
    // content.
    if (!pixels) return false;
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(w) * h * 4);
    return true;
}

bool writePng(const std::string& path, const Image& image) {
    const testimg::Bytes png = testimg::encodePng(image.width, image.height, image.rgba);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The stream's state also covers a failed open, since writing to an unopened file fails too.
    return static_cast<bool>(file);
}

// Images of different sizes return early with no difference picture, because the pixel loop uses
// one index for both.
Comparison compare(const Image& actual, const Image& expected, int tolerance) {
    Comparison c;
    c.sameSize = actual.width == expected.width && actual.height == expected.height;
    if (!c.sameSize) return c;
    c.difference = Image{actual.width, actual.height, std::vector<std::uint8_t>(actual.rgba.size())};
    for (std::size_t p = 0; p < actual.rgba.size(); p += 4) {
        int pixelWorst = 0;
        for (int ch = 0; ch < 4; ++ch) {
            const int d = std::abs(actual.rgba[p + ch] - expected.rgba[p + ch]);
            pixelWorst = std::max(pixelWorst, d);
            // Differences are amplified to be visible: 6 becomes 24, and from 64 up the value
            // saturates at 255.
            c.difference.rgba[p + ch] = static_cast<std::uint8_t>(std::min(255, d * 4));
        }
        // Overwrites the alpha difference, which would make equal pixels transparent; alpha still
        // counts in pixelWorst.
        c.difference.rgba[p + 3] = 255;
        c.worst = std::max(c.worst, pixelWorst);
        // Adds one per pixel, however many of its channels are off.
        c.offPixels += pixelWorst > tolerance;
    }
    return c;
}

std::string check(const std::string& name, const Image& actual) {
    const std::string reference = std::string(QM_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("QM_UPDATE_GOLDENS");
    // Only the first character is tested, and no comparison follows a successful write.
    if (update && update[0] == '1') {
        if (!writePng(reference, actual)) return "cannot write " + reference;
        std::printf("golden: wrote %s\n", reference.c_str());
        return "";
    }
    Image expected;
    const bool found = readPng(reference, expected);
    const Comparison c = found ? compare(actual, expected, kTolerance) : Comparison{};
    // Rounded down: 192 x 128 pixels allow 61.44, so 61.
    const long allowed = static_cast<long>(kMaxOffShare * actual.width * actual.height);
    if (found && c.sameSize && c.offPixels <= allowed) return "";

    std::filesystem::create_directories(QM_GOLDEN_OUT_DIR);
    const std::string base = std::string(QM_GOLDEN_OUT_DIR) + "/" + name;
    writePng(base + ".actual.png", actual);
    std::string why;
    // Tested before the size, because a missing reference leaves sameSize false as well.
    if (!found) {
        why = "no reference picture " + reference;
    } else if (!c.sameSize) {
        why = "size differs from " + reference;
    } else {
        writePng(base + ".diff.png", c.difference);
        why = std::to_string(c.offPixels) + " pixels differ by more than " + std::to_string(kTolerance) + " (at most " +
              std::to_string(allowed) + " may; worst " + std::to_string(c.worst) + ") from " + reference +
              "; difference in " + base + ".diff.png";
    }
    return why + "; actual in " + base + ".actual.png (tools/update_goldens.sh accepts it)";
}

}  // namespace golden
