/*
 * Cuts a chunk into its raw first point and its layers without copying: the results point into the
 * caller's buffer, which must outlive them. The helpers then start a decoder on a layer and, once
 * its points are decoded, report whether it ran out of bytes. Failures leave through one function
 * that words the error.
 */
#include "formats/laz/layered_chunk.hpp"

#include "io/errors.hpp"

namespace
{

// Assembles the value bytewise, so neither alignment nor host byte order matters: bytes 16, 1, 0,
// 0 give 272.
std::uint32_t loadU32(const std::uint8_t* at)
{
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

} // namespace

LayeredChunk splitLayeredChunk(const std::uint8_t* begin, const std::uint8_t* end,
                               std::size_t pointCount, std::size_t recordLength,
                               const std::vector<std::string>& layerNames, const ChunkName& chunk)
{
    const std::size_t layerCount = layerNames.size();
    if (pointCount == 0)
        refuseChunk(chunk, "the chunk table gives it no points");
    // Needs begin <= end, as a negative distance would turn into a huge size.
    const std::size_t available = static_cast<std::size_t>(end - begin);
    if (available < recordLength)
        refuseChunk(chunk, "its " + std::to_string(available) +
                               " bytes end inside its first point of " +
                               std::to_string(recordLength) + " bytes");
    LayeredChunk parts;
    parts.firstRecord = begin;
    parts.layers.resize(layerCount);
    const std::uint8_t* at = begin + recordLength;
    // A writer that ends a chunk of one point after its record leaves nothing more to read.
    if (pointCount == 1 && at == end)
        return parts;

    // The point count and one size per layer, 4 bytes each: 9 layers take 40 bytes.
    const std::size_t tableBytes = 4 + 4 * layerCount;
    if (static_cast<std::size_t>(end - at) < tableBytes)
        refuseChunk(chunk,
                    "it ends inside its table of " + std::to_string(layerCount) + " layer sizes");
    const std::uint32_t count = loadU32(at);
    if (count != pointCount)
        refuseChunk(chunk, "it holds " + std::to_string(count) +
                               " points where the chunk table gives " + std::to_string(pointCount));
    at += 4;
    // `at` walks the size table while `layer` walks the data behind it.
    const std::uint8_t* layer = at + 4 * layerCount;
    for (std::size_t i = 0; i < layerCount; ++i, at += 4)
    {
        const std::uint32_t size = loadU32(at);
        // Compares with the bytes left before moving the pointer, so `layer` never passes `end`.
        // With 100 bytes left, a size of 120 is refused as 20 bytes too long.
        if (size > static_cast<std::size_t>(end - layer))
            refuseChunk(chunk, "its " + layerNames[i] + " layer of " + std::to_string(size) +
                                   " bytes runs " +
                                   std::to_string(size - static_cast<std::size_t>(end - layer)) +
                                   " bytes past the end of the chunk");
        parts.layers[i] = LayerBytes{layer, layer + size};
        layer += size;
    }
    // Bytes left over after the last layer are accepted and ignored.
    return parts;
}

bool startLayer(ArithmeticDecoder& decoder, const LayerBytes& layer)
{
    // The decoder stays untouched here, so a caller must not decode from it after false.
    if (layer.begin == layer.end)
        return false;
    startDecoder(decoder, layer.begin, layer.end);
    return true;
}

void checkLayerEnd(const ArithmeticDecoder& decoder, const std::string& layerName,
                   const ChunkName& chunk)
{
    // Tested after decoding, so the records may already hold values from past the layer's end when
    // this throws.
    if (decoder.overrun)
        refuseChunk(chunk, "its " + layerName +
                               " layer is truncated: decoding its points runs past its bytes");
}

void refuseChunk(const ChunkName& chunk, const std::string& reason)
{
    throw InputError{chunk.file, 0, "chunk " + std::to_string(chunk.index) + ": " + reason};
}
