#pragma once

#include "cloud/meshing_context.hpp"
#include "progress/progress.hpp"
#include "sampling/sampling_scratch.hpp"

// Sets acceptNumber, clusterDistance, clusterHeight, depth and gridSize, then gives every grid
// point its surface sample and every grid edge that crosses a height step its wall sample.
// Heights are world coordinates; a sample lies on the ground when its z equals groundHeight.
// `progress` hears the share of grid points sampled.
void sampleHeightField(MeshingContext& context, double relativeDistance, double relativeZ,
                       int acceptNumber, const Progress& progress = {});

// The bit length of m (m >= 1): the number of coarser quadtree levels for m = max cell count - 1.
int depthFor(int m);

// Writes the surface sample of grid point (x, y) from the points of the four cells around it
// (cells (x + dx, y + dy), dx outer, dy inner; cells outside the grid hold no points). The
// sample follows the lowest of the four cells' top clusters of at least acceptNumber members,
// at the mean height of that cluster's acceptNumber members nearest to (x, y) horizontally;
// without such a cluster in every cell it lies at groundHeight with normal (0, 0, 1).
// Requires clusterDistance, clusterHeight, acceptNumber, gridSize and a sized surfaceSamples.
void sampleGridPoint(MeshingContext& context, int x, int y, SamplingScratch& scratch);
