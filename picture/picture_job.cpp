#include "picture_job.h"

#include "picture_load.h"
#include "picture_mips.h"

#include "fx/thread_priority.h"

void runPictureJob(std::shared_ptr<PictureJob> job) {
    fx::platform::lowerThisThreadPriority();
    job->control.pace();
    bool ok = false;
    try {
        ok = loadPicture(job->path, job->result, job->control, kStillCellLimit, kGifCellLimit, kGifFrameLimit);
        // Made here, so that the render thread only copies them.
        if (ok) ok = buildMipLevels(job->result, job->control);
    } catch (...) {
        // Nothing may escape a thread; the render thread only needs a reason.
        job->result = PictureData();
        job->result.error = "cannot load";
    }
    job->ok = ok;
    job->done.store(true);
}

bool startPictureJob(const std::shared_ptr<PictureJob>& job, fx::ModuleThread& thread) {
    if (thread.joinable()) thread.join();
    if (thread.start([job] { runPictureJob(job); })) return true;
    // Finished here instead: the render thread then takes it like any failed load,
    // shows the reason and can start a new load on the next text change.
    job->result = PictureData();
    job->result.error = "cannot start loading";
    job->ok = false;
    job->done.store(true);
    return false;
}
