#include "formats/las_header.hpp"

#include <cmath>
#include <limits>

namespace
{

// The core size of the record of point formats 0 to 10.
constexpr std::uint16_t kFormatSizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

std::string versionText(int major, int minor)
{
    return std::to_string(major) + "." + std::to_string(minor);
}

} // namespace

LasLayout parseLasHeader(const unsigned char* header, std::size_t available, std::uint64_t fileSize,
                         const std::string& file)
{
    auto refuse = [&](const std::string& reason) { return InputError{file, 0, reason}; };
    // The sizes are tested before memcmp, so input of fewer than four bytes is refused without
    // being read.
    if (fileSize < 4 || available < 4 || std::memcmp(header, "LASF", 4) != 0)
        throw refuse("not a LAS file: it does not begin with the signature \"LASF\"");
    // The fields read for every version end within these 227 bytes: the last is the minimum of z
    // at 187 + 16 * 2 = 219, eight bytes long.
    if (available < kLasHeaderSize12)
        throw refuse("truncated: the file holds " + std::to_string(fileSize) +
                     " bytes, less than the " + std::to_string(kLasHeaderSize12) +
                     " bytes of a LAS header");
    const int major = header[24];
    const int minor = header[25];
    if (major != 1 || minor > 4)
        throw refuse("unsupported LAS version " + versionText(major, minor) +
                     " (versions 1.0 to 1.4 are read)");
    const std::size_t headerSize = loadLas<std::uint16_t>(header + 94);
    // The minimum depends on the version because the 1.4 fields read below, such as the count at
    // 247, lie beyond the shorter headers.
    const std::size_t needed = minor >= 4   ? kLasHeaderSize14
                               : minor == 3 ? kLasHeaderSize13
                                            : kLasHeaderSize12;
    if (headerSize < needed)
        throw refuse("the header size " + std::to_string(headerSize) + " is below the " +
                     std::to_string(needed) + " bytes of LAS " + versionText(major, minor));
    // A header may be longer than its version needs. A LAS 1.4 header of 400 bytes passes with
    // only 375 available, as nothing beyond those is read here.
    if (headerSize > fileSize || available < needed)
        throw refuse("truncated: the header of " + std::to_string(headerSize) +
                     " bytes is longer than the file of " + std::to_string(fileSize) + " bytes");

    LasLayout layout;
    layout.versionMinor = minor;
    layout.headerSize = headerSize;
    layout.vlrCount = loadLas<std::uint32_t>(header + 100);
    layout.wktFlagged = (loadLas<std::uint16_t>(header + 6) & 0x10) != 0;
    if (minor >= 4)
    {
        layout.evlrStart = loadLas<std::uint64_t>(header + 235);
        layout.evlrCount = loadLas<std::uint32_t>(header + 243);
    }
    layout.pointOffset = loadLas<std::uint32_t>(header + 96);
    const int formatByte = header[104];
    // LAZ writers set the two high bits of the format to mark compressed records.
    layout.compressed = (formatByte & 0xC0) != 0;
    // A format byte of 0x83 has bit 7 set, so the records are compressed, and the low six bits
    // give format 3.
    layout.pointFormat = formatByte & 0x3F;
    if (layout.pointFormat > 10)
        throw refuse("unknown point format " + std::to_string(layout.pointFormat) +
                     " (formats 0 to 10 are read)");
    layout.recordLength = loadLas<std::uint16_t>(header + 105);
    // The check above keeps the index within the table's eleven entries.
    const std::size_t formatSize = kFormatSizes[layout.pointFormat];
    // A longer record is accepted: format 3 with a length of 38 carries 4 extra bytes after its
    // 34.
    if (layout.recordLength < formatSize)
        throw refuse("the record length " + std::to_string(layout.recordLength) + " is below the " +
                     std::to_string(formatSize) + " bytes of point format " +
                     std::to_string(layout.pointFormat));
    layout.pointCount = loadLas<std::uint32_t>(header + 107);
    // LAS 1.4 keeps the count in 64 bits; the 32-bit legacy field is 0 when it does not fit or
    // the format is 6 or above.
    if (minor >= 4)
    {
        // A zero here keeps the 32-bit count read above.
        std::uint64_t extended = loadLas<std::uint64_t>(header + 247);
        if (extended != 0)
            layout.pointCount = extended;
    }
    // Maximum and minimum of each axis in turn; the software's name is NUL padded.
    for (int axis = 0; axis < 3; ++axis)
    {
        // Maximum comes before minimum: x has 179 and 187, y has 195 and 203, z has 211 and 219.
        layout.statedMax[axis] = loadLas<double>(header + 179 + 16 * axis);
        layout.statedMin[axis] = loadLas<double>(header + 187 + 16 * axis);
    }
    const char* software = reinterpret_cast<const char*>(header + 58);
    // A name that fills all 32 bytes has no NUL; find then returns the end and the whole field is
    // kept.
    layout.generatingSoftware.assign(software, std::find(software, software + 32, '\0'));
    for (int axis = 0; axis < 3; ++axis)
    {
        layout.scale[axis] = loadLas<double>(header + 131 + 8 * axis);
        layout.offset[axis] = loadLas<double>(header + 155 + 8 * axis);
        // A zero scale would put every point at the same coordinate on that axis, and a NaN or
        // infinity would spread to all of them.
        if (!std::isfinite(layout.scale[axis]) || layout.scale[axis] == 0.0 ||
            !std::isfinite(layout.offset[axis]))
            throw refuse(std::string("the scale or offset of ") + "xyz"[axis] +
                         " is zero or not a finite number");
    }
    if (layout.pointOffset < headerSize)
        throw refuse("the point data offset " + std::to_string(layout.pointOffset) +
                     " lies inside the header of " + std::to_string(headerSize) + " bytes");
    // This limit must come before the end is computed below: a count under 2^31 times a 16-bit
    // length stays under 2^47, so adding the 32-bit offset cannot overflow 64 bits.
    if (layout.pointCount > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw refuse("more points than a 32-bit index can address");
    // The record length is that of a decompressed record, so count times length says nothing about
    // the size of a compressed file, and the check at the end is left out.
    if (layout.compressed)
    {
        // Compressed records are checked against the file by the chunks that hold them.
        if (layout.pointOffset > fileSize)
            throw refuse("truncated: the point data offset " + std::to_string(layout.pointOffset) +
                         " lies past the end of the file of " + std::to_string(fileSize) +
                         " bytes");
        return layout;
    }
    // With 10 points of 30 bytes from offset 375 the end is 675. A file of exactly 675 bytes
    // passes, and so does a longer one.
    const std::uint64_t end = layout.pointOffset + layout.pointCount * layout.recordLength;
    if (end > fileSize)
        throw refuse("truncated: the header announces " + std::to_string(layout.pointCount) +
                     " points of " + std::to_string(layout.recordLength) + " bytes from offset " +
                     std::to_string(layout.pointOffset) + " (" + std::to_string(end) +
                     " bytes), but the file holds " + std::to_string(fileSize) + " bytes");
    return layout;
}

// Steps from record to record by the length each one states and returns at the first match, so
// records after the match are not checked. With a count of zero nothing is read.
std::optional<LasVlrPayload> findLasVlr(const unsigned char* bytes, std::size_t available,
                                        const LasLayout& layout, const char* userId,
                                        std::uint16_t recordId, const std::string& file)
{
    // The smaller bound wins, so the walk stays within both the record area and the bytes at hand.
    const std::uint64_t limit = std::min<std::uint64_t>(layout.pointOffset, available);
    std::uint64_t at = layout.headerSize;
    for (std::uint32_t i = 0; i < layout.vlrCount; ++i)
    {
        // The fixed part must fit before its length field can be read; the payload is checked
        // separately once the length is known. As `at` never passes the limit, these sums cannot
        // wrap.
        if (at + kVlrHeaderSize > limit)
            throw InputError{file, 0,
                             "variable length record " + std::to_string(i) + " of " +
                                 std::to_string(layout.vlrCount) +
                                 " runs past the point data offset " +
                                 std::to_string(layout.pointOffset)};
        const unsigned char* record = bytes + at;
        const std::uint64_t length = loadLas<std::uint16_t>(record + 20);
        if (at + kVlrHeaderSize + length > limit)
            throw InputError{
                file, 0,
                "variable length record " + std::to_string(i) + " of " + std::to_string(length) +
                    " bytes runs past the point data offset " + std::to_string(layout.pointOffset)};
        // The user id starts at byte 2 and is up to 16 bytes long. strncmp stops at a NUL, so a
        // padded field equals a shorter id, and the cap of 16 holds for a field without a NUL.
        if (std::strncmp(reinterpret_cast<const char*>(record + 2), userId, 16) == 0 &&
            loadLas<std::uint16_t>(record + 18) == recordId)
            return LasVlrPayload{at + kVlrHeaderSize, length};
        at += kVlrHeaderSize + length;
    }
    return std::nullopt;
}
