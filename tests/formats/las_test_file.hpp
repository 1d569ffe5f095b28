#pragma once

// LAS files for the tests and benchmarks, written field by field after the published layout of
// the public header block, the variable length records and the point formats 0 to 10.

#include "cloud/vector3.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct LasTestPoint
{
    Vector3 position; // world coordinates; stored as round((position - offset) / scale)
    std::uint8_t classification = 0;
    bool withheld = false;
    int returnNumber = 1;    // 0 to 7 (formats 0 to 5), 0 to 15 (6 to 10)
    int numberOfReturns = 1; // the same
};

// A variable length record (or an extended one) with the payload given.
struct LasTestRecord
{
    std::string userId; // up to 16 characters
    int recordId = 0;
    std::string payload;
};

struct LasTestFile
{
    int versionMinor = 2; // 1.0 to 1.4
    int pointFormat = 0;  // 0 to 10
    int extraBytes = 0;   // bytes after each record's core fields, filled with 0xEE
    double scale[3] = {0.01, 0.01, 0.01};
    double offset[3] = {0.0, 0.0, 0.0};
    int vlrCount = 1;        // variable length records of 40 payload bytes before the points
    int paddingBytes = 0;    // bytes between the records and the points
    int evlrCount = 0;       // extended records after the points (LAS 1.3 and 1.4)
    bool legacyCount = true; // LAS 1.4: also fill the 32-bit count when the format allows it
    std::vector<LasTestPoint> points;
    // Records written after the vlrCount (and evlrCount) filler records; extended ones need
    // LAS 1.4.
    std::vector<LasTestRecord> records;
    std::vector<LasTestRecord> extendedRecords;
    int globalEncoding = -1; // -1: the WKT bit (4) for LAS 1.4, else 0
};

// The payload of a GeoTIFF GeoKeyDirectory record (34735) holding `keys`, each {key id, tag
// location, count, value or index}.
std::string geoKeyDirectory(const std::vector<std::array<std::uint16_t, 4>>& keys);

// The core record size of each point format.
std::uint16_t lasFormatSize(int pointFormat);

// The bytes of the file.
std::string formatLas(const LasTestFile& las);

void writeLasFile(const std::filesystem::path& path, const LasTestFile& las);

// Overwrites `bytes` at `at` with the little-endian bytes of `value`.
template <typename T> void patchLas(std::string& bytes, std::size_t at, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[at + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}
