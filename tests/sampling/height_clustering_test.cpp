#include "sampling/height_clustering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace
{

// Whether points a and b ended up in one cluster of the forest.
bool together(std::vector<int>& parents, int a, int b)
{
    return findRoot(a, parents) == findRoot(b, parents);
}

constexpr double kGround = -100.0;

// Whether two parent forests group the points alike, whatever their roots.
bool samePartition(std::vector<int> first, std::vector<int> second)
{
    if (first.size() != second.size())
        return false;
    const int count = static_cast<int>(first.size());
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < i; ++j)
            if (together(first, i, j) != together(second, i, j))
                return false;
    return true;
}

} // namespace

// No points, no clusters.
TEST(HeightClusteringTest, EmptyListGivesNoClusters)
{
    std::vector<int> parents{7, 7};
    clusterPoints({}, kGround, parents, 1.0, 1.0);
    EXPECT_TRUE(parents.empty());
    EXPECT_EQ(relabelClusters(parents), 0);
}

// Both limits are strict, and the distance is measured in 3D with the height included.
TEST(HeightClusteringTest, LimitsAreStrictAndDistanceIsThreeDimensional)
{
    // Distance limit 5 (squared 25), height limit 4.5; exact binary values throughout.
    struct Case
    {
        const char* what;
        Vector3 b;
        bool linked;
    };
    const Vector3 a{0.0, 0.0, 10.0};
    for (const Case c :
         {Case{"well inside", {1.0, 1.0, 11.0}, true},
          Case{"height difference equal to the limit, above", {0.0, 0.0, 14.5}, false},
          Case{"height difference equal to the limit, below", {0.0, 0.0, 5.5}, false},
          Case{"height difference just under the limit", {0.0, 0.0, 14.25}, true},
          Case{"horizontal distance equal to the limit", {5.0, 0.0, 10.0}, false},
          Case{"horizontal 3, height 4: 3D distance equal to the limit", {3.0, 0.0, 14.0}, false},
          Case{"horizontal 3, height 3.5: 3D distance under the limit", {3.0, 0.0, 13.5}, true},
          Case{"horizontal 4, height 3: 3D distance equal to the limit", {0.0, 4.0, 7.0}, false}})
    {
        SCOPED_TRACE(c.what);
        std::vector<Vector3> points{a, c.b};
        std::vector<int> parents;
        clusterPoints(points, kGround, parents, 25.0, 4.5);
        EXPECT_EQ(together(parents, 0, 1), c.linked);
    }
}

// Points exactly at the ground height form one layer however far apart; a point a hair above the
// ground joins them only by the distance and height rule.
TEST(HeightClusteringTest, GroundPointsLinkAcrossAnyDistance)
{
    const double ground = 2.5;
    std::vector<Vector3> points{{0.0, 0.0, ground},
                                {1000.0, -500.0, ground},
                                {2000.0, 0.0, ground + 1e-9},
                                {0.25, 0.0, ground + 1e-9}};
    std::vector<int> parents;
    clusterPoints(points, ground, parents, 1.0, 0.6);
    EXPECT_TRUE(together(parents, 0, 1));
    EXPECT_FALSE(together(parents, 1, 2));
    EXPECT_TRUE(together(parents, 0, 3));
}

// i-j and j-k linked, i-k too far apart: one cluster through the forest, rooted at the earliest
// point because a link makes the earlier point's root the root of the union.
TEST(HeightClusteringTest, LinkingIsTransitive)
{
    std::vector<Vector3> points{{0.0, 0.0, 5.0}, {0.75, 0.0, 5.0}, {1.5, 0.0, 5.0}};
    std::vector<int> parents;
    clusterPoints(points, kGround, parents, 1.0, 0.6);
    EXPECT_EQ(findRoot(0, parents), 0);
    EXPECT_EQ(findRoot(1, parents), 0);
    EXPECT_EQ(findRoot(2, parents), 0);

    // The same three in reverse order: the middle point links both, roots follow the new order.
    std::vector<Vector3> reversed{points[2], points[1], points[0]};
    clusterPoints(reversed, kGround, parents, 1.0, 0.6);
    EXPECT_EQ(findRoot(2, parents), 0);
}

// The root is found and every entry on the path then points straight at it.
TEST(HeightClusteringTest, FindRootCompressesTheWholePath)
{
    std::vector<int> parents{0, 0, 1, 2, 3, 5};
    EXPECT_EQ(findRoot(4, parents), 0);
    EXPECT_EQ(parents, (std::vector<int>{0, 0, 0, 0, 0, 5}));
    EXPECT_EQ(findRoot(5, parents), 5);
}

// Points 0..3 with only 1 and 3 linked: labels 0, 1, 2, 1.
TEST(HeightClusteringTest, RelabellingNumbersClustersFromZero)
{
    std::vector<Vector3> points{
        {0.0, 0.0, 1.0}, {5.0, 0.0, 1.0}, {10.0, 0.0, 1.0}, {5.5, 0.0, 1.0}};
    std::vector<int> parents;
    clusterPoints(points, kGround, parents, 1.0, 0.6);
    std::vector<int> scratch;
    EXPECT_EQ(relabelClusters(parents, scratch), 3);
    EXPECT_EQ(parents, (std::vector<int>{0, 1, 2, 1}));
}

// Labels follow the ascending index of the roots, which need not be a cluster's smallest index.
TEST(HeightClusteringTest, RelabellingFollowsRootOrder)
{
    std::vector<int> parents{2, 1, 2, 0};
    EXPECT_EQ(relabelClusters(parents), 2);
    EXPECT_EQ(parents, (std::vector<int>{1, 0, 1, 1}));
}

// Only the key's members, nearest first by horizontal distance; height does not count.
TEST(HeightClusteringTest, NearestInClusterOrdersMembersHorizontally)
{
    const std::vector<Vector3> points{
        {3.0, 4.0, 0.0}, {1.0, 1.0, 50.0}, {0.0, 0.0, -7.0}, {0.5, 0.0, 0.0}, {2.0, 0.0, 100.0}};
    const std::vector<int> labels{1, 0, 1, 0, 1};
    const std::vector<std::int32_t> indices{40, 41, 42, 43, 44};
    std::vector<MemberDistance> output{{9, 9, 9.0}};
    nearestInCluster(labels, points, indices, {0.0, 0.0, 30.0}, 1, output);
    ASSERT_EQ(output.size(), 3u);
    EXPECT_EQ(output[0].index, 2); // directly below the reference
    EXPECT_EQ(output[0].pointIndex, 42);
    EXPECT_EQ(output[0].distance, 0.0);
    EXPECT_EQ(output[1].index, 4);
    EXPECT_EQ(output[1].distance, 2.0);
    EXPECT_EQ(output[2].index, 0);
    EXPECT_EQ(output[2].distance, 5.0);
}

// The breadth-first clustering groups points exactly as the pair loop does: borderline heights and
// distances (exact binary values on a lattice), ground points far apart, chains and strays.
TEST(ClusterComponentsTest, GroupsLikeThePairLoop)
{
    const double ground = 1.0;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> lattice(0, 12);
    std::uniform_int_distribution<int> level(0, 6);
    std::vector<Vector3> points;
    std::vector<int> pairLoop;
    std::vector<int> components;
    std::vector<int> work;
    for (int round = 0; round < 200; ++round)
    {
        const std::size_t count = static_cast<std::size_t>(round % 40);
        points.clear();
        for (std::size_t i = 0; i < count; ++i)
        {
            // Steps of 0.25 horizontally and 0.5 vertically hit both limits exactly; level 0 is
            // the ground itself.
            const int z = level(random);
            points.push_back({0.25 * lattice(random), 0.25 * lattice(random),
                              z == 0 ? ground : ground + 0.5 * z});
        }
        SCOPED_TRACE(round);
        clusterPoints(points, ground, pairLoop, 1.0, 1.0);
        clusterComponents(points, ground, components, 1.0, 1.0, work);
        EXPECT_TRUE(samePartition(pairLoop, components));
        // Every entry holds its root directly.
        for (const int parent : components)
            EXPECT_EQ(components[static_cast<std::size_t>(parent)], parent);
    }
}

// The hand-made cases of the pair loop, each grouped the same way.
TEST(ClusterComponentsTest, AgreesOnTheHandMadeCases)
{
    struct Case
    {
        const char* what;
        std::vector<Vector3> points;
        double ground;
    };
    const Case cases[] = {
        {"empty", {}, kGround},
        {"ground points far apart, one a hair above",
         {{0.0, 0.0, 2.5},
          {1000.0, -500.0, 2.5},
          {2000.0, 0.0, 2.5 + 1e-9},
          {0.25, 0.0, 2.5 + 1e-9}},
         2.5},
        {"chain", {{0.0, 0.0, 5.0}, {1.5, 0.0, 5.0}, {0.75, 0.0, 5.0}}, kGround},
        {"distance equal to the limit", {{0.0, 0.0, 5.0}, {1.0, 0.0, 5.0}}, kGround},
        {"height equal to the limit", {{0.0, 0.0, 5.0}, {0.0, 0.0, 5.6}}, kGround},
        {"strays and a pair",
         {{0.0, 0.0, 1.0}, {5.0, 0.0, 1.0}, {10.0, 0.0, 1.0}, {5.5, 0.0, 1.0}},
         kGround},
    };
    std::vector<int> pairLoop;
    std::vector<int> components;
    std::vector<int> work;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        clusterPoints(c.points, c.ground, pairLoop, 1.0, 0.6);
        clusterComponents(c.points, c.ground, components, 1.0, 0.6, work);
        EXPECT_TRUE(samePartition(pairLoop, components));
        std::vector<int> labels = components;
        std::vector<int> expected = pairLoop;
        EXPECT_EQ(relabelClusters(labels), relabelClusters(expected));
    }
}

// Clustering run by run and joining the runs' components gives the clusters of the one-piece
// search, numbered alike: random runs of lattice points (exact borderline heights and
// distances), ground points, NaN heights and empty runs.
TEST(ClusterInGroupsTest, NumbersTheClustersOfTheWholeSet)
{
    const double ground = 1.0;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> lattice(0, 12);
    std::uniform_int_distribution<int> level(0, 7);
    std::uniform_int_distribution<std::size_t> runLength(0, 12);
    std::vector<Vector3> points;
    std::vector<std::size_t> runs;
    std::vector<int> whole;
    std::vector<int> work;
    std::vector<int> grouped;
    GroupClusterWork groupWork;
    for (int round = 0; round < 300; ++round)
    {
        points.clear();
        runs.clear();
        for (int r = 0; r < 4; ++r)
        {
            runs.push_back(runLength(random));
            for (std::size_t i = 0; i < runs.back(); ++i)
            {
                const int z = level(random);
                const double height = z == 0   ? ground
                                      : z == 7 ? std::numeric_limits<double>::quiet_NaN()
                                               : ground + 0.5 * z;
                points.push_back({0.25 * lattice(random), 0.25 * lattice(random), height});
            }
        }
        SCOPED_TRACE(round);
        const double heightLimit = round % 2 == 0 ? 1.0 : 0.6;
        clusterComponents(points, ground, whole, 1.0, heightLimit, work);
        const int expectedCount = relabelClusters(whole);
        EXPECT_EQ(clusterInGroups(points, runs, ground, grouped, 1.0, heightLimit, groupWork),
                  expectedCount);
        EXPECT_EQ(grouped, whole);
    }
}

// One layer spanning all runs is one cluster; a raised layer beside the ground stays apart even
// where it is within the distance limit.
TEST(ClusterInGroupsTest, JoinsLayersAcrossRuns)
{
    const std::vector<Vector3> points{{0.0, 0.0, 5.0}, {0.0, 0.0, 0.0}, {0.5, 0.0, 5.0},
                                      {0.5, 0.0, 0.0}, {1.0, 0.0, 5.0}, {9.0, 0.0, 0.0}};
    const std::vector<std::size_t> runs{2, 2, 2};
    std::vector<int> labels;
    GroupClusterWork work;
    EXPECT_EQ(clusterInGroups(points, runs, 0.0, labels, 1.0, 0.6, work), 2);
    EXPECT_EQ(labels, (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

namespace
{

// A square of points on a 1 cm lattice around the reference (the origin, so every offset and its
// square are the same double in x and y and in either sign): each distance is shared by 4 or 8
// members. Members and non-members, list positions and point indices are shuffled, and a few
// entries carry the negative indices of positions that are not cloud points.
struct LatticeCluster
{
    std::vector<Vector3> points;
    std::vector<int> labels;
    std::vector<std::int32_t> indices;
};

LatticeCluster latticeCluster(std::mt19937& random, int halfWidth)
{
    LatticeCluster lattice;
    std::bernoulli_distribution member(0.75);
    for (int i = -halfWidth; i <= halfWidth; ++i)
        for (int j = -halfWidth; j <= halfWidth; ++j)
        {
            lattice.points.push_back({i / 100.0, j / 100.0, 0.01 * (i + j)});
            lattice.labels.push_back(member(random) ? 1 : 0);
        }
    lattice.indices.resize(lattice.points.size());
    std::iota(lattice.indices.begin(), lattice.indices.end(), -2);
    std::shuffle(lattice.indices.begin(), lattice.indices.end(), random);
    return lattice;
}

// The members of cluster `key` by (distance, point index), by repeatedly taking the least
// remaining one: no sort involved.
std::vector<std::int32_t> orderBySelection(const LatticeCluster& lattice, const Vector3& reference,
                                           int key)
{
    struct Entry
    {
        double distance;
        std::int32_t index;
    };
    std::vector<Entry> left;
    for (std::size_t i = 0; i < lattice.points.size(); ++i)
        if (lattice.labels[i] == key)
        {
            const Vector3 d = lattice.points[i] - reference;
            left.push_back({std::sqrt(d.x * d.x + d.y * d.y), lattice.indices[i]});
        }
    std::vector<std::int32_t> order;
    while (!left.empty())
    {
        std::size_t least = 0;
        for (std::size_t k = 1; k < left.size(); ++k)
            if (left[k].distance < left[least].distance ||
                (left[k].distance == left[least].distance && left[k].index < left[least].index))
                least = k;
        order.push_back(left[least].index);
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(least));
    }
    return order;
}

std::vector<std::int32_t> pointIndicesOf(const std::vector<MemberDistance>& members)
{
    std::vector<std::int32_t> indices;
    for (const MemberDistance& m : members)
        indices.push_back(m.pointIndex);
    return indices;
}

} // namespace

// Equal distances are ordered by point index, so the list order of the members (and with it
// whatever the sort does with equal keys) does not change the result: lattices with clusters
// large enough for the sort to partition, each also run on a shuffled copy of its list.
TEST(NearestInClusterTest, EqualDistancesFollowThePointIndex)
{
    std::mt19937 random(5);
    std::vector<MemberDistance> output;
    for (int halfWidth = 1; halfWidth <= 6; ++halfWidth)
    {
        SCOPED_TRACE(halfWidth);
        const LatticeCluster lattice = latticeCluster(random, halfWidth);
        const std::vector<std::int32_t> expected = orderBySelection(lattice, {}, 1);
        nearestInCluster(lattice.labels, lattice.points, lattice.indices, {0.0, 0.0, 5.0}, 1,
                         output);
        EXPECT_EQ(pointIndicesOf(output), expected);
        // Each entry names its own position in the list, with that point's distance.
        for (const MemberDistance& m : output)
        {
            const auto at = static_cast<std::size_t>(m.index);
            EXPECT_EQ(lattice.labels[at], 1);
            EXPECT_EQ(lattice.indices[at], m.pointIndex);
            const Vector3& p = lattice.points[at];
            EXPECT_EQ(m.distance, std::sqrt(p.x * p.x + p.y * p.y));
        }

        std::vector<std::size_t> permutation(lattice.points.size());
        std::iota(permutation.begin(), permutation.end(), std::size_t{0});
        std::shuffle(permutation.begin(), permutation.end(), random);
        LatticeCluster shuffled;
        for (const std::size_t i : permutation)
        {
            shuffled.points.push_back(lattice.points[i]);
            shuffled.labels.push_back(lattice.labels[i]);
            shuffled.indices.push_back(lattice.indices[i]);
        }
        nearestInCluster(shuffled.labels, shuffled.points, shuffled.indices, {}, 1, output);
        EXPECT_EQ(pointIndicesOf(output), expected);
    }
}

// The kept prefix is exactly the start of the full order for every length, ties across its end
// included, and the whole cluster when asked for more than it holds.
TEST(NearestInClusterPrefixTest, IsTheStartOfTheFullOrder)
{
    std::mt19937 random(3);
    std::vector<MemberDistance> sorted;
    std::vector<MemberDistance> prefix;
    for (int round = 0; round < 40; ++round)
    {
        const LatticeCluster lattice = latticeCluster(random, 1 + round % 5);
        // On the lattice's centre and off it (fewer ties there).
        const Vector3 reference =
            round % 2 == 0 ? Vector3{} : Vector3{0.005 * (round % 3), 0.01, 0.0};
        nearestInCluster(lattice.labels, lattice.points, lattice.indices, reference, 1, sorted);
        const int members = static_cast<int>(sorted.size());
        for (int count = 0; count <= members + 2; ++count)
        {
            SCOPED_TRACE(testing::Message() << "round " << round << ", count " << count);
            nearestInClusterPrefix(lattice.labels, lattice.points, lattice.indices, reference, 1,
                                   count, prefix);
            ASSERT_EQ(prefix.size(), static_cast<std::size_t>(std::min(count, members)));
            for (std::size_t k = 0; k < prefix.size(); ++k)
            {
                EXPECT_EQ(prefix[k].index, sorted[k].index);
                EXPECT_EQ(prefix[k].pointIndex, sorted[k].pointIndex);
                EXPECT_EQ(prefix[k].distance, sorted[k].distance);
            }
        }
    }
}

// Among members at one distance the lower point index goes first, wherever it stands in the list.
TEST(NearestInClusterPrefixTest, EqualDistancesTakeTheLowerPointIndex)
{
    const std::vector<Vector3> points{
        {3.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {2.0, 0.0, 0.0}, {0.0, -3.0, 0.0}};
    const std::vector<int> labels{0, 0, 0, 0, 0};
    const std::vector<std::int32_t> indices{7, 3, 5, 9, -1};
    std::vector<MemberDistance> prefix;
    nearestInClusterPrefix(labels, points, indices, {}, 0, 3, prefix);
    ASSERT_EQ(prefix.size(), 3u);
    EXPECT_EQ(prefix[0].index, 1);
    EXPECT_EQ(prefix[1].index, 3);
    EXPECT_EQ(prefix[2].index, 4); // -1 before 5 and 7, all at distance 3
    nearestInClusterPrefix(labels, points, indices, {}, 0, 5, prefix);
    EXPECT_EQ(pointIndicesOf(prefix), (std::vector<std::int32_t>{3, 9, -1, 5, 7}));
}
