#pragma once

#include "cloud/vector3.hpp"

// Whether two triangles pass through each other, decided exactly on the doubles given (orientation
// predicates, no tolerance). They cross when their intersection holds a point inside both (away
// from their borders): in different planes, a segment of positive length along which each passes
// through the other; in one plane, an overlap of positive area. Triangles that only touch (share
// a corner or a side, or meet where a corner or side of one lies on the other) do not cross.
// A triangle whose corners lie on one line crosses nothing.
bool trianglesCross(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                    const Vector3& q, const Vector3& r);

// Whether two triangles have any point in common (touching counts), decided exactly. A triangle
// whose corners lie on one line meets nothing.
bool trianglesMeet(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                   const Vector3& q, const Vector3& r);

// Whether the two triangles seen from above lie farther than `distance` apart across the line of
// one of their sides (floating point, with room for its rounding): a quick sign that they are
// apart, for faces of a mesh of 2.5D scenes beside each other.
bool apartFromAbove(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                    const Vector3& q, const Vector3& r, double distance);

// Whether the corners of (p, q, r) all lie farther than `distance` on one side of the plane of
// (a, b, c) (floating point, with room for its rounding): a quick sign that they are apart.
bool clearOfPlane(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                  const Vector3& q, const Vector3& r, double distance);

// Whether some axis parts the two triangles by more than `distance` (floating point, with room for
// its rounding): the normal of a side within the plane of its triangle, or the cross product of
// a side of each. A quick sign that they are apart where the planes and the view from above do
// not tell: faces in one upright plane (walls stacked in one strip), faces that come near only
// at skew sides.
bool apartAlongSides(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                     const Vector3& q, const Vector3& r, double distance);

// The distance between two triangles (floating point): 0 when they meet, else the least distance
// between a corner of one and the other, or between two of their sides.
double triangleDistance(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                        const Vector3& q, const Vector3& r);

// The length of the segment that two crossing triangles have in common, computed in floating point
// (0 when they lie in one plane or do not cross).
double crossingLength(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                      const Vector3& q, const Vector3& r);

// Whether the corners of a triangle lie on one line (exactly).
bool isCollinear(const Vector3& a, const Vector3& b, const Vector3& c);
