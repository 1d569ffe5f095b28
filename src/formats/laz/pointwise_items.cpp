/*
 * Checks the item list of a chunk, then decodes the chunk into plain point records. For each item
 * a variant holds the decoder state of its type and version, and std::visit picks the matching
 * startItem or decodeItem overload. The first record is copied raw and seeds those states; the
 * later points then draw from one arithmetic decoder shared by all items. Since each decoded
 * symbol moves that decoder on, points and items must be decoded strictly in order.
 */
#include "formats/laz/pointwise_items.hpp"

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/pointwise_gps_time.hpp"
#include "formats/laz/pointwise_point10.hpp"
#include "formats/laz/pointwise_rgb_bytes.hpp"

#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

namespace
{

using ItemDecoder =
    std::variant<Point10V1, Point10V2, GpsTimeV1, GpsTimeV2, RgbV1, RgbV2, BytesV1, BytesV2>;

// Relies on checkPointwiseItems having run: any version but 1 gets the version 2 state, and any
// type not named here is treated as extra bytes of the item's size.
ItemDecoder makeItemDecoder(const LazItem& item)
{
    const bool first = item.version == 1;
    switch (item.type)
    {
    case LazItemType::Point10:
        return first ? ItemDecoder{Point10V1{}} : ItemDecoder{Point10V2{}};
    case LazItemType::GpsTime11:
        return first ? ItemDecoder{GpsTimeV1{}} : ItemDecoder{GpsTimeV2{}};
    case LazItemType::Rgb12:
        return first ? ItemDecoder{RgbV1{}} : ItemDecoder{RgbV2{}};
    default:
        return first ? ItemDecoder{makeBytesV1(item.size)} : ItemDecoder{makeBytesV2(item.size)};
    }
}

} // namespace

void checkPointwiseItems(const LazItems& items, const std::string& file)
{
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const LazItem& item = items[i];
        const std::string name = lazItemName(item.type);
        if (item.type == LazItemType::WavePacket13)
            throw InputError{file, 0,
                             "the LAZ item WAVEPACKET13 (wave packets of point formats 4 and 5) "
                             "is not supported"};
        const bool pointwise = item.type == LazItemType::Point10 ||
                               item.type == LazItemType::GpsTime11 ||
                               item.type == LazItemType::Rgb12 || item.type == LazItemType::Byte;
        if (!pointwise)
            throw InputError{file, 0,
                             "the LAZ item " + name +
                                 " belongs to point formats 6 to 10, not to the pointwise "
                                 "compressor of formats 0 to 5"};
        // The two tests must agree, which refuses both a list that starts with another item and a
        // second POINT10 further on.
        if ((i == 0) != (item.type == LazItemType::Point10))
            throw InputError{file, 0,
                             "the LAZ items of formats 0 to 5 begin with POINT10, and only "
                             "they; item " +
                                 std::to_string(i) + " is " + name};
        if (item.version != 1 && item.version != 2)
            throw InputError{file, 0,
                             "the LAZ item " + name + " has the unknown version " +
                                 std::to_string(item.version) + " (versions 1 and 2 are read)"};
    }
}

void decodePointwiseChunk(const LazItems& items, const std::uint8_t* begin, const std::uint8_t* end,
                          std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                          const std::string& file, std::size_t chunkIndex)
{
    // Runs before any output is written, and makeItemDecoder depends on it.
    checkPointwiseItems(items, file);
    const std::string chunk = "chunk " + std::to_string(chunkIndex);
    // The item offsets below are sums of item sizes, so a different record length would misplace
    // fields or run over into the next record.
    if (lazRecordLength(items) != recordLength)
        throw InputError{file, 0,
                         "the LAZ items fill " + std::to_string(lazRecordLength(items)) +
                             " bytes, but the records have " + std::to_string(recordLength)};
    if (pointCount == 0)
        return;
    const std::size_t available = static_cast<std::size_t>(end - begin);
    if (available < recordLength)
        throw InputError{file, 0,
                         chunk + " is truncated: it holds " + std::to_string(available) +
                             " bytes, less than its first record of " +
                             std::to_string(recordLength)};
    // The first point is stored as it is.
    std::memcpy(records, begin, recordLength);
    // A lone point has no coded stream, so the decoder is not started on bytes that may not exist.
    if (pointCount == 1)
        return;

    std::vector<ItemDecoder> decoders;
    std::vector<std::size_t> offsets;
    decoders.reserve(items.size());
    std::size_t offset = 0;
    for (const LazItem& item : items)
    {
        decoders.push_back(makeItemDecoder(item));
        // Seeds the state in its final place in the vector, from the raw record already copied to
        // the output. Items of 20, 8 and 6 bytes start at offsets 0, 20 and 28.
        std::visit([&](auto& d) { startItem(d, records + offset); }, decoders.back());
        offsets.push_back(offset);
        offset += item.size;
    }
    ArithmeticDecoder decoder;
    startDecoder(decoder, begin + recordLength, end);
    // A chunk that ran out of bytes stops at the next check rather than decoding zeros to its end.
    constexpr std::size_t kCheckEvery = 4096;
    // The inner loop advances p, so this header has no step. With 10000 points the batches end
    // before points 4097, 8193 and 10000, and the overrun flag is tested between them.
    for (std::size_t p = 1; p < pointCount && !decoder.overrun;)
    {
        const std::size_t stop = std::min(pointCount, p + kCheckEvery);
        for (; p < stop; ++p)
        {
            std::uint8_t* record = records + p * recordLength;
            for (std::size_t i = 0; i < decoders.size(); ++i)
                std::visit([&](auto& d) { decodeItem(d, decoder, record + offsets[i]); },
                           decoders[i]);
        }
    }
    // Also catches an overrun in the last batch. By then `records` may hold points decoded from
    // missing bytes, so its contents mean nothing after this throw.
    if (decoder.overrun)
        throw InputError{file, 0,
                         chunk + " is truncated or corrupt: its " + std::to_string(pointCount) +
                             " points need more than its " + std::to_string(available) + " bytes"};
}
