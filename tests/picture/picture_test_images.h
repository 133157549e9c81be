#pragma once
// Pictures made on the fly for the picture tests and benchmark: encoded files in
// memory, a GIF writer with full control over frames, and a scratch folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testimg {

using Bytes = std::vector<std::uint8_t>;

// rgba: width x height x 4, rows top first. channels: 3 drops alpha (PNG only 1..4).
Bytes encodePng(int width, int height, const Bytes& rgba, int channels = 4);
Bytes encodeJpeg(int width, int height, const Bytes& rgba, int quality = 90);
Bytes encodeBmp(int width, int height, const Bytes& rgba);
Bytes encodeTga(int width, int height, const Bytes& rgba);

// A frame of an indexed GIF: a rectangle of palette indices on the logical screen.
struct GifFrame {
    int x = 0, y = 0, width = 0, height = 0;
    Bytes indices;         // width x height
    int delayCs = 10;      // hundredths of a second, as GIF stores it
    int disposal = 0;      // 0/1 keep, 2 background, 3 previous
    int transparent = -1;  // palette index drawn as transparent, -1 for none
};

// palette: up to 256 RGB triples (padded to 256). Encodes with real LZW.
Bytes encodeGif(int width, int height, const Bytes& paletteRgb, const std::vector<GifFrame>& frames);

// An animation of whole-screen frames whose pixel p of frame i has the palette
// index pattern(p, i): enough data to keep a loader busy, cheap to describe.
using GifPattern = std::uint8_t (*)(std::size_t pixel, int frame);
Bytes patternGif(int width, int height, int frames, const Bytes& paletteRgb, GifPattern pattern);

// Only a header and an end marker: declares a size without any pixels.
Bytes gifHeaderOnly(int width, int height);
Bytes pngHeaderOnly(int width, int height);

// A fresh folder under the system's temporary folder, removed with its files.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

}  // namespace testimg
