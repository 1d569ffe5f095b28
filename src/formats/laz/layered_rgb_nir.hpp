#pragma once

#include "formats/laz/layered_chunk.hpp"

#include <cstddef>
#include <cstdint>

inline constexpr const char* kRgbLayerName = "rgb";
inline constexpr const char* kNirLayerName = "near infrared";

// Decodes the colours of the points 1 to pointCount - 1 of a chunk into the `offset` bytes of
// their records: RGB14 (red, green, blue; one layer) or, withNir, RGBNIR14 (and near infrared; a
// second layer). `records` holds pointCount records of recordLength bytes, the first already the
// chunk's raw first point, and their POINT14 fields already decoded: their scanner channel picks
// the predictors. `version` is the item's: up to 3 the writer predicted a point that switches to
// a channel seen before from the last colour of the channel it leaves, from 4 on from the
// channel's own; both are followed. Throws InputError naming the file, chunk and layer when a
// layer runs past its bytes.
void decodeRgbNirLayers(const LayerBytes* layers, bool withNir, unsigned version,
                        std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                        std::size_t offset, const ChunkName& chunk);
