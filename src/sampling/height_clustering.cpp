/*
 * Groups points into clusters in which neighbours link by a height and distance rule, with points
 * exactly at the ground height always linking. Two routes lead there: a pairwise union into a
 * parent forest, whose entries need findRoot or relabelClusters before they can be compared, and a
 * breadth-first search that writes final roots at once. The grouped variant runs that search on
 * consecutive runs of points, then joins the resulting components across runs and numbers the
 * clusters from 0. The last functions read such labels and list the members of one cluster by
 * horizontal distance from a reference. Working memory is passed in by the caller, so repeated
 * calls can reuse its capacity.
 */
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace
{

// findRoot without index checks, for the pair loop of clusterPoints: the forest is built there
// from 0 .. n - 1 and links only roots, so every entry stays in range.
inline int rootWithCompression(int index, int* parents)
{
    // The first walk only finds the root; the second then points every node passed straight at it,
    // so later lookups from those nodes take one step.
    int root = index;
    while (parents[root] != root)
        root = parents[root];
    while (index != root)
    {
        const int next = parents[index];
        parents[index] = root;
        index = next;
    }
    return root;
}

// The link rule of clusterPoints.
inline bool linked(const Vector3& a, const Vector3& b, double groundHeight,
                   double squaredDistanceLimit, double heightLimit)
{
    // The search and the cross-run join test pairs through here, while clusterPoints spells its
    // test out inline, so a change of the rule has to reach both for their partitions to agree.
    return pointsLinked(a, b, groundHeight, squaredDistanceLimit, heightLimit);
}

} // namespace

// Breadth-first search: each point leaves the queue at most once and is compared only with points
// no cluster has reached yet. The result is flat, every entry naming its root directly, and the
// root is the lowest index of its cluster. With three points where only 0 and 2 link, parents
// becomes 0, 1, 0.
void clusterComponents(std::span<const Vector3> points, double groundHeight,
                       std::vector<int>& parents, double squaredDistanceLimit, double heightLimit,
                       std::vector<int>& work)
{
    const std::size_t count = points.size();
    parents.resize(count);
    work.resize(2 * count);
    // work[0, remaining) holds the points not yet reached; the queue grows from work[count].
    int* unreached = work.data();
    int* queue = work.data() + count;
    std::size_t remaining = count;
    for (std::size_t i = 0; i < count; ++i)
        unreached[i] = static_cast<int>(i);

    std::size_t start = 0;
    while (remaining > 0)
    {
        // The first unreached point seeds the next cluster.
        const int root = unreached[0];
        // Shifting the rest down by one, instead of swapping in the last entry, keeps the list
        // ascending. The next seed is therefore the lowest index left, which clusterInGroups
        // relies on.
        std::size_t kept = 0;
        for (std::size_t t = 1; t < remaining; ++t)
            unreached[kept++] = unreached[t];
        remaining = kept;
        parents[static_cast<std::size_t>(root)] = root;
        std::size_t head = start;
        std::size_t tail = start;
        queue[tail++] = root;
        // Once nothing is unreached, the points still queued have nobody left to claim, so the
        // search may stop early.
        while (head < tail && remaining > 0)
        {
            const Vector3& a = points[static_cast<std::size_t>(queue[head++])];
            // Compacts in place: kept never passes t, so only entries already read are
            // overwritten, and the survivors stay in ascending order.
            kept = 0;
            for (std::size_t t = 0; t < remaining; ++t)
            {
                const int b = unreached[t];
                if (linked(a, points[static_cast<std::size_t>(b)], groundHeight,
                           squaredDistanceLimit, heightLimit))
                {
                    parents[static_cast<std::size_t>(b)] = root;
                    queue[tail++] = b;
                }
                else
                    unreached[kept++] = b;
            }
            remaining = kept;
        }
        // The next cluster continues behind this one. A point enters the queue once at most, so
        // the queue never outgrows its half of work.
        start = tail;
    }
}

// groupSizes must add up to points.size(), as the runs are laid end to end. The roots stored for
// each run count from that run's own start, not from the start of points.
int clusterInGroups(std::span<const Vector3> points, std::span<const std::size_t> groupSizes,
                    double groundHeight, std::vector<int>& labels, double squaredDistanceLimit,
                    double heightLimit, GroupClusterWork& work)
{
    // Components of each run alone.
    work.runRoots.resize(points.size());
    std::size_t offset = 0;
    for (const std::size_t size : groupSizes)
    {
        clusterComponents(points.subspan(offset, size), groundHeight, work.parents,
                          squaredDistanceLimit, heightLimit, work.clusterWork);
        std::copy(work.parents.begin(), work.parents.end(),
                  work.runRoots.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += size;
    }
    // The other overload reads runRoots only.
    return clusterInGroups(points, groupSizes, work.runRoots, groundHeight, labels,
                           squaredDistanceLimit, heightLimit, work);
}

// Expects in runRoots what clusterComponents gives for each run: run-relative roots, each the
// lowest index of its cluster. Links inside a run are taken from there and not tested again. No
// points give no clusters and a return value of 0.
int clusterInGroups(std::span<const Vector3> points, std::span<const std::size_t> groupSizes,
                    std::span<const int> runRoots, double groundHeight, std::vector<int>& labels,
                    double squaredDistanceLimit, double heightLimit, GroupClusterWork& work)
{
    const std::size_t count = points.size();
    labels.resize(count);
    work.componentOf.resize(count);
    work.componentGroup.clear();
    work.componentMinZ.clear();
    work.componentMaxZ.clear();

    // Components of each run alone, numbered on from run to run.
    int components = 0;
    std::size_t offset = 0;
    for (std::size_t g = 0; g < groupSizes.size(); ++g)
    {
        const std::span<const Vector3> run = points.subspan(offset, groupSizes[g]);
        // Every entry holds its root, the cluster's first point: a root opens a component.
        for (std::size_t i = 0; i < run.size(); ++i)
        {
            const auto root = static_cast<std::size_t>(runRoots[offset + i]);
            const double z = run[i].z;
            if (root == i)
            {
                work.componentOf[offset + i] = components++;
                work.componentGroup.push_back(static_cast<int>(g));
                work.componentMinZ.push_back(z);
                work.componentMaxZ.push_back(z);
                continue;
            }
            // The root precedes its members within the run, so its component number is already set
            // here.
            const int component = work.componentOf[offset + root];
            work.componentOf[offset + i] = component;
            // A NaN height changes neither bound; such a point links nothing anyway.
            double& low = work.componentMinZ[static_cast<std::size_t>(component)];
            double& high = work.componentMaxZ[static_cast<std::size_t>(component)];
            if (z < low)
                low = z;
            if (z > high)
                high = z;
        }
        offset += run.size();
    }
    const auto componentCount = static_cast<std::size_t>(components);

    // Members of every component, ascending (counting sort).
    work.componentStart.assign(componentCount + 1, 0);
    // Counting one slot higher makes the running sum yield start positions. For componentOf 0, 1,
    // 0 the counts 0, 2, 1 become the starts 0, 2, 3, and the members are listed as 0, 2, 1.
    for (std::size_t i = 0; i < count; ++i)
        ++work.componentStart[static_cast<std::size_t>(work.componentOf[i]) + 1];
    for (std::size_t c = 0; c < componentCount; ++c)
        work.componentStart[c + 1] += work.componentStart[c];
    work.componentMembers.resize(count);
    // Serves here as the write cursor of each component, so that componentStart stays intact for
    // the pair loop; it is refilled as the label table further down.
    work.relabelMap.assign(work.componentStart.begin(), work.componentStart.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
        work.componentMembers[static_cast<std::size_t>(
            work.relabelMap[static_cast<std::size_t>(work.componentOf[i])]++)] =
            static_cast<int>(i);

    // Components of different runs join when any pair of their points links.
    work.componentParents.resize(componentCount);
    std::iota(work.componentParents.begin(), work.componentParents.end(), 0);
    const std::span<int> forest(work.componentParents);
    for (std::size_t a = 0; a < componentCount; ++a)
        for (std::size_t b = a + 1; b < componentCount; ++b)
        {
            // Two components of one run have no direct link, or the run's own search would have
            // merged them. They can still end up together through a component of another run.
            if (work.componentGroup[a] == work.componentGroup[b])
                continue;
            const int rootA = findRoot(static_cast<int>(a), forest);
            const int rootB = findRoot(static_cast<int>(b), forest);
            if (rootA == rootB)
                continue;
            // Rounding is monotonic, so no pair's height difference is below the one of the
            // bounds; at a positive limit that also excludes two ground points. (A NaN bound
            // compares false and prunes nothing.)
            if (heightLimit > 0.0 &&
                (work.componentMinZ[b] - work.componentMaxZ[a] >= heightLimit ||
                 work.componentMinZ[a] - work.componentMaxZ[b] >= heightLimit))
                continue;
            bool link = false;
            // One linking pair is enough, so both loops stop at the first.
            for (int s = work.componentStart[a]; s < work.componentStart[a + 1] && !link; ++s)
            {
                const Vector3& p = points[static_cast<std::size_t>(
                    work.componentMembers[static_cast<std::size_t>(s)])];
                for (int t = work.componentStart[b]; t < work.componentStart[b + 1] && !link; ++t)
                    link = linked(p,
                                  points[static_cast<std::size_t>(
                                      work.componentMembers[static_cast<std::size_t>(t)])],
                                  groundHeight, squaredDistanceLimit, heightLimit);
            }
            if (link)
                work.componentParents[static_cast<std::size_t>(std::max(rootA, rootB))] =
                    std::min(rootA, rootB);
        }

    // Labels in the order of each cluster's first member.
    for (std::size_t c = 0; c < componentCount; ++c)
        findRoot(static_cast<int>(c), forest); // leaves every entry holding its root
    work.relabelMap.assign(componentCount, -1);
    int clusters = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto root = static_cast<std::size_t>(
            work.componentParents[static_cast<std::size_t>(work.componentOf[i])]);
        // The first point met of a cluster draws the next number, so labels follow the order of
        // points whichever component became the root.
        if (work.relabelMap[root] < 0)
            work.relabelMap[root] = clusters++;
        labels[i] = work.relabelMap[root];
    }
    return clusters;
}

// Tests every pair and leaves a forest, not labels: an entry may name a parent that is not the
// root, so callers go through findRoot or relabelClusters.
void clusterPoints(std::span<const Vector3> points, double groundHeight, std::vector<int>& parents,
                   double squaredDistanceLimit, double heightLimit)
{
    const int count = static_cast<int>(points.size());
    parents.resize(points.size());
    std::iota(parents.begin(), parents.end(), 0);

    for (int j = 0; j < count; ++j)
    {
        const Vector3& pj = points[static_cast<std::size_t>(j)];
        const bool jOnGround = pj.z == groundHeight;
        for (int i = 0; i < j; ++i)
        {
            const Vector3& pi = points[static_cast<std::size_t>(i)];
            // Points exactly on the ground form one layer however far apart they lie.
            if (!(jOnGround && pi.z == groundHeight))
            {
                // The height test comes first and needs no multiplication. Both tests are negated
                // comparisons, so a NaN difference fails them and does not link.
                const double dz = pj.z - pi.z;
                // strict: an equal height difference or an equal distance does not link
                if (!(std::abs(dz) < heightLimit))
                    continue;
                const double dx = pj.x - pi.x;
                const double dy = pj.y - pi.y;
                if (!(dx * dx + dy * dy + dz * dz < squaredDistanceLimit))
                    continue;
            }
            const int rootJ = rootWithCompression(j, parents.data());
            const int rootI = rootWithCompression(i, parents.data());
            // Links root to root, which keeps the forest free of cycles; equal roots leave it
            // unchanged. The root need not be the lowest index: if 2 links with 0 and with 1, but
            // those two do not link, 0 goes under 1 and the root is 1.
            parents[static_cast<std::size_t>(rootJ)] = rootI;
        }
    }
}

int findRoot(int index, std::span<int> parents)
{
    // With parents 0, 0, 1, 2 and index 3 this returns 0 and leaves both 3 and 2 pointing at 0.
    // The index must lie within parents, and the chain must end in an entry that names itself.
    int root = index;
    while (parents[static_cast<std::size_t>(root)] != root)
        root = parents[static_cast<std::size_t>(root)];
    while (index != root)
    {
        const int next = parents[static_cast<std::size_t>(index)];
        parents[static_cast<std::size_t>(index)] = root;
        index = next;
    }
    return root;
}

// Replaces the forest by cluster numbers, so parents can't be used with findRoot afterwards.
// Parents 0, 0, 2, 2 become 0, 0, 1, 1, and the return value is 2.
int relabelClusters(std::span<int> parents, std::vector<int>& scratch)
{
    const int count = static_cast<int>(parents.size());
    for (int i = 0; i < count; ++i)
        findRoot(i, parents);

    // Roots take the numbers 0, 1, ... in ascending index order.
    scratch.assign(parents.size(), -1);
    // Numbers go to a separate table because overwriting parents while still looking for roots
    // would spoil the test for an entry naming itself.
    int clusters = 0;
    for (int i = 0; i < count; ++i)
        if (parents[static_cast<std::size_t>(i)] == i)
            scratch[static_cast<std::size_t>(i)] = clusters++;
    for (int& entry : parents)
        entry = scratch[static_cast<std::size_t>(entry)];
    return clusters;
}

int relabelClusters(std::span<int> parents)
{
    std::vector<int> scratch;
    return relabelClusters(parents, scratch);
}

// Keeps at most count members of cluster key, without sorting the whole cluster. labels, points
// and pointIndices run in parallel; a count of zero or less gives an empty output.
void nearestInClusterPrefix(std::span<const int> labels, std::span<const Vector3> points,
                            std::span<const std::int32_t> pointIndices, const Vector3& reference,
                            int key, int count, std::vector<MemberDistance>& output)
{
    output.clear();
    if (count <= 0)
        return;
    const auto capacity = static_cast<std::size_t>(count);
    output.resize(capacity);
    MemberDistance* best = output.data();
    std::size_t filled = 0;
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        if (labels[i] != key)
            continue;
        // Only x and y enter the distance: offsets of 3 and 4 give 5, whatever the height
        // difference.
        const Vector3 d = points[i] - reference;
        const MemberDistance entry{static_cast<int>(i), pointIndices[i],
                                   std::sqrt(d.x * d.x + d.y * d.y)};
        keepNearest(entry, best, capacity, filled);
    }
    // A cluster with fewer than count members leaves slots unfilled; they are cut off here.
    output.resize(filled);
}

void nearestInCluster(std::span<const int> labels, std::span<const Vector3> points,
                      std::span<const std::int32_t> pointIndices, const Vector3& reference, int key,
                      std::vector<MemberDistance>& output)
{
    output.clear();
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        if (labels[i] != key)
            continue;
        const Vector3 d = points[i] - reference;
        output.push_back({static_cast<int>(i), pointIndices[i], std::sqrt(d.x * d.x + d.y * d.y)});
    }
    // Members were gathered in point order, so the full sort establishes the order of
    // nearerMember.
    std::sort(output.begin(), output.end(), nearerMember);
}
