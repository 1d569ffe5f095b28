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
    if (symbols > 16)
    {
        // The smallest power of two no less than a quarter of the alphabet, at least 8.
        unsigned tableBits = 3;
        while (symbols > (1u << (tableBits + 2)))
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
    model.totalCount += model.updateCycle;
    if (model.totalCount > kSymbolMaxCount)
    {
        model.totalCount = 0;
        for (std::uint32_t& count : model.counts)
        {
            count = (count + 1) >> 1;
            model.totalCount += count;
        }
    }
    // Cumulative frequencies, scaled so that the total becomes 2^15.
    const std::uint32_t scale = 0x80000000u / model.totalCount;
    std::uint32_t sum = 0;
    if (model.table.empty())
    {
        for (std::uint32_t symbol = 0; symbol < model.symbols; ++symbol)
        {
            model.distribution[symbol] = (scale * sum) >> (31 - kSymbolLengthShift);
            sum += model.counts[symbol];
        }
    }
    else
    {
        // table[s] is the last symbol whose share begins at or below slice s.
        std::uint32_t slice = 0;
        for (std::uint32_t symbol = 0; symbol < model.symbols; ++symbol)
        {
            model.distribution[symbol] = (scale * sum) >> (31 - kSymbolLengthShift);
            sum += model.counts[symbol];
            const std::uint32_t first = model.distribution[symbol] >> model.tableShift;
            while (slice < first)
                model.table[++slice] = symbol - 1;
        }
        model.table[0] = 0;
        while (slice <= model.tableSize)
            model.table[++slice] = model.symbols - 1;
    }
    // Updates grow rarer as the model settles, up to a cycle of eight times the alphabet.
    model.updateCycle = (5 * model.updateCycle) >> 2;
    model.updateCycle = std::min(model.updateCycle, (model.symbols + 6) << 3);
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
