/*
 * Carries the output shift from text to a choice, from the choice and the input's bounds to one
 * vector, and from that vector back to text. Parsing needs no bounds, so an automatic shift stays
 * open until resolveOffset gets them. Bad text yields an empty optional, whereas unusable bounds
 * yield a zero shift without any error.
 */
#include "mesh/output_offset.hpp"

#include "io/text_values.hpp"

#include <cmath>
#include <cstddef>

namespace
{

// One finite number filling `text` completely, a plus sign before it allowed.
std::optional<double> offsetNumber(std::string_view text)
{
    // parseNumber takes no plus sign; a second sign after it stays refused
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    return parseNumber(text);
}

double roundedDown(double value)
{
    // floor goes down for negative values too, so the result never lies above the value: 1234.5
    // gives 1000, -250 gives -1000.
    return std::floor(value / kAutoOffsetStep) * kAutoOffsetStep;
}

void appendShortest(std::string& out, double value)
{
    // + 0.0 writes a negative zero as "0"
    out += formatNumber(value + 0.0);
}

} // namespace

std::optional<OffsetChoice> parseOffset(std::string_view text)
{
    if (text == "none")
        return OffsetChoice{OffsetMode::None, {}};
    if (text == "auto")
        return OffsetChoice{OffsetMode::Auto, {}};

    const std::size_t first = text.find(',');
    // A missing first comma makes the second npos as well, so the next test refuses any text
    // without exactly two commas.
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos || text.find(',', second + 1) != std::string_view::npos)
        return std::nullopt;
    const std::optional<double> x = offsetNumber(text.substr(0, first));
    // For "1,-2,3" the commas stand at 1 and 4, so this takes two characters from position 2,
    // "-2".
    const std::optional<double> y = offsetNumber(text.substr(first + 1, second - first - 1));
    const std::optional<double> z = offsetNumber(text.substr(second + 1));
    if (!x || !y || !z)
        return std::nullopt;
    return OffsetChoice{OffsetMode::Fixed, {*x, *y, *z}};
}

Vector3 resolveOffset(const OffsetChoice& choice, const Vector3& boundsMin,
                      const Vector3& boundsMax)
{
    switch (choice.mode)
    {
    case OffsetMode::None:
        return {};
    case OffsetMode::Fixed:
        return choice.value;
    case OffsetMode::Auto:
        break;
    }
    // z is not tested, since the automatic shift never uses it.
    const bool holdsPoints = std::isfinite(boundsMin.x) && std::isfinite(boundsMin.y) &&
                             std::isfinite(boundsMax.x) && std::isfinite(boundsMax.y) &&
                             boundsMin.x <= boundsMax.x && boundsMin.y <= boundsMax.y;
    if (!holdsPoints)
        return {};
    return {roundedDown(boundsMin.x), roundedDown(boundsMin.y), 0.0};
}

std::string formatOffset(const Vector3& offset)
{
    std::string out;
    appendShortest(out, offset.x);
    out += ' ';
    appendShortest(out, offset.y);
    out += ' ';
    appendShortest(out, offset.z);
    return out;
}
