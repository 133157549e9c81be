// The render-thread side of the user's picture: follows the "Image File" text,
// runs one load at a time, turns a finished load into pages of mipmapped 2D
// array textures over several frames and steps GIF playback. Never waits for a
// loading thread that has not finished.
#include "effect/moravelle.h"

#include <algorithm>
#include <cmath>

#include "fx/gl.h"
#include "picture/picture_label.h"
#include "picture/picture_path.h"

using namespace fxgl;

namespace {
// The parameter whose display name reports the picture.
constexpr const char* kPictureParamName = "Image File";
}  // namespace

void Moravelle::updatePicture(float dt) {
    const std::size_t param = pictureParam;
    if (textVersions[param] != pictureTextVersion) {
        pictureTextVersion = textVersions[param];
        requestedPicturePath = resolvePicturePath(texts[param]);
        if (pictureJob && !pictureJob->done.load()) pictureJob->cancel = true;
    }

    if (pictureJob && pictureJob->done.load()) {
        if (pictureThread.joinable()) pictureThread.join();
        const std::shared_ptr<PictureJob> job = std::move(pictureJob);
        pictureJob.reset();
        // A cancelled or outdated load is dropped; the picture shown so far stays.
        if (!job->cancel.load() && job->path == requestedPicturePath) {
            loadedPicturePath = job->path;
            if (!job->ok) {
                uploadPicture(PictureData());
                pictureLabel = pictureLabelFailed(kPictureParamName, job->result.error);
            } else {
                const std::string label =
                    job->result.animated ? pictureLabelAnimated(kPictureParamName, job->result.layerCount)
                                         : pictureLabelShown(kPictureParamName, job->result.width, job->result.height);
                beginPictureUpload(std::move(job->result), label);
            }
        }
    }

    if (!pictureJob) {
        if (requestedPicturePath != loadedPicturePath) {
            if (requestedPicturePath.empty()) {
                loadedPicturePath.clear();
                pictureUpload.cancel();
                uploadPicture(PictureData());
                pictureLabel = pictureLabelNone(kPictureParamName);
                publishPictureLabel(pictureLabel);
            } else {
                if (pictureThread.joinable()) pictureThread.join();
                auto job = std::make_shared<PictureJob>();
                job->path = requestedPicturePath;
                pictureJob = job;
                publishPictureLabel(pictureLabelLoading(kPictureParamName));
                // A thread that cannot start finishes the job as failed at once; the
                // next frame shows the reason and a new text can start a new load.
                startPictureJob(job, pictureThread);
            }
        } else if (!pictureUpload.active()) {
            publishPictureLabel(pictureLabel);  // while an upload runs, "loading..." stays
        }
    }

    if (pictureUpload.active()) {
        const PictureUpload::Progress progress = pictureUpload.step(kPictureUploadBudgetMs);
        if (progress == PictureUpload::Progress::Done) finishPictureUpload();
        if (progress == PictureUpload::Progress::Failed) dropPictureForMemory();
        if (progress != PictureUpload::Progress::Running) publishPictureLabel(pictureLabel);
    }

    if (picturePages.empty() || pictureDelaysMs.size() < 2) {
        pictureLayer = 0;
        return;
    }
    double cycle = 0.0;
    for (std::int32_t d : pictureDelaysMs) cycle += d;
    cycle = std::max(cycle, 1.0);
    // fmod, not a running sum: a long frame skips layers instead of lagging behind.
    const double pos = std::fmod(picturePlayMs + static_cast<double>(dt) * 1000.0, cycle);
    picturePlayMs = pos;
    pictureLayer = 0;
    double end = 0.0;
    for (std::size_t i = 0; i < pictureDelaysMs.size(); ++i) {
        end += pictureDelaysMs[i];
        if (end > pos) {
            pictureLayer = static_cast<std::uint32_t>(i);
            break;
        }
    }
}

void Moravelle::publishPictureLabel(const std::string& label) {
    if (label == publishedPictureLabel) return;
    publishedPictureLabel = label;
    setParamDisplayName(pictureParam, label, true);
}

// Deleting a page costs a few hundredths of a millisecond with a software
// driver, so even a 120-frame GIF's pages go within one frame.
void Moravelle::deletePicturePages() {
    picturePages.release();
    pictureCellSize = 0;
}

bool Moravelle::uploadPicture(const PictureData& data) {
    pictureUpload.cancel();
    deletePicturePages();
    if (data.layerCount <= 0 || data.cellSize <= 0) return true;
    PictureData copy = data;
    if (!pictureUpload.begin(std::move(copy))) return false;
    PictureUpload::Progress progress = PictureUpload::Progress::Running;
    while (progress == PictureUpload::Progress::Running) progress = pictureUpload.step(1.0e9);
    if (progress == PictureUpload::Progress::Failed) return false;
    finishPictureUpload();
    return true;
}

void Moravelle::beginPictureUpload(PictureData&& data, const std::string& label) {
    if (pictureUpload.begin(std::move(data))) {
        uploadingLabel = label;
        return;
    }
    dropPictureForMemory();
}

void Moravelle::dropPictureForMemory() {
    deletePicturePages();
    pictureLabel = pictureLabelFailed(kPictureParamName, "out of memory");
}

void Moravelle::finishPictureUpload() {
    deletePicturePages();
    pictureCellSize = static_cast<std::uint32_t>(pictureUpload.picture().cellSize);
    picturePages = pictureUpload.take(pictureDelaysMs);
    picturePlayMs = 0.0;
    pictureLayer = 0;
    pictureLabel = uploadingLabel;
}
