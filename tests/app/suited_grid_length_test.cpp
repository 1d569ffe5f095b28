#include "app/suited_grid_length.hpp"

#include <gtest/gtest.h>

#include <cmath>

// The auto rule: the finest multiple of 0.05 whose inner cells hold 4.5 raised points, from the
// densities of the real scans (about 9 to 13 points per square metre) down to a sparse survey.
TEST(SuitedGridLengthTest, DensitiesGiveTheFinestGridHoldingEnoughPoints)
{
    struct Case
    {
        double perSquareUnit;
        double gridLength;
    };
    for (const Case c :
         {Case{18.0, 0.5}, Case{12.611, 0.6}, Case{10.661, 0.65}, Case{9.169, 0.75}, Case{4.5, 1.0},
          Case{4.0, 1.1}, Case{1.0, 2.15}, Case{0.25, 4.25}, Case{1800.0, 0.05}, Case{1e6, 0.05}})
    {
        SCOPED_TRACE(c.perSquareUnit);
        RaisedDensity density;
        density.perSquareUnit = c.perSquareUnit;
        const double length = suitedGridLength(density);
        // Exactly the double the decimal reads as, so that auto and the length given by hand
        // lay the same grid.
        EXPECT_EQ(length, c.gridLength);
        // A whole number of steps, and the first one that holds kSuitedCellPoints.
        EXPECT_NEAR(length / kGridLengthStep, std::round(length / kGridLengthStep), 1e-9);
        EXPECT_GE(c.perSquareUnit * length * length, kSuitedCellPoints * (1.0 - 1e-9));
        if (length > kGridLengthStep + 1e-12)
        {
            const double finer = length - kGridLengthStep;
            EXPECT_LT(c.perSquareUnit * finer * finer, kSuitedCellPoints);
        }
    }
}

// Without raised points there is nothing to measure: the default grid.
TEST(SuitedGridLengthTest, NoDensityGivesTheDefault)
{
    EXPECT_EQ(suitedGridLength(RaisedDensity{}), 1.0);
}

// More than half the raised grid points without a cluster is too sparse; half is not.
TEST(SuitedGridLengthTest, TooSparseIsMoreThanHalfUnclustered)
{
    struct Case
    {
        std::size_t raised;
        std::size_t unclustered;
        bool sparse;
    };
    for (const Case c : {Case{0, 0, false}, Case{10, 5, false}, Case{10, 6, true}, Case{1, 1, true},
                         Case{1000, 120, false}, Case{52357, 52279, true}})
    {
        SCOPED_TRACE(testing::Message() << c.unclustered << " of " << c.raised);
        EXPECT_EQ(tooSparse(SurfaceCensus{c.raised, c.unclustered}), c.sparse);
    }
}

// An input in feet gets its length in feet, rounded up to 5 cm all the same: 1 raised point per
// square foot wants 2.12 ft (0.647 m), so 0.65 m.
TEST(SuitedGridLengthTest, StepsAreMetresInAnyUnit)
{
    const double foot = 0.3048;
    RaisedDensity density;
    density.perSquareUnit = 1.0;
    EXPECT_NEAR(suitedGridLength(density, foot) * foot, 0.65, 1e-12);
    EXPECT_NEAR(suitedGridLength(RaisedDensity{}, foot) * foot, 1.0, 1e-12);
}
