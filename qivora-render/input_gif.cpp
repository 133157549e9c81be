// An animated GIF, played at its own frame delays against the output's clock and
// looped. Frames are decoded as the clock reaches them, so a long GIF never
// sits in memory whole.
#include <cmath>

#include "picture/picture_stb.h"
#include "qivora-render/input_source.h"
#include "qivora-render/picture_file.h"

namespace qrender {

namespace {

// Browsers show GIF delays this short as 100 ms; GIFs are made to look right there.
constexpr int kShortestDelayMs = 20;
constexpr int kBrowserDelayMs = 100;
constexpr int kMostFrames = 100000;

int shownDelay(int ms) { return ms < kShortestDelayMs ? kBrowserDelayMs : ms; }

class GifInput : public InputSource {
public:
    // One pass learns the frame count and delays; false if not even the first
    // frame decodes.
    bool open(const std::string& name, std::vector<std::uint8_t> bytes, std::string& error) {
        name_ = name;
        files_ = {name};
        bytes_ = std::move(bytes);
        int w = 0, h = 0;
        if (!stbpic::probe(bytes_.data(), bytes_.size(), w, h)) {
            error = "cannot read " + name + ": not a GIF stb_image can read";
            return false;
        }
        if (static_cast<long long>(w) * h > kLargestPictureArea) {
            error = "cannot read " + name + ": " + std::to_string(w) + "x" + std::to_string(h) + " is too large";
            return false;
        }
        restart();
        while (static_cast<int>(delaysMs_.size()) < kMostFrames && step()) delaysMs_.push_back(shownDelay(delayMs_));
        if (delaysMs_.empty()) {
            const char* reason = stbpic::failureReason();
            error = "cannot read " + name + ": cannot decode the GIF" +
                    (reason && *reason ? std::string(" (") + reason + ")" : "");
            return false;
        }
        width_ = frames_->width();
        height_ = frames_->height();
        for (int d : delaysMs_) cycleMs_ += d;
        restart();
        return true;
    }

    int frameCount() const { return static_cast<int>(delaysMs_.size()); }

    long naturalFrames(double fps) const override {
        // A GIF of one frame is a still picture.
        const double seconds = frameCount() > 1 ? static_cast<double>(cycleMs_) / 1000.0 : kStillSeconds;
        const long n = static_cast<long>(seconds * fps + 0.5);
        return n > 0 ? n : 1;
    }

    Step frame(long index, double fps, Picture& picture, std::string& error) override {
        const int wanted = frameAt(static_cast<double>(index) * 1000.0 / fps);
        if (wanted == shown_) return Step::SamePicture;
        if (wanted < decoded_) restart();
        while (decoded_ < wanted) {
            if (!step()) {
                // The first pass decoded this far; only a change under our feet stops here.
                error =
                    "cannot read " + name_ + ": the GIF's frame " + std::to_string(decoded_ + 1) + " no longer decodes";
                return Step::Failed;
            }
        }
        picture.width = width_;
        picture.height = height_;
        picture.rgba = slots_[decoded_ % 2];
        shown_ = wanted;
        return Step::NewPicture;
    }

private:
    int frameAt(double ms) const {
        double t = std::fmod(ms, static_cast<double>(cycleMs_));
        for (int i = 0; i < frameCount(); ++i) {
            t -= delaysMs_[static_cast<std::size_t>(i)];
            if (t < 0) return i;
        }
        return frameCount() - 1;
    }

    void restart() {
        frames_ = std::make_unique<stbpic::GifFrames>(bytes_.data(), bytes_.size());
        decoded_ = -1;
        shown_ = -1;
    }

    // Decodes the next frame into its slot. Frame i goes to slot i % 2, which
    // still holds frame i - 2: the canvas a "restore previous" frame copies.
    bool step() {
        const int next = decoded_ + 1;
        std::vector<std::uint8_t>& slot = slots_[next % 2];
        if (frames_->next(next >= 2 ? slot.data() : nullptr) != stbpic::GifFrames::Step::Frame) return false;
        const std::size_t n =
            static_cast<std::size_t>(frames_->width()) * static_cast<std::size_t>(frames_->height()) * 4;
        slot.assign(frames_->canvas(), frames_->canvas() + n);
        delayMs_ = frames_->delayMs();
        decoded_ = next;
        return true;
    }

    std::string name_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<stbpic::GifFrames> frames_;
    std::vector<std::uint8_t> slots_[2];
    std::vector<int> delaysMs_;
    long cycleMs_ = 0;
    int delayMs_ = 0;
    int decoded_ = -1, shown_ = -1;
};

}  // namespace

std::unique_ptr<InputSource> openGifInput(const std::string& name, std::vector<std::uint8_t> bytes,
                                          std::string& error) {
    auto gif = std::make_unique<GifInput>();
    if (!gif->open(name, std::move(bytes), error)) return nullptr;
    return gif;
}

}  // namespace qrender
