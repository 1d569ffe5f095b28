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
#include <sys/resource.h>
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

void beginStage(StageRecorder& recorder, const char* stage)
{
    endStage(recorder);
    if (recorder.times)
        recorder.times->push_back(StageTime{stage, 0.0});
    recorder.started = std::chrono::steady_clock::now();
    if (recorder.live)
        startStage(*recorder.live, stage);
}

void endStage(StageRecorder& recorder)
{
    if (recorder.times && !recorder.times->empty() &&
        recorder.started != std::chrono::steady_clock::time_point{})
        recorder.times->back().seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - recorder.started)
                .count();
    recorder.started = {};
}

Progress stageProgress(StageRecorder& recorder)
{
    return recorder.live ? progressOf(*recorder.live) : Progress{};
}

void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh)
{
    StageRecorder silent;
    meshPointCloud(cloud, settings, mesh, silent);
}

void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh,
                    StageRecorder& recorder)
{
    mesh = Mesh{};
    if (cloud.points.empty())
        return;

    MeshingContext context;
    beginStage(recorder, "bin");
    setUpGrid(context, cloud, settings.GridLength);
    context.topologyTest = true;
    beginStage(recorder, "sample");
    sampleHeightField(context, settings.RelativeDistance, settings.RelativeZ, settings.AcceptNumber,
                      stageProgress(recorder));
    if (recorder.report)
    {
        recorder.report->cellCountX = context.cellCountX;
        recorder.report->cellCountY = context.cellCountY;
        recorder.report->depth = context.depth;
    }
    beginStage(recorder, "quadtree");
    buildQuadtree(context, settings.Weight, settings.ErrorTolerance, settings.SingularTolerance,
                  stageProgress(recorder));

    beginStage(recorder, "polygons");
    PolygonGenerator generator;
    generator.context = &context;
    generatePolygons(generator);
    mesh = std::move(generator.mesh);
    endStage(recorder);
}

std::string outputPathFor(const std::string& inputPath)
{
    if (hasExtensionIgnoringCase(inputPath, ".xyzn"))
        return inputPath.substr(0, inputPath.size() - 4) + "obj";
    return std::filesystem::path(inputPath).replace_extension(".obj").string();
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

std::string located(const std::string& file, long line, const std::string& reason)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}

std::size_t peakResidentBytes()
{
    struct rusage usage
    {
    };
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

} // namespace

bool guardFile(InputReport& report, bool& outOfMemory, const std::function<void()>& work)
{
    try
    {
        work();
        return true;
    }
    catch (const InputError& error)
    {
        report.status = InputStatus::Refused;
        report.message = located(error.file, error.line, error.reason);
    }
    catch (const OutputError& error)
    {
        report.status = InputStatus::Failed;
        report.message = located(error.file, 0, error.reason);
    }
    catch (const std::bad_alloc&)
    {
        report.status = InputStatus::Failed;
        report.message = located(report.input, 0, "out of memory; the run stops here");
        outOfMemory = true;
    }
    catch (const std::exception& error)
    {
        report.status = InputStatus::Failed;
        report.message = located(report.input, 0, error.what());
    }
    return false;
}

void processFile(const Settings& settings, const FileJob& job, InputReport& report,
                 std::vector<std::string>& warnings, bool& outOfMemory, TerminalProgress* live)
{
    report.input = job.inputPath;
    report.output = job.outputPath;
    StageRecorder recorder{&report.stageTimes, live, &report};
    guardFile(report, outOfMemory,
              [&]
              {
                  if (std::filesystem::path(job.outputPath) == std::filesystem::path(job.inputPath))
                      throw InputError{job.inputPath, 0,
                                       "the output would overwrite the input; the file is refused"};
                  PointCloud cloud;
                  beginStage(recorder, "read");
                  ReadReport read = readPointCloud(cloud, job.inputPath, stageProgress(recorder));
                  endStage(recorder);
                  report.pointsRead = cloud.points.size();
                  report.skippedLines = read.skippedLines;
                  report.firstSkippedLine = read.firstSkippedLine;
                  report.hasGround = read.hasGround;
                  report.groundHeight = cloud.groundHeight;
                  report.hasBounds = !cloud.points.empty();
                  if (report.hasBounds)
                  {
                      report.boundsMin = cloud.boundsMin;
                      report.boundsMax = cloud.boundsMax;
                  }
                  // Every data line skipped: the file is not what it should be (another format,
                  // or another separator), which an empty mesh would hide.
                  if (cloud.points.empty() && read.skippedLines > 0)
                      throw InputError{job.inputPath, 0,
                                       "holds no point: " + skippedLinesText(read) +
                                           "; the file is refused"};
                  if (!cloud.points.empty() && !read.hasGround)
                      throw InputError{
                          job.inputPath, 0,
                          "no \"# ground \" line gives the ground height; the file is refused"};
                  Mesh mesh;
                  try
                  {
                      meshPointCloud(cloud, settings, mesh, recorder);
                  }
                  catch (InputError& error)
                  {
                      error.file = job.inputPath;
                      throw;
                  }
                  report.vertexCount = mesh.vertexList.size();
                  report.triangleCount = mesh.triangleList.size() + 2 * mesh.quadList.size();
                  beginStage(recorder, "write");
                  writeObj(job.outputPath, mesh);
                  endStage(recorder);
                  if (read.skippedLines > 0)
                      warnings.push_back(job.inputPath + ": " + skippedLinesText(read));
              });
    endStage(recorder);
    report.peakMemoryBytes = peakResidentBytes();
}
