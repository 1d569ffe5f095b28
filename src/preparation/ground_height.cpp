#include "preparation/ground_height.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace
{

// Below this many ground points the median is taken in turn.
constexpr std::size_t kParallelCount = std::size_t{1} << 16;
// The sample that brackets the median, and how many ranks of it either side the bracket spans.
constexpr std::size_t kSampleSize = 4096;
constexpr std::size_t kBracketRanks = 160;
// Ground points per run of the parallel passes.
constexpr std::size_t kRunPoints = std::size_t{1} << 15;

// The median in turn: nth_element over a copy of the heights.
double medianInTurn(const std::vector<Vector3>& positions, const std::vector<std::int32_t>& ground)
{
    std::vector<double> heights(ground.size());
    for (std::size_t i = 0; i < ground.size(); ++i)
        heights[i] = positions[static_cast<std::size_t>(ground[i])].z;
    const std::size_t middle = heights.size() / 2;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(middle),
                     heights.end());
    const double upper = heights[middle];
    if (heights.size() % 2 == 1)
        return upper;
    // The lower middle is the largest of the lower half.
    const double lower =
        *std::max_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(middle));
    return lower + (upper - lower) / 2.0;
}

} // namespace

double medianHeight(const std::vector<Vector3>& positions, const std::vector<std::int32_t>& ground)
{
    assert(!ground.empty());
    const std::size_t n = ground.size();
    if (n < kParallelCount)
        return medianInTurn(positions, ground);
    auto heightOf = [&](std::size_t i) { return positions[static_cast<std::size_t>(ground[i])].z; };

    // Stage 1: a bracket [low, high] around the middle rank from an even sample of the heights.
    std::vector<double> sample(kSampleSize);
    for (std::size_t s = 0; s < kSampleSize; ++s)
        sample[s] = heightOf(s * n / kSampleSize);
    std::sort(sample.begin(), sample.end());
    const std::size_t middle = n / 2;
    const std::size_t rank = middle * kSampleSize / n;
    const double low = sample[rank > kBracketRanks ? rank - kBracketRanks : 0];
    const double high = sample[std::min(kSampleSize - 1, rank + kBracketRanks)];

    // Stage 2: on the threads, the heights below and inside the bracket counted, the largest
    // below kept.
    const std::size_t runs = (n + kRunPoints - 1) / kRunPoints;
    std::vector<std::size_t> below(runs), within(runs + 1);
    std::vector<double> largestBelow(runs, -std::numeric_limits<double>::infinity());
    tbb::parallel_for(std::size_t{0}, runs,
                      [&](std::size_t run)
                      {
                          const std::size_t end = std::min(n, (run + 1) * kRunPoints);
                          std::size_t under = 0, inside = 0;
                          double largest = -std::numeric_limits<double>::infinity();
                          for (std::size_t i = run * kRunPoints; i < end; ++i)
                          {
                              const double h = heightOf(i);
                              if (h < low)
                              {
                                  ++under;
                                  largest = std::max(largest, h);
                              }
                              else if (!(h > high))
                                  ++inside;
                          }
                          below[run] = under;
                          within[run + 1] = inside;
                          largestBelow[run] = largest;
                      });
    std::size_t count = 0;
    double lowerOutside = -std::numeric_limits<double>::infinity();
    for (std::size_t run = 0; run < runs; ++run)
    {
        count += below[run];
        lowerOutside = std::max(lowerOutside, largestBelow[run]);
        within[run + 1] += within[run];
    }
    const std::size_t insideCount = within[runs];
    if (count > middle || middle - count >= insideCount)
        return medianInTurn(positions, ground);
    // A bracket of one height (a flattened ground) holds the middle ranks as they are.
    if (low == high && low != 0.0)
    {
        const double lower = middle == count ? lowerOutside : low;
        if (n % 2 == 1)
            return low;
        if (lower == 0.0)
            return medianInTurn(positions, ground);
        return lower + (low - lower) / 2.0;
    }
    // A wide bracket would cost more to gather than the median in turn.
    if (insideCount > n / 4)
        return medianInTurn(positions, ground);

    // Stage 3: the heights inside the bracket gathered on the threads, each run into its own
    // stretch.
    std::vector<double> bracket(insideCount);
    tbb::parallel_for(std::size_t{0}, runs,
                      [&](std::size_t run)
                      {
                          const std::size_t end = std::min(n, (run + 1) * kRunPoints);
                          std::size_t at = within[run];
                          for (std::size_t i = run * kRunPoints; i < end; ++i)
                          {
                              const double h = heightOf(i);
                              if (!(h < low) && !(h > high))
                                  bracket[at++] = h;
                          }
                      });

    // Stage 4: the middle ranks inside the bracket, as the median in turn finds them. A middle
    // outside the bracket, or a zero (whose sign nth_element's order would choose), is left to
    // the median in turn.
    const auto kth = bracket.begin() + static_cast<std::ptrdiff_t>(middle - count);
    std::nth_element(bracket.begin(), kth, bracket.end());
    const double upper = *kth;
    if (upper == 0.0)
        return medianInTurn(positions, ground);
    if (n % 2 == 1)
        return upper;
    const double lower =
        kth == bracket.begin() ? lowerOutside : *std::max_element(bracket.begin(), kth);
    if (lower == 0.0 || lower == -std::numeric_limits<double>::infinity())
        return medianInTurn(positions, ground);
    return lower + (upper - lower) / 2.0;
}

std::pair<double, double> heightPercentiles(const std::vector<Vector3>& positions,
                                            const std::vector<std::int32_t>& ground, double low,
                                            double high)
{
    assert(!ground.empty());
    std::vector<double> heights(ground.size());
    for (std::size_t i = 0; i < ground.size(); ++i)
        heights[i] = positions[static_cast<std::size_t>(ground[i])].z;
    auto rankOf = [&](double percentile)
    {
        const double fraction = std::clamp(percentile / 100.0, 0.0, 1.0);
        return static_cast<std::ptrdiff_t>(
            std::floor(fraction * static_cast<double>(heights.size() - 1)));
    };
    const std::ptrdiff_t lowRank = rankOf(low);
    const std::ptrdiff_t highRank = rankOf(high);
    std::nth_element(heights.begin(), heights.begin() + highRank, heights.end());
    const double highValue = heights[static_cast<std::size_t>(highRank)];
    std::nth_element(heights.begin(), heights.begin() + lowRank, heights.begin() + highRank);
    return {heights[static_cast<std::size_t>(lowRank)], highValue};
}

double roundHeight(double height, double step)
{
    if (!(step > 0.0))
        return height;
    const double reciprocal = std::round(1.0 / step);
    // Division by a whole-number reciprocal is exact up to one rounding; multiplying by the
    // inexact 0.01 would not be.
    if (reciprocal >= 1.0 && std::abs(1.0 / step - reciprocal) < 1e-9 * reciprocal)
        return std::round(height * reciprocal) / reciprocal;
    return std::round(height / step) * step;
}
