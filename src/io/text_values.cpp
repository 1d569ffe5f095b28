/*
 * Trims text and converts between text and numbers with the charconv functions, which ignore the
 * locale. The parsers report bad input as an empty optional instead of throwing.
 */
#include "io/text_values.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For " 7\t" the first and last kept positions are both 1, so the length is 1.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<double> parseNumber(std::string_view text)
{
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so "1.5x" is caught by the
    // end check; "inf" and "nan" parse without error and are caught by isfinite.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> parseWholeNumber(std::string_view text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string formatNumber(double value)
{
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error; // 32 characters hold any double
    return std::string(text, end);
}
