// Benchmarks of the reader, the stages and the whole pipeline on generated block scenes of
// mixed buildings at the generator's default density (about 10 points per square unit).
#include "app/file_job.hpp"
#include "app/memory_room.hpp"
#include "app/pipeline.hpp"
#include "app/stage_recorder.hpp"
#include "cloud/bin_points.hpp"
#include "cloud/grid_frame.hpp"
#include "formats/obj_writer.hpp"
#include "formats/xyzn_reader.hpp"
#include "parallel/thread_limit.hpp"
#include "polygons/polygon_generator.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/boundary_samples.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/surface_samples.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace
{

// The folder of the generated scenes, removed when the process ends.
struct SceneDirectory
{
    std::filesystem::path path;
    SceneDirectory()
        : path(std::filesystem::temp_directory_path() /
               ("halvane_bench_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~SceneDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    SceneDirectory(const SceneDirectory&) = delete;
    SceneDirectory& operator=(const SceneDirectory&) = delete;
};

const std::filesystem::path& sceneDirectory()
{
    static const SceneDirectory directory;
    return directory.path;
}

// A generated block scene of about `points` points, made once per run.
std::string blockScene(long points)
{
    static std::map<long, std::string> made;
    auto found = made.find(points);
    if (found != made.end())
        return found->second;
    std::string path = (sceneDirectory() / ("block_" + std::to_string(points) + ".xyzn")).string();
    std::string command = std::string(HALVANE_SCENE_BINARY) + " --scene block --seed 7 --points " +
                          std::to_string(points) + " --output " + path;
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "cannot make the scene: %s\n", command.c_str());
        std::exit(1);
    }
    made[points] = path;
    return path;
}

void setMemoryCounters(benchmark::State& state, std::size_t pointCount)
{
    const double peak = static_cast<double>(peakResidentBytes()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak;
    state.counters["bytes_per_point"] = peak * 1024.0 * 1024.0 / static_cast<double>(pointCount);
}

// A cloud binned and ready for sampling, with the records the later stages write.
struct Prepared
{
    PointCloud cloud;
    GridFrame frame;
    MeshingOptions options;
    GridBins bins;
    SampleField field;
    LevelPyramid pyramid;
    BinnedCloud input() const { return {frame, cloud, bins}; }
};

void prepare(Prepared& prepared, const std::string& path, const RunOptions& runOptions)
{
    readPointCloud(prepared.cloud, path);
    prepared.frame = setUpGrid(prepared.cloud, runOptions.GridLength);
    prepared.options = meshingOptionsFor(runOptions, prepared.frame.gridLength);
    binPoints(prepared.cloud, prepared.frame, prepared.bins);
}

void BM_ReadPointCloud(benchmark::State& state)
{
    std::string path = blockScene(state.range(0));
    auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    PointCloud cloud;
    for (auto _ : state)
    {
        readPointCloud(cloud, path);
        benchmark::DoNotOptimize(cloud.points.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cloud.points.size()));
    setMemoryCounters(state, cloud.points.size());
}
BENCHMARK(BM_ReadPointCloud)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_BinPoints(benchmark::State& state)
{
    Prepared prepared;
    const RunOptions runOptions;
    prepare(prepared, blockScene(state.range(0)), runOptions);
    for (auto _ : state)
        binPoints(prepared.cloud, prepared.frame, prepared.bins);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(prepared.cloud.points.size()));
    setMemoryCounters(state, prepared.cloud.points.size());
}
BENCHMARK(BM_BinPoints)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SampleHeightField(benchmark::State& state)
{
    Prepared prepared;
    const RunOptions runOptions;
    prepare(prepared, blockScene(state.range(0)), runOptions);
    for (auto _ : state)
    {
        prepared.field = SampleField{};
        sampleHeightField(prepared.input(), prepared.options, prepared.field);
    }
    // Items: grid points sampled.
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(prepared.field.surfaceSamples.size()));
    setMemoryCounters(state, prepared.cloud.points.size());
}
BENCHMARK(BM_SampleHeightField)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The surface and wall samples on one thread, two ways to the same bits: Arg 0 clusters every cell
// (clusterCells), then gathers and joins every grid point's four cells and every edge's two cells
// on their own (sampleGridPoint, sampleGridEdge); Arg 1 is the stage, whose cells' layers and side
// links are found once and shared by the grid points, edges and level-0 cells that read them.
void BM_SampleSharedLayers(benchmark::State& state)
{
    Prepared prepared;
    const RunOptions runOptions;
    prepare(prepared, blockScene(1000000), runOptions);
    setThreadLimit(1);
    const bool shared = state.range(0) == 1;
    SamplingScratch scratch;
    for (auto _ : state)
    {
        SampleField& field = prepared.field;
        field = SampleField{};
        if (shared)
        {
            sampleSurfaceAndBoundaries(prepared.input(), prepared.options, field, scratch);
            continue;
        }
        // The stage as it was: every cell's roots first, then each neighbourhood.
        field.columns = storedColumns(prepared.frame, 0) + 1;
        field.rows = storedRows(prepared.frame, 0) + 1;
        field.surfaceSamples.assign(static_cast<std::size_t>(field.columns) *
                                        static_cast<std::size_t>(field.rows),
                                    HermiteSample{});
        clusterCells(prepared.input(), prepared.options, field.cellRoots);
        for (int x = 0; x < field.columns; ++x)
            for (int y = 0; y < field.rows; ++y)
                sampleGridPoint(prepared.input(), prepared.options, field, x, y, scratch);
        for (int x = 0; x < field.columns; ++x)
            for (int y = 0; y < field.rows; ++y)
            {
                if (y + 1 < field.rows)
                    sampleGridEdge(prepared.input(), prepared.options, field, x, y, 0, scratch);
                if (x + 1 < field.columns)
                    sampleGridEdge(prepared.input(), prepared.options, field, x, y, 1, scratch);
            }
    }
    setThreadLimit(0);
    state.SetLabel(shared ? "shared layers" : "each neighbourhood alone");
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(prepared.field.surfaceSamples.size()));
    setMemoryCounters(state, prepared.cloud.points.size());
}
BENCHMARK(BM_SampleSharedLayers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildQuadtree(benchmark::State& state)
{
    Prepared prepared;
    const RunOptions runOptions;
    prepare(prepared, blockScene(state.range(0)), runOptions);
    sampleHeightField(prepared.input(), prepared.options, prepared.field);
    for (auto _ : state)
        buildQuadtree(prepared.input(), prepared.field, prepared.options, prepared.pyramid);
    // Items: level-0 cells built.
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(prepared.pyramid.levels.at(0).size()));
    setMemoryCounters(state, prepared.cloud.points.size());
}
BENCHMARK(BM_BuildQuadtree)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_GeneratePolygons(benchmark::State& state)
{
    Prepared prepared;
    const RunOptions runOptions;
    prepare(prepared, blockScene(state.range(0)), runOptions);
    sampleHeightField(prepared.input(), prepared.options, prepared.field);
    buildQuadtree(prepared.input(), prepared.field, prepared.options, prepared.pyramid);
    std::size_t triangles = 0;
    for (auto _ : state)
    {
        Mesh mesh;
        generatePolygons(prepared.frame, prepared.pyramid, mesh);
        triangles = mesh.triangleList.size();
    }
    // Items: triangles made.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triangles));
    setMemoryCounters(state, prepared.cloud.points.size());
}
BENCHMARK(BM_GeneratePolygons)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Read, mesh and write, as the tool does for one file.
void BM_WholePipeline(benchmark::State& state)
{
    std::string path = blockScene(state.range(0));
    const RunOptions runOptions;
    std::size_t points = 0;
    for (auto _ : state)
    {
        PointCloud cloud;
        readPointCloud(cloud, path);
        points = cloud.points.size();
        Mesh mesh;
        // As the tool runs it: the stages free the points once no stage reads them.
        StageRecorder silent;
        meshPointCloud(std::move(cloud), runOptions, mesh, silent);
        writeObj(outputPathFor(path), mesh);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points));
    setMemoryCounters(state, points);
}
BENCHMARK(BM_WholePipeline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePipeline)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The folder of the large real scans (delft_medium.xyzn and make_large.py, not kept in the
// repository): $HALVANE_REAL_SCANS when set, else the nearest shared/data/real above the sources;
// empty when there is none.
std::filesystem::path realScans()
{
    if (const char* given = std::getenv("HALVANE_REAL_SCANS"); given != nullptr && *given != '\0')
        return given;
    for (std::filesystem::path dir = std::filesystem::absolute(HALVANE_SOURCE_DIR);
         dir.has_relative_path(); dir = dir.parent_path())
        if (std::filesystem::is_directory(dir / "shared" / "data" / "real"))
            return dir / "shared" / "data" / "real";
    return {};
}

// delft_medium (0) or delft_large (1), the six copies of it that make_large.py lays out, made
// once per run.
std::string realScan(long which)
{
    const std::filesystem::path scans = realScans();
    if (scans.empty() || !std::filesystem::exists(scans / "delft_medium.xyzn"))
        return {};
    if (which == 0)
        return (scans / "delft_medium.xyzn").string();
    const std::string path = (sceneDirectory() / "delft_large.xyzn").string();
    if (!std::filesystem::exists(path))
    {
        const std::string command = "python3 " + (scans / "make_large.py").string() + " " +
                                    (scans / "delft_medium.xyzn").string() + " " + path +
                                    " >/dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return path;
}

// Read, mesh and write a real scan, as the tool does.
void BM_RealScan(benchmark::State& state)
{
    const std::string path = realScan(state.range(0));
    if (path.empty())
    {
        state.SkipWithError("no large real scans ($HALVANE_REAL_SCANS or shared/data/real above "
                            "the sources) or no python3 for delft_large");
        return;
    }
    const RunOptions runOptions;
    std::size_t points = 0;
    for (auto _ : state)
    {
        PointCloud cloud;
        readPointCloud(cloud, path);
        points = cloud.points.size();
        Mesh mesh;
        StageRecorder silent;
        meshPointCloud(std::move(cloud), runOptions, mesh, silent);
        writeObj((sceneDirectory() / "real.obj").string(), mesh);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points));
    setMemoryCounters(state, points);
}
BENCHMARK(BM_RealScan)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// BM_RealScan with the thread limit of `-j N`: range(1) threads, 0 for every core the process may
// use (the tool's default). The output is the same for every count.
void BM_RealScanThreads(benchmark::State& state)
{
    setThreadLimit(static_cast<int>(state.range(1)));
    BM_RealScan(state);
    setThreadLimit(0);
    state.counters["threads"] = threadLimit();
}
BENCHMARK(BM_RealScanThreads)
    ->ArgsProduct({{1}, {1, 2, 4, 8, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
