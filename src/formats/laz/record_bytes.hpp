#pragma once

// Little-endian loads and stores of the fields of a LAS point record, and the 32-bit integer
// arithmetic of the LAZ coders, which wraps around.

#include <algorithm>
#include <cstdint>

inline std::uint16_t load16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t load32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline std::uint64_t load64(const std::uint8_t* at)
{
    return static_cast<std::uint64_t>(load32(at)) |
           (static_cast<std::uint64_t>(load32(at + 4)) << 32);
}

inline void store16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void store32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void store64(std::uint8_t* at, std::uint64_t value)
{
    store32(at, static_cast<std::uint32_t>(value));
    store32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::int32_t asSigned(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

// Sums and products that wrap around 32 bits, as the coders' arithmetic does.
inline std::int32_t wrappingAdd(std::int32_t a, std::int32_t b)
{
    return asSigned(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t wrappingMultiply(std::int32_t a, std::int32_t b)
{
    return asSigned(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// A predicted colour byte: `value` held within 0 to 255.
inline std::uint8_t clampByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}
