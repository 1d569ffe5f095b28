#pragma once

#include "cloud/grid_frame.hpp"
#include "cloud/meshing_options.hpp"
#include "quadtree/level_pyramid.hpp"
#include "quadtree/quadtree_cell.hpp"
#include "sampling/sample_field.hpp"

#include <Eigen/Core>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The quadratic error function (QEF) of a quadtree cell with k layers. Its unknowns are
// (x, y, z of layer 0, ..., z of layer k-1), n = k + 2 values; a row of plane coefficients has
// C = k + 3 entries: x, y, one per layer z, and the right-hand side last. Rows, packed factors,
// decompositions and solutions are single precision and relative to the point cloud's boundsMin
// (the local frame), so the floats stay small.
//
// The packed factor `qef` holds the C x C upper-triangular R of a Householder QR of the stacked
// rows M (R'R = M'M), row by row from the diagonal: R[i][i], ..., R[i][C-1] for i = 0 .. C-1,
// C(C+1)/2 floats. The last float, R[C-1][C-1], is the least-squares residual.

// Prints the three-line message of the numerical kit to standard error and exits with status 1.
// The QEF operations end here when memory for a matrix or vector runs out.
[[noreturn]] void numericalError(const char* message);

// p relative to the grid's origin (the point cloud's boundsMin), and back.
Vector3 toLocal(const GridFrame& frame, const Vector3& p);
Vector3 toWorld(const GridFrame& frame, const Vector3& p);

// Floats in the packed factor of a cell with `layerCount` layers: (k + 3)(k + 4) / 2.
constexpr std::size_t packedQefSize(int layerCount)
{
    return static_cast<std::size_t>(layerCount + 3) * static_cast<std::size_t>(layerCount + 4) / 2;
}

// One QEF row of a level-0 cell (at most four layers, so at most 7 columns).
using QefRow = Eigen::Matrix<float, 1, Eigen::Dynamic, Eigen::RowMajor, 1, 8>;

// The plane of a surface sample (world frame) that belongs to `layer` of a cell with
// `layerCount` layers: (m.x, m.y, m.z in the layer's column, m . local position). Computed in
// double, rounded once to float.
QefRow surfaceRow(const GridFrame& frame, const HermiteSample& sample, int layer, int layerCount);

// The plane of a wall sample (world frame), scaled by `weight`: (w m.x, w m.y, no layer column,
// w m . local position).
QefRow boundaryRow(const GridFrame& frame, double weight, const HermiteSample& sample,
                   int layerCount);

// Stacked QEF rows and their QR, with room for MaxRows x MaxColumns without heap allocation
// (Eigen::Dynamic for no bound). `rows` is E x C: E = max(row count, C); rows past the last one
// stay zero.
template <int MaxRows, int MaxColumns> struct QrWorkspace
{
    using Matrix =
        Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, MaxRows, MaxColumns>;
    Matrix rows;
    Eigen::HouseholderQR<Matrix> qr;
    // The rows `qr` was last computed from: many cells (the ground around and between raised
    // parts) stack exactly the same rows, and their factor is then reused as it stands.
    Matrix factoredRows;
    bool factored = false;
};

// The n x n solve of a cell's QEF, with room for MaxSize unknowns without heap allocation.
template <int MaxSize> struct SolveWorkspace
{
    using Matrix =
        Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, MaxSize, MaxSize>;
    using Vector = Eigen::Matrix<float, Eigen::Dynamic, 1, Eigen::ColMajor, MaxSize, 1>;
    Matrix a;
    Vector b;
    Vector c;
    Vector w;
    Vector s;
    Vector x;
    Eigen::JacobiSVD<Matrix, Eigen::NoQRPreconditioner> svd;
    // The matrix `svd` was last computed from, reused as for QrWorkspace::factoredRows.
    Matrix decomposed;
    bool hasDecomposition = false;
};

// Whether two float matrices have the same shape and the same bits in every entry (so that a
// decomposition of one is exactly that of the other; -0 and 0 count as different).
template <typename First, typename Second> bool sameBits(const First& first, const Second& second)
{
    if (first.rows() != second.rows() || first.cols() != second.cols())
        return false;
    for (Eigen::Index j = 0; j < first.cols(); ++j)
        for (Eigen::Index i = 0; i < first.rows(); ++i)
            if (std::bit_cast<std::uint32_t>(first(i, j)) !=
                std::bit_cast<std::uint32_t>(second(i, j)))
                return false;
    return true;
}

// Scratch of the QEF operations for one level pass, reused from cell to cell. Level-0 cells and
// most merges fit the fixed capacities; larger merges use the dynamic parts, which keep their
// memory while consecutive cells have the same sizes.
struct QefWorkspace
{
    QrWorkspace<8, 8> leafRows;    // level 0: 4 surface rows, up to 4 wall rows, up to 7 columns
    QrWorkspace<32, 16> mergeRows; // merged stacks of up to 32 rows and 16 columns
    QrWorkspace<Eigen::Dynamic, Eigen::Dynamic> largeRows;
    SolveWorkspace<16> solve; // up to 16 unknowns (14 layers)
    SolveWorkspace<Eigen::Dynamic> largeSolve;
    std::vector<double> layerSums; // merged mass point, per parent layer
    std::vector<int> layerHits;
    std::vector<double> childSums;
    std::vector<int> childHits;
};

// Factors the stacked rows in workspace.rows (E x C, E >= C) with a Householder QR without
// pivoting and appends the packed C x C factor to cell.qef. A column that is zero from the
// diagonal down is left as it stands, so its row passes into R unchanged. (Zero columns past C,
// as a square E x E workspace would hold, stay zero through the factorisation and change nothing
// in the first C columns, so the workspace has just C.)
template <int MaxRows, int MaxColumns>
void compressQefRows(QrWorkspace<MaxRows, MaxColumns>& workspace, int columnCount,
                     QuadtreeCell& cell);

// A corner of a level-0 cell: its grid point (index into the field's surfaceSamples) and its layer.
struct CellCorner
{
    std::size_t gridPoint = 0;
    int layer = 0;
};

// Mass point of a level-0 cell. x and y: the mean of the wall samples at `boundarySlots` (indices
// into boundarySamples) when there are any (hasBoundary set), else the mean of the corner samples
// (hasBoundary cleared); z of layer t: the mean height of the corners in layer t. Reads the samples
// of `field`; writes cell.massPoint (layerCount entries, local frame) and cell.hasBoundary. Means
// in double.
void leafMassPoint(const GridFrame& frame, const SampleField& field,
                   std::span<const CellCorner> corners, std::span<const std::size_t> boundarySlots,
                   QuadtreeCell& cell);

// Mass point of a coarser cell from its four children, whose layerMap already maps onto the
// parent's layers. x and y: mean of the children's massPoint[0] over the children with a
// boundary when the parent has one, else over all four; z of parent layer v: the mean over the
// children that have layers in v of each child's mean z of those layers. Needs the parent's
// layerCount and hasBoundary; writes its massPoint.
void mergedMassPoint(LevelPyramid& pyramid, const CellAddress& parent, QefWorkspace& workspace);

// Stacks the packed factors of the children admitted to the merge (all of them when the parent
// is groundOnly, else those that are not groundOnly), each child column moved to the parent
// column of its layer through layerMap, and compresses the stack into the parent's qef.
void mergeQefs(LevelPyramid& pyramid, const CellAddress& parent, QefWorkspace& workspace);

// Solves the cell's QEF around its mass point with a truncated SVD: singular values whose
// ratio to the largest is at or below options.singularTolerance are dropped. Writes vertices
// (world), qefError (the residual squared) and collapsible (qefError < errorTolerance^2).
void solveQef(const GridFrame& frame, const MeshingOptions& options, QuadtreeCell& cell,
              QefWorkspace& workspace);

// The principal axes of a cell's QEF: the squared first three singular values of the unknowns'
// block of its packed factor divided by 4^(level+1), descending (the first of equal values in
// front), with their right singular vectors (x, y, z of layer 0).
struct PrincipalAxes
{
    double values[3] = {0.0, 0.0, 0.0};
    Vector3 directions[3] = {};
};

// The principal axes of the cell's stored factor, from the same decomposition solveQef makes of
// it, so the bits do not depend on which of the two computes them or in what order.
PrincipalAxes principalAxes(const QuadtreeCell& cell, QefWorkspace& workspace);
