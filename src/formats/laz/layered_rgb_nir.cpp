#include "formats/laz/layered_rgb_nir.hpp"

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/record_bytes.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace
{

// The models of one scanner channel. Bit 6 of the rgb symbol says that green and blue differ
// from red; bits 0 to 5 which of the six colour bytes differ from the last point's.
struct ColourModels
{
    ArithmeticModel rgbBytesChanged = makeArithmeticModel(128);
    ArithmeticModel rgbBytes[6] = {makeArithmeticModel(256), makeArithmeticModel(256),
                                   makeArithmeticModel(256), makeArithmeticModel(256),
                                   makeArithmeticModel(256), makeArithmeticModel(256)};
    ArithmeticModel nirBytesChanged = makeArithmeticModel(4);
    ArithmeticModel nirBytes[2] = {makeArithmeticModel(256), makeArithmeticModel(256)};
};

// The last colour of each channel: red, green, blue, near infrared.
using Colour = std::array<std::uint16_t, 4>;

std::uint8_t lowByte(std::uint16_t v)
{
    return static_cast<std::uint8_t>(v & 0xFFu);
}

std::uint8_t highByte(std::uint16_t v)
{
    return static_cast<std::uint8_t>(v >> 8);
}

// A byte coded as its difference (mod 256) from `predicted`.
std::uint8_t decodeByte(ArithmeticDecoder& decoder, ArithmeticModel& model, std::uint8_t predicted)
{
    return static_cast<std::uint8_t>(decodeSymbol(decoder, model) + predicted);
}

// Decodes red, green and blue into `c` from the last colour `c` holds. Red's bytes are coded
// against the last red; green's against the last green moved as red moved; blue's against the
// last blue moved by the mean of how red and green moved.
void decodeRgb(ArithmeticDecoder& decoder, ColourModels& m, Colour& c)
{
    const unsigned changed = decodeSymbol(decoder, m.rgbBytesChanged);
    const Colour last = c;
    const std::uint8_t redLow =
        (changed & 1u) ? decodeByte(decoder, m.rgbBytes[0], lowByte(last[0])) : lowByte(last[0]);
    const std::uint8_t redHigh =
        (changed & 2u) ? decodeByte(decoder, m.rgbBytes[1], highByte(last[0])) : highByte(last[0]);
    c[0] = static_cast<std::uint16_t>(redLow | redHigh << 8);
    if ((changed & 64u) == 0)
    {
        c[1] = c[0];
        c[2] = c[0];
        return;
    }
    // The low bytes first, then the high ones: the order the writer coded them in.
    int moved = redLow - lowByte(last[0]);
    const std::uint8_t greenLow =
        (changed & 4u) ? decodeByte(decoder, m.rgbBytes[2], clampByte(moved + lowByte(last[1])))
                       : lowByte(last[1]);
    std::uint8_t blueLow = lowByte(last[2]);
    if (changed & 16u)
    {
        const int mean = (moved + (greenLow - lowByte(last[1]))) / 2;
        blueLow = decodeByte(decoder, m.rgbBytes[4], clampByte(mean + lowByte(last[2])));
    }
    moved = redHigh - highByte(last[0]);
    const std::uint8_t greenHigh =
        (changed & 8u) ? decodeByte(decoder, m.rgbBytes[3], clampByte(moved + highByte(last[1])))
                       : highByte(last[1]);
    std::uint8_t blueHigh = highByte(last[2]);
    if (changed & 32u)
    {
        const int mean = (moved + (greenHigh - highByte(last[1]))) / 2;
        blueHigh = decodeByte(decoder, m.rgbBytes[5], clampByte(mean + highByte(last[2])));
    }
    c[1] = static_cast<std::uint16_t>(greenLow | greenHigh << 8);
    c[2] = static_cast<std::uint16_t>(blueLow | blueHigh << 8);
}

// Decodes near infrared into c[3], each byte against the last.
void decodeNir(ArithmeticDecoder& decoder, ColourModels& m, Colour& c)
{
    const unsigned changed = decodeSymbol(decoder, m.nirBytesChanged);
    const std::uint8_t low =
        (changed & 1u) ? decodeByte(decoder, m.nirBytes[0], lowByte(c[3])) : lowByte(c[3]);
    const std::uint8_t high =
        (changed & 2u) ? decodeByte(decoder, m.nirBytes[1], highByte(c[3])) : highByte(c[3]);
    c[3] = static_cast<std::uint16_t>(low | high << 8);
}

Colour loadColour(const std::uint8_t* at, std::size_t words)
{
    Colour c = {};
    for (std::size_t i = 0; i < words; ++i)
        c[i] = static_cast<std::uint16_t>(at[2 * i] | at[2 * i + 1] << 8);
    return c;
}

void storeColour(std::uint8_t* at, const Colour& c, std::size_t words)
{
    for (std::size_t i = 0; i < words; ++i)
    {
        at[2 * i] = lowByte(c[i]);
        at[2 * i + 1] = highByte(c[i]);
    }
}

} // namespace

void decodeRgbNirLayers(const LayerBytes* layers, bool withNir, unsigned version,
                        std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                        std::size_t offset, const ChunkName& chunk)
{
    if (pointCount < 2)
        return;
    ArithmeticDecoder rgbDecoder;
    ArithmeticDecoder nirDecoder;
    const bool rgb = startLayer(rgbDecoder, layers[0]);
    const bool nir = withNir && startLayer(nirDecoder, layers[1]);
    const std::size_t words = withNir ? 4 : 3;

    std::array<std::unique_ptr<ColourModels>, 4> models;
    std::array<Colour, 4> last = {};
    unsigned current = scannerChannelOf(records);
    models[current] = std::make_unique<ColourModels>();
    last[current] = loadColour(records + offset, words);
    std::uint8_t* record = records + recordLength;
    for (std::size_t i = 1; i < pointCount; ++i, record += recordLength)
    {
        // The colour the point is predicted from: the current channel's last, but see `version`.
        unsigned from = current;
        const unsigned channel = scannerChannelOf(record);
        if (channel != current)
        {
            current = channel;
            if (!models[channel])
            {
                models[channel] = std::make_unique<ColourModels>();
                last[channel] = last[from];
                from = channel;
            }
            else if (version >= 4)
            {
                from = channel;
            }
        }
        Colour& colour = last[from];
        if (rgb)
            decodeRgb(rgbDecoder, *models[current], colour);
        if (nir)
            decodeNir(nirDecoder, *models[current], colour);
        storeColour(record + offset, colour, words);
    }
    if (rgb)
        checkLayerEnd(rgbDecoder, kRgbLayerName, chunk);
    if (nir)
        checkLayerEnd(nirDecoder, kNirLayerName, chunk);
}
