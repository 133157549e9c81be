// Opening pictures by UTF-8 name on Windows, run under wine by a CI step: the wide
// open for valid UTF-8, the ANSI fallback for names that are not, "not found" for
// the rest and for pipes and devices, and a whole load through a file URL with
// escapes. Exits non-zero on a fault.
#include <windows.h>

#include <cstdio>
#include <string>

#include "picture/picture_load.h"
#include "picture/picture_open.h"

namespace {

int failures = 0;

void check(bool ok, const char* what, const std::string& detail = std::string()) {
    std::printf("%s %s %s\n", ok ? "ok  " : "FAIL", what, detail.c_str());
    if (!ok) ++failures;
}

std::string utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n) - 1);
    return s;
}

// The smallest GIF: one transparent pixel.
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                              0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

}  // namespace

int main() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring dir = std::wstring(tmp) + L"qm picture \u00e9t\u00e9 \u4e2d";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring wideFile = dir + L"\\pic \u00e9.gif";
    FILE* w = _wfopen(wideFile.c_str(), L"wb");
    if (!w) {
        std::printf("cannot create the test file\n");
        return 2;
    }
    std::fwrite(kGif, 1, sizeof kGif, w);
    std::fclose(w);

    std::string error;
    FILE* f = openPictureFile(utf8(wideFile), error);
    check(f != nullptr, "UTF-8 name opens through the wide interface", error);
    if (f) std::fclose(f);

    // A Latin-1 byte is not UTF-8: only the ANSI interface can open it (when the code
    // page has the letter, as Western code pages do).
    const std::string ansiDir = utf8(std::wstring(tmp));
    const std::string ansiFile = ansiDir + "qm-ansi-\xE9.gif";
    FILE* a = std::fopen(ansiFile.c_str(), "wb");
    if (a) {
        std::fwrite(kGif, 1, sizeof kGif, a);
        std::fclose(a);
        error.clear();
        f = openPictureFile(ansiFile, error);
        check(f != nullptr, "invalid UTF-8 falls back to the ANSI name", error);
        if (f) std::fclose(f);
        std::remove(ansiFile.c_str());
    }

    for (const std::string& path : {utf8(dir) + "\\missing.png", utf8(dir), std::string("C:\\no\xE9where\\x.png")}) {
        error.clear();
        f = openPictureFile(path, error);
        check(f == nullptr && error == "not found", "not found:", path);
        if (f) std::fclose(f);
    }

    // Only disk files are pictures: a pipe or a device could block the loading
    // thread in a read. A pipe with a waiting server end opens fine as a file, so
    // it shows whether the type is checked.
    const wchar_t* pipeName = L"\\\\.\\pipe\\qm-picture-check";
    HANDLE server =
        CreateNamedPipeW(pipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    check(server != INVALID_HANDLE_VALUE, "a named pipe to open");
    for (const std::string& path : {utf8(pipeName), std::string("NUL"), std::string("CON"), std::string("nul.png")}) {
        error.clear();
        f = openPictureFile(path, error);
        check(f == nullptr && error == "not found", "not a disk file, not found:", path);
        if (f) std::fclose(f);
    }
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    {
        picture::LoadControl control;
        PictureData device;
        loadPicture("NUL", device, control, kStillCellLimit, kGifCellLimit, kGifFrameLimit);
        check(device.error == "not found", "a device loads as not found:", device.error);
    }

    // file:///C:/... with the UTF-8 bytes percent-escaped, as a file chooser writes it.
    std::string url = "file:///";
    for (unsigned char c : utf8(wideFile)) {
        char buf[4];
        if (c == '\\' || c == '/') {
            url += '/';
        } else if (c < 0x80 && c != ' ' && c != '%') {
            url += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            url += buf;
        }
    }
    picture::LoadControl control;
    PictureData data;
    const bool ok = loadPicture(" \"" + url + "\" ", data, control, kStillCellLimit, kGifCellLimit, kGifFrameLimit);
    check(ok && data.width == 1 && data.cellSize == 64, "load through a file URL:", url + " " + data.error);

    _wremove(wideFile.c_str());
    RemoveDirectoryW(dir.c_str());
    std::printf("%s\n", failures ? "picture windows check: FAILED" : "picture windows check: ok");
    return failures ? 1 : 0;
}
