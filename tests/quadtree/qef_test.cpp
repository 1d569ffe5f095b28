#include "quadtree/qef.hpp"

#include "quadtree/quadtree_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// Deterministic, well-mixed entries for a row matrix.
Eigen::MatrixXf mixedRows(int rows, int columns)
{
    Eigen::MatrixXf m(rows, columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            m(i, j) = static_cast<float>(std::sin(1.3 * i + 0.7 * j + 0.1) * (1 + i % 3));
    return m;
}

// Compresses `rows` (padded with zero rows to at least C) in the workspace of the given tier.
template <int MaxRows, int MaxColumns> std::vector<float> compress(const Eigen::MatrixXf& rows)
{
    QrWorkspace<MaxRows, MaxColumns> workspace;
    const int columns = static_cast<int>(rows.cols());
    const int height = std::max(static_cast<int>(rows.rows()), columns);
    workspace.rows.setZero(height, columns);
    workspace.rows.topRows(rows.rows()) = rows;
    QuadtreeCell cell;
    compressQefRows(workspace, columns, cell);
    return cell.qef;
}

// A cell of `layerCount` layers at `level` with the given packed factor and local mass point.
QuadtreeCell cellWith(int layerCount, int level, const std::vector<float>& qef,
                      const std::vector<Vector3>& massPoint)
{
    QuadtreeCell cell;
    cell.layerCount = layerCount;
    cell.level = static_cast<std::int8_t>(level);
    cell.qef = qef;
    cell.massPoint = massPoint;
    cell.vertices.resize(massPoint.size());
    return cell;
}

} // namespace

// The packed factor of C = k + 3 columns holds C(C+1)/2 floats.
TEST(QefTest, PackedSizeFollowsLayerCount)
{
    struct Case
    {
        int layerCount;
        std::size_t floats;
    };
    for (const Case c : {Case{1, 10}, Case{2, 15}, Case{3, 21}, Case{4, 28}})
    {
        SCOPED_TRACE(c.layerCount);
        EXPECT_EQ(packedQefSize(c.layerCount), c.floats);
    }
}

// A surface row puts the normal's z in its layer's column and takes the plane offset locally.
TEST(QefTest, SurfaceRowIsThePlaneInTheLocalFrame)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    const HermiteSample sample{kBoundsMin + Vector3{1.5, 2.0, 3.0}, {0.6, 0.0, 0.8}};
    const QefRow row = surfaceRow(grid.records.frame, sample, 1, 3);
    ASSERT_EQ(row.cols(), 6);
    EXPECT_FLOAT_EQ(row(0), 0.6f);
    EXPECT_EQ(row(1), 0.0f);
    EXPECT_EQ(row(2), 0.0f);
    EXPECT_FLOAT_EQ(row(3), 0.8f);
    EXPECT_EQ(row(4), 0.0f);
    EXPECT_FLOAT_EQ(row(5), 3.3f); // 0.6 * 1.5 + 0.8 * 3
}

// A wall row is scaled by the weight and has no layer column; a normal's z still enters the
// right-hand side.
TEST(QefTest, BoundaryRowIsWeightedAndHasNoLayerColumn)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    grid.records.options.weight = 2.0;
    const HermiteSample sample{kBoundsMin + Vector3{1.5, 2.0, 3.0}, {0.6, 0.0, 0.8}};
    const QefRow row = boundaryRow(grid.records.frame, grid.records.options.weight, sample, 2);
    ASSERT_EQ(row.cols(), 5);
    EXPECT_FLOAT_EQ(row(0), 1.2f);
    EXPECT_EQ(row(1), 0.0f);
    EXPECT_EQ(row(2), 0.0f);
    EXPECT_EQ(row(3), 0.0f);
    EXPECT_FLOAT_EQ(row(4), 6.6f);
}

// The factor carries the whole QEF: R'R equals M'M for the stacked rows, in every workspace tier
// and also when there are fewer rows than columns.
TEST(QefTest, FactorSatisfiesRTransposeREqualsMTransposeM)
{
    struct Case
    {
        int rows;
        int columns;
    };
    for (const Case c : {Case{8, 7}, Case{4, 7}, Case{6, 4}, Case{5, 5}})
    {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        const Eigen::MatrixXf m = mixedRows(c.rows, c.columns);
        const Eigen::MatrixXd mtm = m.cast<double>().transpose() * m.cast<double>();
        for (const std::vector<float>& qef :
             {compress<8, 8>(m), compress<32, 16>(m), compress<Eigen::Dynamic, Eigen::Dynamic>(m)})
        {
            ASSERT_EQ(qef.size(), packedQefSize(c.columns - 3));
            const Eigen::MatrixXd r = unpackFactor(qef, c.columns);
            EXPECT_LT((r.transpose() * r - mtm).cwiseAbs().maxCoeff(), 1e-5 * mtm.norm());
        }
    }
}

// Without pivoting, a column that is zero from the diagonal down is left alone: with exactly
// vertical normals the first two rows pass into R unchanged and the residual comes from the
// rows below them only (2, where the full least-squares residual would be 8.75).
TEST(QefTest, ZeroColumnsPassUntouched)
{
    Eigen::MatrixXf m(4, 4);
    m << 0, 0, 1, 1, //
        0, 0, 1, 2,  //
        0, 0, 1, 3,  //
        0, 0, 1, 5;
    const Eigen::MatrixXd r = unpackFactor(compress<8, 8>(m), 4);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(r(0, j), m(0, j));
        EXPECT_EQ(r(1, j), m(1, j));
    }
    EXPECT_NEAR(r(3, 3) * r(3, 3), 2.0, 1e-6);
}

// Flat ground: four rows with normal (0, 0, 1) give rank 1; only z moves, onto the plane, and the
// error is zero.
TEST(QefTest, FlatCellHasRankOneAndItsVertexOnThePlane)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    QrWorkspace<8, 8> rows;
    rows.rows.setZero(4, 4);
    for (int i = 0; i < 4; ++i)
    {
        const HermiteSample corner{kBoundsMin + Vector3{double(i / 2), double(i % 2), 3.0}, kUp};
        rows.rows.row(i) = surfaceRow(grid.records.frame, corner, 0, 1);
    }
    QuadtreeCell cell = cellWith(1, 0, {}, {{0.25, 0.75, 1.0}}); // mass point below the plane
    compressQefRows(rows, 4, cell);

    QefWorkspace workspace;
    solveQef(grid.records.frame, grid.records.options, cell, workspace);
    expectVector(cell.vertices[0], kBoundsMin + Vector3{0.25, 0.75, 3.0}, 1e-6);
    EXPECT_NEAR(cell.qefError, 0.0, 1e-12);
    EXPECT_TRUE(cell.collapsible);
    const PrincipalAxes axes = principalAxes(cell, workspace);
    EXPECT_NEAR(axes.values[0], 1.0, 1e-6); // 2^2 / 4
    EXPECT_NEAR(axes.values[1], 0.0, 1e-12);
    EXPECT_NEAR(axes.values[2], 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(axes.directions[0].z), 1.0, 1e-6);
}

// All-zero rows: every singular value is 0, the vertices stay at the mass point.
TEST(QefTest, AllZeroQefLeavesVerticesAtTheMassPoint)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    QuadtreeCell cell =
        cellWith(2, 0, std::vector<float>(15, 0.0f), {{0.5, 1.5, 2.0}, {0.5, 1.5, 4.0}});
    QefWorkspace workspace;
    solveQef(grid.records.frame, grid.records.options, cell, workspace);
    expectVector(cell.vertices[0], kBoundsMin + Vector3{0.5, 1.5, 2.0}, 1e-6);
    expectVector(cell.vertices[1], kBoundsMin + Vector3{0.5, 1.5, 4.0}, 1e-6);
    EXPECT_EQ(cell.qefError, 0.0);
    for (const double value : principalAxes(cell, workspace).values)
        EXPECT_EQ(value, 0.0);
}

// A singular value is kept when its ratio to the largest is strictly above the tolerance: 0 keeps
// every non-zero one, a ratio equal to the tolerance is dropped and leaves y at the mass point.
TEST(QefTest, SingularValueCutOffIsRelativeAndStrict)
{
    struct Case
    {
        double diagonalY;
        double tolerance;
        double expectedY;
    };
    for (const Case c : {Case{0.5, 0.0, 2.0}, Case{0.5, 0.4999, 2.0}, Case{0.5, 0.5, 0.0},
                         Case{0.5, 0.9, 0.0}, Case{0.0, 0.0, 0.0}, Case{1.0 / 1024, 0.0, 1024.0}})
    {
        SCOPED_TRACE(std::to_string(c.diagonalY) + " at " + std::to_string(c.tolerance));
        SampleGrid grid;
        makeGrid(grid, 1);
        grid.records.options.singularTolerance = c.tolerance;
        Eigen::MatrixXd r = Eigen::MatrixXd::Zero(4, 4);
        r.diagonal() << 1.0, c.diagonalY, 1.0, 0.0;
        r.col(3) << 1.0, 1.0, 1.0, 0.0;
        QuadtreeCell cell = cellWith(1, 0, packFactor(r), {{0.0, 0.0, 0.0}});
        QefWorkspace workspace;
        solveQef(grid.records.frame, grid.records.options, cell, workspace);
        expectVector(cell.vertices[0], kBoundsMin + Vector3{1.0, c.expectedY, 1.0}, 1e-6);
    }
}

// Principal values are the squared singular values divided by 4^(level + 1), descending, with
// their directions, whatever the cell's boundary; the mass point plays no part.
TEST(QefTest, PrincipalAxesAreScaledByLevelAndSorted)
{
    struct Case
    {
        int level;
        bool hasBoundary;
        double divisor;
    };
    for (const Case c : {Case{0, false, 4.0}, Case{2, false, 64.0}, Case{1, true, 16.0}})
    {
        SCOPED_TRACE(c.level);
        Eigen::MatrixXd r = Eigen::MatrixXd::Zero(4, 4);
        r.diagonal() << 1.0, 2.0, 0.5, 0.0;
        QuadtreeCell cell = cellWith(1, c.level, packFactor(r), {{0.0, 0.0, 0.0}});
        cell.hasBoundary = c.hasBoundary;
        QefWorkspace workspace;
        const PrincipalAxes axes = principalAxes(cell, workspace);
        EXPECT_NEAR(axes.values[0], 4.0 / c.divisor, 1e-9);
        EXPECT_NEAR(axes.values[1], 1.0 / c.divisor, 1e-9);
        EXPECT_NEAR(axes.values[2], 0.25 / c.divisor, 1e-9);
        EXPECT_NEAR(std::fabs(axes.directions[0].y), 1.0, 1e-9);
        EXPECT_NEAR(std::fabs(axes.directions[1].x), 1.0, 1e-9);
        EXPECT_NEAR(std::fabs(axes.directions[2].z), 1.0, 1e-9);
    }
}

// The last packed float is the residual of the least-squares problem: two layers, the second one
// asked to be at 4 and at 6, give 15 floats, the error 2 and the layer at 5.
TEST(QefTest, ResidualIsTheLastPackedFloat)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    Eigen::MatrixXf m(5, 5);
    m << 1, 0, 0, 0, 1, //
        0, 1, 0, 0, 2,  //
        0, 0, 1, 0, 3,  //
        0, 0, 0, 1, 4,  //
        0, 0, 0, 1, 6;
    QuadtreeCell cell = cellWith(2, 0, compress<8, 8>(m), {{0, 0, 0}, {0, 0, 0}});
    ASSERT_EQ(cell.qef.size(), 15u);
    QefWorkspace workspace;
    solveQef(grid.records.frame, grid.records.options, cell, workspace);
    EXPECT_NEAR(cell.qefError, 2.0, 1e-5);
    EXPECT_EQ(cell.qefError, double(cell.qef.back()) * double(cell.qef.back()));
    expectVector(cell.vertices[0], kBoundsMin + Vector3{1.0, 2.0, 3.0}, 1e-5);
    expectVector(cell.vertices[1], kBoundsMin + Vector3{1.0, 2.0, 5.0}, 1e-5);
}

// The error comparison is strict: an error equal to the tolerance squared is not collapsible.
TEST(QefTest, ErrorEqualToToleranceSquaredIsNotCollapsible)
{
    struct Case
    {
        double tolerance;
        bool collapsible;
    };
    for (const Case c : {Case{0.5, false}, Case{0.5000001, true}, Case{0.4, false}})
    {
        SCOPED_TRACE(c.tolerance);
        SampleGrid grid;
        makeGrid(grid, 1);
        grid.records.options.errorTolerance = c.tolerance;
        std::vector<float> qef(10, 0.0f);
        qef.back() = 0.5f;
        QuadtreeCell cell = cellWith(1, 1, qef, {{0, 0, 0}});
        QefWorkspace workspace;
        solveQef(grid.records.frame, grid.records.options, cell, workspace);
        EXPECT_EQ(cell.qefError, 0.25);
        EXPECT_EQ(cell.collapsible, c.collapsible);
    }
}

// The numerical kit's exit: three lines on standard error, status 1.
TEST(QefDeathTest, NumericalErrorPrintsThreeLinesAndExitsWithOne)
{
    EXPECT_EXIT(numericalError("allocation failure in vector()"), testing::ExitedWithCode(1),
                "^Numerical Recipes run-time error\\.\\.\\.\nallocation failure in "
                "vector\\(\\)\n\\.\\.\\.now exiting to system\\.\\.\\.\n$");
}

// Memory that cannot be had for a solve's matrix ends the run through the numerical kit's exit.
TEST(QefDeathTest, AllocationFailureInASolveTakesTheNumericalExit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports oversized allocations itself";
#else
    SampleGrid grid;
    makeGrid(grid, 1);
    QuadtreeCell cell = cellWith(1, 0, std::vector<float>(10, 0.0f), {{0, 0, 0}});
    cell.layerCount = 2'000'000'000; // an n x n matrix of 1.6e19 bytes
    QefWorkspace workspace;
    EXPECT_EXIT(solveQef(grid.records.frame, grid.records.options, cell, workspace),
                testing::ExitedWithCode(1),
                "Numerical Recipes run-time error\\.\\.\\.\nallocation failure 2 in "
                "matrix\\(\\)\n\\.\\.\\.now exiting to system\\.\\.\\.\n");
#endif
}

// A workspace carried from cell to cell reuses its last factor and decomposition only for the
// very same input: a sequence of equal and different cells (including a -0 entry that compares
// equal to 0) gives, bit for bit, what a fresh workspace gives for each cell alone.
TEST(QefTest, ReusedWorkspaceGivesTheSameBitsAsAFreshOne)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    const Eigen::MatrixXf mixed = mixedRows(6, 4);
    Eigen::MatrixXf negativeZero = mixed;
    negativeZero(5, 0) = 0.0f;
    Eigen::MatrixXf positiveZero = negativeZero;
    negativeZero(5, 0) = -0.0f;
    const Eigen::MatrixXf sequence[] = {mixed,        mixed,        mixedRows(5, 4),
                                        positiveZero, negativeZero, mixed};
    const std::vector<Vector3> massPoints[] = {{{0.5, 0.5, 1.0}}, {{0.25, 0.5, 2.0}}};

    QrWorkspace<8, 8> carriedRows;
    QefWorkspace carried;
    int step = 0;
    for (const Eigen::MatrixXf& rows : sequence)
    {
        SCOPED_TRACE(step);
        const std::vector<Vector3>& massPoint = massPoints[step++ % 2];
        carriedRows.rows.setZero(rows.rows(), 4);
        carriedRows.rows = rows;
        QuadtreeCell reused = cellWith(1, 0, {}, massPoint);
        compressQefRows(carriedRows, 4, reused);
        solveQef(grid.records.frame, grid.records.options, reused, carried);

        QuadtreeCell fresh = cellWith(1, 0, compress<8, 8>(rows), massPoint);
        QefWorkspace freshWorkspace;
        solveQef(grid.records.frame, grid.records.options, fresh, freshWorkspace);

        ASSERT_EQ(reused.qef.size(), fresh.qef.size());
        EXPECT_EQ(
            std::memcmp(reused.qef.data(), fresh.qef.data(), fresh.qef.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&reused.vertices[0], &fresh.vertices[0], sizeof(Vector3)), 0);
        // The axes of the decomposition the solve left in the workspace, and those of a
        // workspace that never solved this cell, as polygon generation computes them.
        const PrincipalAxes reusedAxes = principalAxes(reused, carried);
        QefWorkspace axesOnly;
        const PrincipalAxes freshAxes = principalAxes(fresh, axesOnly);
        EXPECT_EQ(std::memcmp(&reusedAxes, &freshAxes, sizeof freshAxes), 0);
    }
}
