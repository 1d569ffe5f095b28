#pragma once

#include <cmath>

// Three doubles for points, normals, mass points and vertices.
struct Vector3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

constexpr Vector3 operator-(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

constexpr Vector3 operator*(const Vector3& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

constexpr Vector3& operator+=(Vector3& a, const Vector3& b)
{
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
    return a;
}

// Exact comparison with no tolerance: 0.0 equals -0.0, and a vector holding a NaN is unequal even
// to itself.
constexpr bool operator==(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Ordered by x, then y, then z: the order that sorts vertices by position.
constexpr bool positionLess(const Vector3& a, const Vector3& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

constexpr double dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Right-handed, so the order matters: (1,0,0) with (0,1,0) gives (0,0,1), swapped (0,0,-1).
constexpr Vector3 cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double length(const Vector3& a)
{
    return std::sqrt(dot(a, a));
}

// The horizontal part (x, y, 0).
constexpr Vector3 horizontal(const Vector3& a)
{
    return {a.x, a.y, 0.0};
}
