#pragma once

#include "city/city_model.hpp"
#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <cstdint>
#include <span>
#include <vector>

// The labels of a flat-ground mesh, parallel to triangleList: its surfaces are roofs, its walls
// walls (triangleKinds).
std::vector<FaceLabel> flatGroundLabels(const Mesh& mesh);

// Where a building's floor lies: level at the ground height (a mesh over a flat ground), or on
// the feet of its walls, wherever they stand (a terrain mesh).
enum class FloorShape : std::uint8_t
{
    Level,
    OnFeet,
};

// The city model of a repaired mesh whose triangles carry `labels` (parallel to triangleList;
// quads are not read): every vertex at translate + scale * (its nearest integer point), vertices
// at one integer point made one, those no surface uses left out. A building is a set of roof and
// wall triangles joined through edges of exactly two triangles (buildings that meet at a corner or
// an edge stay apart), closed at its foot by floor polygons (faces without a roof above the ground
// are none; a sliver that rounding leaves with its corners on one line is removed by splitting the
// side across it): its open edges, all at `groundHeight`, reversed into rings, each hole in the
// smallest floor around it (where a ring climbs a crack that the mesh leaves open in a wall, the
// crack is closed by a fan of wall triangles, from each of its corners in turn until the shell
// passes the checks); with FloorShape::OnFeet the open edges stand anywhere, a floor not
// of one height is cut into triangles (city/floor_triangles), and any roof makes a building.
// Each building is checked (solidDefect); one that fails keeps its surfaces, marked not solid with
// the reason. Terrain triangles become the model's terrain; sides and bases are left out. Buildings
// come in the order of their first triangle, their surfaces roofs, walls, floors, each kind in the
// order of its points (the same whatever the order of the mesh's faces). The attributes but the
// point count are filled (see countFootprintPoints).
CityModel cityModelOf(const Mesh& mesh, std::span<const FaceLabel> labels, double groundHeight,
                      const Vector3& translate, double scale = 0.001,
                      FloorShape shape = FloorShape::Level);

// The mesh with its triangles in the order of its buildings (the triangles cityModelOf makes one
// building of, the buildings by their least vertex: x, then y, then z, the order of the
// buildings in a CityJSON file; each building's triangles in mesh order), then the triangles of
// no building: those neither roof nor wall, then the walls of groups without a roof;
// `buildingStarts` gets the first triangle of each building. The vertices and quads stay;
// triangleKindList and faceLabelList follow when they are parallel to triangleList.
Mesh groupedByBuilding(const Mesh& mesh, std::span<const FaceLabel> labels,
                       std::vector<std::size_t>& buildingStarts);

// The lower corner of the mesh's vertices, rounded down to whole multiples of `scale`: the
// translation of its city model.
Vector3 cityTranslate(const Mesh& mesh, double scale = 0.001);
