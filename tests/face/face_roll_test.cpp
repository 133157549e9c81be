// A face's roll: the eye line while both eyes show, the line from the eyes to
// the ear in profile, where the hidden eye is only the detector's guess.
#include "fx/face/face_roll.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kToMouth = 0.1f;  // from the eyes' middle down to the mouth, of the picture's height

float radians(float degrees) { return degrees * kPi / 180.0f; }

// Landmarks (y up, square picture) of a face whose eyes are `spacing` times
// their middle's distance to the mouth apart, with their line at
// `eyeDegrees`, and whose ear lies `earSide` (+1 right, -1 left of the eyes)
// at `earDegrees` (the angle of the line through the eyes' middle and the ear).
struct Face {
    float lm[10];
    Face(float spacing, float eyeDegrees, float earSide, float earDegrees) {
        const float cx = 0.5f, cy = 0.5f, half = 0.5f * spacing * kToMouth;
        const float e = radians(eyeDegrees), r = radians(earDegrees);
        lm[0] = cx - half * std::cos(e);
        lm[1] = cy - half * std::sin(e);
        lm[2] = cx + half * std::cos(e);
        lm[3] = cy + half * std::sin(e);
        lm[4] = cx - 0.2f * kToMouth * earSide;  // the nose, towards the side the head turned to
        lm[5] = cy - 0.5f * kToMouth;
        lm[6] = cx;
        lm[7] = cy - kToMouth;
        lm[8] = cx + earSide * kToMouth * std::cos(r);
        lm[9] = cy + earSide * kToMouth * std::sin(r);
    }
};

TEST(FaceRoll, TheEyeLineWhileBothEyesShowTheEarLineInProfile) {
    struct Case {
        const char* what;
        float spacing, eyeDegrees, earSide, earDegrees;
        float expected;
    } cases[] = {
        {"a face seen whole, level, its ear anywhere", 0.9f, 0.0f, 1.0f, -30.0f, 0.0f},
        {"a face seen whole, leaning", 0.9f, 30.0f, -1.0f, 0.0f, 30.0f},
        {"just before the eyes start to give way", 0.56f, 12.0f, 1.0f, -8.0f, 12.0f},
        {"in profile looking left: the eyes' guessed line is off", 0.25f, 25.0f, 1.0f, 0.0f, 0.0f},
        {"in profile looking right", 0.25f, -25.0f, -1.0f, 0.0f, 0.0f},
        {"in profile, leaning", 0.28f, -10.0f, 1.0f, 20.0f, 20.0f},
        {"in profile, leaning the other way, looking right", 0.28f, 10.0f, -1.0f, -20.0f, -20.0f},
        {"half way into profile: half way between the lines", 0.425f, 10.0f, 1.0f, 0.0f, 5.0f},
        {"upside down in profile: the shorter way between the lines", 0.25f, 170.0f, -1.0f, -170.0f, -170.0f},
    };
    for (const Case& c : cases) {
        const Face f(c.spacing, c.eyeDegrees, c.earSide, c.earDegrees);
        float angle = 0;
        ASSERT_TRUE(fx::faceRoll(f.lm, 1.0f, angle)) << c.what;
        EXPECT_NEAR(std::remainder(angle - radians(c.expected), 2 * kPi), 0.0f, radians(0.05f)) << c.what;
    }
}

TEST(FaceRoll, MeasuredInPixelsOfAWidePicture) {
    // A face across a 16:9 picture, as fractions: x counts 16/9 more.
    Face f(0.9f, 0.0f, 1.0f, 0.0f);
    const float aspect = 16.0f / 9.0f;
    for (int k = 0; k < 5; ++k) f.lm[2 * k] = 0.5f + (f.lm[2 * k] - 0.5f) / aspect;
    f.lm[3] += 0.1f * kToMouth;  // the second eye raised: 0.1 up per 0.9 across, in pixels
    float angle = 0;
    ASSERT_TRUE(fx::faceRoll(f.lm, aspect, angle));
    EXPECT_NEAR(angle, std::atan2(0.1f, 0.9f), 1e-4f);
}

TEST(FaceRoll, EyesInOnePointGiveNoRoll) {
    Face f(0.25f, 0.0f, 1.0f, 0.0f);
    f.lm[2] = f.lm[0];
    f.lm[3] = f.lm[1];
    float angle = 1.0f;
    EXPECT_FALSE(fx::faceRoll(f.lm, 1.0f, angle));
}

}  // namespace
