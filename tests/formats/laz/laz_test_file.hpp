#pragma once

// LAZ files for the tests, made by a test-only compressor of the pointwise items that no real
// file in the test data uses: POINT10, GPSTIME11, RGB12 and BYTE of version 1 and BYTE of
// version 2, in the non-chunked, the fixed-chunk and the variable-chunk layout. Each item coder
// mirrors the decoder's, choosing its codes as the usual LAZ writer does.

#include "formats/laz/laszip_vlr.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct LazTestFile
{
    int pointFormat = 1; // 0 to 3
    int extraBytes = 0;  // bytes after the core fields, coded as a BYTE item
    int byteVersion = 1; // the BYTE item's version: 1 or 2
    LazCompressor compressor = LazCompressor::PointwiseChunked;
    std::uint32_t chunkSize = 50000;        // points per chunk, or kVariableChunkSize
    std::vector<std::uint32_t> chunkPoints; // with kVariableChunkSize: the points of each chunk
    double scale[3] = {0.01, 0.01, 0.01};
    double offset[3] = {0.0, 0.0, 0.0};
    std::vector<std::vector<std::uint8_t>> records; // the uncompressed records, in order
    std::string wkt; // when not empty: a projection record (LASF_Projection 2112) before the
                     // laszip record
};

// `count` records of `pointFormat` (0 to 3) with `extraBytes` after the core fields, shaped like
// a scan: small steps in x and y, a random walk in z, mixed returns, classes, angles, rare
// changes of user data and point source, GPS times in steps with pauses and jumps, colours that
// are mostly grey. The same `seed` gives the same records.
std::vector<std::vector<std::uint8_t>> scanRecords(int pointFormat, int extraBytes, int count,
                                                   std::uint32_t seed);

// The bytes of the LAZ file: a LAS 1.2 header, the projection record (when `wkt` is given), the
// laszip record, the compressed points and, for the chunked compressor, the chunk table.
std::string formatLaz(const LazTestFile& laz);
