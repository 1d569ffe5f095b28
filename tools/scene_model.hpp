#pragma once

// The records of halvane_scene: its options, the buildings of a scene, and the random numbers
// that lay scenes out and jitter their points (a hash of the seed and the lattice site, so the
// same options give the same bytes on every platform).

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

inline constexpr double kPi = 3.14159265358979323846;

// Jitter of a sample around its lattice site, as a fraction of the site spacing.
inline constexpr double kJitter = 0.3;

// Side of the square slot that holds one building of the `block` scene.
inline constexpr double kBlockSlot = 14.0;

// Limits that keep every count within 64-bit arithmetic and the parts list within memory.
inline constexpr long long kMaxPoints = 10'000'000'000LL;
inline constexpr long long kMaxBuildings = 10'000'000LL;

// Side of the tiles that index the parts for the point lookup.
inline constexpr double kTileSize = 8.0;

struct Options
{
    std::string scene = "box";
    double spacing = 0.3;     // distance between lattice sites, at least 1e-3
    double heightNoise = 0.0; // roof heights move by up to this, uniformly, up or down
    double normalNoise = 0.0; // roof normals get up to this added to nx and ny, then renormalised
    std::uint64_t seed = 1;
    double ground = 0.0;  // ground height; roofs stand at ground + their height
    long long count = 0;  // block: number of buildings (0: from `points`, else 9)
    long long points = 0; // block: the point count to aim for
    double rotate = 0.0;  // degrees, counter-clockwise about z
    // The ground's shape: flat (at `ground`), slope (rising `slope` along x) or curved (a valley
    // along x whose sides rise up to `slope`, with a gentle wave along y). Any but flat needs the
    // LAS format, whose points keep their heights; an xyzn file holds a flattened ground.
    std::string relief = "flat";
    double slope = 0.1;          // at most 0.3 (30 %)
    std::string format = "xyzn"; // xyzn, or las (LAS 1.2, point format 0, classes 2, 5 and 6)
    std::string output;          // empty: standard output
    std::string commandLine;     // the options as given, but --output, for the header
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

// A rectangle x0 <= x < x1, y0 <= y < y1 of the scene frame.
struct Area
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

struct Scene
{
    double width = 0.0;  // ground extent along x, scene frame
    double height = 0.0; // ground extent along y
    std::vector<Part> parts;
    int buildings = 0;
    // Ponds hold no points at all; tree stands hold vegetation points (LAS class 5) 4 to 10 above
    // the ground and no ground points.
    std::vector<Area> ponds;
    std::vector<Area> trees;
};

// A roof sample: height above the ground and the slope dz/dx, dz/dy; (footX, footY) is the
// centre of its part's footprint, the point whose ground the part stands on.
struct RoofSample
{
    double z = 0.0;
    double gx = 0.0;
    double gy = 0.0;
    double footX = 0.0;
    double footY = 0.0;
};

// ---- random numbers ----

inline std::uint64_t splitMix(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Uniform in [0, 1) from 53 random bits.
inline double unitFromBits(std::uint64_t bits)
{
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

// Uniform in [0, 1) for channel `channel` of lattice site `site`; independent of the order in
// which sites are visited and of the other channels.
inline double siteUniform(std::uint64_t seedKey, std::uint64_t site, unsigned channel)
{
    return unitFromBits(splitMix(seedKey ^ splitMix(site * 8 + channel)));
}

// A sequential stream for choices made while laying out a scene.
struct Stream
{
    std::uint64_t state = 0;
};

inline double nextUniform(Stream& stream)
{
    stream.state += 0x9e3779b97f4a7c15ULL;
    return unitFromBits(splitMix(stream.state));
}

// Uniform in [lo, hi), rounded to a multiple of `step` so that layouts stay readable.
inline double nextIn(Stream& stream, double lo, double hi, double step)
{
    const double value = lo + (hi - lo) * nextUniform(stream);
    return std::floor(value / step) * step;
}
