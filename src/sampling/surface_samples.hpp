#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/meshing_options.hpp"
#include "progress/progress.hpp"
#include "sampling/sample_field.hpp"
#include "sampling/sampling_scratch.hpp"

#include <cstdint>

// Fills `field` on the grid of input.frame (depth and gridSize set): every stored grid point gets
// its surface sample, then every grid edge that crosses a height step its wall sample. Heights are
// world coordinates; a sample lies on the ground when its z equals groundHeight. Reads the
// points, their normals and bins. `progress` hears the share of grid points sampled.
void sampleHeightField(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                       const Progress& progress = {});

// The surface samples alone, the part of sampleHeightField that reads the normals: sizes `field`
// (columns, rows), clears its walls and corner layers, stores every cell's cluster roots
// (cellRoots) and counts its census. sampleBoundaries completes the field.
void sampleSurface(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                   SamplingScratch& scratch, const Progress& progress = {});

// sampleSurface, then sampleBoundaries: the same field in one sweep over the grid columns when
// single-threaded (the cells' layers are then gathered once for both). Not for a field that
// changes between the two (the sparse samples of a repair).
void sampleSurfaceAndBoundaries(const BinnedCloud& input, const MeshingOptions& options,
                                SampleField& field, SamplingScratch& scratch,
                                const Progress& progress = {});

// What a grid point's cells held, for the census of the surface samples.
enum class GridPointFinding : std::uint8_t
{
    GroundOnly,  // no raised point in its four cells
    Clustered,   // a raised point, and the height of a cluster (raised or not)
    Unclustered, // a raised point, but a cell without a cluster of acceptNumber members: ground
};

// Writes the surface sample of grid point (x, y) from the points of the four cells around it
// (cells (x + dx, y + dy), dx outer, dy inner; cells outside the grid hold no points). The
// sample follows the lowest of the four cells' top clusters of at least acceptNumber members,
// at the mean height of that cluster's acceptNumber members nearest to (x, y) horizontally;
// without such a cluster in every cell it lies at groundHeight with normal (0, 0, 1).
// Requires a sized field; (x, y) must be a stored grid point. Returns what the four cells held.
GridPointFinding sampleGridPoint(const BinnedCloud& input, const MeshingOptions& options,
                                 SampleField& field, int x, int y, SamplingScratch& scratch);
