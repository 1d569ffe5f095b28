/*
 * Lays out the buildings of a named scene as footprint rectangles and then answers, for a point in
 * the scene, which roof stands over it. buildScene comes first and appends parts to the scene, for
 * the block scene from one random stream consumed building by building. indexParts then sorts part
 * numbers into square tiles, and roofAbove tests just the parts listed for the point's tile and
 * takes heights and slopes from roofAt. The index refers to parts by position, so it has to be
 * built again if parts are added, removed or reordered.
 */
#include "scene_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// ---- scenes ----

void addPart(Scene& scene, double x0, double y0, double x1, double y1, Roof roof, double low,
             double high = 0.0)
{
    // For a flat part high stays 0, and roofAt does not read it.
    scene.parts.push_back(Part{x0, y0, x1, y1, roof, low, high});
}

// Raises the building count once, as do the other helpers that make a whole building. addPart
// leaves the count alone, so code that calls it directly has to count the building itself.
void addFlat(Scene& scene, double x0, double y0, double x1, double y1, double h)
{
    addPart(scene, x0, y0, x1, y1, Roof::Flat, h);
    ++scene.buildings;
}

// An L: the long arm [x0, x1] x [y0, y0 + arm] and the upright [x0, x0 + arm] x [y0 + arm, y1].
void addLShape(Scene& scene, double x0, double y0, double x1, double y1, double arm, double h)
{
    addPart(scene, x0, y0, x1, y0 + arm, Roof::Flat, h);
    addPart(scene, x0, y0 + arm, x0 + arm, y1, Roof::Flat, h);
    ++scene.buildings;
}

// A ring of four flat parts around the open court [cx0, cx1] x [cy0, cy1].
void addCourtyard(Scene& scene, double x0, double y0, double x1, double y1, double cx0, double cy0,
                  double cx1, double cy1, double h)
{
    // These two strips take the full width and the next two fill only cy0 to cy1, so the corners
    // are covered once.
    addPart(scene, x0, y0, x1, cy0, Roof::Flat, h);
    addPart(scene, x0, cy1, x1, y1, Roof::Flat, h);
    addPart(scene, x0, cy0, cx0, cy1, Roof::Flat, h);
    addPart(scene, cx1, cy0, x1, cy1, Roof::Flat, h);
    ++scene.buildings;
}

void addRoofed(Scene& scene, double x0, double y0, double x1, double y1, Roof roof, double low,
               double high)
{
    addPart(scene, x0, y0, x1, y1, roof, low, high);
    ++scene.buildings;
}

// Two flat parts sharing the side x = xs: [x0, xs] at height hLeft, [xs, x1] at hRight.
void addStepped(Scene& scene, double x0, double y0, double xs, double x1, double y1, double hLeft,
                double hRight)
{
    addPart(scene, x0, y0, xs, y1, Roof::Flat, hLeft);
    addPart(scene, xs, y0, x1, y1, Roof::Flat, hRight);
    ++scene.buildings;
}

// One building of the block scene in the slot with lower corner (sx, sy).
void addBlockBuilding(Scene& scene, Stream& stream, double sx, double sy)
{
    // The draws share one stream, so adding, dropping or reordering one changes this building and
    // those after it for the same seed.
    const double w = nextIn(stream, 6.0, 10.5, 0.5);
    const double d = nextIn(stream, 6.0, 10.5, 0.5);
    // The upper argument shrinks as the building grows: 4.5 for w = 6, 0.5 for w = 10.
    const double x0 = sx + 2.0 + nextIn(stream, 0.0, 10.0 - w + 0.5, 0.5);
    const double y0 = sy + 2.0 + nextIn(stream, 0.0, 10.0 - d + 0.5, 0.5);
    const double x1 = x0 + w;
    const double y1 = y0 + d;
    const double h = nextIn(stream, 3.0, 12.0, 0.25);
    // For a draw in [0, 1) truncation gives 0 to 8. The value 8 has no case of its own and reaches
    // the shed roofs under default.
    const int kind = static_cast<int>(nextUniform(stream) * 9.0);
    switch (kind)
    {
    case 0:
        addFlat(scene, x0, y0, x1, y1, h);
        break;
    case 1:
        // The rise follows the span, so the pitch is the same for every size: 0.25 * d over half
        // of d is 0.5. The hip likewise gets 0.4 and the sheds 0.2.
        addRoofed(scene, x0, y0, x1, y1, Roof::GableAlongX, h, h + 0.25 * d);
        break;
    case 2:
        addRoofed(scene, x0, y0, x1, y1, Roof::GableAlongY, h, h + 0.25 * w);
        break;
    case 3:
        addRoofed(scene, x0, y0, x1, y1, Roof::Hip, h, h + 0.2 * std::min(w, d));
        break;
    case 4:
        // The arm stays below half the shorter side, which leaves room for the notch: a side of 6
        // gives 2, a side of 10 gives 4.
        addLShape(scene, x0, y0, x1, y1, std::floor(0.45 * std::min(w, d)), h);
        break;
    case 5:
    {
        // A court of at least 3 x 3 behind walls at least 2.5 thick.
        const double x0c = sx + 2.0;
        const double y0c = sy + 2.0;
        // The drawn size and offset are not used here. The ring is 10 x 10 with walls 3 thick
        // around a 4 x 4 court.
        addCourtyard(scene, x0c, y0c, x0c + 10.0, y0c + 10.0, x0c + 3.0, y0c + 3.0, x0c + 7.0,
                     y0c + 7.0, h);
        break;
    }
    case 6:
        addStepped(scene, x0, y0, x0 + std::floor(0.5 * w), x1, y1, h + 3.0, h);
        break;
    case 7:
    {
        // A tower beside a low annex that touches it.
        const double tower = std::floor(0.5 * w);
        // Tower and annex share the side x = x0 + tower, the annex being 1 shorter at both ends.
        // They are two parts but one building.
        addPart(scene, x0, y0, x0 + tower, y1, Roof::Flat, h + 10.0);
        addPart(scene, x0 + tower, y0 + 1.0, x1, y1 - 1.0, Roof::Flat, 3.0);
        ++scene.buildings;
        break;
    }
    default:
        // This kind takes one more draw than the others, to pick the direction of the slope.
        if (nextUniform(stream) < 0.5)
            addRoofed(scene, x0, y0, x1, y1, Roof::ShedAlongX, h, h + 0.2 * w);
        else
            addRoofed(scene, x0, y0, x1, y1, Roof::ShedAlongY, h, h + 0.2 * d);
        break;
    }
}

// Clamping puts a value on the scene's far edge into the last tile instead of one past it.
// indexParts and roofAbove must both use this mapping, or a lookup would search a tile where the
// part was not listed. tiles must be at least 1.
int tileOf(double value, int tiles)
{
    return std::clamp(static_cast<int>(std::floor(value / kTileSize)), 0, tiles - 1);
}

} // namespace

// The named scenes keep their building sides half-way between whole numbers: the points' lower
// bound, and so every grid line of a grid of unit cells started there, lies a fraction of the
// spacing past a whole number, and a side on a whole number would leave a roof sliver too thin
// to hold points in the cells along it.
bool buildScene(const Options& options, Scene& scene)
{
    // Parts are appended and buildings counted up, so the scene has to arrive empty. An unknown
    // name returns false and leaves it unchanged.
    const std::string& name = options.scene;
    if (name == "ground")
    {
        scene.width = 20.0;
        scene.height = 16.0;
    }
    else if (name == "box")
    {
        scene.width = 24.0;
        scene.height = 20.0;
        addFlat(scene, 7.5, 6.5, 17.5, 14.5, 6.0);
    }
    else if (name == "gable")
    {
        scene.width = 26.0;
        scene.height = 22.0;
        addRoofed(scene, 6.5, 5.5, 20.5, 17.5, Roof::GableAlongX, 5.0, 7.5);
    }
    else if (name == "hip")
    {
        scene.width = 26.0;
        scene.height = 22.0;
        addRoofed(scene, 6.5, 6.5, 20.5, 16.5, Roof::Hip, 5.0, 7.0);
    }
    else if (name == "shed")
    {
        scene.width = 22.0;
        scene.height = 18.0;
        addRoofed(scene, 6.5, 5.5, 16.5, 13.5, Roof::ShedAlongY, 4.0, 6.0);
    }
    else if (name == "lshape")
    {
        scene.width = 26.0;
        scene.height = 24.0;
        addLShape(scene, 6.5, 5.5, 20.5, 19.5, 6.0, 6.0);
    }
    else if (name == "courtyard")
    {
        scene.width = 30.0;
        scene.height = 28.0;
        addCourtyard(scene, 6.5, 6.5, 24.5, 22.5, 12.5, 11.5, 18.5, 17.5, 8.0);
    }
    else if (name == "stepped")
    {
        scene.width = 28.0;
        scene.height = 22.0;
        addStepped(scene, 6.5, 6.5, 14.5, 22.5, 16.5, 9.0, 5.0);
    }
    else if (name == "tall")
    {
        scene.width = 38.0;
        scene.height = 22.0;
        addPart(scene, 8.5, 7.5, 14.5, 15.5, Roof::Flat, 24.0);
        addPart(scene, 14.5, 8.5, 28.5, 14.5, Roof::Flat, 4.0);
        // The two touching parts were added with addPart, so their single building is counted
        // here.
        scene.buildings = 1;
    }
    else if (name == "mixed")
    {
        scene.width = 44.0;
        scene.height = 30.0;
        addFlat(scene, 4.5, 4.5, 12.5, 11.5, 5.0);
        addRoofed(scene, 16.5, 4.5, 26.5, 12.5, Roof::GableAlongY, 4.0, 6.0);
        addRoofed(scene, 30.5, 4.5, 40.5, 11.5, Roof::Hip, 6.0, 7.75);
        addLShape(scene, 4.5, 15.5, 15.5, 26.5, 5.0, 7.0);
        addStepped(scene, 19.5, 16.5, 25.5, 29.5, 26.5, 10.0, 6.0);
        addPart(scene, 33.5, 15.5, 37.5, 21.5, Roof::Flat, 16.0);
        addPart(scene, 33.5, 21.5, 41.5, 26.5, Roof::Flat, 3.0);
        ++scene.buildings;
    }
    else if (name == "hillside")
    {
        // Boxes of several heights over 200 x 120, a gabled house, a pond 30 wide and a stand of
        // trees: for the relief options.
        scene.width = 200.0;
        scene.height = 120.0;
        addFlat(scene, 20.5, 20.5, 40.5, 40.5, 8.0);
        addFlat(scene, 90.5, 30.5, 110.5, 50.5, 5.0);
        addFlat(scene, 150.5, 60.5, 175.5, 85.5, 12.0);
        addFlat(scene, 60.5, 80.5, 75.5, 100.5, 3.0);
        addRoofed(scene, 120.5, 85.5, 140.5, 103.5, Roof::GableAlongX, 6.0, 9.0);
        // Neither the pond nor the tree stand overlaps a footprint. If one did, the roof would
        // win, because the sampling loops test for a roof first.
        scene.ponds.push_back({115.0, 5.0, 145.0, 35.0});
        scene.trees.push_back({20.0, 60.0, 45.0, 85.0});
    }
    else if (name == "block")
    {
        // A given building count takes precedence over a point target, and without either the
        // block gets 9 buildings.
        long long count = options.count;
        if (count == 0 && options.points > 0)
        {
            // Lattice sites in one slot, so halving the spacing quadruples it and a quarter of the
            // buildings meets the same target. The target is approximate: the count is rounded,
            // empty slots still get ground points, and rotation enlarges the sampled box.
            const double perSlot = kBlockSlot * kBlockSlot / (options.spacing * options.spacing);
            count = std::max(1LL, std::llround(static_cast<double>(options.points) / perSlot));
        }
        if (count == 0)
            count = 9;
        // The grid is nearly square: 5 buildings give 3 columns and, rounding up, 2 rows, which
        // leaves the sixth slot as bare ground.
        const long long columns =
            static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(count))));
        const long long rows = (count + columns - 1) / columns;
        scene.width = static_cast<double>(columns) * kBlockSlot;
        scene.height = static_cast<double>(rows) * kBlockSlot;
        // The seed is altered before mixing so that the layout does not start from the same input
        // as the sampling key in main. A building's shape depends on its position in the sequence,
        // while its slot also depends on the column count.
        Stream stream{splitMix(options.seed ^ 0x5bd1e995ULL)};
        for (long long b = 0; b < count; ++b)
            addBlockBuilding(scene, stream, static_cast<double>(b % columns) * kBlockSlot,
                             static_cast<double>(b / columns) * kBlockSlot);
    }
    else
    {
        return false;
    }
    return true;
}

// The roof of `part` at (x, y), which lies inside the part.
RoofSample roofAt(const Part& part, double x, double y)
{
    // Each case gives the height above the ground and the rise per unit along x and y, which
    // sampleSite negates to form the normal. Pitched parts need sides longer than zero, since the
    // pitch divides by them. The foot position is left to roofAbove.
    switch (part.roof)
    {
    case Roof::Flat:
        return {part.low, 0.0, 0.0};
    case Roof::GableAlongX:
    {
        const double half = 0.5 * (part.y1 - part.y0);
        const double offset = y - (part.y0 + half);
        const double pitch = (part.high - part.low) / half;
        // In the gable scene half is 6, the ridge lies at y = 11.5 and the pitch is 2.5 / 6. At y
        // = 8.5 the offset is -3, so the height is 7.5 - 1.25 = 6.25, rising with y. A point
        // exactly on the ridge takes the falling side.
        return {part.high - pitch * std::fabs(offset), 0.0, offset < 0.0 ? pitch : -pitch};
    }
    case Roof::GableAlongY:
    {
        const double half = 0.5 * (part.x1 - part.x0);
        const double offset = x - (part.x0 + half);
        const double pitch = (part.high - part.low) / half;
        return {part.high - pitch * std::fabs(offset), offset < 0.0 ? pitch : -pitch, 0.0};
    }
    case Roof::Hip:
    {
        // The shorter side sets the pitch, so all four faces are equally steep and reach high at
        // the ridge. In the hip scene half is 5 and the pitch 0.4: at (8.5, 11.5) the nearest side
        // is x0 at distance 2, giving 5 + 0.8 = 5.8 and a slope rising along x.
        const double half = 0.5 * std::min(part.x1 - part.x0, part.y1 - part.y0);
        const double pitch = (part.high - part.low) / half;
        const std::array<double, 4> distance = {x - part.x0, part.x1 - x, y - part.y0, part.y1 - y};
        const std::array<RoofSample, 4> slope = {
            RoofSample{0.0, pitch, 0.0}, RoofSample{0.0, -pitch, 0.0}, RoofSample{0.0, 0.0, pitch},
            RoofSample{0.0, 0.0, -pitch}};
        // The strict comparison below keeps the earlier side on a tie, so a point on a hip line
        // gets one definite normal.
        std::size_t nearest = 0;
        for (std::size_t side = 1; side < 4; ++side)
            if (distance[side] < distance[nearest])
                nearest = side;
        RoofSample sample = slope[nearest];
        sample.z = part.low + pitch * distance[nearest];
        return sample;
    }
    case Roof::ShedAlongX:
    {
        const double pitch = (part.high - part.low) / (part.x1 - part.x0);
        return {part.low + pitch * (x - part.x0), pitch, 0.0};
    }
    case Roof::ShedAlongY:
    {
        const double pitch = (part.high - part.low) / (part.y1 - part.y0);
        return {part.low + pitch * (y - part.y0), 0.0, pitch};
    }
    }
    // Reached only if roof holds none of the values listed above.
    return {};
}

PartIndex indexParts(const Scene& scene)
{
    PartIndex index;
    index.tilesX = std::max(1, static_cast<int>(std::ceil(scene.width / kTileSize)));
    index.tilesY = std::max(1, static_cast<int>(std::ceil(scene.height / kTileSize)));
    const std::size_t tileCount = static_cast<std::size_t>(index.tilesX) * index.tilesY;
    // The extra entry lets tile t's count sit at t + 1, so that the running sum turns counts[t]
    // into the tile's first slot. Tiles holding 2, 0 and 1 parts go from 0, 2, 0, 1 to 0, 2, 2, 3.
    std::vector<std::size_t> counts(tileCount + 1, 0);
    // Two passes over the parts: count per tile, then fill.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (std::size_t p = 0; p < scene.parts.size(); ++p)
        {
            const Part& part = scene.parts[p];
            // A part is listed in each tile it touches. One that ends exactly on a tile line is
            // also listed in the next tile, where the bounds test in roofAbove rejects it.
            for (int tx = tileOf(part.x0, index.tilesX); tx <= tileOf(part.x1, index.tilesX); ++tx)
                for (int ty = tileOf(part.y0, index.tilesY); ty <= tileOf(part.y1, index.tilesY);
                     ++ty)
                {
                    const std::size_t tile = static_cast<std::size_t>(tx) * index.tilesY + ty;
                    if (pass == 0)
                        ++counts[tile + 1];
                    else
                        index.parts[counts[tile]++] = p;
                }
        }
        if (pass == 0)
        {
            for (std::size_t t = 0; t < tileCount; ++t)
                counts[t + 1] += counts[t];
            // Copied before the second pass, which advances counts as write positions and would
            // spoil the tile starts.
            index.start = counts;
            index.parts.resize(counts[tileCount]);
        }
    }
    return index;
}

// The roof above scene point (x, y): the highest part containing it, or none (ground).
bool roofAbove(const Scene& scene, const PartIndex& index, double x, double y, RoofSample& roof)
{
    // A rotated lattice has corner sites outside the scene rectangle, and these count as ground.
    if (x < 0.0 || y < 0.0 || x >= scene.width || y >= scene.height)
        return false;
    const std::size_t tile =
        static_cast<std::size_t>(tileOf(x, index.tilesX)) * index.tilesY + tileOf(y, index.tilesY);
    bool found = false;
    for (std::size_t k = index.start[tile]; k < index.start[tile + 1]; ++k)
    {
        const Part& part = scene.parts[index.parts[k]];
        // Lower sides belong to a part and upper sides do not, so a point on a shared side falls
        // in one part only: x = 14.5 in the stepped scene gets the right part's height of 5.
        if (x < part.x0 || x >= part.x1 || y < part.y0 || y >= part.y1)
            continue;
        RoofSample sample = roofAt(part, x, y);
        // One foot per part gives all its points the same ground height under relief, which keeps
        // a flat roof level on a slope.
        sample.footX = 0.5 * (part.x0 + part.x1);
        sample.footY = 0.5 * (part.y0 + part.y1);
        // Where parts overlap the higher roof wins, and equal heights keep the part listed first.
        // With no match, roof keeps what the caller put in it.
        if (!found || sample.z > roof.z)
            roof = sample;
        found = true;
    }
    return found;
}
