// halvane_scene: writes synthetic 2.5D scenes as xyzn point clouds.
//
// A scene is a rectangle of flat ground with buildings standing on it. Every building is a set
// of axis-aligned footprint rectangles ("parts"), each with a flat, gabled, hipped or single-pitch
// roof. The points are one jittered sample per site of a lattice about `spacing` apart over the
// whole scene: a site inside a footprint becomes a roof point with the roof's unit normal, any
// other site a ground point at exactly the ground height with normal (0, 0, 1). Walls carry no
// points and there are no ground points under roofs.
//
// With --format las the points go into a LAS file instead, with classes: ground 2, roofs 6 and
// the trees of a tree stand 5; there --relief shapes the ground (a slope, a curved valley), each
// building standing on the ground at the centre of its parts, and ponds hold no point.
//
// Output: the line "# ground <h>", further "#" lines describing the scene, then one
// "x y z nx ny nz" line per point. Numbers are written with at most six decimals; every ground
// point repeats the ground line's text for z, so it reads back as exactly the ground height.
// The same options and seed give the same bytes on every platform: the random numbers come from
// a hash of the --seed value and the lattice site, not from the standard library's distributions.

#include "scene_layout.hpp"
#include "scene_model.hpp"
#include "scene_relief.hpp"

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
    "ground|hillside] [--spacing S] [--height-noise H] [--normal-noise N] [--seed K] [--ground G] "
    "[--count N] [--points P] [--rotate DEG] [--relief flat|slope|curved] [--slope S] "
    "[--format xyzn|las] [--output PATH]\n";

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
    double sceneX = 0.0; // the site in the scene frame
    double sceneY = 0.0;
    double footX = 0.0; // a roof point's part stands on the ground here (scene frame)
    double footY = 0.0;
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
    sample.sceneX = sceneX;
    sample.sceneY = sceneY;
    RoofSample roof;
    if (!roofAbove(scene, index, sceneX, sceneY, roof))
        return sample;
    sample.onRoof = true;
    sample.footX = roof.footX;
    sample.footY = roof.footY;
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
        else if (flag == "--relief")
        {
            options.relief = value;
            ok = value == "flat" || value == "slope" || value == "curved";
        }
        else if (flag == "--slope")
            ok = parseDouble(value, options.slope) && std::fabs(options.slope) <= 0.3;
        else if (flag == "--format")
        {
            options.format = value;
            ok = value == "xyzn" || value == "las";
        }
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
    // An xyzn file's ground is flat; LAS goes to a file.
    if (options.relief != "flat" && options.format != "las")
        return false;
    return options.format != "las" || !options.output.empty();
}

// The scene as LAS points: roofs (class 6) at the ground under their part's centre plus their
// height, trees (5) 4 to 10 above the ground, the ground (2) elsewhere but in the ponds.
int writeLasScene(const Scene& scene, const PartIndex& index, const Lattice& lattice,
                  const Options& options, std::uint64_t seedKey)
{
    std::vector<LasPoint> points;
    for (long long i = 0; i < lattice.sitesX; ++i)
        for (long long j = 0; j < lattice.sitesY; ++j)
        {
            const Sample sample = sampleSite(scene, index, lattice, options, seedKey, i, j);
            const double ground =
                options.ground + reliefAt(options, scene, sample.sceneX, sample.sceneY).z;
            if (sample.onRoof)
                points.push_back({sample.x, sample.y,
                                  options.ground +
                                      reliefAt(options, scene, sample.footX, sample.footY).z +
                                      sample.z,
                                  6});
            else if (insideAny(scene.trees, sample.sceneX, sample.sceneY))
            {
                const auto site = static_cast<std::uint64_t>(i * lattice.sitesY + j);
                points.push_back(
                    {sample.x, sample.y, ground + 4.0 + 6.0 * siteUniform(seedKey, site, 5), 5});
            }
            else if (!insideAny(scene.ponds, sample.sceneX, sample.sceneY))
                points.push_back({sample.x, sample.y, ground, 2});
        }
    if (!writeLas(options.output, points))
    {
        std::fprintf(stderr, "halvane_scene: cannot write %s\n", options.output.c_str());
        return 1;
    }
    return 0;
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
    if (options.format == "las")
        return writeLasScene(scene, index, lattice, options, seedKey);
    const std::string groundText = numberText(options.ground);
    const double ground = options.ground;

    // First pass: count the roof points for the header.
    long long roofCount = 0;
    long long leftOut = 0; // sites in ponds and tree stands, which an xyzn scene leaves empty
    for (long long i = 0; i < lattice.sitesX; ++i)
        for (long long j = 0; j < lattice.sitesY; ++j)
        {
            const Sample sample = sampleSite(scene, index, lattice, options, seedKey, i, j);
            if (sample.onRoof)
                ++roofCount;
            else if (insideAny(scene.ponds, sample.sceneX, sample.sceneY) ||
                     insideAny(scene.trees, sample.sceneX, sample.sceneY))
                ++leftOut;
        }

    Writer writer;
    writer.file = options.output.empty() ? stdout : std::fopen(options.output.c_str(), "wb");
    if (writer.file == nullptr)
    {
        std::fprintf(stderr, "halvane_scene: cannot open %s for writing\n", options.output.c_str());
        return 1;
    }
    writeText(writer, headerText(scene, options, groundText,
                                 lattice.sitesX * lattice.sitesY - leftOut, roofCount));

    for (long long i = 0; i < lattice.sitesX; ++i)
        for (long long j = 0; j < lattice.sitesY; ++j)
        {
            const Sample sample = sampleSite(scene, index, lattice, options, seedKey, i, j);
            if (!sample.onRoof && (insideAny(scene.ponds, sample.sceneX, sample.sceneY) ||
                                   insideAny(scene.trees, sample.sceneX, sample.sceneY)))
                continue;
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
