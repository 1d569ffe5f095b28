#include "formats/las_reader.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/las_crs.hpp"
#include "io/errors.hpp"
#include "parallel/huge_pages.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Sizes of the public header block: every version up to 1.2, then 1.3 (waveform start) and 1.4
// (extended records and 64-bit counts).
constexpr std::size_t kHeaderSize12 = 227;
constexpr std::size_t kHeaderSize13 = 235;
constexpr std::size_t kHeaderSize14 = 375;

// The core size of the record of point formats 0 to 10.
constexpr std::uint16_t kFormatSizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// The fixed parts of a variable length record and of an extended one, before the payload.
constexpr std::size_t kVlrHeaderSize = 54;
constexpr std::size_t kEvlrHeaderSize = 60;

// A projection record longer than this is no coordinate system (WKT texts are a few kilobytes):
// it is not read.
constexpr std::uint64_t kMaxProjectionRecord = std::uint64_t{1} << 20;

// Bytes of records read per block: small enough to be decoded from the cache the read left them
// in.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

template <typename T> T load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
    {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        std::reverse(bytes, bytes + sizeof value);
        std::memcpy(&value, bytes, sizeof value);
    }
    return value;
}

// What the records need from the header, checked.
struct LasLayout
{
    int pointFormat = 0;
    std::size_t recordLength = 0;
    std::uint64_t pointOffset = 0;
    std::uint64_t pointCount = 0;
    double scale[3] = {1, 1, 1};
    double offset[3] = {0, 0, 0};
    // Where the variable length records lie: from the end of the header to the points, and for
    // LAS 1.4 the extended ones from evlrStart on.
    std::size_t headerSize = 0;
    std::uint32_t vlrCount = 0;
    std::uint64_t evlrStart = 0;
    std::uint32_t evlrCount = 0;
    bool wktFlagged = false; // global encoding bit 4
};

std::string versionText(int major, int minor)
{
    return std::to_string(major) + "." + std::to_string(minor);
}

// Checks the header at `header` (the first `available` bytes of a file of `fileSize` bytes) and
// returns the layout of its records.
LasLayout parseHeader(const unsigned char* header, std::size_t available, std::uint64_t fileSize,
                      const std::string& file)
{
    auto refuse = [&](const std::string& reason) { return InputError{file, 0, reason}; };
    if (fileSize < 4 || std::memcmp(header, "LASF", 4) != 0)
        throw refuse("not a LAS file: it does not begin with the signature \"LASF\"");
    if (available < kHeaderSize12)
        throw refuse("truncated: the file holds " + std::to_string(fileSize) +
                     " bytes, less than the " + std::to_string(kHeaderSize12) +
                     " bytes of a LAS header");
    const int major = header[24];
    const int minor = header[25];
    if (major != 1 || minor > 4)
        throw refuse("unsupported LAS version " + versionText(major, minor) +
                     " (versions 1.0 to 1.4 are read)");
    const std::size_t headerSize = load<std::uint16_t>(header + 94);
    const std::size_t needed = minor >= 4   ? kHeaderSize14
                               : minor == 3 ? kHeaderSize13
                                            : kHeaderSize12;
    if (headerSize < needed)
        throw refuse("the header size " + std::to_string(headerSize) + " is below the " +
                     std::to_string(needed) + " bytes of LAS " + versionText(major, minor));
    if (headerSize > fileSize || available < needed)
        throw refuse("truncated: the header of " + std::to_string(headerSize) +
                     " bytes is longer than the file of " + std::to_string(fileSize) + " bytes");

    LasLayout layout;
    layout.headerSize = headerSize;
    layout.vlrCount = load<std::uint32_t>(header + 100);
    layout.wktFlagged = (load<std::uint16_t>(header + 6) & 0x10) != 0;
    if (minor >= 4)
    {
        layout.evlrStart = load<std::uint64_t>(header + 235);
        layout.evlrCount = load<std::uint32_t>(header + 243);
    }
    layout.pointOffset = load<std::uint32_t>(header + 96);
    const int formatByte = header[104];
    // LAZ writers set the two high bits of the format to mark compressed records.
    if ((formatByte & 0xC0) != 0)
        throw refuse("the point records are compressed (LAZ); decompress the file to LAS first");
    layout.pointFormat = formatByte;
    if (layout.pointFormat > 10)
        throw refuse("unknown point format " + std::to_string(layout.pointFormat) +
                     " (formats 0 to 10 are read)");
    layout.recordLength = load<std::uint16_t>(header + 105);
    const std::size_t formatSize = kFormatSizes[layout.pointFormat];
    if (layout.recordLength < formatSize)
        throw refuse("the record length " + std::to_string(layout.recordLength) + " is below the " +
                     std::to_string(formatSize) + " bytes of point format " +
                     std::to_string(layout.pointFormat));
    layout.pointCount = load<std::uint32_t>(header + 107);
    // LAS 1.4 keeps the count in 64 bits; the 32-bit legacy field is 0 when it does not fit or
    // the format is 6 or above.
    if (minor >= 4)
    {
        std::uint64_t extended = load<std::uint64_t>(header + 247);
        if (extended != 0)
            layout.pointCount = extended;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        layout.scale[axis] = load<double>(header + 131 + 8 * axis);
        layout.offset[axis] = load<double>(header + 155 + 8 * axis);
        if (!std::isfinite(layout.scale[axis]) || layout.scale[axis] == 0.0 ||
            !std::isfinite(layout.offset[axis]))
            throw refuse(std::string("the scale or offset of ") + "xyz"[axis] +
                         " is zero or not a finite number");
    }
    if (layout.pointOffset < headerSize)
        throw refuse("the point data offset " + std::to_string(layout.pointOffset) +
                     " lies inside the header of " + std::to_string(headerSize) + " bytes");
    if (layout.pointCount > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw refuse("more points than a 32-bit index can address");
    const std::uint64_t end = layout.pointOffset + layout.pointCount * layout.recordLength;
    if (end > fileSize)
        throw refuse("truncated: the header announces " + std::to_string(layout.pointCount) +
                     " points of " + std::to_string(layout.recordLength) + " bytes from offset " +
                     std::to_string(layout.pointOffset) + " (" + std::to_string(end) +
                     " bytes), but the file holds " + std::to_string(fileSize) + " bytes");
    return layout;
}

// Appends the points of `count` records from `records` to positions and classes, leaving out
// withheld points. Formats 0 to 5 keep the class in the low five bits of byte 15 and the
// withheld flag in its bit 7; formats 6 to 10 keep the flags in byte 15 (withheld is bit 2) and
// the class in byte 16. The lists are reserved for every record, so nothing is reallocated.
template <bool Extended>
void decodeRecords(const LasLayout& layout, const unsigned char* records, std::size_t count,
                   RawPoints& points)
{
    const double sx = layout.scale[0], sy = layout.scale[1], sz = layout.scale[2];
    const double ox = layout.offset[0], oy = layout.offset[1], oz = layout.offset[2];
    const std::size_t stride = layout.recordLength;
    // Decoded into small arrays first and appended a chunk at a time: no call per point, and the
    // lists are written once, not zeroed first.
    constexpr std::size_t kChunk = 2048;
    Vector3 positions[kChunk];
    std::uint8_t classes[kChunk];
    for (std::size_t start = 0; start < count; start += kChunk)
    {
        const std::size_t n = std::min(kChunk, count - start);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i, records += stride)
        {
            const unsigned flags = records[15];
            const bool withheld = Extended ? (flags & 0x04) != 0 : (flags & 0x80) != 0;
            const std::int32_t x = load<std::int32_t>(records);
            const std::int32_t y = load<std::int32_t>(records + 4);
            const std::int32_t z = load<std::int32_t>(records + 8);
            // Written even when withheld: the next point kept overwrites it.
            positions[kept] = {x * sx + ox, y * sy + oy, z * sz + oz};
            classes[kept] = static_cast<std::uint8_t>(Extended ? records[16] : flags & 0x1F);
            kept += withheld ? 0 : 1;
        }
        points.positions.insert(points.positions.end(), positions, positions + kept);
        points.classes.insert(points.classes.end(), classes, classes + kept);
    }
}

// The records of the coordinate system among the variable length records (between the header
// and the points) and the extended ones (LAS 1.4) of a file of `fileSize` bytes. `readAt(at,
// size, out)` reads `size` bytes from offset `at` into `out` and returns false when it cannot.
// Records are optional: the walk stops at the first one that does not fit where it must lie, and
// keeps what it found before.
template <typename ReadAt>
LasProjectionRecords readProjectionRecords(const LasLayout& layout, std::uint64_t fileSize,
                                           ReadAt readAt)
{
    LasProjectionRecords records;
    records.wktFlagged = layout.wktFlagged;
    std::string head;
    std::string payload;
    auto take = [&](std::uint64_t payloadAt, std::uint64_t length, int recordId)
    {
        const std::string_view userId(head.data() + 2, 16);
        if (!isProjectionRecord(userId, recordId) || length > kMaxProjectionRecord)
            return true;
        if (!readAt(payloadAt, static_cast<std::size_t>(length), payload))
            return false;
        keepProjectionRecord(records, recordId, payload);
        return true;
    };
    std::uint64_t at = layout.headerSize;
    for (std::uint32_t i = 0; i < layout.vlrCount; ++i)
    {
        if (at + kVlrHeaderSize > layout.pointOffset || !readAt(at, kVlrHeaderSize, head))
            break;
        const auto* raw = reinterpret_cast<const unsigned char*>(head.data());
        const int recordId = load<std::uint16_t>(raw + 18);
        const std::uint64_t length = load<std::uint16_t>(raw + 20);
        if (at + kVlrHeaderSize + length > layout.pointOffset ||
            !take(at + kVlrHeaderSize, length, recordId))
            break;
        at += kVlrHeaderSize + length;
    }
    at = layout.evlrStart;
    for (std::uint32_t i = 0; i < layout.evlrCount && at >= layout.headerSize; ++i)
    {
        if (at > fileSize || fileSize - at < kEvlrHeaderSize || !readAt(at, kEvlrHeaderSize, head))
            break;
        const auto* raw = reinterpret_cast<const unsigned char*>(head.data());
        const int recordId = load<std::uint16_t>(raw + 18);
        const std::uint64_t length = load<std::uint64_t>(raw + 20);
        if (length > fileSize - at - kEvlrHeaderSize ||
            !take(at + kEvlrHeaderSize, length, recordId))
            break;
        at += kEvlrHeaderSize + length;
    }
    return records;
}

void decode(const LasLayout& layout, const unsigned char* records, std::size_t count,
            RawPoints& points)
{
    if (layout.pointFormat >= 6)
        decodeRecords<true>(layout, records, count, points);
    else
        decodeRecords<false>(layout, records, count, points);
}

void startPoints(RawPoints& points, const LasLayout& layout)
{
    points = RawPoints{};
    points.positions.reserve(static_cast<std::size_t>(layout.pointCount));
    points.classes.reserve(static_cast<std::size_t>(layout.pointCount));
    adviseHugePages(points.positions);
    adviseHugePages(points.classes);
}

void finishPoints(RawPoints& points, const LasLayout& layout)
{
    points.withheldDropped = static_cast<std::size_t>(layout.pointCount) - points.positions.size();
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

void readLas(RawPoints& points, const std::filesystem::path& path)
{
    const std::string file = path.string();
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw InputError{file, 0, systemReason("cannot open")};
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    if (sizeError)
        throw InputError{file, 0, "cannot read its size: " + sizeError.message()};

    unsigned char header[kHeaderSize14] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, in.get());
    if (got < sizeof header && std::ferror(in.get()))
        throw InputError{file, 0, systemReason("read failed")};
    const LasLayout layout = parseHeader(header, got, fileSize, file);

    startPoints(points, layout);
    std::FILE* stream = in.get();
    auto readAt = [stream](std::uint64_t at, std::size_t size, std::string& out)
    {
        out.resize(size);
        return std::fseek(stream, static_cast<long>(at), SEEK_SET) == 0 &&
               std::fread(out.data(), 1, size, stream) == size;
    };
    points.crs = lasCoordinateSystem(readProjectionRecords(layout, fileSize, readAt));
    if (layout.pointCount > 0 &&
        std::fseek(in.get(), static_cast<long>(layout.pointOffset), SEEK_SET) != 0)
        throw InputError{file, 0, systemReason("cannot seek to the points")};
    const std::size_t blockRecords = std::max<std::size_t>(1, kBlockBytes / layout.recordLength);
    std::vector<unsigned char> block(blockRecords * layout.recordLength);
    for (std::uint64_t done = 0; done < layout.pointCount;)
    {
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(blockRecords, layout.pointCount - done));
        const std::size_t bytes = count * layout.recordLength;
        if (std::fread(block.data(), 1, bytes, in.get()) != bytes)
            throw InputError{file, 0,
                             std::ferror(in.get()) ? systemReason("read failed")
                                                   : std::string("truncated while reading")};
        decode(layout, block.data(), count, points);
        done += count;
    }
    finishPoints(points, layout);
}

void readLasBytes(RawPoints& points, std::string_view bytes, const std::string& name)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char header[kHeaderSize14] = {};
    const std::size_t available = std::min(bytes.size(), sizeof header);
    std::memcpy(header, data, available);
    const LasLayout layout = parseHeader(header, available, bytes.size(), name);
    startPoints(points, layout);
    auto readAt = [bytes](std::uint64_t at, std::size_t size, std::string& out)
    {
        if (at > bytes.size() || size > bytes.size() - at)
            return false;
        out.assign(bytes.substr(static_cast<std::size_t>(at), size));
        return true;
    };
    points.crs = lasCoordinateSystem(readProjectionRecords(layout, bytes.size(), readAt));
    decode(layout, data + layout.pointOffset, static_cast<std::size_t>(layout.pointCount), points);
    finishPoints(points, layout);
}
