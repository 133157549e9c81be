#pragma once
// The picture loader's view of stb_image: size probe, RGBA decode, failure reason
// and the frame-by-frame GIF decoder. stb_image itself is compiled only behind this.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace stbpic {

// Width and height as the file declares them, without decoding.
bool probe(const std::uint8_t* bytes, std::size_t size, int& width, int& height);

struct RgbaFree {
    void operator()(std::uint8_t* p) const;
};
using RgbaPixels = std::unique_ptr<std::uint8_t, RgbaFree>;

// Decodes to RGBA8, rows top first. Null on failure (see failureReason).
RgbaPixels decodeRgba(const std::uint8_t* bytes, std::size_t size, int& width, int& height);

// This thread's reason for the last failure, or null when there is none.
const char* failureReason();

// One pass over an animated GIF, one fully composed canvas per call.
class GifFrames {
public:
    enum class Step { Frame, End, Error };

    GifFrames(const std::uint8_t* bytes, std::size_t size);
    ~GifFrames();  // releases the decoder's canvas, history and background
    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    // twoBack: the canvas of two frames back (null for the first two frames); the
    // decoder copies from it for frames that restore the previous picture. On Frame,
    // canvas() holds width() x height() RGBA8 texels until the next call.
    Step next(const std::uint8_t* twoBack);

    const std::uint8_t* canvas() const { return canvas_; }
    int width() const;
    int height() const;
    int delayMs() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    const std::uint8_t* canvas_ = nullptr;
};

}  // namespace stbpic
