#pragma once

#include "cloud/vector3.hpp"

// A point on the surface (or on a wall) with its unit normal, world coordinates.
struct HermiteSample
{
    Vector3 position;
    Vector3 normal;
};
