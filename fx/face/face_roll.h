// A face's roll from its landmarks. The eye line gives it while both eyes
// show; a head turned into profile hides one eye, and the detector's guess of
// where that eye is can be off by tens of degrees. The line from the eyes to
// the ear the head still shows does not depend on that guess, so the roll
// turns over to it as the eyes close up.
#pragma once

namespace fx {

// Eyes closer together than this share of their middle's distance to the
// mouth show a face turned far enough that the eye line starts to give way
// to the eye-to-ear line (a face seen whole has them 0.8 to 1.0 apart, one
// turned three quarters about 0.7)...
inline constexpr float kProfileFrom = 0.55f;
// ...which alone gives the roll from this spacing on (a face in profile,
// about 0.25). Measured on the landmarks alone, so a box drawn larger or
// smaller for the same face does not move it.
inline constexpr float kProfile = 0.3f;

// The roll of a face with the landmarks `lm` (eye with the smaller x, other
// eye, nose, mouth, ear: (x, y) pairs, y up, as fractions of the picture);
// `aspect` is the picture's width over its height, so that both axes share
// one unit. Radians, counter-clockwise; the angle of the line from the first
// eye to the second on a face seen whole. False when the eyes fall in one
// point, which gives no line.
bool faceRoll(const float* lm, float aspect, float& angle);

}  // namespace fx
