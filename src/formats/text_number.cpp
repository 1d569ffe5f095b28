#include "formats/text_number.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace text_number
{

bool scanOtherNumber(const char*& at, const char* end, double& value)
{
    // from_chars takes a minus sign but not a plus sign.
    const char* first = at;
    if (*first == '+')
    {
        ++first;
        if (first == end || *first == '+' || *first == '-')
            return false;
    }
    auto [stop, error] = std::from_chars(first, end, value);
    bool plain =
        error == std::errc() &&
        (stop == end || !(std::isalnum(static_cast<unsigned char>(*stop)) || *stop == '.'));
    if (error == std::errc::result_out_of_range || !plain)
    {
        // Rare forms (hexadecimal, out of range, digits running into letters): let strtod decide
        // on a bounded copy, as scanf would.
        char token[128];
        std::size_t length = 0;
        const char* scan = at;
        while (scan < end && !isTextSpace(*scan) && length + 1 < sizeof token)
            token[length++] = *scan++;
        token[length] = '\0';
        char* parsedEnd = nullptr;
        errno = 0;
        double parsed = std::strtod(token, &parsedEnd);
        if (parsedEnd == token)
            return false;
        value = parsed;
        at += parsedEnd - token;
        return true;
    }
    at = stop;
    return true;
}

} // namespace text_number
