// The turning convention shared by turned images and collision tests: angles
// are degrees, counter-clockwise on the screen, and become radians with this
// value of pi.
#pragma once

namespace velm {

constexpr double kPi = 3.141592653589;

inline double DegreesToRadians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace velm
