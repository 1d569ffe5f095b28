/*
 * Turns a terrain grid into text and reads such text back. The writer builds the whole file as one
 * string; the reader loads the file into memory, cuts it into lines as it goes and checks them
 * before use, so a caller gets a complete grid or an exception. Both sides share the format line
 * and the order of the seven layout values, so a change to either has to be made in writer and
 * reader together.
 */
#include "tiles/terrain_file.hpp"

#include "io/input_bytes.hpp"
#include "io/text_values.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace
{

constexpr std::string_view kFormatLine = "halvane-terrain 1";

// The words of `line` split at blanks.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    // The words are views into the text behind `line`, which has to outlive them. A run of blanks
    // gives no empty word: " 12  7" gives "12" (start 1, end 3), then "7" (start 5, end 6, the
    // line's size). Tabs do not split.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size())
    {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find(' ', start);
        end = end == std::string_view::npos ? line.size() : end;
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

} // namespace

std::string formatTerrainFile(const TerrainGrid& grid)
{
    std::string text(kFormatLine);
    text += '\n';
    text += formatNumber(grid.originX) + ' ' + formatNumber(grid.originY) + ' ' +
            formatNumber(grid.cellSide) + ' ' + std::to_string(grid.countX) + ' ' +
            std::to_string(grid.countY) + ' ' + formatNumber(grid.baseHeight) + ' ' +
            formatNumber(grid.roofLift) + '\n';
    for (const double height : grid.heights)
    {
        text += formatNumber(height);
        text += '\n';
    }
    return text;
}

TerrainGrid readTerrainFile(const std::filesystem::path& path)
{
    const std::string text = readInputBytes(path);
    std::string_view rest = text;
    long lineNumber = 0;
    // A line counts only with its newline, so a file cut inside its last height, "12.5" down to
    // "12", is refused instead of read as another number. The count goes up first, so an error
    // names the line that was wanted.
    auto nextLine = [&]() -> std::string_view
    {
        ++lineNumber;
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            throw InputError{path.string(), lineNumber, "ends before the terrain is whole"};
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return line;
    };
    auto fail = [&](const std::string& why) { return InputError{path.string(), lineNumber, why}; };
    if (nextLine() != kFormatLine)
        throw fail("is not a terrain file of this version");
    const std::vector<std::string_view> words = wordsOf(nextLine());
    if (words.size() != 7)
        throw fail("holds no terrain layout (seven numbers)");
    TerrainGrid grid;
    const std::optional<double> originX = parseNumber(words[0]);
    const std::optional<double> originY = parseNumber(words[1]);
    const std::optional<double> cellSide = parseNumber(words[2]);
    const std::optional<int> countX = parseWholeNumber(words[3]);
    const std::optional<int> countY = parseWholeNumber(words[4]);
    const std::optional<double> baseHeight = parseNumber(words[5]);
    const std::optional<double> roofLift = parseNumber(words[6]);
    // The tests for empty values come before the values are used. Writing !(x > 0) instead of x <=
    // 0 turns down a NaN cell side too.
    if (!originX || !originY || !cellSide || !(*cellSide > 0.0) || !countX || !countY ||
        *countX < 1 || *countY < 1 || !baseHeight || !roofLift)
        throw fail("holds no terrain layout (seven numbers)");
    grid.originX = *originX;
    grid.originY = *originY;
    grid.cellSide = *cellSide;
    grid.countX = *countX;
    grid.countY = *countY;
    grid.baseHeight = *baseHeight;
    grid.roofLift = *roofLift;
    // Widened before the product: 50000 x 50000 cells would overflow a 32-bit int.
    const std::size_t cells =
        static_cast<std::size_t>(grid.countX) * static_cast<std::size_t>(grid.countY);
    grid.heights.reserve(cells);
    for (std::size_t c = 0; c < cells; ++c)
    {
        const std::optional<double> height = parseNumber(nextLine());
        if (!height)
            throw fail("is no height");
        grid.heights.push_back(*height);
    }
    // Even one blank line after the last height is refused.
    if (!rest.empty())
        throw fail("holds more heights than its layout");
    return grid;
}
