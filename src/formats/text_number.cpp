#include "formats/text_number.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

bool scanTextNumber(const char*& at, const char* end, double& value)
{
    while (at < end && isTextSpace(*at))
        ++at;
    if (at == end)
        return false;
    // from_chars takes a minus sign but not a plus sign.
    const char* first = at;
    if (*first == '+')
    {
        ++first;
        if (first == end || *first == '+' || *first == '-')
            return false;
    }
    auto [stop, error] = std::from_chars(first, end, value);
    const bool hexadecimal = error == std::errc() && stop < end && (*stop == 'x' || *stop == 'X');
    if (error == std::errc() && !hexadecimal)
    {
        at = stop;
        return true;
    }
    if (error == std::errc::invalid_argument)
        return false;
    // Hexadecimal or out of range: strtod decides on a bounded copy, as scanf would.
    char token[128];
    std::size_t length = 0;
    for (const char* scan = at; scan < end && !isTextSpace(*scan) && length + 1 < sizeof token;)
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
