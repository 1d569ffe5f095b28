/*
 * Parses INI text in one forward pass: each turn of the loop cuts a line off the front, and the
 * current section name carries over from line to line and is copied into each entry. Reading a
 * file loads all of it before parsing.
 */
#include "app/ini_file.hpp"

#include <cctype>
#include <fstream>
#include <iterator>

namespace
{

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text)
{
    // std::isspace is undefined for negative values, which bytes above 0x7F can be as plain char,
    // hence the cast.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<IniEntry> parseIni(std::string_view text)
{
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    std::vector<IniEntry> entries;
    std::string section;
    while (!text.empty())
    {
        const std::size_t stop = text.find('\n');
        const std::string_view line = trim(text.substr(0, stop));
        // Without the npos case, a last line lacking its '\n' would give stop + 1 == 0, remove
        // nothing and loop forever.
        text.remove_prefix(stop == std::string_view::npos ? text.size() : stop + 1);

        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[')
        {
            // A section line without its ']' is ignored, and the section goes on.
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos)
                section = line.substr(1, close - 1);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // `a = b=c` gives key `a` and value `b=c`; `=x` gives an empty key.
        entries.push_back({section, std::string(trim(line.substr(0, equals))),
                           std::string(trim(line.substr(equals + 1)))});
    }
    return entries;
}

std::vector<IniEntry> readIniFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return {};
    return parseIni(text);
}
