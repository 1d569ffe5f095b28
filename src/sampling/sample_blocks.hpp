#pragma once

#include "cloud/grid_bins.hpp"
#include "cloud/grid_frame.hpp"
#include "sampling/sample_field.hpp"

#include <cstddef>

// Sizes field.surfaceSamples for the field.columns x field.rows grid points over `bins`, every
// sample zero. When the occupied cells reach into at most half of the blocks of kSampleBlock
// grid points, only those blocks are stored (the grid points that read an occupied cell, as
// sampling or the sparse samples' raising does: cells x - 1 to x + 2 of grid point x, and alike
// along y); otherwise all of them, without sampleBlocks.
void sizeSurfaceSamples(const GridBins& bins, const GridFrame& frame, SampleField& field);
