#include "picture_path.h"

namespace {

bool isTrimmed(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\''; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWith(const std::string& s, std::size_t at, const char* prefix, std::size_t n) {
    // Needs at <= s.size(), or the unsigned subtraction wraps; the callers pass 0, or 7 once seven
    // characters have matched.
    return s.size() - at >= n && s.compare(at, n, prefix) == 0;
}

}  // namespace

std::string resolvePicturePath(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    const std::string trimmed = text.substr(begin, end - begin);

    // Only the exact lower-case scheme is a URL; anything else is a path as typed.
    if (!startsWith(trimmed, 0, "file://", 7)) return trimmed;
    std::size_t at = 7;
    if (startsWith(trimmed, at, "localhost", 9)) at += 9;
    // file:///C:/x names a drive path; the slash before the letter is URL syntax only.
    if (trimmed.size() - at >= 3 && trimmed[at] == '/' && trimmed[at + 2] == ':') ++at;

    std::string path;
    path.reserve(trimmed.size() - at);
    for (std::size_t i = at; i < trimmed.size(); ++i) {
        // %20 becomes 2 * 16 + 0 = 32, a space; a cut-off or non-hex escape such as %zz is kept as
        // typed.
        if (trimmed[i] == '%' && trimmed.size() - i >= 3) {
            const int hi = hexValue(trimmed[i + 1]);
            const int lo = hexValue(trimmed[i + 2]);
            if (hi >= 0 && lo >= 0) {
                path.push_back(static_cast<char>(hi * 16 + lo));
                // Together with the loop's own step this passes the whole escape, so decoded text
                // is not decoded again: %2541 gives %41.
                i += 2;
                continue;
            }
        }
        path.push_back(trimmed[i]);
    }
    return path;
}
