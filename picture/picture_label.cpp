/*
 * Writes a picture's state into a parameter's display name and parses such a name back. The
 * writers that have a note to add go through withNote, which puts it in brackets. readPictureLabel
 * strips name and brackets again and tries the note as the loading text, a size and a frame count
 * in turn; what fits none of these is a failure reason.
 */
#include "picture/picture_label.h"

namespace {

constexpr const char* kLoading = "loading...";

std::string withNote(const std::string& name, const std::string& note) { return name + " (" + note + ")"; }

// True when `text` is exactly the decimal number at its start, up to `end`
// (or to its end); the number goes to `value`.
bool readCount(const std::string& text, std::size_t begin, std::size_t end, int& value) {
    // Nine digits at most keep the value within a 32-bit int: 999999999 fits, ten digits might
    // not.
    if (begin >= end || end > text.size() || end - begin > 9) return false;
    value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string pictureLabelNone(const std::string& name) { return name; }

std::string pictureLabelLoading(const std::string& name) { return withNote(name, kLoading); }

std::string pictureLabelShown(const std::string& name, int width, int height) {
    return withNote(name, std::to_string(width) + "x" + std::to_string(height));
}

std::string pictureLabelAnimated(const std::string& name, int frames) {
    return withNote(name, "GIF " + std::to_string(frames) + " frames");
}

std::string pictureLabelFailed(const std::string& name, const std::string& reason) { return withNote(name, reason); }

PictureLabel readPictureLabel(const std::string& name, const std::string& label) {
    PictureLabel read;
    if (label == name) return read;
    const std::string open = name + " (";
    if (label.size() <= open.size() || label.compare(0, open.size(), open) != 0 || label.back() != ')') {
        read.state = PictureLabel::State::Failed;
        read.reason = label;
        return read;
    }
    const std::string note = label.substr(open.size(), label.size() - open.size() - 1);
    if (note == kLoading) {
        read.state = PictureLabel::State::Loading;
        return read;
    }
    read.state = PictureLabel::State::Shown;
    const std::size_t x = note.find('x');
    if (x != std::string::npos && readCount(note, 0, x, read.width) && readCount(note, x + 1, note.size(), read.height))
        return read;
    // A failed try can leave numbers behind, since readCount writes as it goes: 640xabc sets the
    // width before the height fails.
    read.width = read.height = 0;
    const std::string gif = "GIF ", frames = " frames";
    // "GIF 12 frames" is 13 characters, 11 of them fixed, so the count is read from position 4 up
    // to, not including, 6.
    if (note.size() > gif.size() + frames.size() && note.compare(0, gif.size(), gif) == 0 &&
        note.compare(note.size() - frames.size(), frames.size(), frames) == 0 &&
        readCount(note, gif.size(), note.size() - frames.size(), read.frames))
        return read;
    read.frames = 0;
    read.state = PictureLabel::State::Failed;
    read.reason = note;
    return read;
}
