// Benchmarks of the output formats and the preview on one mesh: the OBJ named by the environment
// variable HALVANE_BENCH_OBJ when set (for instance delft_large's mesh written by the tool),
// otherwise the mesh of a generated block scene of 3 million points. The preview is also timed
// on copies of that mesh side by side, a million triangles in all.
#include "app/pipeline.hpp"
#include "formats/glb_writer.hpp"
#include "formats/obj_reader.hpp"
#include "formats/obj_writer.hpp"
#include "formats/ply_writer.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/atomic_file.hpp"
#include "mesh/triangle_kinds.hpp"
#include "parallel/thread_limit.hpp"
#include "preview/png_file.hpp"
#include "preview/preview.hpp"
#include "tiles/mesh_merge.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{

// Used only when HALVANE_BENCH_OBJ is unset. It is passed to the scene generator as its --points
// argument.
constexpr long kGeneratedPoints = 3000000;

// A folder for the written files, removed when the process ends.
struct OutputDirectory
{
    // The process id in the name keeps two runs at the same time out of each other's folder, which
    // matters because each run deletes its folder at the end.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("halvane_output_bench_" + std::to_string(::getpid()));
    OutputDirectory() { std::filesystem::create_directories(path); }
    ~OutputDirectory()
    {
        // The error_code overload reports a failed removal through its argument. The throwing
        // overload could let an exception leave the destructor, which would terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy would hold the same path, and whichever object was destroyed first would delete the
    // folder while the other still used it.
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
};

const std::filesystem::path& outputDirectory()
{
    // The folder is made on the first call and removed when static objects are destroyed at normal
    // exit, which includes the std::exit in generatedMesh.
    static const OutputDirectory directory;
    return directory.path;
}

Mesh generatedMesh()
{
    const std::string scene = (outputDirectory() / "block.xyzn").string();
    const std::string command = std::string(HALVANE_SCENE_BINARY) +
                                " --scene block --seed 7 --points " +
                                std::to_string(kGeneratedPoints) + " --output " + scene;
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "cannot make the scene: %s\n", command.c_str());
        std::exit(1);
    }
    PointCloud cloud;
    readPointCloud(cloud, scene);
    Mesh mesh;
    meshPointCloud(cloud, RunOptions{}, mesh);
    return mesh;
}

struct BenchMesh
{
    Mesh mesh;
    std::string label;
};

// The mesh every benchmark of this file uses, made once.
const BenchMesh& benchMesh()
{
    // The lambda runs once, on the first call. Callers fetch the mesh before their timing loop, so
    // reading or generating it is not counted in the results.
    static const BenchMesh made = []
    {
        BenchMesh result;
        // Only the presence of the variable is tested: one that is set but empty also takes this
        // branch and does not fall back to the generated scene.
        if (const char* path = std::getenv("HALVANE_BENCH_OBJ"))
        {
            result.mesh = readObjMesh(path);
            // as polygon generation leaves them, so that no writer falls back to the geometry
            result.mesh.triangleKindList = triangleKinds(result.mesh);
            result.label = std::filesystem::path(path).filename().string();
        }
        else
        {
            result.mesh = generatedMesh();
            result.label = "block scene";
        }
        // The sizes go into the label because rates from different meshes are not directly
        // comparable.
        result.label += ", " + std::to_string(result.mesh.vertexList.size()) + " vertices, " +
                        std::to_string(result.mesh.triangleList.size()) + " triangles";
        return result;
    }();
    return made;
}

// The meshes hold coordinates near the origin already.
const Vector3 kOffset{0.0, 0.0, 0.0};

// Times `write` on the bench mesh, with every iteration writing to the same path. The callable
// takes only a path and a mesh, so writers that need more, such as an offset, are wrapped in a
// lambda by the caller.
template <typename Write> void runWrite(benchmark::State& state, const char* extension, Write write)
{
    const BenchMesh& source = benchMesh();
    const std::filesystem::path path = outputDirectory() / (std::string("mesh.") + extension);
    for (auto _ : state)
        write(path, source.mesh);
    state.SetLabel(source.label);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(source.mesh.triangleList.size()));
    // The size is read once, from the file the last iteration left, and stands for every
    // iteration: 10 iterations with a 50 MB file count as 500 MB.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// Times `format`, which returns the whole file content as one string. The string lives inside the
// loop body, so allocating and freeing it is part of the measured time.
template <typename Format> void runFormat(benchmark::State& state, Format format)
{
    const BenchMesh& source = benchMesh();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const std::string out = format(source.mesh);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(source.label);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(source.mesh.triangleList.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Writing to a file, as the tool does (through the temporary file and the rename).
void BM_WriteObj(benchmark::State& state)
{
    runWrite(state, "obj", [](const auto& path, const Mesh& mesh) { writeObj(path, mesh); });
}
BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond);

void BM_WritePly(benchmark::State& state)
{
    runWrite(state, "ply",
             [](const auto& path, const Mesh& mesh) { writePly(path, mesh, kOffset); });
}
BENCHMARK(BM_WritePly)->Unit(benchmark::kMillisecond);

void BM_WriteGlb(benchmark::State& state)
{
    runWrite(state, "glb",
             [](const auto& path, const Mesh& mesh) { writeGlb(path, mesh, kOffset); });
}
BENCHMARK(BM_WriteGlb)->Unit(benchmark::kMillisecond);

// The OBJ text through the same temporary-file path as the other formats (with its flush to the
// disk), for a like-for-like comparison.
void BM_WriteObjAtomically(benchmark::State& state)
{
    // The text is formatted inside the callable, so the time covers formatting as well as writing.
    runWrite(state, "obj",
             [](const auto& path, const Mesh& mesh)
             { writeFileAtomically(path, {formatObj(mesh)}); });
}
BENCHMARK(BM_WriteObjAtomically)->Unit(benchmark::kMillisecond);

// The bytes alone, without the file system.
void BM_FormatObj(benchmark::State& state)
{
    runFormat(state, [](const Mesh& mesh) { return formatObj(mesh); });
}
BENCHMARK(BM_FormatObj)->Unit(benchmark::kMillisecond);

void BM_FormatPly(benchmark::State& state)
{
    runFormat(state, [](const Mesh& mesh) { return formatPly(mesh, kOffset); });
}
BENCHMARK(BM_FormatPly)->Unit(benchmark::kMillisecond);

void BM_FormatGlb(benchmark::State& state)
{
    runFormat(state, [](const Mesh& mesh) { return formatGlb(mesh, kOffset); });
}
BENCHMARK(BM_FormatGlb)->Unit(benchmark::kMillisecond);

// The process capped at one thread while it lives, for single-threaded figures.
struct OneThread
{
    OneThread() { setThreadLimit(1); }
    ~OneThread() { setThreadLimit(0); }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;
};

// The bytes through a plain write(2) to a fresh file, without the flush to the disk that the
// tool's writers end with: the formatting and the copy into the page cache.
void writePlainly(const std::filesystem::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        std::perror(path.c_str());
        std::exit(1);
    }
    while (!bytes.empty())
    {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0)
        {
            std::perror(path.c_str());
            std::exit(1);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
}

// Single-threaded: the bytes alone, then written without the flush, then written as the tool
// does (with the flush).
void BM_FormatObjOneThread(benchmark::State& state)
{
    const OneThread one;
    runFormat(state, [](const Mesh& mesh) { return formatObj(mesh); });
}
BENCHMARK(BM_FormatObjOneThread)->Unit(benchmark::kMillisecond);

void BM_FormatGlbOneThread(benchmark::State& state)
{
    const OneThread one;
    runFormat(state, [](const Mesh& mesh) { return formatGlb(mesh, kOffset); });
}
BENCHMARK(BM_FormatGlbOneThread)->Unit(benchmark::kMillisecond);

void BM_WriteObjOneThreadNoFlush(benchmark::State& state)
{
    const OneThread one;
    runWrite(state, "obj",
             [](const auto& path, const Mesh& mesh) { writePlainly(path, formatObj(mesh)); });
}
BENCHMARK(BM_WriteObjOneThreadNoFlush)->Unit(benchmark::kMillisecond);

void BM_WriteGlbOneThreadNoFlush(benchmark::State& state)
{
    const OneThread one;
    runWrite(state, "glb",
             [](const auto& path, const Mesh& mesh)
             { writePlainly(path, formatGlb(mesh, kOffset)); });
}
BENCHMARK(BM_WriteGlbOneThreadNoFlush)->Unit(benchmark::kMillisecond);

void BM_WriteObjOneThread(benchmark::State& state)
{
    const OneThread one;
    runWrite(state, "obj", [](const auto& path, const Mesh& mesh) { writeObj(path, mesh); });
}
BENCHMARK(BM_WriteObjOneThread)->Unit(benchmark::kMillisecond);

void BM_WriteGlbOneThread(benchmark::State& state)
{
    const OneThread one;
    runWrite(state, "glb",
             [](const auto& path, const Mesh& mesh) { writeGlb(path, mesh, kOffset); });
}
BENCHMARK(BM_WriteGlbOneThread)->Unit(benchmark::kMillisecond);

// Copies of the bench mesh in a square-ish grid, at least `triangles` triangles in all.
const Mesh& tiledMesh(std::size_t triangles)
{
    // The static is built from the argument of the first call, and a later call with another count
    // would get the same mesh. Both callers pass kPreviewTriangles.
    static const Mesh made = [triangles]
    {
        const Mesh& source = benchMesh().mesh;
        // Division rounded up: for 1,000,000 triangles and a source of 300,000, 1,299,999 /
        // 300,000 gives 4 copies, 1,200,000 triangles in all.
        const std::size_t copies = (triangles + source.triangleList.size() - 1) /
                                   std::max<std::size_t>(source.triangleList.size(), 1);
        // Rounded up so that the rows hold every copy: 4 copies take 2 columns, 5 copies take 3
        // columns and 2 rows.
        const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(copies)));
        // The bounds start from the first vertex, so the source mesh must have at least one.
        Vector3 low = source.vertexList.front(), high = low;
        for (const Vector3& v : source.vertexList)
        {
            low = {std::min(low.x, v.x), std::min(low.y, v.y), 0.0};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), 0.0};
        }
        Mesh mesh;
        for (std::size_t c = 0; c < copies; ++c)
        {
            // Copies fill a row before starting the next, with a gap of 5% of the extent: at a
            // width of 100 and 2 columns, copy 3 sits in column 1 of row 1, shifted 105 in x.
            const Vector3 shift{static_cast<double>(c % columns) * (high.x - low.x) * 1.05,
                                static_cast<double>(c / columns) * (high.y - low.y) * 1.05, 0.0};
            // Taken before this copy's vertices are appended, so it is the index of its first one.
            // With 500 source vertices, index 7 in copy 2 becomes 1007.
            const auto base = static_cast<std::int32_t>(mesh.vertexList.size());
            for (const Vector3& v : source.vertexList)
                mesh.vertexList.push_back(v + shift);
            for (const Triangle& t : source.triangleList)
                mesh.triangleList.push_back(
                    Triangle{{t.v[0] + base, t.v[1] + base, t.v[2] + base}});
        }
        // The loop fills only vertices and triangles, so the kinds are worked out here for the
        // combined mesh.
        mesh.triangleKindList = triangleKinds(mesh);
        return mesh;
    }();
    return made;
}

// A lower bound, since tiledMesh adds whole copies. The benchmarks therefore label and count with
// the real number of triangles.
constexpr std::size_t kPreviewTriangles = 1000000;

// The picture alone, then encoded and written as the tool does.
void BM_RenderPreview(benchmark::State& state)
{
    const BenchMesh& source = benchMesh();
    for (auto _ : state)
    {
        RgbImage image = renderPreview(source.mesh);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel(source.label);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(source.mesh.triangleList.size()));
}
BENCHMARK(BM_RenderPreview)->Unit(benchmark::kMillisecond);

void BM_WritePreview(benchmark::State& state)
{
    const BenchMesh& source = benchMesh();
    const std::filesystem::path path = outputDirectory() / "preview.png";
    for (auto _ : state)
        writePreview(path, source.mesh);
    state.SetLabel(source.label);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(source.mesh.triangleList.size()));
}
BENCHMARK(BM_WritePreview)->Unit(benchmark::kMillisecond);

void BM_RenderPreviewMillion(benchmark::State& state)
{
    // Whichever of the two million-triangle benchmarks runs first builds the tiled mesh here,
    // outside the timed loop, and the other reuses it.
    const Mesh& mesh = tiledMesh(kPreviewTriangles);
    for (auto _ : state)
    {
        RgbImage image = renderPreview(mesh);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel(std::to_string(mesh.triangleList.size()) + " triangles");
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(mesh.triangleList.size()));
}
BENCHMARK(BM_RenderPreviewMillion)->Unit(benchmark::kMillisecond);

void BM_WritePreviewMillion(benchmark::State& state)
{
    const Mesh& mesh = tiledMesh(kPreviewTriangles);
    const std::filesystem::path path = outputDirectory() / "preview_million.png";
    for (auto _ : state)
        writePreview(path, mesh);
    state.SetLabel(std::to_string(mesh.triangleList.size()) + " triangles");
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(mesh.triangleList.size()));
}
BENCHMARK(BM_WritePreviewMillion)->Unit(benchmark::kMillisecond);

} // namespace
