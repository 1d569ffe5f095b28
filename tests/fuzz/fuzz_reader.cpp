// Feeds arbitrary bytes to the xyzn reader.
#include "cloud/point_cloud.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/errors.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PointCloud cloud;
    try
    {
        readPointCloudText(cloud, std::string_view(reinterpret_cast<const char*>(data), size));
    }
    catch (const InputError&)
    {
        return 0;
    }
    // Points and normals are parallel arrays: entry i of one belongs to entry i of the other.
    if (cloud.points.size() != cloud.normals.size())
        std::abort();
    // Bounds must contain every point but need not be tight. Finiteness is tested separately
    // because comparisons with NaN are false and would let it through.
    for (const Vector3& p : cloud.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
            p.x < cloud.boundsMin.x || p.x > cloud.boundsMax.x || p.y < cloud.boundsMin.y ||
            p.y > cloud.boundsMax.y || p.z < cloud.boundsMin.z || p.z > cloud.boundsMax.z)
            std::abort();
    return 0;
}
