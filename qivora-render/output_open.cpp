/*
 * Prepares the place where the frames go and picks the writer for them. openOutput only chooses
 * between the PNG and the video writer by the output's kind; both of these call makeFoldersFor
 * before they open anything. writesOverInput stands apart: it changes nothing on disk and answers
 * from names and from what stat reports, so it has to be asked before the writer creates or
 * replaces files.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "qivora-render/output_sink.h"

namespace qrender {

// The search starts at position 1, so the leading slash of an absolute path is not taken for a
// folder with an empty name. For "out/a/f.png" it handles "out", then "out/a"; the part after the
// last slash is left alone.
bool makeFoldersFor(const std::string& path, std::string& error) {
    std::size_t slash = path.find('/', 1);
    while (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash);
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) {
            // EEXIST counts as success: another process may make the folder between the stat and
            // this call.
            if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
                error = "cannot write " + path + ": cannot make the folder " + folder + ": " + std::strerror(errno);
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            error = "cannot write " + path + ": " + folder + " is not a folder";
            return false;
        }
        slash = path.find('/', slash + 1);
    }
    return true;
}

namespace {

// Device and inode decide, so links and different spellings of one path match. A file that does
// not exist yet matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // A slash at position 0 is kept, so "/f.png" gives "/" and not an empty name.
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// prefix_0000.png and any other number: a name the sequence may write.
bool isFrameName(const std::string& name, const std::string& prefix) {
    const std::string head = prefix + "_", tail = ".png";
    // The <= demands at least one character between head and tail: "clip_.png" is no frame name,
    // "clip_7.png" is.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (std::size_t i = head.size(); i < name.size() - tail.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

}  // namespace

bool writesOverInput(const Output& output, const std::vector<std::string>& inputFiles, std::string& error) {
    for (const std::string& file : inputFiles) {
        // A sequence has no single output file to compare, so an input clashes when its name fits
        // the frame pattern and its folder is the prefix's folder, whatever its number.
        const bool clash = output.kind == OutputKind::PngSequence ? isFrameName(baseOf(file), baseOf(output.path)) &&
                                                                        sameFile(folderOf(file), folderOf(output.path))
                                                                  : sameFile(file, output.path);
        if (clash) {
            error = "--out " + output.path + " would write over the input " + file;
            return true;
        }
    }
    return false;
}

std::unique_ptr<OutputSink> openOutput(const Output& output, const OutputFormat& format, std::string& error) {
    if (output.kind == OutputKind::PngSequence) return openPngSequence(output.path, format, error);
    return openVideoFile(output, format, error);
}

}  // namespace qrender
