#pragma once

#include "app/raised_density.hpp"
#include "sampling/sample_field.hpp"

// The grid a cloud's raised points are dense enough for, and the sign that they were not.

// The raised points an inner cell of the roofs (see RaisedDensity) holds on average at the grid
// length GridLength=auto takes. Measured (docs/quality.md, Grid length and density) on five real
// scans of 9.2 to 13.2 raised points per square metre and on generated scenes of 0.37 to 16: with
// 4.5, at most 2.6 % of the raised points lie more than 0.25 m from a roof face on every real scan
// and block scene; the small roofs of the mixed scene at 2, 1 and 0.55 points per square metre
// leave 3.2, 3.5 and 12 % (no grid leaves less than 3.5 and 5.6 % on the last two). With 4 the
// sparsest block scene leaves 12 %, with 5 the mixed scene at 1 point 5.7 %.
inline constexpr double kSuitedCellPoints = 4.5;

// The step to which GridLength=auto rounds up its grid length, in metres.
inline constexpr double kGridLengthStep = 0.05;

// The grid length used without raised points to measure, as the GridLength default.
inline constexpr double kUnmeasuredGridLength = 1.0;

// The finest grid length, a multiple of kGridLengthStep metres, whose inner cells hold at least
// kSuitedCellPoints raised points at `density`: sqrt(kSuitedCellPoints / perSquareUnit) rounded
// up to the step, in input units of `metresPerUnit` metres. kUnmeasuredGridLength (in those
// units) without raised points.
double suitedGridLength(const RaisedDensity& density, double metresPerUnit = 1.0);

// More than this share of the grid points with a raised point in one of their cells put on the
// ground for want of a cluster means that the raised points are too sparse for the grid. Measured
// on the 23 inputs of that section at grid lengths of 0.30 to 4.00 (1725 meshes): each of the 358
// above it left at least 4.6 % of the raised points (all but two at least 10 %) more than 0.25 m
// from a roof face.
inline constexpr double kSparseShare = 0.5;

// Whether the census shows the raised points too sparse for the grid: more than kSparseShare of
// its raised grid points unclustered.
bool tooSparse(const SurfaceCensus& census);
