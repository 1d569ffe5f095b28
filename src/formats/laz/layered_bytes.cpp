/*
 * Decodes the extra bytes of a chunk point by point, adding one symbol from each byte's own stream
 * to a remembered value. The streams run through the whole chunk, while the models and remembered
 * values belong to a scanner channel and are set up when that channel first occurs. Stream ends
 * are checked once, after the last point.
 */
#include "formats/laz/layered_bytes.hpp"

#include "formats/laz/arithmetic_decoder.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>

std::string extraByteLayerName(std::size_t index)
{
    return "extra byte " + std::to_string(index + 1);
}

void decodeByteLayers(const LayerBytes* layers, std::size_t byteCount, unsigned version,
                      std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                      std::size_t offset, const ChunkName& chunk)
{
    if (pointCount < 2)
        return;
    // The bytes whose layer is empty keep the first point's value, so only the others are coded.
    std::vector<std::size_t> changing;
    // Runs parallel to `changing`: decoders[k] and each channel's models[k] serve byte
    // changing[k].
    std::vector<ArithmeticDecoder> decoders;
    for (std::size_t i = 0; i < byteCount; ++i)
    {
        if (layers[i].begin == layers[i].end)
            continue;
        changing.push_back(i);
        decoders.emplace_back();
        startLayer(decoders.back(), layers[i]);
    }

    // Per channel: a model for each changing byte, and the last value of every byte.
    std::array<std::vector<ArithmeticModel>, 4> models;
    // An empty vector marks a channel not met yet, which relies on byteCount being at least 1.
    std::array<std::vector<std::uint8_t>, 4> last;
    auto startChannel = [&](unsigned channel, const std::uint8_t* from)
    {
        models[channel].reserve(changing.size());
        for (std::size_t k = 0; k < changing.size(); ++k)
            models[channel].push_back(makeArithmeticModel(256));
        // Copies the unchanging bytes too, since whole values are written to each record.
        last[channel].assign(from, from + byteCount);
    };
    unsigned current = scannerChannelOf(records);
    startChannel(current, records + offset);
    std::uint8_t* record = records + recordLength;
    for (std::size_t i = 1; i < pointCount; ++i, record += recordLength)
    {
        // The values the point is predicted from: the current channel's last, but see `version`.
        unsigned from = current;
        const unsigned channel = scannerChannelOf(record);
        if (channel != current)
        {
            current = channel;
            if (last[channel].empty())
            {
                // A new channel inherits the previous channel's values but starts with fresh
                // models.
                startChannel(channel, last[from].data());
                from = channel;
            }
            else if (version >= 4)
            {
                from = channel;
            }
        }
        // Below version 4, a return to a known channel reads and updates the previous channel's
        // values for this one point, though the models are already the new channel's.
        std::uint8_t* values = last[from].data();
        ArithmeticModel* channelModels = models[current].data();
        for (std::size_t k = 0; k < changing.size(); ++k)
        {
            std::uint8_t& value = values[changing[k]];
            // The cast wraps the sum: 250 plus symbol 10 gives 4.
            value = static_cast<std::uint8_t>(value + decodeSymbol(decoders[k], channelModels[k]));
        }
        std::memcpy(record + offset, values, byteCount);
    }
    for (std::size_t k = 0; k < changing.size(); ++k)
        checkLayerEnd(decoders[k], extraByteLayerName(changing[k]), chunk);
}
