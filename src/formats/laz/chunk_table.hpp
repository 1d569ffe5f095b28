#pragma once

// The chunk table of the chunked LAZ compressors. The point data begins with the 8-byte offset
// of the table (-1: the offset is in the last 8 bytes of the file); the chunks follow that offset
// back to back. The table holds a version (0), the number of chunks and then, arithmetic coded
// with an integer decompressor of 32 bits and 2 contexts, each chunk's point count (only when
// the chunk size is variable) and byte count, each predicted from the chunk before.

#include "io/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LazChunk
{
    std::uint64_t offset = 0;     // of its first byte in the file
    std::uint64_t bytes = 0;      // its length
    std::uint64_t firstPoint = 0; // the index of its first point in the file
    std::uint64_t points = 0;     // the points it holds
};

// No chunk of a valid file holds more points per byte than this: every point codes at least a
// few symbols, none of which an adaptive model can make cheaper than a few thousandths of a bit.
// It bounds what a corrupt table can make the reader allocate.
constexpr std::uint64_t kMaxPointsPerChunkByte = 4096;

// The chunks of the `fileSize` bytes of the LAZ file at `file` whose point data begins at
// `pointOffset`, with `pointCount` points of `recordLength` bytes in chunks of `chunkSize`
// points (kVariableChunkSize or 0: the table gives each chunk's count). Throws InputError naming
// `name` (line 0) for a table offset outside the file, a truncated or corrupt table, a table
// whose chunks overrun the point data or whose point counts do not add up to `pointCount`, and a
// chunk that claims more points than its bytes can hold.
std::vector<LazChunk> readChunkTable(const std::uint8_t* file, std::uint64_t fileSize,
                                     std::uint64_t pointOffset, std::uint32_t chunkSize,
                                     std::uint64_t pointCount, std::size_t recordLength,
                                     const std::string& name);
