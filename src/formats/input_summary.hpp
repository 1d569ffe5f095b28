#pragma once

// What an input file holds, as a lasinfo-style listing shows it: its format and layout, its point
// counts, the bounds and classes of the points read, the returns of LAS points, the coordinate
// system and, for LAZ, how its records were compressed. Every point is read (every core the
// process may use decodes and counts them); nothing is prepared or meshed.

#include "cloud/coordinate_system.hpp"
#include "cloud/vector3.hpp"
#include "formats/geotiff_keys.hpp"
#include "formats/input_format.hpp"
#include "formats/laz/laszip_vlr.hpp"
#include "io/errors.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Points per value of a small field of their records.
using ClassCounts = std::array<std::uint64_t, 256>; // by class, 0 to 255
using ReturnCounts = std::array<std::uint64_t, 16>; // by return number or number of returns

struct InputSummary
{
    std::string file;
    // Xyzn, Las (records stored as they are) or Laz (records compressed), by the file's content
    // for LAS and LAZ, else by its extension (an unknown one is xyzn, as the run reads it).
    InputFormat format = InputFormat::Unknown;
    std::string version;  // "1.2" of LAS and LAZ, "1.0" of PLY; empty for the text formats
    std::string encoding; // PLY: ascii, binary_little_endian or binary_big_endian
    std::string generatingSoftware; // LAS and LAZ: as the header names it

    // LAS and LAZ: the layout of the records.
    int pointFormat = -1; // 0 to 10; -1 for the other formats
    std::size_t recordLength = 0;
    bool compressed = false;
    double scale[3] = {1, 1, 1};
    double offset[3] = {0, 0, 0};

    // The points the header announces (LAS, LAZ; the vertex count of PLY), and those read: every
    // record of LAS and LAZ (withheld ones too), the finite vertices of PLY, the point lines of the
    // text formats.
    std::optional<std::uint64_t> headerPoints;
    std::uint64_t points = 0;
    std::uint64_t withheld = 0; // LAS and LAZ: records flagged withheld, which a run leaves out
    std::uint64_t skipped = 0;  // lines (text) or vertices (PLY) that held no finite point
    long firstSkippedLine = 0;  // text: 1-based line of the first of them, else 0

    // The bounds of the points read (after scale and offset); empty when none was read. LAS and
    // LAZ also state bounds in their header.
    bool hasBounds = false;
    Vector3 boundsMin;
    Vector3 boundsMax;
    bool hasStatedBounds = false;
    Vector3 statedMin;
    Vector3 statedMax;

    bool hasNormals = false;            // xyzn; PLY with nx, ny, nz
    std::optional<double> groundHeight; // xyzn: from its ground line
    // The points per class, when the format carries classes (LAS, LAZ, PLY with a classification).
    std::optional<ClassCounts> classes;
    // LAS and LAZ: the points per return number and per number of returns.
    std::optional<ReturnCounts> returnNumbers;
    std::optional<ReturnCounts> numbersOfReturns;

    // The coordinate system the file states (LAS and LAZ; unknown for the others), and what it
    // was read from: the WKT record (its text is crs.wkt) and the GeoTIFF keys.
    CoordinateSystem crs;
    bool hasWktRecord = false;
    std::vector<GeoKey> geoKeys;

    // LAZ: the laszip record and the number of chunks in the chunk table.
    std::optional<LaszipVlr> laszip;
    std::size_t chunkCount = 0;
};

// Reads every point of the input at `path` and summarises it. The format comes from the
// extension as a run reads it, except that a LAS or LAZ file is told by its header. Throws
// InputError naming the file for whatever its reader refuses (and for an empty xyzn or xyz file
// nothing is refused: it has no points).
InputSummary summarizeInput(const std::filesystem::path& path);

// The name of a compressor in listings: "none", "pointwise", "pointwise chunked", "layered
// chunked".
std::string lazCompressorName(LazCompressor compressor);
