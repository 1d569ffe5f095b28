#pragma once

#include "cloud/raw_points.hpp"
#include "io/errors.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// Reads a PLY file (ascii, binary_little_endian or binary_big_endian, version 1.0) into
// `points`. The element "vertex" must have the scalar properties x, y and z, of any numeric type;
// its optional nx, ny and nz (all three) give the normals, and its optional classification
// property (named classification, class or scalar_Classification) the classes: a value outside
// 0 to 255 becomes class 0. Every other property and element is skipped by its declared type,
// lists included; elements after the vertices are not read. A vertex with a coordinate or
// normal that is not finite is left out and counted in skippedPoints. Throws InputError for a
// file that cannot be read, a header it cannot follow, a missing vertex element or coordinate,
// a value that is not a number and a file that ends before its vertices do.
void readPly(RawPoints& points, const std::filesystem::path& path);

// The same for a whole PLY file held in memory; `name` is the file named in errors.
void readPlyBytes(RawPoints& points, std::string_view bytes, const std::string& name);
