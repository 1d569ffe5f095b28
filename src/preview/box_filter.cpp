/*
 * Averages square blocks of RGB pixels in two passes, down the columns and then along the row, so
 * that the source is read row after row and one buffer, as wide as a source row, serves every
 * result row.
 */
#include "preview/box_filter.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

RgbImage shrinkByBoxFilter(const RgbImage& image, int factor)
{
    assert(factor >= 1 && image.width % factor == 0 && image.height % factor == 0);
    RgbImage shrunk{image.width / factor, image.height / factor, {}};
    shrunk.pixels.resize(static_cast<std::size_t>(shrunk.width) * shrunk.height * 3);

    // Each row of the result: the sums of its `factor` source rows, channel by channel, then of
    // `factor` neighbouring sums along the row.
    const std::size_t sourceRow = static_cast<std::size_t>(image.width) * 3;
    const std::size_t shrunkRow = static_cast<std::size_t>(shrunk.width) * 3;
    const auto block = static_cast<std::uint32_t>(factor * factor);
    std::vector<std::uint32_t> columnSums(sourceRow);
    for (int y = 0; y < shrunk.height; ++y)
    {
        const std::uint8_t* rows =
            image.pixels.data() + static_cast<std::size_t>(y) * factor * sourceRow;
        // Assigning the first source row, not adding it, overwrites the sums left by the previous
        // result row, so the buffer needs no clearing.
        for (std::size_t i = 0; i < sourceRow; ++i)
            columnSums[i] = rows[i];
        for (int r = 1; r < factor; ++r)
        {
            const std::uint8_t* row = rows + static_cast<std::size_t>(r) * sourceRow;
            for (std::size_t i = 0; i < sourceRow; ++i)
                columnSums[i] += row[i];
        }
        std::uint8_t* out = shrunk.pixels.data() + static_cast<std::size_t>(y) * shrunkRow;
        for (int x = 0; x < shrunk.width; ++x)
        {
            // With factor 2, x = 2 starts at entry 12, and steps of 3 from there stay in one
            // channel.
            const std::uint32_t* sums = &columnSums[static_cast<std::size_t>(x) * factor * 3];
            for (int channel = 0; channel < 3; ++channel)
            {
                std::uint32_t total = 0;
                for (int k = 0; k < factor; ++k)
                    total += sums[k * 3 + channel];
                // Adding half the block rounds to nearest: for factor 2, a total of 10 gives 12 /
                // 4 = 3, and the largest, 1020, gives 255, so the cast loses nothing.
                out[static_cast<std::size_t>(x) * 3 + channel] =
                    static_cast<std::uint8_t>((total + block / 2) / block);
            }
        }
    }
    return shrunk;
}
