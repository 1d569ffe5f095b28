/*
 * Turns text into points in one forward pass, line by line, with files loaded first and then
 * parsed by the same loop as text in memory.
 */
#include "formats/xyz_reader.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/text_number.hpp"
#include "io/input_bytes.hpp"

#include <cmath>
#include <cstring>

namespace
{

bool isBlank(const char* at, const char* end)
{
    for (; at < end; ++at)
        if (!isTextSpace(*at))
            return false;
    return true;
}

void parseLine(RawPoints& points, const char* at, const char* end, long lineNumber)
{
    if (at < end && *at == '#')
        return;
    double v[3];
    int count = 0;
    const char* scan = at;
    // Stops at the first value that fails to scan or is not finite: "1 2 x" leaves count at 2, so
    // the line is skipped.
    while (count < 3 && scanTextNumber(scan, end, v[count]) && std::isfinite(v[count]))
        ++count;
    if (count == 3)
    {
        points.positions.push_back({v[0], v[1], v[2]});
        return;
    }
    if (count == 0 && isBlank(at, end))
        return;
    if (points.skippedPoints++ == 0)
        points.firstSkippedLine = lineNumber;
}

} // namespace

void readXyzText(RawPoints& points, std::string_view text)
{
    points = RawPoints{};
    // Guesses 24 bytes a line, so 2400 bytes reserve 100 points; shorter lines make the vector
    // grow.
    points.positions.reserve(text.size() / 24);
    const char* at = text.data();
    const char* end = text.data() + text.size();
    long lineNumber = 0;
    while (at < end)
    {
        const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        const char* stop = found ? static_cast<const char*>(found) : end;
        parseLine(points, at, stop, ++lineNumber);
        // Without a final newline, stop is already the end, and one more step would pass it.
        at = stop + (found ? 1 : 0);
    }
    points.positions.shrink_to_fit();
}

void readXyz(RawPoints& points, const std::filesystem::path& path)
{
    readXyzText(points, readInputBytes(path));
}
