#include "preparation/prepare_points.hpp"

#include "io/errors.hpp"
#include "preparation/ground_height.hpp"
#include "preparation/normal_estimation.hpp"
#include "preparation/terrain_points.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// "2" or "2,9"; "none" for an empty list.
std::string classList(const std::vector<std::uint8_t>& classes)
{
    std::string text;
    for (const std::uint8_t c : classes)
        text += (text.empty() ? "" : ",") + std::to_string(c);
    return text.empty() ? "none" : text;
}

} // namespace

PreparationReport preparePoints(const RawPoints& points, const PreparationOptions& options,
                                PointCloud& cloud)
{
    cloud = PointCloud{};
    PreparationReport report;

    // Stage 1: ground and raised points.
    const PointSelection selection = selectPoints(points, options);
    report.rule = selection.rule;
    report.otherClasses = selection.otherClasses;
    report.classesRead = !points.classes.empty();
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
    for (std::int32_t i : selection.raised)
        if (!(points.positions[static_cast<std::size_t>(i)].z - ground < options.MinHeight))
            raised.push_back(i);
    report.belowMinHeight = selection.raised.size() - raised.size();
    for (std::int32_t i : selection.raised)
        if (points.positions[static_cast<std::size_t>(i)].z < ground)
            ++report.belowGround;
    if (!selection.ground.empty())
    {
        const auto [low, high] = heightPercentiles(points.positions, selection.ground, 1.0, 99.0);
        report.groundLow = low;
        report.groundHigh = high;
    }
    report.raisedPoints = raised.size();
    report.groundPoints = selection.ground.size();

    const std::size_t total = raised.size() + selection.ground.size();
    cloud.points.reserve(total);
    cloud.normals.reserve(total);
    for (std::int32_t i : raised)
        cloud.points.push_back(points.positions[static_cast<std::size_t>(i)]);

    // Stage 4: the raised points' normals.
    if (!points.normals.empty())
        for (std::int32_t i : raised)
            cloud.normals.push_back(points.normals[static_cast<std::size_t>(i)]);
    else
    {
        estimateNormals(cloud.points, options.Neighbours, cloud.normals);
        report.normalsEstimated = true;
    }

    for (std::int32_t i : selection.ground)
    {
        const Vector3& p = points.positions[static_cast<std::size_t>(i)];
        cloud.points.push_back({p.x, p.y, ground});
        cloud.normals.push_back({0.0, 0.0, 1.0});
    }
    for (const Vector3& p : cloud.points)
        extendBounds(cloud, p);
    return report;
}

std::string describePreparation(const PreparationReport& report)
{
    if (report.terrain)
        return describeTerrainPreparation(report);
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
    std::string text = "the ground is not flat: ";
    text += uneven ? span : "";
    text += uneven && report.belowGround > 0 ? " and " : "";
    text += report.belowGround > 0 ? below : "";
    return text + "; --terrain keeps the relief";
}

std::string selectionWarning(const PreparationReport& report, const PreparationOptions& options)
{
    if (report.rule != SelectionRule::Heights || report.raisedPoints == 0)
        return {};
    const std::string why =
        report.classesRead ? "no point is of GroundClasses (" + classList(options.GroundClasses) +
                                 ") or BuildingClasses (" + classList(options.BuildingClasses) + ")"
                           : "the points carry no classes";
    return why + ", so ground and raised points were told apart by height alone: trees and "
                 "whatever else stands above the ground are meshed as buildings";
}
