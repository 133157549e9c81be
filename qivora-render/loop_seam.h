// A clip that plays in a loop (a GIF, or --loop): its last frames fade into its
// first ones, so that the jump from the end back to the start moves the shapes
// by one frame's motion, as any other frame does, instead of a blink.
//
// The render runs `length` frames past the clip's end. The first `length`
// frames are held back; the clip starts at frame `length`, and its closing
// frames blend from the frames past the end into the held ones, arriving at
// the one just before the clip's first frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qrender {

class LoopSeam {
public:
    // A frame ready for the outputs, in the clip's order; false stops the render.
    using Emit = std::function<bool(const std::uint8_t* rgba)>;

    // frameBytes: one RGBA8 frame; length: frames the seam blends over, 0 for
    // none (every frame goes straight through).
    LoopSeam(std::size_t frameBytes, long length);

    // The next rendered frame.
    bool push(const std::uint8_t* rgba, const Emit& emit);
    // After the last frame: the blended closing frames. A render too short for
    // the seam (fewer than twice its length) comes out as rendered.
    bool flush(const Emit& emit);

private:
    std::size_t frameBytes_;
    long length_;
    std::vector<std::vector<std::uint8_t>> head_, tail_;  // tail_: a ring of the latest frames
    std::size_t tailStart_ = 0;                           // the oldest frame of a full ring
    std::vector<std::uint8_t> mixed_;
};

// How many frames the seam of a render of `frames` frames (0: length unknown)
// blends over at `fps`: about half a second, at most a quarter of the clip,
// and no more than a bounded amount of memory holds.
long loopSeamLength(long frames, double fps, std::size_t frameBytes);

}  // namespace qrender
