/*
 * Splits a cloud into ascending index lists of ground and raised points. Classes decide when at
 * least one point carries a listed class; otherwise each height is compared with a limit taken
 * from a percentile of all heights. Either way selectPoints passes the rule as a function to
 * splitByRole, which calls it twice per point from several threads, so it must give the same
 * answer both times.
 */
#include "preparation/point_selection.hpp"

#include <tbb/parallel_for.h>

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
    // Ground is written last, so a class listed in both options counts as ground.
    for (std::uint8_t c : options.GroundClasses)
        roles[c] = Role::Ground;
    return roles;
}

// The height below which points are ground when there are no classes to go by.
double groundLimit(const std::vector<Vector3>& positions, const PreparationOptions& options)
{
    // A copy, because nth_element reorders what it searches.
    std::vector<double> heights(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        heights[i] = positions[i].z;
    // The lower nearest rank: the percentile 0 is the lowest height, 100 the highest.
    const double fraction = std::clamp(options.GroundPercentile / 100.0, 0.0, 1.0);
    // Needs at least one height, as size() - 1 would wrap around on none; selectPoints returns
    // before that. With 10 heights and percentile 25, 0.25 * 9 = 2.25 gives rank 2, the third
    // lowest.
    const auto rank =
        static_cast<std::size_t>(std::floor(fraction * static_cast<double>(heights.size() - 1)));
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(rank),
                     heights.end());
    return heights[rank] + options.GroundThreshold;
}

// Points per run of the parallel split.
constexpr std::size_t kRunPoints = std::size_t{1} << 16;

// Appends to `ground` and `raised` the indices of the points whose role `roleOf(i)` says so, in
// ascending order, and returns the count of those left out. Runs of the points are counted, then
// filled, side by side.
template <typename RoleOf>
std::size_t splitByRole(std::size_t count, const RoleOf& roleOf, std::vector<std::int32_t>& ground,
                        std::vector<std::int32_t>& raised)
{
    // Rounded up, so 65537 points make two runs, the second of one point.
    const std::size_t runs = (count + kRunPoints - 1) / kRunPoints;
    // Each run's count goes one place further on, so that the running sum turns counts into start
    // offsets: ground counts 5, 3, 4 are stored as 0, 5, 3, 4 and become 0, 5, 8, 12. Run 2 then
    // fills from 8, and the last element is the total.
    std::vector<std::size_t> groundAt(runs + 1), raisedAt(runs + 1);
    tbb::parallel_for(std::size_t{0}, runs,
                      [&](std::size_t run)
                      {
                          std::size_t g = 0, r = 0;
                          for (std::size_t i = run * kRunPoints;
                               i < std::min(count, (run + 1) * kRunPoints); ++i)
                          {
                              const Role role = roleOf(i);
                              g += role == Role::Ground ? 1 : 0;
                              r += role == Role::Raised ? 1 : 0;
                          }
                          groundAt[run + 1] = g;
                          raisedAt[run + 1] = r;
                      });
    for (std::size_t run = 0; run < runs; ++run)
    {
        groundAt[run + 1] += groundAt[run];
        raisedAt[run + 1] += raisedAt[run];
    }
    ground.resize(groundAt[runs]);
    raised.resize(raisedAt[runs]);
    tbb::parallel_for(std::size_t{0}, runs,
                      [&](std::size_t run)
                      {
                          // Each run writes only between its own offset and the next run's, so the
                          // threads need no lock and the order stays ascending.
                          std::size_t g = groundAt[run], r = raisedAt[run];
                          for (std::size_t i = run * kRunPoints;
                               i < std::min(count, (run + 1) * kRunPoints); ++i)
                          {
                              const Role role = roleOf(i);
                              if (role == Role::Ground)
                                  ground[g++] = static_cast<std::int32_t>(i);
                              else if (role == Role::Raised)
                                  raised[r++] = static_cast<std::int32_t>(i);
                          }
                      });
    return count - ground.size() - raised.size();
}

} // namespace

PointSelection selectPoints(const RawPoints& points, const PreparationOptions& options)
{
    PointSelection selection;
    const std::size_t count = points.positions.size();
    const std::array<Role, 256> roles = rolesByClass(options);
    // Stays false for a cloud without classes and for one whose classes are all unlisted; both go
    // by height.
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
        selection.otherClasses = splitByRole(
            count, [&](std::size_t i) { return roles[points.classes[i]]; }, selection.ground,
            selection.raised);
        return selection;
    }

    selection.rule = SelectionRule::Heights;
    if (count == 0)
        return selection;
    const double limit = groundLimit(points.positions, options);
    // The comparison is strict, so a point exactly at the limit is raised. No point is left out
    // here, hence the ignored count.
    splitByRole(
        count,
        [&](std::size_t i) { return points.positions[i].z < limit ? Role::Ground : Role::Raised; },
        selection.ground, selection.raised);
    return selection;
}
