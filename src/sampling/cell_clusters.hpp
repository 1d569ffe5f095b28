#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/meshing_options.hpp"
#include "cloud/vector3.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The surface layers of every grid cell on its own, found once and shared by everything that
// gathers the cell: its four grid points, the edges along its sides and its level-0 cell. The
// sampling stage's layer windows (cell_layers.hpp) store them as they go; the readers of a single
// neighbourhood (sampleGridPoint, sampleGridEdge, the sparse samples, a level-0 cell of a field
// without corner layers) join the layers of its cells (and its extra points) with
// clusterInGroups instead of clustering all its points again.

// From this many points in the cells of a neighbourhood on, joining the cells' shared layers
// costs less than clustering the neighbourhood's points afresh (measured on real scans: about 8
// points a cell favour the fresh clustering, 50 the joins).
inline constexpr std::size_t kSharedClusteringPoints = 24;

// Working memory of the cell clustering.
struct CellClusterScratch
{
    std::vector<Vector3> points;
    std::vector<int> parents;
    std::vector<int> work;
};

// The most points of a cell whose roots are kept: a root then fits a byte (one byte per point
// beside the bins). Fuller cells, rare at any usual grid length, are clustered where needed.
inline constexpr std::size_t kMaxStoredCellPoints = 256;

// Fills `cellRoots` parallel to input.bins.indices: for every binned point of a cell with at most
// kMaxStoredCellPoints points the index, within its cell's list, of the first point of its
// cluster in that cell (clusterComponents on the cell's points alone, with the options' link
// rule). By rows of cells on the threads when allowed.
void clusterCells(const BinnedCloud& input, const MeshingOptions& options,
                  std::vector<std::uint8_t>& cellRoots);

// Appends to `roots` the cluster roots of the points of one cell (`cell`, a part of
// input.bins.indices): those of `cellRoots` when it holds them, else clustered here (a fuller
// cell, or a field filled by hand).
void appendCellRoots(const BinnedCloud& input, const MeshingOptions& options,
                     std::span<const std::uint8_t> cellRoots, std::span<const std::int32_t> cell,
                     std::vector<int>& roots, CellClusterScratch& scratch);
