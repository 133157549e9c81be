// A face's roll from its landmarks. The eye line gives it while both eyes
// show; a head turned into profile hides one eye, and the detector's guess of
// where that eye is can be off by tens of degrees. The line from the eyes to
// the ear the head still shows does not depend on that guess, so the roll
// turns over to it as the eyes close up.
#pragma once

namespace fx {

// Eyes closer together than this many face heights show a face turned far
// enough that the eye line starts to give way to the eye-to-ear line...
inline constexpr float kProfileFrom = 0.2f;
// ...which alone gives the roll from this spacing on (a face in profile).
inline constexpr float kProfile = 0.1f;

// The roll of a face with the landmarks `lm` (eye with the smaller x, other
// eye, nose, mouth, ear: (x, y) pairs, y up) and the box height `faceHeight`,
// both as fractions of the picture; `aspect` is the picture's width over its
// height, so that both axes share one unit. Radians, counter-clockwise; the
// angle of the line from the first eye to the second on a face seen whole.
// False when the eyes fall in one point, which gives no line.
bool faceRoll(const float* lm, float faceHeight, float aspect, float& angle);

}  // namespace fx
