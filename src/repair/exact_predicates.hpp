#pragma once

#include "cloud/vector3.hpp"

// Orientation tests on doubles with the exact sign: a floating-point estimate where its error
// bound settles the sign, else the determinant computed exactly in expansion arithmetic. The
// coordinates are taken as the doubles they are; nothing is rounded.

// The sign of the determinant | a - c, b - c | in x and y: +1 when a, b, c run counter-clockwise
// seen from above, -1 when clockwise, 0 when they lie on one line.
int orient2d(double ax, double ay, double bx, double by, double cx, double cy);

// The sign of the determinant | a - d, b - d, c - d |: +1 when d lies below the plane through a,
// b, c seen so that they run counter-clockwise (on the side opposite their normal
// (b - a) x (c - a)), -1 above it, 0 on it.
int orient3d(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
