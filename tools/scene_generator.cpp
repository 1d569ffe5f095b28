// halvane_scene: writes synthetic 2.5D scenes as xyzn point clouds.
//
// A scene is a rectangle of flat ground with buildings standing on it. Every building is a set
// of axis-aligned footprint rectangles ("parts"), each with a flat, gabled, hipped or single-pitch
// roof. The points are one jittered sample per site of a lattice about `spacing` apart over the
// whole scene: a site inside a footprint becomes a roof point with the roof's unit normal, any
// other site a ground point at exactly the ground height with normal (0, 0, 1). Walls carry no
// points and there are no ground points under roofs.
//
// Output: the line "# ground <h>", further "#" lines describing the scene, then one
// "x y z nx ny nz" line per point. Numbers are written with at most six decimals; every ground
// point repeats the ground line's text for z, so it reads back as exactly the ground height.
// The same options and seed give the same bytes on every platform: the random numbers come from
// a hash of the --seed value and the lattice site, not from the standard library's distributions.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace
{

constexpr const char* kUsage =
    "usage: halvane_scene [--scene box|gable|hip|shed|lshape|courtyard|stepped|tall|mixed|block|"
    "ground] [--spacing S] [--height-noise H] [--normal-noise N] [--seed K] [--ground G] "
    "[--count N] [--points P] [--rotate DEG] [--output PATH]\n";

constexpr double kPi = 3.14159265358979323846;

// Jitter of a sample around its lattice site, as a fraction of the site spacing.
constexpr double kJitter = 0.3;

// Side of the square slot that holds one building of the `block` scene.
constexpr double kBlockSlot = 14.0;

// Limits that keep every count within 64-bit arithmetic and the parts list within memory.
constexpr long long kMaxPoints = 10'000'000'000LL;
constexpr long long kMaxBuildings = 10'000'000LL;

// Side of the tiles that index the parts for the point lookup.
constexpr double kTileSize = 8.0;

struct Options
{
    std::string scene = "box";
    double spacing = 0.3;     // distance between lattice sites, at least 1e-3
    double heightNoise = 0.0; // roof heights move by up to this, uniformly, up or down
    double normalNoise = 0.0; // roof normals get up to this added to nx and ny, then renormalised
    std::uint64_t seed = 1;
    double ground = 0.0;     // ground height; roofs stand at ground + their height
    long long count = 0;     // block: number of buildings (0: from `points`, else 9)
    long long points = 0;    // block: the point count to aim for
    double rotate = 0.0;     // degrees, counter-clockwise about z
    std::string output;      // empty: standard output
    std::string commandLine; // the options as given, but --output, for the header
};

enum class Roof
{
    Flat,        // height `low`
    GableAlongX, // ridge parallel to x through the middle; eaves `low`, ridge `high`
    GableAlongY, // ridge parallel to y through the middle
    Hip,         // four slopes rising from every side at the same pitch; eaves `low`, ridge `high`
    ShedAlongX,  // one slope, `low` at x0 rising to `high` at x1
    ShedAlongY,  // one slope, `low` at y0 rising to `high` at y1
};

// One footprint rectangle x0 <= x < x1, y0 <= y < y1 (scene frame) with its roof; heights are
// above the ground.
struct Part
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    Roof roof = Roof::Flat;
    double low = 0.0;
    double high = 0.0;
};

struct Scene
{
    double width = 0.0;  // ground extent along x, scene frame
    double height = 0.0; // ground extent along y
    std::vector<Part> parts;
    int buildings = 0;
};

// A roof sample: height above the ground and the slope dz/dx, dz/dy.
struct RoofSample
{
    double z = 0.0;
    double gx = 0.0;
    double gy = 0.0;
};

// ---- random numbers ----

std::uint64_t splitMix(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Uniform in [0, 1) from 53 random bits.
double unitFromBits(std::uint64_t bits)
{
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

// Uniform in [0, 1) for channel `channel` of lattice site `site`; independent of the order in
// which sites are visited and of the other channels.
double siteUniform(std::uint64_t seedKey, std::uint64_t site, unsigned channel)
{
    return unitFromBits(splitMix(seedKey ^ splitMix(site * 8 + channel)));
}

// A sequential stream for choices made while laying out a scene.
struct Stream
{
    std::uint64_t state = 0;
};

double nextUniform(Stream& stream)
{
    stream.state += 0x9e3779b97f4a7c15ULL;
    return unitFromBits(splitMix(stream.state));
}

// Uniform in [lo, hi), rounded to a multiple of `step` so that layouts stay readable.
double nextIn(Stream& stream, double lo, double hi, double step)
{
    const double value = lo + (hi - lo) * nextUniform(stream);
    return std::floor(value / step) * step;
}

// ---- scenes ----

void addPart(Scene& scene, double x0, double y0, double x1, double y1, Roof roof, double low,
             double high = 0.0)
{
    scene.parts.push_back(Part{x0, y0, x1, y1, roof, low, high});
}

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
    const double w = nextIn(stream, 6.0, 10.5, 0.5);
    const double d = nextIn(stream, 6.0, 10.5, 0.5);
    const double x0 = sx + 2.0 + nextIn(stream, 0.0, 10.0 - w + 0.5, 0.5);
    const double y0 = sy + 2.0 + nextIn(stream, 0.0, 10.0 - d + 0.5, 0.5);
    const double x1 = x0 + w;
    const double y1 = y0 + d;
    const double h = nextIn(stream, 3.0, 12.0, 0.25);
    const int kind = static_cast<int>(nextUniform(stream) * 9.0);
    switch (kind)
    {
    case 0:
        addFlat(scene, x0, y0, x1, y1, h);
        break;
    case 1:
        addRoofed(scene, x0, y0, x1, y1, Roof::GableAlongX, h, h + 0.25 * d);
        break;
    case 2:
        addRoofed(scene, x0, y0, x1, y1, Roof::GableAlongY, h, h + 0.25 * w);
        break;
    case 3:
        addRoofed(scene, x0, y0, x1, y1, Roof::Hip, h, h + 0.2 * std::min(w, d));
        break;
    case 4:
        addLShape(scene, x0, y0, x1, y1, std::floor(0.45 * std::min(w, d)), h);
        break;
    case 5:
    {
        // A court of at least 3 x 3 behind walls at least 2.5 thick.
        const double x0c = sx + 2.0;
        const double y0c = sy + 2.0;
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
        addPart(scene, x0, y0, x0 + tower, y1, Roof::Flat, h + 10.0);
        addPart(scene, x0 + tower, y0 + 1.0, x1, y1 - 1.0, Roof::Flat, 3.0);
        ++scene.buildings;
        break;
    }
    default:
        if (nextUniform(stream) < 0.5)
            addRoofed(scene, x0, y0, x1, y1, Roof::ShedAlongX, h, h + 0.2 * w);
        else
            addRoofed(scene, x0, y0, x1, y1, Roof::ShedAlongY, h, h + 0.2 * d);
        break;
    }
}

// The named scenes keep their building sides half-way between whole numbers: the points' lower
// bound, and so every grid line of a grid of unit cells started there, lies a fraction of the
// spacing past a whole number, and a side on a whole number would leave a roof sliver too thin
// to hold points in the cells along it.
bool buildScene(const Options& options, Scene& scene)
{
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
    else if (name == "block")
    {
        long long count = options.count;
        if (count == 0 && options.points > 0)
        {
            const double perSlot = kBlockSlot * kBlockSlot / (options.spacing * options.spacing);
            count = std::max(1LL, std::llround(static_cast<double>(options.points) / perSlot));
        }
        if (count == 0)
            count = 9;
        const long long columns =
            static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(count))));
        const long long rows = (count + columns - 1) / columns;
        scene.width = static_cast<double>(columns) * kBlockSlot;
        scene.height = static_cast<double>(rows) * kBlockSlot;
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
    switch (part.roof)
    {
    case Roof::Flat:
        return {part.low, 0.0, 0.0};
    case Roof::GableAlongX:
    {
        const double half = 0.5 * (part.y1 - part.y0);
        const double offset = y - (part.y0 + half);
        const double pitch = (part.high - part.low) / half;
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
        const double half = 0.5 * std::min(part.x1 - part.x0, part.y1 - part.y0);
        const double pitch = (part.high - part.low) / half;
        const std::array<double, 4> distance = {x - part.x0, part.x1 - x, y - part.y0, part.y1 - y};
        const std::array<RoofSample, 4> slope = {
            RoofSample{0.0, pitch, 0.0}, RoofSample{0.0, -pitch, 0.0}, RoofSample{0.0, 0.0, pitch},
            RoofSample{0.0, 0.0, -pitch}};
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
    return {};
}

// The parts overlapping each square tile of the scene, for a constant-time point lookup.
struct PartIndex
{
    int tilesX = 0;
    int tilesY = 0;
    std::vector<std::size_t> start; // tile t's parts are entries start[t] .. start[t + 1] - 1
    std::vector<std::size_t> parts;
};

int tileOf(double value, int tiles)
{
    return std::clamp(static_cast<int>(std::floor(value / kTileSize)), 0, tiles - 1);
}

PartIndex indexParts(const Scene& scene)
{
    PartIndex index;
    index.tilesX = std::max(1, static_cast<int>(std::ceil(scene.width / kTileSize)));
    index.tilesY = std::max(1, static_cast<int>(std::ceil(scene.height / kTileSize)));
    const std::size_t tileCount = static_cast<std::size_t>(index.tilesX) * index.tilesY;
    std::vector<std::size_t> counts(tileCount + 1, 0);
    // Two passes over the parts: count per tile, then fill.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (std::size_t p = 0; p < scene.parts.size(); ++p)
        {
            const Part& part = scene.parts[p];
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
            index.start = counts;
            index.parts.resize(counts[tileCount]);
        }
    }
    return index;
}

// The roof above scene point (x, y): the highest part containing it, or none (ground).
bool roofAbove(const Scene& scene, const PartIndex& index, double x, double y, RoofSample& roof)
{
    if (x < 0.0 || y < 0.0 || x >= scene.width || y >= scene.height)
        return false;
    const std::size_t tile =
        static_cast<std::size_t>(tileOf(x, index.tilesX)) * index.tilesY + tileOf(y, index.tilesY);
    bool found = false;
    for (std::size_t k = index.start[tile]; k < index.start[tile + 1]; ++k)
    {
        const Part& part = scene.parts[index.parts[k]];
        if (x < part.x0 || x >= part.x1 || y < part.y0 || y >= part.y1)
            continue;
        const RoofSample sample = roofAt(part, x, y);
        if (!found || sample.z > roof.z)
            roof = sample;
        found = true;
    }
    return found;
}

// ---- sampling ----

// The lattice over the output frame: the scene rotated about its centre by `angle`, shifted so
// that its axis-aligned bounding box starts at the origin. Ground fills that whole box.
struct Lattice
{
    long long sitesX = 0;
    long long sitesY = 0;
    double stepX = 0.0;
    double stepY = 0.0;
    bool rotated = false;
    double cosine = 1.0;
    double sine = 0.0;
    double width = 0.0; // output frame extent
    double height = 0.0;
};

Lattice makeLattice(const Scene& scene, const Options& options)
{
    Lattice lattice;
    lattice.rotated = options.rotate != 0.0;
    lattice.width = scene.width;
    lattice.height = scene.height;
    if (lattice.rotated)
    {
        const double angle = options.rotate * kPi / 180.0;
        lattice.cosine = std::cos(angle);
        lattice.sine = std::sin(angle);
        const double c = std::fabs(lattice.cosine);
        const double s = std::fabs(lattice.sine);
        lattice.width = c * scene.width + s * scene.height;
        lattice.height = s * scene.width + c * scene.height;
    }
    lattice.sitesX = std::max(1LL, std::llround(lattice.width / options.spacing));
    lattice.sitesY = std::max(1LL, std::llround(lattice.height / options.spacing));
    lattice.stepX = lattice.width / static_cast<double>(lattice.sitesX);
    lattice.stepY = lattice.height / static_cast<double>(lattice.sitesY);
    return lattice;
}

struct Sample
{
    double x = 0.0;
    double y = 0.0;
    bool onRoof = false;
    double z = 0.0; // above the ground, roof points only
    double nx = 0.0;
    double ny = 0.0;
    double nz = 1.0;
};

Sample sampleSite(const Scene& scene, const PartIndex& index, const Lattice& lattice,
                  const Options& options, std::uint64_t seedKey, long long i, long long j)
{
    const std::uint64_t site = static_cast<std::uint64_t>(i * lattice.sitesY + j);
    Sample sample;
    sample.x =
        (static_cast<double>(i) + 0.5 + kJitter * (2.0 * siteUniform(seedKey, site, 0) - 1.0)) *
        lattice.stepX;
    sample.y =
        (static_cast<double>(j) + 0.5 + kJitter * (2.0 * siteUniform(seedKey, site, 1) - 1.0)) *
        lattice.stepY;
    double sceneX = sample.x;
    double sceneY = sample.y;
    if (lattice.rotated)
    {
        const double dx = sample.x - 0.5 * lattice.width;
        const double dy = sample.y - 0.5 * lattice.height;
        sceneX = lattice.cosine * dx + lattice.sine * dy + 0.5 * scene.width;
        sceneY = -lattice.sine * dx + lattice.cosine * dy + 0.5 * scene.height;
    }
    RoofSample roof;
    if (!roofAbove(scene, index, sceneX, sceneY, roof))
        return sample;
    sample.onRoof = true;
    sample.z = roof.z;
    if (options.heightNoise > 0.0)
        sample.z += options.heightNoise * (2.0 * siteUniform(seedKey, site, 2) - 1.0);
    double nx = -roof.gx;
    double ny = -roof.gy;
    if (options.normalNoise > 0.0)
    {
        nx += options.normalNoise * (2.0 * siteUniform(seedKey, site, 3) - 1.0);
        ny += options.normalNoise * (2.0 * siteUniform(seedKey, site, 4) - 1.0);
    }
    if (lattice.rotated)
    {
        const double rx = lattice.cosine * nx - lattice.sine * ny;
        ny = lattice.sine * nx + lattice.cosine * ny;
        nx = rx;
    }
    const double length = std::sqrt(nx * nx + ny * ny + 1.0);
    sample.nx = nx / length;
    sample.ny = ny / length;
    sample.nz = 1.0 / length;
    return sample;
}

// ---- output ----

// Writes `value` with six decimals, trailing zeros (and a bare point) dropped: 18.5, 0, -0.25.
char* writeNumber(char* out, double value)
{
    long long scaled = std::llround(value * 1e6);
    if (scaled < 0)
    {
        *out++ = '-';
        scaled = -scaled;
    }
    out = std::to_chars(out, out + 24, scaled / 1000000).ptr;
    long long fraction = scaled % 1000000;
    if (fraction != 0)
    {
        char digits[6];
        for (int k = 5; k >= 0; --k)
        {
            digits[k] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int used = 6;
        while (digits[used - 1] == '0')
            --used;
        *out++ = '.';
        std::memcpy(out, digits, static_cast<std::size_t>(used));
        out += used;
    }
    return out;
}

std::string numberText(double value)
{
    char buffer[32];
    return std::string(buffer, writeNumber(buffer, value));
}

struct Writer
{
    std::FILE* file = nullptr;
    std::vector<char> buffer = std::vector<char>(std::size_t{1} << 20);
    std::size_t used = 0;
    bool failed = false;
};

void flush(Writer& writer)
{
    if (writer.used != 0 &&
        std::fwrite(writer.buffer.data(), 1, writer.used, writer.file) != writer.used)
        writer.failed = true;
    writer.used = 0;
}

// Room for one point line (six numbers of at most 26 characters).
constexpr std::size_t kLineRoom = 256;

char* reserveLine(Writer& writer)
{
    if (writer.buffer.size() - writer.used < kLineRoom)
        flush(writer);
    return writer.buffer.data() + writer.used;
}

void writeText(Writer& writer, std::string_view text)
{
    flush(writer);
    if (std::fwrite(text.data(), 1, text.size(), writer.file) != text.size())
        writer.failed = true;
}

const char* roofName(Roof roof)
{
    switch (roof)
    {
    case Roof::Flat:
        return "flat";
    case Roof::GableAlongX:
        return "gable, ridge along x";
    case Roof::GableAlongY:
        return "gable, ridge along y";
    case Roof::Hip:
        return "hip";
    case Roof::ShedAlongX:
        return "shed, rising along x";
    case Roof::ShedAlongY:
        return "shed, rising along y";
    }
    return "";
}

std::string headerText(const Scene& scene, const Options& options, const std::string& groundText,
                       long long pointCount, long long roofCount)
{
    std::string text = "# ground " + groundText + "\n";
    text += "# halvane_scene" + options.commandLine + "\n";
    text += "# scene " + options.scene + ": " + std::to_string(pointCount) + " points, " +
            std::to_string(roofCount) + " on roofs; buildings " + std::to_string(scene.buildings) +
            ", parts " + std::to_string(scene.parts.size()) + "; ground " +
            numberText(scene.width) + " x " + numberText(scene.height);
    if (options.rotate != 0.0)
        text += ", rotated by " + numberText(options.rotate) + " degrees about its centre";
    text += "\n";
    // Part lines are for reading small scenes; a large block only gets its summary.
    if (scene.parts.size() <= 64)
        for (const Part& part : scene.parts)
        {
            text += "# part [" + numberText(part.x0) + ", " + numberText(part.x1) + "] x [" +
                    numberText(part.y0) + ", " + numberText(part.y1) + "] " + roofName(part.roof) +
                    " " + numberText(part.low);
            if (part.roof != Roof::Flat)
                text += " to " + numberText(part.high);
            text += " above the ground\n";
        }
    return text;
}

// ---- options ----

bool parseDouble(std::string_view text, double& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(value);
}

template <typename Integer> bool parseInteger(std::string_view text, Integer& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseOptions(int argc, char** argv, Options& options)
{
    bool countGiven = false;
    for (int a = 1; a < argc; ++a)
    {
        std::string_view flag = argv[a];
        std::string_view value;
        const std::size_t equals = flag.find('=');
        if (flag.substr(0, 2) == "--" && equals != std::string_view::npos)
        {
            value = flag.substr(equals + 1);
            flag = flag.substr(0, equals);
        }
        else
        {
            if (a + 1 >= argc)
                return false;
            value = argv[++a];
        }
        // The header records what shapes the scene, not where it was written.
        if (flag != "--output")
            options.commandLine += " " + std::string(flag) + " " + std::string(value);
        bool ok = true;
        if (flag == "--scene")
            options.scene = value;
        else if (flag == "--spacing")
            ok = parseDouble(value, options.spacing) && options.spacing >= 1e-3;
        else if (flag == "--height-noise")
            ok = parseDouble(value, options.heightNoise) && options.heightNoise >= 0.0;
        else if (flag == "--normal-noise")
            ok = parseDouble(value, options.normalNoise) && options.normalNoise >= 0.0;
        else if (flag == "--seed")
            ok = parseInteger(value, options.seed);
        else if (flag == "--ground")
            ok = parseDouble(value, options.ground) && std::fabs(options.ground) < 1e9;
        else if (flag == "--count")
        {
            countGiven = true;
            ok = parseInteger(value, options.count) && options.count >= 1 &&
                 options.count <= kMaxBuildings;
        }
        else if (flag == "--points")
        {
            countGiven = true;
            ok = parseInteger(value, options.points) && options.points >= 1 &&
                 options.points <= kMaxPoints;
        }
        else if (flag == "--rotate")
            ok = parseDouble(value, options.rotate);
        else if (flag == "--output")
        {
            options.output = value;
            ok = !options.output.empty();
        }
        else
            ok = false;
        if (!ok)
            return false;
    }
    if (countGiven && options.scene != "block")
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    Scene scene;
    if (!parseOptions(argc, argv, options) || !buildScene(options, scene))
    {
        std::fputs(kUsage, stderr);
        return 2;
    }

    const Lattice lattice = makeLattice(scene, options);
    if (lattice.sitesX > kMaxPoints / lattice.sitesY)
    {
        std::fputs("halvane_scene: too many points for that spacing\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    const PartIndex index = indexParts(scene);
    const std::uint64_t seedKey = splitMix(options.seed);
    const std::string groundText = numberText(options.ground);
    const double ground = options.ground;

    // First pass: count the roof points for the header.
    long long roofCount = 0;
    for (long long i = 0; i < lattice.sitesX; ++i)
        for (long long j = 0; j < lattice.sitesY; ++j)
            if (sampleSite(scene, index, lattice, options, seedKey, i, j).onRoof)
                ++roofCount;

    Writer writer;
    writer.file = options.output.empty() ? stdout : std::fopen(options.output.c_str(), "wb");
    if (writer.file == nullptr)
    {
        std::fprintf(stderr, "halvane_scene: cannot open %s for writing\n", options.output.c_str());
        return 1;
    }
    writeText(writer,
              headerText(scene, options, groundText, lattice.sitesX * lattice.sitesY, roofCount));

    for (long long i = 0; i < lattice.sitesX; ++i)
        for (long long j = 0; j < lattice.sitesY; ++j)
        {
            const Sample sample = sampleSite(scene, index, lattice, options, seedKey, i, j);
            char* line = reserveLine(writer);
            char* out = writeNumber(line, sample.x);
            *out++ = ' ';
            out = writeNumber(out, sample.y);
            *out++ = ' ';
            if (sample.onRoof)
            {
                out = writeNumber(out, ground + sample.z);
                *out++ = ' ';
                out = writeNumber(out, sample.nx);
                *out++ = ' ';
                out = writeNumber(out, sample.ny);
                *out++ = ' ';
                out = writeNumber(out, sample.nz);
            }
            else
            {
                std::memcpy(out, groundText.data(), groundText.size());
                out += groundText.size();
                std::memcpy(out, " 0 0 1", 6);
                out += 6;
            }
            *out++ = '\n';
            writer.used = static_cast<std::size_t>(out - writer.buffer.data());
        }
    flush(writer);
    if (options.output.empty() ? std::fflush(stdout) != 0 : std::fclose(writer.file) != 0)
        writer.failed = true;
    if (writer.failed)
    {
        std::fputs("halvane_scene: write failed\n", stderr);
        return 1;
    }
    return 0;
}
