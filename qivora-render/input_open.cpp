// Tells the kinds of input apart and opens the right one.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "qivora-render/input_source.h"
#include "qivora-render/picture_file.h"

namespace qrender {

namespace {

// Enough of a file to tell a picture by its header.
constexpr std::size_t kHeaderBytes = 1u << 20;

// Matches %d or %04d anywhere in the name, its folder part included; splitPattern later insists
// that the number stands once, in the file name.
bool isNumberPattern(const std::string& name) {
    static const std::regex pattern("%[0-9]*d");
    return std::regex_search(name, pattern);
}

}  // namespace

std::unique_ptr<InputSource> openInput(const InputRequest& request, std::string& error) {
    const std::string& name = request.name;
    struct stat st {};
    const bool exists = stat(name.c_str(), &st) == 0;
    // Only a name that does not exist is tried as a pattern, so an existing file called shot%d.png
    // opens as itself.
    if (!exists && isNumberPattern(name)) return openSequenceInput(request, false, error);
    if (!exists) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return openSequenceInput(request, true, error);
    // A character device, such as a webcam's node, is taken for a camera before any attempt to
    // read it like a file.
    if (S_ISCHR(st.st_mode)) return openVideoInput(request, true, error);

    std::vector<std::uint8_t> bytes;
    if (!readFileStart(name, kHeaderBytes, bytes, error)) return nullptr;
    const PictureKind kind = pictureKind(name, bytes);
    if (kind == PictureKind::None) {
        // A damaged picture gets the decoder's reason, not a video reader's.
        Picture unused;
        if (hasPictureExtension(name) || hasGifExtension(name)) {
            decodePicture(name, bytes, unused, error);
            return nullptr;
        }
        return openVideoInput(request, false, error);
    }
    // A file of up to 1 MiB was already covered by the header read. A larger one is read again
    // with a limit one byte past the largest allowed size, so that the check below can tell a file
    // that is too large from one exactly at the limit.
    if (static_cast<std::size_t>(st.st_size) > kHeaderBytes &&
        !readFileStart(name, kLargestPictureFile + 1, bytes, error))
        return nullptr;
    if (bytes.size() > kLargestPictureFile) {
        error = "cannot read " + name + ": a picture file larger than " + std::to_string(kLargestPictureFile >> 20) +
                " MiB";
        return nullptr;
    }
    if (kind == PictureKind::Gif) return openGifInput(name, std::move(bytes), error);
    return openStillInput(name, std::move(bytes), error);
}

}  // namespace qrender
