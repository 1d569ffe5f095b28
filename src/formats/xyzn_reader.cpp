// The xyzn reader: the line parser (points, the ground line, notes and lines that are no point),
// reading the file in rounds of slices on the threads, and joining the slices' counts and
// messages in file order. The slices parse straight into the cloud with the same parser the
// whole-file path uses, and the join must report what that path reports, line for line, so the
// three stay in one file.

#include "formats/xyzn_reader.hpp"

#include "formats/text_number.hpp"
#include "io/errors.hpp"
#include "parallel/huge_pages.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/thread_limit.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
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
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::string_view kGroundWord = "ground";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kBlockSize = std::size_t{4} << 20;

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
        if (!isTextSpace(c))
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
    bool atFileStart = true;       // no text parsed yet: a byte-order mark may come first
    const char* textEnd = nullptr; // the end of the text being parsed, for eight-byte loads
    // Where set, points and normals are written here, one after the other, rather than appended
    // to the cloud, which then keeps only the bounds.
    Vector3* points = nullptr;
    Vector3* normals = nullptr;
    std::size_t written = 0;

    // A line starting with '#'; kept out of line, as such lines are rare.
    [[gnu::noinline]] void parseCommentLine(std::string_view line)
    {
        const char* at = groundValueStart(line);
        if (at == nullptr)
            return;
        double ground = 0.0;
        if (!scanTextNumber(at, line.data() + line.size(), textEnd, ground))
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
        while (count < 6 && scanTextNumber(at, end, textEnd, v[count]) && std::isfinite(v[count]))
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
        if (points != nullptr)
        {
            points[written] = p;
            normals[written] = {v[3], v[4], v[5]};
            ++written;
        }
        else
        {
            cloud.points.push_back(p);
            cloud.normals.push_back({v[3], v[4], v[5]});
        }
        extendBounds(cloud, p);
    }

    // Parses every complete line of `text`; returns the length of the unfinished tail.
    std::size_t parseLines(std::string_view text, bool atEnd)
    {
        textEnd = text.data() + text.size();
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

// The lines of the file that start in one slice of it, read and parsed alone: its points, its
// bounds, and its line count, skipped lines and ground lines numbered from its own start.
struct TextBlock
{
    std::string text;      // the slice's bytes, and those read on to its last line's end
    std::size_t first = 0; // where the slice's first line starts in `text`
    bool atFileStart = false;
    int readError = 0;          // errno of a failed read
    std::size_t candidates = 0; // lines that may be points: neither blank nor comments
    PointCloud cloud;           // the bounds of the block's points
    LineParser parser{cloud, {}, 0, 0, false};
};

// The reads past a slice's end that finish its last line.
constexpr std::size_t kReadOnBytes = std::size_t{64} << 10;

// Appends the file's bytes from `offset` on to the empty `text`: at least `least` of them, then
// on to the first newline at or after index `least - 1`, or with `toEnd` to the end of the file.
// False on a read error, with its errno in `error`.
bool readOn(int fd, std::string& text, std::uintmax_t offset, std::size_t least, bool toEnd,
            int& error)
{
    for (;;)
    {
        const std::size_t filled = text.size();
        const std::size_t chunk = filled < least ? least - filled : kReadOnBytes;
        text.resize(filled + chunk);
        const ssize_t got =
            ::pread(fd, text.data() + filled, chunk, static_cast<off_t>(offset + filled));
        if (got < 0)
        {
            text.resize(filled);
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        text.resize(filled + static_cast<std::size_t>(got));
        if (got == 0)
            return true; // the end of the file ends the last line too
        if (toEnd || text.size() < least)
            continue;
        const std::size_t search = std::max(filled, least - 1);
        const void* newline = std::memchr(text.data() + search, '\n', text.size() - search);
        if (newline != nullptr)
        {
            text.resize(static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) +
                        1);
            return true;
        }
    }
}

// Reads the lines that start in [begin, end) of the file, through the end of the last of them;
// `last` reads on to the end of the file, however far it has grown. A line starts at the file's
// start or after a newline, so the byte before `begin` is read as well to tell whether one
// starts at `begin`.
void readSlice(int fd, TextBlock& block, std::uintmax_t begin, std::uintmax_t end, bool last)
{
    block.readError = 0;
    block.atFileStart = begin == 0;
    block.first = 0;
    block.text.clear();
    const std::uintmax_t from = begin == 0 ? 0 : begin - 1;
    const std::size_t least = static_cast<std::size_t>(end - from);
    if (!readOn(fd, block.text, from, least, last, block.readError) || begin == 0)
        return;
    // The first line start inside the slice follows the first newline before its last byte.
    const void* newline =
        std::memchr(block.text.data(), '\n', std::min(block.text.size(), least - 1));
    if (newline == nullptr)
        block.text.clear(); // every line here started before the slice
    else
        block.first =
            static_cast<std::size_t>(static_cast<const char*>(newline) - block.text.data()) + 1;
}

// The lines of `text` that the parser could take for points, neither blank nor comment lines:
// at most as many points as it finds there.
std::size_t candidateLines(std::string_view text, bool atFileStart)
{
    std::size_t start = atFileStart && text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    std::size_t count = 0;
    while (start < text.size())
    {
        const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t stop =
            found == nullptr
                ? text.size()
                : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        const std::string_view line = text.substr(start, stop - start);
        if (!(!line.empty() && line.front() == '#') && !isBlank(line))
            ++count;
        start = stop + 1;
    }
    return count;
}

// Parses `block` alone, from a fresh state, its points and normals written from `points` and
// `normals` on (room for block.candidates each).
void parseBlock(TextBlock& block, Vector3* points, Vector3* normals)
{
    resetCloud(block.cloud);
    block.parser.report = {};
    block.parser.lineNumber = 0;
    block.parser.badGroundLine = 0;
    block.parser.atFileStart = block.atFileStart;
    block.parser.points = points;
    block.parser.normals = normals;
    block.parser.written = 0;
    block.parser.parseLines(std::string_view(block.text).substr(block.first), true);
}

// Appends what `block`, parsed alone, found to the state of everything before it, as if one
// parser had read both in turn: bounds by the same strict comparisons, the last ground line and
// the first skipped line at their line numbers in the file. The points are in place already.
void joinBlock(LineParser& whole, const TextBlock& block)
{
    PointCloud& cloud = whole.cloud;
    const LineParser& part = block.parser;
    // Corner by corner: an empty block's inverted bounds then change nothing.
    const Vector3& low = block.cloud.boundsMin;
    const Vector3& high = block.cloud.boundsMax;
    if (low.x < cloud.boundsMin.x)
        cloud.boundsMin.x = low.x;
    if (low.y < cloud.boundsMin.y)
        cloud.boundsMin.y = low.y;
    if (low.z < cloud.boundsMin.z)
        cloud.boundsMin.z = low.z;
    if (high.x > cloud.boundsMax.x)
        cloud.boundsMax.x = high.x;
    if (high.y > cloud.boundsMax.y)
        cloud.boundsMax.y = high.y;
    if (high.z > cloud.boundsMax.z)
        cloud.boundsMax.z = high.z;
    if (part.report.hasGround)
    {
        cloud.groundHeight = block.cloud.groundHeight;
        whole.report.hasGround = true;
        whole.badGroundLine = 0;
    }
    // Set only when the block's last ground line was not finite.
    if (part.badGroundLine != 0)
        whole.badGroundLine = whole.lineNumber + part.badGroundLine;
    if (part.report.skippedLines > 0 && whole.report.skippedLines == 0)
        whole.report.firstSkippedLine = whole.lineNumber + part.report.firstSkippedLine;
    whole.report.skippedLines += part.report.skippedLines;
    whole.lineNumber += part.lineNumber;
}

// Grows `values` to `count`, faulting the new storage in on the threads first when it is
// reserved already, so that the one thread that grows it only clears pages present.
void growTouched(std::vector<Vector3>& values, std::size_t count)
{
    if (count <= values.capacity())
        touchPagesInParallel(values.data() + values.size(),
                             (count - values.size()) * sizeof(Vector3));
    values.resize(count);
}

// The smallest slice a round is cut into, so that handing a slice on costs little next to
// parsing it.
constexpr std::size_t kMinimumBlockSize = std::size_t{64} << 10;

// Reads the regular file `fd` of `size` bytes in rounds of slices: read side by side and their
// lines that may be points counted, then parsed side by side straight into their stretches of
// the cloud; the slices' reports are joined in file order and the stretches closed up where a
// line was no point.
void readInBlocks(LineParser& whole, int fd, const std::string& file, std::uintmax_t size,
                  std::size_t blockBytes, const Progress& progress)
{
    // Slices per round; their buffers are reused from round to round.
    const std::size_t roundBlocks =
        static_cast<std::size_t>(2 * std::max(1, tbb::this_task_arena::max_concurrency()));
    // Two rounds hold their slices' text beside the cloud, which takes its points straight from
    // the parse; a round takes an eighth of the file at most.
    const std::uintmax_t sliceBytes =
        std::clamp(static_cast<std::size_t>(size / (8 * roundBlocks)),
                   std::min(kMinimumBlockSize, blockBytes), blockBytes);
    PointCloud& cloud = whole.cloud;

    // The slices of one round, read and counted, and the stretch of the cloud they parse into.
    struct Round
    {
        std::vector<TextBlock> blocks;
        std::vector<std::size_t> offsets; // of each slice's stretch from `before`
        std::size_t slices = 0;
        std::size_t good = 0;   // the slices before the first that failed to read
        std::size_t before = 0; // where the round's stretch starts in the cloud
        std::uintmax_t end = 0; // the file offset after the round's slices
        bool grown = false;     // the cloud holds the round's stretch
    };
    Round rounds[2];
    for (Round& round : rounds)
    {
        round.blocks.resize(roundBlocks);
        round.offsets.resize(roundBlocks + 1);
    }
    // Reads the slices of the round from `roundBegin` side by side and counts their lines that
    // may be points.
    auto readRound = [&](Round& round, std::uintmax_t roundBegin)
    {
        const std::size_t cut = static_cast<std::size_t>(std::min<std::uintmax_t>(
            roundBlocks, (size - roundBegin + sliceBytes - 1) / sliceBytes));
        round.slices = std::max<std::size_t>(cut, 1);
        round.grown = false;
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, round.slices, 1),
                          [&](const tbb::blocked_range<std::size_t>& range)
                          {
                              for (std::size_t i = range.begin(); i != range.end(); ++i)
                              {
                                  TextBlock& block = round.blocks[i];
                                  const std::uintmax_t from = roundBegin + i * sliceBytes;
                                  const std::uintmax_t to = std::min(size, from + sliceBytes);
                                  // An empty file is one empty slice.
                                  readSlice(fd, block, from, std::max(to, from + 1), to == size);
                                  block.candidates =
                                      block.readError == 0
                                          ? candidateLines(
                                                std::string_view(block.text).substr(block.first),
                                                block.atFileStart)
                                          : 0;
                              }
                          });
        round.end = std::min(size, roundBegin + round.slices * sliceBytes);
        // The slices before the first that failed to read are parsed and joined, so that the
        // failure names the line after theirs.
        round.good = 0;
        while (round.good < round.slices && round.blocks[round.good].readError == 0)
        {
            round.offsets[round.good + 1] =
                round.offsets[round.good] + round.blocks[round.good].candidates;
            ++round.good;
        }
    };
    auto stretchEnd = [](const Round& round) { return round.before + round.offsets[round.good]; };
    auto grow = [&](Round& round, std::size_t before)
    {
        round.before = before;
        growTouched(cloud.points, stretchEnd(round));
        growTouched(cloud.normals, stretchEnd(round));
        round.grown = true;
    };
    // Where each slice's points lie in the cloud, in file order, for closing up at the end.
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    auto closeUp = [&]
    {
        std::size_t at = 0;
        for (const auto& [from, written] : stretches)
        {
            if (at != from)
            {
                std::memmove(cloud.points.data() + at, cloud.points.data() + from,
                             written * sizeof(Vector3));
                std::memmove(cloud.normals.data() + at, cloud.normals.data() + from,
                             written * sizeof(Vector3));
            }
            at += written;
        }
        cloud.points.resize(at);
        cloud.normals.resize(at);
    };

    // Each round is parsed while the next is read and counted and, when the cloud's storage
    // holds it already (so that growing moves nothing the parse writes), its stretch grown.
    readRound(rounds[0], 0);
    grow(rounds[0], 0);
    for (int current = 0;; current = 1 - current)
    {
        Round& round = rounds[current];
        Round& next = rounds[1 - current];
        const bool more = round.good == round.slices && round.end < size;
        Vector3* points = cloud.points.data() + round.before;
        Vector3* normals = cloud.normals.data() + round.before;
        tbb::parallel_invoke(
            [&]
            {
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, round.good, 1),
                                  [&](const tbb::blocked_range<std::size_t>& range)
                                  {
                                      for (std::size_t i = range.begin(); i != range.end(); ++i)
                                          parseBlock(round.blocks[i], points + round.offsets[i],
                                                     normals + round.offsets[i]);
                                  });
            },
            [&]
            {
                if (!more)
                    return;
                readRound(next, round.end);
                const std::size_t before = stretchEnd(round);
                const std::size_t after = before + next.offsets[next.good];
                if (after <= cloud.points.capacity() && after <= cloud.normals.capacity())
                    grow(next, before);
            });

        // The reports joined in file order.
        for (std::size_t i = 0; i < round.good; ++i)
        {
            joinBlock(whole, round.blocks[i]);
            stretches.emplace_back(round.before + round.offsets[i], round.blocks[i].parser.written);
        }
        if (round.good < round.slices)
        {
            closeUp();
            throw InputError{file, whole.lineNumber + 1,
                             std::string("read failed: ") +
                                 std::strerror(round.blocks[round.good].readError)};
        }
        if (size > 0)
            reportProgress(progress, static_cast<double>(round.end) / static_cast<double>(size));
        if (!more)
            break;
        if (!next.grown)
            grow(next, stretchEnd(round));
    }
    closeUp();
}

// The block size of the parallel reader: small enough for a few blocks per thread in a file of
// 20 MB, large enough that handing one on costs nothing.
constexpr std::size_t kParallelBlockSize = std::size_t{1} << 20;

} // namespace

namespace
{

// The reader of both paths; `blockBytes` 0 reads with one parser, in one thread.
ReadReport readPointCloudFile(PointCloud& cloud, const std::filesystem::path& path,
                              std::size_t blockBytes, const Progress& progress)
{
    const std::string file = path.string();
    resetCloud(cloud);
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw InputError{file, 0, std::string("cannot open: ") + std::strerror(errno)};

    // Reserve for the usual line length of about 32 characters; growth covers the rest. Large
    // pages make filling them cheaper.
    std::error_code sizeError;
    std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    if (!sizeError)
    {
        std::size_t expected = static_cast<std::size_t>(size / 32);
        cloud.points.reserve(expected);
        cloud.normals.reserve(expected);
        adviseHugePages(cloud.points);
        adviseHugePages(cloud.normals);
    }

    LineParser parser{cloud, {}, 0, 0, true};
    // Slices are read at their offsets, which only a regular file of known size offers; a pipe
    // is read in turn.
    struct stat status = {};
    if (blockBytes > 0 && !sizeError && ::fstat(::fileno(in.get()), &status) == 0 &&
        S_ISREG(status.st_mode))
    {
        readInBlocks(parser, ::fileno(in.get()), file, size, blockBytes, progress);
        finish(parser, file);
        return parser.report;
    }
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

} // namespace

ReadReport readPointCloud(PointCloud& cloud, const std::filesystem::path& path,
                          const Progress& progress)
{
    return readPointCloudFile(cloud, path, threadLimit() > 1 ? kParallelBlockSize : 0, progress);
}

ReadReport readPointCloudInBlocks(PointCloud& cloud, const std::filesystem::path& path,
                                  std::size_t blockBytes, const Progress& progress)
{
    return readPointCloudFile(cloud, path, std::max<std::size_t>(blockBytes, 1), progress);
}

ReadReport readPointCloudText(PointCloud& cloud, std::string_view text)
{
    resetCloud(cloud);
    LineParser parser{cloud, {}, 0, 0, true};
    parser.parseLines(text, true);
    finish(parser, "<text>");
    return parser.report;
}

InputError missingGroundLine(const std::string& file)
{
    return {file, 0, "no \"# ground \" line gives the ground height; the file is refused"};
}
