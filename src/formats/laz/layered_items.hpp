#pragma once

#include "formats/laz/laszip_vlr.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// The fields of the records a decoder fills in. All: every byte, as the LAS would hold it.
// Meshing: the position, the return number and number of returns, the flags byte (classification
// flags, scanner channel, scan direction, edge of flight line) and the classification; every
// other byte of the records is left zero, and the layers that hold only such fields are skipped
// unread. The pointwise compressor keeps all fields in one stream, so it always decodes All.
enum class LazFields
{
    All,
    Meshing
};

// Decodes one chunk of the layered compressor (point formats 6 to 10) into `records`: pointCount
// uncompressed LAS point records of recordLength bytes each, in file order. The chunk [begin, end)
// holds its first point raw, its point count, the table of its layer sizes and then the layers,
// one arithmetic-coded stream per field group. `items` is the laszip record's item list: POINT14
// first, then any of RGB14, RGBNIR14 and BYTE14 (versions 2 to 4), their sizes adding up to
// recordLength. Throws InputError naming `file` and the chunk `chunkIndex` for an item it does not
// decode (WAVEPACKET14 among them), a point count other than pointCount, a layer table that
// points past `end` and a layer that runs past its bytes (of the layers it decodes). Reads nothing
// outside [begin, end). `fields` says which fields it fills in (see LazFields).
void decodeLayeredChunk(const LazItems& items, const std::uint8_t* begin, const std::uint8_t* end,
                        std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                        const std::string& file, std::size_t chunkIndex,
                        LazFields fields = LazFields::All);
