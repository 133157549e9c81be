// How big the detector's copy of a frame is and how often one is taken.
#pragma once

namespace fx {

struct CaptureSize {
    int width = 0;
    int height = 0;
};

// Width over height of the picture; 16/9 when either side is not positive.
float pictureAspect(int width, int height);

// The capture keeps the picture's aspect within a pixel: its long side is
// `detectSize` clamped to 64..1024, both sides are even and the short side
// is never below 32.
CaptureSize captureSize(int detectSize, float aspect);

// Bilinear samples a capture pixel takes along a side of `pictureSide`
// pixels drawn into `captureSide`: enough to cover its footprint, two
// picture pixels a sample (one where the capture is at least half the
// picture's size), at most kMaxCaptureTaps, which covers a 1080p picture's
// 4x reduction to 480 wide. A single sample would see a quarter of that
// footprint: fine detail aliased, and a dark room's sensor noise at twice
// the level the whole footprint leaves.
constexpr int kMaxCaptureTaps = 2;
int captureTaps(int pictureSide, int captureSide);

// Seconds between captures at `detectRate` a second; one second when the
// rate is 1 or less.
float captureInterval(float detectRate);

}  // namespace fx
