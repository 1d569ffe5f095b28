/*
 * Groups the cloud points of two neighbouring columns of grid cells into surface layers and
 * records which layers of adjoining cells link, so that an edge or a level-0 cell can be judged
 * from a few layers instead of from all points again. moveLayerWindow drives this: it fills the
 * columns, reusing one when it advances by a single step, and then links them across. cellOf and
 * linksOf hand out views into that storage, so the window has to be moved first and the views
 * taken afterwards. The link tests go from cheap to costly: ground flags, then bounds, then point
 * pairs. cornerLayersOver joins the corner samples through a cell's layers and packs the outcome
 * into one byte.
 */
#include "sampling/cell_layers.hpp"

#include "cloud/grid_index.hpp"
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

namespace
{

// A lower bound of |b - a| over a in [minA, maxA] and b in [minB, maxB] as the link rule rounds
// the difference: rounding is monotonic, so no pair's rounded difference is smaller.
double gapOf(double minA, double maxA, double minB, double maxB)
{
    // For a in [0, 1] and b in [3, 5] the gap is 2; ranges that overlap or touch fall through both
    // tests and give 0.
    if (minB - maxA > 0.0)
        return minB - maxA;
    if (minA - maxB > 0.0)
        return minA - maxB;
    return 0.0;
}

// Whether the bounds of two layers (or of a layer and a point) already rule out every link: too
// far apart in height, or farther apart in all three axes than the distance limit. Never true
// when a ground pair could link, so the caller tests that first.
bool boundsApart(const CellLayer& a, const CellLayer& b, double squaredDistanceLimit,
                 double heightLimit)
{
    // (A NaN bound compares false and prunes nothing.)
    if (heightLimit > 0.0 && (b.minZ - a.maxZ >= heightLimit || a.minZ - b.maxZ >= heightLimit))
        return true;
    // The three gaps combine into the distance between the two boxes. Gaps of 3, 4 and 0 give 25,
    // which is ruled out at a squared limit of 25 but goes on to the point pairs at 26.
    const double gx = gapOf(a.minX, a.maxX, b.minX, b.maxX);
    const double gy = gapOf(a.minY, a.maxY, b.minY, b.maxY);
    const double gz = gapOf(a.minZ, a.maxZ, b.minZ, b.maxZ);
    // The same sum, in the same order, as the link rule's squared distance.
    return gx * gx + gy * gy + gz * gz >= squaredDistanceLimit;
}

// Grows the layer's bounds, size and ground flag by one point; fillColumn builds whole layers with
// it, pointLinksLayer a layer of a single point.
void extend(CellLayer& layer, const Vector3& p, double groundHeight)
{
    // Comparisons skip a NaN coordinate: such a point links by the ground rule only.
    if (p.x < layer.minX)
        layer.minX = p.x;
    if (p.x > layer.maxX)
        layer.maxX = p.x;
    if (p.y < layer.minY)
        layer.minY = p.y;
    if (p.y > layer.maxY)
        layer.maxY = p.y;
    if (p.z < layer.minZ)
        layer.minZ = p.z;
    if (p.z > layer.maxZ)
        layer.maxZ = p.z;
    // The size counts a point even when a NaN kept it out of the bounds. The ground flag stays set
    // once one point lies exactly at groundHeight, since a single such point is enough for the
    // ground rule.
    ++layer.size;
    layer.onGround = layer.onGround || p.z == groundHeight;
}

// The links between every layer of cell `a` and every layer of cell `b`, appended to `links`.
void linkCells(const CellView& a, const CellView& b, double groundHeight,
               double squaredDistanceLimit, double heightLimit, std::vector<LayerLink>& links)
{
    // The stored numbers count within each cell, not within the column. Each pair is tested once,
    // so a link appears at most once, ordered by the layer of `a`, then of `b`.
    for (std::size_t la = 0; la < a.layers.size(); ++la)
        for (std::size_t lb = 0; lb < b.layers.size(); ++lb)
            if (layersLinked(a, static_cast<int>(la), b, static_cast<int>(lb), groundHeight,
                             squaredDistanceLimit, heightLimit))
                links.push_back({static_cast<std::int32_t>(la), static_cast<std::int32_t>(lb)});
}

// Rebuilds the column for cell column cx from scratch. Everything is reset before the first
// return, so a cx outside the grid leaves a valid column of empty cells; moveLayerWindow relies on
// this when cx + 1 lies past the last column.
void fillColumn(const BinnedCloud& input, const MeshingOptions& options,
                std::span<const std::uint8_t> cellRoots, int cx, CellColumn& column,
                std::vector<int>& roots, CellClusterScratch& scratch)
{
    const GridBins& bins = input.bins;
    const int cellsY = bins.cellCountY;
    const double groundHeight = input.frame.groundHeight;
    column.cx = cx;
    column.firstPoint = 0;
    // One entry more than there are cells: cell cy owns the range from entry cy up to entry cy +
    // 1, so no separate counts are kept.
    column.pointStart.assign(static_cast<std::size_t>(cellsY) + 1, 0);
    column.layerStart.assign(static_cast<std::size_t>(cellsY) + 1, 0);
    column.raised.assign(static_cast<std::size_t>(cellsY), 0);
    column.points.clear();
    column.pointIndices.clear();
    column.pointLayer.clear();
    column.pointRoots.clear();
    column.layers.clear();
    column.alongY.linkStart.assign(static_cast<std::size_t>(cellsY) + 1, 0);
    column.alongY.links.clear();
    if (cx < 0 || cx >= bins.cellCountX)
        return;
    // The cells of one column lie next to each other in the bins, so the column is one run of
    // indices, ending where column cx + 1 begins.
    const auto firstPoint = static_cast<std::size_t>(cellOffset(bins, cellIndex(cx, 0, cellsY)));
    const auto pointCount =
        static_cast<std::size_t>(cellOffset(bins, cellIndex(cx + 1, 0, cellsY))) - firstPoint;
    column.firstPoint = static_cast<std::int32_t>(firstPoint);
    // A column without points: every cell empty, no layer, no link (the zeros assigned above).
    if (pointCount == 0)
        return;
    column.points.resize(pointCount);
    column.pointIndices.assign(bins.indices.begin() + static_cast<std::ptrdiff_t>(firstPoint),
                               bins.indices.begin() +
                                   static_cast<std::ptrdiff_t>(firstPoint + pointCount));
    column.pointLayer.resize(pointCount);
    column.pointRoots.resize(pointCount);
    // Empty cellRoots means that no roots were found beforehand; each raised cell is then
    // clustered here from the points already gathered.
    const bool clusterHere = cellRoots.empty();

    // The column's points in bin order, gathered once for every reader of the column.
    const Vector3* cloudPoints = input.cloud.points.data();
    const std::int32_t* columnIndices = column.pointIndices.data();
    for (std::size_t k = 0; k < pointCount; ++k)
        column.points[k] = cloudPoints[columnIndices[k]];

    // Each cell's points and layers; a root opens a layer, so the layers follow their roots.
    for (int cy = 0; cy < cellsY; ++cy)
    {
        const auto at = static_cast<std::size_t>(cy);
        const std::span<const std::int32_t> cell = pointsInCell(bins, cx, cy);
        const auto first = static_cast<std::size_t>(cell.data() - bins.indices.data()) - firstPoint;
        const std::size_t layerBase = column.layers.size();
        // The starts are written before an empty cell is skipped, because the cell before it reads
        // them as its end.
        column.pointStart[at] = static_cast<std::int32_t>(first);
        column.layerStart[at] = static_cast<std::int32_t>(layerBase);
        if (cell.empty())
            continue;
        Vector3* cellPoints = column.points.data() + first;
        bool raised = false;
        // An exact comparison: a single point off the ground height, or with a NaN height, sends
        // the cell through the clustering.
        for (std::size_t i = 0; i < cell.size(); ++i)
            raised = raised || cellPoints[i].z != groundHeight;
        std::int32_t* layers = column.pointLayer.data() + first;
        std::uint8_t* stored = column.pointRoots.data() + first;
        column.raised[at] = raised ? 1 : 0;
        if (!raised)
        {
            // Points exactly on the ground all link: one layer rooted at the first point.
            CellLayer& layer = column.layers.emplace_back();
            for (std::size_t i = 0; i < cell.size(); ++i)
                extend(layer, cellPoints[i], groundHeight);
            std::fill(layers, layers + cell.size(), 0);
            std::fill(stored, stored + cell.size(), std::uint8_t{0});
            continue;
        }
        if (clusterHere)
        {
            clusterComponents(std::span<const Vector3>(cellPoints, cell.size()), groundHeight,
                              scratch.parents, options.clusterDistance * options.clusterDistance,
                              options.clusterHeight, scratch.work);
            roots.assign(scratch.parents.begin(), scratch.parents.end());
        }
        else
        {
            roots.clear();
            appendCellRoots(input, options, cellRoots, cell, roots, scratch);
        }
        // At 256 points the largest root is 255 and still fits the byte; beyond that a root could
        // wrap round to a wrong point, so fuller cells store 0 as a filler.
        const bool keep = cell.size() <= kMaxStoredCellPoints;
        for (std::size_t i = 0; i < cell.size(); ++i)
        {
            // A root is the first point of its cluster, so it never comes after i and layers[root]
            // is already set. Roots 0 0 2 0 2 give layers 0 0 1 0 1; with layerBase 5 these are
            // entries 5 and 6 of column.layers.
            const auto root = static_cast<std::size_t>(roots[i]);
            std::int32_t layer = 0;
            if (root == i)
            {
                layer = static_cast<std::int32_t>(column.layers.size() - layerBase);
                column.layers.emplace_back();
            }
            else
                layer = layers[root];
            extend(column.layers[layerBase + static_cast<std::size_t>(layer)], cellPoints[i],
                   groundHeight);
            layers[i] = layer;
            stored[i] = keep ? static_cast<std::uint8_t>(root) : 0;
        }
    }
    // Closes the range of the last cell, which has no successor to write its end.
    column.pointStart.back() = static_cast<std::int32_t>(column.points.size());
    column.layerStart.back() = static_cast<std::int32_t>(column.layers.size());

    // Links of each cell with the next one along y.
    const double squaredDistance = options.clusterDistance * options.clusterDistance;
    // This needs a second pass: the view of cell cy + 1 is complete only once the starts after it
    // are written. The last cell has no next one and gets an empty range.
    for (int cy = 0; cy < cellsY; ++cy)
    {
        column.alongY.linkStart[static_cast<std::size_t>(cy)] =
            static_cast<std::int32_t>(column.alongY.links.size());
        if (cy + 1 < cellsY)
            linkCells(cellOf(column, cy), cellOf(column, cy + 1), groundHeight, squaredDistance,
                      options.clusterHeight, column.alongY.links);
    }
    column.alongY.linkStart.back() = static_cast<std::int32_t>(column.alongY.links.size());
}

} // namespace

// Makes the window hold cell columns cx and cx + 1 with the links between them. Moving up one
// column at a time fills one new column a step; any other jump fills both.
void moveLayerWindow(const BinnedCloud& input, const MeshingOptions& options,
                     std::span<const std::uint8_t> cellRoots, int cx, LayerWindow& window)
{
    // Only the column number is compared, so a window last used with another cloud or other
    // options must have its cx reset first. The reset value matters: from -2 a move to 0 fills
    // both columns, while from -1 it would count as a single step and keep the old right column.
    if (window.cx == cx)
        return;
    if (window.cx + 1 == cx)
    {
        // The old right column becomes the left one with its layers and links along y intact; the
        // old left column's storage is refilled.
        std::swap(window.left, window.right);
        fillColumn(input, options, cellRoots, cx + 1, window.right, window.roots, window.cells);
    }
    else
    {
        fillColumn(input, options, cellRoots, cx, window.left, window.roots, window.cells);
        fillColumn(input, options, cellRoots, cx + 1, window.right, window.roots, window.cells);
    }
    window.cx = cx;

    // Links of each cell of the left column with its neighbour in the right one.
    const int cellsY = input.bins.cellCountY;
    const double squaredDistance = options.clusterDistance * options.clusterDistance;
    CellLinks& across = window.alongX;
    // Zeroed before the early return below, so that linksOf then yields an empty range for each
    // cell instead of the links of the previous position.
    across.linkStart.assign(static_cast<std::size_t>(cellsY) + 1, 0);
    across.links.clear();
    // Without a layer on either side there is nothing to link.
    if (window.left.layers.empty() || window.right.layers.empty())
        return;
    for (int cy = 0; cy < cellsY; ++cy)
    {
        across.linkStart[static_cast<std::size_t>(cy)] =
            static_cast<std::int32_t>(across.links.size());
        // Only cells of the same row are paired; diagonal neighbours get no links.
        linkCells(cellOf(window.left, cy), cellOf(window.right, cy), input.frame.groundHeight,
                  squaredDistance, options.clusterHeight, across.links);
    }
    across.linkStart.back() = static_cast<std::int32_t>(across.links.size());
}

// Passes lead's window to lag and prepares lead for its next step. With lead at 7, lag ends up
// holding columns 7 and 8, while lead keeps a copy of column 8 and cx 7. Lead's left column and
// its links across are stale until moveLayerWindow takes it to 8, which swaps the copy to the
// left, fills column 9 and links the two again. Asking lead for 7 again would return at once with
// the stale parts.
void handOverLayerWindow(LayerWindow& lead, LayerWindow& lag)
{
    std::swap(lead, lag);
    lead.right = lag.right;
    lead.cx = lag.cx;
}

// Writes the column's roots to its own run of `cellRoots`, which must already be long enough to
// hold it; nothing is resized here.
void storeColumnRoots(const CellColumn& column, std::vector<std::uint8_t>& cellRoots)
{
    std::copy(column.pointRoots.begin(), column.pointRoots.end(),
              cellRoots.begin() + column.firstPoint);
}

// The view points into the column's vectors and owns nothing, so it must not be used after the
// column is refilled. Rows outside the grid give an empty view, which lets callers ask for cells
// beyond the border.
CellView cellOf(const CellColumn& column, int cy)
{
    if (cy < 0 || static_cast<std::size_t>(cy) + 1 >= column.pointStart.size() ||
        column.points.empty())
        return {};
    const auto at = static_cast<std::size_t>(cy);
    const auto first = static_cast<std::size_t>(column.pointStart[at]);
    const auto count = static_cast<std::size_t>(column.pointStart[at + 1]) - first;
    const auto layerFirst = static_cast<std::size_t>(column.layerStart[at]);
    const auto layerCount = static_cast<std::size_t>(column.layerStart[at + 1]) - layerFirst;
    return {std::span<const Vector3>(column.points).subspan(first, count),
            std::span<const std::int32_t>(column.pointIndices).subspan(first, count),
            std::span<const std::int32_t>(column.pointLayer).subspan(first, count),
            std::span<const CellLayer>(column.layers).subspan(layerFirst, layerCount),
            column.raised[at] != 0};
}

// In each link, `a` and `b` index the layers of the two cells as cellOf returns them: rows cy and
// cy + 1 for alongY, the left and right column for alongX.
std::span<const LayerLink> linksOf(const CellLinks& links, int cy)
{
    if (cy < 0 || static_cast<std::size_t>(cy) + 1 >= links.linkStart.size())
        return {};
    const auto at = static_cast<std::size_t>(cy);
    const auto first = static_cast<std::size_t>(links.linkStart[at]);
    const auto count = static_cast<std::size_t>(links.linkStart[at + 1]) - first;
    return std::span<const LayerLink>(links.links).subspan(first, count);
}

// One linked pair of points is enough to link two layers. The ground test has to precede the
// bounds test, which would reject ground layers that lie far apart.
bool layersLinked(const CellView& a, int la, const CellView& b, int lb, double groundHeight,
                  double squaredDistanceLimit, double heightLimit)
{
    const CellLayer& layerA = a.layers[static_cast<std::size_t>(la)];
    const CellLayer& layerB = b.layers[static_cast<std::size_t>(lb)];
    // Two points exactly on the ground link however far apart they lie.
    if (layerA.onGround && layerB.onGround)
        return true;
    if (boundsApart(layerA, layerB, squaredDistanceLimit, heightLimit))
        return false;
    // The points of a layer are scattered through its cell's list, so both lists are scanned in
    // full and filtered by layer.
    for (std::size_t i = 0; i < a.points.size(); ++i)
    {
        if (a.pointLayer[i] != la)
            continue;
        for (std::size_t j = 0; j < b.points.size(); ++j)
            if (b.pointLayer[j] == lb && pointsLinked(a.points[i], b.points[j], groundHeight,
                                                      squaredDistanceLimit, heightLimit))
                return true;
    }
    return false;
}

bool pointLinksLayer(const Vector3& point, const CellView& cell, int layer, double groundHeight,
                     double squaredDistanceLimit, double heightLimit)
{
    const CellLayer& members = cell.layers[static_cast<std::size_t>(layer)];
    if (point.z == groundHeight && members.onGround)
        return true;
    // Wrapped as a layer of one point, the sample can go through the same bounds test as two
    // layers.
    CellLayer single;
    extend(single, point, groundHeight);
    if (boundsApart(single, members, squaredDistanceLimit, heightLimit))
        return false;
    for (std::size_t j = 0; j < cell.points.size(); ++j)
        if (cell.pointLayer[j] == layer &&
            pointsLinked(point, cell.points[j], groundHeight, squaredDistanceLimit, heightLimit))
            return true;
    return false;
}

// Finds which of the four corners share a surface layer, either by linking directly or through
// layers of the cell, and returns one 2-bit layer number per corner. `nodes` is working memory
// whose earlier content is overwritten.
std::uint8_t cornerLayersOver(const std::array<Vector3, 4>& corners, const CellView& cell,
                              double groundHeight, double squaredDistanceLimit, double heightLimit,
                              std::vector<int>& nodes)
{
    // Corners all on the ground link each other: one layer, whatever the points.
    if (corners[0].z == groundHeight && corners[1].z == groundHeight &&
        corners[2].z == groundHeight && corners[3].z == groundHeight)
        return 0;
    // Nodes: the corners, then the cell's layers, which only the corners can join.
    nodes.resize(4 + cell.layers.size());
    std::iota(nodes.begin(), nodes.end(), 0);
    const std::span<int> forest(nodes);
    auto join = [&](std::size_t a, std::size_t b)
    { joinLayers(forest.data(), static_cast<int>(a), static_cast<int>(b)); };
    for (std::size_t j = 1; j < 4; ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (pointsLinked(corners[i], corners[j], groundHeight, squaredDistanceLimit,
                             heightLimit))
                join(i, j);
    // A layer already in the corner's cluster is skipped, since joining it again would change
    // nothing and the test may scan all the cell's points. Two corners that both link one layer
    // end up together here even if they do not link each other.
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t l = 0; l < cell.layers.size(); ++l)
            if (layerRoot(forest.data(), static_cast<int>(c)) !=
                    layerRoot(forest.data(), static_cast<int>(4 + l)) &&
                pointLinksLayer(corners[c], cell, static_cast<int>(l), groundHeight,
                                squaredDistanceLimit, heightLimit))
                join(c, 4 + l);

    // Layers are numbered in the order the corners meet them, so the result does not depend on
    // which node became a root. If corners 0 and 2 share a layer and 1 and 3 each have their own,
    // the numbers are 0 1 0 2, packed as 4 + 128 = 132. Four corners need at most the numbers 0 to
    // 3, which fit two bits.
    std::array<int, 4> roots{};
    int count = 0;
    unsigned packed = 0;
    for (std::size_t c = 0; c < 4; ++c)
    {
        const int root = layerRoot(forest.data(), static_cast<int>(c));
        int layer = 0;
        while (layer < count && roots[static_cast<std::size_t>(layer)] != root)
            ++layer;
        if (layer == count)
            roots[static_cast<std::size_t>(count++)] = root;
        packed |= static_cast<unsigned>(layer) << (2 * c);
    }
    return static_cast<std::uint8_t>(packed);
}

// `corner` must lie in 0 to 3, in the corner order given to cornerLayersOver; for 132, corner 3
// gives 132 >> 6 = 2.
int cornerLayer(std::uint8_t packed, int corner)
{
    return (packed >> (2 * corner)) & 3;
}

// Because the numbers start at 0 and leave no gaps, the highest plus one is the count: 132 gives
// 3, and 0 gives a single layer.
int cornerLayerCount(std::uint8_t packed)
{
    int highest = 0;
    for (int c = 0; c < 4; ++c)
        highest = std::max(highest, cornerLayer(packed, c));
    return highest + 1;
}
