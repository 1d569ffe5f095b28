#pragma once

#include "cloud/coordinate_system.hpp"
#include "cloud/vector3.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// The points of one input file as its reader found them, before any preparation: positions in
// the file's own frame (scale and offset applied, in double precision), and what else the format
// carried. Entry i of every non-empty list belongs to position i; positions keep file order.
struct RawPoints
{
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;      // empty when the file has no normals
    std::vector<std::uint8_t> classes; // empty when the file has no classification
    std::size_t withheldDropped = 0;   // points flagged withheld, left out by the reader
    // Records that held no finite point and were left out: non-blank lines of a text file that
    // are not a point, vertices of a PLY file with a coordinate or normal that is not finite.
    std::size_t skippedPoints = 0;
    long firstSkippedLine = 0; // 1-based line of the first of them in a text file, else 0
    CoordinateSystem crs;      // what the file says its coordinates are in; unknown for most
};
