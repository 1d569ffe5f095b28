#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/meshing_options.hpp"
#include "sampling/cell_layers.hpp"
#include "sampling/hermite_sample.hpp"
#include "sampling/sample_field.hpp"
#include "sampling/sampling_scratch.hpp"

#include <cstddef>
#include <span>
#include <vector>

// Visits every grid edge between stored grid points once and writes a wall sample for each edge
// whose two grid points lie on different surface layers, in ascending slot order (the order the
// field keeps its walls in), and the corner layers of every stored level-0 cell. Needs every
// surface sample and the cells' roots (sampleSurface).
void sampleBoundaries(const BinnedCloud& input, const MeshingOptions& options, SampleField& field);
void sampleBoundaries(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                      SamplingScratch& scratch);

// sampleBoundaries by grid rows on the threads (oneTBB's pool), each with its own scratch; the
// same samples as the serial loops. sampleBoundaries takes this path when threads are allowed.
void sampleBoundariesInParallel(const BinnedCloud& input, const MeshingOptions& options,
                                SampleField& field);

// The edge from grid point (x, y) towards (x, y + 1) for direction 0, towards (x + 1, y) for
// direction 1. Clusters the two end samples with the points of the two cells whose common side is
// the edge; when the ends lie in different clusters and not both on the ground, writes the slot
// the wall sample of slot boundarySlot(x, y, direction, gridSize): appended to the field's walls,
// which must stay in ascending slot order.
void sampleGridEdge(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                    int x, int y, int direction, SamplingScratch& scratch);
// The same, appending the wall to `wallSlots` and `walls` instead of the field's (the field's
// surface samples are only read): for the rows that are sampled on several threads at once.
void sampleGridEdge(const BinnedCloud& input, const MeshingOptions& options,
                    const SampleField& field, int x, int y, int direction, SamplingScratch& scratch,
                    std::vector<std::size_t>& wallSlots, std::vector<HermiteSample>& walls);

// sampleGridEdge from the layers of `window`, which must hold grid column x (moveLayerWindow with
// the field's cellRoots, or with none): the same wall, appended to `wallSlots` and `walls`.
void sampleGridEdgeFromLayers(const BinnedCloud& input, const MeshingOptions& options,
                              const SampleField& field, const LayerWindow& window, int x, int y,
                              int direction, SamplingScratch& scratch,
                              std::vector<std::size_t>& wallSlots,
                              std::vector<HermiteSample>& walls);

// Every edge from a grid point of column x (towards y + 1, then towards x + 1, y ascending) by
// sampleGridEdgeFromLayers: the walls of the column in ascending slot order.
void sampleColumnEdges(const BinnedCloud& input, const MeshingOptions& options,
                       const SampleField& field, const LayerWindow& window, int x,
                       SamplingScratch& scratch, std::vector<std::size_t>& wallSlots,
                       std::vector<HermiteSample>& walls);

// Writes into `cornerLayers` (sized as SampleField::cornerLayers) the corner layers of the stored
// level-0 cells (x, y) of column x (x < field.columns - 1) from `window`, which holds grid
// column x: the cell under level-0 cell (x, y) is (x + 1, y + 1).
void labelColumnCorners(const BinnedCloud& input, const MeshingOptions& options,
                        const SampleField& field, const LayerWindow& window, int x,
                        SamplingScratch& scratch, std::vector<std::uint8_t>& cornerLayers);

// Sizes field.cornerLayers for the stored level-0 cells, every entry 0.
void sizeCornerLayers(SampleField& field);

// The trace of a wall: the line through `point` along `direction`; only x and y take part.
struct BoundaryLine
{
    Vector3 point;
    Vector3 direction;
};

// Fits the wall line of the high layer next to the low endpoint `low`. `members` are the high
// cluster's positions ordered by horizontal distance to `low`, nearest first (at least one).
// Without a member that lies towards `low` as seen from the nearest, the line passes through the
// nearest member perpendicular to the way from it to `low`; otherwise it is the line through two
// members that keeps every other member off the side of `low` and lies farthest from `low`.
BoundaryLine fitBoundaryLine(std::span<const Vector3> members, const Vector3& low);

// `line` moved across itself by `distance` (horizontally) towards `low`, at most halfway from
// where it lies to `low`; a line without horizontal extent stays.
BoundaryLine movedTowards(const BoundaryLine& line, const Vector3& low, double distance);

// Writes where `line` crosses the edge e0-e1 (clamped to the edge) at the mean height of e0 and
// e1, with the line's horizontal unit normal turned away from the higher endpoint. A line
// parallel to the edge gives the midpoint sample instead.
void placeBoundarySample(HermiteSample& slot, const Vector3& e0, const Vector3& e1,
                         const BoundaryLine& line);

// Writes the midpoint of e0-e1 (mean height) with the horizontal unit normal along the edge
// towards the lower endpoint (towards e0 on equal heights).
void placeMidpointSample(HermiteSample& slot, const Vector3& e0, const Vector3& e1);
