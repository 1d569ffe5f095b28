/*
 * Files points under a hash of their x and y bucket and searches the three-by-three block around a
 * query; `bucket` must stay the same from the first add on.
 */
#include "support/nearest_points.hpp"

#include <algorithm>
#include <cmath>

void NearestPoints::add(const Vector3& p)
{
    // floor, unlike a plain cast, puts -0.5 in bucket -1, not 0.
    cells[key(static_cast<long long>(std::floor(p.x / bucket)),
              static_cast<long long>(std::floor(p.y / bucket)))]
        .push_back(p);
}

double NearestPoints::nearest(const Vector3& p) const
{
    double best = INFINITY;
    long long bx = static_cast<long long>(std::floor(p.x / bucket));
    long long by = static_cast<long long>(std::floor(p.y / bucket));
    for (long long dx = -1; dx <= 1; ++dx)
        for (long long dy = -1; dy <= 1; ++dy)
        {
            auto found = cells.find(key(bx + dx, by + dy));
            if (found == cells.end())
                continue;
            for (const Vector3& q : found->second)
                best = std::min(best, length(q - p));
        }
    return best;
}
