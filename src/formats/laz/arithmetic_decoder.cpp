#include "formats/laz/arithmetic_decoder.hpp"

#include <cassert>

namespace
{

// A symbol model rescales its counts once their total passes 2^15, a bit model at 2^13.
constexpr std::uint32_t kSymbolMaxCount = 1u << kSymbolLengthShift;
constexpr std::uint32_t kBitMaxCount = 1u << kBitLengthShift;

} // namespace

ArithmeticModel makeArithmeticModel(std::uint32_t symbols)
{
    assert(symbols >= 2 && symbols <= kMaxModelSymbols);
    ArithmeticModel model;
    model.symbols = symbols;
    model.lastSymbol = symbols - 1;
    model.distribution.resize(symbols);
    model.counts.resize(symbols);
    if (symbols > 2)
    {
        // The smallest power of two no less than twice the alphabet, at least 8: most slices then
        // hold at most one boundary between symbols, and the search after the look-up ends at
        // once. (Any size gives the same symbols; only the speed differs.)
        unsigned tableBits = 3;
        while ((1u << tableBits) < 2 * symbols)
            ++tableBits;
        model.tableSize = 1u << tableBits;
        model.tableShift = kSymbolLengthShift - tableBits;
        model.table.resize(model.tableSize + 2);
    }
    resetArithmeticModel(model);
    return model;
}

void resetArithmeticModel(ArithmeticModel& model)
{
    std::fill(model.counts.begin(), model.counts.end(), 1u);
    model.totalCount = 0;
    model.updateCycle = model.symbols;
    updateArithmeticModel(model);
    model.updateCycle = (model.symbols + 6) >> 1;
    model.symbolsUntilUpdate = model.updateCycle;
}

void updateArithmeticModel(ArithmeticModel& model)
{
    std::uint32_t* counts = model.counts.data();
    std::uint32_t* distribution = model.distribution.data();
    const std::uint32_t symbols = model.symbols;
    model.totalCount += model.updateCycle;
    if (model.totalCount > kSymbolMaxCount)
    {
        model.totalCount = 0;
        for (std::uint32_t symbol = 0; symbol < symbols; ++symbol)
        {
            counts[symbol] = (counts[symbol] + 1) >> 1;
            model.totalCount += counts[symbol];
        }
    }
    // Cumulative frequencies, scaled so that the total becomes 2^15.
    const std::uint32_t scale = 0x80000000u / model.totalCount;
    std::uint32_t sum = 0;
    for (std::uint32_t symbol = 0; symbol < symbols; ++symbol)
    {
        distribution[symbol] = (scale * sum) >> (31 - kSymbolLengthShift);
        sum += counts[symbol];
    }
    if (model.tableSize != 0)
    {
        // table[s] is the last symbol whose share begins below slice s (0 for slice 0), up to
        // the guard entries past the last slice.
        std::uint32_t* table = model.table.data();
        std::uint32_t slice = 0;
        for (std::uint32_t symbol = 1; symbol < symbols; ++symbol)
        {
            const std::uint32_t first = distribution[symbol] >> model.tableShift;
            while (slice < first)
                table[++slice] = symbol - 1;
        }
        table[0] = 0;
        while (slice <= model.tableSize)
            table[++slice] = symbols - 1;
    }
    // Updates grow rarer as the model settles, up to a cycle of eight times the alphabet.
    model.updateCycle = (5 * model.updateCycle) >> 2;
    model.updateCycle = std::min(model.updateCycle, (symbols + 6) << 3);
    model.symbolsUntilUpdate = model.updateCycle;
}

void updateBitModel(BitModel& model)
{
    model.count += model.updateCycle;
    if (model.count > kBitMaxCount)
    {
        model.count = (model.count + 1) >> 1;
        model.zeroCount = (model.zeroCount + 1) >> 1;
        if (model.zeroCount == model.count)
            ++model.count;
    }
    const std::uint32_t scale = 0x80000000u / model.count;
    model.zeroProbability = (model.zeroCount * scale) >> (31 - kBitLengthShift);
    model.updateCycle = std::min((5 * model.updateCycle) >> 2, 64u);
    model.bitsUntilUpdate = model.updateCycle;
}

void startDecoder(ArithmeticDecoder& decoder, const std::uint8_t* begin, const std::uint8_t* end)
{
    decoder.next = begin;
    decoder.end = end;
    decoder.overrun = false;
    decoder.length = 0xFFFFFFFFu;
    decoder.value = 0;
    for (int i = 0; i < 4; ++i)
    {
        std::uint32_t byte = 0;
        if (decoder.next < decoder.end)
            byte = *decoder.next++;
        else
            decoder.overrun = true;
        decoder.value = (decoder.value << 8) | byte;
    }
}
