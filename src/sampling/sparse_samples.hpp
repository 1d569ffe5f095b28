#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/meshing_options.hpp"
#include "sampling/sample_field.hpp"
#include "sampling/sampling_scratch.hpp"

// The repair's fallback for roofs sampled more finely than their points: a grid point whose
// surface sample lies on the ground while one of its four cells holds fewer than acceptNumber
// points and none of them a point on the ground takes the sample that the same test gives at the
// next coarser scale: the 4 x 4 cells
// around it as four quarters of 2 x 2 cells (the quarter toward -x, -y first, then as the cells
// of sampleGridPoint), each quarter's highest accepted cluster, the lowest of those, at the mean
// height (and normal) of its acceptNumber members nearest to the grid point. It keeps the ground
// sample unless every quarter has an accepted cluster and the chosen one lies above the ground.
// Runs after sampleSurface, before sampleBoundaries (which reads the samples), and reads the
// normals. By grid columns on the threads when allowed; returns how many samples it raised.
std::size_t raiseSparseSamples(const BinnedCloud& input, const MeshingOptions& options,
                               SampleField& field, SamplingScratch& scratch);
