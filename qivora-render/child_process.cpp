/*
 * Starts other programs with posix_spawn and follows them to their end, with at most one pipe to
 * the child's input or from its output. A ChildProcess owns the process id and its end of the pipe
 * from start until finish, ended or stop has collected the child, after which both are -1. Callers
 * move data with writeAll or readFull and then call finish, or poll ended when they use no pipe.
 * runForOutput wraps the whole sequence for a program whose output is wanted as a string.
 */
#include "qivora-render/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qrender {

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The "<=" lets a trailing colon yield one last empty entry, and an empty entry means the
    // current folder: "/usr/bin:" searches /usr/bin, then ".".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        // The file type is tested too, because folders usually carry the execute permission.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, Pipe pipe,
                         std::string& error, const std::string& errorFile) {
    int ends[2] = {-1, -1};
    // Close-on-exec, so that no other child inherits this pipe and keeps it open.
    if (pipe != Pipe::None && pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const bool toChild = pipe == Pipe::ToChild;
    // Index 0 of a pipe is the reading end and 1 the writing end. Without a pipe both variables
    // are -1, and the closes below skip them.
    const int childEnd = toChild ? ends[0] : ends[1];
    const int ourEnd = toChild ? ends[1] : ends[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 does not carry close-on-exec, so the child keeps it as its
    // standard stream while the original ends close.
    if (pipe != Pipe::None)
        posix_spawn_file_actions_adddup2(&actions, childEnd, toChild ? STDIN_FILENO : STDOUT_FILENO);
    // A child that is not fed by this pipe reads end of file at once instead of taking input from
    // the terminal.
    if (!toChild) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (pipe == Pipe::None) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child gets the default handling of the signals this tool changes, and
    // its own process group, so Ctrl-C reaches only this tool, which then ends
    // the files properly.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The array must end in a null pointer. Its entries point into `program` and `args`, which
    // outlive the call.
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Must be closed here: while this process held the writing end, reading the child's output
    // would never reach its end.
    if (childEnd >= 0) close(childEnd);
    if (rc != 0) {
        if (ourEnd >= 0) close(ourEnd);
        // posix_spawn returns the error number, so the message uses `rc` and not errno.
        error = "cannot run " + program + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    fd_ = ourEnd;
    return true;
}

// Goes on after partial writes until all bytes are in. A vanished child shows up as false only
// while SIGPIPE is ignored; by default that signal would end this process.
bool ChildProcess::writeAll(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0 && fd_ >= 0) {
        const ssize_t n = write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // EPIPE: the child is gone
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return size == 0;
}

// Returns fewer bytes than asked for only at the end of the stream, on a read error or without a
// pipe, and callers take a short count as the end.
std::size_t ChildProcess::readFull(void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size && fd_ >= 0) {
        const ssize_t n = read(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

int ChildProcess::finish() {
    // Closed before the wait, because a child reading its input ends only once it sees end of
    // file; the other order could wait forever.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = -1;
    // Death by a signal gives -1, which no exit code can be, as those run from 0 to 255.
    if (r < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool ChildProcess::ended(int& status) {
    // With no child to wait for, `status` stays as the caller set it.
    if (pid_ <= 0) return true;
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    // The child is collected and the system may reuse its id, so it is forgotten at once and
    // cannot be signalled or waited for again.
    pid_ = -1;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    status = r > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

void ChildProcess::signal(int number) const {
    // The guard matters: kill with -1 would signal every process this user may reach.
    if (pid_ > 0) kill(pid_, number);
}

void ChildProcess::stop() {
    // Killed before its pipe closes: asked to end politely, or left to find the
    // pipe gone, ffmpeg reports the broken pipe of a stop that was wanted.
    if (pid_ > 0) kill(pid_, SIGKILL);
    // Collects the killed child so no zombie stays, and does no harm when there is none.
    finish();
}

bool runForOutput(const std::string& program, const std::vector<std::string>& args, std::string& output,
                  std::string& error) {
    ChildProcess child;
    if (!child.start(program, args, ChildProcess::Pipe::FromChild, error)) return false;
    output.clear();
    char buffer[4096];
    for (;;) {
        const std::size_t n = child.readFull(buffer, sizeof buffer);
        output.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    const int status = child.finish();
    if (status != 0) {
        // A child ended by a signal has status -1, and the message then gives no number. `output`
        // keeps what was read before the failure.
        error = program + " failed" + (status > 0 ? " with exit status " + std::to_string(status) : "");
        return false;
    }
    return true;
}

}  // namespace qrender
