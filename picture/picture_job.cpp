#include "picture_job.h"

#include "picture_load.h"
#include "picture_mips.h"

#include "fx/thread_priority.h"
#include "picture/load_pacing.h"

void runPictureJob(std::shared_ptr<PictureJob> job) {
    fx::platform::lowerThisThreadPriority();
    picture::paceLoadingOnThisThread(true);
    bool ok = false;
    try {
        ok = loadPicture(job->path, job->result, job->cancel, kStillCellLimit, kGifCellLimit, kGifFrameLimit);
        // Made here, so that the render thread only copies them.
        if (ok) ok = buildMipLevels(job->result, job->cancel);
    } catch (...) {
        // Nothing may escape a thread; the render thread only needs a reason.
        job->result = PictureData();
        job->result.error = "cannot load";
    }
    picture::paceLoadingOnThisThread(false);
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
