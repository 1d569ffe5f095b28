// Runs the whole pipeline on small arbitrary inputs: a bounded number of points within a bounded
// extent, so that one run stays quick.
#include "app/pipeline.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/errors.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
// Inputs beyond these limits are skipped after parsing, not reported as failures.
constexpr std::size_t kMaxPoints = 3000;
constexpr double kMaxExtent = 40.0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PointCloud cloud;
    ReadReport report;
    try
    {
        report =
            readPointCloudText(cloud, std::string_view(reinterpret_cast<const char*>(data), size));
    }
    catch (const InputError&)
    {
        return 0;
    }
    if (!report.hasGround || cloud.points.size() > kMaxPoints)
        return 0;
    // Only the horizontal extent is limited. An empty cloud has no meaningful bounds, so it skips
    // this test and still goes to the mesher.
    if (!cloud.points.empty() && (cloud.boundsMax.x - cloud.boundsMin.x > kMaxExtent ||
                                  cloud.boundsMax.y - cloud.boundsMin.y > kMaxExtent))
        return 0;
    Mesh mesh;
    try
    {
        // The mesher may refuse a cloud with InputError; another exception would escape and end
        // the run.
        meshPointCloud(cloud, RunOptions{}, mesh);
    }
    catch (const InputError&)
    {
        return 0;
    }
    // Valid indices run from 0 to vertexCount - 1, so a mesh without vertices may have no
    // triangles.
    const auto vertexCount = static_cast<std::int32_t>(mesh.vertexList.size());
    for (const Triangle& t : mesh.triangleList)
        for (std::int32_t index : t.v)
            if (index < 0 || index >= vertexCount)
                std::abort();
    return 0;
}
