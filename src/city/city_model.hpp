#pragma once

#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The semantic surface type of a city model's surface.
enum class SurfaceKind : std::uint8_t
{
    Roof,
    Wall,
    Ground,
    Terrain,
};

// One planar surface: its outer ring, then its inner rings (holes), each a list of indices into
// CityModel::vertices without the first one repeated at the end. Seen from outside the solid, the
// outer ring runs counter-clockwise and the holes clockwise.
struct CitySurface
{
    std::vector<std::vector<std::int32_t>> rings;
    SurfaceKind kind = SurfaceKind::Roof;
};

// The figures a building is queried by, in the input's units (heights absolute, not above the
// ground).
struct BuildingAttributes
{
    double roofHeightMax = 0.0;
    double roofHeightMin = 0.0;
    double roofHeight70p = 0.0; // 70 % of the roof's area lies at or below it
    double groundHeight = 0.0;
    double footprintArea = 0.0; // the floor's area
    double volume = 0.0;        // enclosed by the shell; of the surfaces as given when not a solid
    std::size_t pointCount = 0; // raised points of the input over the footprint
};

// One building: the connected roof and wall faces of the mesh and the floor polygons that close
// them at the ground.
struct CityBuilding
{
    std::vector<CitySurface> surfaces;
    bool solid = false; // a valid solid; otherwise written as a multi-surface
    std::string defect; // why it is not a solid (also its attribute solidDefect); empty for one
    BuildingAttributes attributes;
    std::array<std::int64_t, 3> lowestCorner = {0, 0, 0}; // the least vertex, x then y then z
    std::array<std::int64_t, 3> boundsMin = {0, 0, 0};
    std::array<std::int64_t, 3> boundsMax = {0, 0, 0};
};

// A city model on integer vertices: a vertex (i, j, k) stands at translate + scale * (i, j, k).
// No two vertices are equal.
struct CityModel
{
    double scale = 0.001;
    Vector3 translate;
    std::vector<std::array<std::int64_t, 3>> vertices;
    std::vector<CityBuilding> buildings;
    std::vector<CitySurface> terrain; // the terrain's triangles, one surface each; may be empty
    bool pointsCounted = false;       // the buildings' point counts are known
};
