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
// of sampleGridPoint), each quarter's highest accepted cluster, the lowest of those, at the height
// and normal there of the least-squares plane of that cluster's members. It keeps the ground
// sample unless every quarter has an accepted cluster and the chosen one lies above the ground.
// On a grid fine for its points (fineForItsPoints of the field's census) the same test also
// raises the grid points at the edges of roofs: a ground grid point next to a raised one with a
// raised point in one of its four cells, when the chosen cluster has a member in each quarter
// (the roof reaches past the grid point on every side). Runs after sampleSurface, before
// sampleBoundaries (which reads the samples), and reads the normals. By grid columns on the
// threads when allowed; returns how many samples it raised.
std::size_t raiseSparseSamples(const BinnedCloud& input, const MeshingOptions& options,
                               SampleField& field, SamplingScratch& scratch);

// Whether the grid is fine for its raised points: more than 12 % of the grid points under them
// found no cluster of acceptNumber members in one of their cells (the real scans at GridLength
// 0.5, none of them from 0.75 on). Roofs are then perforated, and their edges too: a grid point a
// little inside a roof's edge falls to the ground when one of its outer cells holds no roof point.
bool fineForItsPoints(const SurfaceCensus& census);

// The repair's wall margin (MeshingOptions::wallMargin): 0.45 GridLength on a grid fine for its
// points, else 0.
double wallMarginFor(const SurfaceCensus& census, double gridLength);
