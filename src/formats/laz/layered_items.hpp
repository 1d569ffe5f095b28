#pragma once

#include "formats/laz/laszip_vlr.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes one chunk of the layered compressor (point formats 6 to 10) into `records`: pointCount
// uncompressed LAS point records of recordLength bytes each, in file order. The chunk [begin, end)
// holds its first point raw, its point count, the table of its layer sizes and then the layers,
// one arithmetic-coded stream per field group. `items` is the laszip record's item list: POINT14
// first, then any of RGB14, RGBNIR14 and BYTE14 (versions 2 to 4), their sizes adding up to
// recordLength. Throws InputError naming `file` and the chunk `chunkIndex` for an item it does not
// decode (WAVEPACKET14 among them), a point count other than pointCount, a layer table that
// points past `end` and a layer that runs past its bytes. Reads nothing outside [begin, end).
void decodeLayeredChunk(const LazItems& items, const std::uint8_t* begin, const std::uint8_t* end,
                        std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                        const std::string& file, std::size_t chunkIndex);
