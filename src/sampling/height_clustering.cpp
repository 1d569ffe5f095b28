#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

void clusterPoints(std::span<const Vector3> points, double groundHeight, std::vector<int>& parents,
                   double squaredDistanceLimit, double heightLimit)
{
    const int n = static_cast<int>(points.size());
    parents.resize(points.size());
    for (int i = 0; i < n; ++i)
        parents[static_cast<std::size_t>(i)] = i;
    for (int j = 0; j < n; ++j)
    {
        const Vector3& pj = points[static_cast<std::size_t>(j)];
        for (int i = 0; i < j; ++i)
        {
            const Vector3& pi = points[static_cast<std::size_t>(i)];
            bool linked = false;
            if (pj.z == groundHeight && pi.z == groundHeight)
                linked = true;
            else
            {
                const double dx = pj.x - pi.x;
                const double dy = pj.y - pi.y;
                const double dz = pj.z - pi.z;
                linked = std::fabs(dz) < heightLimit &&
                         dx * dx + dy * dy + dz * dz < squaredDistanceLimit;
            }
            if (!linked)
                continue;
            const int rj = findRoot(j, parents);
            const int ri = findRoot(i, parents);
            parents[static_cast<std::size_t>(rj)] = ri;
        }
    }
}

int findRoot(int index, std::span<int> parents)
{
    int root = index;
    while (parents[static_cast<std::size_t>(root)] != root)
        root = parents[static_cast<std::size_t>(root)];
    int at = index;
    while (at != root)
    {
        const int next = parents[static_cast<std::size_t>(at)];
        parents[static_cast<std::size_t>(at)] = root;
        at = next;
    }
    return root;
}

int relabelClusters(std::span<int> parents, std::vector<int>& scratch)
{
    const int n = static_cast<int>(parents.size());
    for (int i = 0; i < n; ++i)
        findRoot(i, parents);
    scratch.assign(parents.size(), -1);
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (parents[static_cast<std::size_t>(i)] == i)
            scratch[static_cast<std::size_t>(i)] = count++;
    for (int i = 0; i < n; ++i)
        parents[static_cast<std::size_t>(i)] =
            scratch[static_cast<std::size_t>(parents[static_cast<std::size_t>(i)])];
    return count;
}

int relabelClusters(std::span<int> parents)
{
    std::vector<int> scratch;
    return relabelClusters(parents, scratch);
}

void nearestInCluster(std::span<const int> labels, std::span<const Vector3> points,
                      const Vector3& reference, int key, std::vector<MemberDistance>& output)
{
    output.clear();
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        if (labels[i] != key)
            continue;
        const Vector3 d = points[i] - reference;
        output.push_back({static_cast<int>(i), std::sqrt(d.x * d.x + d.y * d.y)});
    }
    std::sort(output.begin(), output.end(),
              [](const MemberDistance& a, const MemberDistance& b)
              { return a.distance < b.distance; });
}
