#pragma once

// The items of the layered LAZ compressor (point formats 6 to 10).

#include "formats/laz/laszip_vlr.hpp"
#include "io/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes one chunk of `pointCount` points of the layered compressor, the bytes [begin, end),
// into `records` (the uncompressed LAS point records, recordLength bytes each, in file order).
// Throws InputError naming `file` and the chunk `chunkIndex`.
void decodeLayeredChunk(const LazItems& items, const std::uint8_t* begin, const std::uint8_t* end,
                        std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                        const std::string& file, std::size_t chunkIndex);
