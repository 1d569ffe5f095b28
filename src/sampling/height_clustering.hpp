#pragma once

#include "cloud/vector3.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

// Splits a handful of nearby points into surface layers with a union-find forest.
//
// Two points are linked when both lie exactly at groundHeight, or when their heights differ by
// less than heightLimit and their 3D squared distance is below squaredDistanceLimit (both
// strict). Pairs are visited j outer, i < j inner; a link sets parent[root(j)] = root(i).
// `parents` is resized to points.size() and holds the forest afterwards.
void clusterPoints(std::span<const Vector3> points, double groundHeight, std::vector<int>& parents,
                   double squaredDistanceLimit, double heightLimit);

// The same partition as clusterPoints, found by a breadth-first search over the link rule: a
// dense layer costs about one test per point instead of one per pair. Every entry of `parents`
// holds its cluster's root directly (the first point of the cluster); which point becomes the
// root differs from clusterPoints, the grouping does not. `work` is working memory.
void clusterComponents(std::span<const Vector3> points, double groundHeight,
                       std::vector<int>& parents, double squaredDistanceLimit, double heightLimit,
                       std::vector<int>& work);

// Working memory of clusterInGroups.
struct GroupClusterWork
{
    std::vector<int> parents;          // one group's forest, then its labels
    std::vector<int> clusterWork;      // working memory of clusterComponents
    std::vector<int> relabelMap;       // working memory of relabelClusters
    std::vector<int> componentOf;      // per point, its component over all groups
    std::vector<int> componentGroup;   // per component, its group
    std::vector<double> componentMinZ; // per component, its lowest height
    std::vector<double> componentMaxZ; // per component, its highest height
    std::vector<int> componentStart;   // per component, the start of its members (CSR)
    std::vector<int> componentMembers; // the members of every component, ascending
    std::vector<int> componentParents; // union-find forest over the components
    std::vector<int> runRoots;         // per point, its cluster's first point within its run
};

// The clusters of clusterComponents, numbered 0 .. count-1 in the order of their first member
// (as relabelClusters numbers them); returns the count. `groupSizes` splits `points` into runs
// (such as the grid cells they were gathered from). Each run is clustered alone, then two
// components of different runs join when any pair of their points links; a layer that spans the
// runs then costs a few tests per pair of runs instead of a test per pair of points.
int clusterInGroups(std::span<const Vector3> points, std::span<const std::size_t> groupSizes,
                    double groundHeight, std::vector<int>& labels, double squaredDistanceLimit,
                    double heightLimit, GroupClusterWork& work);

// clusterInGroups with the clusters of every run given: `runRoots` is parallel to `points` and
// holds for each point the index, within its run, of its cluster's first point (what
// clusterComponents leaves on the run alone). Runs clustered once can so be shared by every
// neighbourhood that gathers them; the result is that of clusterInGroups.
int clusterInGroups(std::span<const Vector3> points, std::span<const std::size_t> groupSizes,
                    std::span<const int> runRoots, double groundHeight, std::vector<int>& labels,
                    double squaredDistanceLimit, double heightLimit, GroupClusterWork& work);

// The link rule of clusterPoints for one pair. Symmetric in a and b: the differences only change
// sign, and their absolute values and squares are the same either way.
inline bool pointsLinked(const Vector3& a, const Vector3& b, double groundHeight,
                         double squaredDistanceLimit, double heightLimit)
{
    if (b.z == groundHeight && a.z == groundHeight)
        return true;
    const double dz = b.z - a.z;
    if (!(std::abs(dz) < heightLimit))
        return false;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return dx * dx + dy * dy + dz * dz < squaredDistanceLimit;
}

// The root of `index`, compressing the whole path to it.
int findRoot(int index, std::span<int> parents);

// Turns a parent forest into cluster labels 0 .. count-1, numbered by ascending root index, and
// returns the count. `scratch` is working memory.
int relabelClusters(std::span<int> parents, std::vector<int>& scratch);
int relabelClusters(std::span<int> parents);

// A member of a cluster with its horizontal distance to a reference point.
struct MemberDistance
{
    int index = 0;               // position in the point list
    std::int32_t pointIndex = 0; // index in the point cloud; orders equal distances
    double distance = 0.0;
};

// Whether `a` comes before `b` in the nearest-member order: the smaller distance first, and on
// equal distances the lower point index. Distinct point indices make this a strict total order
// (the distances of finite coordinates are never NaN), so the order is the same whatever sort
// produces it.
inline bool nearerMember(const MemberDistance& a, const MemberDistance& b)
{
    return a.distance < b.distance || (a.distance == b.distance && a.pointIndex < b.pointIndex);
}

// Puts `entry` into the prefix best[0, filled) of the nearest members so far (at most
// `capacity`, in nearerMember order): a full prefix drops its last entry for a nearer member and
// ignores every other one.
inline void keepNearest(const MemberDistance& entry, MemberDistance* best, std::size_t capacity,
                        std::size_t& filled)
{
    if (filled == capacity)
    {
        if (!nearerMember(entry, best[filled - 1]))
            return;
        --filled;
    }
    std::size_t at = filled;
    while (at > 0 && nearerMember(entry, best[at - 1]))
    {
        best[at] = best[at - 1];
        --at;
    }
    best[at] = entry;
    ++filled;
}

// Fills `output` (cleared first) with every point whose label equals `key`, in nearerMember order
// of the horizontal distance to `reference`. `pointIndices` is parallel to `points` and holds
// distinct values: the points' indices in the point cloud, with negative values for positions
// that are not cloud points (they then come before every cloud point at their distance).
void nearestInCluster(std::span<const int> labels, std::span<const Vector3> points,
                      std::span<const std::int32_t> pointIndices, const Vector3& reference, int key,
                      std::vector<MemberDistance>& output);

// The first `count` entries of nearestInCluster's order (the whole cluster when it holds fewer),
// found by keeping the nearest `count` in place rather than sorting the whole cluster. `output`
// is resized to `count` first, so a reused vector allocates nothing once it has grown.
void nearestInClusterPrefix(std::span<const int> labels, std::span<const Vector3> points,
                            std::span<const std::int32_t> pointIndices, const Vector3& reference,
                            int key, int count, std::vector<MemberDistance>& output);
