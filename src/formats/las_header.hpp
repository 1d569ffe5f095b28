#pragma once

// The public header block of a LAS file (versions 1.0 to 1.4) and its variable length records:
// what the LAS and LAZ readers need to find and convert the point records.

#include "formats/las_crs.hpp"
#include "io/errors.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Sizes of the public header block: every version up to 1.2, then 1.3 (waveform start) and 1.4
// (extended records and 64-bit counts).
constexpr std::size_t kLasHeaderSize12 = 227;
constexpr std::size_t kLasHeaderSize13 = 235;
constexpr std::size_t kLasHeaderSize14 = 375;

// The fixed parts of a variable length record and of an extended one, before the payload.
constexpr std::size_t kVlrHeaderSize = 54;
constexpr std::size_t kEvlrHeaderSize = 60;

// A projection record longer than this is no coordinate system (WKT texts are a few kilobytes):
// it is not read.
constexpr std::uint64_t kMaxProjectionRecord = std::uint64_t{1} << 20;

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
    // The variable length records lie from the end of the header to the points.
    std::size_t headerSize = 0;
    std::uint32_t vlrCount = 0;
    int pointFormat = 0;     // 0 to 10, without the compression bits
    bool compressed = false; // LAZ: the format byte had bit 7 or bit 6 set
    std::size_t recordLength = 0;
    std::uint64_t pointOffset = 0;
    std::uint64_t pointCount = 0;
    double scale[3] = {1, 1, 1};
    double offset[3] = {0, 0, 0};
    // For LAS 1.4 the extended variable length records from evlrStart on.
    std::uint64_t evlrStart = 0;
    std::uint32_t evlrCount = 0;
    bool wktFlagged = false; // global encoding bit 4
    // What the header states beside the layout, unchecked, for reports: the bounds of its points
    // (after scale and offset) and the software that wrote the file.
    double statedMin[3] = {0, 0, 0};
    double statedMax[3] = {0, 0, 0};
    std::string generatingSoftware;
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

// The records of the coordinate system among the variable length records (between the header
// and the points) and the extended ones (LAS 1.4) of a file of `fileSize` bytes. `readAt(at,
// size, out)` reads `size` bytes from offset `at` into `out` and returns false when it cannot.
// Records are optional: the walk stops at the first one that does not fit where it must lie, and
// keeps what it found before.
template <typename ReadAt>
LasProjectionRecords readProjectionRecords(const LasLayout& layout, std::uint64_t fileSize,
                                           ReadAt readAt)
{
    LasProjectionRecords records;
    records.wktFlagged = layout.wktFlagged;
    std::string head;
    std::string payload;
    auto take = [&](std::uint64_t payloadAt, std::uint64_t length, int recordId)
    {
        const std::string_view userId(head.data() + 2, 16);
        if (!isProjectionRecord(userId, recordId) || length > kMaxProjectionRecord)
            return true;
        if (!readAt(payloadAt, static_cast<std::size_t>(length), payload))
            return false;
        keepProjectionRecord(records, recordId, payload);
        return true;
    };
    std::uint64_t at = layout.headerSize;
    for (std::uint32_t i = 0; i < layout.vlrCount; ++i)
    {
        if (at + kVlrHeaderSize > layout.pointOffset || !readAt(at, kVlrHeaderSize, head))
            break;
        const auto* raw = reinterpret_cast<const unsigned char*>(head.data());
        const int recordId = loadLas<std::uint16_t>(raw + 18);
        const std::uint64_t length = loadLas<std::uint16_t>(raw + 20);
        if (at + kVlrHeaderSize + length > layout.pointOffset ||
            !take(at + kVlrHeaderSize, length, recordId))
            break;
        at += kVlrHeaderSize + length;
    }
    at = layout.evlrStart;
    for (std::uint32_t i = 0; i < layout.evlrCount && at >= layout.headerSize; ++i)
    {
        if (at > fileSize || fileSize - at < kEvlrHeaderSize || !readAt(at, kEvlrHeaderSize, head))
            break;
        const auto* raw = reinterpret_cast<const unsigned char*>(head.data());
        const int recordId = loadLas<std::uint16_t>(raw + 18);
        const std::uint64_t length = loadLas<std::uint64_t>(raw + 20);
        if (length > fileSize - at - kEvlrHeaderSize ||
            !take(at + kEvlrHeaderSize, length, recordId))
            break;
        at += kEvlrHeaderSize + length;
    }
    return records;
}
