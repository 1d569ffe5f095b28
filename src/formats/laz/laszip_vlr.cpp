/*
 * Parses the payload of the laszip record into a LaszipVlr: fixed fields at set byte offsets, then
 * a list of items that describe how a point record is divided. Each length is checked before the
 * bytes it covers are read, and each code before it is cast to its enum, so a returned record
 * holds only known compressors and item types with fitting sizes. lazRecordLength adds up those
 * item sizes, and lazItemName supplies names for messages.
 */
#include "formats/laz/laszip_vlr.hpp"

#include <cstring>

namespace
{

// The fixed part of the payload before the item list, and the bytes of each item.
constexpr std::size_t kFixedBytes = 34;
// Type, size and version, two bytes each.
constexpr std::size_t kItemBytes = 6;

// Assembled byte by byte, so neither the alignment of `at` nor the byte order of the machine
// matters. For a signed T the cast keeps the bit pattern: eight bytes of 0xFF give -1.
template <typename T> T loadLittle(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return static_cast<T>(value);
}

// Codes 1 to 5 and those above 14 have no enumerator in the switches below, so they must be turned
// away before the cast to LazItemType.
bool knownType(std::uint16_t code)
{
    return code == 0 || (code >= 6 && code <= 14);
}

// The size an item of `type` must have; 0 for the extra bytes, which take any size but 0.
std::uint16_t fixedSize(LazItemType type)
{
    // No default label, so a compiler can warn when a new enumerator lacks its case.
    switch (type)
    {
    case LazItemType::Point10:
        return 20;
    case LazItemType::GpsTime11:
        return 8;
    case LazItemType::Rgb12:
    case LazItemType::Rgb14:
        return 6;
    case LazItemType::WavePacket13:
    case LazItemType::WavePacket14:
        return 29;
    case LazItemType::Point14:
        return 30;
    case LazItemType::RgbNir14:
        return 8;
    case LazItemType::Byte:
    case LazItemType::Byte14:
        break;
    }
    return 0;
}

} // namespace

std::string lazItemName(LazItemType type)
{
    switch (type)
    {
    case LazItemType::Byte:
        return "BYTE";
    case LazItemType::Point10:
        return "POINT10";
    case LazItemType::GpsTime11:
        return "GPSTIME11";
    case LazItemType::Rgb12:
        return "RGB12";
    case LazItemType::WavePacket13:
        return "WAVEPACKET13";
    case LazItemType::Point14:
        return "POINT14";
    case LazItemType::Rgb14:
        return "RGB14";
    case LazItemType::RgbNir14:
        return "RGBNIR14";
    case LazItemType::WavePacket14:
        return "WAVEPACKET14";
    case LazItemType::Byte14:
        return "BYTE14";
    }
    // Reached only for a value outside the enumerators, which parseLaszipVlr does not let through.
    return "item " + std::to_string(static_cast<unsigned>(type));
}

// The length of one uncompressed point record: POINT10, GPSTIME11 and RGB12 together give 20 + 8 +
// 6 = 34 bytes. An empty list gives 0.
std::size_t lazRecordLength(const LazItems& items)
{
    std::size_t length = 0;
    for (const LazItem& item : items)
        length += item.size;
    return length;
}

LaszipVlr parseLaszipVlr(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    auto refuse = [&](const std::string& reason) {
        return InputError{file, 0, "the laszip record " + reason};
    };
    // Must come before the first load, as the fields up to byte 33 are then read without further
    // tests.
    if (size < kFixedBytes)
        throw refuse("holds " + std::to_string(size) + " bytes, less than the " +
                     std::to_string(kFixedBytes) + " of its fixed fields");
    LaszipVlr vlr;
    const std::uint16_t compressor = loadLittle<std::uint16_t>(data);
    if (compressor > 3)
        throw refuse("names the unknown compressor " + std::to_string(compressor));
    vlr.compressor = static_cast<LazCompressor>(compressor);
    vlr.coder = loadLittle<std::uint16_t>(data + 2);
    if (vlr.coder != 0)
        throw refuse("names the unknown coder " + std::to_string(vlr.coder) +
                     " (0, arithmetic, is read)");
    vlr.versionMajor = data[4];
    vlr.versionMinor = data[5];
    vlr.versionRevision = loadLittle<std::uint16_t>(data + 6);
    vlr.options = loadLittle<std::uint32_t>(data + 8);
    vlr.chunkSize = loadLittle<std::uint32_t>(data + 12);
    vlr.specialEvlrCount = loadLittle<std::int64_t>(data + 16);
    vlr.specialEvlrOffset = loadLittle<std::int64_t>(data + 24);
    const std::size_t itemCount = loadLittle<std::uint16_t>(data + 32);
    if (itemCount == 0)
        throw refuse("lists no items");
    // Three items need 34 + 3 * 6 = 52 bytes. A longer payload is accepted and its trailing bytes
    // are ignored. The count has 16 bits, so the product stays small.
    if (size < kFixedBytes + itemCount * kItemBytes)
        throw refuse("lists " + std::to_string(itemCount) + " items in " + std::to_string(size) +
                     " bytes, less than the " +
                     std::to_string(kFixedBytes + itemCount * kItemBytes) + " they take");
    vlr.items.reserve(itemCount);
    for (std::size_t i = 0; i < itemCount; ++i)
    {
        const std::uint8_t* at = data + kFixedBytes + i * kItemBytes;
        const std::uint16_t code = loadLittle<std::uint16_t>(at);
        if (!knownType(code))
            throw refuse("lists the unknown item type " + std::to_string(code));
        LazItem item;
        item.type = static_cast<LazItemType>(code);
        item.size = loadLittle<std::uint16_t>(at + 2);
        item.version = loadLittle<std::uint16_t>(at + 4);
        const std::uint16_t expected = fixedSize(item.type);
        // A type with a fixed size must match it exactly; for BYTE and BYTE14 expected is 0, and
        // only an item of 0 bytes is refused. The message names the expected size only where there
        // is one.
        if (expected != 0 ? item.size != expected : item.size == 0)
            throw refuse("gives the item " + lazItemName(item.type) + " " +
                         std::to_string(item.size) + " bytes" +
                         (expected != 0 ? ", not " + std::to_string(expected) : std::string()));
        vlr.items.push_back(item);
    }
    return vlr;
}
