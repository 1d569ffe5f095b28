/*
 * Reads a whole input file and reports what it holds. summarizeInput picks a path by extension,
 * and each path fills the fields its format has and leaves the others at their defaults. LAS and
 * LAZ records are counted in parallel as raw integers, in tallies that are merged and scaled to
 * coordinates once at the end. The other formats go through their normal readers, and the summary
 * is taken from the points these return.
 */
#include "formats/input_summary.hpp"

#include "cloud/point_cloud.hpp"
#include "cloud/raw_points.hpp"
#include "formats/las_header.hpp"
#include "formats/las_records.hpp"
#include "formats/laz/laz_reader.hpp"
#include "formats/laz/mapped_file.hpp"
#include "formats/ply_header.hpp"
#include "formats/ply_reader.hpp"
#include "formats/xyz_reader.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/input_bytes.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace
{

// Records counted by one task before the tallies are merged: enough to outweigh the merge.
constexpr std::size_t kTallyGrain = 32768;

// What the point records of a LAS or LAZ file come to, in their own integer frame.
struct RecordTally
{
    // Each minimum starts at the largest value and each maximum at the smallest, so the first
    // record replaces both and merging an empty tally changes nothing. These starting values are
    // no bounds: check `records` before using them.
    std::int32_t min[3] = {std::numeric_limits<std::int32_t>::max(),
                           std::numeric_limits<std::int32_t>::max(),
                           std::numeric_limits<std::int32_t>::max()};
    std::int32_t max[3] = {std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::min()};
    std::uint64_t records = 0;
    std::uint64_t withheld = 0;
    ClassCounts classes{};
    ReturnCounts returnNumbers{};
    ReturnCounts numbersOfReturns{};
};

// Sums and extremes do not depend on how the records were divided, so the result is the same for
// any split into tasks. A field added to RecordTally must be merged here too, or the counts of
// other tasks are lost.
void mergeTally(RecordTally& into, const RecordTally& from)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        into.min[axis] = std::min(into.min[axis], from.min[axis]);
        into.max[axis] = std::max(into.max[axis], from.max[axis]);
    }
    into.records += from.records;
    into.withheld += from.withheld;
    for (std::size_t i = 0; i < into.classes.size(); ++i)
        into.classes[i] += from.classes[i];
    for (std::size_t i = 0; i < into.returnNumbers.size(); ++i)
    {
        into.returnNumbers[i] += from.returnNumbers[i];
        into.numbersOfReturns[i] += from.numbersOfReturns[i];
    }
}

// Extended selects the record layout at compile time, which keeps that choice out of the loop over
// the records.
template <bool Extended>
void tallyRecords(const unsigned char* records, std::size_t count, std::size_t stride,
                  RecordTally& tally)
{
    // Steps by the record length of the file, which may exceed the fields read here when records
    // carry extra bytes.
    for (std::size_t i = 0; i < count; ++i, records += stride)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            // LAS records begin with X, Y and Z as 32-bit integers, at bytes 0, 4 and 8.
            const std::int32_t value = loadLas<std::int32_t>(records + 4 * axis);
            tally.min[axis] = std::min(tally.min[axis], value);
            tally.max[axis] = std::max(tally.max[axis], value);
        }
        tally.withheld += lasRecordWithheld<Extended>(records) ? 1 : 0;
        ++tally.classes[lasRecordClass<Extended>(records)];
        // Return numbers take 3 bits in the older point formats and 4 in the extended ones, so at
        // most 15, which fits the 16 counters.
        ++tally.returnNumbers[static_cast<std::size_t>(lasReturnNumber<Extended>(records))];
        ++tally.numbersOfReturns[static_cast<std::size_t>(lasNumberOfReturns<Extended>(records))];
    }
    tally.records += count;
}

// Adds the `count` records at `records` to `tally`, ranges of them on every core.
void tallyInParallel(const LasLayout& layout, const unsigned char* records, std::size_t count,
                     RecordTally& tally)
{
    const std::size_t stride = layout.recordLength;
    // Point formats 6 and up pack returns, flags and class differently from 0 to 5.
    const bool extended = layout.pointFormat >= 6;
    // Each task counts into its own `part`, so no counter is shared and no lock is needed. A range
    // is split only while it is longer than the grain: 100000 records can be halved to 50000 and
    // then 25000, but no further.
    const RecordTally sum = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, count, kTallyGrain), RecordTally{},
        [&](const tbb::blocked_range<std::size_t>& range, RecordTally part)
        {
            const unsigned char* first = records + range.begin() * stride;
            if (extended)
                tallyRecords<true>(first, range.size(), stride, part);
            else
                tallyRecords<false>(first, range.size(), stride, part);
            return part;
        },
        [](RecordTally a, const RecordTally& b)
        {
            mergeTally(a, b);
            return a;
        });
    // Added and not assigned, since LAZ records arrive in several batches that share one tally.
    mergeTally(tally, sum);
}

std::string lasVersion(const LasLayout& layout)
{
    return "1." + std::to_string(layout.versionMinor);
}

void summarizeLas(InputSummary& summary, const std::filesystem::path& path)
{
    const std::string name = path.string();
    MappedFile mapped;
    // `bytes`, readAt and the record pointers below look into this mapping, so it has to stay open
    // until the tally is done.
    mapFile(mapped, path);
    const LazLayout layout = readLazLayout(mapped.data, mapped.size, name);
    const LasLayout& las = layout.las;
    // The header overrides the extension: a file named .laz with uncompressed records is listed as
    // LAS.
    summary.format = las.compressed ? InputFormat::Laz : InputFormat::Las;
    summary.version = lasVersion(las);
    summary.generatingSoftware = las.generatingSoftware;
    summary.pointFormat = las.pointFormat;
    summary.recordLength = las.recordLength;
    summary.compressed = las.compressed;
    std::copy(las.scale, las.scale + 3, summary.scale);
    std::copy(las.offset, las.offset + 3, summary.offset);
    // The count the header claims, kept apart from `points`, the count of records read, so that a
    // listing can show both.
    summary.headerPoints = las.pointCount;
    summary.hasStatedBounds = true;
    summary.statedMin = {las.statedMin[0], las.statedMin[1], las.statedMin[2]};
    summary.statedMax = {las.statedMax[0], las.statedMax[1], las.statedMax[2]};

    const std::uint8_t* bytes = mapped.data;
    const std::size_t size = mapped.size;
    auto readAt = [bytes, size](std::uint64_t at, std::size_t length, std::string& out)
    {
        // The first test keeps size - at from wrapping below zero. With 100 bytes, a read of 20 at
        // 90 fails because just 10 are left; adding at + length instead could overflow.
        if (at > size || length > size - at)
            return false;
        out.assign(reinterpret_cast<const char*>(bytes) + at, length);
        return true;
    };
    const LasProjectionRecords projection = readProjectionRecords(las, size, readAt);
    summary.crs = lasCoordinateSystem(projection);
    summary.hasWktRecord = !projection.wkt.empty();
    summary.geoKeys =
        geoKeys(projection.geoKeyDirectory, projection.geoDoubleParams, projection.geoAsciiParams);

    RecordTally tally;
    if (las.compressed)
    {
        summary.laszip = layout.vlr;
        summary.chunkCount = layout.chunks.size();
        // The callback adds to `tally` without a lock and so relies on batches being handed over
        // one after another; the parallel work happens inside each batch.
        decodeLazRecords(
            layout, bytes, name,
            [&](const unsigned char* records, std::size_t count)
            { tallyInParallel(las, records, count, tally); },
            LazFields::Meshing);
    }
    else if (las.pointCount > 0)
        tallyInParallel(las, bytes + las.pointOffset, static_cast<std::size_t>(las.pointCount),
                        tally);

    // Includes the withheld records, which are also counted on their own.
    summary.points = tally.records;
    summary.withheld = tally.withheld;
    summary.classes = tally.classes;
    summary.returnNumbers = tally.returnNumbers;
    summary.numbersOfReturns = tally.numbersOfReturns;
    // Without records the extremes still hold their starting values, so the bounds stay unset.
    if (tally.records > 0)
    {
        // x * scale + offset keeps or turns the order of x: the corners are those of the extremes.
        double low[3];
        double high[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            // A negative scale swaps the ends: extremes 100 and 300 with scale -0.01 and offset 0
            // give -1 and -3, so low is -3 and high is -1.
            const double a = tally.min[axis] * las.scale[axis] + las.offset[axis];
            const double b = tally.max[axis] * las.scale[axis] + las.offset[axis];
            low[axis] = std::min(a, b);
            high[axis] = std::max(a, b);
        }
        summary.hasBounds = true;
        summary.boundsMin = {low[0], low[1], low[2]};
        summary.boundsMax = {high[0], high[1], high[2]};
    }
}

// Without points hasBounds stays false. The PointCloud serves only to collect the bounds through
// extendBounds.
void setBounds(InputSummary& summary, const std::vector<Vector3>& points)
{
    if (points.empty())
        return;
    PointCloud bounds;
    for (const Vector3& p : points)
        extendBounds(bounds, p);
    summary.hasBounds = true;
    summary.boundsMin = bounds.boundsMin;
    summary.boundsMax = bounds.boundsMax;
}

// The PLY, xyz and xyz-like fields of `points`.
void takeRawPoints(InputSummary& summary, const RawPoints& points)
{
    summary.points = points.positions.size();
    summary.skipped = points.skippedPoints;
    summary.firstSkippedLine = points.firstSkippedLine;
    summary.hasNormals = !points.normals.empty();
    setBounds(summary, points.positions);
    // Leaves `classes` unset, which tells a file without classes from one whose counts are zero.
    // Fields that do not depend on classes must be set above this return.
    if (points.classes.empty())
        return;
    ClassCounts classes{};
    // An 8-bit class cannot pass the end of the 256 counters.
    for (const std::uint8_t c : points.classes)
        ++classes[c];
    summary.classes = classes;
}

void summarizePly(InputSummary& summary, const std::filesystem::path& path)
{
    const std::string name = path.string();
    // The bytes are read once and parsed twice, for the header here and for the points below.
    const std::string bytes = readInputBytes(path);
    const PlyHeader header = parsePlyHeader(bytes, name);
    summary.version = "1.0"; // the only version the header parser accepts
    summary.encoding = header.encoding == PlyEncoding::Ascii          ? "ascii"
                       : header.encoding == PlyEncoding::LittleEndian ? "binary_little_endian"
                                                                      : "binary_big_endian";
    // The count the header declares; `points` can be lower, as skipped vertices are not in it.
    for (const PlyElement& element : header.elements)
        if (element.name == "vertex")
            summary.headerPoints = element.count;
    RawPoints points;
    readPlyBytes(points, bytes, name);
    takeRawPoints(summary, points);
}

void summarizeXyzn(InputSummary& summary, const std::filesystem::path& path)
{
    PointCloud cloud;
    const ReadReport report = readPointCloud(cloud, path);
    summary.points = cloud.points.size();
    summary.skipped = report.skippedLines;
    summary.firstSkippedLine = report.firstSkippedLine;
    summary.hasNormals = true;
    // groundHeight stays unset without a ground line, so a height of 0 can be told from none.
    if (report.hasGround)
        summary.groundHeight = cloud.groundHeight;
    setBounds(summary, cloud.points);
}

} // namespace

InputSummary summarizeInput(const std::filesystem::path& path)
{
    InputSummary summary;
    summary.file = path.string();
    summary.format = inputFormatOf(path);
    switch (summary.format)
    {
    case InputFormat::Las:
    case InputFormat::Laz:
        summarizeLas(summary, path);
        break;
    case InputFormat::Ply:
        summarizePly(summary, path);
        break;
    case InputFormat::Xyz:
    {
        RawPoints points;
        readXyz(points, path);
        takeRawPoints(summary, points);
        break;
    }
    case InputFormat::Unknown:
        // The format is rewritten so that the listing names the reader used. This case must stay
        // directly above Xyzn, which it falls into.
        summary.format = InputFormat::Xyzn;
        [[fallthrough]];
    case InputFormat::Xyzn:
        summarizeXyzn(summary, path);
        break;
    }
    return summary;
}

std::string lazCompressorName(LazCompressor compressor)
{
    switch (compressor)
    {
    case LazCompressor::None:
        // Leaves the switch for the "none" below, which also answers for a value outside the
        // enumerators.
        break;
    case LazCompressor::Pointwise:
        return "pointwise";
    case LazCompressor::PointwiseChunked:
        return "pointwise chunked";
    case LazCompressor::LayeredChunked:
        return "layered chunked";
    }
    return "none";
}
