#include "fx/face/capture_balance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fx {

namespace {

// A dim picture is lifted towards this mean level (of 255), by at most
// kMaxLift: further, the lift would show more noise than picture.
constexpr float kLiftTo = 60.0f;
constexpr float kMaxLift = 4.0f;
// A channel's mean may differ from the others' by this factor before it is
// balanced (daylight photos, warm rooms); beyond it, only the excess is
// taken out, by at most kMaxChannelGain. Stage light is far beyond it.
constexpr float kTolerance = 1.4f;
constexpr float kMaxChannelGain = 4.0f;
// Noise worth blurring away: the median second difference across the green
// channel at this fraction of the mean level or more (a clean photo has
// about 0.03, a dim room's sensor 0.2).
constexpr float kNoisyFraction = 0.1f;
// The widest picture blurred (the capture's longest side): its two rows of
// scratch live on the stack.
constexpr int kMaxDenoiseWidth = 1024;

// The median of |2 g(x) - g(x - 1) - g(x + 1)| on every second pixel of
// every second row.
int noiseMedian(const std::uint8_t* bgr, int width, int height) {
    int histogram[766] = {};
    int counted = 0;
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* row = bgr + static_cast<size_t>(y) * static_cast<size_t>(width) * 3 + 1;
        for (int x = 1; x + 1 < width; x += 2, ++counted)
            ++histogram[std::abs(2 * row[x * 3] - row[x * 3 - 3] - row[x * 3 + 3])];
    }
    int median = 0;
    for (int seen = histogram[0]; median < 765 && seen * 2 < counted;) seen += histogram[++median];
    return median;
}

}  // namespace

CaptureBalance measureBalance(const std::uint8_t* bgr, int width, int height) {
    CaptureBalance b;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (width < 3 || height < 1) return b;
    std::uint64_t sum[3] = {0, 0, 0};
    const std::uint8_t* p = bgr;
    for (size_t i = 0; i < pixels; ++i, p += 3) {
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
    }
    float mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = std::max(1.0f, static_cast<float>(sum[c]) / static_cast<float>(pixels));
    const float level = (mean[0] + mean[1] + mean[2]) / 3.0f;
    const float lift = std::clamp(kLiftTo / level, 1.0f, kMaxLift);
    for (int c = 0; c < 3; ++c) {
        const float off = level / mean[c];
        const float excess = off > kTolerance ? off / kTolerance : off < 1.0f / kTolerance ? off * kTolerance : 1.0f;
        b.gain[c] = lift * std::clamp(excess, 1.0f / kMaxChannelGain, kMaxChannelGain);
    }
    b.denoise = static_cast<float>(noiseMedian(bgr, width, height)) >= kNoisyFraction * level;
    return b;
}

void applyBalance(const CaptureBalance& balance, std::uint8_t* bgr, int width, int height) {
    if (width < 1 || height < 1) return;
    const size_t stride = static_cast<size_t>(width) * 3;
    if (balance.denoise && width <= kMaxDenoiseWidth) {
        // A 1-2-1 blur each way (noise down to about 0.38 of itself), with
        // the gains: a dim picture's blurred sums hold finer steps than its
        // bytes, which a gain after the blur would spread back apart. The
        // rows above and at the one written are kept aside, as rows are
        // written in place.
        const float scale[3] = {balance.gain[0] / 16.0f, balance.gain[1] / 16.0f, balance.gain[2] / 16.0f};
        std::uint8_t rows[2][kMaxDenoiseWidth * 3];
        std::uint8_t* above = rows[0];
        std::uint8_t* current = rows[1];
        std::copy(bgr, bgr + stride, above);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = bgr + static_cast<size_t>(y) * stride;
            std::copy(row, row + stride, current);
            const std::uint8_t* below = y + 1 < height ? row + stride : current;
            auto column = [&](size_t i) { return above[i] + 2 * current[i] + below[i]; };
            for (int x = 0; x < width; ++x) {
                const size_t l = static_cast<size_t>(x > 0 ? x - 1 : 0) * 3;
                const size_t m = static_cast<size_t>(x) * 3;
                const size_t r = static_cast<size_t>(x + 1 < width ? x + 1 : x) * 3;
                for (size_t c = 0; c < 3; ++c) {
                    const int sum = column(l + c) + 2 * column(m + c) + column(r + c);
                    row[m + c] = static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(sum) * scale[c] + 0.5f));
                }
            }
            std::swap(above, current);
        }
        return;
    }
    if (balance.gain[0] == 1.0f && balance.gain[1] == 1.0f && balance.gain[2] == 1.0f) return;
    std::uint8_t table[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            table[c][v] = static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(v) * balance.gain[c] + 0.5f));
    const size_t bytes = stride * static_cast<size_t>(height);
    for (size_t i = 0; i < bytes; i += 3) {
        bgr[i] = table[0][bgr[i]];
        bgr[i + 1] = table[1][bgr[i + 1]];
        bgr[i + 2] = table[2][bgr[i + 2]];
    }
}

}  // namespace fx
