#pragma once

#include "formats/laz/layered_chunk.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// The name of the layer of extra byte `index` (from 0) in messages.
std::string extraByteLayerName(std::size_t index);

// Decodes the `byteCount` extra bytes (a BYTE14 item) of the points 1 to pointCount - 1 of a
// chunk into the `offset` bytes of their records, byte i from layers[i] as its difference (mod
// 256) from the channel's last value of that byte. `records` holds pointCount records of
// recordLength bytes, the first already the chunk's raw first point, and their POINT14 fields
// already decoded: their scanner channel picks the predictors. `version` follows the switch to a
// channel seen before as for the colours (see decodeRgbNirLayers). Throws InputError naming the
// file, chunk and layer when a layer runs past its bytes.
void decodeByteLayers(const LayerBytes* layers, std::size_t byteCount, unsigned version,
                      std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                      std::size_t offset, const ChunkName& chunk);
