#pragma once

#include "formats/laz/layered_chunk.hpp"

#include <cstddef>
#include <cstdint>

// The layers of a POINT14 item, in the order of its layer table: the scanner channel, returns and
// x and y in the first, then z, classification, flags, intensity, scan angle, user data, point
// source and gps time, one each.
constexpr std::size_t kPoint14Layers = 9;
inline constexpr const char* kPoint14LayerNames[kPoint14Layers] = {
    "scanner channel, returns and xy",
    "z",
    "classification",
    "flags",
    "intensity",
    "scan angle",
    "user data",
    "point source",
    "gps time"};

// The bytes of a POINT14 item: the core record of point formats 6 to 10.
constexpr std::size_t kPoint14Size = 30;

// Decodes the POINT14 fields of the points 1 to pointCount - 1 of a chunk from its nine `layers`
// into the first 30 bytes of their records. `records` holds pointCount records of recordLength
// bytes, the first already the chunk's raw first point, which starts every predictor. Each
// scanner channel has predictors of its own, started from the last point of the channel before
// it when it first appears. With `meshingOnly` it decodes only the first four layers (channel,
// returns and xy, z, classification, flags), whose predictors depend on no other layer, and
// leaves the other fields zero, the first point's among them. Throws InputError naming the file,
// chunk and layer when a layer it decodes runs past its bytes or its data are corrupt.
void decodePoint14Layers(const LayerBytes* layers, std::size_t pointCount, std::uint8_t* records,
                         std::size_t recordLength, bool meshingOnly, const ChunkName& chunk);
