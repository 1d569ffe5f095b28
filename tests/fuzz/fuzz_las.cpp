// Feeds arbitrary bytes to the LAS reader: it refuses them with InputError or returns one
// class per position and no normals.
#include "cloud/point_cloud.hpp"
#include "formats/las_reader.hpp"
#include "io/errors.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RawPoints points;
    try
    {
        readLasBytes(points, std::string_view(reinterpret_cast<const char*>(data), size), "<fuzz>");
    }
    catch (const InputError&)
    {
        return 0;
    }
    if (points.classes.size() != points.positions.size() || !points.normals.empty())
        std::abort();
    return 0;
}
