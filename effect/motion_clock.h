// The effect's motion clock runs for days on an installation. It is kept in
// double precision, and every motion reduces its own angle or cycle in double
// precision before going to floats, so that a frame's step still moves
// things after hundreds of hours.
#pragma once

#include <cmath>

namespace moravelle {

constexpr double kTwoPiD = 6.283185307179586;

// rate x t reduced to less than one turn (radians), for sin and cos.
inline float turnOf(double t, double rate) { return static_cast<float>(std::fmod(rate * t, kTwoPiD)); }

// rate x t + offset reduced to 0..1: the fraction of the current cycle.
inline float cycleFraction(double t, double rate, double offset) {
    const double c = rate * t + offset;
    return static_cast<float>(c - std::floor(c));
}

// The shader's uTime: the clock wrapped at 256 whole turns, so that any
// sin or cos of a whole multiple of uTime goes on without a jump, with the
// precision of a float near 1600 s.
constexpr double kShaderTimeWrap = 256.0 * kTwoPiD;
inline float shaderTime(double t) { return static_cast<float>(std::fmod(t, kShaderTimeWrap)); }

}  // namespace moravelle
