// Damaged files end in a picture or a reason, never in a fault. Run under ASan+UBSan
// (which stop at the first report) these are the regression tests for what the
// decode fuzzer has found; the plain build still checks each outcome.
#include "picture/picture_load.h"
#include "tests/picture/picture_test_images.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

using testimg::Bytes;

struct Outcome {
    bool ok;
    std::string error;
    int width = 0, height = 0;
};

Outcome decode(const Bytes& bytes) {
    PictureData data;
    picture::LoadControl control;
    Outcome o{decodePicture(bytes, data, control, kStillCellLimit, kGifCellLimit, kGifFrameLimit), data.error};
    o.width = data.width;
    o.height = data.height;
    if (o.ok) {
        EXPECT_TRUE(data.error.empty());
        EXPECT_EQ(data.pixels.size(), static_cast<std::size_t>(data.layerCount) * data.cellSize * data.cellSize * 4);
    } else {
        EXPECT_FALSE(data.error.empty());
        EXPECT_TRUE(data.pixels.empty());
    }
    return o;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the decode fuzzer's seed corpus named regress-*, with the outcome it
// must keep: a reason, or a picture of the given size.
const std::map<std::string, Outcome>& regressions() {
    static const std::map<std::string, Outcome> table = {
        {"regress-dht-overflow.jpg", {false, "cannot decode: bad DHT header"}},
        {"regress-empty-idat.png", {false, "cannot decode"}},
        {"regress-undefined-huffman-table.jpg", {false, "cannot decode: expected marker"}},
        // The JPEG bit reader's count went negative on these and its refill shifted
        // a 32-bit value by 33.
        {"regress-jpeg-bit-reader-shift.jpg", {true, "", 9521, 16}},
        {"regress-jpeg-bit-reader-shift-2.jpg", {true, "", 9520, 16}},
    };
    return table;
}

TEST(FuzzRegressions, EachKeepsItsOutcome) {
    std::set<std::string> seen;
    DIR* dir = opendir(QM_DECODE_CORPUS_DIR);
    ASSERT_NE(dir, nullptr) << QM_DECODE_CORPUS_DIR;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("regress-", 0) != 0) continue;
        seen.insert(name);
        const auto expected = regressions().find(name);
        if (expected == regressions().end()) {
            ADD_FAILURE() << name << ": a regression seed without an expected outcome here";
            continue;
        }
        const Outcome o = decode(readFile(std::string(QM_DECODE_CORPUS_DIR) + "/" + name));
        EXPECT_EQ(o.ok, expected->second.ok) << name << ": " << o.error;
        EXPECT_EQ(o.error, expected->second.error) << name;
        if (o.ok) {
            EXPECT_EQ(std::make_pair(o.width, o.height),
                      std::make_pair(expected->second.width, expected->second.height))
                << name;
        }
    }
    closedir(dir);
    for (const auto& entry : regressions()) EXPECT_EQ(seen.count(entry.first), 1u) << entry.first << " is missing";
}

void appendSegment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// A huffman table of a single code (all zero bits, of the given length).
Bytes oneCodeTable(int tableClass, int codeLength, std::uint8_t symbol) {
    Bytes table(17, 0);
    table[0] = static_cast<std::uint8_t>(tableClass << 4);
    table[static_cast<std::size_t>(codeLength)] = 1;
    table.push_back(symbol);
    return table;
}

// A grey baseline JPEG of `blocks` 8 x 8 blocks side by side whose scan holds
// `zeroBytes` zero bytes before the end marker. Read as zero bits, every block is
// a 16-bit DC code, 15 magnitude bits and an end-of-block code of eobLength bits.
Bytes zeroScanJpeg(int blocks, int zeroBytes, int eobLength) {
    Bytes jpeg = {0xFF, 0xD8};
    Bytes quant(65, 1);
    quant[0] = 0;
    appendSegment(jpeg, 0xDB, quant);
    const int width = 8 * blocks;
    appendSegment(jpeg, 0xC0,
                  {8, 0, 8, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
    appendSegment(jpeg, 0xC4, oneCodeTable(0, 16, 15));
    appendSegment(jpeg, 0xC4, oneCodeTable(1, eobLength, 0x00));
    appendSegment(jpeg, 0xDA, {1, 1, 0x00, 0, 63, 0});
    jpeg.insert(jpeg.end(), static_cast<std::size_t>(zeroBytes), 0);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

TEST(DamagedJpeg, ScanEndingWhileTheBitReaderIsShort) {
    // Long codes and long magnitudes take more bits at once than the reader may
    // hold when it meets the end marker; for some of these lengths (two blocks of
    // seven bytes with 2-bit end-of-block codes, for one) it used to count below
    // zero and then shift by 32 or more. Past the data the scan reads as zero bits.
    for (int blocks = 1; blocks <= 4; ++blocks)
        for (int zeroBytes = 0; zeroBytes <= 24; ++zeroBytes)
            for (int eobLength = 1; eobLength <= 3; ++eobLength) {
                const Outcome o = decode(zeroScanJpeg(blocks, zeroBytes, eobLength));
                ASSERT_TRUE(o.ok) << blocks << " blocks, " << zeroBytes << " bytes, " << eobLength << ": " << o.error;
                ASSERT_EQ(std::make_pair(o.width, o.height), std::make_pair(8 * blocks, 8));
            }
}

}  // namespace
