#include "tests/face/face_photos.h"

#include <cmath>

#include "tests/detector/photos.h"

namespace facetest {

namespace {

// Bilinear sample of an RGBA picture (rows bottom first) at a point in pixels
// from the bottom-left corner; outside the picture is opaque black.
void sample(const Picture& p, float x, float y, std::uint8_t* out) {
    const float fx = x - 0.5f, fy = y - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    float acc[4] = {0, 0, 0, 0};
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const int sx = x0 + dx, sy = y0 + dy;
            const float w = (dx ? ax : 1 - ax) * (dy ? ay : 1 - ay);
            if (sx < 0 || sy < 0 || sx >= p.width || sy >= p.height) continue;
            const std::uint8_t* s =
                &p.rgba[(static_cast<size_t>(sy) * static_cast<size_t>(p.width) + static_cast<size_t>(sx)) * 4];
            for (int c = 0; c < 3; ++c) acc[c] += w * s[c];
        }
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::lround(std::min(255.0f, acc[c])));
    out[3] = 255;
}

Picture fromImage(const qmtest::Image& image) {
    Picture p;
    p.width = image.width;
    p.height = image.height;
    const size_t w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
    p.rgba.resize(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const std::uint8_t* s = &image.bgr[(y * w + x) * 3];
            std::uint8_t* d = &p.rgba[((h - 1 - y) * w + x) * 4];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
    return p;
}

std::vector<Face> facesOf(const qmtest::Photo& t, int width, int height) {
    std::vector<Face> faces;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (const qmtest::Box& b : t.faces)
        faces.push_back({(b.x0 + b.x1) * 0.5f / w, 1.0f - (b.y0 + b.y1) * 0.5f / h, (b.y1 - b.y0) / h});
    return faces;
}

}  // namespace

bool loadPhotos(const std::string& dir, const std::string& truthFile, std::vector<Photo>& photos, std::string& error) {
    std::vector<qmtest::Photo> truth;
    if (!qmtest::loadTruth(truthFile, truth, error)) return false;
    photos.clear();
    for (const qmtest::Photo& t : truth) {
        qmtest::Image image;
        if (!qmtest::loadImage(dir + "/" + t.file, image, error)) return false;
        Photo p;
        p.file = t.file;
        p.picture = fromImage(image);
        p.faces = facesOf(t, image.width, image.height);
        photos.push_back(std::move(p));
    }
    return true;
}

bool loadPhoto(const std::string& path, const std::string& truth, Photo& photo, std::string& error) {
    qmtest::Image image;
    if (!qmtest::loadImage(path, image, error)) return false;
    const size_t slash = path.find_last_of("/\\");
    photo.file = slash == std::string::npos ? path : path.substr(slash + 1);
    photo.picture = fromImage(image);
    photo.faces.clear();
    std::vector<qmtest::Photo> listed;
    std::string ignored;
    if (qmtest::loadTruth(truth, listed, ignored))
        for (const qmtest::Photo& t : listed)
            if (t.file == photo.file && t.width == image.width && t.height == image.height)
                photo.faces = facesOf(t, image.width, image.height);
    return true;
}

Photo rotated(const Photo& photo, float degrees) {
    const Picture& src = photo.picture;
    Photo out;
    out.file = photo.file;
    out.picture.width = src.width;
    out.picture.height = src.height;
    out.picture.rgba.resize(src.rgba.size());
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    const float mx = static_cast<float>(src.width) * 0.5f, my = static_cast<float>(src.height) * 0.5f;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            // The source of each output pixel: turned back by the angle.
            const float px = static_cast<float>(x) + 0.5f - mx, py = static_cast<float>(y) + 0.5f - my;
            sample(src, c * px + s * py + mx, -s * px + c * py + my,
                   &out.picture
                        .rgba[(static_cast<size_t>(y) * static_cast<size_t>(src.width) + static_cast<size_t>(x)) * 4]);
        }
    const float w = static_cast<float>(src.width), h = static_cast<float>(src.height);
    for (const Face& f : photo.faces) {
        const float px = f.cx * w - mx, py = f.cy * h - my;
        out.faces.push_back({(c * px - s * py + mx) / w, (s * px + c * py + my) / h, f.h});
    }
    return out;
}

Photo covering(const Photo& photo, int width, int height) {
    const Picture& src = photo.picture;
    const float scale = std::max(static_cast<float>(width) / static_cast<float>(src.width),
                                 static_cast<float>(height) / static_cast<float>(src.height));
    const float ox = (static_cast<float>(src.width) * scale - static_cast<float>(width)) * 0.5f;
    const float oy = (static_cast<float>(src.height) * scale - static_cast<float>(height)) * 0.5f;
    Photo out;
    out.file = photo.file;
    out.picture.width = width;
    out.picture.height = height;
    out.picture.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sample(
                src, (static_cast<float>(x) + 0.5f + ox) / scale, (static_cast<float>(y) + 0.5f + oy) / scale,
                &out.picture.rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4]);
    for (const Face& f : photo.faces) {
        const float cx = (f.cx * static_cast<float>(src.width) * scale - ox) / static_cast<float>(width);
        const float cy = (f.cy * static_cast<float>(src.height) * scale - oy) / static_cast<float>(height);
        if (cx > 0 && cx < 1 && cy > 0 && cy < 1)
            out.faces.push_back({cx, cy, f.h * static_cast<float>(src.height) * scale / static_cast<float>(height)});
    }
    return out;
}

float distanceInHeights(float ax, float ay, float bx, float by, float aspect) {
    const float dx = (ax - bx) * aspect, dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace facetest
