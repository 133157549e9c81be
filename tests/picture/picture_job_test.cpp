// The loading thread and its job record. Also run under ThreadSanitizer in CI.
#include "picture/picture_job.h"
#include "picture/picture_load.h"
#include "tests/picture/picture_test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "picture/load_pacing.h"
#include "picture/picture_mips.h"

#ifdef __linux__
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using testimg::Bytes;

std::shared_ptr<PictureJob> makeJob(const std::string& path) {
    auto job = std::make_shared<PictureJob>();
    job->path = path;
    return job;
}

// What the render thread does each frame, reduced to waiting: poll done, then join.
void finish(PictureJob& job, fx::ModuleThread& thread) {
    while (!job.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread.join();
}

Bytes bigGif(int frames) {
    Bytes palette;
    for (int c = 0; c < 5; ++c)
        palette.insert(palette.end(),
                       {static_cast<std::uint8_t>(c * 50), 100, static_cast<std::uint8_t>(250 - c * 50)});
    return testimg::patternGif(256, 256, frames, palette, [](std::size_t p, int i) {
        return static_cast<std::uint8_t>((p * 7 + static_cast<std::size_t>(i) * 13) % 5);
    });
}

class PictureJobThread : public testing::Test {
protected:
    testimg::ScratchDir dir;
    fx::ModuleThread thread;
};

TEST_F(PictureJobThread, LoadsAndReportsDone) {
    Bytes px(20 * 10 * 4, 255);
    auto job = makeJob(" \"" + dir.write("a.png", testimg::encodePng(20, 10, px)) + "\" ");
    ASSERT_TRUE(startPictureJob(job, thread));
    finish(*job, thread);
    EXPECT_TRUE(job->ok);
    EXPECT_EQ(job->result.width, 20);
    EXPECT_EQ(job->result.height, 10);
    EXPECT_EQ(job->result.layerCount, 1);
    EXPECT_EQ(job->path, " \"" + dir.path() + "/a.png\" ") << "the requested path is never rewritten";
}

// A paced load takes at most about two thirds of a processor (it works in
// short bursts and rests half as long), and gives the same picture.
TEST_F(PictureJobThread, APacedLoadRestsHalfAsLongAsItWorks) {
    const std::string path = dir.write("paced.gif", bigGif(40));
    const auto load = [&](bool paced, PictureData& out, double& cpuShare) {
        std::thread([&] {
            timespec cpu0{}, cpu1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
            const auto wall0 = std::chrono::steady_clock::now();
            picture::LoadControl control;
            if (paced) control.pace();
            EXPECT_TRUE(loadPicture(path, out, control, kStillCellLimit, kGifCellLimit, kGifFrameLimit));
            EXPECT_TRUE(buildMipLevels(out, control));
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            const double used = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + 1e-9 * (cpu1.tv_nsec - cpu0.tv_nsec);
            cpuShare = used / wall;
        }).join();
    };
    PictureData full, paced;
    double fullShare = 0.0, pacedShare = 0.0;
    load(false, full, fullShare);
    load(true, paced, pacedShare);
    EXPECT_LT(pacedShare, 0.8) << "unpaced it took " << fullShare;
    EXPECT_EQ(paced.layerCount, 40);
    EXPECT_TRUE(paced.pixels == full.pixels && paced.mipPixels == full.mipPixels);
}

// The rests add up to half the work whatever the timer: a fine one, or one
// that sleeps in whole ticks of 15.6 ms (Windows) or 10 ms. Work comes in
// steps of 2 ms, or 7 ms where a step (a large GIF frame) takes longer.
TEST(LoadRestBudget, RestsHalfTheWorkWhateverTheTimersGranularity) {
    using std::chrono::microseconds;
    struct Case {
        const char* timer;
        microseconds tick;  // zero: a sleep lasts what was asked, and 60 us more
        microseconds step;
    };
    const Case cases[] = {
        {"fine", microseconds(0), microseconds(2000)},
        {"fine", microseconds(0), microseconds(7000)},
        {"Windows tick", microseconds(15625), microseconds(2000)},
        {"Windows tick", microseconds(15625), microseconds(7000)},
        {"10 ms tick", microseconds(10000), microseconds(2000)},
    };
    for (const Case& c : cases) {
        picture::RestBudget budget;
        picture::RestBudget::Duration worked{}, rested{}, longestRest{};
        for (int i = 0; i < 2000; ++i) {
            worked += c.step;
            const picture::RestBudget::Duration asked = budget.restAfter(c.step);
            if (asked <= picture::RestBudget::Duration::zero()) continue;
            const picture::RestBudget::Duration lasted =
                c.tick.count() == 0 ? asked + microseconds(60) : (asked + c.tick - microseconds(1)) / c.tick * c.tick;
            budget.rested(lasted);
            rested += lasted;
            longestRest = std::max(longestRest, lasted);
        }
        const double share = std::chrono::duration<double>(rested) / std::chrono::duration<double>(worked);
        EXPECT_NEAR(share, 0.5, 0.01) << c.timer << ", steps of " << c.step.count() << " us";
        EXPECT_LE(longestRest, std::max<picture::RestBudget::Duration>(c.tick, c.step))
            << c.timer << ": rests stay short, the overrun is worked off";
    }
}

TEST_F(PictureJobThread, FailureEndsWithDoneAndAReason) {
    auto job = makeJob(dir.path() + "/missing.gif");
    ASSERT_TRUE(startPictureJob(job, thread));
    finish(*job, thread);
    EXPECT_FALSE(job->ok);
    EXPECT_EQ(job->result.error, "not found");
}

TEST_F(PictureJobThread, CancelWhileAGifLoads) {
    auto job = makeJob(dir.write("big.gif", bigGif(60)));
    ASSERT_TRUE(startPictureJob(job, thread));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    job->control.cancel();
    finish(*job, thread);
    // Whether the cancel came in time or not, the job ends in one of two clean states.
    if (job->ok) {
        EXPECT_EQ(job->result.layerCount, 60);
    } else {
        EXPECT_EQ(job->result.error, "cancelled");
        EXPECT_TRUE(job->result.pixels.empty());
        EXPECT_EQ(job->result.layerCount, 0);
    }
}

TEST_F(PictureJobThread, CancelledBeforeStartNeverLoads) {
    auto job = makeJob(dir.write("big.gif", bigGif(4)));
    job->control.cancel();
    ASSERT_TRUE(startPictureJob(job, thread));
    finish(*job, thread);
    EXPECT_FALSE(job->ok);
    EXPECT_EQ(job->result.error, "cancelled");
}

TEST_F(PictureJobThread, LastHolderFreesTheJob) {
    // The effect may drop its reference first (teardown while loading): the thread's
    // own reference keeps the job alive until its last store.
    auto job = makeJob(dir.write("big.gif", bigGif(8)));
    std::weak_ptr<PictureJob> watch = job;
    ASSERT_TRUE(startPictureJob(job, thread));
    job.reset();
    thread.join();
    EXPECT_TRUE(watch.expired());
}

TEST_F(PictureJobThread, StartJoinsALeftoverThread) {
    auto first = makeJob(dir.path() + "/nothing.png");
    ASSERT_TRUE(startPictureJob(first, thread));
    auto second = makeJob(dir.path() + "/nothing.png");
    ASSERT_TRUE(startPictureJob(second, thread));  // must not terminate on a joinable thread
    EXPECT_TRUE(first->done.load());
    finish(*second, thread);
}

TEST_F(PictureJobThread, ConcurrentLoadsKeepTheirOwnReasons) {
    // stb_image's reason is per thread: each job reports its own file's fault.
    Bytes png = testimg::encodePng(64, 64, Bytes(64 * 64 * 4, 200));
    png.resize(png.size() / 2);
    const std::string truncated = dir.write("cut.png", png);
    Bytes gif = testimg::gifHeaderOnly(8, 8);
    gif.back() = 0x99;
    const std::string badGif = dir.write("bad.gif", gif);

    std::vector<std::shared_ptr<PictureJob>> jobs;
    std::vector<fx::ModuleThread> threads(8);
    for (int i = 0; i < 8; ++i) {
        jobs.push_back(makeJob(i % 2 ? badGif : truncated));
        ASSERT_TRUE(startPictureJob(jobs.back(), threads[static_cast<std::size_t>(i)]));
    }
    for (int i = 0; i < 8; ++i) {
        finish(*jobs[static_cast<std::size_t>(i)], threads[static_cast<std::size_t>(i)]);
        const std::string& error = jobs[static_cast<std::size_t>(i)]->result.error;
        if (i % 2)
            EXPECT_EQ(error, "unknown code");
        else
            EXPECT_EQ(error, "cannot decode: outofdata");
    }
}

#ifdef __linux__
// The nice values of this process's threads other than the calling one.
std::vector<int> otherThreadsNice() {
    std::vector<int> nice;
    const pid_t me = static_cast<pid_t>(syscall(SYS_gettid));
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return nice;
    while (const dirent* e = readdir(tasks)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0 || tid == me) continue;
        errno = 0;
        const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0) nice.push_back(n);
    }
    closedir(tasks);
    return nice;
}

// A loading thread runs ten nice steps below the thread that started it,
// which keeps its own priority.
TEST_F(PictureJobThread, LoadingThreadsYieldToTheHostsThreads) {
    const int caller = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    const int lowered = std::min(caller + 10, 19);
    ASSERT_NE(lowered, caller) << "the test runs at the lowest priority already";
    const auto count = [](const std::vector<int>& v, int n) { return std::count(v.begin(), v.end(), n); };
    const auto before = count(otherThreadsNice(), lowered);
    auto job = makeJob(dir.write("big.gif", bigGif(60)));
    ASSERT_TRUE(startPictureJob(job, thread));
    bool seen = false;
    while (!seen && !job->done.load()) {
        seen = count(otherThreadsNice(), lowered) > before;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    job->control.cancel();
    finish(*job, thread);
    EXPECT_TRUE(seen) << "no thread at nice " << lowered << " while the picture loaded";
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), caller);
}
#endif

}  // namespace
