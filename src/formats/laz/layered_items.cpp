#include "formats/laz/layered_items.hpp"

// A stand-in until the layered items are written: every layered chunk is refused.
void decodeLayeredChunk(const LazItems&, const std::uint8_t*, const std::uint8_t*, std::size_t,
                        std::uint8_t*, std::size_t, const std::string& file, std::size_t)
{
    throw InputError{file, 0, "point formats 6 to 10 are not supported yet"};
}
