#pragma once

#include "cloud/vector3.hpp"
#include "polygons/polygon_walk.hpp"
#include "quadtree/quadtree_cell.hpp"

#include <array>

// The triangle walk over the simplified quadtree. It needs the results of collectLeafLayers and
// emitVertices (cornerLayers, layersByHeight, meshVertexBase, the mesh vertices) and appends to
// the mesh's triangleList (and triangleKindList) only; the order of the calls below is the order
// of the faces. Each call also comes with a `faces` mesh that takes the triangles and working
// cells `standIns` for padding leaves in place of the generator's: the walk then only reads the
// generator, so separate parts of it may run at once, each into its own `faces`, and be joined in
// walk order.
//
// Positions around a grid point follow the CornerLayers slots: 0 (-x, -y), 1 (-x, +y),
// 2 (+x, -y), 3 (+x, +y). Edge direction d = 0: b is the neighbour of a at higher y (their common
// side runs along x); d = 1: b is the neighbour of a at higher x (their common side runs along y).

// Descends into a cell that is not collapsible: its four children, the four sides they share,
// then the grid point they share. A leaf has nothing inside it and returns at once.
void cellProc(PolygonGenerator& generator, CellAddress address);
void cellProc(const PolygonGenerator& generator, CellAddress address, Mesh& faces,
              std::array<QuadtreeCell, 4>& standIns);

// The common side of two neighbouring cells. Cells that are not collapsible are split into their
// two children along the side (the two halves first, then the grid point between them); two
// leaves make the wall triangles between their vertex columns along the side.
void edgeProc(PolygonGenerator& generator, CellAddress a, CellAddress b, int direction);
void edgeProc(const PolygonGenerator& generator, CellAddress a, CellAddress b, int direction,
              Mesh& faces, std::array<QuadtreeCell, 4>& standIns);

// The grid point shared by four cells given in position order (one cell may stand at two
// positions). Cells that are not collapsible are replaced by their child touching the point; four
// leaves make the two surface triangles of the point's quad, split along the better diagonal.
void vertexProc(PolygonGenerator& generator, CellAddress q0, CellAddress q1, CellAddress q2,
                CellAddress q3);
void vertexProc(const PolygonGenerator& generator, CellAddress q0, CellAddress q1, CellAddress q2,
                CellAddress q3, Mesh& faces, std::array<QuadtreeCell, 4>& standIns);

// Crease scores of the two diagonals of a surface quad: score0 for the diagonal between
// positions 0 and 3, score1 for the one between positions 1 and 2.
struct DiagonalScores
{
    double score0 = 0.0;
    double score1 = 0.0;
};

// Scores the diagonals of the quad with vertices `points` (world coordinates) of the leaves
// `leaves`, both in position order. A crease leaf (see setLeafCrease) adds |D . e| times its
// middle principal value to the score of the diagonal D it stands on (D normalised unless shorter
// than 1e-10), e the direction of its smallest principal value.
DiagonalScores diagonalScore(const std::array<const LeafLayers*, 4>& leaves,
                             const std::array<Vector3, 4>& points);

// True when the surface triangle (i, j, k) of mesh vertex indices must not be added: an index is
// -1, two indices are equal, or one of its vertices lies within kGroundTolerance of the ground.
bool rejectsTriangle(const PolygonGenerator& generator, int i, int j, int k);
