/*
 * Reads picture files from disk and turns them into RGBA pixels, reporting failures as text in the
 * caller's error string. loadPicture is the full path: readFileStart fetches the bytes, a size
 * check follows, and decodePicture probes the header, limits the area, decodes and turns JPEGs
 * upright. pictureKind works on bytes already read and decides by signature, with the name as a
 * tie-breaker for TGA. No state is kept between calls.
 */
#include "qivora-render/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture/picture_stb.h"
#include "qivora-render/exif_orientation.h"

namespace qrender {

namespace {

// The length test comes first because s.size() - n is unsigned and would wrap for a name shorter
// than the tail.
bool endsWithNoCase(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, tail, n) == 0;
}

// The caller passes the length n, and data shorter than that is no match, so memcmp stays within
// the bytes.
bool startsWith(const std::vector<std::uint8_t>& bytes, const char* magic, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

}  // namespace

bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both are then refused below as not regular.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        error = "cannot read " + name + ": not a regular file";
        return false;
    }
    // Takes the smaller of file size and limit, so an empty file gives no bytes and still
    // succeeds.
    const std::size_t want =
        static_cast<std::size_t>(st.st_size) < limit ? static_cast<std::size_t>(st.st_size) : limit;
    bytes.resize(want);
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = read(fd, bytes.data() + done, want - done);
        // A signal such as Ctrl-C can interrupt the read before any byte arrives; that is retried,
        // not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;  // the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    // Drops the zero-filled tail left when the file ended before the size fstat gave.
    bytes.resize(done);
    return true;
}

bool hasPictureExtension(const std::string& name) {
    for (const char* ext : {".png", ".jpg", ".jpeg", ".bmp", ".tga"})
        if (endsWithNoCase(name, ext)) return true;
    return false;
}

bool hasGifExtension(const std::string& name) { return endsWithNoCase(name, ".gif"); }

PictureKind pictureKind(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    int w = 0, h = 0;
    // The probe has to accept the bytes before a signature counts, so a file with only the right
    // first letters is None.
    if (!stbpic::probe(bytes.data(), bytes.size(), w, h)) return PictureKind::None;
    if (startsWith(bytes, "GIF8", 4)) return PictureKind::Gif;
    if (startsWith(bytes, "\x89PNG", 4) || startsWith(bytes, "\xFF\xD8", 2) || startsWith(bytes, "BM", 2))
        return PictureKind::Still;
    // stb_image's TGA test is loose: only a .tga name makes it a picture.
    return endsWithNoCase(name, ".tga") ? PictureKind::Still : PictureKind::None;
}

bool decodePicture(const std::string& name, const std::vector<std::uint8_t>& bytes, Picture& picture,
                   std::string& error) {
    int w = 0, h = 0;
    if (!stbpic::probe(bytes.data(), bytes.size(), w, h)) {
        const char* reason = stbpic::failureReason();
        error = "cannot read " + name + ": not a picture (PNG, JPEG, BMP, TGA, GIF)" +
                (reason && *reason ? std::string(" (") + reason + ")" : "");
        return false;
    }
    // Widened before multiplying so two large int sides cannot overflow, and checked before
    // decoding so the pixels are never allocated. 10000x10000 is exactly the limit and passes;
    // 10001x10000 is refused.
    if (static_cast<long long>(w) * h > kLargestPictureArea) {
        error = "cannot read " + name + ": " + std::to_string(w) + "x" + std::to_string(h) + " is more than " +
                std::to_string(kLargestPictureArea / 1000000) + " million pixels";
        return false;
    }
    stbpic::RgbaPixels rgba = stbpic::decodeRgba(bytes.data(), bytes.size(), w, h);
    if (!rgba) {
        const char* reason = stbpic::failureReason();
        error = "cannot read " + name + ": cannot decode" + (reason && *reason ? std::string(" (") + reason + ")" : "");
        return false;
    }
    picture.width = w;
    picture.height = h;
    picture.rgba.assign(rgba.get(), rgba.get() + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    // The orientation comes from the file's bytes, and is applied once width, height and pixels
    // are all set.
    if (startsWith(bytes, "\xFF\xD8", 2)) applyOrientation(picture, jpegOrientation(bytes));
    return true;
}

bool loadPicture(const std::string& name, Picture& picture, std::string& error) {
    std::vector<std::uint8_t> bytes;
    // One byte above the limit is asked for so that an oversized file can be told from one of
    // exactly 268435456 bytes, which passes.
    if (!readFileStart(name, kLargestPictureFile + 1, bytes, error)) return false;
    if (bytes.size() > kLargestPictureFile) {
        error = "cannot read " + name + ": larger than " + std::to_string(kLargestPictureFile >> 20) + " MiB";
        return false;
    }
    return decodePicture(name, bytes, picture, error);
}

}  // namespace qrender
