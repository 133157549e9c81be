// Runs a helper program (ffmpeg, ffprobe) as a child process from an argument
// vector, never through a shell, so that no file name can change the command.
// One pipe joins it to this process: to its standard input or from its output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qrender {

// The program's full path when PATH has it, else empty.
std::string findProgram(const std::string& name);

class ChildProcess {
public:
    enum class Pipe { ToChild, FromChild, None };

    ChildProcess() = default;
    ~ChildProcess();  // stops a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // program: a full path; args: the arguments after the program's name.
    // errorFile, when given, takes the child's standard error (and, with no
    // pipe, its standard output is dropped).
    bool start(const std::string& program, const std::vector<std::string>& args, Pipe pipe, std::string& error,
               const std::string& errorFile = "");
    bool running() const { return pid_ > 0; }

    // Without waiting: true once the child has ended, with its exit status (-1
    // when a signal ended it).
    bool ended(int& status);
    // Passes a signal on (Ctrl-C to a child in its own process group).
    void signal(int number) const;

    // False once the child has closed its end (it ended or failed).
    bool writeAll(const void* data, std::size_t size);
    // Fills `data` unless the stream ends first; answers the bytes read.
    std::size_t readFull(void* data, std::size_t size);

    // Closes the pipe and waits for the child: its exit status, or -1 when a
    // signal ended it.
    int finish();
    // For a child no longer wanted (a decoder read as far as needed, an encoder
    // whose file is dropped): ends it at once, silently, and reaps it.
    void stop();

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Runs a program to its end and keeps what it printed on its standard output.
// False with `error` set when it could not be started or did not exit with 0.
bool runForOutput(const std::string& program, const std::vector<std::string>& args, std::string& output,
                  std::string& error);

}  // namespace qrender
