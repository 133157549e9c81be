// Numbered pictures: every picture of a folder, or the files that match a
// pattern such as shots/img_%04d.png, in the order of their numbers, one
// picture a frame or each held for --hold seconds, looped when the render is
// longer. A picture that cannot be read is skipped with one warning, the one
// before it staying on screen, unless --strict asks to stop.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "qivora-render/input_source.h"
#include "qivora-render/picture_file.h"

namespace qrender {

namespace {

// Compares runs of digits by their value, so img_9 comes before img_10.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::size_t ia = i, jb = j;
            while (ia + 1 < ie && a[ia] == '0') ++ia;  // leading zeros do not count
            while (jb + 1 < je && b[jb] == '0') ++jb;
            if (ie - ia != je - jb) return ie - ia < je - jb;
            const int c = a.compare(ia, ie - ia, b, jb, je - jb);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names, std::string& error) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        error = "cannot read " + folder + ": " + std::strerror(errno);
        return false;
    }
    while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
    closedir(dir);
    return true;
}

// A pattern's file part split around its one %d or %0Nd.
struct Pattern {
    std::string folder, head, tail;
};

bool splitPattern(const std::string& text, Pattern& p, std::string& error) {
    const std::size_t slash = text.find_last_of('/');
    p.folder = slash == std::string::npos ? "." : text.substr(0, slash == 0 ? 1 : slash);
    const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    const std::size_t percent = file.find('%');
    std::size_t k = percent + 1;
    while (k < file.size() && std::isdigit(static_cast<unsigned char>(file[k]))) ++k;
    if (percent == std::string::npos || k >= file.size() || file[k] != 'd' || file.find('%', k) != std::string::npos) {
        error = "cannot read " + text + ": a pattern names its number once, as %d or %04d, in the file name";
        return false;
    }
    p.head = file.substr(0, percent);
    p.tail = file.substr(k + 1);
    return true;
}

bool matchesPattern(const std::string& name, const Pattern& p) {
    if (name.size() <= p.head.size() + p.tail.size()) return false;
    if (name.compare(0, p.head.size(), p.head) != 0) return false;
    if (name.compare(name.size() - p.tail.size(), p.tail.size(), p.tail) != 0) return false;
    for (std::size_t i = p.head.size(); i < name.size() - p.tail.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

class SequenceInput : public InputSource {
public:
    bool open(const InputRequest& request, bool isFolder, std::string& error) {
        const std::string& name = request.name;
        hold_ = request.hold;
        strict_ = request.strict;
        std::vector<std::string> entries;
        std::string folder;
        if (isFolder) {
            folder = name;
            if (!listFolder(folder, entries, error)) return false;
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [](const std::string& e) { return !hasPictureExtension(e); }),
                          entries.end());
        } else {
            Pattern p;
            if (!splitPattern(name, p, error)) return false;
            folder = p.folder;
            if (!listFolder(folder, entries, error)) return false;
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const std::string& e) { return !matchesPattern(e, p); }),
                          entries.end());
        }
        if (entries.empty()) {
            error = "cannot read " + name + ": " +
                    (isFolder ? "the folder holds no pictures (PNG, JPEG, BMP, TGA)" : "no file matches the pattern");
            return false;
        }
        std::sort(entries.begin(), entries.end(), naturalLess);
        const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
        for (const std::string& e : entries) files_.push_back(prefix + e);
        // The first picture that reads sets the size, and is read now so that
        // trouble is reported before any work starts.
        for (std::size_t k = 0; k < files_.size(); ++k) {
            if (loadPicture(files_[k], first_, error)) {
                firstIndex_ = k;
                break;
            }
            if (strict_ || k + 1 == files_.size()) {
                if (!strict_ && files_.size() > 1) error = "cannot read " + name + ": none of its pictures reads";
                return false;
            }
            skip(k, error);
        }
        width_ = first_.width;
        height_ = first_.height;
        // Strict: every picture is read once now, so that a bad one refuses the
        // render before a frame is written.
        Picture trial;
        for (std::size_t k = firstIndex_ + 1; strict_ && k < files_.size(); ++k)
            if (!loadPicture(files_[k], trial, error)) return false;
        return true;
    }

    long naturalFrames(double fps) const override { return static_cast<long>(files_.size()) * framesEach(fps); }

    long skipped() const override { return static_cast<long>(bad_.size()); }
    bool numbered() const override { return true; }

    Step frame(long index, double fps, Picture& picture, std::string& error) override {
        const std::size_t k = static_cast<std::size_t>(index / framesEach(fps)) % files_.size();
        if (index > 0 && k == shown_) return Step::SamePicture;
        shown_ = k;
        if (k == firstIndex_) {
            picture = first_;
            return Step::NewPicture;
        }
        if (bad_.count(k) && index > 0) return Step::SamePicture;
        if (bad_.count(k)) {
            // Unreadable pictures before the first good one: that one starts.
            picture = first_;
            return Step::NewPicture;
        }
        if (loadPicture(files_[k], picture, error)) return Step::NewPicture;
        if (strict_) return Step::Failed;
        skip(k, error);
        return Step::SamePicture;  // the picture before it stays
    }

private:
    long framesEach(double fps) const { return hold_ > 0 ? std::max(1L, std::lround(hold_ * fps)) : 1L; }

    void skip(std::size_t k, std::string& error) {
        bad_.insert(k);
        std::fprintf(stderr, "qivora-render: skipped %s (%s); the picture before it stays\n", files_[k].c_str(),
                     reasonOf(error).c_str());
        error.clear();
    }

    // "cannot read NAME: why" gives "why".
    static std::string reasonOf(const std::string& error) {
        const std::size_t colon = error.find(": ");
        return colon == std::string::npos ? error : error.substr(colon + 2);
    }

    double hold_ = 0;
    bool strict_ = false;
    std::size_t firstIndex_ = 0, shown_ = static_cast<std::size_t>(-1);
    std::set<std::size_t> bad_;
    Picture first_;
};

}  // namespace

std::unique_ptr<InputSource> openSequenceInput(const InputRequest& request, bool isFolder, std::string& error) {
    auto input = std::make_unique<SequenceInput>();
    if (!input->open(request, isFolder, error)) return nullptr;
    return input;
}

}  // namespace qrender
