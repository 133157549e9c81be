// The "Image File" parameter's display name tells the host what became of the
// chosen picture: FFGL gives a plug-in no other way to report a parameter's
// state, and a host reads display names (with an event when one changes). The
// label's texts are defined here only, for the plug-in that writes them and
// for a host (qivora-render) that reads them back.
#pragma once

#include <string>

// "NAME": no picture chosen. "NAME (loading...)": loading or uploading.
// "NAME (WxH)": shown. "NAME (GIF N frames)": an animation shown.
// "NAME (REASON)": failed.
std::string pictureLabelNone(const std::string& name);
std::string pictureLabelLoading(const std::string& name);
std::string pictureLabelShown(const std::string& name, int width, int height);
std::string pictureLabelAnimated(const std::string& name, int frames);
std::string pictureLabelFailed(const std::string& name, const std::string& reason);

struct PictureLabel {
    enum class State { None, Loading, Shown, Failed };
    State state = State::None;
    int width = 0, height = 0;  // a still's size
    int frames = 0;             // an animation's frame count (size unknown)
    std::string reason;         // why it failed
};

// Reads a label written by the functions above for parameter `name`. A label
// that is not of that parameter's form reads as failed, with the whole label
// as its reason.
PictureLabel readPictureLabel(const std::string& name, const std::string& label);
