#include "fx/face/capture_balance.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A picture of vertical stripes (some detail) in `blue`, `green`, `red`
// means, with Gaussian noise of `sigma` levels.
std::vector<std::uint8_t> picture(float blue, float green, float red, float sigma, int width = 64, int height = 48) {
    std::vector<std::uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, sigma > 0 ? sigma : 1.0f);
    const float mean[3] = {blue, green, red};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const float stripe = (x / 8) % 2 ? 1.2f : 0.8f;
                const float v = mean[c] * stripe + (sigma > 0 ? noise(random) : 0.0f);
                bgr[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::lround(std::fmin(255.0f, std::fmax(0.0f, v))));
            }
    return bgr;
}

float channelMean(const std::vector<std::uint8_t>& bgr, int c) {
    double sum = 0;
    for (size_t i = static_cast<size_t>(c); i < bgr.size(); i += 3) sum += bgr[i];
    return static_cast<float>(sum / static_cast<double>(bgr.size() / 3));
}

TEST(CaptureBalance, EvensOutStageLightAndLeavesDaylightAlone) {
    struct Case {
        const char* name;
        float blue, green, red, sigma;
        bool changed, denoised;
    };
    const Case cases[] = {
        {"daylight", 100, 110, 120, 0, false, false},
        {"warm room", 80, 100, 125, 0, false, false},  // a cast within what photos have
        {"red stage light", 25, 12, 100, 0, true, false},
        {"blue stage light", 100, 30, 15, 0, true, false},
        {"dim room", 20, 22, 25, 0, true, false},
        {"dim room with sensor noise", 25, 27, 30, 6, true, true},
        {"bright and noisy", 110, 110, 110, 2, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::uint8_t> bgr = picture(k.blue, k.green, k.red, k.sigma);
        const fx::CaptureBalance b = fx::measureBalance(bgr.data(), 64, 48);
        EXPECT_EQ(b.denoise, k.denoised);
        const bool changed = b.gain[0] != 1.0f || b.gain[1] != 1.0f || b.gain[2] != 1.0f;
        EXPECT_EQ(changed, k.changed) << b.gain[0] << " " << b.gain[1] << " " << b.gain[2];
        fx::applyBalance(b, bgr.data(), 64, 48);
        const float m[3] = {channelMean(bgr, 0), channelMean(bgr, 1), channelMean(bgr, 2)};
        const float level = (m[0] + m[1] + m[2]) / 3;
        // Balanced: a cast of 4 to 8 times comes out within 1.6 (the
        // tolerated cast is kept), and the picture lit at least dimly.
        for (float v : m) EXPECT_LT(std::fabs(std::log(v / level)), std::log(1.6f)) << v << " of " << level;
        EXPECT_GT(level, 55.0f);
    }
}

TEST(CaptureBalance, BlurTakesTheNoiseDownAndKeepsTheLevel) {
    std::vector<std::uint8_t> flat(32 * 16 * 3, 0);
    std::mt19937 random(3);
    for (std::uint8_t& v : flat) v = static_cast<std::uint8_t>(100 + random() % 21 - 10);
    auto spread = [](const std::vector<std::uint8_t>& bgr) {
        double sum = 0, squares = 0;
        for (std::uint8_t v : bgr) {
            sum += v;
            squares += double(v) * v;
        }
        const double n = static_cast<double>(bgr.size()), mean = sum / n;
        return std::sqrt(squares / n - mean * mean);
    };
    const double before = spread(flat);
    fx::CaptureBalance b;
    b.denoise = true;
    fx::applyBalance(b, flat.data(), 32, 16);
    EXPECT_LT(spread(flat), 0.5 * before);
    EXPECT_NEAR(channelMean(flat, 1), 100.0f, 1.0f);

    // A dim picture blurred and lifted four times: the lifted levels keep the
    // finer steps of the blurred sums (about a quarter of them multiples of
    // four), not the bytes' steps of four that a lift after the blur gives.
    std::vector<std::uint8_t> dim(32 * 16 * 3, 0);
    for (std::uint8_t& v : dim) v = static_cast<std::uint8_t>(15 + random() % 9 - 4);
    b.gain[0] = b.gain[1] = b.gain[2] = 4.0f;
    fx::applyBalance(b, dim.data(), 32, 16);
    const auto fours = std::count_if(dim.begin(), dim.end(), [](std::uint8_t v) { return v % 4 == 0; });
    EXPECT_LT(static_cast<double>(fours), 0.4 * static_cast<double>(dim.size()));
    EXPECT_NEAR(channelMean(dim, 1), 60.0f, 1.5f);
}

TEST(CaptureBalance, TinyAndEmptyPicturesAreLeftAsTheyAre) {
    for (const auto& size : {std::pair<int, int>{0, 0}, {1, 1}, {2, 5}, {5, 0}}) {
        std::vector<std::uint8_t> bgr(static_cast<size_t>(size.first) * size.second * 3 + 1, 9);
        const fx::CaptureBalance b = fx::measureBalance(bgr.data(), size.first, size.second);
        EXPECT_FALSE(b.denoise);
        EXPECT_EQ(b.gain[1], 1.0f);
        fx::applyBalance(b, bgr.data(), size.first, size.second);
        for (std::uint8_t v : bgr) EXPECT_EQ(v, 9);
    }
}

}  // namespace
