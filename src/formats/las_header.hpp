#pragma once

// The public header block of a LAS file (versions 1.0 to 1.4) and its variable length records:
// what the LAS and LAZ readers need to find and convert the point records.

#include "io/errors.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

// Sizes of the public header block: every version up to 1.2, then 1.3 (waveform start) and 1.4
// (extended records and 64-bit counts).
constexpr std::size_t kLasHeaderSize12 = 227;
constexpr std::size_t kLasHeaderSize13 = 235;
constexpr std::size_t kLasHeaderSize14 = 375;

// The little-endian value at `at`.
template <typename T> T loadLas(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
    {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        std::reverse(bytes, bytes + sizeof value);
        std::memcpy(&value, bytes, sizeof value);
    }
    return value;
}

// What the records need from the header, checked.
struct LasLayout
{
    int versionMinor = 0;
    std::size_t headerSize = 0;
    std::uint32_t vlrCount = 0;
    int pointFormat = 0;     // 0 to 10, without the compression bits
    bool compressed = false; // LAZ: the format byte had bit 7 or bit 6 set
    std::size_t recordLength = 0;
    std::uint64_t pointOffset = 0;
    std::uint64_t pointCount = 0;
    double scale[3] = {1, 1, 1};
    double offset[3] = {0, 0, 0};
};

// Checks the header at `header` (the first `available` bytes of a file of `fileSize` bytes) and
// returns the layout of its records. Throws InputError naming `file` (line 0) for a wrong
// signature, an unknown version or point format, a record length below the format's size, a
// header or point offset that does not fit, and (for uncompressed records) a file shorter than
// its records.
LasLayout parseLasHeader(const unsigned char* header, std::size_t available, std::uint64_t fileSize,
                         const std::string& file);

// Where the payload of a variable length record lies in the file.
struct LasVlrPayload
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Finds the first variable length record with `userId` and `recordId` among the `layout.vlrCount`
// records that follow the header in `bytes` (the file's first `available` bytes, at least up to
// the point data). Returns nothing when none matches; throws InputError naming `file` (line 0)
// when a record runs past the point data offset.
std::optional<LasVlrPayload> findLasVlr(const unsigned char* bytes, std::size_t available,
                                        const LasLayout& layout, const char* userId,
                                        std::uint16_t recordId, const std::string& file);
