// The detector's small copy of the input: drawn upright and opaque into the
// capture's own target, then read back through one pixel-pack buffer and one
// fence that is asked once a frame and never waited on.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/draw_helper.h"
#include "fx/face/capture_size.h"
#include "fx/gl_resources.h"
#include "fx/shader_program.h"

namespace fx {

class FrameCapture {
public:
    // Unsignalled polls after which a read-back is given up (about four
    // seconds at 60 frames a second).
    static constexpr int kMaxUnsignalledPolls = 240;

    // Builds the "face_capture" program and makes the pack buffer.
    bool init();
    // Deletes every OpenGL object the capture made; safe to call twice.
    void release();

    // Draws the input's used part (`maxU`, `maxV`: a picture of
    // `pictureWidth` x `pictureHeight` pixels) at `size` into the capture
    // target, each capture pixel the mean of its footprint (captureTaps),
    // top row first in memory order, transparency shown on mid grey. False,
    // with nothing drawn or bound, when the target cannot be made. Leaves
    // the target bound, its viewport set and the program in use.
    bool draw(DrawHelper& drawHelper, std::uint32_t inputTexture, float maxU, float maxV, int pictureWidth,
              int pictureHeight, CaptureSize size);
    // Reads the drawn capture into `pixels` at once (waits for the GPU).
    void readNow(std::vector<std::uint8_t>& pixels);
    // Has the GPU begin drawing the capture now rather than at the host's
    // next flush.
    void flushDrawing();
    // Starts the read-back of the drawn capture (in this frame or a later
    // one: the capture's target is bound for reading, and the read binding
    // put back) and has the GPU begin it now.
    void startReadBack();

    enum class Poll { Idle, Waiting, Ready, Abandoned };
    // Asks the read-back in flight once, with a zero timeout. After Ready
    // the pixels may be mapped.
    Poll poll();
    // The finished read-back's width x height x 4 bytes, or null when the
    // buffer cannot be mapped; valid until unmapPixels.
    const std::uint8_t* mapPixels();
    void unmapPixels();

    bool readBackInFlight() const { return fence != nullptr; }
    CaptureSize size() const { return captured; }

private:
    // Deletes the read-back's fence and starts the poll count again.
    void dropFence();

    ShaderProgram program;
    RenderTarget target;
    std::uint32_t pbo = 0;
    std::int64_t pboBytes = 0;
    void* fence = nullptr;  // the read-back's GLsync; null when none is in flight
    bool mapped = false;    // the last mapPixels succeeded
    CaptureSize captured;
    int pollCount = 0;
};

// One more unsignalled poll: true when that makes `pollCount` give up the
// read-back (and resets it).
bool abandonAfterUnsignalledPoll(int& pollCount);

}  // namespace fx
