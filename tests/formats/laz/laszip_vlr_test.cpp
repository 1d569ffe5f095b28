/*
 * Checks the parsing of the laszip record against real LAZ files and against damaged copies of one
 * record. The helpers walk a file's variable length records to the laszip payload and hand it to
 * parseLaszipVlr, turning a thrown InputError into its reason string. One test compares the parsed
 * fields with a table of expected values, another overwrites or cuts bytes of an intact payload
 * and looks for the matching reason, and the last compares item names. Payload offsets are written
 * as plain numbers, so they hold only for a payload of three items.
 */
#include "formats/laz/laszip_vlr.hpp"

#include "io/input_bytes.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{

// Reads an unsigned integer of up to 4 bytes, lowest byte first, so the bytes 34 12 give 0x1234.
// The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into the higher
// bits. The caller must keep at + size within the string, as nothing here checks it.
std::uint32_t little(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The payload of the laszip record among the variable length records of the LAS file `bytes`,
// found by walking the records from the end of the header.
std::string laszipPayload(const std::string& bytes)
{
    std::size_t at = little(bytes, 94, 2);
    const std::uint32_t count = little(bytes, 100, 4);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Each record starts with a 54-byte header: the user id at 2, the record id at 18 and the
        // payload length at 20. The next header therefore lies 54 + length bytes on.
        const std::size_t length = little(bytes, at + 20, 2);
        // The user id field is 16 bytes wide, so the comparison stops there even when no zero byte
        // ends it.
        if (std::strncmp(bytes.data() + at + 2, kLaszipUserId, 16) == 0 &&
            little(bytes, at + 18, 2) == kLaszipRecordId)
            return bytes.substr(at + 54, length);
        at += 54 + length;
    }
    // No laszip record gives an empty string, which callers have to check before parsing.
    return "";
}

// The fixed file name is the one refusal expects to find again in the error.
LaszipVlr parse(const std::string& payload)
{
    return parseLaszipVlr(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(),
                          "x.laz");
}

// The reason parseLaszipVlr gives, or "" when it takes the payload.
std::string refusal(const std::string& payload)
{
    // Only InputError is caught, so an exception of another kind fails the calling test.
    try
    {
        parse(payload);
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, "x.laz");
        return error.reason;
    }
    return "";
}

// Overwrites two existing bytes in place, low byte first, without changing the payload's length.
void put16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

} // namespace

// The records of the real files: compressor, chunk size and the item list of each format.
TEST(LaszipVlrTest, ParsesTheRecordsOfTheRealFiles)
{
    struct Case
    {
        const char* file;
        LazCompressor compressor;
        std::vector<std::array<int, 3>> items; // type, size, version
    };
    const Case cases[] = {
        {"real/laz/simple_fmt3.laz",
         LazCompressor::PointwiseChunked,
         {{6, 20, 2}, {7, 8, 2}, {8, 6, 2}}},
        {"real/laz/ahn3_cropped_2.laz", LazCompressor::PointwiseChunked, {{6, 20, 2}, {7, 8, 2}}},
        {"real/laz/evlr_fmt6.laz", LazCompressor::LayeredChunked, {{10, 30, 3}}},
        {"real/laz/lidarhd_small.laz",
         LazCompressor::LayeredChunked,
         {{10, 30, 3}, {12, 8, 3}, {14, 56, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string payload = laszipPayload(readInputBytes(testData(c.file)));
        ASSERT_FALSE(payload.empty());
        const LaszipVlr vlr = parse(payload);
        EXPECT_EQ(vlr.compressor, c.compressor);
        EXPECT_EQ(vlr.coder, 0);
        EXPECT_EQ(vlr.chunkSize, 50000u);
        EXPECT_EQ(vlr.specialEvlrCount, -1);
        // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(vlr.items.size(), c.items.size());
        std::size_t length = 0;
        for (std::size_t i = 0; i < c.items.size(); ++i)
        {
            EXPECT_EQ(static_cast<int>(vlr.items[i].type), c.items[i][0]);
            EXPECT_EQ(vlr.items[i].size, c.items[i][1]);
            EXPECT_EQ(vlr.items[i].version, c.items[i][2]);
            length += static_cast<std::size_t>(c.items[i][1]);
        }
        // The record length is the sum of the item sizes, for example 20 + 8 + 6 = 34 for the
        // first file.
        EXPECT_EQ(lazRecordLength(vlr.items), length);
    }
}

// Each malformed payload is refused with a reason naming what is wrong.
TEST(LaszipVlrTest, RefusesMalformedRecords)
{
    const std::string good =
        laszipPayload(readInputBytes(testData("real/laz/simple_fmt3.laz"))); // three items
    // The fixed fields take 34 bytes and each item 6, so three items make 52. Item i starts at 34
    // + 6 * i with its type, then its size at + 2; the offsets patched below rely on this.
    ASSERT_EQ(good.size(), 34u + 3 * 6);
    // The untouched payload must parse, so that a refusal below comes from the change made in that
    // case.
    ASSERT_EQ(refusal(good), "");
    struct Case
    {
        const char* what;
        std::string payload;
        const char* reason;
    };
    // Patches a copy, so no case sees the change of another.
    auto with16 = [&](std::size_t at, std::uint16_t value)
    {
        std::string bytes = good;
        put16(bytes, at, value);
        return bytes;
    };
    // The third item turned into extra bytes of size 0.
    std::string byteOfNoBytes = with16(46, 0);
    // 48 is the size field of the third item, which starts at 34 + 2 * 6 = 46.
    put16(byteOfNoBytes, 48, 0);
    // The two length cases miss from either side: three items need 52 bytes but get 51, and four
    // need 34 + 4 * 6 = 58 but get 52.
    const Case cases[] = {
        {"empty", "", "holds 0 bytes, less than the 34 of its fixed fields"},
        {"fixed part cut", good.substr(0, 33), "holds 33 bytes"},
        {"compressor 4", with16(0, 4), "names the unknown compressor 4"},
        {"coder 1", with16(2, 1), "names the unknown coder 1"},
        {"no items", with16(32, 0), "lists no items"},
        {"items cut", good.substr(0, good.size() - 1), "lists 3 items in 51 bytes"},
        {"more items than bytes", with16(32, 4), "lists 4 items in 52 bytes"},
        {"item type 5", with16(34, 5), "lists the unknown item type 5"},
        {"item type 15", with16(40, 15), "lists the unknown item type 15"},
        {"POINT10 of 21 bytes", with16(36, 21), "gives the item POINT10 21 bytes, not 20"},
        {"RGB12 of 8 bytes", with16(48, 8), "gives the item RGB12 8 bytes, not 6"},
        {"BYTE of no bytes", byteOfNoBytes, "gives the item BYTE 0 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reason = refusal(c.payload);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix of the reason.
        EXPECT_EQ(reason.rfind("the laszip record ", 0), 0u) << reason;
    }
}

TEST(LaszipVlrTest, NamesEveryItemType)
{
    EXPECT_EQ(lazItemName(LazItemType::Point10), "POINT10");
    EXPECT_EQ(lazItemName(LazItemType::GpsTime11), "GPSTIME11");
    EXPECT_EQ(lazItemName(LazItemType::Rgb12), "RGB12");
    EXPECT_EQ(lazItemName(LazItemType::Byte), "BYTE");
    EXPECT_EQ(lazItemName(LazItemType::WavePacket13), "WAVEPACKET13");
    EXPECT_EQ(lazItemName(LazItemType::Point14), "POINT14");
    EXPECT_EQ(lazItemName(LazItemType::Rgb14), "RGB14");
    EXPECT_EQ(lazItemName(LazItemType::RgbNir14), "RGBNIR14");
    EXPECT_EQ(lazItemName(LazItemType::WavePacket14), "WAVEPACKET14");
    EXPECT_EQ(lazItemName(LazItemType::Byte14), "BYTE14");
}
