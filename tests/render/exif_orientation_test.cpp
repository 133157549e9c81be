// Photos turned upright by their Exif orientation, as photo viewers show them.
#include <gtest/gtest.h>

#include "qivora-render/exif_orientation.h"
#include "qivora-render/picture_file.h"
#include "tests/picture/picture_test_images.h"

using namespace qrender;

namespace {

// An APP1 segment holding only an orientation, in either byte order.
std::vector<std::uint8_t> exifSegment(int orientation, bool bigEndian) {
    auto u16 = [&](std::vector<std::uint8_t>& v, int x) {
        if (bigEndian)
            v.insert(v.end(), {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
        else
            v.insert(v.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)});
    };
    std::vector<std::uint8_t> tiff;
    if (bigEndian)
        tiff = {'M', 'M', 0, 42};
    else
        tiff = {'I', 'I', 42, 0};
    u16(tiff, 0), u16(tiff, 8);  // first directory at 8 (a 32-bit offset)
    if (!bigEndian) std::swap(tiff[4], tiff[6]), std::swap(tiff[5], tiff[7]);
    u16(tiff, 1);                     // one entry
    u16(tiff, 0x0112), u16(tiff, 3);  // orientation, SHORT
    u16(tiff, 0), u16(tiff, 1);       // one value...
    if (!bigEndian) std::swap(tiff[14], tiff[16]), std::swap(tiff[15], tiff[17]);
    u16(tiff, orientation), u16(tiff, 0);   // ...in the value field
    tiff.insert(tiff.end(), {0, 0, 0, 0});  // no next directory
    std::vector<std::uint8_t> seg = {0xFF, 0xE1};
    const int length = 2 + 6 + static_cast<int>(tiff.size());
    seg.insert(seg.end(), {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    seg.insert(seg.end(), {'E', 'x', 'i', 'f', 0, 0});
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    return seg;
}

TEST(ExifOrientation, PhotosComeOutUpright) {
    // 32x16, left half red, right half blue, as a camera lying on its side stores it.
    std::vector<std::uint8_t> rgba(32 * 16 * 4, 255);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 32 + x) * 4];
            p[0] = x < 16 ? 230 : 20;
            p[1] = 20;
            p[2] = x < 16 ? 20 : 230;
        }
    const std::vector<std::uint8_t> jpeg = testimg::encodeJpeg(32, 16, rgba, 95);
    struct Case {
        int orientation;
        bool bigEndian;
        int width, height;
        bool redFirst;  // red at the top (turned) or at the left (not turned)
    };
    const Case cases[] = {
        {1, true, 32, 16, true},  {3, false, 32, 16, false}, {6, true, 16, 32, true},
        {6, false, 16, 32, true}, {8, true, 16, 32, false},  {2, true, 32, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (c.bigEndian ? " MM" : " II"));
        std::vector<std::uint8_t> file(jpeg.begin(), jpeg.begin() + 2);
        const std::vector<std::uint8_t> seg = exifSegment(c.orientation, c.bigEndian);
        file.insert(file.end(), seg.begin(), seg.end());
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
        EXPECT_EQ(jpegOrientation(file), c.orientation);
        Picture p;
        std::string error;
        ASSERT_TRUE(decodePicture("photo.jpg", file, p, error)) << error;
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        const bool turned = c.width < c.height;
        const int fx = turned ? 8 : 4, fy = turned ? 4 : 8;    // the first half
        const int sx = turned ? 8 : 27, sy = turned ? 27 : 8;  // the second half
        const std::uint8_t* first = &p.rgba[(static_cast<std::size_t>(fy) * p.width + fx) * 4];
        const std::uint8_t* second = &p.rgba[(static_cast<std::size_t>(sy) * p.width + sx) * 4];
        EXPECT_EQ(first[0] > 128, c.redFirst);
        EXPECT_EQ(second[0] > 128, !c.redFirst);
    }
    // No Exif, and broken Exif, leave the photo as stored.
    EXPECT_EQ(jpegOrientation(jpeg), 1);
    std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + 2);
    const std::vector<std::uint8_t> seg = exifSegment(6, true);
    cut.insert(cut.end(), seg.begin(), seg.begin() + 20);
    EXPECT_EQ(jpegOrientation(cut), 1);
}

TEST(ExifOrientation, AllEightTurnsAndMirrors) {
    // A 3x2 picture whose pixels are numbered 0..5 in the red channel.
    Picture source;
    source.width = 3;
    source.height = 2;
    for (int i = 0; i < 6; ++i) source.rgba.insert(source.rgba.end(), {static_cast<std::uint8_t>(i), 0, 0, 255});
    // Rows of the result, top first, as photo viewers show each orientation.
    const std::vector<std::vector<int>> expected = {
        {0, 1, 2, 3, 4, 5}, {2, 1, 0, 5, 4, 3}, {5, 4, 3, 2, 1, 0}, {3, 4, 5, 0, 1, 2},
        {0, 3, 1, 4, 2, 5}, {3, 0, 4, 1, 5, 2}, {5, 2, 4, 1, 3, 0}, {2, 5, 1, 4, 0, 3},
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        Picture p = source;
        applyOrientation(p, orientation);
        EXPECT_EQ(p.width, orientation >= 5 ? 2 : 3) << orientation;
        std::vector<int> got;
        for (std::size_t i = 0; i < 6; ++i) got.push_back(p.rgba[i * 4]);
        EXPECT_EQ(got, expected[static_cast<std::size_t>(orientation - 1)]) << orientation;
    }
}

}  // namespace
