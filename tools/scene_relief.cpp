/*
 * Supplies the terrain under a scene and stores finished points as a binary LAS file. The terrain
 * and area lookups are pure functions of their arguments. The writer makes two passes over the
 * points: the first finds the bounds, because the header holding them precedes the records, and
 * the second encodes the records.
 */
#include "scene_relief.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

GroundSample reliefAt(const Options& options, const Scene& scene, double x, double y)
{
    GroundSample sample;
    // Any other name, "flat" included, keeps the sample's zeros.
    if (options.relief == "slope")
    {
        sample.z = options.slope * x;
        sample.gx = options.slope;
    }
    else if (options.relief == "curved")
    {
        const double kx = 2.0 * kPi / scene.width;
        const double ky = 2.0 * kPi / scene.height;
        // Dividing by kx and ky cancels the factor that differentiation brings out, so steepness
        // does not depend on scene size. With slope 0.1 and width 100, z along x peaks at 3.18 at
        // x = 50.
        sample.z = options.slope / kx * (1.0 - std::cos(kx * x)) +
                   0.1 * options.slope / ky * std::sin(ky * y);
        sample.gx = options.slope * std::sin(kx * x);
        sample.gy = 0.1 * options.slope * std::cos(ky * y);
    }
    return sample;
}

bool insideAny(const std::vector<Area>& areas, double x, double y)
{
    // Half-open bounds give an edge shared by two areas to just one of them.
    return std::any_of(areas.begin(), areas.end(),
                       [&](const Area& a)
                       { return x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1; });
}

namespace
{

template <typename T> void put(std::vector<char>& bytes, std::size_t at, T value)
{
    // Copying bytes permits unaligned offsets such as 107; the caller keeps the value inside the
    // buffer.
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

constexpr double kScale = 0.001;
constexpr std::size_t kHeaderSize = 227;
constexpr std::size_t kRecordSize = 20;

} // namespace

bool writeLas(const std::string& path, const std::vector<LasPoint>& points)
{
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const double p[3] = {points[i].x, points[i].y, points[i].z};
        for (int k = 0; k < 3; ++k)
        {
            // The first point replaces the initial zeros, which would otherwise stretch the bounds
            // to the origin; they remain only when there are no points.
            low[k] = i == 0 ? p[k] : std::min(low[k], p[k]);
            high[k] = i == 0 ? p[k] : std::max(high[k], p[k]);
        }
    }
    // Fields not set below, such as the coordinate offsets, rely on this zero fill.
    std::vector<char> header(kHeaderSize, 0);
    std::memcpy(header.data(), "LASF", 4);
    header[24] = 1; // version 1.2
    header[25] = 2;
    std::memcpy(header.data() + 26, "halvane_scene", 13);
    std::memcpy(header.data() + 58, "halvane_scene", 13);
    put<std::uint16_t>(header, 94, kHeaderSize);
    put<std::uint32_t>(header, 96, kHeaderSize); // offset to the points
    put<std::uint32_t>(header, 100, 0);          // variable length records
    header[104] = 0;                             // point format
    put<std::uint16_t>(header, 105, kRecordSize);
    put<std::uint32_t>(header, 107, static_cast<std::uint32_t>(points.size()));
    put<std::uint32_t>(header, 111, static_cast<std::uint32_t>(points.size())); // first returns
    for (int k = 0; k < 3; ++k)
        put<double>(header, 131 + 8 * static_cast<std::size_t>(k), kScale);
    for (int k = 0; k < 3; ++k)
    {
        // Each axis stores its maximum before its minimum: x at 179 and 187, y at 195 and 203.
        put<double>(header, 179 + 16 * static_cast<std::size_t>(k), high[k]);
        put<double>(header, 187 + 16 * static_cast<std::size_t>(k), low[k]);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<char> record(kRecordSize, 0);
    for (const LasPoint& p : points)
    {
        // Rounds to the nearest step, so 12.3456 is stored as 12346.
        put<std::int32_t>(record, 0, static_cast<std::int32_t>(std::llround(p.x / kScale)));
        put<std::int32_t>(record, 4, static_cast<std::int32_t>(std::llround(p.y / kScale)));
        put<std::int32_t>(record, 8, static_cast<std::int32_t>(std::llround(p.z / kScale)));
        // Return number 1 in the low three bits, plus one return in total shifted left by 3.
        record[14] = 0x09; // return 1 of 1
        record[15] = static_cast<char>(p.classification);
        ok = ok && std::fwrite(record.data(), 1, record.size(), file) == record.size();
    }
    // Closing comes first so that it happens even after a failed write, and a failed final flush
    // also yields false.
    return std::fclose(file) == 0 && ok;
}
