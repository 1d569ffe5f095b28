#include "app/pipeline.hpp"

#include "app/platform.hpp"
#include "cloud/meshing_context.hpp"
#include "mesh/obj_writer.hpp"
#include "polygons/polygon_generator.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/surface_samples.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

// Memory ran out while a file was processed; the message is already printed.
struct OutOfMemory
{
};

// Rough bytes the grid, samples and quadtree of a grid of gridSize^2 points need, with
// cellCount point bins.
double gridBytes(double cellCount, int depth)
{
    double gridPoints = static_cast<double>((std::int64_t{1} << depth) + 1);
    gridPoints *= gridPoints;
    double finestCells = static_cast<double>(std::int64_t{1} << depth);
    finestCells *= finestCells;
    double perGridPoint = 3.0 * sizeof(HermiteSample) + 2.0 + sizeof(CornerLayers);
    // A cell record (short lists inline) and some heap for cells with more layers, over all
    // levels (4/3 of level 0).
    double perCell = (sizeof(QuadtreeCell) + 32.0) * 4.0 / 3.0;
    return cellCount * 2.0 * sizeof(std::int32_t) + gridPoints * perGridPoint +
           finestCells * perCell;
}

double physicalMemory()
{
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 1e300;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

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
    auto tooLarge = [&](const std::string& size)
    {
        return InputError{"", 0,
                          "the grid of " + size + " cells (GridLength " +
                              std::to_string(gridLength) + ") is too large to hold"};
    };
    if (countX < 0 || countY < 0)
        throw tooLarge("more than 2^31 x 2^31");
    int depth = depthFor(static_cast<int>(std::max(countX, countY) - 1));
    if (depth > 30 || gridBytes(static_cast<double>(countX) * static_cast<double>(countY), depth) >
                          physicalMemory())
        throw tooLarge(std::to_string(countX) + " x " + std::to_string(countY));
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

namespace
{

// "skipped N lines that are not six finite numbers (the first at line L)".
std::string skippedLinesText(const ReadReport& report)
{
    const bool one = report.skippedLines == 1;
    return "skipped " + std::to_string(report.skippedLines) +
           (one ? " line that is" : " lines that are") +
           " not six finite numbers (the first at line " + std::to_string(report.firstSkippedLine) +
           ")";
}

// What follows "no input matches <pattern>": where a prefix without a '/' searched, or that the
// prefix names a directory but lacks the final '/' that would search it.
std::string searchHint(const std::string& workingDir)
{
    std::error_code error;
    if (workingDir.empty())
        return " in the current directory";
    if (workingDir.back() != '/' && std::filesystem::is_directory(workingDir, error))
        return " (" + workingDir + " is a directory: end it with '/' to search it)";
    if (workingDir.find('/') == std::string::npos)
        return " in the current directory";
    return "";
}

} // namespace

bool guardFile(const std::string& inputPath, const std::function<void()>& work)
{
    try
    {
        work();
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
    catch (const std::exception& error)
    {
        std::fputs("failed.\n", stderr);
        printError(inputPath, 0, error.what());
    }
    return false;
}

bool processFile(const Settings& settings, const std::string& inputPath)
{
    std::fprintf(stderr, "Processing %s ... ", fileNameOf(inputPath).c_str());
    return guardFile(
        inputPath,
        [&]
        {
            PointCloud cloud;
            ReadReport report = readPointCloud(cloud, inputPath);
            // Every data line skipped: the file is not what it should be (another format, or
            // another separator), which an empty mesh would hide.
            if (cloud.points.empty() && report.skippedLines > 0)
                throw InputError{inputPath, 0,
                                 "holds no point: " + skippedLinesText(report) +
                                     "; the file is refused"};
            if (!cloud.points.empty() && !report.hasGround)
                throw InputError{
                    inputPath, 0,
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
            std::fputs(cloud.points.empty() ? "done (the file held no points).\n" : "done.\n",
                       stderr);
            if (report.skippedLines > 0)
                std::fprintf(stderr, "warning: %s: %s\n", inputPath.c_str(),
                             skippedLinesText(report).c_str());
        });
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

        const std::string pattern = settings.WorkingDir + "*.xyzn";
        std::vector<std::string> inputs;
        try
        {
            inputs = findInputs(pattern);
        }
        catch (const std::filesystem::filesystem_error& error)
        {
            std::fprintf(stderr, "error: cannot list %s to find %s: %s\n",
                         error.path1().string().c_str(), pattern.c_str(),
                         error.code().message().c_str());
            return kExitFailure;
        }
        // Nothing to do is most often a mistyped prefix: under a script it must not pass.
        if (inputs.empty())
        {
            std::fprintf(stderr, "error: no input matches %s%s\n", pattern.c_str(),
                         searchHint(settings.WorkingDir).c_str());
            return kExitFailure;
        }

        int status = kExitSuccess;
        for (const std::string& inputPath : inputs)
            if (!processFile(settings, inputPath))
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
