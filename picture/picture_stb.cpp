// The one translation unit that compiles stb_image: only the five formats a user may
// pick, memory input only, every function private to this file.
#include "picture_stb.h"

#include <cstdlib>

// Zeroed allocations: this stb_image release leaves its JPEG decoder state
// uninitialised, so a file that uses a huffman table it never defines would decode
// with whatever the heap held before and read far outside the tables. Zeroed, such
// a table reads as empty and every lookup stays inside it.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
// The build's copy of the system header, with the JPEG bit reader's refill guarded
// (see cmake/StbImageGuarded.cmake): never the bare system header.
#include "stb_image.h"
#ifndef QM_STB_IMAGE_GUARDED
#error "stb_image.h must be the build's guarded copy (cmake/StbImageGuarded.cmake)"
#endif

#include <climits>
#include <cstring>

namespace stbpic {

namespace {

// The reason is thread-local and survives a successful call; clear it so a caller on
// a long-lived thread (tests, fuzzing) never sees an older call's text.
void clearReason() { stbi__g_failure_reason = nullptr; }

// This stb_image release trusts a JPEG huffman table's symbol counts: a table of more
// than 256 symbols writes past the decoder's tables (fixed upstream in 2.28, not in
// the Debian package). Reject such a table wherever the decoder could meet one before
// handing it the bytes. Up to the frame header the marker walk follows the decoder's
// own, so tables inside APP and COM payloads are not mistaken for real ones; after
// it, every FF C4 is checked, since the entropy-coded data cannot contain one.
class JpegTableCheck {
public:
    JpegTableCheck(const std::uint8_t* bytes, std::size_t size) : b_(bytes), n_(size) {}

    // headerOnly: as far as the size probe reads, the markers before the frame header.
    bool safe(bool headerOnly) {
        if (marker() != 0xD8) return true;  // not a JPEG to the decoder either
        int m = marker();
        while (m != 0xC0 && m != 0xC1 && m != 0xC2) {
            if (!segment(m)) return !unsafe_;  // the decoder stops here too
            m = marker();
            while (m == kNone) {
                if (p_ >= n_) return true;
                m = marker();
            }
        }
        if (headerOnly) return true;
        for (std::size_t i = p_; i + 1 < n_; ++i) {
            if (b_[i] == 0xFF && b_[i + 1] == 0xC4) {
                p_ = i + 2;
                huffmanTables();
                if (unsafe_) return false;
            }
        }
        return true;
    }

private:
    static constexpr int kNone = 0xFF;

    int get8() { return p_ < n_ ? b_[p_++] : (++p_, 0); }
    int get16() {
        const int hi = get8();
        return (hi << 8) + get8();
    }
    int marker() {
        int x = get8();
        if (x != 0xFF) return kNone;
        while (x == 0xFF) x = get8();
        return x;
    }
    // False where the decoder would stop with an error (or the table is unsafe).
    bool segment(int m) {
        if (m == 0xDD) {
            if (get16() != 4) return false;
            get16();
            return true;
        }
        if (m == 0xC4) return huffmanTables();
        if (m == 0xDB || (m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            const int length = get16() - 2;
            if (length < 0) return false;
            p_ += static_cast<std::size_t>(length);
            return true;
        }
        return false;
    }
    bool huffmanTables() {
        int length = get16() - 2;
        while (length > 0) {
            const int q = get8();
            if ((q >> 4) > 1 || (q & 15) > 3) return false;
            int symbols = 0;
            for (int i = 0; i < 16; ++i) symbols += get8();
            if (symbols > 256) {
                unsafe_ = true;
                return false;
            }
            p_ += static_cast<std::size_t>(symbols);
            length -= 17 + symbols;
        }
        return length == 0;
    }

    const std::uint8_t* b_;
    std::size_t n_;
    std::size_t p_ = 0;
    bool unsafe_ = false;
};

bool passesPreflight(const std::uint8_t* bytes, std::size_t size, bool headerOnly) {
    if (JpegTableCheck(bytes, size).safe(headerOnly)) return true;
    stbi__g_failure_reason = "bad DHT header";
    return false;
}

}  // namespace

bool probe(const std::uint8_t* bytes, std::size_t size, int& width, int& height) {
    clearReason();
    int channels = 0;
    width = height = 0;
    if (size > INT_MAX || !passesPreflight(bytes, size, true)) return false;
    return stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels) != 0;
}

void RgbaFree::operator()(std::uint8_t* p) const { stbi_image_free(p); }

RgbaPixels decodeRgba(const std::uint8_t* bytes, std::size_t size, int& width, int& height) {
    clearReason();
    int channels = 0;
    width = height = 0;
    if (size > INT_MAX || !passesPreflight(bytes, size, false)) return nullptr;
    return RgbaPixels(stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4));
}

const char* failureReason() { return stbi_failure_reason(); }

struct GifFrames::State {
    stbi__context context;
    stbi__gif gif;
};

GifFrames::GifFrames(const std::uint8_t* bytes, std::size_t size) : state_(new State) {
    clearReason();
    std::memset(&state_->gif, 0, sizeof(state_->gif));
    // Past INT_MAX the context sees no bytes at all and the first frame fails.
    stbi__start_mem(&state_->context, bytes, size > INT_MAX ? 0 : static_cast<int>(size));
}

GifFrames::~GifFrames() {
    STBI_FREE(state_->gif.out);
    STBI_FREE(state_->gif.history);
    STBI_FREE(state_->gif.background);
}

GifFrames::Step GifFrames::next(const std::uint8_t* twoBack) {
    int comp = 0;
    canvas_ = nullptr;
    stbi_uc* out = stbi__gif_load_next(&state_->context, &state_->gif, &comp, 4, const_cast<stbi_uc*>(twoBack));
    // The decoder marks the end of the stream by returning its context.
    if (out == reinterpret_cast<stbi_uc*>(&state_->context)) return Step::End;
    if (!out) return Step::Error;
    canvas_ = out;
    return Step::Frame;
}

int GifFrames::width() const { return state_->gif.w; }

int GifFrames::height() const { return state_->gif.h; }

int GifFrames::delayMs() const { return state_->gif.delay; }

}  // namespace stbpic
