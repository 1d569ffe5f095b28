#include "app/pipeline.hpp"

#include "app/memory_budget.hpp"
#include "app/memory_guard.hpp"
#include "app/memory_room.hpp"
#include "app/platform.hpp"
#include "cloud/bin_points.hpp"
#include "cloud/grid_index.hpp"
#include "formats/any_input.hpp"
#include "formats/xyzn_reader.hpp"
#include "formats/xyzn_writer.hpp"
#include "io/errors.hpp"
#include "mesh/glb_writer.hpp"
#include "mesh/mesh_checks.hpp"
#include "mesh/obj_writer.hpp"
#include "mesh/ply_writer.hpp"
#include "parallel/thread_limit.hpp"
#include "polygons/polygon_generator.hpp"
#include "preview/preview.hpp"
#include "quadtree/quadtree.hpp"
#include "repair/mesh_repair.hpp"
#include "repair/vertex_bounds.hpp"
#include "sampling/boundary_samples.hpp"
#include "sampling/surface_samples.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

GridFrame setUpGrid(const PointCloud& cloud, double gridLength, bool releasesCloud,
                    const GridAnchor& anchor, MemoryClaim* memory)
{
    GridFrame frame;
    const GridCounts counts = placeGrid(cloud, gridLength, anchor, frame);
    std::int64_t countX = counts.x;
    std::int64_t countY = counts.y;
    auto tooLarge = [&](const std::string& size, const std::string& why)
    {
        return InputError{"", 0,
                          "the grid of " + size + " cells (GridLength " +
                              std::to_string(gridLength) + ") is too large to hold" + why};
    };
    if (countX < 0 || countY < 0)
        throw tooLarge("more than 2^31 x 2^31", "");
    const std::string size = std::to_string(countX) + " x " + std::to_string(countY);
    const int depth =
        std::max(depthFor(static_cast<int>(std::max(countX, countY) - 1)), anchor.maxLevel);
    if (depth > kMaxDepth)
        throw tooLarge(size, ": its quadtree would need depth " + std::to_string(depth) +
                                 ", and the deepest supported is " + std::to_string(kMaxDepth));
    // Before the first allocation of the grid. What the process holds already (the cloud) is
    // outside the room the limits leave.
    const std::size_t raised = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, cloud.points.size(), std::size_t{1} << 16),
        std::size_t{0},
        [&](const tbb::blocked_range<std::size_t>& range, std::size_t count)
        {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                count += cloud.points[i].z != cloud.groundHeight ? 1 : 0;
            return count;
        },
        std::plus<>());
    GridLayout layout{countX, countY, depth, cloud.points.size(), raised};
    if (releasesCloud)
    {
        layout.releasedNormalBytes = pointCloudBytes(0, cloud.normals.capacity());
        layout.releasedPointBytes = pointCloudBytes(cloud.points.capacity(), 0);
    }
    const std::optional<std::string> shortfall =
        memory ? settleClaim(*memory, meshingBytes(layout),
                             pointCloudBytes(cloud.points.capacity(), cloud.normals.capacity()))
               : memoryShortfall(meshingBytes(layout), readMemoryRoom());
    if (shortfall)
        throw tooLarge(size, ": " + *shortfall);
    frame.cellCountX = static_cast<std::int32_t>(countX);
    frame.cellCountY = static_cast<std::int32_t>(countY);
    sizeSampleGrid(frame);
    return frame;
}

MeshingOptions meshingOptionsFor(const Settings& settings, double gridLength)
{
    MeshingOptions options;
    options.acceptNumber = settings.AcceptNumber;
    options.clusterDistance = gridLength * settings.RelativeDistance;
    options.clusterHeight = gridLength * settings.RelativeZ;
    options.weight = settings.Weight;
    options.errorTolerance = settings.ErrorTolerance;
    options.singularTolerance = settings.SingularTolerance;
    options.topologyTest = true;
    return options;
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

// Work a file's processing hands off to the threads while it goes on; done at the latest when
// the record is destroyed.
struct BackgroundWork
{
    tbb::task_group group;
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() { group.wait(); }
};

namespace
{

// Frees `record` (its heap blocks with it) and notes it in the recorder's log.
template <typename Record>
void release(Record& record, const char* name, const char* stage, StageRecorder& recorder)
{
    Record().swap(record);
    if (recorder.released)
        recorder.released->push_back(std::string(stage) + ": " + name);
}

template <typename Record> void release(Record& record)
{
    Record().swap(record);
}

// The stages on `cloud`; `owned` is the same cloud when its points and normals may be freed.
void runStages(const PointCloud& cloud, PointCloud* owned, const Settings& settings, Mesh& mesh,
               StageRecorder& recorder, const GridRegion& region = {})
{
    mesh = Mesh{};
    if (cloud.points.empty())
        return;

    // The driver owns every record and passes it forward; each goes as soon as no later stage
    // reads it.
    beginStage(recorder, "bin");
    const GridFrame frame = setUpGrid(cloud, settings.GridLength, owned != nullptr,
                                      gridAnchorOf(settings), recorder.memory);
    const MeshingOptions options = meshingOptionsFor(settings, frame.gridLength);
    GridBins bins;
    binPoints(cloud, frame, bins);
    if (recorder.report)
    {
        recorder.report->cellCountX = frame.cellCountX;
        recorder.report->cellCountY = frame.cellCountY;
        recorder.report->depth = frame.depth;
    }

    const BinnedCloud input{frame, cloud, bins};
    SampleField field;
    {
        beginStage(recorder, "sample");
        SamplingScratch scratch;
        sampleSurface(input, options, field, scratch, stageProgress(recorder));
        if (owned)
            release(owned->normals, "normals", "sample", recorder);
        sampleBoundaries(input, options, field, scratch);
    }

    beginStage(recorder, "quadtree");
    LevelPyramid pyramid;
    startQuadtree(input, field, options, pyramid, stageProgress(recorder));
    if (owned)
        release(owned->points, "points", "quadtree", recorder);
    release(bins.offsets, "bins", "quadtree", recorder);
    release(bins.indices);
    release(field.surfaceSamples, "samples", "quadtree", recorder);
    release(field.boundarySamples);
    release(field.wallSlots);
    release(field.cellRoots);
    finishQuadtree(frame, options, pyramid, stageProgress(recorder));
    const bool repair = settings.Repair != 0;
    if (repair)
        boundQuadtreeVertices(frame, options.singularTolerance, pyramid);

    beginStage(recorder, "polygons");
    generatePolygons(frame, pyramid, mesh, repair, region);
    if (repair)
    {
        weldCoincidentVertices(mesh);
        closeRaisedBoundaries(mesh, frame.groundHeight, kGroundTolerance);
        separateNonManifoldFans(mesh);
    }
    // Freeing the cells' heap blocks takes one thread tens of milliseconds on a large scan.
    if (recorder.background && threadLimit() > 1)
    {
        // Called as a const function object: the levels are held through a pointer.
        auto levels =
            std::make_shared<std::vector<std::vector<QuadtreeCell>>>(std::move(pyramid.levels));
        recorder.background->group.run([levels] { release(*levels); });
        if (recorder.released)
            recorder.released->push_back("polygons: pyramid");
    }
    else
        release(pyramid.levels, "pyramid", "polygons", recorder);
    endStage(recorder);
}

} // namespace

void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh)
{
    StageRecorder silent;
    meshPointCloud(cloud, settings, mesh, silent);
}

void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh,
                    StageRecorder& recorder)
{
    runStages(cloud, nullptr, settings, mesh, recorder);
}

void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh,
                    StageRecorder& recorder, const GridRegion& owned)
{
    runStages(cloud, nullptr, settings, mesh, recorder, owned);
}

void meshPointCloud(PointCloud&& cloud, const Settings& settings, Mesh& mesh,
                    StageRecorder& recorder)
{
    runStages(cloud, &cloud, settings, mesh, recorder);
}

std::string outputPathFor(const std::string& inputPath, OutputFormat format)
{
    if (format == OutputFormat::Ply)
        return std::filesystem::path(inputPath).replace_extension(".ply").string();
    if (format == OutputFormat::Glb)
        return std::filesystem::path(inputPath).replace_extension(".glb").string();
    if (hasExtensionIgnoringCase(inputPath, ".xyzn"))
        return inputPath.substr(0, inputPath.size() - 4) + "obj";
    return std::filesystem::path(inputPath).replace_extension(".obj").string();
}

namespace
{

// "skipped N lines that are not six finite numbers (the first at line L)", in the words of the
// input's format.
std::string skippedLinesText(InputFormat format, const ReadReport& report)
{
    const bool one = report.skippedLines == 1;
    std::string text = "skipped " + std::to_string(report.skippedLines);
    switch (format)
    {
    case InputFormat::Xyzn:
        text += one ? " line that is" : " lines that are";
        text += " not six finite numbers";
        break;
    case InputFormat::Xyz:
        text += one ? " line that is" : " lines that are";
        text += " not three finite numbers";
        break;
    default:
        text += one ? " point that is" : " points that are";
        text += " not finite";
        break;
    }
    if (report.firstSkippedLine > 0)
        text += " (the first at line " + std::to_string(report.firstSkippedLine) + ")";
    return text;
}

std::string located(const std::string& file, long line, const std::string& reason)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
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
                 std::vector<std::string>& warnings, bool& outOfMemory, TerminalProgress* live,
                 MemoryClaim* memory)
{
    report.input = job.inputPath;
    report.output = job.outputPath;
    StageRecorder recorder{&report.stageTimes, live, &report};
    recorder.memory = memory;
    // Declared before the work, so that what it hands off ends before the peak is read.
    BackgroundWork background;
    recorder.background = &background;
    guardFile(
        report, outOfMemory,
        [&]
        {
            if (std::filesystem::path(job.outputPath) == std::filesystem::path(job.inputPath))
                throw InputError{job.inputPath, 0,
                                 "the output would overwrite the input; the file is refused"};
            PointCloud cloud;
            beginStage(recorder, "read");
            const InputReadReport input = readAnyInput(
                cloud, job.inputPath, preparationOptionsOf(settings), stageProgress(recorder));
            const ReadReport& read = input.read;
            endStage(recorder);
            if (input.prepared)
                report.preparation = describePreparation(input.preparation);
            if (!job.savePointsPath.empty())
            {
                beginStage(recorder, "save points");
                writeXyzn(job.savePointsPath, cloud);
                endStage(recorder);
            }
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
                                 "holds no point: " + skippedLinesText(input.format, read) +
                                     "; the file is refused"};
            if (!cloud.points.empty() && !read.hasGround)
                throw InputError{
                    job.inputPath, 0,
                    "no \"# ground \" line gives the ground height; the file is refused"};
            Mesh mesh;
            const bool hasPoints = !cloud.points.empty();
            try
            {
                // The points are not read after meshing: the stages free them as they go.
                meshPointCloud(std::move(cloud), settings, mesh, recorder);
            }
            catch (InputError& error)
            {
                error.file = job.inputPath;
                throw;
            }
            report.vertexCount = mesh.vertexList.size();
            report.triangleCount = mesh.triangleList.size() + 2 * mesh.quadList.size();
            beginStage(recorder, "write");
            const Vector3 offset = resolveOffset(job.offset, cloud.boundsMin, cloud.boundsMax);
            if (job.offset.mode != OffsetMode::None)
                report.offset = formatOffset(offset);
            switch (job.format)
            {
            case OutputFormat::Obj:
                writeObj(job.outputPath, mesh,
                         job.offset.mode == OffsetMode::None ? std::nullopt
                                                             : std::optional<Vector3>(offset));
                break;
            case OutputFormat::Ply:
                writePly(job.outputPath, mesh, offset);
                break;
            case OutputFormat::Glb:
                writeGlb(job.outputPath, mesh, offset);
                break;
            }
            endStage(recorder);
            report.emptyMesh = hasNoFaces(mesh);
            if (report.emptyMesh && hasPoints)
                warnings.push_back(job.outputPath +
                                   ": the mesh is empty (nothing stands above the ground); it is "
                                   "written, but many viewers refuse such a file");
            if (!job.previewPath.empty())
            {
                beginStage(recorder, "preview");
                writePreview(job.previewPath, mesh,
                             std::filesystem::path(job.inputPath).filename().string());
                endStage(recorder);
            }
            if (read.skippedLines > 0)
                warnings.push_back(job.inputPath + ": " + skippedLinesText(input.format, read));
        });
    endStage(recorder);
    background.group.wait();
    report.peakMemoryBytes = peakResidentBytes();
}
