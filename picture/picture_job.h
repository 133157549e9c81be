#pragma once
// One background load of a user's picture: the record shared by the effect (render
// thread) and the loading thread, and the thread's entry point.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fx/module_thread.h"
#include "picture/load_pacing.h"

// A decoded picture laid out as the layers of one 2D array texture.
struct PictureData {
    std::int32_t cellSize = 0;  // side of every square layer, texels
    std::int32_t layerCount = 0;
    std::int32_t width = 0;  // as the file declares it (a GIF: its logical screen)
    std::int32_t height = 0;
    bool animated = false;  // a GIF loaded as two or more frames
    // layerCount x cellSize x cellSize RGBA8, premultiplied; rows top first.
    std::vector<std::uint8_t> pixels;
    // Mip levels 1 and smaller of every layer, level after level (picture_mips.h);
    // empty until they are made.
    std::vector<std::uint8_t> mipPixels;
    std::vector<std::int32_t> frameDelaysMs;  // one per layer; a single 0 for a still
    std::string error;                        // why the load failed; empty otherwise
};

// The render thread writes `path` before the thread starts and afterwards only
// cancels through `control`; it reads `ok` and `result` only after seeing
// `done` and joining. The loading thread paces itself through `control`.
struct PictureJob {
    std::string path;
    picture::LoadControl control;
    std::atomic<bool> done{false};
    bool ok = false;
    PictureData result;
};

constexpr int kStillCellLimit = 1024;
constexpr int kGifCellLimit = 512;
constexpr int kGifFrameLimit = 120;

// The loading thread's body: loads job->path into job->result, sets ok, then done.
void runPictureJob(std::shared_ptr<PictureJob> job);

// Starts runPictureJob on a new thread holding its own reference to the job and moves
// it into `thread` (joined first if still joinable). When no thread can be made, the
// job is finished here as failed ("cannot start loading"), so it still reports done
// and the caller's state moves on as after any failed load. Returns whether a thread
// was started.
bool startPictureJob(const std::shared_ptr<PictureJob>& job, fx::ModuleThread& thread);
