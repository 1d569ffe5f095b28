#include "app/suited_grid_length.hpp"

#include <algorithm>
#include <cmath>

double suitedGridLength(const RaisedDensity& density)
{
    if (!(density.perSquareUnit > 0.0))
        return kUnmeasuredGridLength;
    const double side = std::sqrt(kSuitedCellPoints / density.perSquareUnit);
    // Up to the step, but for the rounding error of a side that is a whole number of steps.
    const double steps = std::ceil(side / kGridLengthStep - 1e-9);
    return std::max(steps, 1.0) * kGridLengthStep;
}

bool tooSparse(const SurfaceCensus& census)
{
    return static_cast<double>(census.unclusteredGridPoints) >
           kSparseShare * static_cast<double>(census.raisedGridPoints);
}
