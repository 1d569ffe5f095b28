#include "formats/laz/layered_items.hpp"

#include "formats/laz/layered_bytes.hpp"
#include "formats/laz/layered_chunk.hpp"
#include "formats/laz/layered_point14.hpp"
#include "formats/laz/layered_rgb_nir.hpp"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

// One item of the record: where its bytes lie in the record and its layers in the chunk's table.
struct ItemPlan
{
    LazItemType type = LazItemType::Point14;
    unsigned version = 0;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::size_t firstLayer = 0;
};

// The names of the item's layers, in the order of the layer table.
std::vector<std::string> layerNamesOf(const ItemPlan& item)
{
    switch (item.type)
    {
    case LazItemType::Point14:
        return {std::begin(kPoint14LayerNames), std::end(kPoint14LayerNames)};
    case LazItemType::Rgb14:
        return {kRgbLayerName};
    case LazItemType::RgbNir14:
        return {kRgbLayerName, kNirLayerName};
    default:
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < item.size; ++i)
            names.push_back(extraByteLayerName(i));
        return names;
    }
    }
}

// Checks the items against what the layered decoder reads and lays them out in the record.
std::vector<ItemPlan> planItems(const LazItems& items, std::size_t recordLength,
                                std::vector<std::string>& layerNames, const ChunkName& chunk)
{
    std::vector<ItemPlan> plan;
    std::size_t offset = 0;
    for (const LazItem& item : items)
    {
        const ItemPlan p{item.type, item.version, item.size, offset, layerNames.size()};
        const std::string name = lazItemName(p.type);
        std::size_t size = 0; // the item's size, 0 for any
        switch (p.type)
        {
        case LazItemType::Point14:
            size = kPoint14Size;
            break;
        case LazItemType::Rgb14:
            size = 6;
            break;
        case LazItemType::RgbNir14:
            size = 8;
            break;
        case LazItemType::Byte14:
            break;
        case LazItemType::WavePacket14:
            refuseChunk(chunk, "its WAVEPACKET14 item (waveform packets) cannot be decoded");
        default:
            refuseChunk(chunk, "its " + name + " item is not one of the layered compressor");
        }
        if ((p.type == LazItemType::Point14) != plan.empty())
            refuseChunk(chunk, "its " + name + " item comes " +
                                   (plan.empty() ? "before the POINT14 item" : "after the first"));
        if ((size != 0 && p.size != size) || p.size == 0)
            refuseChunk(chunk, "its " + name + " item has " + std::to_string(p.size) + " bytes");
        if (p.version < 2 || p.version > 4)
            refuseChunk(chunk, "its " + name + " item has version " + std::to_string(p.version) +
                                   " (versions 2 to 4 are decoded)");
        offset += p.size;
        for (std::string& layer : layerNamesOf(p))
            layerNames.push_back(std::move(layer));
        plan.push_back(p);
    }
    if (plan.empty())
        refuseChunk(chunk, "the laszip record lists no items");
    if (offset != recordLength)
        refuseChunk(chunk, "its items hold " + std::to_string(offset) +
                               " bytes, but a record holds " + std::to_string(recordLength));
    return plan;
}

} // namespace

void decodeLayeredChunk(const LazItems& items, const std::uint8_t* begin, const std::uint8_t* end,
                        std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                        const std::string& file, std::size_t chunkIndex, LazFields fields)
{
    const ChunkName chunk{file, chunkIndex};
    std::vector<std::string> layerNames;
    const std::vector<ItemPlan> plan = planItems(items, recordLength, layerNames, chunk);
    const LayeredChunk parts =
        splitLayeredChunk(begin, end, pointCount, recordLength, layerNames, chunk);

    // The first point is stored as it is; the fields of the others are decoded, the POINT14 item
    // first as its scanner channel picks the predictors of the items after it. The meshing
    // fields all lie in the POINT14 item: the items after it are left zero, their layers unread.
    std::memcpy(records, parts.firstRecord, recordLength);
    if (fields == LazFields::Meshing)
    {
        for (std::size_t i = 0; i < pointCount; ++i)
            std::memset(records + i * recordLength + kPoint14Size, 0, recordLength - kPoint14Size);
        decodePoint14Layers(parts.layers.data(), pointCount, records, recordLength, true, chunk);
        return;
    }
    for (const ItemPlan& item : plan)
    {
        const LayerBytes* layers = parts.layers.data() + item.firstLayer;
        switch (item.type)
        {
        case LazItemType::Point14:
            decodePoint14Layers(layers, pointCount, records, recordLength, false, chunk);
            break;
        case LazItemType::Rgb14:
        case LazItemType::RgbNir14:
            decodeRgbNirLayers(layers, item.type == LazItemType::RgbNir14, item.version, pointCount,
                               records, recordLength, item.offset, chunk);
            break;
        default:
            decodeByteLayers(layers, item.size, item.version, pointCount, records, recordLength,
                             item.offset, chunk);
            break;
        }
    }
}
