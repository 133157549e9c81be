#include "bench/stage_conditions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/face/capture_size.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image.h>
#include <stb_image_write.h>

namespace stage {

namespace {

std::uint8_t clip(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Small and the same everywhere (std::normal_distribution is not).
struct Random {
    std::uint64_t state;
    explicit Random(std::uint32_t seed) : state(0x9E3779B97F4A7C15ull ^ seed) {}
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 32);
    }
    float uniform() { return (static_cast<float>(next() >> 8) + 0.5f) / 16777216.0f; }
    float gaussian() { return std::sqrt(-2.0f * std::log(uniform())) * std::cos(6.2831853f * uniform()); }
};

// Bilinear at a point in pixels (texel centres at i + 0.5), clamped to the edge.
void bilinear(const Image& image, float x, float y, float* out) {
    const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(image.width - 1));
    const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(image.height - 1));
    const int x0 = std::min(static_cast<int>(fx), image.width - 2),
              y0 = std::min(static_cast<int>(fy), image.height - 2);
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    const std::uint8_t* a = &image.bgr[(static_cast<size_t>(y0) * image.width + x0) * 3];
    const std::uint8_t* c = a + static_cast<size_t>(image.width) * 3;
    for (int k = 0; k < 3; ++k) {
        const float top = a[k] + (a[k + 3] - a[k]) * ax, bottom = c[k] + (c[k + 3] - c[k]) * ax;
        out[k] = top + (bottom - top) * ay;
    }
}

// The same, rounded, and black outside the picture when asked.
void bilinear(const Image& image, float x, float y, std::uint8_t* out, bool blackOutside) {
    if (blackOutside && (x < 0 || y < 0 || x > image.width || y > image.height)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    float v[3];
    bilinear(image, x, y, v);
    for (int k = 0; k < 3; ++k) out[k] = clip(v[k]);
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

void tint(Image& image, float red, float green, float blue) {
    const float gain[3] = {blue, green, red};
    for (size_t i = 0; i < image.bgr.size(); ++i) image.bgr[i] = clip(image.bgr[i] * gain[i % 3]);
}

void addNoise(Image& image, float sigma, std::uint32_t seed) {
    Random random(seed);
    for (std::uint8_t& v : image.bgr) v = clip(v + sigma * random.gaussian());
}

void blurHorizontally(Image& image, int length) {
    const int half = length / 2, w = image.width;
    std::vector<int> row(static_cast<size_t>(w + length) * 3);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* line = &image.bgr[static_cast<size_t>(y) * w * 3];
        // Running sums over the row with its ends repeated.
        for (int x = 0; x < w + length; ++x) {
            const int sx = std::clamp(x - half - 1, 0, w - 1);
            for (int k = 0; k < 3; ++k)
                row[static_cast<size_t>(x) * 3 + k] =
                    line[sx * 3 + k] + (x ? row[static_cast<size_t>(x - 1) * 3 + k] : 0);
        }
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const int sum = row[static_cast<size_t>(x + length) * 3 + k] - row[static_cast<size_t>(x) * 3 + k];
                line[x * 3 + k] = clip(static_cast<float>(sum) / static_cast<float>(length));
            }
    }
}

bool jpegRoundTrip(Image& image, int quality) {
    std::vector<std::uint8_t> rgb(image.bgr.size()), encoded;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = image.bgr[i + 2];
        rgb[i + 1] = image.bgr[i + 1];
        rgb[i + 2] = image.bgr[i];
    }
    if (!stbi_write_jpg_to_func(appendBytes, &encoded, image.width, image.height, 3, rgb.data(), quality)) return false;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &w, &h, &n, 3);
    if (!px || w != image.width || h != image.height) {
        stbi_image_free(px);
        return false;
    }
    for (size_t i = 0; i < image.bgr.size(); i += 3) {
        image.bgr[i] = px[i + 2];
        image.bgr[i + 1] = px[i + 1];
        image.bgr[i + 2] = px[i];
    }
    stbi_image_free(px);
    return true;
}

Image capture(const Image& picture, int width, float offsetX, float offsetY) {
    const fx::CaptureSize size = fx::captureSize(width, fx::pictureAspect(picture.width, picture.height));
    Image out;
    out.width = size.width;
    out.height = size.height;
    out.bgr.resize(static_cast<size_t>(size.width) * size.height * 3);
    const float sx = static_cast<float>(picture.width) / size.width,
                sy = static_cast<float>(picture.height) / size.height;
    // As the capture shader: evenly spaced bilinear samples over each
    // pixel's footprint, averaged before the result is rounded.
    const int nx = fx::captureTaps(picture.width, size.width), ny = fx::captureTaps(picture.height, size.height);
    float tap[3];
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            float sum[3] = {0, 0, 0};
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    bilinear(picture, (x + offsetX + (i + 0.5f) / nx) * sx, (y + offsetY + (j + 0.5f) / ny) * sy, tap);
                    for (int k = 0; k < 3; ++k) sum[k] += tap[k];
                }
            std::uint8_t* out3 = &out.bgr[(static_cast<size_t>(y) * size.width + x) * 3];
            for (int k = 0; k < 3; ++k) out3[k] = clip(sum[k] / static_cast<float>(nx * ny));
        }
    return out;
}

std::vector<Box> scaled(const std::vector<Box>& boxes, float sx, float sy) {
    std::vector<Box> out;
    for (const Box& b : boxes) out.push_back({b.x0 * sx, b.y0 * sy, b.x1 * sx, b.y1 * sy});
    return out;
}

void rotatePoint(const Image& image, float degrees, float& x, float& y) {
    // Counter-clockwise on screen: y runs down in pixels.
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    const float mx = image.width * 0.5f, my = image.height * 0.5f;
    const float px = x - mx, py = y - my;
    x = c * px + s * py + mx;
    y = -s * px + c * py + my;
}

Image rotated(const Image& image, float degrees) {
    Image out = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // The source of each pixel: turned back by the angle.
            float sx = x + 0.5f, sy = y + 0.5f;
            rotatePoint(image, -degrees, sx, sy);
            bilinear(image, sx, sy, &out.bgr[(static_cast<size_t>(y) * image.width + x) * 3], true);
        }
    return out;
}

Image mosaic(const std::vector<Image>& photos, const std::vector<std::vector<Box>>& faces,
             const std::vector<int>& order, const std::vector<bool>& mirrored, int k, int frameW, int frameH,
             std::vector<Box>& truth) {
    const int cw = frameW / k, ch = frameH / k;
    Image frame;
    frame.width = frameW;
    frame.height = frameH;
    frame.bgr.assign(static_cast<size_t>(frameW) * frameH * 3, 0);
    truth.clear();
    for (int j = 0; j < k * k && j < static_cast<int>(order.size()); ++j) {
        const size_t p = static_cast<size_t>(order[static_cast<size_t>(j)]);
        const float sc = static_cast<float>(cw) / photos[p].width;
        const int h = std::max(ch, static_cast<int>(photos[p].height * sc + 0.5f));
        const Image cell = qmtest::scaleArea(photos[p], cw, h);
        float top = 1e9f, bottom = 0;
        for (const Box& b : faces[p]) {
            top = std::min(top, b.y0 * sc);
            bottom = std::max(bottom, b.y1 * sc);
        }
        const int oy = std::max(0, std::min(h - ch, static_cast<int>((top + bottom) / 2 - ch / 2.0f)));
        const int x0 = (j % k) * cw, y0 = (j / k) * ch;
        const bool flip = mirrored[static_cast<size_t>(j)];
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                std::memcpy(&frame.bgr[(static_cast<size_t>(y0 + y) * frameW + x0 + x) * 3],
                            &cell.bgr[(static_cast<size_t>(y + oy) * cw + (flip ? cw - 1 - x : x)) * 3], 3);
        for (const Box& b : faces[p]) {
            const float bx0 = flip ? cw - b.x1 * sc : b.x0 * sc, bx1 = flip ? cw - b.x0 * sc : b.x1 * sc;
            Box t{bx0 + x0, b.y0 * sc - oy + y0, bx1 + x0, b.y1 * sc - oy + y0};
            t.y0 = std::max(t.y0, static_cast<float>(y0));  // only when the faces span more than the cell
            t.y1 = std::min(t.y1, static_cast<float>(y0 + ch));
            truth.push_back(t);
        }
    }
    return frame;
}

}  // namespace stage
