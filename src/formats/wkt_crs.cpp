#include "formats/wkt_crs.hpp"

#include "formats/length_unit.hpp"
#include "io/text_values.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace
{

// A WKT element: KEYWORD[value, ..., CHILD[...], ...]. The values are its quoted texts (unquoted)
// and bare words and numbers, in order; the children its nested elements, in order.
struct WktNode
{
    std::string keyword; // upper case
    std::vector<std::string> values;
    std::vector<WktNode> children;
};

// Nesting deeper than this is refused: real systems nest about six levels.
constexpr int kMaxWktDepth = 64;

// A recursive-descent reader of WKT text; either bracket pair is accepted.
struct WktParser
{
    std::string_view text;
    std::size_t at = 0;

    void skipBlanks()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }

    bool isWordCharacter(char c) const
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' ||
               c == '+';
    }

    std::string word()
    {
        const std::size_t start = at;
        while (at < text.size() && isWordCharacter(text[at]))
            ++at;
        return std::string(text.substr(start, at - start));
    }

    // A quoted text at `at` (a doubled quote stands for one). False when it is not closed.
    bool quoted(std::string& out)
    {
        ++at; // the opening quote
        while (at < text.size())
        {
            const char c = text[at++];
            if (c != '"')
            {
                out += c;
                continue;
            }
            if (at < text.size() && text[at] == '"')
            {
                out += '"';
                ++at;
                continue;
            }
            return true;
        }
        return false;
    }

    // An element at `at`: its keyword, then its bracketed list.
    bool node(WktNode& out, int depth)
    {
        if (depth > kMaxWktDepth)
            return false;
        skipBlanks();
        out.keyword = word();
        if (out.keyword.empty())
            return false;
        std::transform(out.keyword.begin(), out.keyword.end(), out.keyword.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        skipBlanks();
        if (at >= text.size() || (text[at] != '[' && text[at] != '('))
            return false;
        const char close = text[at] == '[' ? ']' : ')';
        ++at;
        for (;;)
        {
            skipBlanks();
            if (at >= text.size())
                return false;
            if (text[at] == '"')
            {
                std::string value;
                if (!quoted(value))
                    return false;
                out.values.push_back(std::move(value));
            }
            else
            {
                const std::size_t start = at;
                std::string value = word();
                skipBlanks();
                if (at < text.size() && (text[at] == '[' || text[at] == '('))
                {
                    at = start;
                    WktNode child;
                    if (!node(child, depth + 1))
                        return false;
                    out.children.push_back(std::move(child));
                }
                else if (!value.empty())
                    out.values.push_back(std::move(value));
                else if (at >= text.size() || text[at] != close)
                    return false;
            }
            skipBlanks();
            if (at >= text.size())
                return false;
            if (text[at] == ',')
            {
                ++at;
                continue;
            }
            if (text[at] == close)
            {
                ++at;
                return true;
            }
            return false;
        }
    }
};

bool isOneOf(const std::string& keyword, std::initializer_list<const char*> keywords)
{
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const char* k) { return keyword == k; });
}

bool isProjected(const WktNode& node)
{
    return isOneOf(node.keyword, {"PROJCS", "PROJCRS", "PROJECTEDCRS"});
}

bool isHorizontal(const WktNode& node)
{
    return isProjected(node) || isOneOf(node.keyword, {"GEOGCS", "GEOCCS", "GEOGCRS",
                                                       "GEOGRAPHICCRS", "GEODCRS", "GEODETICCRS"});
}

bool isVertical(const WktNode& node)
{
    return isOneOf(node.keyword, {"VERT_CS", "VERTCS", "VERTCRS", "VERTICALCRS"});
}

bool isCompound(const WktNode& node)
{
    return isOneOf(node.keyword, {"COMPD_CS", "COMPOUNDCRS"});
}

// The EPSG code of `node`'s own AUTHORITY or ID child; 0 when it has none.
int epsgOf(const WktNode& node)
{
    for (const WktNode& child : node.children)
    {
        if (!isOneOf(child.keyword, {"AUTHORITY", "ID"}) || child.values.size() < 2)
            continue;
        std::string authority = child.values[0];
        std::transform(authority.begin(), authority.end(), authority.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (authority != "EPSG")
            continue;
        const std::optional<int> code = parseWholeNumber(child.values[1]);
        if (code && *code > 0)
            return *code;
    }
    return 0;
}

// The length in metres of `node`'s own unit child (a LENGTHUNIT, or a UNIT when `plainUnit`); 0
// when it has none.
double unitLengthOf(const WktNode& node, bool plainUnit)
{
    for (const WktNode& child : node.children)
    {
        const bool unit = child.keyword == "LENGTHUNIT" || (plainUnit && child.keyword == "UNIT");
        if (unit && child.values.size() >= 2)
            if (const std::optional<double> metres = parseNumber(child.values[1]))
                return *metres;
    }
    return 0.0;
}

// The horizontal unit of a horizontal system: its own unit child, else that of its first axis
// (WKT 2 may give the unit per axis). A geographic system's units are angles: it has none.
double horizontalUnitOf(const WktNode& node)
{
    const bool plainUnit = isProjected(node) || node.keyword == "GEOCCS";
    if (const double metres = unitLengthOf(node, plainUnit); metres > 0.0)
        return metres;
    for (const WktNode& child : node.children)
        if (child.keyword == "AXIS")
            return unitLengthOf(child, plainUnit);
    return 0.0;
}

const WktNode* firstChild(const WktNode& node, bool (*is)(const WktNode&))
{
    for (const WktNode& child : node.children)
        if (is(child))
            return &child;
    return nullptr;
}

std::string trimmedWkt(std::string_view wkt)
{
    std::size_t end = wkt.size();
    while (end > 0 &&
           (wkt[end - 1] == '\0' || std::isspace(static_cast<unsigned char>(wkt[end - 1]))))
        --end;
    // A byte-order mark, as some editors save a .prj file.
    std::size_t start = wkt.substr(0, end).starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (start < end && std::isspace(static_cast<unsigned char>(wkt[start])))
        ++start;
    return std::string(wkt.substr(start, end - start));
}

} // namespace

CoordinateSystem wktCoordinateSystem(std::string_view wkt)
{
    const std::string text = trimmedWkt(wkt);
    WktParser parser{text};
    WktNode root;
    if (text.empty() || !parser.node(root, 0))
        return {};
    parser.skipBlanks();
    if (parser.at != text.size())
        return {};
    // A bound system is its source system with a transformation: the source is what it is.
    const WktNode* outer = &root;
    if (root.keyword == "BOUNDCRS")
    {
        const WktNode* source = nullptr;
        for (const WktNode& child : root.children)
            if (child.keyword == "SOURCECRS" && !child.children.empty())
                source = &child.children.front();
        if (!source)
            return {};
        outer = source;
    }
    const WktNode* horizontal = isHorizontal(*outer) ? outer
                                : isCompound(*outer) ? firstChild(*outer, isHorizontal)
                                                     : nullptr;
    const WktNode* vertical = isVertical(*outer)   ? outer
                              : isCompound(*outer) ? firstChild(*outer, isVertical)
                                                   : nullptr;
    // Some writers nest the vertical system inside the projected one.
    if (!vertical && horizontal)
        vertical = firstChild(*horizontal, isVertical);
    if (!horizontal && !vertical)
        return {};

    CoordinateSystem crs;
    crs.wkt = text;
    crs.name = outer->values.empty() ? std::string() : outer->values.front();
    crs.epsg = epsgOf(*outer);
    if (crs.epsg == 0 && horizontal && horizontal != outer)
        crs.epsg = epsgOf(*horizontal);
    if (vertical && vertical != outer)
        crs.verticalEpsg = epsgOf(*vertical);
    else if (vertical)
    {
        crs.verticalEpsg = crs.epsg;
        crs.epsg = 0;
    }
    if (horizontal)
        setLengthUnit(crs, horizontalUnitOf(*horizontal));
    return crs;
}
