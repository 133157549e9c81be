/*
 * Renders the clips, GIFs and pictures of a folder by running this same program again as a child
 * process for each file that needs it. planBatch turns the folder into input and output pairs,
 * upToDate sorts out those whose output is new enough, and runBatch keeps a few children going and
 * polls them until the queue is empty. A child reports back through its exit status and a
 * temporary file that takes its standard error. After a stop request no new child starts, the
 * running ones get SIGINT once, and the loop waits until they have ended.
 */
#include "qivora-render/batch_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "qivora-render/child_process.h"
#include "qivora-render/output_sink.h"
#include "qivora-render/picture_file.h"
#include "qivora-render/progress.h"
#include "qivora-render/render_run.h"

namespace qrender {

namespace {

// Looks at what follows the last dot, with ASCII letters lowered: "clip.MP4" matches,
// "clip.mp4.txt" and a name without a dot do not.
bool hasVideoExtension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* v : {"mp4", "m4v", "mov", "mkv", "webm", "avi", "mpg", "mpeg", "ts", "mts", "wmv", "flv", "ogv"})
        if (ext == v) return true;
    return false;
}

std::string withSlash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// Follows symbolic links, so a link counts with its target's time. On false `when` keeps its old
// value.
bool modifiedTime(const std::string& file, timespec& when) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return false;
    when = st.st_mtim;
    return true;
}

// What a render said last on its standard error, without the tool's prefix.
std::string lastLine(const std::string& file) {
    // A file that cannot be opened reads as having no lines, so the result is empty and the caller
    // words the reason itself.
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    const std::string prefix = "qivora-render: ";
    // rfind with position 0 can match at the very start only, which makes this a "starts with"
    // test.
    if (last.rfind(prefix, 0) == 0) last.erase(0, prefix.size());
    return last;
}

std::string selfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero, so the length comes from its return value.
    return std::string(path, static_cast<std::size_t>(n));
}

// One progress line without a line break. With 5 of 12 files done the bar has 5 * 24 / 12 = 10
// marks and 14 dashes, and 125.7 seconds read as 2:05. `done` must not exceed `total`, or the
// count of dashes would go below zero.
std::string batchLine(std::size_t done, std::size_t total, std::size_t running, double seconds) {
    constexpr int kBar = 24;
    // Integer division rounds down, so the bar is full only when all files are done. An empty
    // total counts as full and avoids a division by zero.
    const int filled = total > 0 ? static_cast<int>(done * kBar / total) : kBar;
    char clock[32];
    const long s = static_cast<long>(seconds);
    std::snprintf(clock, sizeof clock, "%ld:%02ld", s / 60, s % 60);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBar - filled), '-') + "] " + std::to_string(done) + "/" +
           std::to_string(total) + " files  " + std::to_string(running) + " rendering  " + clock;
}

// A render in progress. The process object sits behind a pointer, so moving entries within the
// vector leaves it in place; erasing an entry destroys it.
struct Running {
    BatchItem item;
    std::string errorFile;
    std::unique_ptr<ChildProcess> child;
};

}  // namespace

bool planBatch(const std::string& folder, const std::string& outFolder, const std::string& format,
               std::vector<BatchItem>& items, std::string& error) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        error = "--batch " + folder + ": cannot read the folder";
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Leaves out hidden files and, with the same test, the "." and ".." entries.
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        // stat follows links, so a link to a regular file is taken, while folders, devices and
        // broken links are passed over.
        if (stat((withSlash(folder) + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (hasPictureExtension(name) || hasGifExtension(name) || hasVideoExtension(name)) names.push_back(name);
    }
    closedir(dir);
    // readdir gives no particular order. Sorting by byte value makes runs repeatable and puts
    // capital letters before small ones.
    std::sort(names.begin(), names.end());
    std::map<std::string, int> stems;
    auto stemOf = [](const std::string& name) { return name.substr(0, name.find_last_of('.')); };
    // Counts the inputs per stem before any output is named, because the first of two clashing
    // files must already know about the second.
    for (const std::string& name : names) ++stems[stemOf(name)];
    // Cleared only here, so a folder that cannot be opened leaves the caller's list as it was.
    items.clear();
    for (const std::string& name : names) {
        std::string base = stemOf(name);
        if (stems[base] > 1) {
            // clip.mp4 and clip.gif: clip_mp4.mov and clip_gif.mov.
            base = name;
            base[base.find_last_of('.')] = '_';
        }
        // For "png" the output stays a bare prefix, to which the frame number and extension are
        // added; upToDate builds the same kind of name.
        items.push_back(
            {withSlash(folder) + name, withSlash(outFolder) + base + (format == "png" ? "" : "." + format)});
    }
    return true;
}

bool upToDate(const BatchItem& item, const std::string& format, int every) {
    timespec in{}, out{};
    // PNG frames: the first one written (--every K writes frame K-1 first).
    char first[32];
    // With `every` 5 this is "_0004.png"; 1, 0 and negative values all give "_0000.png".
    std::snprintf(first, sizeof first, "_%04d.png", std::max(1, every) - 1);
    const std::string output = format == "png" ? item.output + first : item.output;
    // A missing output means the file has to be rendered. An input that has vanished also gives
    // false, so its render gets to report the problem.
    if (!modifiedTime(item.input, in) || !modifiedTime(output, out)) return false;
    // Whole seconds decide first and nanoseconds break a tie. Equal times count as up to date.
    return out.tv_sec > in.tv_sec || (out.tv_sec == in.tv_sec && out.tv_nsec >= in.tv_nsec);
}

// Works in two phases: checks that can refuse the whole batch come first, then a loop that fills
// free slots, passes on a stop, collects ended children and redraws the progress line. A single
// failed file does not end the batch, but it does turn the exit code into kExitFailed.
int runBatch(const Options& o) {
    auto fail = [](int code, const std::string& message) {
        std::fprintf(stderr, "qivora-render: %s\n", message.c_str());
        return code;
    };
    const std::string& format = o.batchFormat;
    auto argsFor = [&](const BatchItem& item) {
        std::vector<std::string> args = o.passOn;
        args.insert(args.end(), {"--input", item.input, "--out", item.output, "--quiet"});
        return args;
    };
    std::vector<BatchItem> items;
    std::string error;
    if (!planBatch(o.batch, o.batchOut, format, items, error)) return fail(kExitFailed, error);
    if (items.empty()) return fail(kExitFailed, "--batch " + o.batch + ": no clip, GIF or picture in the folder");
    // Options that no render of the batch would take are refused before any starts.
    const ParsedOptions check = parseOptions(argsFor(items.front()));
    // Checking one item is enough, since the argument lists differ only in their input and output
    // paths.
    if (!check.error.empty()) return fail(kExitUsage, "--batch: " + check.error);
    if (!makeFoldersFor(withSlash(o.batchOut) + "x", error)) return fail(kExitFailed, error);
    const std::string self = selfPath();
    if (self.empty()) return fail(kExitFailed, "--batch: cannot find this program's own file");

    std::vector<BatchItem> todo;
    std::size_t skipped = 0;
    for (const BatchItem& item : items) {
        if (!o.force && upToDate(item, format, check.options.every))
            ++skipped;
        else
            todo.push_back(item);
    }
    // A render keeps about one core busy (the software rasteriser, the detector,
    // ffmpeg); two at once pay off only where there are cores to spare.
    const unsigned cores = std::thread::hardware_concurrency();
    // An explicit job count wins. Otherwise 8 cores give 2 jobs and 3 cores give 1;
    // hardware_concurrency may return 0 for unknown, which also gives 1.
    const std::size_t jobs = o.jobs > 0 ? static_cast<std::size_t>(o.jobs) : cores >= 4 ? 2 : 1;

    const bool showProgress = !o.quiet && stderrIsTerminal();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    bool lineShown = false;
    auto clearLine = [&] {
        // Returns to the line's start and erases it, so that a message does not land on the end of
        // the progress bar.
        if (lineShown) std::fprintf(stderr, "\r\033[K");
        lineShown = false;
    };

    std::vector<Running> running;
    std::size_t next = 0, rendered = 0, failed = 0, unfinished = 0;
    bool forwarded = false;
    // Below zero by more than the redraw interval, so the first pass draws at once.
    double lastDraw = -1;
    while (next < todo.size() || !running.empty()) {
        while (!stopRequested() && running.size() < jobs && next < todo.size()) {
            Running r{todo[next++], "", std::make_unique<ChildProcess>()};
            char logName[] = "/tmp/qivora-render-batch-XXXXXX";
            // mkstemp replaces the X's in `logName` and creates the file, which keeps parallel
            // renders from sharing a log. The descriptor is closed because the child opens the
            // file by name.
            const int fd = mkstemp(logName);
            if (fd >= 0) close(fd);
            r.errorFile = fd >= 0 ? logName : "/dev/null";
            if (!r.child->start(self, argsFor(r.item), ChildProcess::Pipe::None, error, r.errorFile)) {
                clearLine();
                std::fprintf(stderr, "qivora-render: failed %s: %s\n", r.item.input.c_str(), error.c_str());
                ++failed;
                if (fd >= 0) unlink(logName);
                // The item is used up but takes no slot, so the inner loop goes straight on to the
                // next one.
                continue;
            }
            running.push_back(std::move(r));
        }
        if (stopRequested() && !forwarded) {
            // Each render ends its files properly; none takes its output's name.
            for (const Running& r : running) r.child->signal(SIGINT);
            // Set so that later passes, 50 ms apart, do not send the signal again while the
            // renders are finishing.
            forwarded = true;
        }
        for (std::size_t i = 0; i < running.size();) {
            int status = 0;
            if (!running[i].child->ended(status)) {
                // Advances only past a child that still runs. After an erase the following entry
                // has moved to index i, and stepping on would skip it.
                ++i;
                continue;
            }
            const Running& r = running[i];
            if (status == kExitOk) {
                ++rendered;
            } else if (status == kExitStopped) {
                ++unfinished;
                unlink((r.item.output + ".partial").c_str());
            } else {
                ++failed;
                std::string why = lastLine(r.errorFile);
                // ended gives -1 for a child that did not exit by itself, such as one killed by a
                // signal; other values are real exit codes.
                if (why.empty()) why = status < 0 ? "the render crashed" : "exit status " + std::to_string(status);
                clearLine();
                std::fprintf(stderr, "qivora-render: failed %s: %s\n", r.item.input.c_str(), why.c_str());
            }
            // Must come after lastLine has read the log and before the erase below, which ends the
            // reference `r`.
            if (r.errorFile != "/dev/null") unlink(r.errorFile.c_str());
            running.erase(running.begin() + static_cast<long>(i));
        }
        if (stopRequested() && running.empty()) break;
        if (showProgress && elapsed() - lastDraw >= 0.2) {
            lastDraw = elapsed();
            lineShown = true;
            std::fprintf(
                stderr, "\r%s\033[K",
                batchLine(skipped + rendered + failed + unfinished, items.size(), running.size(), lastDraw).c_str());
            std::fflush(stderr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    clearLine();
    if (!o.quiet) {
        std::printf("batch %s into %s: %zu rendered, %zu skipped (up to date), %zu failed\n", o.batch.c_str(),
                    o.batchOut.c_str(), rendered, skipped, failed);
        if (stopRequested())
            std::printf("stopped: %zu renders left unfinished and %zu not started; earlier files are untouched\n",
                        unfinished, todo.size() - next);
    }
    // A stop outranks failures, so a stopped batch returns kExitStopped even when some files
    // failed.
    if (stopRequested()) return kExitStopped;
    return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace qrender
