// The one translation unit that compiles stb_image: only the five formats a user may
// pick, memory input only, every function private to this file.
#include "picture_stb.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#include "stb_image.h"

#include <climits>
#include <cstring>

namespace stbpic {

namespace {

// The reason is thread-local and survives a successful call; clear it so a caller on
// a long-lived thread (tests, fuzzing) never sees an older call's text.
void clearReason()
{
    stbi__g_failure_reason = nullptr;
}

} // namespace

bool probe(const std::uint8_t* bytes, std::size_t size, int& width, int& height)
{
    clearReason();
    int channels = 0;
    width = height = 0;
    if (size > INT_MAX)
        return false;
    return stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels) != 0;
}

void RgbaFree::operator()(std::uint8_t* p) const
{
    stbi_image_free(p);
}

RgbaPixels decodeRgba(const std::uint8_t* bytes, std::size_t size, int& width, int& height)
{
    clearReason();
    int channels = 0;
    width = height = 0;
    if (size > INT_MAX)
        return nullptr;
    return RgbaPixels(stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4));
}

const char* failureReason()
{
    return stbi_failure_reason();
}

struct GifFrames::State {
    stbi__context context;
    stbi__gif gif;
};

GifFrames::GifFrames(const std::uint8_t* bytes, std::size_t size)
    : state_(new State)
{
    clearReason();
    std::memset(&state_->gif, 0, sizeof(state_->gif));
    // Past INT_MAX the context sees no bytes at all and the first frame fails.
    stbi__start_mem(&state_->context, bytes, size > INT_MAX ? 0 : static_cast<int>(size));
}

GifFrames::~GifFrames()
{
    STBI_FREE(state_->gif.out);
    STBI_FREE(state_->gif.history);
    STBI_FREE(state_->gif.background);
}

GifFrames::Step GifFrames::next(const std::uint8_t* twoBack)
{
    int comp = 0;
    canvas_ = nullptr;
    stbi_uc* out = stbi__gif_load_next(&state_->context, &state_->gif, &comp, 4,
                                       const_cast<stbi_uc*>(twoBack));
    // The decoder marks the end of the stream by returning its context.
    if (out == reinterpret_cast<stbi_uc*>(&state_->context))
        return Step::End;
    if (!out)
        return Step::Error;
    canvas_ = out;
    return Step::Frame;
}

int GifFrames::width() const
{
    return state_->gif.w;
}

int GifFrames::height() const
{
    return state_->gif.h;
}

int GifFrames::delayMs() const
{
    return state_->gif.delay;
}

} // namespace stbpic
