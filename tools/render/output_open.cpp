#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/render/output_sink.h"

namespace qrender {

bool makeFoldersFor(const std::string& path, std::string& error) {
    std::size_t slash = path.find('/', 1);
    while (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash);
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) {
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

std::unique_ptr<OutputSink> openOutput(const Output& output, const OutputFormat& format, std::string& error) {
    if (output.kind == OutputKind::PngSequence) return openPngSequence(output.path, format, error);
    return openVideoFile(output, format, error);
}

}  // namespace qrender
