#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/meshing_options.hpp"
#include "cloud/vector3.hpp"
#include "sampling/cell_clusters.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The surface layers of the grid cells of two neighbouring columns, with the links between the
// layers of side-neighbouring cells found once. A grid point joins the layers of its four cells,
// a grid edge those of its two cells, each through the links already found instead of testing
// the cells' points again; the partition is the one clusterComponents gives the gathered points.

// One layer of one cell: a cluster of the cell's points on their own (clusterComponents). Its
// bounds, world coordinates, bound the distance of any pair of points of two layers from below.
struct CellLayer
{
    double minX = 1e300;
    double maxX = -1e300;
    double minY = 1e300;
    double maxY = -1e300;
    double minZ = 1e300;
    double maxZ = -1e300;
    std::int32_t size = 0;
    bool onGround = false; // holds a point exactly at the ground height
};

// A linked pair of layers of two cells: layer `a` of the first, `b` of the second (indices within
// their cells).
struct LayerLink
{
    std::int32_t a = 0;
    std::int32_t b = 0;
};

// The links between the layers of each cell of a column and its neighbour: per cy, those of
// linkStart[cy] .. linkStart[cy + 1] (cellCountY + 1 entries).
struct CellLinks
{
    std::vector<std::int32_t> linkStart;
    std::vector<LayerLink> links;
};

// The points and layers of the cells of column cx, every cy; an empty column outside the grid.
struct CellColumn
{
    int cx = 0;
    std::int32_t firstPoint = 0;            // the column's first entry in bins.indices
    std::vector<std::int32_t> pointStart;   // per cy, start in `points`; cellCountY + 1 entries
    std::vector<std::int32_t> layerStart;   // per cy, start in `layers`; cellCountY + 1 entries
    std::vector<std::uint8_t> raised;       // per cy, 1 when a point is off the ground height
    std::vector<Vector3> points;            // the column's points in bin order (copies)
    std::vector<std::int32_t> pointIndices; // cloud index of each of `points`
    std::vector<std::int32_t> pointLayer;   // per point, its layer within its cell
    std::vector<std::uint8_t> pointRoots;   // per point, as clusterCells keeps it (0 in a cell of
                                            // more than kMaxStoredCellPoints points)
    std::vector<CellLayer> layers;          // every cell's layers, in the order of their roots
    CellLinks alongY;                       // cell (cx, cy) with (cx, cy + 1)
};

// One cell of a CellColumn, as the samplers read it.
struct CellView
{
    std::span<const Vector3> points;
    std::span<const std::int32_t> pointIndices;
    std::span<const std::int32_t> pointLayer;
    std::span<const CellLayer> layers;
    bool raised = false;
};

// Columns cx and cx + 1 with the links between them: what the grid points and grid edges of
// grid column cx read. Stepping cx by one reuses the right column as the next left one.
struct LayerWindow
{
    int cx = -2; // no column held
    CellColumn left;
    CellColumn right;
    CellLinks alongX; // cell (cx, cy) with (cx + 1, cy)
    std::vector<int> roots;
    CellClusterScratch cells;
};

// The root of `node` in a small forest whose links run from root to root among its own nodes,
// halving the path on the way (no index checks).
inline int layerRoot(int* forest, int node)
{
    while (forest[node] != node)
    {
        forest[node] = forest[forest[node]];
        node = forest[node];
    }
    return node;
}

// Joins the trees of nodes a and b under the lower of their roots.
inline void joinLayers(int* forest, int a, int b)
{
    const int rootA = layerRoot(forest, a);
    const int rootB = layerRoot(forest, b);
    if (rootA < rootB)
        forest[rootB] = rootA;
    else if (rootB < rootA)
        forest[rootA] = rootB;
}

// Makes `window` hold columns cx and cx + 1 of input.bins with their layers and links. The layers
// come from `cellRoots` as appendCellRoots reads them, or, when `cellRoots` is empty, from
// clusterComponents on each cell's points here (pointRoots then hold what clusterCells would
// store). A window reused for another cloud must be reset (cx = -2) first.
void moveLayerWindow(const BinnedCloud& input, const MeshingOptions& options,
                     std::span<const std::uint8_t> cellRoots, int cx, LayerWindow& window);

// Makes `lag` hold what `lead` holds and leaves in `lead` its right column, so that moving `lead`
// on by one column fills one new column only: a sweep that reads each column twice, one column
// apart, fills it once.
void handOverLayerWindow(LayerWindow& lead, LayerWindow& lag);

// Copies the pointRoots of `column` into `cellRoots` (parallel to the bins' indices).
void storeColumnRoots(const CellColumn& column, std::vector<std::uint8_t>& cellRoots);

// Cell (cx, cy) of `column` (empty outside the grid).
CellView cellOf(const CellColumn& column, int cy);

// The links of cell cy in `links`.
std::span<const LayerLink> linksOf(const CellLinks& links, int cy);

// Whether any point of layer `la` of `a` links with any point of layer `lb` of `b` by the link
// rule of clusterPoints.
bool layersLinked(const CellView& a, int la, const CellView& b, int lb, double groundHeight,
                  double squaredDistanceLimit, double heightLimit);

// Whether `point` links with any point of layer `layer` of `cell`.
bool pointLinksLayer(const Vector3& point, const CellView& cell, int layer, double groundHeight,
                     double squaredDistanceLimit, double heightLimit);

// The layers of the four corners of a square over `cell` (corners in child order): two corners
// share a layer when they link, or link a common layer of the cell's points, directly or in
// chains (clusterComponents on the corners and the cell's points). Layers are numbered from 0 in
// corner order and packed two bits a corner, corner i at bit 2i. `nodes` is working memory.
std::uint8_t cornerLayersOver(const std::array<Vector3, 4>& corners, const CellView& cell,
                              double groundHeight, double squaredDistanceLimit, double heightLimit,
                              std::vector<int>& nodes);

// The count and the layer of corner `corner` of a packed cornerLayersOver value.
int cornerLayerCount(std::uint8_t packed);
int cornerLayer(std::uint8_t packed, int corner);
