/*
 * Turns plane equations into compact least-squares factors for quadtree cells, combines them from
 * child to parent, and solves them for the cell's vertices. For a level-0 cell, the planes made by
 * surfaceRow and boundaryRow are stacked in a workspace, packed by compressQefRows, and paired
 * with the mean position from leafMassPoint. A coarser cell gets the same two inputs from its four
 * children through mergeQefs and mergedMassPoint. solveQef needs both the packed factor and the
 * mass point, while principalAxes needs the factor alone. The workspaces remember their last
 * factorisation between calls, so calls running at the same time need separate ones.
 */
#include "quadtree/qef.hpp"

#include "cloud/grid_index.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace
{

constexpr const char* kVectorFailure = "allocation failure in vector()";
// Eigen keeps a matrix in one block, so only the element-block message can occur.
constexpr const char* kMatrixFailure = "allocation failure 2 in matrix()";

// Runs `allocate`, sending an exhausted heap to the numerical kit's exit with `message`.
template <typename Allocate> void guardAllocation(const char* message, Allocate&& allocate)
{
    // Allocation failure never reaches the callers as an exception: numericalError ends the
    // process, so code after a guarded block can rely on the memory being there.
    try
    {
        allocate();
    }
    catch (const std::bad_alloc&)
    {
        numericalError(message);
    }
}

// Offset of row i of a packed C x C factor: rows 0 .. i-1 hold C, C-1, ... floats.
std::size_t packedRowStart(int row, int columnCount)
{
    // With C = 5, row 2 starts at 2 * 5 - 2 * 1 / 2 = 9, just after the 5 + 4 floats of rows 0 and
    // 1. For row 0 the unsigned i - 1 wraps, but the product with 0 is still 0.
    const auto i = static_cast<std::size_t>(row);
    return i * static_cast<std::size_t>(columnCount) - i * (i - 1) / 2;
}

// Factors workspace.rows and appends the upper triangle to `qef`. It does not clear what `qef`
// already holds, so a caller that wants a fresh factor must empty it first.
template <typename Workspace, typename Packed>
void compressRows(Workspace& workspace, int columnCount, Packed& qef)
{
    assert(workspace.rows.cols() == columnCount && workspace.rows.rows() >= columnCount);
    if (!workspace.factored || !sameBits(workspace.rows, workspace.factoredRows))
        guardAllocation(kMatrixFailure,
                        [&]
                        {
                            workspace.factored = false;
                            // The factorisation works on its own copy, so workspace.rows is still
                            // the input afterwards and can be kept as the key for the next
                            // comparison. The flag is raised only once key and factor belong
                            // together.
                            workspace.qr.compute(workspace.rows);
                            workspace.factoredRows = workspace.rows;
                            workspace.factored = true;
                        });
    const auto& r = workspace.qr.matrixQR();
    // Reserving the whole factor here, 15 floats for 5 columns, keeps the push_back calls below
    // from allocating outside the guard.
    guardAllocation(kVectorFailure,
                    [&] { qef.reserve(qef.size() + packedQefSize(columnCount - 3)); });
    // Only entries from the diagonal rightwards belong to R; below the diagonal matrixQR keeps the
    // Householder vectors, which must not be packed.
    for (int i = 0; i < columnCount; ++i)
        for (int j = i; j < columnCount; ++j)
            qef.push_back(r(i, j));
}

// Copies the packed factors of the admitted children into workspace.rows under the parent's
// column layout: x, y and the right-hand side keep their place, the column of child layer t
// goes to the column of parent layer layerMap[t]. Each child factor is read as its full square
// (zeros below the diagonal), and entries are written, not added, so where two layers of a child
// share a parent layer the later one's entry stands.
template <typename Workspace>
void stackChildFactors(const LevelPyramid& pyramid, const CellAddress& parent,
                       const QuadtreeCell& parentCell, int stackHeight, Workspace& workspace)
{
    const int columnCount = parentCell.layerCount + 3;
    // A stack shorter than its column count is padded with zero rows, because compressRows reads a
    // full C x C triangle. Zero rows add nothing to the least-squares sum.
    const int rowCount = std::max(stackHeight, columnCount);
    guardAllocation(kMatrixFailure, [&] { workspace.rows.setZero(rowCount, columnCount); });
    int row = 0;
    for (const ChildOffset child : kChildOrder)
    {
        const QuadtreeCell& cell = cellAt(pyramid, childAddress(parent, child));
        // This test must match the one that counts stackHeight in mergeQefs; if they differed,
        // rows would be written past the matrix or left out of the count.
        if (!parentCell.groundOnly && cell.groundOnly)
            continue;
        const int childColumns = cell.layerCount + 3;
        for (int r = 0; r < childColumns; ++r, ++row)
        {
            const std::size_t start = packedRowStart(r, childColumns);
            // `entry` gives column `column` of row r as if the factor were square. Without the
            // zero for column < r, the offset would reach back into the floats of earlier rows.
            auto entry = [&](int column)
            { return column >= r ? cell.qef[start + static_cast<std::size_t>(column - r)] : 0.0f; };
            workspace.rows(row, 0) = entry(0);
            workspace.rows(row, 1) = entry(1);
            // For a child with one layer and layerMap {1} under a parent with two layers, the
            // child's column 2 lands in column 3. Column 2 stays 0, so this child says nothing
            // about the height of parent layer 0.
            for (int t = 0; t < cell.layerCount; ++t)
                workspace.rows(row, 2 + cell.layerMap[static_cast<std::size_t>(t)]) = entry(2 + t);
            // The right-hand side is last in both layouts, but at different indices when parent
            // and child have different layer counts.
            workspace.rows(row, columnCount - 1) = entry(childColumns - 1);
        }
    }
}

// The unknowns' n x n block A of the cell's packed factor into workspace.a, and its SVD into
// workspace.svd, kept from the last cell when that one's A has the same bits.
template <typename Workspace> void decomposeUnknowns(const QuadtreeCell& cell, Workspace& workspace)
{
    const int n = cell.layerCount + 2;
    const int columnCount = cell.layerCount + 3;
    assert(cell.qef.size() == packedQefSize(cell.layerCount));
    auto& a = workspace.a;
    // The loop below writes only the upper triangle, so the zeros set here are what makes the
    // lower one valid after the previous cell.
    guardAllocation(kMatrixFailure, [&] { a.setZero(n, n); });
    for (int i = 0; i < n; ++i)
    {
        const std::size_t start = packedRowStart(i, columnCount);
        // Stopping at j < n leaves out the last float of each packed row, its right-hand side,
        // which solveWith reads separately.
        for (int j = i; j < n; ++j)
            a(i, j) = cell.qef[start + static_cast<std::size_t>(j - i)];
    }
    if (!workspace.hasDecomposition || !sameBits(a, workspace.decomposed))
        guardAllocation(kMatrixFailure,
                        [&]
                        {
                            workspace.hasDecomposition = false;
                            workspace.svd.compute(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
                            workspace.decomposed = a;
                            workspace.hasDecomposition = true;
                        });
}

// The principal axes from the first three singular values and columns of V of a decomposition,
// sorted descending (the sort keeps the first of equal values in front).
template <typename Workspace> PrincipalAxes axesOf(const Workspace& workspace, int level)
{
    const auto& w = workspace.svd.singularValues();
    // The divisor grows with the level: 4 at level 0, 16 at level 1, 64 at level 2. The exponent
    // is an integer, so ldexp introduces no rounding.
    const auto& v = workspace.svd.matrixV();
    // 4^(level+1), exact.
    const double scale = std::ldexp(1.0, 2 * (level + 1));
    PrincipalAxes axes;
    // Three values exist only when the cell has at least one layer, since the block has layerCount
    // + 2 columns.
    for (int j = 0; j < 3; ++j)
    {
        const double wj = w(j);
        axes.values[j] = wj * wj / scale;
        axes.directions[j] = {v(0, j), v(1, j), v(2, j)};
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (axes.values[j] > axes.values[i])
            {
                std::swap(axes.values[i], axes.values[j]);
                std::swap(axes.directions[i], axes.directions[j]);
            }
    return axes;
}

// Solves for the offset from the mass point rather than for the position itself, so directions the
// planes do not fix stay at the mass point. Requires cell.qef and cell.massPoint to be filled for
// the current layerCount.
template <typename Workspace>
void solveWith(const GridFrame& frame, const MeshingOptions& options, QuadtreeCell& cell,
               Workspace& workspace)
{
    const int layerCount = cell.layerCount;
    const int n = layerCount + 2;
    const int columnCount = layerCount + 3;
    guardAllocation(kVectorFailure,
                    [&]
                    {
                        workspace.b.resize(n);
                        workspace.c.resize(n);
                        workspace.w.resize(n);
                        workspace.s.resize(n);
                        workspace.x.resize(n);
                    });

    assert(cell.massPoint.size() == static_cast<std::size_t>(layerCount));

    // The unknowns' block A and its SVD, the right-hand sides b and the residual r of the packed
    // factor.
    decomposeUnknowns(cell, workspace);
    const auto& a = workspace.a;
    auto& b = workspace.b;
    // The right-hand side closes each packed row. With one layer, C = 4: b is read from floats 3,
    // 6 and 8, and the residual is float 9, the last of ten.
    for (int i = 0; i < n; ++i)
        b(i) = cell.qef[packedRowStart(i, columnCount) +
                        static_cast<std::size_t>(columnCount - 1 - i)];
    const float residual = cell.qef[packedRowStart(columnCount - 1, columnCount)];

    auto& c = workspace.c;
    // Layer 0 supplies x and y for the whole cell, as the mass point functions give every layer
    // the same pair; only z differs by layer.
    c(0) = static_cast<float>(cell.massPoint[0].x);
    c(1) = static_cast<float>(cell.massPoint[0].y);
    for (int t = 0; t < layerCount; ++t)
        c(2 + t) = static_cast<float>(cell.massPoint[static_cast<std::size_t>(t)].z);

    const auto& u = workspace.svd.matrixU();
    const auto& v = workspace.svd.matrixV();
    auto& w = workspace.w;
    // This has to be a copy: the loop below overwrites w with inverses, while the SVD's own values
    // may be reused for the next cell or by principalAxes.
    w = workspace.svd.singularValues();

    // Pseudo-inverse of the singular values, dropping those at or below the relative tolerance.
    float largest = 0.0f;
    for (int j = 0; j < n; ++j)
        if (w(j) > largest)
            largest = w(j);
    // When every singular value is 0 there is nothing to invert; w stays 0 and the solution is
    // exactly the mass point.
    if (largest > 0.0f)
        for (int j = 0; j < n; ++j)
        {
            // With a tolerance of 0.1, the values 10, 5 and 0.5 give ratios 1, 0.5 and 0.05, so w
            // becomes 0.1, 0.2 and 0.
            const double ratio = static_cast<double>(w(j)) / static_cast<double>(largest);
            w(j) = ratio > options.singularTolerance ? 1.0f / w(j) : 0.0f;
        }

    // s = b - A c, the residual at the mass point; x = c + V diag(w) U' s.
    auto& s = workspace.s;
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < n; ++j)
            sum += a(i, j) * c(j);
        s(i) = b(i) - sum;
    }
    auto& x = workspace.x;
    // Terms are added to x(i) one at a time in float, starting from the mass point, so reordering
    // these loops can change the last bits of the vertices.
    for (int i = 0; i < n; ++i)
    {
        x(i) = c(i);
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < n; ++l)
                x(i) += v(i, j) * w(j) * u(l, j) * s(l);
    }

    guardAllocation(kVectorFailure,
                    [&] { cell.vertices.resize(static_cast<std::size_t>(layerCount)); });
    // The layers share one solved x and y, so the cell's vertices stand exactly above one another
    // and differ only in height.
    for (int t = 0; t < layerCount; ++t)
        cell.vertices[static_cast<std::size_t>(t)] = toWorld(frame, {x(0), x(1), x(2 + t)});

    // The residual of the untruncated least-squares problem.
    cell.qefError = static_cast<double>(residual) * static_cast<double>(residual);
    // The comparison is strict, so a tolerance of 0 makes no cell collapsible. A residual of -0.3
    // with a tolerance of 0.5 passes, as 0.09 < 0.25; the residual's sign is lost in squaring.
    cell.collapsible = cell.qefError < options.errorTolerance * options.errorTolerance;
}

} // namespace

void numericalError(const char* message)
{
    std::fputs("Numerical Recipes run-time error...\n", stderr);
    std::fprintf(stderr, "%s\n", message);
    std::fputs("...now exiting to system...\n", stderr);
    std::exit(1);
}

Vector3 toLocal(const GridFrame& frame, const Vector3& p)
{
    return p - frame.origin;
}

Vector3 toWorld(const GridFrame& frame, const Vector3& p)
{
    return p + frame.origin;
}

QefRow surfaceRow(const GridFrame& frame, const HermiteSample& sample, int layer, int layerCount)
{
    assert(layer >= 0 && layer < layerCount && layerCount + 3 <= QefRow::MaxColsAtCompileTime);
    const Vector3& m = sample.normal;
    // Columns of the other layers stay 0, so the sample constrains only its own layer's height.
    // For layer 1 of 2 the row is (m.x, m.y, 0, m.z, right-hand side).
    QefRow row = QefRow::Zero(layerCount + 3);
    row(0) = static_cast<float>(m.x);
    row(1) = static_cast<float>(m.y);
    row(2 + layer) = static_cast<float>(m.z);
    row(layerCount + 2) = static_cast<float>(dot(m, toLocal(frame, sample.position)));
    return row;
}

QefRow boundaryRow(const GridFrame& frame, double weight, const HermiteSample& sample,
                   int layerCount)
{
    assert(layerCount + 3 <= QefRow::MaxColsAtCompileTime);
    const Vector3& m = sample.normal;
    QefRow row = QefRow::Zero(layerCount + 3);
    // The weight multiplies the coefficients and the right-hand side alike, so it leaves the
    // solution set of the row as it is and scales its squared error by weight squared: a weight of
    // 2 counts four times.
    row(0) = static_cast<float>(weight * m.x);
    row(1) = static_cast<float>(weight * m.y);
    row(layerCount + 2) = static_cast<float>(weight * dot(m, toLocal(frame, sample.position)));
    return row;
}

template <int MaxRows, int MaxColumns>
void compressQefRows(QrWorkspace<MaxRows, MaxColumns>& workspace, int columnCount,
                     QuadtreeCell& cell)
{
    compressRows(workspace, columnCount, cell.qef);
}

// The template body is visible only in this source file, so each capacity used elsewhere needs an
// instantiation here. These three match leafRows, mergeRows and largeRows of QefWorkspace.
template void compressQefRows(QrWorkspace<8, 8>&, int, QuadtreeCell&);
template void compressQefRows(QrWorkspace<32, 16>&, int, QuadtreeCell&);
template void compressQefRows(QrWorkspace<Eigen::Dynamic, Eigen::Dynamic>&, int, QuadtreeCell&);

void leafMassPoint(const GridFrame& frame, const SampleField& field,
                   std::span<const CellCorner> corners, std::span<const std::size_t> boundarySlots,
                   QuadtreeCell& cell)
{
    double mx = 0.0;
    double my = 0.0;
    cell.hasBoundary = !boundarySlots.empty();
    if (cell.hasBoundary)
    {
        for (const std::size_t slot : boundarySlots)
        {
            const Vector3& p = field.boundarySamples[slot].position;
            mx += p.x;
            my += p.y;
        }
        mx /= static_cast<double>(boundarySlots.size());
        my /= static_cast<double>(boundarySlots.size());
    }
    else
    {
        // Without wall samples the corners decide x and y, so `corners` must not be empty here:
        // the mean divides by its size.
        for (const CellCorner& corner : corners)
        {
            const Vector3 p = surfaceSample(field, corner.gridPoint).position;
            mx += p.x;
            my += p.y;
        }
        mx /= static_cast<double>(corners.size());
        my /= static_cast<double>(corners.size());
    }

    guardAllocation(kVectorFailure,
                    [&] { cell.massPoint.resize(static_cast<std::size_t>(cell.layerCount)); });
    for (int t = 0; t < cell.layerCount; ++t)
    {
        // Each layer below layerCount needs at least one corner, or its mean would be 0 / 0.
        // Heights come from the corners even when wall samples set x and y.
        double z = 0.0;
        int count = 0;
        for (const CellCorner& corner : corners)
            if (corner.layer == t)
            {
                z += surfaceSample(field, corner.gridPoint).position.z;
                ++count;
            }
        cell.massPoint[static_cast<std::size_t>(t)] =
            toLocal(frame, {mx, my, z / static_cast<double>(count)});
    }
}

void mergedMassPoint(LevelPyramid& pyramid, const CellAddress& parent, QefWorkspace& workspace)
{
    QuadtreeCell& parentCell = cellAt(pyramid, parent);
    const auto layerCount = static_cast<std::size_t>(parentCell.layerCount);

    double mx = 0.0;
    double my = 0.0;
    int planar = 0;
    std::vector<double>& sums = workspace.layerSums;
    std::vector<int>& hits = workspace.layerHits;
    std::vector<double>& childSums = workspace.childSums;
    std::vector<int>& childHits = workspace.childHits;
    guardAllocation(kVectorFailure,
                    [&]
                    {
                        sums.assign(layerCount, 0.0);
                        hits.assign(layerCount, 0);
                        childSums.resize(layerCount);
                        childHits.resize(layerCount);
                    });
    // Children are read in the local frame and the result stays in it, so no conversion is needed
    // here, unlike in leafMassPoint.
    for (const ChildOffset offset : kChildOrder)
    {
        const QuadtreeCell& child = cellAt(pyramid, childAddress(parent, offset));
        // A parent with a boundary must have at least one child with a boundary, otherwise
        // `planar` stays 0 and the division after the loop has no meaning.
        if (!parentCell.hasBoundary || child.hasBoundary)
        {
            mx += child.massPoint[0].x;
            my += child.massPoint[0].y;
            ++planar;
        }
        // These two hold one child's figures at a time; without the reset, heights of the previous
        // child would be counted again.
        std::fill(childSums.begin(), childSums.end(), 0.0);
        std::fill(childHits.begin(), childHits.end(), 0);
        for (std::size_t t = 0; t < child.layerMap.size(); ++t)
        {
            const auto v = static_cast<std::size_t>(child.layerMap[t]);
            childSums[v] += child.massPoint[t].z;
            ++childHits[v];
        }
        for (std::size_t v = 0; v < layerCount; ++v)
            if (childHits[v] > 0)
            {
                // Averaging within a child first gives each child equal weight, however many of
                // its layers fall into v. Child heights 2 and 4 in one child and 6 in another give
                // (3 + 6) / 2 = 4.5, not 4.
                sums[v] += childSums[v] / static_cast<double>(childHits[v]);
                ++hits[v];
            }
    }
    mx /= static_cast<double>(planar);
    my /= static_cast<double>(planar);

    guardAllocation(kVectorFailure, [&] { parentCell.massPoint.resize(layerCount); });
    // Each parent layer must be reached by some child's layerMap, so that hits[v] is above 0.
    for (std::size_t v = 0; v < layerCount; ++v)
        parentCell.massPoint[v] = {mx, my, sums[v] / static_cast<double>(hits[v])};
}

void mergeQefs(LevelPyramid& pyramid, const CellAddress& parent, QefWorkspace& workspace)
{
    QuadtreeCell& parentCell = cellAt(pyramid, parent);
    int stackHeight = 0;
    for (const ChildOffset offset : kChildOrder)
    {
        const QuadtreeCell& child = cellAt(pyramid, childAddress(parent, offset));
        if (parentCell.groundOnly || !child.groundOnly)
            stackHeight += child.layerCount + 3;
    }
    const int columnCount = parentCell.layerCount + 3;
    const int rowCount = std::max(stackHeight, columnCount);
    // compressRows appends, so a factor left from an earlier merge has to go first.
    parentCell.qef.clear();
    // The fixed-capacity matrices cannot grow, so both limits must hold. Four children of 5 layers
    // give 4 * 8 = 32 rows and still fit; four of 6 layers give 36 and take the dynamic workspace.
    if (rowCount <= 32 && columnCount <= 16)
    {
        stackChildFactors(pyramid, parent, parentCell, stackHeight, workspace.mergeRows);
        compressRows(workspace.mergeRows, columnCount, parentCell.qef);
    }
    else
    {
        stackChildFactors(pyramid, parent, parentCell, stackHeight, workspace.largeRows);
        compressRows(workspace.largeRows, columnCount, parentCell.qef);
    }
}

void solveQef(const GridFrame& frame, const MeshingOptions& options, QuadtreeCell& cell,
              QefWorkspace& workspace)
{
    if (cell.layerCount + 2 <= 16)
        solveWith(frame, options, cell, workspace.solve);
    else
        solveWith(frame, options, cell, workspace.largeSolve);
}

PrincipalAxes principalAxes(const QuadtreeCell& cell, QefWorkspace& workspace)
{
    // The same threshold as in solveQef sends a cell to the same workspace, so a call right after
    // solving that cell finds its decomposition ready. Otherwise it is computed afresh, with no
    // need for a mass point.
    if (cell.layerCount + 2 <= 16)
    {
        decomposeUnknowns(cell, workspace.solve);
        return axesOf(workspace.solve, cell.level);
    }
    decomposeUnknowns(cell, workspace.largeSolve);
    return axesOf(workspace.largeSolve, cell.level);
}
