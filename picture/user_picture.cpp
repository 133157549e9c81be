#include "picture/user_picture.h"

#include <algorithm>
#include <cmath>
#include "fx/thread_reaper.h"
#include "picture/picture_label.h"
#include "picture/picture_path.h"

namespace {
// The parameter whose display name reports the picture.
constexpr const char* kPictureParamName = "Image File";
}  // namespace

UserPicture::~UserPicture() {
    // A load in flight stops at its next polling point. Its thread holds its
    // own reference to the job, so it is joined later rather than waited for
    // on the host's thread.
    if (job) job->control.cancel();
    fx::reapLater(std::move(thread));
}

void UserPicture::update(float dt, const std::string& text, std::uint64_t version) {
    if (version != textVersion) {
        textVersion = version;
        requested = resolvePicturePath(text);
        if (job && !job->done.load()) job->control.cancel();
    }

    if (job && job->done.load()) {
        if (thread.joinable()) thread.join();
        const std::shared_ptr<PictureJob> finished = std::move(job);
        job.reset();
        // A cancelled or outdated load is dropped; the picture shown so far stays.
        if (!finished->control.cancelled() && finished->path == requested) {
            loaded = finished->path;
            if (!finished->ok) {
                uploadWhole(PictureData());
                shownLabel = pictureLabelFailed(kPictureParamName, finished->result.error);
            } else {
                const std::string label =
                    finished->result.animated
                        ? pictureLabelAnimated(kPictureParamName, finished->result.layerCount)
                        : pictureLabelShown(kPictureParamName, finished->result.width, finished->result.height);
                beginUpload(std::move(finished->result), label);
            }
        }
    }

    if (!job) {
        if (requested != loaded) {
            if (requested.empty()) {
                loaded.clear();
                pending.cancel();
                uploadWhole(PictureData());
                shownLabel = pictureLabelNone(kPictureParamName);
                publish(shownLabel);
            } else {
                if (thread.joinable()) thread.join();
                auto started = std::make_shared<PictureJob>();
                started->path = requested;
                job = started;
                publish(pictureLabelLoading(kPictureParamName));
                // A thread that cannot start finishes the job as failed at once; the
                // next frame shows the reason and a new text can start a new load.
                startPictureJob(started, thread);
            }
        } else if (!pending.active()) {
            publish(shownLabel);  // while an upload runs, "loading..." stays
        }
    }

    if (pending.active()) {
        const PictureUpload::Progress progress = pending.step(kUploadBudgetMs);
        if (progress == PictureUpload::Progress::Done) finishUpload();
        if (progress == PictureUpload::Progress::Failed) dropForMemory();
        if (progress != PictureUpload::Progress::Running) publish(shownLabel);
    }

    stepPlayback(dt);
}

void UserPicture::stepPlayback(float dt) {
    if (pages.empty() || delaysMs.size() < 2) {
        layer = 0;
        return;
    }
    double cycle = 0.0;
    for (std::int32_t d : delaysMs) cycle += d;
    cycle = std::max(cycle, 1.0);
    // fmod, not a running sum: a long frame skips layers instead of lagging behind.
    const double pos = std::fmod(playMs + static_cast<double>(dt) * 1000.0, cycle);
    playMs = pos;
    layer = 0;
    double end = 0.0;
    for (std::size_t i = 0; i < delaysMs.size(); ++i) {
        end += delaysMs[i];
        if (end > pos) {
            layer = static_cast<std::uint32_t>(i);
            break;
        }
    }
}

void UserPicture::release() {
    pending.cancel();
    deletePages();
    loaded.clear();
}

bool UserPicture::takeLabelChange() {
    const bool changed = labelChanged;
    labelChanged = false;
    return changed;
}

void UserPicture::publish(const std::string& text) {
    if (text == publishedLabel) return;
    publishedLabel = text;
    labelChanged = true;
}

// Deleting a page costs a few hundredths of a millisecond with a software
// driver, so even a 120-frame GIF's pages go within one frame.
void UserPicture::deletePages() {
    pages.release();
    cell = 0;
}

bool UserPicture::uploadWhole(const PictureData& data) {
    pending.cancel();
    deletePages();
    if (data.layerCount <= 0 || data.cellSize <= 0) return true;
    PictureData copy = data;
    if (!pending.begin(std::move(copy))) return false;
    PictureUpload::Progress progress = PictureUpload::Progress::Running;
    while (progress == PictureUpload::Progress::Running) progress = pending.step(1.0e9);
    if (progress == PictureUpload::Progress::Failed) return false;
    finishUpload();
    return true;
}

void UserPicture::beginUpload(PictureData&& data, const std::string& label) {
    if (pending.begin(std::move(data))) {
        uploadingLabel = label;
        return;
    }
    dropForMemory();
}

void UserPicture::dropForMemory() {
    deletePages();
    shownLabel = pictureLabelFailed(kPictureParamName, "out of memory");
}

void UserPicture::finishUpload() {
    deletePages();
    cell = static_cast<std::uint32_t>(pending.picture().cellSize);
    pages = pending.take(delaysMs);
    playMs = 0.0;
    layer = 0;
    shownLabel = uploadingLabel;
}
