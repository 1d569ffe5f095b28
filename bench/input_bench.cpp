// Benchmarks of the LAS and LAZ readers and of the preparation of airborne points, against the
// meshing of the same points. The large case reads the 3.4M-point delft_large.xyzn made by the
// real scans' make_large.py, at $HALVANE_DELFT_LARGE or /tmp/x/delft_large.xyzn, written out as
// LAS; it is skipped when the file is absent. The LAZ cases decode $HALVANE_LAZ, else the shared
// ahn3_cropped_1.laz (640,510 points of format 1 in 13 chunks), skipped when neither is there.
#include "app/pipeline.hpp"
#include "formats/las_reader.hpp"
#include "formats/las_test_file.hpp"
#include "formats/laz/laz_reader.hpp"
#include "formats/laz/mapped_file.hpp"
#include "formats/xyzn_reader.hpp"
#include "formats/xyzn_writer.hpp"
#include "parallel/thread_limit.hpp"
#include "preparation/nearest_points.hpp"
#include "preparation/normal_estimation.hpp"
#include "preparation/prepare_points.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace
{

// The folder of the written LAS files, removed when the process ends.
struct LasDirectory
{
    std::filesystem::path path;
    LasDirectory()
        : path(std::filesystem::temp_directory_path() /
               ("halvane_input_bench_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~LasDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    LasDirectory(const LasDirectory&) = delete;
    LasDirectory& operator=(const LasDirectory&) = delete;
};

const std::filesystem::path& lasDirectory()
{
    static const LasDirectory directory;
    return directory.path;
}

// A LAS 1.4 file of `count` random points in `format` with `extraBytes` per record, made once.
std::filesystem::path randomLas(int format, int extraBytes, int count)
{
    static std::map<std::tuple<int, int, int>, std::filesystem::path> made;
    const auto key = std::make_tuple(format, extraBytes, count);
    if (auto found = made.find(key); found != made.end())
        return found->second;
    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = format;
    las.extraBytes = extraBytes;
    las.offset[0] = 870200.0;
    las.offset[1] = 6617000.0;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> spread(0.0, 1000.0);
    las.points.resize(static_cast<std::size_t>(count));
    for (LasTestPoint& p : las.points)
        p = {{870200.0 + spread(random), 6617000.0 + spread(random), spread(random) * 0.05},
             static_cast<std::uint8_t>(random() % 7),
             false};
    const std::filesystem::path path = lasDirectory() / ("random_" + std::to_string(format) + "_" +
                                                         std::to_string(extraBytes) + ".las");
    writeLasFile(path, las);
    made[key] = path;
    return path;
}

// Reads a LAS file in the page cache; bytes are those of the point records.
void BM_ReadLas(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    const int extraBytes = static_cast<int>(state.range(1));
    const int count = 4'000'000;
    const std::filesystem::path path = randomLas(format, extraBytes, count);
    RawPoints points;
    for (auto _ : state)
    {
        readLas(points, path);
        benchmark::DoNotOptimize(points.positions.data());
    }
    const std::int64_t recordBytes =
        static_cast<std::int64_t>(count) * (lasFormatSize(format) + extraBytes);
    state.SetBytesProcessed(state.iterations() * recordBytes);
    state.SetItemsProcessed(state.iterations() * count);
}
// Format 1 (the Delft source), 6 (the smallest of 1.4), 8 with 56 extra bytes (the LiDAR HD
// source).
BENCHMARK(BM_ReadLas)->Args({1, 0})->Args({6, 0})->Args({8, 56})->Unit(benchmark::kMillisecond);

// The LAZ file the LAZ cases decode; empty when absent.
std::filesystem::path benchLaz()
{
    const char* env = std::getenv("HALVANE_LAZ");
    const std::filesystem::path path = env ? env : "/work/shared/data/real/laz/ahn3_cropped_1.laz";
    std::error_code error;
    return std::filesystem::exists(path, error) ? path : std::filesystem::path();
}

// Decodes every chunk of the LAZ file into its LAS records, on state.range(0) threads (0: all):
// the decoder alone, from the mapped file in the page cache.
void BM_DecodeLaz(benchmark::State& state)
{
    const std::filesystem::path path = benchLaz();
    if (path.empty())
    {
        state.SkipWithError("no LAZ file (see the file's comment)");
        return;
    }
    setThreadLimit(static_cast<int>(state.range(0)));
    MappedFile mapped;
    mapFile(mapped, path);
    const LazLayout layout = readLazLayout(mapped.data, mapped.size, path.string());
    std::vector<std::uint8_t> records(static_cast<std::size_t>(layout.las.pointCount) *
                                      layout.las.recordLength);
    for (auto _ : state)
    {
        decodeLazChunks(layout, mapped.data, 0, layout.chunks.size(), records.data(),
                        path.string());
        benchmark::DoNotOptimize(records.data());
    }
    setThreadLimit(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(layout.las.pointCount));
}
BENCHMARK(BM_DecodeLaz)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the LAZ file into points (map, layout, decode, scale and offset) on state.range(0)
// threads (0: all).
void BM_ReadLaz(benchmark::State& state)
{
    const std::filesystem::path path = benchLaz();
    if (path.empty())
    {
        state.SkipWithError("no LAZ file (see the file's comment)");
        return;
    }
    setThreadLimit(static_cast<int>(state.range(0)));
    std::int64_t count = 0;
    for (auto _ : state)
    {
        RawPoints points;
        readLaz(points, path);
        count = static_cast<std::int64_t>(points.positions.size() + points.withheldDropped);
        benchmark::DoNotOptimize(points.positions.data());
    }
    setThreadLimit(0);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadLaz)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// delft_large written as LAS 1.2 format 1: ground points (z at the ground height) class 2, the
// others class 6; millimetre scale as in the xyzn text. Empty when the xyzn is absent.
std::filesystem::path delftLargeLas()
{
    static std::filesystem::path made;
    static bool tried = false;
    if (tried)
        return made;
    tried = true;
    const char* env = std::getenv("HALVANE_DELFT_LARGE");
    const std::filesystem::path xyzn = env ? env : "/tmp/x/delft_large.xyzn";
    std::error_code error;
    if (!std::filesystem::exists(xyzn, error))
        return made;
    PointCloud cloud;
    readPointCloud(cloud, xyzn);
    LasTestFile las;
    las.versionMinor = 2;
    las.pointFormat = 1;
    las.scale[0] = las.scale[1] = las.scale[2] = 0.001;
    las.points.reserve(cloud.points.size());
    for (const Vector3& p : cloud.points)
        las.points.push_back(
            {p, static_cast<std::uint8_t>(p.z == cloud.groundHeight ? 2 : 6), false});
    made = lasDirectory() / "delft_large.las";
    writeLasFile(made, las);
    return made;
}

// Read and prepare (selection, ground, normals): the work done before meshing, on
// state.range(0) threads (0: all).
void BM_PrepareDelftLarge(benchmark::State& state)
{
    const std::filesystem::path path = delftLargeLas();
    if (path.empty())
    {
        state.SkipWithError("no delft_large.xyzn (see the file's comment)");
        return;
    }
    setThreadLimit(static_cast<int>(state.range(0)));
    std::size_t count = 0;
    for (auto _ : state)
    {
        RawPoints points;
        readLas(points, path);
        PointCloud cloud;
        preparePoints(points, PreparationOptions{}, cloud);
        count = cloud.points.size();
        benchmark::DoNotOptimize(cloud.normals.data());
    }
    setThreadLimit(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_PrepareDelftLarge)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The prepared points of delft_large.las saved as xyzn (what --save-points writes), made once;
// empty when the xyzn is absent.
std::filesystem::path preparedDelftLarge()
{
    static std::filesystem::path made;
    static bool tried = false;
    if (tried)
        return made;
    tried = true;
    const std::filesystem::path las = delftLargeLas();
    if (las.empty())
        return made;
    RawPoints points;
    readLas(points, las);
    PointCloud cloud;
    preparePoints(points, PreparationOptions{}, cloud);
    made = lasDirectory() / "delft_large_prepared.xyzn";
    writeXyzn(made, cloud);
    return made;
}

// The input stage of a run on state.range(1) threads (0: all): the LAS read and prepared
// (state.range(0) 0), against its prepared xyzn read as it is (1). A LAS run should cost little
// more than the run of its prepared points.
void BM_InputStageDelftLarge(benchmark::State& state)
{
    const bool prepared = state.range(0) == 1;
    const std::filesystem::path path = prepared ? preparedDelftLarge() : delftLargeLas();
    if (path.empty())
    {
        state.SkipWithError("no delft_large.xyzn (see the file's comment)");
        return;
    }
    setThreadLimit(static_cast<int>(state.range(1)));
    std::size_t count = 0;
    for (auto _ : state)
    {
        PointCloud cloud;
        if (prepared)
            readPointCloud(cloud, path);
        else
        {
            RawPoints points;
            readLas(points, path);
            preparePoints(points, PreparationOptions{}, cloud);
        }
        count = cloud.points.size();
        benchmark::DoNotOptimize(cloud.normals.data());
    }
    setThreadLimit(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_InputStageDelftLarge)
    ->ArgNames({"prepared", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The neighbour search alone, its columns built once, over the raised points of the prepared
// cloud, on one thread: the part of the normals that is not the principal planes.
void BM_NearestPointsDelftLarge(benchmark::State& state)
{
    const std::filesystem::path path = delftLargeLas();
    if (path.empty())
    {
        state.SkipWithError("no delft_large.xyzn (see the file's comment)");
        return;
    }
    RawPoints points;
    readLas(points, path);
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, PreparationOptions{}, cloud);
    const std::vector<Vector3> raised(cloud.points.begin(),
                                      cloud.points.begin() +
                                          static_cast<std::ptrdiff_t>(report.raisedPoints));
    NearestPointGrid grid;
    buildNearestPointGrid(raised, 12, grid);
    NearestScratch scratch;
    std::vector<std::uint32_t> slots(12);
    std::vector<double> distances(12);
    for (auto _ : state)
    {
        for (std::size_t s = 0; s < raised.size(); ++s)
            nearestPoints(grid, s, 12, scratch, slots.data(), distances.data());
        benchmark::DoNotOptimize(distances.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raised.size()));
}
BENCHMARK(BM_NearestPointsDelftLarge)->Unit(benchmark::kMillisecond);

// The normals alone, over the raised points of the prepared cloud.
void BM_EstimateNormalsDelftLarge(benchmark::State& state)
{
    const std::filesystem::path path = delftLargeLas();
    if (path.empty())
    {
        state.SkipWithError("no delft_large.xyzn (see the file's comment)");
        return;
    }
    RawPoints points;
    readLas(points, path);
    PointCloud cloud;
    const PreparationReport report = preparePoints(points, PreparationOptions{}, cloud);
    const std::vector<Vector3> raised(cloud.points.begin(),
                                      cloud.points.begin() +
                                          static_cast<std::ptrdiff_t>(report.raisedPoints));
    std::vector<Vector3> normals;
    for (auto _ : state)
    {
        estimateNormals(raised, 12, normals);
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raised.size()));
}
BENCHMARK(BM_EstimateNormalsDelftLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// Meshing the prepared points, the work the preparation is measured against.
void BM_MeshDelftLarge(benchmark::State& state)
{
    const std::filesystem::path path = delftLargeLas();
    if (path.empty())
    {
        state.SkipWithError("no delft_large.xyzn (see the file's comment)");
        return;
    }
    RawPoints points;
    readLas(points, path);
    PointCloud cloud;
    preparePoints(points, PreparationOptions{}, cloud);
    const RunOptions runOptions;
    for (auto _ : state)
    {
        Mesh mesh;
        meshPointCloud(cloud, runOptions, mesh);
        benchmark::DoNotOptimize(mesh.vertexList.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cloud.points.size()));
}
BENCHMARK(BM_MeshDelftLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
