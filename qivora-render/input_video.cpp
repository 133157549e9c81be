// A video file or a camera, decoded by the ffmpeg program into raw RGBA frames
// on a pipe. ffprobe tells the size and rate first; ffmpeg then scales every
// frame to exactly that size, so the stream always splits into whole frames.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "qivora-render/child_process.h"
#include "qivora-render/ffmpeg_program.h"
#include "qivora-render/input_source.h"

namespace qrender {

namespace {

// Frames larger than this are scaled down by ffmpeg on the way in.
constexpr int kLargestSide = 4096;

// Reads ffprobe's fractions: "30000/1001" gives about 29.97, and "25" without a slash is divided
// by 1. "0/0" gives 0, which the callers take as unknown.
double parseRate(const std::string& text) {
    const std::size_t slash = text.find('/');
    const double num = std::atof(text.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
    return den > 0 && num > 0 ? num / den : 0.0;
}

// What ffprobe reports about the first video stream. A value it leaves out, or prints as text that
// is not a number, stays or becomes 0, meaning unknown.
struct Probe {
    int width = 0, height = 0;
    double fps = 0, seconds = 0;
    long frames = 0;
};

// Setting up and decoding are separate: open() only runs ffprobe and fixes the frame size, and the
// first call of frame() starts ffmpeg. After that each call takes the next whole frame off the
// pipe, so frames can only be had in stream order.
class VideoInput : public InputSource {
public:
    bool open(const InputRequest& request, bool isCamera, std::string& error) {
        name_ = request.name;
        files_ = {name_};
        isCamera_ = isCamera;
        requestedFps_ = request.fps;
        ffmpeg_ = findFfmpeg();
        const std::string ffprobe = findFfprobe();
        const std::string what = (isCamera ? "reading the camera " : "reading the video ") + name_;
        if (ffmpeg_.empty() || ffprobe.empty()) {
            error = ffmpegMissing(what);
            return false;
        }
        Probe p;
        if (!probe(ffprobe, p, error)) return false;
        // Keep the proportions while bringing a huge frame down to size.
        const double shrink = std::min(1.0, static_cast<double>(kLargestSide) / std::max(p.width, p.height));
        // A 7680x4320 video has shrink 4096 / 7680, about 0.533, and becomes 4096x2304. Smaller
        // videos keep their size, as shrink never exceeds 1; the floor of 2 keeps a very narrow
        // frame from rounding to nothing.
        width_ = std::max(2, static_cast<int>(p.width * shrink + 0.5));
        height_ = std::max(2, static_cast<int>(p.height * shrink + 0.5));
        // An unknown rate becomes 30, and a known one is kept within 1 to 240.
        ownFps_ = p.fps > 0 ? std::min(240.0, std::max(1.0, p.fps)) : 30.0;
        seconds_ = p.seconds;
        frames_ = p.frames;
        if (!isCamera) hasSound_ = probeSound(ffprobe);
        return true;
    }

    std::string soundFile() const override { return hasSound_ ? name_ : ""; }

    double ownFps() const override { return ownFps_; }

    long naturalFrames(double) const override { return 0; }  // until the stream ends

    long expectedFrames(double fps) const override {
        if (isCamera_) return 0;
        // The stream's own frame count holds only when the output runs at the video's rate. At
        // another rate the duration decides: 10 seconds at 24 fps make 240 frames.
        if (frames_ > 0 && std::fabs(fps - ownFps_) < 1e-6) return frames_;
        return seconds_ > 0 ? static_cast<long>(seconds_ * fps + 0.5) : 0;
    }

    Step frame(long index, double fps, Picture& picture, std::string& error) override {
        // The decoder starts here because the output rate is known only now. Once ended_ is set it
        // must not start again, or the video would begin anew after its last frame. The index is
        // not used: each call moves the stream on by one frame.
        if (!decoder_.running() && !ended_ && !startDecoder(fps, error)) return Step::Failed;
        if (ended_) return Step::End;
        picture.width = width_;
        picture.height = height_;
        picture.rgba.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
        // A short read means that the stream is over; a partly filled frame is not handed out.
        if (decoder_.readFull(picture.rgba.data(), picture.rgba.size()) == picture.rgba.size()) {
            ++delivered_;
            return Step::NewPicture;
        }
        ended_ = true;
        const int status = decoder_.finish();
        // A stream that ends before its first frame is an error, while one that ends later is the
        // normal end of the input.
        if (delivered_ == 0) {
            error = "cannot read " + name_ + ": ffmpeg decoded no frame" +
                    (status > 0 ? " (exit status " + std::to_string(status) + ")" : "");
            return Step::Failed;
        }
        return Step::End;
    }

private:
    std::vector<std::string> sourceArgs() const {
        if (isCamera_) return {"-f", "v4l2", "-i", name_};
        return {"-i", ffmpegFileUrl(name_)};
    }

    bool probe(const std::string& ffprobe, Probe& p, std::string& error) const {
        // Quiet: when it cannot read the file, the user gets our one line instead.
        std::vector<std::string> args = {"-v",
                                         "quiet",
                                         "-select_streams",
                                         "v:0",
                                         "-show_entries",
                                         "stream=width,height,avg_frame_rate,r_frame_rate,nb_frames:"
                                         "stream_side_data=rotation:stream_tags=rotate:format=duration",
                                         "-of",
                                         "default=noprint_wrappers=1"};
        // ffprobe takes its input as a plain argument, so "-i" is dropped; a camera's "-f v4l2"
        // stays, since a device needs its format named.
        for (const std::string& a : sourceArgs())
            if (a != "-i") args.push_back(a);
        std::string out, why;
        if (!runForOutput(ffprobe, args, out, why)) {
            error = "cannot read " + name_ + ": not a picture, and ffprobe cannot read it as a video";
            return false;
        }
        std::istringstream lines(out);
        std::string line;
        double avg = 0, base = 0, rotation = 0;
        // The output is one key=value pair a line, in no order relied on here; lines without "="
        // are passed over.
        while (std::getline(lines, line)) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "width") p.width = std::atoi(value.c_str());
            if (key == "height") p.height = std::atoi(value.c_str());
            if (key == "avg_frame_rate") avg = parseRate(value);
            if (key == "r_frame_rate") base = parseRate(value);
            if (key == "nb_frames") p.frames = std::atol(value.c_str());
            if (key == "duration") p.seconds = std::atof(value.c_str());
            if (key == "rotation" || key == "TAG:rotate") rotation = std::atof(value.c_str());
        }
        // ffprobe can succeed on a file that has only sound; no width or height is printed then,
        // and both are still 0.
        if (p.width <= 0 || p.height <= 0) {
            error = "cannot read " + name_ + ": it holds no video stream";
            return false;
        }
        // ffmpeg turns frames upright by their rotation when it decodes them.
        const long quarter = std::lround(std::fabs(rotation) / 90.0);
        // An odd number of quarter turns swaps the sides: -90 gives 1 and 270 gives 3, so a
        // 1920x1080 recording counts as 1080x1920, while 180 gives 2 and changes nothing. Without
        // the swap, startDecoder would squeeze the upright frames into the wrong shape.
        if (quarter % 2 == 1) std::swap(p.width, p.height);
        // The average rate is preferred; when it is unknown or above 240, the stream's base rate
        // stands in.
        p.fps = avg > 0 && avg <= 240 ? avg : base;
        return true;
    }

    // ffprobe may succeed and print nothing when there is no audio stream, so success alone is not
    // enough: a digit, the stream's index, must appear in the output.
    bool probeSound(const std::string& ffprobe) const {
        std::string out, why;
        return runForOutput(ffprobe,
                            {"-v", "quiet", "-select_streams", "a:0", "-show_entries", "stream=index", "-of", "csv=p=0",
                             ffmpegFileUrl(name_)},
                            out, why) &&
               out.find_first_of("0123456789") != std::string::npos;
    }

    bool startDecoder(double fps, std::string& error) {
        // Scaling to the exact size from open() keeps every frame at the byte count that frame()
        // reads, even if the stream changes size midway.
        std::string filter = "scale=" + std::to_string(width_) + ":" + std::to_string(height_);
        // A rate asked for on the command line resamples the video to it.
        if (requestedFps_ > 0) filter += ",fps=" + ffmpegRate(fps);
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
        for (const std::string& a : sourceArgs()) args.push_back(a);
        // Takes the same first video stream that probe() measured and leaves out sound and
        // subtitles, so the pipe carries nothing but pictures.
        for (const char* a : {"-map", "0:v:0", "-an", "-sn", "-vf"}) args.emplace_back(a);
        args.push_back(filter);
        // Raw RGBA has no headers or row padding: each frame is width * height * 4 bytes, directly
        // followed by the next.
        for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}) args.emplace_back(a);
        return decoder_.start(ffmpeg_, args, ChildProcess::Pipe::FromChild, error);
    }

    std::string name_, ffmpeg_;
    bool isCamera_ = false, hasSound_ = false;
    double requestedFps_ = 0, ownFps_ = 30, seconds_ = 0;
    // delivered_ counts the whole frames handed out; frame() needs it to tell an unreadable video
    // from a finished one.
    long frames_ = 0, delivered_ = 0;
    ChildProcess decoder_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<InputSource> openVideoInput(const InputRequest& request, bool isCamera, std::string& error) {
    auto input = std::make_unique<VideoInput>();
    if (!input->open(request, isCamera, error)) return nullptr;
    return input;
}

}  // namespace qrender
