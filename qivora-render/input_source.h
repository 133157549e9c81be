// Where the frames come from: a picture, an animated GIF, numbered pictures, a
// video file or a camera. Every input answers, frame by frame, the picture the
// output shows at that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qrender {

// RGBA8, rows top first, as picture files and ffmpeg hand them over.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

class InputSource {
public:
    enum class Step { NewPicture, SamePicture, End, Failed };

    virtual ~InputSource() = default;

    // The size of the first picture.
    int width() const { return width_; }
    int height() const { return height_; }
    // The input's own frame rate; 0 for pictures, which have none.
    virtual double ownFps() const { return 0.0; }
    // Frames at `fps` that show the whole input once; 0: until it ends (video)
    // or forever (camera).
    virtual long naturalFrames(double fps) const = 0;
    // What a progress bar may expect when naturalFrames gives 0; 0 if unknown.
    virtual long expectedFrames(double fps) const { return naturalFrames(fps); }

    // The picture of output frame `index` (frames are asked for in order, at
    // `fps`). SamePicture leaves `picture` as the last call filled it; Failed
    // sets `error`.
    virtual Step frame(long index, double fps, Picture& picture, std::string& error) = 0;

    // The file whose sound goes with the frames (a video with an audio track),
    // else empty.
    virtual std::string soundFile() const { return ""; }

    // Pictures of a folder or pattern that could not be read and were skipped.
    virtual long skipped() const { return 0; }
    // A folder or a pattern of numbered pictures.
    virtual bool numbered() const { return false; }

    // The files it reads, so that no output is written over one of them.
    const std::vector<std::string>& files() const { return files_; }

protected:
    int width_ = 0, height_ = 0;
    std::vector<std::string> files_;
};

// How long a still picture lasts when no length is asked for.
constexpr double kStillSeconds = 3.0;

struct InputRequest {
    std::string name;
    double fps = 0;       // 0: a video keeps its own rate
    double hold = 0;      // numbered pictures: seconds each is shown; 0: one frame
    bool strict = false;  // numbered pictures: one that cannot be read stops the render
};

// Opens the input by what it is: a folder, a pattern with %d, a camera device,
// a picture file by its content, and anything else as a video.
std::unique_ptr<InputSource> openInput(const InputRequest& request, std::string& error);

// The kinds, each in its own file.
std::unique_ptr<InputSource> openStillInput(const std::string& name, std::vector<std::uint8_t> bytes,
                                            std::string& error);
std::unique_ptr<InputSource> openGifInput(const std::string& name, std::vector<std::uint8_t> bytes, std::string& error);
std::unique_ptr<InputSource> openSequenceInput(const InputRequest& request, bool isFolder, std::string& error);
std::unique_ptr<InputSource> openVideoInput(const InputRequest& request, bool isCamera, std::string& error);

}  // namespace qrender
