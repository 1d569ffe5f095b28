#include "app/suited_grid_length.hpp"

#include <algorithm>
#include <cmath>

double suitedGridLength(const RaisedDensity& density, double metresPerUnit)
{
    if (!(density.perSquareUnit > 0.0))
        return kUnmeasuredGridLength / metresPerUnit;
    const double side = std::sqrt(kSuitedCellPoints / density.perSquareUnit);
    // Up to the step, but for the rounding error of a side that is a whole number of steps; the
    // steps divided rather than the step multiplied, so that a length in metres is the double
    // nearest to its decimal (0.6, not 0.6000000000000001) and equals the same length given by
    // hand.
    const double perUnit = std::round(1.0 / kGridLengthStep) * metresPerUnit;
    const double steps = std::ceil(side * perUnit - 1e-9);
    return std::max(steps, 1.0) / perUnit;
}

bool tooSparse(const SurfaceCensus& census)
{
    return static_cast<double>(census.unclusteredGridPoints) >
           kSparseShare * static_cast<double>(census.raisedGridPoints);
}
