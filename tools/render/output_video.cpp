// An MP4 (H.264 in yuv420p, which every player opens) or an animated GIF (a
// palette made for each frame), encoded by the ffmpeg program from raw RGBA
// frames on its standard input.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/render/child_process.h"
#include "tools/render/ffmpeg_program.h"
#include "tools/render/output_sink.h"

namespace qrender {

namespace {

class VideoFile : public OutputSink {
public:
    VideoFile(const Output& output, const OutputFormat& format) : output_(output), format_(format) {}

    ~VideoFile() override {
        // A render that failed or stopped before any frame leaves no broken file.
        if (!finished_) {
            encoder_.stop();
            if (created_ && frames_ == 0) unlink(output_.path.c_str());
        }
    }

    bool start(std::string& error) {
        const std::string ffmpeg = findFfmpeg();
        if (ffmpeg.empty()) {
            error = ffmpegMissing("writing " + output_.path);
            return false;
        }
        if (!makeFoldersFor(output_.path, error)) return false;
        // Opening the file here reports a name that cannot be written in our own
        // words, before ffmpeg starts; ffmpeg then writes over it.
        std::FILE* probe = std::fopen(output_.path.c_str(), "wb");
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
        if (output_.kind == OutputKind::Mp4) {
            for (const char* a : {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
                                  "-movflags", "+faststart", "-f", "mp4"})
                args.emplace_back(a);
        } else {
            // One palette per frame keeps the encoder streaming: a palette for the
            // whole clip would hold every frame in memory until the end.
            for (const char* a : {"-vf", "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1",
                                  "-loop", "0", "-f", "gif"})
                args.emplace_back(a);
        }
        args.push_back(ffmpegFileUrl(output_.path));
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

    bool finish(std::string& error) override {
        if (finished_) return true;
        finished_ = true;
        const int status = encoder_.finish();
        if (status != 0) {
            error = "cannot write " + output_.path + ": ffmpeg failed" +
                    (status > 0 ? " with exit status " + std::to_string(status) : "");
            return false;
        }
        return true;
    }

    std::string summary() const override {
        char text[64];
        std::snprintf(text, sizeof text, " (%ld frames, %dx%d, %s fps)", frames_, format_.width, format_.height,
                      ffmpegRate(format_.fps).c_str());
        return "wrote " + output_.path + text;
    }

private:
    Output output_;
    OutputFormat format_;
    ChildProcess encoder_;
    long frames_ = 0;
    bool created_ = false, finished_ = false;
};

}  // namespace

std::unique_ptr<OutputSink> openVideoFile(const Output& output, const OutputFormat& format, std::string& error) {
    auto file = std::make_unique<VideoFile>(output, format);
    if (!file->start(error)) return nullptr;
    return file;
}

}  // namespace qrender
