/*
 * Turns raw points into an oriented cloud whose ground is one flat plane, and puts the outcome
 * into words for the user. The points are split, the ground height is fixed, low raised points are
 * dropped, points and normals are filled in parallel, and the bounds are taken last, from the
 * finished points; a terrain input leaves this path right after the split. Raised points form the
 * leading part of the cloud, and the normal estimation relies on that by working on this part
 * alone. The text functions read the finished report, so they need neither the points nor the
 * cloud.
 */
#include "preparation/prepare_points.hpp"

#include "io/errors.hpp"
#include "preparation/ground_height.hpp"
#include "preparation/normal_estimation.hpp"
#include "preparation/terrain_points.hpp"

#include "parallel/page_touch.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace
{

// "2" or "2,9"; "none" for an empty list.
std::string classList(const std::vector<std::uint8_t>& classes)
{
    // Empty text marks the first class, which gets no comma: {2, 9} grows as "2", then "2,9".
    // std::to_string takes the 8-bit class as an integer, so class 2 gives the digit and not the
    // character with code 2.
    std::string text;
    for (const std::uint8_t c : classes)
        text += (text.empty() ? "" : ",") + std::to_string(c);
    return text.empty() ? "none" : text;
}

// Points per task of the parallel passes.
constexpr std::size_t kRunPoints = std::size_t{1} << 16;

// Grows the cloud's bounds over all its points as extendBounds in turn would: runs of points take
// their bounds side by side, joined in order by the same strict comparisons.
void extendBoundsOver(PointCloud& cloud)
{
    // Rounded up so that a last, shorter run is counted: 150000 points give 3 runs, the third
    // covering 131072 to 149999. An empty cloud gives no run and keeps its bounds.
    const std::size_t runs = (cloud.points.size() + kRunPoints - 1) / kRunPoints;
    std::vector<PointCloud> parts(runs);
    tbb::parallel_for(std::size_t{0}, runs,
                      [&](std::size_t run)
                      {
                          // Each run starts from the cloud's present bounds and writes to its own
                          // part, so the threads share nothing they change, and a part can only
                          // widen what was there before.
                          PointCloud& part = parts[run];
                          part.boundsMin = cloud.boundsMin;
                          part.boundsMax = cloud.boundsMax;
                          const std::size_t end =
                              std::min(cloud.points.size(), (run + 1) * kRunPoints);
                          for (std::size_t i = run * kRunPoints; i < end; ++i)
                              extendBounds(part, cloud.points[i]);
                      });
    // The join runs on one thread, in run order. With strict comparisons an equal value never
    // replaces the one already held, so the outcome does not depend on which run finished first.
    for (const PointCloud& part : parts)
    {
        cloud.boundsMin.x =
            part.boundsMin.x < cloud.boundsMin.x ? part.boundsMin.x : cloud.boundsMin.x;
        cloud.boundsMin.y =
            part.boundsMin.y < cloud.boundsMin.y ? part.boundsMin.y : cloud.boundsMin.y;
        cloud.boundsMin.z =
            part.boundsMin.z < cloud.boundsMin.z ? part.boundsMin.z : cloud.boundsMin.z;
        cloud.boundsMax.x =
            part.boundsMax.x > cloud.boundsMax.x ? part.boundsMax.x : cloud.boundsMax.x;
        cloud.boundsMax.y =
            part.boundsMax.y > cloud.boundsMax.y ? part.boundsMax.y : cloud.boundsMax.y;
        cloud.boundsMax.z =
            part.boundsMax.z > cloud.boundsMax.z ? part.boundsMax.z : cloud.boundsMax.z;
    }
}

} // namespace

PreparationReport preparePoints(const RawPoints& points, const PreparationOptions& options,
                                PointCloud& cloud)
{
    // Whatever the caller's cloud held is dropped first, so the early return below hands back an
    // empty cloud and not an old one.
    cloud = PointCloud{};
    PreparationReport report;

    // Stage 1: ground and raised points.
    const PointSelection selection = selectPoints(points, options);
    // These three fields are set before the branches because the terrain preparation does not set
    // them itself.
    report.rule = selection.rule;
    report.otherClasses = selection.otherClasses;
    report.classesRead = !points.classes.empty();
    // This comes before the ground height is sought, so an input without points returns quietly
    // instead of raising the error about a missing ground point.
    if (selection.ground.empty() && selection.raised.empty())
        return report;
    if (options.Ground == GroundMode::Terrain)
    {
        prepareTerrainPoints(points, selection, options, report, cloud);
        return report;
    }

    // Stage 2: the ground height.
    if (options.GroundHeight)
    {
        // A given height is used as it stands, without rounding to GroundHeightStep, and it wins
        // over the median even when there are ground points. It is also what lets an input without
        // any ground point pass.
        report.groundHeight = *options.GroundHeight;
        report.groundHeightGiven = true;
    }
    else if (!selection.ground.empty())
        report.groundHeight =
            roundHeight(medianHeight(points.positions, selection.ground), options.GroundHeightStep);
    else
        throw InputError{"", 0,
                         "no ground point gives the ground height; set GroundHeight or check "
                         "GroundClasses"};
    const double ground = report.groundHeight;
    cloud.groundHeight = ground;

    // Stage 3: the raised points high enough above the ground, then the flattened ground.
    std::vector<std::int32_t> raised;
    raised.reserve(selection.raised.size());
    // A point exactly MinHeight above the ground stays: with the ground at 100 and MinHeight 0.5,
    // a height of 100.5 is kept and 100.4 is left out.
    for (std::int32_t i : selection.raised)
        if (!(points.positions[static_cast<std::size_t>(i)].z - ground < options.MinHeight))
            raised.push_back(i);
    report.belowMinHeight = selection.raised.size() - raised.size();
    // Counted over all selected raised points, not over the kept ones. With a MinHeight of zero or
    // more, a point below the ground is thus counted in belowMinHeight as well.
    for (std::int32_t i : selection.raised)
        if (points.positions[static_cast<std::size_t>(i)].z < ground)
            ++report.belowGround;
    // The ground list can be empty here when GroundHeight was given. Both ends then stay 0, a span
    // that raises no warning.
    if (!selection.ground.empty())
    {
        // Percentiles and not the extremes, so that a few stray ground points do not make an even
        // ground look uneven.
        const auto [low, high] = heightPercentiles(points.positions, selection.ground, 1.0, 99.0);
        report.groundLow = low;
        report.groundHigh = high;
    }
    report.raisedPoints = raised.size();
    report.groundPoints = selection.ground.size();

    // Both lists are faulted in on the threads and filled side by side.
    const std::size_t total = raised.size() + selection.ground.size();
    // The pages are touched before the resizes, which run on this thread alone and would otherwise
    // meet the page faults one by one.
    reserveTouchedPages(cloud.points, total);
    reserveTouchedPages(cloud.normals, total);
    cloud.points.resize(total);
    cloud.normals.resize(total);
    // The border between the two parts of the cloud: with 3 raised and 5 ground points, index 4
    // takes selection.ground[1]. Each index writes only its own slot, so the tasks need no lock
    // and file order is kept.
    const std::size_t raisedCount = raised.size();
    const bool fileNormals = !points.normals.empty();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, total, kRunPoints),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t i = range.begin(); i != range.end(); ++i)
                              if (i < raisedCount)
                              {
                                  const auto from = static_cast<std::size_t>(raised[i]);
                                  cloud.points[i] = points.positions[from];
                                  if (fileNormals)
                                      cloud.normals[i] = points.normals[from];
                              }
                              else
                              {
                                  const Vector3& p = points.positions[static_cast<std::size_t>(
                                      selection.ground[i - raisedCount])];
                                  // Only the height changes, x and y stay as measured. The normal
                                  // is straight up even when the file has normals, since those
                                  // belong to the relief that is flattened away.
                                  cloud.points[i] = {p.x, p.y, ground};
                                  cloud.normals[i] = {0.0, 0.0, 1.0};
                              }
                      });

    // Stage 4: the raised points' normals, unless the file gave them.
    if (!fileNormals)
    {
        // Both spans end at raisedCount: the flattened ground neither serves as a neighbour nor
        // has its upward normals overwritten.
        estimateNormalsInto(std::span<const Vector3>(cloud.points.data(), raisedCount),
                            options.Neighbours,
                            std::span<Vector3>(cloud.normals.data(), raisedCount));
        report.normalsEstimated = true;
    }
    // Taken from the finished points, so the lower z bound reflects the flattened ground and not
    // the measured heights.
    extendBoundsOver(cloud);
    return report;
}

std::string describePreparation(const PreparationReport& report)
{
    if (report.terrain)
        return describeTerrainPreparation(report);
    // std::to_chars writes the shortest digits that read back as the same double, so 12.5 appears
    // as 12.5 without trailing zeros. It adds no terminator, hence the byte held back for it.
    char height[64];
    *std::to_chars(height, height + sizeof height - 1, report.groundHeight).ptr = '\0';
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s: %zu ground, %zu raised (%s); %zu of other classes and %zu below MinHeight "
                  "left out; ground height %s (%s)",
                  report.rule == SelectionRule::Classes ? "selected by class"
                                                        : "no ground or building class, "
                                                          "selected by height",
                  report.groundPoints, report.raisedPoints,
                  report.normalsEstimated ? "normals estimated" : "normals from the file",
                  report.otherClasses, report.belowMinHeight, height,
                  report.groundHeightGiven ? "GroundHeight" : "median of the ground");
    return line;
}

std::string flatGroundWarning(const PreparationReport& report)
{
    if (report.terrain)
        return {};
    // A span of exactly kFlatSpan does not count as uneven; ground from 10.00 to 11.20 does, with
    // 1.20.
    const bool uneven = report.groundHigh - report.groundLow > kFlatSpan;
    if (!uneven && report.belowGround == 0)
        return {};
    char span[160];
    std::snprintf(span, sizeof span,
                  "its heights span %.2f (from %.2f to %.2f, 1st to 99th percentile)",
                  report.groundHigh - report.groundLow, report.groundLow, report.groundHigh);
    char below[160];
    std::snprintf(below, sizeof below,
                  "%zu raised points lay below the flattened ground at %.2f and were left out",
                  report.belowGround, report.groundHeight);
    // At least one of the two reasons holds from here on, so the colon is always followed by text.
    // Each reason is added only if it holds, and " and " only between both.
    std::string text = "the ground is not flat: ";
    text += uneven ? span : "";
    text += uneven && report.belowGround > 0 ? " and " : "";
    text += report.belowGround > 0 ? below : "";
    return text + "; --terrain keeps the relief";
}

std::string selectionWarning(const PreparationReport& report, const PreparationOptions& options)
{
    // Without raised points nothing is taken for a building, so there is nothing to warn of.
    if (report.rule != SelectionRule::Heights || report.raisedPoints == 0)
        return {};
    // After a selection by height, classesRead tells a file whose classes match neither list from
    // one that has no classes. With the default lists the first reads "GroundClasses (2) or
    // BuildingClasses (6)".
    const std::string why =
        report.classesRead ? "no point is of GroundClasses (" + classList(options.GroundClasses) +
                                 ") or BuildingClasses (" + classList(options.BuildingClasses) + ")"
                           : "the points carry no classes";
    return why + ", so ground and raised points were told apart by height alone: trees and "
                 "whatever else stands above the ground are meshed as buildings";
}
