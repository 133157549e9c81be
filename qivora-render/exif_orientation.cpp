/*
 * Finds how a JPEG photo is to be turned and rearranges its decoded pixels to match.
 * jpegOrientation walks the file's segments and hands the first Exif body to tiffOrientation,
 * which reads it through Reader in the byte order the block declares. Missing or malformed data
 * gives 1, which applyOrientation leaves alone, so the result can be passed straight on. The
 * picture must hold width x height x 4 bytes.
 */
#include "qivora-render/exif_orientation.h"

#include <cstring>

namespace qrender {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;

// Reads inside [begin, end) only; out-of-range reads give 0.
struct Reader {
    const std::uint8_t* begin;
    std::size_t size;
    bool bigEndian = true;
    std::uint32_t u16(std::size_t at) const {
        if (at + 2 > size) return 0;
        return bigEndian ? (begin[at] << 8) | begin[at + 1] : (begin[at + 1] << 8) | begin[at];
    }
    // Made of two u16 halves, so the halves swap along with the bytes: 08 00 00 00 in
    // little-endian order gives 8 from the first half and 0 from the second.
    std::uint32_t u32(std::size_t at) const {
        if (at + 4 > size) return 0;
        return bigEndian ? (u16(at) << 16) | u16(at + 2) : (u16(at + 2) << 16) | u16(at);
    }
};

// The orientation in a TIFF block (the body of an Exif segment), or 1.
int tiffOrientation(const std::uint8_t* tiff, std::size_t size) {
    Reader r{tiff, size};
    if (size < 8) return 1;
    if (std::memcmp(tiff, "II*\0", 4) == 0)
        r.bigEndian = false;
    else if (std::memcmp(tiff, "MM\0*", 4) != 0)
        return 1;
    // Offsets count from the start of the TIFF block. One that points past its end makes the entry
    // count 0, so the loop is skipped.
    const std::size_t ifd = r.u32(4);
    const std::uint32_t entries = r.u16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // A two-byte count precedes the 12-byte entries: with the directory at 8, they start at
        // 10, 22, 34.
        const std::size_t entry = ifd + 2 + static_cast<std::size_t>(i) * 12;
        if (entry + 12 > size) break;
        if (r.u16(entry) == kOrientationTag) {
            const std::uint32_t value = r.u16(entry + 8);  // a SHORT, first in the value field
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

}  // namespace

int jpegOrientation(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = bytes.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
    std::size_t at = 2;
    // Exif sits among the segments before the picture data starts.
    while (at + 4 <= n && bytes[at] == 0xFF) {
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
        // The length counts its own two bytes but not the marker's: 16 means a body of 14 bytes
        // and the next segment 18 bytes on.
        const std::size_t length = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        if (length < 2 || at + 2 + length > n) break;
        const std::uint8_t* body = bytes.data() + at + 4;
        const std::size_t bodySize = length - 2;
        if (marker == 0xE1 && bodySize > 6 && std::memcmp(body, "Exif\0\0", 6) == 0)
            return tiffOrientation(body + 6, bodySize - 6);
        at += 2 + length;
    }
    return 1;
}

// Copies each source pixel (x, y) to its place (dx, dy) in a new buffer, as width and height may
// swap. With orientation 6 a 4x3 picture becomes 3x4, and its top left pixel lands at (2, 0), the
// top right.
void applyOrientation(Picture& picture, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    const int w = picture.width, h = picture.height;
    const bool turned = orientation >= 5;
    const int ow = turned ? h : w, oh = turned ? w : h;
    std::vector<std::uint8_t> out(picture.rgba.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int dx = x, dy = y;
            switch (orientation) {
            case 2:
                dx = w - 1 - x;
                break;
            case 3:
                dx = w - 1 - x, dy = h - 1 - y;
                break;
            case 4:
                dy = h - 1 - y;
                break;
            case 5:
                dx = y, dy = x;
                break;
            case 6:
                dx = h - 1 - y, dy = x;
                break;  // a quarter turn clockwise
            case 7:
                dx = h - 1 - y, dy = w - 1 - x;
                break;
            case 8:
                dx = y, dy = w - 1 - x;
                break;  // a quarter turn anticlockwise
            }
            std::memcpy(&out[(static_cast<std::size_t>(dy) * ow + dx) * 4],
                        &picture.rgba[(static_cast<std::size_t>(y) * w + x) * 4], 4);
        }
    }
    picture.rgba.swap(out);
    picture.width = ow;
    picture.height = oh;
}

}  // namespace qrender
