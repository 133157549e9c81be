// Numbered pictures: every picture of a folder, or the files that match a
// pattern such as shots/img_%04d.png, in the order of their numbers, one
// picture a frame, looped when the render is longer.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "tools/render/input_source.h"
#include "tools/render/picture_file.h"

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
    bool open(const std::string& name, bool isFolder, std::string& error) {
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
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const std::string& e : entries) files_.push_back(prefix + e);
        // The first picture sets the size, and is read now so that a bad one is
        // reported before any work starts.
        if (!loadPicture(files_[0], first_, error)) return false;
        width_ = first_.width;
        height_ = first_.height;
        return true;
    }

    long naturalFrames(double) const override { return static_cast<long>(files_.size()); }

    Step frame(long index, double, Picture& picture, std::string& error) override {
        const std::size_t k = static_cast<std::size_t>(index) % files_.size();
        if (files_.size() == 1 && index > 0) return Step::SamePicture;
        if (k == 0 && !first_.rgba.empty()) {
            picture = first_;
            return Step::NewPicture;
        }
        if (!loadPicture(files_[k], picture, error)) return Step::Failed;
        return Step::NewPicture;
    }

private:
    Picture first_;
};

}  // namespace

std::unique_ptr<InputSource> openSequenceInput(const std::string& name, bool isFolder, std::string& error) {
    auto input = std::make_unique<SequenceInput>();
    if (!input->open(name, isFolder, error)) return nullptr;
    return input;
}

}  // namespace qrender
