/*
 * Turns the chunk table of a LAZ file into a list of chunks with absolute byte offsets and first
 * point indices. It first finds the table and checks that its place is possible, then decodes the
 * entries from one arithmetic-coded stream, and finally walks them in file order, adding up bytes
 * and points. The list is returned only when the sums agree with the header's point count;
 * anything else ends in an InputError.
 */
#include "formats/laz/chunk_table.hpp"

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"
#include "formats/laz/laszip_vlr.hpp"

#include <algorithm>

namespace
{

// The little-endian value of `bytes` bytes at `at`.
std::uint64_t loadLittle(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return value;
}

} // namespace

std::vector<LazChunk> readChunkTable(const std::uint8_t* file, std::uint64_t fileSize,
                                     std::uint64_t pointOffset, std::uint32_t chunkSize,
                                     std::uint64_t pointCount, std::size_t recordLength,
                                     const std::string& name)
{
    auto refuse = [&](const std::string& reason) {
        return InputError{name, 0, "the chunk table " + reason};
    };
    // Compared by subtraction, since adding 8 to a huge offset could wrap; after this test
    // chunksStart is at most fileSize.
    if (pointOffset > fileSize || fileSize - pointOffset < 8)
        throw refuse("offset lies past the end of the file");
    const std::uint64_t chunksStart = pointOffset + 8;
    std::uint64_t tableOffset = loadLittle(file + pointOffset, 8);
    if (tableOffset == ~std::uint64_t{0})
    {
        // A writer that could not seek back put the offset at the end of the file.
        if (fileSize < chunksStart + 8)
            throw refuse("offset lies past the end of the file");
        tableOffset = loadLittle(file + fileSize - 8, 8);
    }
    if (tableOffset == pointOffset)
        throw refuse("is missing: the writer stopped before it wrote it");
    // The 8 bytes are the table's version and chunk count. Passing this test also keeps
    // tableOffset - chunksStart below from wrapping.
    if (tableOffset < chunksStart || tableOffset > fileSize || fileSize - tableOffset < 8)
        throw refuse("offset " + std::to_string(tableOffset) + " lies outside the point data (" +
                     std::to_string(chunksStart) + " to " + std::to_string(fileSize) + ")");
    const std::uint64_t version = loadLittle(file + tableOffset, 4);
    if (version != 0)
        throw refuse("has the unknown version " + std::to_string(version));
    const std::uint64_t chunkCount = loadLittle(file + tableOffset + 4, 4);
    // Every chunk begins with one whole record, so the point data bounds the count.
    const std::uint64_t dataBytes = tableOffset - chunksStart;
    // Checked before the list is allocated: 1000 bytes of point data with records of 30 bytes
    // allow at most 33 chunks. The max keeps a record length of 0 from dividing by zero.
    if (chunkCount > dataBytes / std::max<std::size_t>(recordLength, 1))
        throw refuse("lists " + std::to_string(chunkCount) + " chunks in " +
                     std::to_string(dataBytes) + " bytes of point data");

    const bool variable = chunkSize == kVariableChunkSize || chunkSize == 0;
    std::vector<LazChunk> chunks(static_cast<std::size_t>(chunkCount));
    ArithmeticDecoder decoder;
    startDecoder(decoder, file + tableOffset + 8, file + fileSize);
    // Context 0 codes point counts and context 1 byte counts. The corrector models are shared by
    // both contexts, so the two must be decoded alternately, in the order of the stream.
    IntegerDecompressor integers = makeIntegerDecompressor(32, 2);
    std::uint32_t lastPoints = 0;
    std::uint32_t lastBytes = 0;
    for (LazChunk& chunk : chunks)
    {
        if (variable)
        {
            lastPoints = static_cast<std::uint32_t>(
                decompressInteger(integers, decoder, static_cast<std::int32_t>(lastPoints), 0));
            chunk.points = lastPoints;
        }
        lastBytes = static_cast<std::uint32_t>(
            decompressInteger(integers, decoder, static_cast<std::int32_t>(lastBytes), 1));
        chunk.bytes = lastBytes;
    }
    // One test after the loop is enough: overrun stays set once raised, and reads past the end
    // yield zeros, so the loop still ends after chunkCount entries.
    if (decoder.overrun)
        throw refuse("is truncated: its " + std::to_string(chunkCount) +
                     " entries run past the end of the file");

    std::uint64_t offset = chunksStart;
    std::uint64_t firstPoint = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i)
    {
        LazChunk& chunk = chunks[i];
        // The last chunk takes the remainder: 120000 points in chunks of 50000 give 50000, 50000
        // and 20000. A further chunk would get 0 points and be refused below.
        if (!variable)
            chunk.points = std::min<std::uint64_t>(chunkSize, pointCount - firstPoint);
        const std::string which = "chunk " + std::to_string(i);
        // offset never passes tableOffset, because each chunk is tested here before its bytes are
        // added, so the subtraction cannot wrap.
        if (chunk.bytes > tableOffset - offset)
            throw InputError{name, 0,
                             which + " of " + std::to_string(chunk.bytes) + " bytes at offset " +
                                 std::to_string(offset) +
                                 " runs past the point data, which ends at " +
                                 std::to_string(tableOffset)};
        // The product cannot overflow: bytes came from a 32-bit value, so it stays below 2^44. A
        // chunk of 0 bytes fails too, whatever its points.
        if (chunk.points == 0 || chunk.points > chunk.bytes * kMaxPointsPerChunkByte)
            throw InputError{name, 0,
                             which + " claims " + std::to_string(chunk.points) + " points in " +
                                 std::to_string(chunk.bytes) + " bytes"};
        if (chunk.points > pointCount - firstPoint)
            throw refuse("lists more points than the header's " + std::to_string(pointCount));
        chunk.offset = offset;
        chunk.firstPoint = firstPoint;
        offset += chunk.bytes;
        firstPoint += chunk.points;
    }
    // Too many points were refused in the loop, so this catches a table that falls short. No
    // chunks with a point count of 0 pass and give an empty list.
    if (firstPoint != pointCount)
        throw refuse("lists " + std::to_string(chunks.size()) + " chunks of " +
                     std::to_string(firstPoint) + " points, but the header announces " +
                     std::to_string(pointCount));
    return chunks;
}
