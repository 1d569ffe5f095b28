/*
 * Turns the bytes of a LAZ file into points, going from header to laszip record to chunk list to
 * decoded records. Both public readers end in readLayout, which takes the layout from
 * readLazLayout and then either appends plain LAS records directly or runs decodeLazRecords with a
 * sink that appends each batch. decodeLazRecords groups chunks into batches, and decodeLazChunks
 * decodes one batch in parallel into a shared buffer, each chunk at the place its first point
 * number gives. The decoders index that buffer by the layout, so it has to come from
 * readLazLayout, whose checks they do not repeat here.
 */
#include "formats/laz/laz_reader.hpp"

#include "formats/las_crs.hpp"
#include "formats/las_records.hpp"
#include "formats/laz/layered_items.hpp"
#include "formats/laz/mapped_file.hpp"
#include "formats/laz/pointwise_items.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace
{

// Records decoded per batch before they become points: the chunks of a batch are decoded side
// by side, so a batch holds many chunks, and the records never take more than this much memory.
constexpr std::size_t kBatchBytes = std::size_t{64} << 20;

// The end of the point data of a file with the non-chunked compressor: the first extended
// variable length record of LAS 1.4, else the end of the file.
std::uint64_t pointDataEnd(const std::uint8_t* bytes, std::size_t size, const LasLayout& las)
{
    // The two fields read below exist only in the 1.4 header, and the size test keeps both loads
    // inside the bytes.
    if (las.versionMinor >= 4 && size >= kLasHeaderSize14)
    {
        const std::uint64_t start = loadLas<std::uint64_t>(bytes + 235);
        const std::uint32_t count = loadLas<std::uint32_t>(bytes + 243);
        // A start before the points or past the file is ignored in favour of the file's end. The
        // lower bound also keeps the subtraction in chunksOf from wrapping below zero for this
        // return.
        if (count > 0 && start >= las.pointOffset && start <= size)
            return start;
    }
    return size;
}

// Builds the chunk list: none for an empty file, the chunk table's for a chunked compressor, and a
// single chunk spanning the point data for the non-chunked one, so that later code handles every
// file as chunks.
std::vector<LazChunk> chunksOf(const std::uint8_t* bytes, std::size_t size, const LasLayout& las,
                               const LaszipVlr& vlr, const std::string& name)
{
    if (las.pointCount == 0)
        return {};
    if (vlr.compressor != LazCompressor::Pointwise)
        return readChunkTable(bytes, size, las.pointOffset, vlr.chunkSize, las.pointCount,
                              las.recordLength, name);
    // One stream of all the points.
    LazChunk all;
    all.offset = las.pointOffset;
    all.bytes = pointDataEnd(bytes, size, las) - las.pointOffset;
    all.points = las.pointCount;
    // The count comes from the header alone, and a whole chunk's records are allocated before
    // decoding, so it is bounded by the compressed bytes first. A stream of zero bytes is refused
    // here too, as the count is at least 1.
    if (all.points > all.bytes * kMaxPointsPerChunkByte)
        throw InputError{name, 0,
                         "chunk 0 claims " + std::to_string(all.points) + " points in " +
                             std::to_string(all.bytes) + " bytes"};
    return {all};
}

void decodeChunk(const LazLayout& layout, const std::uint8_t* bytes, std::size_t index,
                 std::uint8_t* records, const std::string& name, LazFields fields)
{
    const LazChunk& chunk = layout.chunks[index];
    const std::uint8_t* begin = bytes + chunk.offset;
    const std::uint8_t* end = begin + chunk.bytes;
    const std::size_t points = static_cast<std::size_t>(chunk.points);
    if (layout.vlr.compressor == LazCompressor::LayeredChunked)
        decodeLayeredChunk(layout.vlr.items, begin, end, points, records, layout.las.recordLength,
                           name, index, fields);
    else
        decodePointwiseChunk(layout.vlr.items, begin, end, points, records, layout.las.recordLength,
                             name, index);
}

void readLayout(RawPoints& points, const std::uint8_t* bytes, std::size_t size,
                const std::string& name)
{
    const LazLayout layout = readLazLayout(bytes, size, name);
    const LasLayout& las = layout.las;
    auto readAt = [bytes, size](std::uint64_t at, std::size_t length, std::string& out)
    {
        // Testing `at` first keeps `size - at` from wrapping, and subtracting avoids a sum that
        // could overflow. With size 100, at 90 and length 20, 20 exceeds the 10 bytes left and the
        // read is refused.
        if (at > size || length > size - at)
            return false;
        out.assign(reinterpret_cast<const char*>(bytes) + at, length);
        return true;
    };
    const CoordinateSystem crs = lasCoordinateSystem(readProjectionRecords(las, size, readAt));
    // For such a file readLazLayout returned right after the header, so the laszip record and
    // chunk list are unset and only `las` may be used.
    if (!las.compressed)
    {
        startLasPoints(points, static_cast<std::size_t>(las.pointCount));
        points.crs = crs;
        appendLasRecords(las, bytes + las.pointOffset, static_cast<std::size_t>(las.pointCount),
                         points);
        finishLasPoints(points, las);
        return;
    }
    // Room for a point per byte of the file, which every real LAZ file stays well below: a
    // corrupt header's count cannot reserve more than that before its points are decoded.
    startLasPoints(points, static_cast<std::size_t>(std::min<std::uint64_t>(las.pointCount, size)));
    points.crs = crs;
    // The sink runs on the calling thread, one batch at a time, so it appends to `points` without
    // a lock. If a later batch throws, the points of earlier batches are already in there.
    decodeLazRecords(
        layout, bytes, name,
        [&](const unsigned char* records, std::size_t count)
        { appendLasRecords(las, records, count, points); },
        LazFields::Meshing);
    finishLasPoints(points, las);
}

} // namespace

LazLayout readLazLayout(const std::uint8_t* bytes, std::size_t size, const std::string& name)
{
    LazLayout layout;
    layout.las = parseLasHeader(bytes, std::min(size, kLasHeaderSize14), size, name);
    const LasLayout& las = layout.las;
    if (!las.compressed)
        return layout;
    const std::optional<LasVlrPayload> payload =
        findLasVlr(bytes, size, las, kLaszipUserId, kLaszipRecordId, name);
    if (!payload)
        throw InputError{name, 0,
                         "the point records are compressed (LAZ), but no laszip record (user id "
                         "\"laszip encoded\", record id 22204) says how"};
    layout.vlr =
        parseLaszipVlr(bytes + payload->offset, static_cast<std::size_t>(payload->length), name);
    const LaszipVlr& vlr = layout.vlr;
    const std::string format = "point format " + std::to_string(las.pointFormat);
    const bool layered = las.pointFormat >= 6;
    if (vlr.compressor == LazCompressor::None)
        throw InputError{name, 0, "the laszip record names no compressor"};
    // Formats 6 and up go with the layered compressor and lower ones with the pointwise ones; a
    // mismatch either way is refused. `layered` describes the format, so the message names the
    // opposite compressor.
    if (layered != (vlr.compressor == LazCompressor::LayeredChunked))
        throw InputError{name, 0,
                         format + " cannot be compressed by the " +
                             (layered ? "pointwise" : "layered") +
                             " compressor the laszip "
                             "record names"};
    // Records are spaced by the header's length while the items decide what is decoded, so the two
    // must agree exactly; extra bytes count only if an item covers them.
    if (lazRecordLength(vlr.items) != las.recordLength)
        throw InputError{
            name, 0,
            "the laszip record's items fill " + std::to_string(lazRecordLength(vlr.items)) +
                " bytes, but the header's records have " + std::to_string(las.recordLength)};
    if (!layered)
        checkPointwiseItems(vlr.items, name);
    layout.chunks = chunksOf(bytes, size, las, vlr, name);
    return layout;
}

void decodeLazChunks(const LazLayout& layout, const std::uint8_t* bytes, std::size_t first,
                     std::size_t count, std::uint8_t* records, const std::string& name,
                     LazFields fields)
{
    // Returns before chunks[first] is read, which need not exist for an empty range.
    if (count == 0)
        return;
    // `records` starts at the first requested chunk, not at the file's first point. With 50000
    // points a chunk, 34-byte records and first = 2, chunk 3 goes to (150000 - 100000) * 34 =
    // 1700000.
    const std::uint64_t base = layout.chunks[first].firstPoint;
    // One slot per chunk: each task writes only its own, so no lock is needed. Holding the errors
    // until all chunks are done makes the one thrown independent of thread timing; other
    // exceptions leave through parallel_for.
    std::vector<std::optional<InputError>> failures(count);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t i = range.begin(); i < range.end(); ++i)
            {
                const std::size_t index = first + i;
                const std::size_t at = static_cast<std::size_t>(
                    (layout.chunks[index].firstPoint - base) * layout.las.recordLength);
                try
                {
                    decodeChunk(layout, bytes, index, records + at, name, fields);
                }
                catch (const InputError& error)
                {
                    failures[i] = error;
                }
            }
        },
        tbb::simple_partitioner());
    for (const std::optional<InputError>& failure : failures)
        if (failure)
            throw *failure;
}

void decodeLazRecords(const LazLayout& layout, const std::uint8_t* bytes, const std::string& name,
                      const LasRecordSink& sink, LazFields fields)
{
    const std::size_t recordLength = layout.las.recordLength;
    // Batches of whole chunks, decoded together and then handed on in file order.
    std::unique_ptr<std::uint8_t[]> records;
    std::size_t capacity = 0;
    for (std::size_t first = 0; first < layout.chunks.size();)
    {
        std::size_t count = 0;
        std::size_t batchPoints = 0;
        // The first chunk is taken whatever its size, so the loop always advances. Further ones
        // join while the total fits: at 1700000 bytes a chunk, 39 fit in 67108864 and the 40th
        // starts the next batch.
        while (first + count < layout.chunks.size() &&
               (count == 0 ||
                (batchPoints + layout.chunks[first + count].points) * recordLength <= kBatchBytes))
            batchPoints += static_cast<std::size_t>(layout.chunks[first + count++].points);
        const std::size_t bytesNeeded = batchPoints * recordLength;
        // The buffer only grows and is reused between batches. Its old contents may be dropped,
        // since the sink has already had them, and the new memory is uninitialised until the
        // chunks are decoded into it.
        if (bytesNeeded > capacity)
        {
            records.reset(new std::uint8_t[bytesNeeded]);
            capacity = bytesNeeded;
        }
        decodeLazChunks(layout, bytes, first, count, records.get(), name, fields);
        // Reached only when the whole batch decoded. The sink must copy what it keeps, as the next
        // batch reuses or replaces this memory.
        sink(records.get(), batchPoints);
        first += count;
    }
}

void readLaz(RawPoints& points, const std::filesystem::path& path)
{
    // Must outlive readLayout, which decodes straight from the mapped bytes.
    MappedFile mapped;
    mapFile(mapped, path);
    readLayout(points, mapped.data, mapped.size, path.string());
}

void readLazBytes(RawPoints& points, std::string_view bytes, const std::string& name)
{
    readLayout(points, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), name);
}
