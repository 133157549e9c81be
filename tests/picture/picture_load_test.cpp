/*
 * Loads small pictures from a scratch directory and checks the layers that come out, or the reason
 * when nothing does. Files are encoded on the spot, some then cut or altered byte by byte, and go
 * through loadPicture with the limits used for stills and GIFs. Successful loads are checked for
 * size, cell, frame delays and single texels, failed ones for an empty result beside the error.
 * The last two tests call the GIF counting and filling steps directly, to see what each does once
 * the shared control is cancelled.
 */
#include "picture/picture_load.h"
#include "tests/picture/picture_test_images.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testimg::Bytes;
using testimg::GifFrame;

// Palette indices used by the GIF cases.
enum : std::uint8_t { kRed, kGreen, kBlue, kWhite };
// Three bytes per entry in the order of the enum, so index i starts at byte i * 3: kBlue is 2 and
// its colour 0, 0, 255 starts at byte 6.
const Bytes kPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

Bytes gradient(int w, int h) {
    Bytes px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // Red runs from 0 in the first column to 255 in the last: a width of 3 gives 0, 127,
            // 255. The max keeps a picture one pixel wide from dividing by zero.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            p[2] = 128;
            p[3] = 255;
        }
    return px;
}

// One palette index over the whole canvas. The delay is in hundredths of a second, as GIF stores
// it, so the default of 10 is 100 ms.
GifFrame fullFrame(int w, int h, std::uint8_t index, int delayCs = 10) {
    GifFrame f;
    f.width = w;
    f.height = h;
    f.indices.assign(static_cast<std::size_t>(w) * h, index);
    f.delayCs = delayCs;
    return f;
}

Bytes animatedGif(int w, int h, int frames, int delayCs = 10) {
    std::vector<GifFrame> list;
    // Colours go round the four palette entries, frame 5 being green again, so neighbouring frames
    // differ and a layer out of order shows.
    for (int i = 0; i < frames; ++i) list.push_back(fullFrame(w, h, static_cast<std::uint8_t>(i % 4), delayCs));
    return testimg::encodeGif(w, h, kPalette, list);
}

// The first texel of a layer's fitted picture, for 8 x 8 GIFs in a 64 cell: the
// picture is 40 x 40 from (12, 12), five texels per source pixel.
const std::uint8_t* gifTexel(const PictureData& d, int layer, int srcX, int srcY) {
    const std::size_t side = static_cast<std::size_t>(d.cellSize);
    // The + 2 picks the middle of the five texels that stand for one source pixel, away from the
    // neighbouring colours: source column 3 is read at 12 + 15 + 2 = 29.
    const std::size_t x = 12 + static_cast<std::size_t>(srcX) * 5 + 2;
    const std::size_t y = 12 + static_cast<std::size_t>(srcY) * 5 + 2;
    // Layers lie one after another, each side rows high, so layer 1 of a 64 cell starts at row 64.
    return &d.pixels[((static_cast<std::size_t>(layer) * side + y) * side + x) * 4];
}

class LoadPicture : public testing::Test {
protected:
    // Loads into the fixture's own data and control. A second load in the same test therefore
    // meets the results of the first, and a cancel set beforehand is still in force.
    bool load(const std::string& path) {
        return loadPicture(path, data, control, kStillCellLimit, kGifCellLimit, kGifFrameLimit);
    }
    void expectEmptyResult() const {
        EXPECT_EQ(data.cellSize, 0);
        EXPECT_EQ(data.layerCount, 0);
        EXPECT_TRUE(data.pixels.empty());
        EXPECT_TRUE(data.frameDelaysMs.empty());
    }
    void expectConsistentLayers() const {
        // Every layer is a full square cell of RGBA whatever the picture's shape: two layers of
        // 512 take 2 * 512 * 512 * 4 = 2097152 bytes. Each layer also has one delay, a still's
        // being 0.
        EXPECT_EQ(data.pixels.size(), static_cast<std::size_t>(data.layerCount) * data.cellSize * data.cellSize * 4);
        EXPECT_EQ(static_cast<int>(data.frameDelaysMs.size()), data.layerCount);
        EXPECT_TRUE(data.error.empty());
    }

    testimg::ScratchDir dir;
    PictureData data;
    picture::LoadControl control;
};

struct FailureCase {
    const char* name;
    std::function<std::string(const testimg::ScratchDir&)> makePath;  // returns the parameter text
    std::string error;
};

class LoadPictureFailure : public LoadPicture, public testing::WithParamInterface<FailureCase> {};

TEST_P(LoadPictureFailure, ReportsItsReason) {
    const FailureCase& c = GetParam();
    data.width = 7;  // leftovers of an earlier load must not survive
    data.pixels.assign(16, 1);
    EXPECT_FALSE(load(c.makePath(dir)));
    EXPECT_EQ(data.error, c.error);
    expectEmptyResult();
    EXPECT_EQ(data.width, 0);
}

Bytes truncatedPng() {
    Bytes png = testimg::encodePng(64, 64, gradient(64, 64));
    // Half the bytes still hold the header, so the size is read and the failure comes from the
    // missing pixel data.
    png.resize(png.size() / 2);
    return png;
}

Bytes gifWithBadFirstFrame() {
    Bytes gif = testimg::gifHeaderOnly(8, 8);
    gif.back() = 0x99;  // an unknown block where the first frame should start
    return gif;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadPictureFailure,
    testing::Values(
        FailureCase{"EmptyText", [](auto&) { return std::string(" \t\"\" "); }, "no file"},
        FailureCase{"UrlWithoutPath", [](auto&) { return std::string("file://localhost"); }, "no file"},
        FailureCase{"Missing", [](auto& d) { return d.path() + "/missing.png"; }, "not found"},
        FailureCase{"Directory", [](auto& d) { return d.path(); }, "not found"},
        FailureCase{"UpperCaseScheme",
                    [](auto& d) { return "FILE://" + d.write("a.png", testimg::encodePng(2, 2, gradient(2, 2))); },
                    "not found"},
        FailureCase{"EmptyFile", [](auto& d) { return d.write("empty.png", Bytes{}); }, "empty file"},
        FailureCase{"TextNamedPng",
                    [](auto& d) { return d.write("notes.png", std::string("hello, this is not a picture\n")); },
                    kNotAPicture},
        FailureCase{"ZeroWidthPng", [](auto& d) { return d.write("zero.png", testimg::pngHeaderOnly(0, 10)); },
                    kNotAPicture},
        FailureCase{"TruncatedPng", [](auto& d) { return d.write("cut.png", truncatedPng()); },
                    "cannot decode: outofdata"},
        FailureCase{"HeaderOf10001x5000",
                    [](auto& d) { return d.write("wide.png", testimg::pngHeaderOnly(10001, 5000)); },
                    "picture too large"},
        FailureCase{"HeaderOf10000x5001",
                    [](auto& d) { return d.write("tall.png", testimg::pngHeaderOnly(10000, 5001)); },
                    "picture too large"},
        // Exactly at the area limit the header is accepted: the failure comes from decoding.
        FailureCase{"HeaderOf10000x5000",
                    [](auto& d) { return d.write("max.png", testimg::pngHeaderOnly(10000, 5000)); },
                    "cannot decode: no IDAT"},
        FailureCase{"Gif4097x4096", [](auto& d) { return d.write("big.gif", testimg::gifHeaderOnly(4097, 4096)); },
                    "GIF too large"},
        FailureCase{"Gif4096x4096WithoutFrames",
                    [](auto& d) { return d.write("max.gif", testimg::gifHeaderOnly(4096, 4096)); }, "bad GIF"},
        FailureCase{"GifBadFirstFrame", [](auto& d) { return d.write("bad.gif", gifWithBadFirstFrame()); },
                    "unknown code"},
        FailureCase{"OneByteOver64MiB", [](auto& d) { return d.write("huge.png", Bytes(kPictureFileLimit + 1, 0)); },
                    "file too big"}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// Together with the case one byte over, this fixes the limit as inclusive.
TEST_F(LoadPicture, ReadsAFileOfExactly64MiB) {
    // Passes the size limit, then fails as what it is: not a picture.
    EXPECT_FALSE(load(dir.write("limit.png", Bytes(kPictureFileLimit, 0))));
    EXPECT_EQ(data.error, kNotAPicture);
}

TEST_F(LoadPicture, CancelSeenAfterReading) {
    // Set before the load starts. The file itself is good, so the cancel is the one thing that can
    // make the load fail.
    control.cancel();
    EXPECT_FALSE(load(dir.write("a.png", testimg::encodePng(32, 32, gradient(32, 32)))));
    EXPECT_EQ(data.error, "cancelled");
    expectEmptyResult();
}

struct StillCase {
    const char* name;
    std::function<Bytes(int, int, const Bytes&)> encode;
    // The expected cell is not simply the next power of two: 100 x 50 gets 256 rather than 128,
    // and 1500 x 90 is held to 1024.
    int width, height, cellSize;
};

class LoadStillPicture : public LoadPicture, public testing::WithParamInterface<StillCase> {};

TEST_P(LoadStillPicture, FitsOneLayer) {
    const StillCase& c = GetParam();
    const std::string path =
        dir.write(std::string("pic.") + c.name, c.encode(c.width, c.height, gradient(c.width, c.height)));
    ASSERT_TRUE(load(path)) << data.error;
    expectConsistentLayers();
    EXPECT_EQ(data.width, c.width);
    EXPECT_EQ(data.height, c.height);
    EXPECT_EQ(data.cellSize, c.cellSize);
    EXPECT_EQ(data.layerCount, 1);
    EXPECT_FALSE(data.animated);
    EXPECT_EQ(data.frameDelaysMs, std::vector<std::int32_t>{0});
    // The layer's first rows are the picture's top: green (y) grows downwards, red
    // (x) to the right. No vertical flip anywhere on the way.
    const FittedRect r = fitRect(c.width, c.height, c.cellSize);
    // Takes picture coordinates and adds the fitted rectangle's offset inside the cell, so (0, 0)
    // is the picture's own corner and not the cell's.
    auto at = [&](int x, int y) {
        return &data.pixels[(static_cast<std::size_t>(r.row + y) * c.cellSize + r.column + x) * 4];
    };
    // The bounds are loose, 40 and 215 instead of 0 and 255, to leave room for JPEG loss and for
    // the filtering done when the picture is scaled.
    EXPECT_LT(at(0, 0)[1], 40);
    EXPECT_GT(at(0, r.height - 1)[1], 215);
    EXPECT_LT(at(0, 0)[0], 40);
    EXPECT_GT(at(r.width - 1, 0)[0], 215);
    EXPECT_EQ(at(r.width / 2, r.height / 2)[3], 255);
    // Alpha of the cell's first texel, which lies outside the fitted picture and must stay clear.
    EXPECT_EQ(data.pixels[3], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LoadStillPicture,
    testing::Values(
        StillCase{"png", [](int w, int h, const Bytes& px) { return testimg::encodePng(w, h, px); }, 640, 480, 1024},
        StillCase{"rgb.png", [](int w, int h, const Bytes& px) { return testimg::encodePng(w, h, px, 3); }, 300, 200,
                  512},
        StillCase{"jpg", [](int w, int h, const Bytes& px) { return testimg::encodeJpeg(w, h, px); }, 100, 50, 256},
        StillCase{"bmp", [](int w, int h, const Bytes& px) { return testimg::encodeBmp(w, h, px); }, 33, 17, 64},
        StillCase{"tga", [](int w, int h, const Bytes& px) { return testimg::encodeTga(w, h, px); }, 1500, 90, 1024}),
    [](const testing::TestParamInfo<StillCase>& p) {
        // Test names may not contain a dot, while the case name also serves as the file's
        // extension. "rgb.png" therefore becomes "rgb_png" here and stays as it is in the table.
        std::string n = p.param.name;
        for (char& ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

TEST_F(LoadPicture, GreyPngIsExpandedToOpaqueRgba) {
    Bytes px(16 * 16 * 4, 0);
    // Green and blue stay 0 in the source, so the 90 expected in them below must come from
    // spreading the one stored channel.
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 90, px[i + 3] = 255;
    ASSERT_TRUE(load(dir.write("grey.png", testimg::encodePng(16, 16, px, 1)))) << data.error;
    // The middle of the cell, with its side of 64 written out: a 16 x 16 picture has to land in a
    // 64 cell for this offset to be right.
    const std::uint8_t* centre = &data.pixels[(32 * 64 + 32) * 4];
    EXPECT_EQ(centre[0], 90);
    EXPECT_EQ(centre[1], 90);
    EXPECT_EQ(centre[2], 90);
    EXPECT_EQ(centre[3], 255);
}

TEST_F(LoadPicture, NamesThatAreNotUtf8AndFileUrls) {
    const Bytes png = testimg::encodePng(4, 4, gradient(4, 4));
    const std::string latin1 = dir.write("caf\xE9.png", png);
    EXPECT_TRUE(load(latin1)) << data.error;
    // %E9 alone decodes to the same invalid UTF-8 byte.
    EXPECT_TRUE(load("file://" + dir.path() + "/caf%E9.png")) << data.error;
    // The name holds both a two-byte UTF-8 letter and a blank. The URL below spells them as %C3%AF
    // and %20, and adds single quotes, outer blanks and the localhost host to be stripped.
    dir.write("na\xC3\xAFve pic.png", png);
    EXPECT_TRUE(load(" 'file://localhost" + dir.path() + "/na%C3%AFve%20pic.png' ")) << data.error;
    EXPECT_EQ(data.width, 4);
}

TEST_F(LoadPicture, AnimatedGifBecomesOneLayerPerFrame) {
    ASSERT_TRUE(load(dir.write("anim.gif", animatedGif(8, 8, 12)))) << data.error;
    expectConsistentLayers();
    EXPECT_TRUE(data.animated);
    EXPECT_EQ(data.layerCount, 12);
    EXPECT_EQ(data.cellSize, 64);
    EXPECT_EQ(data.width, 8);
    EXPECT_EQ(data.height, 8);
    for (int layer = 0; layer < 12; ++layer) {
        const std::uint8_t* t = gifTexel(data, layer, 3, 3);
        // Layer 6 has index 6 % 4 = 2, so its colour is read from byte 6 of the palette: blue.
        const Bytes want(&kPalette[(layer % 4) * 3], &kPalette[(layer % 4) * 3] + 3);
        EXPECT_EQ(Bytes(t, t + 3), want) << "layer " << layer;
        EXPECT_EQ(t[3], 255);
    }
}

TEST_F(LoadPicture, GifFrameDelays) {
    // In hundredths of a second. 0 and 1 are replaced by 100 ms, while from 2 upwards the value is
    // kept and multiplied by ten: 2 gives 20 ms, 150 gives 1500 ms.
    const int delaysCs[] = {0, 1, 2, 5, 150};
    std::vector<GifFrame> frames;
    for (int cs : delaysCs) frames.push_back(fullFrame(8, 8, kRed, cs));
    ASSERT_TRUE(load(dir.write("delays.gif", testimg::encodeGif(8, 8, kPalette, frames)))) << data.error;
    EXPECT_EQ(data.frameDelaysMs, (std::vector<std::int32_t>{100, 100, 20, 50, 1500}));
}

TEST_F(LoadPicture, GifStopsAt120Frames) {
    // The 80 frames past the limit are dropped without an error; the load still counts as a
    // success.
    ASSERT_TRUE(load(dir.write("long.gif", animatedGif(8, 8, 200)))) << data.error;
    EXPECT_EQ(data.layerCount, 120);
    EXPECT_EQ(data.frameDelaysMs.size(), 120u);
    expectConsistentLayers();
}

TEST_F(LoadPicture, OneFrameGifIsAStill) {
    ASSERT_TRUE(load(dir.write("one.gif", animatedGif(8, 8, 1)))) << data.error;
    EXPECT_FALSE(data.animated);
    EXPECT_EQ(data.layerCount, 1);
    EXPECT_EQ(data.frameDelaysMs, std::vector<std::int32_t>{0});
    EXPECT_EQ(gifTexel(data, 0, 4, 4)[0], 255);
}

TEST_F(LoadPicture, TwoFrameGifCellIsLimitedTo512) {
    ASSERT_TRUE(load(dir.write("two.gif", animatedGif(400, 300, 2)))) << data.error;
    EXPECT_EQ(data.cellSize, 512);
    EXPECT_EQ(data.layerCount, 2);
    expectConsistentLayers();
}

TEST_F(LoadPicture, DamageAfterGoodFramesEndsTheAnimation) {
    const Bytes three = animatedGif(8, 8, 3);
    const Bytes one = animatedGif(8, 8, 1);
    const Bytes two = animatedGif(8, 8, 2);
    // Cut each file just after its last whole frame and add garbage where the next would be.
    auto damaged = [](Bytes gif, std::size_t keep) {
        // A whole file ends in a one-byte trailer, so keep - 1 is where its last frame ends. The
        // same length in the longer file is the end of that same frame.
        gif.resize(keep - 1);
        // A complete graphic control block, then an image descriptor that breaks off inside its
        // position fields.
        gif.insert(gif.end(), {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0xFF, 0xFF, 0xFF});
        return gif;
    };
    // Equal steps show that each frame takes the same number of bytes, which the cuts rely on: the
    // size of a shorter file then marks a frame boundary in the three-frame one.
    ASSERT_EQ(three.size() - two.size(), two.size() - one.size());
    ASSERT_TRUE(load(dir.write("d2.gif", damaged(three, two.size())))) << data.error;
    EXPECT_EQ(data.layerCount, 2);
    EXPECT_TRUE(data.animated);
    ASSERT_TRUE(load(dir.write("d1.gif", damaged(three, one.size())))) << data.error;
    EXPECT_EQ(data.layerCount, 1);
    // With one good frame left the result is a still. The load before it left animated set, so
    // this also shows that the flag is reset.
    EXPECT_FALSE(data.animated);
}

TEST_F(LoadPicture, RestorePreviousUsesTheCanvasOfTwoFramesBack) {
    // Frame 0 fills red and is then cleared to the background; frame 1 draws a blue
    // patch and asks for the previous picture back; frame 2 draws green elsewhere.
    // The decoder restores frame 1's patch from the canvas of frame 0, which only the
    // right slot holds.
    GifFrame f0 = fullFrame(8, 8, kRed);
    // Disposal 2 clears the frame's area to the background once the frame has been shown.
    f0.disposal = 2;
    GifFrame f1;
    f1.width = f1.height = 4;
    f1.indices.assign(16, kBlue);
    f1.disposal = 3;
    // Copies the 4 x 4 size from f1 and moves the patch to the opposite corner, so the two patches
    // do not overlap and each can be checked on its own.
    GifFrame f2 = f1;
    f2.x = f2.y = 4;
    f2.indices.assign(16, kGreen);
    f2.disposal = 1;
    ASSERT_TRUE(load(dir.write("restore.gif", testimg::encodeGif(8, 8, kPalette, {f0, f1, f2})))) << data.error;
    ASSERT_EQ(data.layerCount, 3);
    EXPECT_EQ(gifTexel(data, 1, 1, 1)[2], 255);  // blue patch
    EXPECT_EQ(gifTexel(data, 1, 6, 6)[3], 0);    // frame 0 cleared
    EXPECT_EQ(gifTexel(data, 2, 1, 1)[0], 255);  // restored from frame 0: red
    EXPECT_EQ(gifTexel(data, 2, 1, 1)[3], 255);
    EXPECT_EQ(gifTexel(data, 2, 6, 6)[1], 255);  // green patch
    // Outside both patches the canvas is still clear from frame 0's disposal; the restore reaches
    // no further than frame 1's patch.
    EXPECT_EQ(gifTexel(data, 2, 6, 1)[3], 0);
}

TEST_F(LoadPicture, TransparentGifIndexStaysClear) {
    GifFrame f = fullFrame(8, 8, kWhite);
    f.transparent = kWhite;
    // The first eight indices are row 0 of the 8-wide frame. Source pixel (4, 0) is thus red and
    // (4, 4) transparent.
    for (int i = 0; i < 8; ++i) f.indices[static_cast<std::size_t>(i)] = kRed;  // top row red
    // Keeps the file an animation, since a GIF with one frame loads as a still.
    const GifFrame second = fullFrame(8, 8, kGreen);
    ASSERT_TRUE(load(dir.write("clear.gif", testimg::encodeGif(8, 8, kPalette, {f, second})))) << data.error;
    const std::uint8_t* clear = gifTexel(data, 0, 4, 4);
    // All four bytes must be 0, not just alpha, so the white behind the transparent index leaves
    // no trace.
    EXPECT_EQ(Bytes(clear, clear + 4), Bytes(4, 0));
    EXPECT_EQ(gifTexel(data, 0, 4, 0)[0], 255);
}

// Offset of the first huffman table marker (FF C4) in a JPEG.
std::size_t firstHuffmanTable(const Bytes& jpeg) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) return i;
    // Without a table the result is the size itself, which makes the caller's bounds assertion
    // fail before a byte is written.
    return jpeg.size();
}

TEST_F(LoadPicture, JpegHuffmanTableOfMoreThan256SymbolsIsRefused) {
    // stb_image would write the surplus symbols past its tables.
    Bytes jpeg = testimg::encodeJpeg(16, 16, gradient(16, 16));
    const std::size_t at = firstHuffmanTable(jpeg);
    // Marker, length and table id take 2 + 2 + 1 = 5 bytes and the 16 counts follow, so the bytes
    // up to at + 20 must exist before they are overwritten.
    ASSERT_LT(at + 21, jpeg.size());
    for (std::size_t i = at + 5; i < at + 21; ++i) jpeg[i] = 0x20;  // 16 x 32 = 512 symbols
    EXPECT_FALSE(load(dir.write("dht.jpg", jpeg)));
    EXPECT_EQ(data.error, "cannot decode: bad DHT header");

    // Before the frame header the size probe itself would read it.
    Bytes early = testimg::encodeJpeg(16, 16, gradient(16, 16));
    // The length 0x13 is 19: two bytes for itself, one for the table id and 16 counts. No symbols
    // follow, although the counts claim 512.
    Bytes table = {0xFF, 0xC4, 0x00, 0x13, 0x00};
    table.resize(table.size() + 16, 0x20);
    // Two bytes in is just past the start-of-image marker, ahead of the frame header that carries
    // the size.
    early.insert(early.begin() + 2, table.begin(), table.end());
    EXPECT_FALSE(load(dir.write("early.jpg", early)));
    EXPECT_EQ(data.error, kNotAPicture);
}

TEST_F(LoadPicture, HuffmanMarkerInsideAnAppSegmentIsNotATable) {
    // An APP1 payload that happens to hold FF C4 and large counts must not cost the
    // user a good picture.
    Bytes jpeg = testimg::encodeJpeg(16, 16, gradient(16, 16));
    Bytes app = {0xFF, 0xE1, 0x00, 0x18, 0xFF, 0xC4, 0x00, 0x13, 0x00};
    // The length 0x18 counts its own two bytes but not the marker, so the segment is 2 + 24 = 26
    // bytes long. Filling it exactly keeps the next marker where a parser expects it.
    app.resize(4 + 0x18 - 2, 0xF0);
    jpeg.insert(jpeg.begin() + 2, app.begin(), app.end());
    ASSERT_TRUE(load(dir.write("app.jpg", jpeg))) << data.error;
    EXPECT_EQ(data.width, 16);
}

TEST(CountGifFrames, LimitAndCancel) {
    const Bytes gif = animatedGif(8, 8, 12);
    picture::LoadControl control;
    std::string error;
    EXPECT_EQ(countGifFrames(gif, 120, error, control), 12);
    EXPECT_EQ(countGifFrames(gif, 5, error, control), 5);
    control.cancel();
    // A cancelled count still reports the first frame and sets no error, so a caller has to ask
    // the control itself whether the load was cancelled.
    EXPECT_EQ(countGifFrames(gif, 120, error, control), 1);
    EXPECT_EQ(error, "");
}

TEST(FillGifFrames, CancelStopsBeforeFittingAnotherFrame) {
    const Bytes gif = animatedGif(8, 8, 6);
    picture::LoadControl control;
    control.cancel();
    PictureData d;
    d.cellSize = 64;
    // The buffer is sized by hand for six 64 x 64 layers, 98304 bytes, because fillGifFrames is
    // called here without the steps that normally come before it.
    d.pixels.assign(6 * 64 * 64 * 4, 0xEE);
    std::string error;
    GifFillContext context{control, 0, 6, d, 64};
    fillGifFrames(gif, 6, error, context);
    // No frame is counted as done and no delay is stored, so the two stay in step when the fill
    // ends early.
    EXPECT_EQ(context.framesDone, 0);
    EXPECT_TRUE(d.frameDelaysMs.empty());
}

}  // namespace
