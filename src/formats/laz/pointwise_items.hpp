#pragma once

// The items of the pointwise LAZ compressors (point formats 0 to 5): POINT10, GPSTIME11, RGB12
// and BYTE (extra bytes), each in its coder versions 1 and 2. A chunk holds its first record
// raw, then one arithmetic-coded stream in which each later point codes its items in record
// order, each predicted from the same item of the point before.

#include "formats/laz/laszip_vlr.hpp"
#include "io/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// Throws InputError naming `file` (line 0) unless every item of `items` is one the pointwise
// compressors decode: POINT10 first, then GPSTIME11, RGB12 and BYTE, versions 1 and 2. A
// wave packet (WAVEPACKET13) is refused by name.
void checkPointwiseItems(const LazItems& items, const std::string& file);

// Decodes one chunk of `pointCount` points, the bytes [begin, end), into `records`: the
// uncompressed LAS point records, `recordLength` bytes each (the items' sizes added up), in file
// order. Reads nothing outside [begin, end). Throws InputError naming `file` and the chunk
// `chunkIndex` (line 0) for items checkPointwiseItems refuses, a record length other than the
// items', and a chunk whose points need more bytes than it holds.
void decodePointwiseChunk(const LazItems& items, const std::uint8_t* begin, const std::uint8_t* end,
                          std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                          const std::string& file, std::size_t chunkIndex);
