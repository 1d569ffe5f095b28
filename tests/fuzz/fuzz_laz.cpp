// Feeds arbitrary bytes to the LAZ reader: it refuses them with InputError or returns one class
// per position, no normals, and every point the header announced (kept or withheld).
#include "cloud/raw_points.hpp"
#include "formats/laz/laz_reader.hpp"
#include "io/errors.hpp"
#include "parallel/thread_limit.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// A chunk may hold thousands of points per byte, so a few kilobytes can announce millions of
// points that decode correctly: the harness decodes files of up to this many, so that each input
// takes milliseconds. The checks of the layout run on every input.
constexpr std::uint64_t kMaxFuzzPoints = std::uint64_t{1} << 14;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Two threads: the chunks are decoded side by side, as in the tool.
    setThreadLimit(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try
    {
        const LazLayout layout = readLazLayout(data, size, "<fuzz>");
        if (layout.las.pointCount > kMaxFuzzPoints)
            return 0;
        RawPoints points;
        readLazBytes(points, std::string_view(reinterpret_cast<const char*>(data), size), "<fuzz>");
        if (points.classes.size() != points.positions.size() || !points.normals.empty() ||
            points.positions.size() + points.withheldDropped != layout.las.pointCount)
            std::abort();
    }
    catch (const InputError&)
    {
        return 0;
    }
    return 0;
}
