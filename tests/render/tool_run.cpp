/*
 * Runs the render tool as a child process with its output captured in files, then reads back what
 * it produced as text, pixels or ffprobe's report. startTool and waitTool are linked by a pid and
 * a scratch directory: the first points the child's streams at stdout.txt and stderr.txt there,
 * the second reaps the child and reads those same files, so both must be given the same directory.
 * The ffprobe and ffmpeg helpers go through qrender::runForOutput instead.
 */
#include "tests/render/tool_run.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qivora-render/child_process.h"

extern char** environ;

namespace rendertest {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0;
}

pid_t startTool(const std::vector<std::string>& args, const testimg::ScratchDir& dir, const char* path) {
    const std::string out = dir.path() + "/stdout.txt", err = dir.path() + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env;
    // With a replacement given, the inherited PATH is left out so the child sees only one; the "="
    // in the prefix keeps names that merely begin with PATH.
    for (char** e = environ; *e; ++e)
        if (!path || std::string(*e).rfind("PATH=", 0) != 0) env.emplace_back(*e);
    if (path) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp, argv{const_cast<char*>(QM_RENDER_TOOL)};
    // These pointers reach into the strings of env, so env must not change from here until the
    // spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv wants writable characters and args is const, so the copies supply them and must outlive
    // the spawn.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, QM_RENDER_TOOL, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ToolRun waitTool(pid_t pid, const testimg::ScratchDir& dir) {
    ToolRun run;
    // A failed start arrives as -1, which waitpid would take to mean any child, so it is skipped
    // and status keeps its default of -1.
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit code of 2 comes back as 2, while a child ended by a signal gives -1, the same as
        // one that never started.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.out = slurp(dir.path() + "/stdout.txt");
    run.err = slurp(dir.path() + "/stderr.txt");
    return run;
}

ToolRun runTool(const std::vector<std::string>& args, const testimg::ScratchDir& dir, const char* path) {
    return waitTool(startTool(args, dir, path), dir);
}

Decoded decodeFile(const std::string& file) {
    const std::string bytes = slurp(file);
    Decoded d;
    d.pixels = stbpic::decodeRgba(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), d.width, d.height);
    return d;
}

std::string probe(const std::string& file, const std::string& entries) {
    std::string out, error;
    if (!qrender::runForOutput(qrender::findProgram("ffprobe"),
                               {"-v", "error", "-show_entries", entries, "-of", "json", file}, out, error))
        return error;
    return out;
}

std::string probeVideo(const std::string& file) {
    std::string out, error;
    if (!qrender::runForOutput(qrender::findProgram("ffprobe"),
                               {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,pix_fmt,nb_read_frames,width,height", "-of", "json", file},
                               out, error))
        return error;
    return out;
}

bool hasField(const std::string& json, const std::string& field) {
    // ffprobe's JSON writes one field a line: "name": value
    std::string compact;
    // Blanks inside values go too, so `field` must be written without any: "width": 128 is
    // searched as "width":128.
    for (char c : json)
        if (c != ' ' && c != '\n') compact += c;
    return compact.find(field) != std::string::npos;
}

std::string makeVideo(const std::string& file, double seconds, bool sound) {
    const std::string length = std::to_string(seconds);
    std::vector<std::string> args = {
        "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=128x96:rate=25:duration=" + length};
    if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + length});
    // ffmpeg applies options to the next file named, so the codecs must follow all inputs and
    // precede the output.
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    if (sound) args.insert(args.end(), {"-c:a", "aac"});
    args.push_back(file);
    std::string out, error;
    if (!qrender::runForOutput(qrender::findProgram("ffmpeg"), args, out, error)) ADD_FAILURE() << error;
    return file;
}

qrender::Picture pictureOf(const Decoded& d) {
    qrender::Picture p;
    p.width = d.width;
    p.height = d.height;
    // Four bytes a pixel, so 128x96 copies 49152; a failed decode leaves rgba empty.
    if (d.pixels) p.rgba.assign(d.pixels.get(), d.pixels.get() + static_cast<std::size_t>(d.width) * d.height * 4);
    return p;
}

bool haveFfmpeg() { return !qrender::findProgram("ffprobe").empty() && !qrender::findProgram("ffmpeg").empty(); }

}  // namespace rendertest
