#pragma once
// One background load of a user's picture: the record shared by the effect (render
// thread) and the loading thread, and the thread's entry point.

#include <atomic>
#include <memory>
#include <string>

#include "fx/module_thread.h"
#include "picture/load_pacing.h"
#include "picture/picture_data.h"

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

// The loading thread's body: loads job->path into job->result, sets ok, then done.
void runPictureJob(std::shared_ptr<PictureJob> job);

// Starts runPictureJob on a new thread holding its own reference to the job and moves
// it into `thread` (joined first if still joinable). When no thread can be made, the
// job is finished here as failed ("cannot start loading"), so it still reports done
// and the caller's state moves on as after any failed load. Returns whether a thread
// was started.
bool startPictureJob(const std::shared_ptr<PictureJob>& job, fx::ModuleThread& thread);
