// A video file encoded by the ffmpeg program from raw RGBA frames on its
// standard input: an MP4 (H.264 in yuv420p, which every player opens), a MOV
// (HAP or ProRes, what VJ hosts play best), a WebM (VP9) or an animated GIF.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qivora-render/child_process.h"
#include "qivora-render/ffmpeg_program.h"
#include "qivora-render/output_sink.h"

namespace qrender {

namespace {

int defaultCrf(Codec codec) { return codec == Codec::Vp9 ? kDefaultVp9Crf : kDefaultH264Crf; }

// What ffmpeg is told to write for each codec, after the raw frames it reads.
std::vector<std::string> encoderArgs(Codec codec, const OutputFormat& format) {
    const int crf = format.crf >= 0 ? format.crf : defaultCrf(codec);
    switch (codec) {
    case Codec::H264:
        return {"-c:v",     "libx264", "-preset",   "medium",     "-crf", std::to_string(crf),
                "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f",   "mp4"};
    case Codec::Vp9:
        // Constant quality (-b:v 0); VP9 keeps an alpha plane beside 4:2:0 colour.
        return {"-c:v", "libvpx-vp9", "-crf", std::to_string(crf), "-b:v",
                "0",    "-row-mt",    "1",    "-pix_fmt",          format.alpha ? "yuva420p" : "yuv420p",
                "-f",   "webm"};
    case Codec::Hap:
    case Codec::HapAlpha:
    case Codec::HapQ: {
        // GPU-decoded DXT textures: large files that a VJ host plays with no effort.
        const char* kind = codec == Codec::Hap ? "hap" : codec == Codec::HapAlpha ? "hap_alpha" : "hap_q";
        return {"-c:v", "hap", "-format", kind, "-compressor", "snappy", "-f", "mov"};
    }
    case Codec::ProRes:
        return {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le", "-vendor", "apl0", "-f", "mov"};
    case Codec::ProRes4444:
        return {"-c:v",        "prores_ks", "-profile:v", "4",    "-pix_fmt", "yuva444p10le",
                "-alpha_bits", "16",        "-vendor",    "apl0", "-f",       "mov"};
    default:
        // A GIF is made when the render ends, from these lossless frames.
        return {"-c:v", "ffv1", "-pix_fmt", "bgra", "-f", "matroska"};
    }
}

// The sound's codec for each container: AAC in an MP4, uncompressed PCM beside
// HAP or ProRes in a MOV (what VJ hosts read with no effort), Opus in a WebM.
std::vector<std::string> audioArgs(OutputKind kind) {
    if (kind == OutputKind::Mov) return {"-c:a", "pcm_s16le"};
    if (kind == OutputKind::WebM) return {"-c:a", "libopus", "-b:a", "160k"};
    return {"-c:a", "aac", "-b:a", "192k"};
}

class VideoFile : public OutputSink {
public:
    VideoFile(const Output& output, const OutputFormat& format) : output_(output), format_(format) {}

    ~VideoFile() override {
        // A render that failed leaves no broken file, and the earlier one as it was.
        if (!finished_) encoder_.stop();
        if (created_ && !kept_) unlink(partialPath().c_str());
        if (output_.kind == OutputKind::Gif) unlink(encodedPath().c_str());
    }

    bool start(std::string& error) {
        const std::string ffmpeg = findFfmpeg();
        if (ffmpeg.empty()) {
            error = ffmpegMissing("writing " + output_.path);
            return false;
        }
        if (!makeFoldersFor(output_.path, error)) return false;
        // The finished file is renamed over the output: that must be a file.
        struct stat st {};
        if (stat(output_.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            error = "cannot write " + output_.path + ": it is a folder";
            return false;
        }
        // Opening the file here reports a name that cannot be written in our own
        // words, before ffmpeg starts; ffmpeg then writes over it.
        std::FILE* probe = std::fopen(partialPath().c_str(), "wb");
        if (!probe) {
            error = "cannot write " + output_.path + ": " + std::strerror(errno);
            return false;
        }
        std::fclose(probe);
        created_ = true;
        std::vector<std::string> args = {"-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-nostdin",
                                         "-y",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "rgba",
                                         "-s",
                                         std::to_string(format_.width) + "x" + std::to_string(format_.height),
                                         "-framerate",
                                         ffmpegRate(format_.fps),
                                         "-i",
                                         "pipe:0"};
        const bool sound = !format_.sound.empty() && output_.kind != OutputKind::Gif;
        if (sound) {
            // The sound from the start of the input, cut where the frames end.
            if (format_.soundStart > 0) args.insert(args.end(), {"-ss", std::to_string(format_.soundStart)});
            args.insert(args.end(), {"-i", ffmpegFileUrl(format_.sound), "-map", "0:v:0", "-map", "1:a:0"});
            for (const std::string& a : audioArgs(output_.kind)) args.push_back(a);
            args.push_back("-shortest");
            if (format_.seconds > 0) args.insert(args.end(), {"-t", std::to_string(format_.seconds)});
        }
        for (const std::string& a : encoderArgs(output_.codec, format_)) args.push_back(a);
        args.push_back(ffmpegFileUrl(encodedPath()));
        ffmpeg_ = ffmpeg;
        return encoder_.start(ffmpeg, args, ChildProcess::Pipe::ToChild, error);
    }

    bool write(long, const std::uint8_t* rgba, std::string& error) override {
        const std::size_t bytes =
            static_cast<std::size_t>(format_.width) * static_cast<std::size_t>(format_.height) * 4;
        if (!encoder_.writeAll(rgba, bytes)) {
            const int status = encoder_.finish();
            finished_ = true;
            error = "cannot write " + output_.path + ": ffmpeg stopped" +
                    (status > 0 ? " with exit status " + std::to_string(status) : "");
            return false;
        }
        ++frames_;
        return true;
    }

    bool finish(bool stopped, std::string& error) override {
        if (finished_) return true;
        finished_ = true;
        int status = encoder_.finish();
        if (status == 0 && output_.kind == OutputKind::Gif) status = makeGif(error);
        if (status != 0) {
            if (error.empty())
                error = "cannot write " + output_.path + ": ffmpeg failed" +
                        (status > 0 ? " with exit status " + std::to_string(status) : "");
            return false;
        }
        // A stopped render is shorter than asked: it takes neither the output's
        // name nor an earlier result's place, but stays beside it to keep or delete.
        if (stopped) {
            kept_ = true;
            return true;
        }
        if (rename(partialPath().c_str(), output_.path.c_str()) != 0) {
            error = "cannot write " + output_.path + ": " + std::strerror(errno);
            return false;
        }
        created_ = false;
        return true;
    }

    std::string summary() const override {
        char text[64];
        std::snprintf(text, sizeof text, " (%s, %ld frames, %dx%d, %s fps)", codecName(output_.codec), frames_,
                      format_.width, format_.height, ffmpegRate(format_.fps).c_str());
        const bool sound = !format_.sound.empty() && output_.kind != OutputKind::Gif;
        const std::string what = text + std::string(sound ? " with sound" : "");
        if (kept_)
            return "stopped: " + output_.path + " is left as it was; the frames rendered are in " + partialPath() +
                   what;
        return "wrote " + output_.path + what;
    }

private:
    // Where the file grows until it is complete: beside the output, so that the
    // rename that replaces the output stays on one file system.
    std::string partialPath() const { return output_.path + ".partial"; }

    // Where ffmpeg writes while the frames come: the partial file, or for a GIF
    // the lossless frames it is made from at the end.
    std::string encodedPath() const {
        return output_.kind == OutputKind::Gif ? output_.path + ".frames.mkv" : partialPath();
    }

    // One palette for the whole clip, from every frame, so colours do not
    // flicker from frame to frame; ordered dithering, which hides banding in
    // the glow's gradients yet repeats from frame to frame, so that only the
    // rectangle that changed is stored again. The exit status of ffmpeg.
    int makeGif(std::string& error) {
        const std::string frames = ffmpegFileUrl(encodedPath()), palette = output_.path + ".palette.png";
        const std::vector<std::string> quiet = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        std::vector<std::string> first = quiet, second = quiet;
        first.insert(first.end(), {"-i", frames, "-vf", "palettegen=stats_mode=diff", ffmpegFileUrl(palette)});
        second.insert(second.end(), {"-i", frames, "-i", ffmpegFileUrl(palette), "-lavfi",
                                     "paletteuse=dither=bayer:bayer_scale=4:diff_mode=rectangle", "-loop", "0", "-f",
                                     "gif", ffmpegFileUrl(partialPath())});
        std::string unused;
        const bool ok = runForOutput(ffmpeg_, first, unused, error) && runForOutput(ffmpeg_, second, unused, error);
        unlink(palette.c_str());
        unlink(encodedPath().c_str());
        if (!ok) error = "cannot write " + output_.path + ": ffmpeg failed making the GIF (" + error + ")";
        return ok ? 0 : 1;
    }

    std::string ffmpeg_;
    Output output_;
    OutputFormat format_;
    ChildProcess encoder_;
    long frames_ = 0;
    bool created_ = false, finished_ = false;
    bool kept_ = false;  // a stopped render left under its partial name
};

}  // namespace

std::unique_ptr<OutputSink> openVideoFile(const Output& output, const OutputFormat& format, std::string& error) {
    auto file = std::make_unique<VideoFile>(output, format);
    if (!file->start(error)) return nullptr;
    return file;
}

}  // namespace qrender
