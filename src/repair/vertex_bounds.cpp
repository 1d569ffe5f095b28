#include "repair/vertex_bounds.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "polygons/polygon_walk.hpp"
#include "quadtree/qef.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>

void boundCellVertices(QuadtreeCell& cell, const CellSquare& outer, double inset,
                       const Vector3& boundsMin, double groundHeight, double singularTolerance)
{
    const std::size_t layers = cell.vertices.size();
    if (layers == 0 || cell.massPoint.size() != layers ||
        cell.qef.size() != packedQefSize(static_cast<int>(layers)))
        return;
    const CellSquare square{outer.minX + inset, outer.minY + inset, outer.maxX - inset,
                            outer.maxY - inset};
    const double x = std::clamp(cell.vertices[0].x, square.minX, square.maxX);
    const double y = std::clamp(cell.vertices[0].y, square.minY, square.maxY);
    if (x != cell.vertices[0].x || y != cell.vertices[0].y)
    {
        // R (x, y, z_0 .. z_k-1, -1) with x and y fixed: least squares in the layer heights,
        // around the mass point's heights, dropping directions as solveQef does.
        const Eigen::Index n = static_cast<Eigen::Index>(layers) + 2;
        const Eigen::Index columns = n + 1;
        Eigen::MatrixXd r = Eigen::MatrixXd::Zero(columns, columns);
        std::size_t at = 0;
        for (Eigen::Index i = 0; i < columns; ++i)
            for (Eigen::Index j = i; j < columns; ++j)
                r(i, j) = cell.qef[at++];
        const double localX = x - boundsMin.x;
        const double localY = y - boundsMin.y;
        Eigen::VectorXd massZ(static_cast<Eigen::Index>(layers));
        for (std::size_t t = 0; t < layers; ++t)
            massZ(static_cast<Eigen::Index>(t)) = cell.massPoint[t].z;
        const Eigen::MatrixXd heights = r.block(0, 2, n, n - 2);
        const Eigen::VectorXd residual = r.block(0, n, n, 1) - r.block(0, 0, n, 1) * localX -
                                         r.block(0, 1, n, 1) * localY - heights * massZ;
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(heights, Eigen::ComputeThinU | Eigen::ComputeThinV);
        const Eigen::VectorXd& w = svd.singularValues();
        Eigen::VectorXd inverse = Eigen::VectorXd::Zero(w.size());
        const double largest = w.size() > 0 ? w.maxCoeff() : 0.0;
        for (Eigen::Index j = 0; j < w.size(); ++j)
            if (largest > 0.0 && w(j) / largest > singularTolerance)
                inverse(j) = 1.0 / w(j);
        const Eigen::VectorXd z =
            massZ + svd.matrixV() * inverse.asDiagonal() * (svd.matrixU().transpose() * residual);
        for (std::size_t t = 0; t < layers; ++t)
            cell.vertices[t] = {x, y, z(static_cast<Eigen::Index>(t)) + boundsMin.z};
    }
    // A layer below the ground, or on it within kThinLayer, goes to exactly the ground height: two
    // layers of one cell that both end on the ground then weld into one vertex, where heights a
    // few 1e-9 apart would be written as one place and leave faces of no area. Layers within
    // kThinLayer of each other likewise take the lowest one's height (chained upward).
    std::array<std::size_t, 8> order{};
    const std::size_t sorted = std::min(layers, order.size());
    std::iota(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(sorted), std::size_t{0});
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(sorted),
              [&](std::size_t a, std::size_t b)
              { return cell.vertices[a].z < cell.vertices[b].z; });
    double lowest = groundHeight;
    double previous = groundHeight;
    for (std::size_t k = 0; k < sorted; ++k)
    {
        double& z = cell.vertices[order[k]].z;
        const double solved = z;
        if (solved > previous + kThinLayer)
            lowest = solved;
        z = lowest;
        previous = std::max(solved, groundHeight);
    }
    for (std::size_t t = sorted; t < layers; ++t)
        if (cell.vertices[t].z < groundHeight + kThinLayer)
            cell.vertices[t].z = groundHeight;
}

void boundQuadtreeVertices(const GridFrame& frame, double singularTolerance, LevelPyramid& pyramid)
{
    for (std::size_t level = 0; level < pyramid.levels.size(); ++level)
    {
        const int side = 1 << level;
        auto squareOf = [&](int x, int y)
        {
            // (x side) g is x (side g) exactly: side is a power of two.
            return CellSquare{gridPointX(frame, x * side), gridPointY(frame, y * side),
                              gridPointX(frame, (x + 1) * side), gridPointY(frame, (y + 1) * side)};
        };
        const int columns = pyramid.columns.at(level);
        const int rows = pyramid.rows.at(level);
        auto boundColumn = [&](int x)
        {
            for (int y = 0; y < rows; ++y)
            {
                const CellAddress address{static_cast<int>(level), x, y};
                if (!isStored(pyramid, address))
                    continue;
                QuadtreeCell& cell = cellAt(pyramid, address);
                if (!cell.collapsible)
                    continue;
                boundCellVertices(cell, squareOf(x, y), squareInset(frame.gridLength),
                                  qefFrameOf(frame, static_cast<int>(level), x, y).origin,
                                  frame.groundHeight, singularTolerance);
            }
        };
        // By columns on the threads: a cell's bounds read and write that cell alone.
        if (threadLimit() > 1 && columns > 1)
        {
            struct NoScratch
            {
            };
            forRowsInParallel<NoScratch>(columns, {}, [&](int x, NoScratch&) { boundColumn(x); });
        }
        else
            for (int x = 0; x < columns; ++x)
                boundColumn(x);
        // The padding cells that are not stored: their vertex x (y) depends on the column (row)
        // alone, their height on neither, and each lies at the centre of its square.
        if (pyramid.padding.empty() || !pyramid.padding[level].cell.collapsible ||
            pyramid.padding[level].cell.layerCount == 0)
            continue;
        PaddingLevel& padding = pyramid.padding[level];
        QuadtreeCell cell;
        for (int t = 0; t < levelSide(pyramid.depth, static_cast<int>(level)); ++t)
        {
            paddingCellAt(pyramid, {static_cast<int>(level), t, 0}, cell);
            boundCellVertices(cell, squareOf(t, 0), squareInset(frame.gridLength),
                              qefFrameOf(frame, static_cast<int>(level), t, 0).origin,
                              frame.groundHeight, singularTolerance);
            padding.vertexX[static_cast<std::size_t>(t)] = cell.vertices[0].x;
            paddingCellAt(pyramid, {static_cast<int>(level), 0, t}, cell);
            boundCellVertices(cell, squareOf(0, t), squareInset(frame.gridLength),
                              qefFrameOf(frame, static_cast<int>(level), 0, t).origin,
                              frame.groundHeight, singularTolerance);
            padding.vertexY[static_cast<std::size_t>(t)] = cell.vertices[0].y;
        }
        padding.cell.vertices[0].z = cell.vertices[0].z;
    }
}
