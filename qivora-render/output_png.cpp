// Numbered PNG files: prefix_0000.png, prefix_0001.png ... named by the frame
// number, so a still can be matched to its moment in a clip.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#include "qivora-render/output_sink.h"

namespace qrender {

namespace {

// Adds to what the vector already holds, so write() empties encoded_ before each encoding.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Each frame is encoded in memory, written under a partial name and renamed, all inside one
// write() call, so nothing is left open between frames.
class PngSequence : public OutputSink {
public:
    PngSequence(const std::string& prefix, const OutputFormat& format) : prefix_(prefix), format_(format) {}

    bool write(long index, const std::uint8_t* rgba, std::string& error) override {
        // With every = 3 the frames 2, 5 and 8 are written, the last of each group of three, and
        // they keep those numbers in their names. `every` must not be 0, as it divides here.
        if ((index + 1) % format_.every != 0) return true;
        const std::size_t pixels = static_cast<std::size_t>(format_.width) * static_cast<std::size_t>(format_.height);
        // Photos stay opaque: three channels make smaller files.
        bool opaque = true;
        // Stops at the first pixel that is not fully opaque; one such pixel keeps all four
        // channels for this frame. The choice is made anew for each frame, so one sequence can mix
        // both kinds.
        for (std::size_t i = 0; i < pixels && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;
        const std::uint8_t* data = rgba;
        if (opaque) {
            rgb_.resize(pixels * 3);
            for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&rgb_[i * 3], &rgba[i * 4], 3);
            data = rgb_.data();
        }
        const int channels = opaque ? 3 : 4;
        encoded_.clear();
        if (!stbi_write_png_to_func(appendBytes, &encoded_, format_.width, format_.height, channels, data,
                                    format_.width * channels)) {
            error = "cannot encode a PNG of " + std::to_string(format_.width) + "x" + std::to_string(format_.height);
            return false;
        }
        char number[32];
        // Four digits is the least width, not a limit: 7 gives _0007.png and 12345 gives
        // _12345.png.
        std::snprintf(number, sizeof number, "_%04ld.png", index);
        const std::string name = prefix_ + number;
        // Each frame replaces an earlier one of its name only once it is whole.
        const std::string partial = name + ".partial";
        std::FILE* f = std::fopen(partial.c_str(), "wb");
        bool ok = f && std::fwrite(encoded_.data(), 1, encoded_.size(), f) == encoded_.size();
        // Kept at once, because the fclose and unlink below may change errno before the message is
        // built. It means something only when ok is false.
        int why = errno;
        // fclose writes out what is still buffered, so a full disk may show only here. It runs for
        // every opened file, but its error is taken only when no earlier one is known.
        if (f && std::fclose(f) != 0 && ok) {
            ok = false;
            why = errno;
        }
        if (ok && std::rename(partial.c_str(), name.c_str()) != 0) {
            ok = false;
            why = errno;
        }
        if (!ok) {
            // Without an open file there is nothing of ours to remove.
            if (f) unlink(partial.c_str());
            error = "cannot write " + name + ": " + std::strerror(why);
            return false;
        }
        if (written_ == 0) first_ = name;
        last_ = name;
        ++written_;
        return true;
    }

    // Nothing is pending here: each frame was complete when write() returned, so a stopped render
    // simply keeps the frames it has.
    bool finish(bool, std::string&) override { return true; }

    std::string summary() const override {
        if (written_ == 0) return "no PNG frame written to " + prefix_ + "_*.png";
        if (written_ == 1) return "wrote " + first_;
        return "wrote " + std::to_string(written_) + " PNG frames " + first_ + " ... " + last_;
    }

private:
    std::string prefix_;
    OutputFormat format_;
    std::vector<std::uint8_t> rgb_, encoded_;
    long written_ = 0;
    std::string first_, last_;
};

}  // namespace

// The name of frame 0 serves for making the folders and for the messages; no file is created here.
// An unwritable folder is thus reported before the first frame is rendered.
std::unique_ptr<OutputSink> openPngSequence(const std::string& prefix, const OutputFormat& format, std::string& error) {
    const std::string first = prefix + "_0000.png";
    if (!makeFoldersFor(first, error)) return nullptr;
    const std::size_t slash = prefix.find_last_of('/');
    // "shots/a" gives "shots", "/a" gives "/", and a bare "a" gives the current folder.
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash == 0 ? 1 : slash);
    if (access(folder.c_str(), W_OK) != 0) {
        error = "cannot write " + first + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PngSequence>(prefix, format);
}

}  // namespace qrender
