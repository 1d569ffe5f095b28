/*
 * Sorts point indices into ground and raised by one rule for the whole input. A class lookup table
 * is built first, and a scan stops at the first point with a listed class. If one is found the
 * table decides every point, otherwise a height limit computed from all the points does.
 */
#include "preparation/point_selection.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

enum class Role : std::uint8_t
{
    LeftOut,
    Ground,
    Raised
};

std::array<Role, 256> rolesByClass(const PreparationOptions& options)
{
    std::array<Role, 256> roles;
    roles.fill(Role::LeftOut);
    for (std::uint8_t c : options.BuildingClasses)
        roles[c] = Role::Raised;
    // Written after the building classes so that a class in both lists ends up as ground.
    for (std::uint8_t c : options.GroundClasses)
        roles[c] = Role::Ground;
    return roles;
}

// The height below which points are ground when there are no classes to go by.
double groundLimit(const std::vector<Vector3>& positions, const PreparationOptions& options)
{
    // A copy, because the selection below reorders it.
    std::vector<double> heights(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        heights[i] = positions[i].z;
    // The lower nearest rank: the percentile 0 is the lowest height, 100 the highest.
    const double fraction = std::clamp(options.GroundPercentile / 100.0, 0.0, 1.0);
    // With 4 heights and percentile 50, floor(0.5 * 3) gives rank 1, the second lowest.
    const auto rank =
        static_cast<std::size_t>(std::floor(fraction * static_cast<double>(heights.size() - 1)));
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(rank),
                     heights.end());
    return heights[rank] + options.GroundThreshold;
}

} // namespace

PointSelection selectPoints(const RawPoints& points, const PreparationOptions& options)
{
    PointSelection selection;
    const std::size_t count = points.positions.size();
    const std::array<Role, 256> roles = rolesByClass(options);
    bool anyListed = false;
    if (!points.classes.empty())
        for (std::uint8_t c : points.classes)
            if (roles[c] != Role::LeftOut)
            {
                anyListed = true;
                break;
            }

    if (anyListed)
    {
        selection.rule = SelectionRule::Classes;
        for (std::size_t i = 0; i < count; ++i)
        {
            // Needs a class entry for each position.
            const Role role = roles[points.classes[i]];
            if (role == Role::Ground)
                selection.ground.push_back(static_cast<std::int32_t>(i));
            else if (role == Role::Raised)
                selection.raised.push_back(static_cast<std::int32_t>(i));
            else
                ++selection.otherClasses;
        }
        return selection;
    }

    selection.rule = SelectionRule::Heights;
    if (count == 0)
        return selection;
    const double limit = groundLimit(points.positions, options);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Strict, so a point exactly at the limit is raised; with a threshold of 0 and equal
        // heights, every point is.
        if (points.positions[i].z < limit)
            selection.ground.push_back(static_cast<std::int32_t>(i));
        else
            selection.raised.push_back(static_cast<std::int32_t>(i));
    }
    return selection;
}
