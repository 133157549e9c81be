// Tells a new shot from the same shot moved, lit differently or noisy, from
// the captured pictures alone: a coarse grey thumbnail of each capture,
// brought to zero mean and unit spread so that a flash, a strobe or a fade
// of the light changes little, compared with the previous capture's.
#pragma once

#include <array>
#include <cstdint>

namespace fx {

// A capture seen through a coarse grid.
struct ShotThumbnail {
    static constexpr int kColumns = 32, kRows = 18;
    // Cells by which two captures may lie apart and still show one shot.
    static constexpr int kMaxShift = 2;
    // Grey of each cell, row by row, in standard deviations from the mean.
    std::array<float, kColumns * kRows> cells{};
    // The spread of the cells' grey levels before normalising: near 0 for a
    // black or evenly lit frame, which shows no shot at all.
    float spread = 0;
};

// Fills `out` from an RGBA picture of `width` x `height` pixels.
void makeShotThumbnail(const std::uint8_t* rgba, int width, int height, ShotThumbnail& out);

// Mean absolute difference of two thumbnails' cells, at the best of the
// shifts up to kMaxShift cells either way: near 0 for the same shot, also
// when it moved, about 1 for unrelated pictures.
float shotDistance(const ShotThumbnail& a, const ShotThumbnail& b);

// What one detection pass's picture says about the shot.
struct ShotReport {
    bool newShot = false;  // another shot than the picture before
    float distance = 0;    // to that picture (shotDistance), for tuning
};

// Follows the captures of one tracker, one at a time; allocates nothing.
class ShotWatch {
public:
    // Grey-level spread below which a picture is taken as showing no shot
    // (black, or one flat colour): it is neither a cut nor a reference.
    static constexpr float kFlatSpread = 3.0f;
    // Distances above this are a new shot. Measured when it was set: the
    // motion benchmark's pans, zoom, strobes and light ramp stay below 0.1,
    // a whip pan of half a capture a second about 0.31 at worst; its cuts
    // give 0.65 (a group photo at the same framing) and 0.92.
    static constexpr float kCutDistance = 0.45f;

    // Whether `rgba` shows another shot than the latest picture that showed
    // one. The first picture is no cut.
    ShotReport observe(const std::uint8_t* rgba, int width, int height);

private:
    ShotThumbnail reference, latest;
    bool hasReference = false;
};

}  // namespace fx
