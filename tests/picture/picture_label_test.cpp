/*
 * Checks that the label shown for a picture can be turned back into what it stands for. Labels
 * come from the writing functions or are spelled out by hand, go through readPictureLabel together
 * with the base name, and the state, size, frame count and reason that come back are compared. A
 * note that is not exactly one of the known forms must come back as a failure.
 */
#include "picture/picture_label.h"

#include <gtest/gtest.h>

namespace {

using State = PictureLabel::State;

struct LabelCase {
    std::string label;
    State state;
    // Zero where the label does not tell: a still has a size and 0 frames, an animation has frames
    // and a size of 0 x 0.
    int width, height, frames;
    std::string reason;
};

void expectReads(const LabelCase& c) {
    const PictureLabel read = readPictureLabel("Image File", c.label);
    EXPECT_EQ(read.state, c.state) << c.label;
    EXPECT_EQ(read.width, c.width) << c.label;
    EXPECT_EQ(read.height, c.height) << c.label;
    EXPECT_EQ(read.frames, c.frames) << c.label;
    EXPECT_EQ(read.reason, c.reason) << c.label;
}

// What the plug-in writes is what a host shows, and reads back as it was meant.
TEST(PictureLabelTexts, WrittenLabelsReadBackAsTheirState) {
    const LabelCase cases[] = {
        {pictureLabelNone("Image File"), State::None, 0, 0, 0, ""},
        {pictureLabelLoading("Image File"), State::Loading, 0, 0, 0, ""},
        {pictureLabelShown("Image File", 640, 480), State::Shown, 640, 480, 0, ""},
        {pictureLabelAnimated("Image File", 12), State::Shown, 0, 0, 12, ""},
        {pictureLabelFailed("Image File", "not found"), State::Failed, 0, 0, 0, "not found"},
        {pictureLabelFailed("Image File", "cannot decode: bad png sig"), State::Failed, 0, 0, 0,
         "cannot decode: bad png sig"},
        // Reasons that look partly like the other notes stay reasons.
        {pictureLabelFailed("Image File", "too large (8000x8000)"), State::Failed, 0, 0, 0, "too large (8000x8000)"},
        {pictureLabelFailed("Image File", "GIF has no frames"), State::Failed, 0, 0, 0, "GIF has no frames"},
    };
    for (const LabelCase& c : cases) expectReads(c);
    // The exact texts are pinned as well, because the round trip above would still pass if writer
    // and reader changed together.
    EXPECT_EQ(pictureLabelNone("Image File"), "Image File");
    EXPECT_EQ(pictureLabelLoading("Image File"), "Image File (loading...)");
    EXPECT_EQ(pictureLabelShown("Image File", 640, 480), "Image File (640x480)");
    EXPECT_EQ(pictureLabelAnimated("Image File", 12), "Image File (GIF 12 frames)");
    EXPECT_EQ(pictureLabelFailed("Image File", "not found"), "Image File (not found)");
}

// Anything not exactly a size or a frame count is no picture shown.
TEST(PictureLabelTexts, NearMissesReadAsFailures) {
    // With the name and both brackets in place, the text between them becomes the reason, a
    // trailing blank included. Otherwise the whole label does. 99999999999 does not fit a 32-bit
    // int and must not wrap into a size.
    const LabelCase cases[] = {
        {"Image File (640x)", State::Failed, 0, 0, 0, "640x"},
        {"Image File (x480)", State::Failed, 0, 0, 0, "x480"},
        {"Image File (640x480 )", State::Failed, 0, 0, 0, "640x480 "},
        {"Image File (-640x480)", State::Failed, 0, 0, 0, "-640x480"},
        {"Image File (99999999999x1)", State::Failed, 0, 0, 0, "99999999999x1"},
        {"Image File (GIF frames)", State::Failed, 0, 0, 0, "GIF frames"},
        {"Image File (GIF 12x frames)", State::Failed, 0, 0, 0, "GIF 12x frames"},
        {"Image File ()", State::Failed, 0, 0, 0, ""},
        {"Image File (640x480", State::Failed, 0, 0, 0, "Image File (640x480"},
        {"Other (640x480)", State::Failed, 0, 0, 0, "Other (640x480)"},
        {"", State::Failed, 0, 0, 0, ""},
    };
    for (const LabelCase& c : cases) expectReads(c);
}

}  // namespace
