#pragma once

#include "cloud/vector3.hpp"
#include "formats/mesh_georeference.hpp"
#include "io/atomic_file.hpp" // OutputError
#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include <filesystem>
#include <span>
#include <string>

// Formats the mesh as binary glTF 2.0 (GLB). One mesh with up to two primitives, each with its
// own material: "roof" for the raised surfaces (the surface triangles and the quads split in
// two), "wall" for the walls (see triangleKinds); a kind without triangles gets no primitive. A
// terrain mesh (one face label per triangle) has instead one primitive and material per label
// with triangles, in label order, named for it: terrain, roof, wall, side, base.
// Each primitive has float POSITION (vertex minus `offset`) and a unit per-vertex NORMAL (the
// area-weighted mean of the faces sharing the vertex, split at creases: see buildShadedPrimitives
// in mesh/shading_groups.hpp), interleaved in one buffer view, and uint32 indices; its vertices
// are numbered in the order its faces, in mesh order, first use them.
// Node 0 turns the input's z-up frame into glTF's y-up one (a rotation of -90 degrees about x);
// its child, node 1, carries the mesh. The positions stay local, small enough for the floats of
// every viewer: `asset.extras` holds "offset" [x, y, z] (doubles, in the input's axes: x east,
// y north, z up), so that a position plus the offset gives the input's coordinates, and, when
// the system is known, "crs" (its crsLabel), "crs_wkt" (when it has a WKT) and "crs_vertical"
// ("EPSG:N" of its vertical part). With `georeference.glbTranslation` node 1 also has the offset
// as its translation, so that the node transform itself takes the positions back; viewers that
// compose it in floats then lose the precision the offset keeps. Throws OutputError (with an
// empty file name) when the file would pass the format's 4 GiB limit.
// With buildingStarts (ascending first triangles of the buildings, as groupedByBuilding gives
// them) node 0 has one child a building instead, node and mesh named "building_N" (N from 1),
// with its faces up to the next start (the last building's up to the first triangle that is no
// roof or wall of a terrain mesh, else to the end) in the primitives above, the buildings sharing
// the materials; the faces of no building follow as the node and mesh "other".
std::string formatGlb(const Mesh& mesh, const Vector3& offset,
                      const MeshGeoreference& georeference = {},
                      std::span<const std::size_t> buildingStarts = {});

// Writes formatGlb's bytes to `path` through writeFileAtomically. Throws OutputError, also when a
// vertex is not finite (nothing is written then).
void writeGlb(const std::filesystem::path& path, const Mesh& mesh, const Vector3& offset,
              const MeshGeoreference& georeference = {},
              std::span<const std::size_t> buildingStarts = {});
