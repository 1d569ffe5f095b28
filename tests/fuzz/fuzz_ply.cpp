// Feeds arbitrary bytes to the PLY reader: it refuses them with InputError or returns finite
// positions, with normals and classes either absent or one per position.
#include "cloud/point_cloud.hpp"
#include "formats/ply_reader.hpp"
#include "io/errors.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
bool isFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RawPoints points;
    try
    {
        readPlyBytes(points, std::string_view(reinterpret_cast<const char*>(data), size), "<fuzz>");
    }
    catch (const InputError&)
    {
        return 0;
    }
    const std::size_t count = points.positions.size();
    if ((!points.normals.empty() && points.normals.size() != count) ||
        (!points.classes.empty() && points.classes.size() != count))
        std::abort();
    for (const Vector3& p : points.positions)
        if (!isFinite(p))
            std::abort();
    for (const Vector3& n : points.normals)
        if (!isFinite(n))
            std::abort();
    return 0;
}
