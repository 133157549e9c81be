/*
 * Builds encoded pictures in memory and puts them into a temporary folder for tests to load. PNG,
 * JPEG, BMP and TGA go through stb_image_write, whose output a callback gathers into a byte
 * vector. GIFs are assembled by hand: header and palette, then for each frame a control block, a
 * rectangle and LZW data, then the end marker. Encoders throw when stb reports failure, but none
 * compares the size of the pixel data with the given dimensions, so callers must pass matching
 * buffers.
 */
#include "tests/picture/picture_test_images.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testimg {

namespace {

// stb may deliver one picture in several calls, so each piece is appended; context must point to
// the Bytes being filled.
void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Grey is the red channel alone, not a weighted mean: the pixel 10, 20, 30, 40 gives 10 for one
// channel, 10, 40 for two and 10, 20, 30 for three.
Bytes dropAlpha(const Bytes& rgba, int channels) {
    if (channels == 4) return rgba;
    Bytes out;
    out.reserve(rgba.size() / 4 * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (channels <= 2) {
            out.push_back(rgba[i]);
            if (channels == 2) out.push_back(rgba[i + 3]);
        } else {
            out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        }
    }
    return out;
}

void putLe16(Bytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void putBe32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Variable-width LZW as GIF wants it: 8-bit symbols, codes LSB first, a clear code
// whenever the 4096-entry table is full.
class LzwWriter {
public:
    explicit LzwWriter(Bytes& out) : out_(out) {}

    // prefix is the code of the longest string matched so far, and it is written only when the
    // next symbol no longer extends it. The symbols 0, 0, 0 give clear, 0, 258, end: the first
    // pair is new and becomes 258, which the last two symbols then match.
    void encode(const Bytes& symbols) {
        reset();
        emit(kClear);
        if (symbols.empty()) {
            emit(kEnd);
            flush();
            return;
        }
        int prefix = symbols[0];
        for (std::size_t i = 1; i < symbols.size(); ++i) {
            const int c = symbols[i];
            const int found = lookup(prefix, c);
            if (found >= 0) {
                prefix = found;
                continue;
            }
            emit(prefix);
            if (next_ < 4096) {
                insert(prefix, c, next_++);
                // A decoder adds each entry one code later than this writer, so the width grows
                // when code 512 is assigned, not 511; growing earlier would put the two out of
                // step.
                if (next_ - 1 == (1 << width_) && width_ < 12) ++width_;
            } else {
                // The clear code must go out at the old width, before reset() returns to 9 bits.
                // The symbol c is not lost, as it starts the next prefix.
                emit(kClear);
                reset();
            }
            prefix = c;
        }
        emit(prefix);
        emit(kEnd);
        flush();
    }

private:
    static constexpr int kClear = 256;
    static constexpr int kEnd = 257;
    // At most 4096 - 258 = 3838 entries are stored between resets, so a probe always reaches an
    // empty slot and the lookup loop ends.
    static constexpr std::size_t kSlots = 8192;

    void reset() {
        width_ = 9;
        next_ = 258;
        keys_.assign(kSlots, -1);
        codes_.assign(kSlots, 0);
    }
    // The product is meant to wrap, which is defined only for unsigned arithmetic.
    static std::size_t hash(int key) { return (static_cast<std::uint32_t>(key) * 2654435761u) % kSlots; }
    int lookup(int prefix, int c) const {
        const int key = (prefix << 8) | c;
        for (std::size_t h = hash(key);; h = (h + 1) % kSlots) {
            if (keys_[h] == key) return codes_[h];
            if (keys_[h] < 0) return -1;
        }
    }
    // Does not look for an equal key, so call it only after lookup() has returned -1 for the same
    // pair.
    void insert(int prefix, int c, int code) {
        const int key = (prefix << 8) | c;
        std::size_t h = hash(key);
        while (keys_[h] >= 0) h = (h + 1) % kSlots;
        keys_[h] = key;
        codes_[h] = code;
    }
    // Fewer than 8 bits wait between calls, so with a 12-bit code at most 19 are held in bits_.
    // The first clear code, 256 in 9 bits, writes the byte 0 and leaves a single 1 bit waiting.
    void emit(int code) {
        bits_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += width_;
        while (count_ >= 8) {
            byte(static_cast<std::uint8_t>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void byte(std::uint8_t b) {
        block_.push_back(b);
        if (block_.size() == 255) endBlock();
    }
    void endBlock() {
        // A block of length zero would end the image data, so an empty one is not written; flush()
        // adds that terminator itself.
        if (block_.empty()) return;
        out_.push_back(static_cast<std::uint8_t>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    void flush() {
        if (count_ > 0) byte(static_cast<std::uint8_t>(bits_ & 0xFF));
        bits_ = 0;
        count_ = 0;
        endBlock();
        out_.push_back(0);
    }

    Bytes& out_;
    Bytes block_;
    std::vector<int> keys_, codes_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
    int width_ = 9;
    int next_ = 258;
};

void gifHeader(Bytes& out, int width, int height, const Bytes& paletteRgb) {
    const char* magic = "GIF89a";
    out.insert(out.end(), magic, magic + 6);
    putLe16(out, width);
    putLe16(out, height);
    out.push_back(0xF7);  // global table of 256 colours
    out.push_back(0);
    out.push_back(0);
    Bytes table = paletteRgb;
    // The header byte above promises 256 colours, so the table must be exactly 768 bytes: a short
    // palette is filled up with black and a longer one is cut.
    table.resize(768, 0);
    out.insert(out.end(), table.begin(), table.end());
}

}  // namespace

Bytes encodePng(int width, int height, const Bytes& rgba, int channels) {
    Bytes out;
    const Bytes data = dropAlpha(rgba, channels);
    if (!stbi_write_png_to_func(appendTo, &out, width, height, channels, data.data(), width * channels))
        throw std::runtime_error("png encode failed");
    return out;
}

Bytes encodeJpeg(int width, int height, const Bytes& rgba, int quality) {
    Bytes out;
    const Bytes rgb = dropAlpha(rgba, 3);
    if (!stbi_write_jpg_to_func(appendTo, &out, width, height, 3, rgb.data(), quality))
        throw std::runtime_error("jpeg encode failed");
    return out;
}

Bytes encodeBmp(int width, int height, const Bytes& rgba) {
    Bytes out;
    if (!stbi_write_bmp_to_func(appendTo, &out, width, height, 4, rgba.data()))
        throw std::runtime_error("bmp encode failed");
    return out;
}

Bytes encodeTga(int width, int height, const Bytes& rgba) {
    Bytes out;
    if (!stbi_write_tga_to_func(appendTo, &out, width, height, 4, rgba.data()))
        throw std::runtime_error("tga encode failed");
    return out;
}

Bytes encodeGif(int width, int height, const Bytes& paletteRgb, const std::vector<GifFrame>& frames) {
    Bytes out;
    gifHeader(out, width, height, paletteRgb);
    for (const GifFrame& f : frames) {
        out.insert(out.end(), {0x21, 0xF9, 0x04});
        // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 2 with a
        // transparent index gives 2 * 4 + 1 = 9. With the flag clear, the index written below has
        // no effect.
        out.push_back(static_cast<std::uint8_t>((f.disposal & 7) << 2 | (f.transparent >= 0 ? 1 : 0)));
        putLe16(out, f.delayCs);
        out.push_back(static_cast<std::uint8_t>(f.transparent >= 0 ? f.transparent : 0));
        out.push_back(0);
        out.push_back(0x2C);
        putLe16(out, f.x);
        putLe16(out, f.y);
        putLe16(out, f.width);
        putLe16(out, f.height);
        out.push_back(0);
        out.push_back(8);  // LZW minimum code size
        // A new writer for each frame starts with no leftover bits or partial block.
        LzwWriter(out).encode(f.indices);
    }
    out.push_back(0x3B);
    return out;
}

Bytes patternGif(int width, int height, int frames, const Bytes& paletteRgb, GifPattern pattern) {
    std::vector<GifFrame> list;
    for (int i = 0; i < frames; ++i) {
        GifFrame f;
        f.width = width;
        f.height = height;
        f.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // p counts pixels row by row from the top left, so it equals y * width + x.
        for (std::size_t p = 0; p < f.indices.size(); ++p) f.indices[p] = pattern(p, i);
        list.push_back(std::move(f));
    }
    return encodeGif(width, height, paletteRgb, list);
}

Bytes gifHeaderOnly(int width, int height) {
    Bytes out;
    gifHeader(out, width, height, Bytes{});
    out.push_back(0x3B);
    return out;
}

Bytes pngHeaderOnly(int width, int height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The IHDR length covers two 4-byte sizes and five single bytes, 13 in all.
    putBe32(out, 13);
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    putBe32(out, static_cast<std::uint32_t>(width));
    putBe32(out, static_cast<std::uint32_t>(height));
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    putBe32(out, 0);                         // CRC: the reader does not check it
    putBe32(out, 0);
    out.insert(out.end(), {'I', 'E', 'N', 'D'});
    putBe32(out, 0);
    return out;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-picture-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name only after
    // this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string file = path_ + "/" + name;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + file);
    // An empty vector may have a null data pointer, so fwrite is skipped; the empty file still
    // exists.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file;
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
    return write(name, Bytes(text.begin(), text.end()));
}

}  // namespace testimg
