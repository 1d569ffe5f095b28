/*
 * Decodes raw LAS records into the position and class lists, leaving out withheld points.
 * startLasPoints comes first and finishLasPoints last; between them the records go one of two
 * ways. For parallel work, startLasRuns gives every record a slot, runs are decoded into their own
 * stretches, and finishLasRuns closes the gaps. For records that arrive in sequence,
 * appendLasRecords adds to the end of the lists. Both ways share decodeInto, whose template flag
 * selects the record layout of formats 6 and above.
 */
#include "formats/las_records.hpp"

#include "parallel/huge_pages.hpp"
#include "parallel/page_touch.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

// Writes the points of `count` records kept (not withheld) to `positions` and `classes`, back to
// back; returns their number.
template <bool Extended>
std::size_t decodeInto(const LasLayout& layout, const unsigned char* records, std::size_t count,
                       Vector3* positions, std::uint8_t* classes)
{
    const double sx = layout.scale[0], sy = layout.scale[1], sz = layout.scale[2];
    const double ox = layout.offset[0], oy = layout.offset[1], oz = layout.offset[2];
    // The step is the stated record length, not the format's size, so extra bytes are passed over.
    const std::size_t stride = layout.recordLength;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i, records += stride)
    {
        const bool withheld = lasRecordWithheld<Extended>(records);
        // Coordinates are stored as integers: 12345 with scale 0.01 and offset 100 becomes 223.45.
        const std::int32_t x = loadLas<std::int32_t>(records);
        const std::int32_t y = loadLas<std::int32_t>(records + 4);
        const std::int32_t z = loadLas<std::int32_t>(records + 8);
        // Written even when withheld: the next point kept overwrites it.
        positions[kept] = {x * sx + ox, y * sy + oy, z * sz + oz};
        classes[kept] = lasRecordClass<Extended>(records);
        // Advancing by 0 or 1 avoids a branch. `kept` never exceeds `i`, so even a withheld last
        // record is written within `count` slots; what lies past the returned number is leftover.
        kept += withheld ? 0 : 1;
    }
    return kept;
}

// Appends the points of `count` records from `records` to positions and classes, leaving out
// withheld points. The lists are reserved for every record, so nothing is reallocated.
template <bool Extended>
void decodeRecords(const LasLayout& layout, const unsigned char* records, std::size_t count,
                   RawPoints& points)
{
    // Decoded into small arrays first and appended a chunk at a time: no call per point, and the
    // lists are written once, not zeroed first.
    constexpr std::size_t kChunk = 2048;
    Vector3 positions[kChunk];
    std::uint8_t classes[kChunk];
    for (std::size_t start = 0; start < count; start += kChunk)
    {
        // 5000 records are taken as 2048, 2048 and 904.
        const std::size_t n = std::min(kChunk, count - start);
        const std::size_t kept = decodeInto<Extended>(layout, records, n, positions, classes);
        // Input advances by the records read, not by those kept, since withheld records take up
        // space too.
        records += n * layout.recordLength;
        points.positions.insert(points.positions.end(), positions, positions + kept);
        points.classes.insert(points.classes.end(), classes, classes + kept);
    }
}

} // namespace

// The format is tested once per block, so the loop over the records has no such test. The output
// arrays need room for `count` points, however many are kept.
std::size_t decodeLasRecordsInto(const LasLayout& layout, const unsigned char* records,
                                 std::size_t count, Vector3* positions, std::uint8_t* classes)
{
    return layout.pointFormat >= 6 ? decodeInto<true>(layout, records, count, positions, classes)
                                   : decodeInto<false>(layout, records, count, positions, classes);
}

// Sizing the lists up front lets parallel runs write through plain pointers; the lists must not
// change size until finishLasRuns.
void startLasRuns(RawPoints& points, std::size_t count)
{
    reserveTouchedPages(points.positions, count);
    reserveTouchedPages(points.classes, count);
    points.positions.resize(count);
    points.classes.resize(count);
}

// With runs of 100 records that kept 90, 100 and 50, the first stays, the second moves from 100 to
// 90, the third from 200 to 190, and the lists are cut to 240.
void finishLasRuns(RawPoints& points, const std::vector<std::size_t>& kept, std::size_t runRecords)
{
    std::size_t at = 0;
    for (std::size_t run = 0; run < kept.size(); ++run)
    {
        const std::size_t from = run * runRecords;
        // Until some run has dropped a point, everything is already in place and nothing is
        // copied.
        if (at != from)
        {
            // Source and target can overlap, hence memmove. Going in ascending order means no run
            // is overwritten before it has moved, and Vector3 has to stay trivially copyable for
            // this.
            std::memmove(points.positions.data() + at, points.positions.data() + from,
                         kept[run] * sizeof(Vector3));
            std::memmove(points.classes.data() + at, points.classes.data() + from, kept[run]);
        }
        at += kept[run];
    }
    points.positions.resize(at);
    points.classes.resize(at);
}

// Writes from the start of the lists and cuts them to what was kept, so earlier points are
// replaced, unlike in appendLasRecords.
void decodeLasRecords(const LasLayout& layout, const unsigned char* records, std::size_t count,
                      RawPoints& points)
{
    startLasRuns(points, count);
    const std::size_t runs = (count + kLasRunRecords - 1) / kLasRunRecords;
    std::vector<std::size_t> kept(runs);
    tbb::parallel_for(std::size_t{0}, runs,
                      [&](std::size_t run)
                      {
                          const std::size_t first = run * kLasRunRecords;
                          kept[run] = decodeLasRecordsInto(
                              layout, records + first * layout.recordLength,
                              std::min(kLasRunRecords, count - first),
                              points.positions.data() + first, points.classes.data() + first);
                      });
    finishLasRuns(points, kept, kLasRunRecords);
}

// Resets every field, including the coordinate system, so it must run before anything is stored in
// `points`. The advice on pages follows the reservation because it concerns the memory just
// reserved.
void startLasPoints(RawPoints& points, std::size_t expected)
{
    points = RawPoints{};
    points.positions.reserve(expected);
    points.classes.reserve(expected);
    adviseHugePages(points.positions);
    adviseHugePages(points.classes);
}

void appendLasRecords(const LasLayout& layout, const unsigned char* records, std::size_t count,
                      RawPoints& points)
{
    if (layout.pointFormat >= 6)
        decodeRecords<true>(layout, records, count, points);
    else
        decodeRecords<false>(layout, records, count, points);
}

// Correct only once all announced records are decoded and the gaps closed: 1000 announced and 990
// in the list give 10 withheld.
void finishLasPoints(RawPoints& points, const LasLayout& layout)
{
    points.withheldDropped = static_cast<std::size_t>(layout.pointCount) - points.positions.size();
}
