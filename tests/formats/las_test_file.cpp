#include "formats/las_test_file.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace
{

// Appends the little-endian bytes of `value`.
template <typename T> void put(std::string& out, T value)
{
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    // The tests run on little-endian hosts only; the bytes are taken as they are in memory.
    out.append(reinterpret_cast<const char*>(raw), sizeof(T));
}

void putText(std::string& out, const char* text, std::size_t width)
{
    std::string field(width, '\0');
    std::memcpy(field.data(), text, std::min(width, std::strlen(text)));
    out += field;
}

std::size_t headerSizeOf(int minor)
{
    return minor >= 4 ? 375 : minor == 3 ? 235 : 227;
}

std::int32_t stored(double value, double scale, double offset)
{
    return static_cast<std::int32_t>(std::llround((value - offset) / scale));
}

void putRecord(std::string& out, const LasTestFile& las, const LasTestPoint& p)
{
    const std::size_t start = out.size();
    put<std::int32_t>(out, stored(p.position.x, las.scale[0], las.offset[0]));
    put<std::int32_t>(out, stored(p.position.y, las.scale[1], las.offset[1]));
    put<std::int32_t>(out, stored(p.position.z, las.scale[2], las.offset[2]));
    put<std::uint16_t>(out, 1234); // intensity
    if (las.pointFormat <= 5)
    {
        // return number in bits 0 to 2, number of returns 3 to 5; scan direction and edge 0
        put<std::uint8_t>(out, static_cast<std::uint8_t>((p.returnNumber & 0x07) |
                                                         (p.numberOfReturns & 0x07) << 3));
        // class in bits 0 to 4, synthetic 5, key-point 6, withheld 7; the key-point bit is set
        // so that a reader must mask it away.
        put<std::uint8_t>(out, static_cast<std::uint8_t>((p.classification & 0x1F) | 0x40 |
                                                         (p.withheld ? 0x80 : 0)));
        put<std::int8_t>(out, -5);   // scan angle rank
        put<std::uint8_t>(out, 7);   // user data
        put<std::uint16_t>(out, 42); // point source id
        if (las.pointFormat == 1 || las.pointFormat >= 3)
            put<double>(out, 123456.5); // GPS time
        if (las.pointFormat == 2 || las.pointFormat == 3 || las.pointFormat == 5)
            for (int c = 0; c < 3; ++c)
                put<std::uint16_t>(out, 0xABCD); // red, green, blue
        if (las.pointFormat >= 4)
        {
            put<std::uint8_t>(out, 1);  // wave packet descriptor index
            put<std::uint64_t>(out, 0); // byte offset to waveform data
            put<std::uint32_t>(out, 0); // waveform packet size
            for (int c = 0; c < 4; ++c)
                put<float>(out, 0.5f); // return point location, x(t), y(t), z(t)
        }
    }
    else
    {
        // return number in bits 0 to 3, number of returns 4 to 7
        put<std::uint8_t>(out, static_cast<std::uint8_t>((p.returnNumber & 0x0F) |
                                                         (p.numberOfReturns & 0x0F) << 4));
        // classification flags in bits 0 to 3 (synthetic, key-point, withheld, overlap), scanner
        // channel 4 and 5, scan direction 6, edge 7; overlap and a channel are set so that a
        // reader must mask them away.
        put<std::uint8_t>(out, static_cast<std::uint8_t>(0x08 | 0x10 | (p.withheld ? 0x04 : 0)));
        put<std::uint8_t>(out, p.classification);
        put<std::uint8_t>(out, 7);    // user data
        put<std::int16_t>(out, -300); // scan angle
        put<std::uint16_t>(out, 42);  // point source id
        put<double>(out, 123456.5);   // GPS time
        if (las.pointFormat == 7 || las.pointFormat == 8 || las.pointFormat == 10)
            for (int c = 0; c < 3; ++c)
                put<std::uint16_t>(out, 0xABCD); // red, green, blue
        if (las.pointFormat == 8 || las.pointFormat == 10)
            put<std::uint16_t>(out, 0x1234); // near infrared
        if (las.pointFormat == 9 || las.pointFormat == 10)
        {
            put<std::uint8_t>(out, 1);
            put<std::uint64_t>(out, 0);
            put<std::uint32_t>(out, 0);
            for (int c = 0; c < 4; ++c)
                put<float>(out, 0.5f);
        }
    }
    if (out.size() - start != lasFormatSize(las.pointFormat))
        throw std::logic_error("the test writer's record size is wrong");
    out.append(static_cast<std::size_t>(las.extraBytes), '\xEE');
}

} // namespace

std::uint16_t lasFormatSize(int pointFormat)
{
    static const std::uint16_t kSizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    return kSizes[pointFormat];
}

std::string formatLas(const LasTestFile& las)
{
    const std::size_t headerSize = headerSizeOf(las.versionMinor);
    std::size_t vlrBytes = static_cast<std::size_t>(las.vlrCount) * (54 + 40);
    for (const LasTestRecord& record : las.records)
        vlrBytes += 54 + record.payload.size();
    const int evlrCount = las.evlrCount + static_cast<int>(las.extendedRecords.size());
    const int vlrCount = las.vlrCount + static_cast<int>(las.records.size());
    const std::uint32_t pointOffset = static_cast<std::uint32_t>(
        headerSize + vlrBytes + static_cast<std::size_t>(las.paddingBytes));
    const std::uint16_t recordLength =
        static_cast<std::uint16_t>(lasFormatSize(las.pointFormat) + las.extraBytes);
    const std::uint64_t count = las.points.size();

    Vector3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const LasTestPoint& p : las.points)
    {
        lo = {std::min(lo.x, p.position.x), std::min(lo.y, p.position.y),
              std::min(lo.z, p.position.z)};
        hi = {std::max(hi.x, p.position.x), std::max(hi.y, p.position.y),
              std::max(hi.z, p.position.z)};
    }

    std::string out;
    out += "LASF";
    put<std::uint16_t>(out, 0); // file source id (reserved in 1.0)
    const int encoding = las.globalEncoding >= 0 ? las.globalEncoding
                         : las.versionMinor >= 4 ? 0x10
                                                 : 0;
    put<std::uint16_t>(out, static_cast<std::uint16_t>(encoding)); // global encoding
    out.append(16, '\0');                                          // project GUID
    put<std::uint8_t>(out, 1);
    put<std::uint8_t>(out, static_cast<std::uint8_t>(las.versionMinor));
    putText(out, "halvane tests", 32);     // system identifier
    putText(out, "las_test_file.cpp", 32); // generating software
    put<std::uint16_t>(out, 100);          // creation day
    put<std::uint16_t>(out, 2024);         // creation year
    put<std::uint16_t>(out, static_cast<std::uint16_t>(headerSize));
    put<std::uint32_t>(out, pointOffset);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(vlrCount));
    put<std::uint8_t>(out, static_cast<std::uint8_t>(las.pointFormat));
    put<std::uint16_t>(out, recordLength);
    const bool legacy =
        las.versionMinor < 4 || (las.legacyCount && las.pointFormat <= 5 && count <= 0xFFFFFFFFu);
    put<std::uint32_t>(out, legacy ? static_cast<std::uint32_t>(count) : 0);
    put<std::uint32_t>(out, legacy ? static_cast<std::uint32_t>(count) : 0); // by return: all 1st
    for (int r = 1; r < 5; ++r)
        put<std::uint32_t>(out, 0);
    for (double s : las.scale)
        put<double>(out, s);
    for (double o : las.offset)
        put<double>(out, o);
    for (double v : {hi.x, lo.x, hi.y, lo.y, hi.z, lo.z})
        put<double>(out, v);
    const std::uint64_t pointEnd = pointOffset + count * recordLength;
    if (las.versionMinor >= 3)
        put<std::uint64_t>(out, 0); // start of waveform data packet record
    if (las.versionMinor >= 4)
    {
        put<std::uint64_t>(out, evlrCount > 0 ? pointEnd : 0); // start of the first EVLR
        put<std::uint32_t>(out, static_cast<std::uint32_t>(evlrCount));
        put<std::uint64_t>(out, count);
        put<std::uint64_t>(out, count); // by return: all 1st
        for (int r = 1; r < 15; ++r)
            put<std::uint64_t>(out, 0);
    }
    if (out.size() != headerSize)
        throw std::logic_error("the test writer's header size is wrong");

    for (int v = 0; v < las.vlrCount; ++v)
    {
        put<std::uint16_t>(out, 0); // reserved
        putText(out, "halvane_test", 16);
        put<std::uint16_t>(out, static_cast<std::uint16_t>(1000 + v));
        put<std::uint16_t>(out, 40);
        putText(out, "a record the reader must skip", 32);
        // A payload that looks like the signature of a header, so a reader that loses its
        // place notices.
        out += "LASF";
        out.append(36, '\x7F');
    }
    for (const LasTestRecord& record : las.records)
    {
        put<std::uint16_t>(out, 0);
        putText(out, record.userId.c_str(), 16);
        put<std::uint16_t>(out, static_cast<std::uint16_t>(record.recordId));
        put<std::uint16_t>(out, static_cast<std::uint16_t>(record.payload.size()));
        putText(out, "a record of the test", 32);
        out += record.payload;
    }
    out.append(static_cast<std::size_t>(las.paddingBytes), '\x55');
    if (out.size() != pointOffset)
        throw std::logic_error("the test writer's point offset is wrong");
    for (const LasTestPoint& p : las.points)
        putRecord(out, las, p);
    for (int v = 0; v < las.evlrCount; ++v)
    {
        put<std::uint16_t>(out, 0);
        putText(out, "halvane_test", 16);
        put<std::uint16_t>(out, static_cast<std::uint16_t>(2000 + v));
        put<std::uint64_t>(out, 24);
        putText(out, "an extended record", 32);
        out.append(24, '\x3C');
    }
    for (const LasTestRecord& record : las.extendedRecords)
    {
        put<std::uint16_t>(out, 0);
        putText(out, record.userId.c_str(), 16);
        put<std::uint16_t>(out, static_cast<std::uint16_t>(record.recordId));
        put<std::uint64_t>(out, record.payload.size());
        putText(out, "an extended record of the test", 32);
        out += record.payload;
    }
    return out;
}

std::string geoKeyDirectory(const std::vector<std::array<std::uint16_t, 4>>& keys)
{
    std::string out;
    // version 1, revision 1.0, the number of keys
    for (std::size_t value : {std::size_t{1}, std::size_t{1}, std::size_t{0}, keys.size()})
        put<std::uint16_t>(out, static_cast<std::uint16_t>(value));
    for (const std::array<std::uint16_t, 4>& key : keys)
        for (std::uint16_t value : key)
            put<std::uint16_t>(out, value);
    return out;
}

void writeLasFile(const std::filesystem::path& path, const LasTestFile& las)
{
    const std::string bytes = formatLas(las);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}
