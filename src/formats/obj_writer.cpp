#include "formats/obj_writer.hpp"

#include "io/errors.hpp"
#include "mesh/output_offset.hpp"
#include "parallel/thread_limit.hpp"

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace
{

// Room for one line: "v", three numbers of up to 400 characters each and the separators.
constexpr std::size_t kLineRoom = 1300;

// The text of one block near the origin, about 50 bytes a vertex and 25 a face.
constexpr std::size_t kBlockRoom = std::size_t{1} << 20;

// Writes `value` at `at` as "%.8f" would print it (fixed, eight decimals, never an exponent) and
// returns the end. `at` must have room for 400 characters.
char* putFixed(char* at, double value)
{
    auto [end, error] = std::to_chars(at, at + 400, value, std::chars_format::fixed, 8);
    if (error != std::errc())
        end = at + std::snprintf(at, 400, "%.8f", value);
    return end;
}

// Writes " <index + 1>" at `at` and returns the end.
char* putIndex(char* at, std::int32_t index)
{
    *at++ = ' ';
    return std::to_chars(at, at + 16, static_cast<std::int64_t>(index) + 1).ptr;
}

// Throws OutputError naming the first vertex (1-based, as in the file) with a coordinate that is
// not a finite number.
void requireFinite(const std::string& target, const Mesh& mesh)
{
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
    {
        const Vector3& v = mesh.vertexList[i];
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
            continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "vertex %zu is (%g, %g, %g), not finite; nothing is written", i + 1, v.x, v.y,
                      v.z);
        throw OutputError{target, text};
    }
}

// One block of the file: vertices or faces [begin, end), formatted into `text`.
struct ObjBlock
{
    bool faces = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// The blocks of writeObj formatted on the threads, a few at a time, and appended to the file in
// order by one thread at a time: the same bytes as the serial loop, with at most two blocks per
// thread in memory. The blocks live in a pool owned here, one per token: the pipeline holds at
// most `tokens` blocks at once and finishes them in order, so block i reuses the slot of block
// i - tokens, long done; and a failed append that cancels the pipeline leaves nothing to free.
void writeBlocksInParallel(AtomicFile& file, const Mesh& mesh, const std::optional<Vector3>& offset,
                           std::span<const std::size_t> buildingStarts)
{
    const std::size_t vertexCount = mesh.vertexList.size();
    const std::size_t faceCount = objFaceCount(mesh);
    std::size_t nextVertex = 0;
    std::size_t nextFace = 0;
    const auto tokens = static_cast<std::size_t>(2 * std::max(1, threadLimit()));
    std::vector<ObjBlock> pool(tokens);
    std::size_t started = 0;
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, ObjBlock*>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& control) -> ObjBlock*
            {
                ObjBlock* block = &pool[started % tokens];
                block->faces = false;
                block->text.clear();
                if (nextVertex < vertexCount)
                {
                    block->begin = nextVertex;
                    nextVertex = block->end = std::min(nextVertex + kObjBlockVertices, vertexCount);
                }
                else if (nextFace < faceCount)
                {
                    block->faces = true;
                    block->begin = nextFace;
                    nextFace = block->end = std::min(nextFace + kObjBlockFaces, faceCount);
                }
                else
                {
                    control.stop();
                    return nullptr;
                }
                ++started;
                return block;
            }) &
            tbb::make_filter<ObjBlock*, ObjBlock*>(
                tbb::filter_mode::parallel,
                [&](ObjBlock* block)
                {
                    block->text.reserve(kBlockRoom);
                    if (block->faces)
                        formatObjFaces(mesh, block->begin, block->end, block->text, buildingStarts);
                    else
                        formatObjVertices(mesh, block->begin, block->end, offset, block->text);
                    return block;
                }) &
            tbb::make_filter<ObjBlock*, void>(tbb::filter_mode::serial_in_order,
                                              [&](ObjBlock* block)
                                              { appendAtomicFile(file, block->text); }));
}

} // namespace

void formatObjHeader(const std::optional<Vector3>& offset, std::string& out)
{
    out.append("#\n");
    if (offset)
        out.append("# offset " + formatOffset(*offset) + "\n");
}

void formatObjVertices(const Mesh& mesh, std::size_t begin, std::size_t end,
                       const std::optional<Vector3>& offset, std::string& out)
{
    char line[kLineRoom];
    const Vector3* vertices = mesh.vertexList.data();
    for (std::size_t i = begin; i < end; ++i)
    {
        const Vector3 v = offset ? vertices[i] - *offset : vertices[i];
        char* at = line;
        *at++ = 'v';
        *at++ = ' ';
        at = putFixed(at, v.x);
        *at++ = ' ';
        at = putFixed(at, v.y);
        *at++ = ' ';
        at = putFixed(at, v.z);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
}

void formatObjFaces(const Mesh& mesh, std::size_t begin, std::size_t end, std::string& out,
                    std::span<const std::size_t> buildingStarts)
{
    const std::size_t triangles = mesh.triangleList.size();
    const std::vector<FaceLabel>& labels = mesh.faceLabelList;
    const bool labelled = labels.size() == triangles;
    char line[kLineRoom];
    auto next = std::lower_bound(buildingStarts.begin(), buildingStarts.end(), begin);
    for (std::size_t f = begin; f < end; ++f)
    {
        bool named = false;
        for (; next != buildingStarts.end() && *next == f; ++next)
        {
            out += "o building_" +
                   std::to_string(static_cast<std::size_t>(next - buildingStarts.begin()) + 1) +
                   "\n";
            named = true;
        }
        // A terrain mesh's triangles stand in label order: one group per label (again after each
        // building's name when the buildings are named).
        if (labelled && f < triangles && (f == 0 || named || labels[f] != labels[f - 1]))
        {
            out.append("g ");
            out.append(faceLabelName(labels[f]));
            out.push_back('\n');
        }
        char* at = line;
        *at++ = 'f';
        if (f < triangles)
            for (std::int32_t index : mesh.triangleList[f].v)
                at = putIndex(at, index);
        else
            for (std::int32_t index : mesh.quadList[f - triangles].v)
                at = putIndex(at, index);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
}

std::size_t objFaceCount(const Mesh& mesh)
{
    return mesh.triangleList.size() + mesh.quadList.size();
}

std::string formatObj(const Mesh& mesh, const std::optional<Vector3>& offset,
                      std::span<const std::size_t> buildingStarts)
{
    std::string out;
    out.reserve(2 + mesh.vertexList.size() * 48 + mesh.triangleList.size() * 24 +
                mesh.quadList.size() * 30);
    formatObjHeader(offset, out);
    formatObjVertices(mesh, 0, mesh.vertexList.size(), offset, out);
    formatObjFaces(mesh, 0, objFaceCount(mesh), out, buildingStarts);
    return out;
}

void writeObj(const std::filesystem::path& path, const Mesh& mesh,
              const std::optional<Vector3>& offset, std::span<const std::size_t> buildingStarts)
{
    requireFinite(path.string(), mesh);
    AtomicFile file;
    beginAtomicFile(file, path);
    // One buffer for every block; after the first few it no longer grows.
    std::string block;
    block.reserve(kBlockRoom);
    formatObjHeader(offset, block);
    if (threadLimit() > 1)
    {
        appendAtomicFile(file, block);
        writeBlocksInParallel(file, mesh, offset, buildingStarts);
        commitAtomicFile(file);
        return;
    }
    const std::size_t vertexCount = mesh.vertexList.size();
    for (std::size_t begin = 0; begin < vertexCount; begin += kObjBlockVertices)
    {
        formatObjVertices(mesh, begin, std::min(begin + kObjBlockVertices, vertexCount), offset,
                          block);
        appendAtomicFile(file, block);
        block.clear();
    }
    const std::size_t faceCount = objFaceCount(mesh);
    for (std::size_t begin = 0; begin < faceCount; begin += kObjBlockFaces)
    {
        formatObjFaces(mesh, begin, std::min(begin + kObjBlockFaces, faceCount), block,
                       buildingStarts);
        appendAtomicFile(file, block);
        block.clear();
    }
    appendAtomicFile(file, block); // the header of a mesh without vertices
    commitAtomicFile(file);
}
