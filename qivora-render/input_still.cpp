// A single picture: the same frame for as long as the render runs.
#include "qivora-render/input_source.h"
#include "qivora-render/picture_file.h"

namespace qrender {

namespace {

class StillInput : public InputSource {
public:
    // Decodes the whole picture once, up front, so that a bad file is refused before any frame is
    // asked for; the size comes from the decoded result.
    bool open(const std::string& name, const std::vector<std::uint8_t>& bytes, std::string& error) {
        if (!decodePicture(name, bytes, picture_, error)) return false;
        files_ = {name};
        width_ = picture_.width;
        height_ = picture_.height;
        return true;
    }

    long naturalFrames(double fps) const override {
        // Rounds to the nearest frame: 25 fps gives 75. At 0.1 fps the sum 0.3 + 0.5 truncates to
        // 0, which the next line raises to one frame.
        const long n = static_cast<long>(kStillSeconds * fps + 0.5);
        return n > 0 ? n : 1;
    }

    Step frame(long index, double, Picture& picture, std::string&) override {
        // Frame 0 always fills the caller's picture, and so does the first call if it comes at a
        // later index.
        if (index > 0 && handedOut_) return Step::SamePicture;
        picture = picture_;
        handedOut_ = true;
        return Step::NewPicture;
    }

private:
    Picture picture_;
    bool handedOut_ = false;
};

}  // namespace

std::unique_ptr<InputSource> openStillInput(const std::string& name, std::vector<std::uint8_t> bytes,
                                            std::string& error) {
    auto input = std::make_unique<StillInput>();
    if (!input->open(name, bytes, error)) return nullptr;
    return input;
}

}  // namespace qrender
