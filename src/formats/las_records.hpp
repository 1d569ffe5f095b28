#pragma once

// The conversion of uncompressed LAS point records (as a LAS file holds them, or as the LAZ
// decoder gives them back) into RawPoints.

#include "cloud/raw_points.hpp"
#include "formats/las_header.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The fields of one point record, by its layout: formats 0 to 5 (Extended false) keep the return
// number in bits 0 to 2 of byte 14 and the number of returns in its bits 3 to 5, the class in the
// low five bits of byte 15 and the withheld flag in its bit 7; formats 6 to 10 keep the return
// number and the number of returns in the low and high four bits of byte 14, the flags in byte 15
// (withheld is bit 2) and the class in byte 16. X, y and z are the first three 32-bit integers.
template <bool Extended> bool lasRecordWithheld(const unsigned char* record)
{
    return Extended ? (record[15] & 0x04) != 0 : (record[15] & 0x80) != 0;
}

template <bool Extended> std::uint8_t lasRecordClass(const unsigned char* record)
{
    return static_cast<std::uint8_t>(Extended ? record[16] : record[15] & 0x1F);
}

template <bool Extended> int lasReturnNumber(const unsigned char* record)
{
    return Extended ? record[14] & 0x0F : record[14] & 0x07;
}

template <bool Extended> int lasNumberOfReturns(const unsigned char* record)
{
    return Extended ? record[14] >> 4 : (record[14] >> 3) & 0x07;
}

// Receives point records: `count` records of the layout's length back to back at `records`.
using LasRecordSink = std::function<void(const unsigned char* records, std::size_t count)>;

// Empties `points` and reserves room for `expected` points.
void startLasPoints(RawPoints& points, std::size_t expected);

// Appends the points of `count` records of `layout.recordLength` bytes from `records` to
// positions and classes: the header's scale and offset applied in double precision, withheld
// points left out.
void appendLasRecords(const LasLayout& layout, const unsigned char* records, std::size_t count,
                      RawPoints& points);

// Records per run of the readers that decode runs of records side by side.
constexpr std::size_t kLasRunRecords = std::size_t{1} << 15;

// Writes the points of `count` records kept (not withheld) back to back to `positions` and
// `classes`, which have room for `count`, as appendLasRecords would append them; returns their
// number.
std::size_t decodeLasRecordsInto(const LasLayout& layout, const unsigned char* records,
                                 std::size_t count, Vector3* positions, std::uint8_t* classes);

// Sizes positions and classes for `count` records, faulted in on the threads, so that run r of
// `runRecords` records can be decoded into its stretch from r * runRecords on.
void startLasRuns(RawPoints& points, std::size_t count);

// Closes the gaps withheld points left at the runs' ends (run r kept kept[r] points) and trims
// the lists to the points kept, in record order.
void finishLasRuns(RawPoints& points, const std::vector<std::size_t>& kept, std::size_t runRecords);

// Fills positions and classes, emptied first, from `count` records in memory as appendLasRecords
// would, runs of kLasRunRecords records side by side.
void decodeLasRecords(const LasLayout& layout, const unsigned char* records, std::size_t count,
                      RawPoints& points);

// Counts the withheld points left out of the layout's points.
void finishLasPoints(RawPoints& points, const LasLayout& layout);
