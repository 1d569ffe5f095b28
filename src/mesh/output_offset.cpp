/*
 * Turns the text of an offset option into a choice, the choice and the input's bounds into a
 * concrete shift, and a shift into text. Parsing settles only the mode, because Auto needs bounds
 * that resolveOffset receives later. Numbers are read and written with from_chars and to_chars, so
 * the locale has no influence on them.
 */
#include "mesh/output_offset.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace
{

// One finite number filling `text` completely.
std::optional<double> parseNumber(std::string_view text)
{
    // from_chars takes no plus sign; a second sign after it stays refused
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and accepts "inf" and "nan", hence the
    // checks of the end and of finiteness: "12m" gives nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

double roundedDown(double value)
{
    // floor goes towards minus infinity, so 1234 gives 1000 and -250 gives -1000, not 0.
    return std::floor(value / kAutoOffsetStep) * kAutoOffsetStep;
}

void appendShortest(std::string& out, double value)
{
    char buffer[32];
    // + 0.0 writes a negative zero as "0"
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value + 0.0);
    (void)error; // 32 characters hold any double's shortest form
    out.append(buffer, end);
}

} // namespace

std::optional<OffsetChoice> parseOffset(std::string_view text)
{
    if (text == "none")
        return OffsetChoice{OffsetMode::None, {}};
    if (text == "auto")
        return OffsetChoice{OffsetMode::Auto, {}};

    const std::size_t first = text.find(',');
    // Without a first comma this is npos as well, so the next test refuses too few commas as well
    // as too many.
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos || text.find(',', second + 1) != std::string_view::npos)
        return std::nullopt;
    const std::optional<double> x = parseNumber(text.substr(0, first));
    // For "10,20,30" the commas are at 2 and 5, so this takes 2 characters from position 3.
    const std::optional<double> y = parseNumber(text.substr(first + 1, second - first - 1));
    const std::optional<double> z = parseNumber(text.substr(second + 1));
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
    // z is not tested, as the automatic shift leaves it at 0.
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
