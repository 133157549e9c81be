#include "photos.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace qmtest {

namespace {

// Value after `"key":` starting at `from`, or npos.
size_t findKey(const std::string& s, const char* key, size_t from, size_t until) {
    const std::string k = std::string("\"") + key + "\"";
    size_t p = s.find(k, from);
    if (p == std::string::npos || p >= until) return std::string::npos;
    p = s.find(':', p + k.size());
    return p == std::string::npos || p >= until ? std::string::npos : p + 1;
}

}  // namespace

bool loadTruth(const std::string& path, std::vector<Photo>& photos, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    photos.clear();
    size_t pos = 0;
    while ((pos = s.find('{', pos)) != std::string::npos) {
        const size_t end = s.find('}', pos);
        if (end == std::string::npos) break;
        Photo p;
        size_t v = findKey(s, "image", pos, end);
        size_t w = findKey(s, "width", pos, end), h = findKey(s, "height", pos, end);
        size_t fa = findKey(s, "faces", pos, end);
        if (v == std::string::npos || w == std::string::npos || h == std::string::npos || fa == std::string::npos) {
            error = "record without image, width, height and faces in " + path;
            return false;
        }
        const size_t q0 = s.find('"', v), q1 = s.find('"', q0 + 1);
        p.file = s.substr(q0 + 1, q1 - q0 - 1);
        p.width = std::atoi(s.c_str() + w);
        p.height = std::atoi(s.c_str() + h);
        // faces: [[a,b,c,d], ...] up to the record's closing bracket
        size_t i = s.find('[', fa);
        size_t close = i;
        int depth = 0;
        for (; close < end; ++close) {
            if (s[close] == '[') ++depth;
            if (s[close] == ']' && --depth == 0) break;
        }
        for (size_t b = s.find('[', i + 1); b != std::string::npos && b < close; b = s.find('[', b + 1)) {
            float c[4];
            const char* q = s.c_str() + b + 1;
            char* next = nullptr;
            for (float& x : c) {
                x = std::strtof(q, &next);
                q = next;
                while (*q == ',' || *q == ' ') ++q;
            }
            p.faces.push_back({c[0], c[1], c[2], c[3]});
        }
        photos.push_back(p);
        pos = end + 1;
    }
    if (photos.empty()) {
        error = "no records in " + path;
        return false;
    }
    return true;
}

bool loadImage(const std::string& path, Image& image, std::string& error) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!px) {
        error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable");
        return false;
    }
    image.width = w;
    image.height = h;
    image.bgr.resize(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        image.bgr[3 * i] = px[3 * i + 2];
        image.bgr[3 * i + 1] = px[3 * i + 1];
        image.bgr[3 * i + 2] = px[3 * i];
    }
    stbi_image_free(px);
    return true;
}

Image scaleArea(const Image& src, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.bgr.resize(size_t(width) * height * 3);
    const double rx = double(src.width) / width, ry = double(src.height) / height;
    std::vector<double> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0.0);
        const double y0 = y * ry, y1 = (y + 1) * ry;
        for (int sy = int(y0); sy < src.height && sy < y1; ++sy) {
            const double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
            const uint8_t* s = src.bgr.data() + size_t(sy) * src.width * 3;
            for (int x = 0; x < width; ++x) {
                const double x0 = x * rx, x1 = (x + 1) * rx;
                for (int sx = int(x0); sx < src.width && sx < x1; ++sx) {
                    const double wgt = wy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
                    for (int c = 0; c < 3; ++c) row[3 * x + c] += wgt * s[3 * sx + c];
                }
            }
        }
        for (int i = 0; i < width * 3; ++i)
            out.bgr[size_t(y) * width * 3 + i] = uint8_t(std::min(255.0, std::lround(row[i] / (rx * ry)) * 1.0));
    }
    return out;
}

Image scaleLongSide(const Image& src, int longSide, float* scale) {
    const float s = float(longSide) / float(std::max(src.width, src.height));
    if (scale) *scale = s;
    return scaleArea(src, std::max(1, int(std::lround(src.width * s))), std::max(1, int(std::lround(src.height * s))));
}

Image crop(const Image& src, int x, int y, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.bgr.resize(size_t(width) * height * 3);
    for (int r = 0; r < height; ++r)
        std::copy_n(src.bgr.data() + (size_t(y + r) * src.width + x) * 3, size_t(width) * 3,
                    out.bgr.data() + size_t(r) * width * 3);
    return out;
}

float iou(const Box& a, const Box& b) {
    const float ix = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const float iy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (ix <= 0 || iy <= 0) return 0;
    const float inter = ix * iy;
    return inter / ((a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - inter);
}

std::vector<int> matchGreedy(const std::vector<Box>& found, const std::vector<Box>& truth, float minIou) {
    std::vector<char> used(truth.size(), 0);
    std::vector<int> took(found.size(), -1);
    for (size_t f = 0; f < found.size(); ++f) {
        float bestIou = minIou;
        for (size_t t = 0; t < truth.size(); ++t) {
            const float o = iou(found[f], truth[t]);
            if (!used[t] && o >= bestIou) {
                bestIou = o;
                took[f] = static_cast<int>(t);
            }
        }
        if (took[f] >= 0) used[static_cast<size_t>(took[f])] = 1;
    }
    return took;
}

}  // namespace qmtest
