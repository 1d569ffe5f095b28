#pragma once

#include "formats/laz/arithmetic_decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of one layer of a layered chunk, [begin, end); empty when the layer's field keeps the
// value of the chunk's first point throughout the chunk.
struct LayerBytes
{
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
};

// The chunk a decoder works on, as its messages name it.
struct ChunkName
{
    const std::string& file;
    std::size_t index = 0;
};

// One chunk of the layered compressor taken apart.
struct LayeredChunk
{
    const std::uint8_t* firstRecord = nullptr; // the chunk's first point, as its raw record
    std::vector<LayerBytes> layers;            // in the order of the chunk's layer table
};

// The byte of a point record of formats 6 to 10 that holds the scanner channel (bits 4 and 5):
// the layered compressor keeps one set of predictors per channel.
constexpr std::size_t kScannerChannelByte = 15;

inline unsigned scannerChannelOf(const std::uint8_t* record)
{
    return (record[kScannerChannelByte] >> 4) & 3u;
}

// Takes the chunk [begin, end) of `pointCount` points apart: the first point's raw record of
// `recordLength` bytes, the chunk's own point count, the table of the sizes (32-bit
// little-endian) of the layers `layerNames` names and the layers, back to back in the table's
// order. A chunk of one point may end after its record. Throws InputError naming the file and
// chunk (and the layer) when the count differs from pointCount or the record, the table or a
// layer runs past `end`.
LayeredChunk splitLayeredChunk(const std::uint8_t* begin, const std::uint8_t* end,
                               std::size_t pointCount, std::size_t recordLength,
                               const std::vector<std::string>& layerNames, const ChunkName& chunk);

// Starts `decoder` on `layer` if the layer holds bytes; returns whether it does.
bool startLayer(ArithmeticDecoder& decoder, const LayerBytes& layer);

// Throws InputError naming the layer when `decoder` read past the end of its layer.
void checkLayerEnd(const ArithmeticDecoder& decoder, const std::string& layerName,
                   const ChunkName& chunk);

// Throws InputError{file, 0, "chunk N: reason"}.
[[noreturn]] void refuseChunk(const ChunkName& chunk, const std::string& reason);
