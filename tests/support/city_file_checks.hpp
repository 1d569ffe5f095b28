#pragma once

// Checks of a CityJSON file as a validator of city models makes them, written apart from the
// tool's own checks: on the file's integer vertices, every Solid's shell has each edge in exactly
// two faces, once in each direction, no face that repeats a vertex or has its corners on one
// line, a positive volume, and no two triangles that cross (repair/'s exact test).

#include "cloud/vector3.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

struct CityFileCheck
{
    std::size_t buildings = 0;
    std::size_t solids = 0;             // Solid geometries that pass every check
    std::size_t multiSurfaces = 0;      // the buildings written as no solid
    std::vector<std::string> faults;    // "building_7: an open edge", one per failing Solid
    bool repeatedVertex = false;        // two vertices of the file at one place
    std::vector<Vector3> worldVertices; // the vertices through the transform
};

// Checks the CityJSON object `city` (a whole file, or one CityJSONFeature with `transform` the
// stream's first line's).
CityFileCheck checkCityFile(const nlohmann::json& city, const nlohmann::json& transform);
