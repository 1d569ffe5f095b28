#include "cloud/point_cloud.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

constexpr std::string_view kGroundWord = "ground";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kBlockSize = std::size_t{4} << 20;

// The white space that scanf's conversions skip.
constexpr bool isSpace(char c)
{
    // '\t', '\n', '\v', '\f' and '\r' are the codes 9 .. 13.
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

// 10^0 .. 10^22, every one exactly representable as a double.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The plain form [-]digits[.digits] with at most 2^53 as its digit string and at most 22 digits
// after the point: the digit string and the power of ten are both exact doubles, so one division
// gives the correctly rounded value, the same double from_chars gives. False (with `at`
// unchanged) for any other form, including a number running into a letter or a second point.
inline bool scanPlainDecimal(const char*& at, const char* end, double& value)
{
    const char* scan = at;
    const bool negative = scan < end && *scan == '-';
    if (negative)
        ++scan;
    // More than 18 digits are refused after the loops; the unsigned sum may wrap before that,
    // but is then not used.
    std::uint64_t digits = 0;
    const char* integerStart = scan;
    while (scan < end && isDigit(*scan))
    {
        digits = digits * 10 + static_cast<std::uint64_t>(*scan - '0');
        ++scan;
    }
    auto digitCount = scan - integerStart;
    std::ptrdiff_t fractionDigits = 0;
    if (scan < end && *scan == '.')
    {
        ++scan;
        const char* fractionStart = scan;
        while (scan < end && isDigit(*scan))
        {
            digits = digits * 10 + static_cast<std::uint64_t>(*scan - '0');
            ++scan;
        }
        fractionDigits = scan - fractionStart;
        digitCount += fractionDigits;
    }
    if (digitCount > 18)
        return false;
    if (digitCount == 0 || fractionDigits > 22 || digits > (std::uint64_t{1} << 53))
        return false;
    if (scan < end && !isSpace(*scan) &&
        (std::isalnum(static_cast<unsigned char>(*scan)) || *scan == '.'))
        return false;
    const double magnitude =
        static_cast<double>(digits) / kPowersOfTen[static_cast<std::size_t>(fractionDigits)];
    value = negative ? -magnitude : magnitude;
    at = scan;
    return true;
}

// scanDouble for everything but the plain decimal form, kept out of line.
[[gnu::noinline]] bool scanOtherNumber(const char*& at, const char* end, double& value)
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
        while (scan < end && !isSpace(*scan) && length + 1 < sizeof token)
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

// Reads one number the way "%lf" does: leading white space skipped, an optional sign, then the
// longest decimal (or hexadecimal, inf, nan) prefix. Advances `at` past it; false when none.
inline bool scanDouble(const char*& at, const char* end, double& value)
{
    while (at < end && isSpace(*at))
        ++at;
    if (at == end)
        return false;
    if (scanPlainDecimal(at, end, value))
        return true;
    return scanOtherNumber(at, end, value);
}

constexpr bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// For a ground line, "#", spaces or tabs, "ground", one space or tab: the position after these,
// where the number's conversion starts (it skips any further white space). Null for any other
// comment line.
const char* groundValueStart(std::string_view line)
{
    std::size_t at = 1; // past the '#'
    if (at == line.size() || !isSpaceOrTab(line[at]))
        return nullptr;
    while (at < line.size() && isSpaceOrTab(line[at]))
        ++at;
    if (line.substr(at, kGroundWord.size()) != kGroundWord)
        return nullptr;
    at += kGroundWord.size();
    if (at == line.size() || !isSpaceOrTab(line[at]))
        return nullptr;
    return line.data() + at + 1;
}

bool isBlank(std::string_view line)
{
    for (char c : line)
        if (!isSpace(c))
            return false;
    return true;
}

// Parses complete lines into the cloud; keeps the line count across blocks.
struct LineParser
{
    PointCloud& cloud;
    ReadReport report;
    long lineNumber = 0;
    // Set when a ground line holds a value that is not a finite number.
    long badGroundLine = 0;
    bool atFileStart = true; // no text parsed yet: a byte-order mark may come first

    // A line starting with '#'; kept out of line, as such lines are rare.
    [[gnu::noinline]] void parseCommentLine(std::string_view line)
    {
        const char* at = groundValueStart(line);
        if (at == nullptr)
            return;
        double ground = 0.0;
        if (!scanDouble(at, line.data() + line.size(), ground))
            return; // no number: the height keeps its value
        if (!std::isfinite(ground))
        {
            badGroundLine = lineNumber;
            return;
        }
        cloud.groundHeight = ground;
        report.hasGround = true;
        badGroundLine = 0;
    }

    void parseLine(std::string_view line)
    {
        ++lineNumber;
        if (!line.empty() && line.front() == '#')
        {
            parseCommentLine(line);
            return;
        }
        double v[6];
        const char* at = line.data();
        const char* end = line.data() + line.size();
        int count = 0;
        while (count < 6 && scanDouble(at, end, v[count]) && std::isfinite(v[count]))
            ++count;
        if (count < 6)
        {
            if (count == 0 && isBlank(line))
                return;
            if (report.skippedLines++ == 0)
                report.firstSkippedLine = lineNumber;
            return;
        }
        Vector3 p{v[0], v[1], v[2]};
        cloud.points.push_back(p);
        cloud.normals.push_back({v[3], v[4], v[5]});
        extendBounds(cloud, p);
    }

    // Parses every complete line of `text`; returns the length of the unfinished tail.
    std::size_t parseLines(std::string_view text, bool atEnd)
    {
        std::size_t start = 0;
        if (atFileStart)
        {
            // The first block holds the whole file or far more than three bytes.
            atFileStart = false;
            if (text.starts_with(kByteOrderMark))
                start = kByteOrderMark.size();
        }
        for (;;)
        {
            const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
            if (found == nullptr)
                break;
            std::size_t stop =
                static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
            parseLine(text.substr(start, stop - start));
            start = stop + 1;
        }
        if (atEnd && start < text.size())
        {
            parseLine(text.substr(start));
            start = text.size();
        }
        return text.size() - start;
    }
};

void resetCloud(PointCloud& cloud)
{
    cloud.boundsMin = {1e10, 1e10, 1e10};
    cloud.boundsMax = {-1e10, -1e10, -1e10};
    cloud.points.clear();
    cloud.normals.clear();
}

void finish(const LineParser& parser, const std::string& file)
{
    if (parser.badGroundLine != 0)
        throw InputError{file, parser.badGroundLine, "the ground height is not a finite number"};
    if (parser.cloud.points.size() >
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw InputError{file, 0, "more points than a 32-bit index can address"};
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

ReadReport readPointCloud(PointCloud& cloud, const std::filesystem::path& path,
                          const Progress& progress)
{
    const std::string file = path.string();
    resetCloud(cloud);
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw InputError{file, 0, std::string("cannot open: ") + std::strerror(errno)};

    // Reserve for the usual line length of about 32 characters; growth covers the rest.
    std::error_code sizeError;
    std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    if (!sizeError)
    {
        std::size_t expected = static_cast<std::size_t>(size / 32);
        cloud.points.reserve(expected);
        cloud.normals.reserve(expected);
    }

    LineParser parser{cloud, {}, 0, 0, true};
    std::string buffer(kBlockSize, '\0');
    std::size_t filled = 0;
    std::uintmax_t consumed = 0;
    for (;;)
    {
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2); // a line longer than the whole block
        std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, in.get());
        if (got == 0 && std::ferror(in.get()))
            throw InputError{file, parser.lineNumber + 1,
                             std::string("read failed: ") + std::strerror(errno)};
        bool atEnd = got == 0;
        filled += got;
        consumed += got;
        if (!sizeError && size > 0)
            reportProgress(progress, static_cast<double>(consumed) / static_cast<double>(size));
        std::size_t tail = parser.parseLines(std::string_view(buffer.data(), filled), atEnd);
        if (atEnd)
            break;
        std::memmove(buffer.data(), buffer.data() + filled - tail, tail);
        filled = tail;
    }
    finish(parser, file);
    return parser.report;
}

ReadReport readPointCloudText(PointCloud& cloud, std::string_view text)
{
    resetCloud(cloud);
    LineParser parser{cloud, {}, 0, 0, true};
    parser.parseLines(text, true);
    finish(parser, "<text>");
    return parser.report;
}
