#pragma once

#include "cloud/point_cloud.hpp"

#include <cstddef>

// How densely the raised points of a cloud (z not at its ground height) cover their roofs, seen
// from above. Measured on square cells of side cellSide laid from the raised points' lower
// corner: the inner cells are those whose eight neighbours hold a raised point too, so that the
// borders of the roofs, where a cell is only partly covered, and the gaps between them do not
// dilute the count.
struct RaisedDensity
{
    std::size_t raisedPoints = 0;
    double cellSide = 0.0;      // input units; 0 when nothing was measured
    std::size_t innerCells = 0; // 0 when the density comes from all the occupied cells instead
    double perCell = 0.0;       // raised points per inner (or occupied) cell of cellSide
    double perSquareUnit = 0.0; // perCell / cellSide^2; 0 without raised points
};

// The raised points an inner cell should hold on average for the density to be read from it:
// enough that an empty cell inside a roof is rare and the count little skewed by the cells left
// out for an empty neighbour.
inline constexpr double kDensityCellPoints = 4.0;

// The density of the cloud's raised points: perCell on the first side, of a series growing from a
// tenth of the mean spacing over the raised points' bounds toward the side that would give
// kDensityCellPoints (by 1.1 to 2 times a step), whose four or more inner cells hold that many
// points on average. When no side up to the raised points' extent gives four inner cells (a few
// small or scattered roofs), the mean over the occupied cells of the first side at which those
// hold that many (or of the whole extent). The cells are counted on a dense grid of at most
// max(4 raisedPoints, 2^20) cells; a finer side that would need more is passed over (by 1.1
// times). Reads the points only; the result depends on them alone, not on the thread count.
RaisedDensity measureRaisedDensity(const PointCloud& cloud);
