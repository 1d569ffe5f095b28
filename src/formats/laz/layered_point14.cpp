#include "formats/laz/layered_point14.hpp"

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"
#include "formats/laz/layered_gps_time.hpp"
#include "formats/laz/running_median.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

namespace
{

enum Layer : std::size_t
{
    ReturnsXYLayer,
    ZLayer,
    ClassificationLayer,
    FlagsLayer,
    IntensityLayer,
    ScanAngleLayer,
    UserDataLayer,
    PointSourceLayer,
    GpsTimeLayer
};

// The bits of the first symbol of a point: which of its fields differ from the channel's last
// point. Bits 0 and 1 say how the return number changed (0 kept, 1 up by one, 2 down by one, 3
// coded on its own).
constexpr unsigned kNumberOfReturnsChanged = 1u << 2;
constexpr unsigned kScanAngleChanged = 1u << 3;
constexpr unsigned kGpsTimeChanged = 1u << 4;
constexpr unsigned kPointSourceChanged = 1u << 5;
constexpr unsigned kScannerChannelChanged = 1u << 6;

// The predictor set of x and y for a return (number of returns n, return number r): 0 a single
// return, 1 the first of two, 2 the last of two, 3 the first of more, 4 one in between, 5 the
// last of more. Combinations that break 1 <= r <= n (writers that count from 0 or swap the two)
// get the nearest of these.
constexpr std::uint8_t kReturnKind[16][16] = {
    {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5}, // n = 0
    {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, // n = 1
    {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3}, // n = 2
    {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, // n = 3
    {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, // n = 4
    {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, // n = 5
    {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4}, // n = 6
    {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4}, // n = 7
    {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4}, // n = 8
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4}, // n = 9
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4}, // n = 10
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4}, // n = 11
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4}, // n = 12
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4}, // n = 13
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5}, // n = 14
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5}, // n = 15
};

// The predictor of z for a return: how deep it lies in its pulse, n - r, counted up to 7 (and
// |n - r| for the combinations that break r <= n).
unsigned returnDepth(unsigned n, unsigned r)
{
    return std::min(n > r ? n - r : r - n, 7u);
}

// The fields of a point as the predictors follow them; `flags` is the record's byte 15
// (classification flags, scanner channel, scan direction, edge of flight line) and gpsTime the
// bits of the double.
struct Point14Fields
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::uint16_t intensity = 0;
    std::uint8_t returnNumber = 0;
    std::uint8_t numberOfReturns = 0;
    std::uint8_t flags = 0;
    std::uint8_t classification = 0;
    std::uint8_t userData = 0;
    std::int16_t scanAngle = 0;
    std::uint16_t pointSource = 0;
    std::uint64_t gpsTime = 0;
    bool gpsTimeChanged = false; // whether this point's time differed from the one before it
};

template <typename T> T loadLittle(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t{at[i]} << (8 * i);
    return static_cast<T>(value);
}

template <typename T> void storeLittle(std::uint8_t* at, T value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

Point14Fields loadPoint(const std::uint8_t* record)
{
    Point14Fields p;
    p.x = loadLittle<std::int32_t>(record);
    p.y = loadLittle<std::int32_t>(record + 4);
    p.z = loadLittle<std::int32_t>(record + 8);
    p.intensity = loadLittle<std::uint16_t>(record + 12);
    p.returnNumber = record[14] & 15u;
    p.numberOfReturns = record[14] >> 4;
    p.flags = record[15];
    p.classification = record[16];
    p.userData = record[17];
    p.scanAngle = loadLittle<std::int16_t>(record + 18);
    p.pointSource = loadLittle<std::uint16_t>(record + 20);
    p.gpsTime = loadLittle<std::uint64_t>(record + 22);
    return p;
}

void storePoint(std::uint8_t* record, const Point14Fields& p)
{
    storeLittle(record, p.x);
    storeLittle(record + 4, p.y);
    storeLittle(record + 8, p.z);
    storeLittle(record + 12, p.intensity);
    record[14] = static_cast<std::uint8_t>(p.returnNumber | p.numberOfReturns << 4);
    record[15] = p.flags;
    record[16] = p.classification;
    record[17] = p.userData;
    storeLittle(record + 18, p.scanAngle);
    storeLittle(record + 20, p.pointSource);
    storeLittle(record + 22, p.gpsTime);
}

template <std::size_t N> std::array<ArithmeticModel, N> makeModels(std::uint32_t symbols)
{
    std::array<ArithmeticModel, N> models;
    models.fill(makeArithmeticModel(symbols));
    return models;
}

// A model made the first time its context occurs, as the writer made it.
ArithmeticModel& modelFor(std::optional<ArithmeticModel>& slot, std::uint32_t symbols)
{
    if (!slot)
        slot.emplace(makeArithmeticModel(symbols));
    return *slot;
}

// The predictors of one scanner channel.
struct Point14Channel
{
    Point14Fields last;
    // Indexed by the first/last return kind and whether the gps time changed.
    std::uint16_t lastIntensity[8] = {};
    // Indexed by the return kind and whether the gps time changed.
    RunningMedian xDifferences[12];
    RunningMedian yDifferences[12];
    std::int32_t lastZ[8] = {}; // indexed by returnDepth

    std::array<ArithmeticModel, 8> changedFields = makeModels<8>(128);
    ArithmeticModel scannerChannel = makeArithmeticModel(3);
    std::array<std::optional<ArithmeticModel>, 16> numberOfReturns;
    std::array<std::optional<ArithmeticModel>, 16> returnNumber;
    ArithmeticModel returnNumberSameTime = makeArithmeticModel(13);
    IntegerDecompressor xDifference = makeIntegerDecompressor(32, 2);
    IntegerDecompressor yDifference = makeIntegerDecompressor(32, 22);
    IntegerDecompressor zValue = makeIntegerDecompressor(32, 20);
    std::array<std::optional<ArithmeticModel>, 64> classification;
    std::array<std::optional<ArithmeticModel>, 64> flags;
    std::array<std::optional<ArithmeticModel>, 64> userData;
    IntegerDecompressor intensity = makeIntegerDecompressor(16, 4);
    IntegerDecompressor scanAngle = makeIntegerDecompressor(16, 2);
    IntegerDecompressor pointSource = makeIntegerDecompressor(16);
    GpsTimeSequences gpsTime;
};

std::unique_ptr<Point14Channel> startChannel(const Point14Fields& last)
{
    auto channel = std::make_unique<Point14Channel>();
    channel->last = last;
    channel->last.gpsTimeChanged = false;
    std::fill(std::begin(channel->lastIntensity), std::end(channel->lastIntensity), last.intensity);
    std::fill(std::begin(channel->lastZ), std::end(channel->lastZ), last.z);
    channel->gpsTime = makeGpsTimeSequences(last.gpsTime);
    return channel;
}

// The decoding of one chunk: a decoder per layer, whether each optional layer is present, and
// the channels met so far.
struct Point14Chunk
{
    std::array<ArithmeticDecoder, kPoint14Layers> decoders;
    std::array<bool, kPoint14Layers> present = {};
    std::array<std::unique_ptr<Point14Channel>, 4> channels;
    unsigned current = 0;
};

// Decodes the number of returns and the return number into `last`.
void decodeReturns(Point14Channel& c, ArithmeticDecoder& decoder, unsigned changed)
{
    Point14Fields& last = c.last;
    if (changed & kNumberOfReturnsChanged)
    {
        ArithmeticModel& model = modelFor(c.numberOfReturns[last.numberOfReturns], 16);
        last.numberOfReturns = static_cast<std::uint8_t>(decodeSymbol(decoder, model) & 15u);
    }
    const unsigned r = last.returnNumber;
    switch (changed & 3u)
    {
    case 0:
        break;
    case 1:
        last.returnNumber = static_cast<std::uint8_t>((r + 1) & 15u);
        break;
    case 2:
        last.returnNumber = static_cast<std::uint8_t>((r + 15) & 15u);
        break;
    default:
        if (changed & kGpsTimeChanged)
        {
            ArithmeticModel& model = modelFor(c.returnNumber[r], 16);
            last.returnNumber = static_cast<std::uint8_t>(decodeSymbol(decoder, model) & 15u);
        }
        else
        {
            const unsigned step = decodeSymbol(decoder, c.returnNumberSameTime) + 2;
            last.returnNumber = static_cast<std::uint8_t>((r + step) & 15u);
        }
        break;
    }
}

// Decodes one point into the current channel's last point; returns false for a gps time that
// cannot be decoded.
bool decodePoint(Point14Chunk& chunk)
{
    auto& d = chunk.decoders;
    Point14Channel* c = chunk.channels[chunk.current].get();

    // The first symbol's context: whether the channel's last point was a first and a last return
    // and whether its time changed.
    const Point14Fields& previous = c->last;
    const unsigned previousKind = (previous.returnNumber == 1 ? 1u : 0u) +
                                  (previous.returnNumber >= previous.numberOfReturns ? 2u : 0u) +
                                  (previous.gpsTimeChanged ? 4u : 0u);
    const unsigned changed = decodeSymbol(d[ReturnsXYLayer], c->changedFields[previousKind]);
    if (changed & kScannerChannelChanged)
    {
        const unsigned step = decodeSymbol(d[ReturnsXYLayer], c->scannerChannel) + 1;
        const unsigned channel = (chunk.current + step) & 3u;
        if (!chunk.channels[channel])
            chunk.channels[channel] = startChannel(c->last);
        chunk.current = channel;
        c = chunk.channels[channel].get();
        c->last.flags = static_cast<std::uint8_t>((c->last.flags & ~0x30u) | channel << 4);
    }
    const bool gpsTimeChanged = (changed & kGpsTimeChanged) != 0;
    Point14Fields& last = c->last;

    decodeReturns(*c, d[ReturnsXYLayer], changed);
    const unsigned n = last.numberOfReturns;
    const unsigned r = last.returnNumber;
    const unsigned single = n == 1 ? 1u : 0u;
    // First (1), last (2), both (3) or neither (0).
    const unsigned position = (r == 1 ? 1u : 0u) + (r >= n ? 2u : 0u);

    const unsigned xy = kReturnKind[n][r] * 2u + (gpsTimeChanged ? 1u : 0u);
    const std::int32_t dx =
        decompressInteger(c->xDifference, d[ReturnsXYLayer], c->xDifferences[xy].values[2], single);
    last.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(last.x) +
                                       static_cast<std::uint32_t>(dx));
    addToMedian(c->xDifferences[xy], dx);
    // The y difference is predicted within a context of how large the x difference was.
    const unsigned kx = lastK(c->xDifference);
    const std::int32_t dy =
        decompressInteger(c->yDifference, d[ReturnsXYLayer], c->yDifferences[xy].values[2],
                          single + (kx < 20 ? kx & ~1u : 20u));
    last.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(last.y) +
                                       static_cast<std::uint32_t>(dy));
    addToMedian(c->yDifferences[xy], dy);

    if (chunk.present[ZLayer])
    {
        const unsigned kxy = (lastK(c->xDifference) + lastK(c->yDifference)) / 2;
        const unsigned depth = returnDepth(n, r);
        last.z = decompressInteger(c->zValue, d[ZLayer], c->lastZ[depth],
                                   single + (kxy < 18 ? kxy & ~1u : 18u));
        c->lastZ[depth] = last.z;
    }
    if (chunk.present[ClassificationLayer])
    {
        const unsigned context = ((last.classification & 31u) << 1) + (position == 3 ? 1u : 0u);
        ArithmeticModel& model = modelFor(c->classification[context], 256);
        last.classification =
            static_cast<std::uint8_t>(decodeSymbol(d[ClassificationLayer], model));
    }
    if (chunk.present[FlagsLayer])
    {
        // The symbol holds edge of flight line (bit 5), scan direction (bit 4) and the
        // classification flags (bits 0 to 3); the scanner channel is kept.
        const unsigned context = (last.flags & 0x0Fu) | ((last.flags >> 2) & 0x30u);
        ArithmeticModel& model = modelFor(c->flags[context], 64);
        const unsigned symbol = decodeSymbol(d[FlagsLayer], model);
        last.flags = static_cast<std::uint8_t>((symbol & 0x0Fu) | ((symbol & 0x30u) << 2) |
                                               (last.flags & 0x30u));
    }
    if (chunk.present[IntensityLayer])
    {
        const unsigned slot = position * 2u + (gpsTimeChanged ? 1u : 0u);
        last.intensity = static_cast<std::uint16_t>(
            decompressInteger(c->intensity, d[IntensityLayer], c->lastIntensity[slot], position));
        c->lastIntensity[slot] = last.intensity;
    }
    if (chunk.present[ScanAngleLayer] && (changed & kScanAngleChanged))
    {
        last.scanAngle = static_cast<std::int16_t>(decompressInteger(
            c->scanAngle, d[ScanAngleLayer], last.scanAngle, gpsTimeChanged ? 1u : 0u));
    }
    if (chunk.present[UserDataLayer])
    {
        ArithmeticModel& model = modelFor(c->userData[last.userData / 4u], 256);
        last.userData = static_cast<std::uint8_t>(decodeSymbol(d[UserDataLayer], model));
    }
    if (chunk.present[PointSourceLayer] && (changed & kPointSourceChanged))
    {
        last.pointSource = static_cast<std::uint16_t>(
            decompressInteger(c->pointSource, d[PointSourceLayer], last.pointSource, 0));
    }
    if (chunk.present[GpsTimeLayer] && gpsTimeChanged)
    {
        if (!decodeGpsTime(c->gpsTime, d[GpsTimeLayer], last.gpsTime))
            return false;
    }
    last.gpsTimeChanged = gpsTimeChanged;
    return true;
}

} // namespace

void decodePoint14Layers(const LayerBytes* layers, std::size_t pointCount, std::uint8_t* records,
                         std::size_t recordLength, bool meshingOnly, const ChunkName& name)
{
    // The fields of the layers skipped start zero in the first point, and no point changes them.
    const std::size_t layerCount = meshingOnly ? std::size_t{IntensityLayer} : kPoint14Layers;
    Point14Fields first = loadPoint(records);
    if (meshingOnly)
    {
        first.intensity = 0;
        first.userData = 0;
        first.scanAngle = 0;
        first.pointSource = 0;
        first.gpsTime = 0;
        storePoint(records, first);
    }
    if (pointCount < 2)
        return;
    Point14Chunk chunk;
    for (std::size_t layer = 0; layer < layerCount; ++layer)
        chunk.present[layer] = startLayer(chunk.decoders[layer], layers[layer]);
    // Every point after the first has its channel, returns and xy in the first layer.
    if (!chunk.present[ReturnsXYLayer])
        refuseChunk(name, std::string("its ") + kPoint14LayerNames[ReturnsXYLayer] +
                              " layer is empty, but it holds " + std::to_string(pointCount) +
                              " points");

    chunk.current = scannerChannelOf(records);
    chunk.channels[chunk.current] = startChannel(first);
    std::uint8_t* record = records + recordLength;
    for (std::size_t i = 1; i < pointCount; ++i, record += recordLength)
    {
        if (!decodePoint(chunk))
            refuseChunk(name, "its gps time layer is corrupt: it jumps between time sequences "
                              "without end");
        storePoint(record, chunk.channels[chunk.current]->last);
    }
    for (std::size_t layer = 0; layer < kPoint14Layers; ++layer)
        if (chunk.present[layer])
            checkLayerEnd(chunk.decoders[layer], kPoint14LayerNames[layer], name);
}
