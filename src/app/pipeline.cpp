#include "app/pipeline.hpp"

#include "app/memory_guard.hpp"
#include "app/platform.hpp"
#include "cloud/grid_index.hpp"
#include "cloud/meshing_context.hpp"
#include "mesh/obj_writer.hpp"
#include "polygons/polygon_generator.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/surface_samples.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string>

namespace
{

// Memory ran out while a file was processed; the message is already printed.
struct OutOfMemory
{
};

void printError(const std::string& file, long line, const std::string& reason)
{
    if (line > 0)
        std::fprintf(stderr, "error: %s:%ld: %s\n", file.c_str(), line, reason.c_str());
    else
        std::fprintf(stderr, "error: %s: %s\n", file.c_str(), reason.c_str());
}

} // namespace

void setUpGrid(MeshingContext& context, const PointCloud& cloud, double gridLength)
{
    context.pointCloud = &cloud;
    context.gridLength = gridLength;
    std::int64_t countX = cellCountFor(cloud.boundsMax.x - cloud.boundsMin.x, gridLength);
    std::int64_t countY = cellCountFor(cloud.boundsMax.y - cloud.boundsMin.y, gridLength);
    auto tooLarge = [&](const std::string& size, const std::string& why)
    {
        return InputError{"", 0,
                          "the grid of " + size + " cells (GridLength " +
                              std::to_string(gridLength) + ") is too large to hold" + why};
    };
    if (countX < 0 || countY < 0)
        throw tooLarge("more than 2^31 x 2^31", "");
    const std::string size = std::to_string(countX) + " x " + std::to_string(countY);
    const int depth = depthFor(static_cast<int>(std::max(countX, countY) - 1));
    if (depth > kMaxDepth)
        throw tooLarge(size, ": its quadtree would need depth " + std::to_string(depth) +
                                 ", and the deepest supported is " + std::to_string(kMaxDepth));
    // Before the first allocation of the grid. What the process holds already (the cloud) is
    // outside the room the limits leave.
    std::size_t raised = 0;
    for (const Vector3& p : cloud.points)
        raised += p.z != cloud.groundHeight ? 1 : 0;
    const GridLayout layout{countX, countY, depth, cloud.points.size(), raised};
    if (const std::optional<std::string> shortfall =
            memoryShortfall(meshingBytes(layout), readMemoryRoom()))
        throw tooLarge(size, ": " + *shortfall);
    context.cellCountX = static_cast<std::int32_t>(countX);
    context.cellCountY = static_cast<std::int32_t>(countY);
    binPoints(context);
}

void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh)
{
    mesh = Mesh{};
    if (cloud.points.empty())
        return;

    MeshingContext context;
    setUpGrid(context, cloud, settings.GridLength);
    context.topologyTest = true;
    sampleHeightField(context, settings.RelativeDistance, settings.RelativeZ,
                      settings.AcceptNumber);
    buildQuadtree(context, settings.Weight, settings.ErrorTolerance, settings.SingularTolerance);

    PolygonGenerator generator;
    generator.context = &context;
    generatePolygons(generator);
    mesh = std::move(generator.mesh);
}

std::string outputPathFor(const std::string& inputPath)
{
    return inputPath.substr(0, inputPath.size() - 4) + "obj";
}

bool processFile(const Settings& settings, const std::string& name)
{
    std::fprintf(stderr, "Processing %s ... ", name.c_str());
    const std::string inputPath = settings.WorkingDir + name;
    try
    {
        PointCloud cloud;
        ReadReport report = readPointCloud(cloud, inputPath);
        if (!cloud.points.empty() && !report.hasGround)
            throw InputError{inputPath, 0,
                             "no \"# ground \" line gives the ground height; the file is refused"};
        Mesh mesh;
        try
        {
            meshPointCloud(cloud, settings, mesh);
        }
        catch (InputError& error)
        {
            error.file = inputPath;
            throw;
        }
        writeObj(outputPathFor(inputPath), mesh);
        std::fputs(cloud.points.empty() ? "done (the file held no points).\n" : "done.\n", stderr);
        if (report.skippedLines > 0)
            std::fprintf(stderr,
                         "warning: %s: skipped %zu line%s that %s not six finite numbers (the "
                         "first at line %ld)\n",
                         inputPath.c_str(), report.skippedLines,
                         report.skippedLines == 1 ? "" : "s",
                         report.skippedLines == 1 ? "is" : "are", report.firstSkippedLine);
        return true;
    }
    catch (const InputError& error)
    {
        std::fputs("failed.\n", stderr);
        printError(error.file, error.line, error.reason);
    }
    catch (const OutputError& error)
    {
        std::fputs("failed.\n", stderr);
        printError(error.file, 0, error.reason);
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("failed.\n", stderr);
        printError(inputPath, 0, "out of memory; the run stops here");
        throw OutOfMemory{};
    }
    return false;
}

int runBatch(int argc, char** argv)
{
    std::fputs("2.5D Halvane Demo\n", stderr);
    std::fputs("Version: 1.00, last updated on 9/23/2010.\n", stderr);
    std::fputs("\n", stderr);
    std::fputs("========================= Processing ========================\n", stderr);

    try
    {
        Settings& settings = getSettings();
        if (argc >= 2)
            settings.WorkingDir = argv[1];
        try
        {
            validateSettings(settings);
        }
        catch (const ConfigError& error)
        {
            std::fprintf(stderr, "error: %s: %s %s\n", error.file.c_str(), error.key.c_str(),
                         error.reason.c_str());
            return kExitFailure;
        }

        int status = kExitSuccess;
        for (const std::string& name : findInputs(settings.WorkingDir + "*.xyzn"))
            if (!processFile(settings, name))
                status = kExitFailure;
        return status;
    }
    catch (const OutOfMemory&)
    {
        return kExitOutOfMemory; // already reported with the file's name
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("error: out of memory; the run stops here\n", stderr);
        return kExitOutOfMemory;
    }
}
