#pragma once

// The variable length record that makes a LAS file LAZ (user id "laszip encoded", record id
// 22204): how the point records were compressed and the items each record is made of.

#include "io/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kLaszipUserId[] = "laszip encoded";
constexpr std::uint16_t kLaszipRecordId = 22204;
// The chunk size that says each chunk's point count is in the chunk table.
constexpr std::uint32_t kVariableChunkSize = 0xFFFFFFFFu;

// The parts of a point record, by the code the record names them with.
enum class LazItemType : std::uint16_t
{
    Byte = 0,          // extra bytes of formats 0 to 5
    Point10 = 6,       // the 20 core bytes of formats 0 to 5
    GpsTime11 = 7,     // the GPS time of formats 1, 3, 4, 5
    Rgb12 = 8,         // the colour of formats 2, 3, 5
    WavePacket13 = 9,  // the wave packet of formats 4 and 5
    Point14 = 10,      // the 30 core bytes of formats 6 to 10
    Rgb14 = 11,        // the colour of formats 7 and 9
    RgbNir14 = 12,     // the colour and near infrared of formats 8 and 10
    WavePacket14 = 13, // the wave packet of formats 9 and 10
    Byte14 = 14,       // extra bytes of formats 6 to 10
};

struct LazItem
{
    LazItemType type = LazItemType::Point10;
    std::uint16_t size = 0;    // bytes of the record it fills
    std::uint16_t version = 0; // of its coder: 1, 2 (pointwise), 3, 4 (layered)
};

// In the order they lie in each record.
using LazItems = std::vector<LazItem>;

enum class LazCompressor : std::uint16_t
{
    None = 0,
    Pointwise = 1,        // formats 0 to 5, all points in one stream
    PointwiseChunked = 2, // formats 0 to 5, in chunks listed by the chunk table
    LayeredChunked = 3,   // formats 6 to 10, in chunks of one stream per field group
};

struct LaszipVlr
{
    LazCompressor compressor = LazCompressor::None;
    std::uint16_t coder = 0; // 0: arithmetic, the only one
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint16_t versionRevision = 0;
    std::uint32_t options = 0;
    std::uint32_t chunkSize = 0; // points per chunk, or kVariableChunkSize
    std::int64_t specialEvlrCount = -1;
    std::int64_t specialEvlrOffset = -1;
    LazItems items;
};

// The name of an item type in messages ("POINT10", "BYTE14").
std::string lazItemName(LazItemType type);

// The bytes of a record made of `items`.
std::size_t lazRecordLength(const LazItems& items);

// Parses the `size` bytes of the record's payload at `data`. Throws InputError naming `file`
// (line 0) for a payload too short for its item list, an unknown compressor, coder or item type,
// an item whose size its type does not allow, or an empty item list.
LaszipVlr parseLaszipVlr(const std::uint8_t* data, std::size_t size, const std::string& file);
