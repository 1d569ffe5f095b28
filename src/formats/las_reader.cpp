/*
 * Loads LAS points from a file or from memory into RawPoints. Both entry points check the header
 * first, pass compressed data on to the LAZ reader, and otherwise reset the points, set the
 * coordinate system, decode the records and count the withheld ones. The file version reads and
 * decodes runs of records in parallel, while the memory version hands its bytes straight to
 * decodeLasRecords. The reset replaces the whole of `points`, so the coordinate system has to be
 * assigned after it.
 */
#include "formats/las_reader.hpp"

#include "formats/las_crs.hpp"
#include "formats/las_header.hpp"
#include "formats/las_records.hpp"
#include "formats/laz/laz_reader.hpp"
#include "io/errors.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Reads `size` bytes at `offset` of `fd` into `data`: 0, the errno of a failed read, or -1 when
// the file ends first.
int readFully(int fd, unsigned char* data, std::size_t size, std::uint64_t offset)
{
    // pread may return fewer bytes than asked, so the loop continues from what is done. A size of
    // zero returns 0 without a read.
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t got =
            ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        // A signal interrupted the call before it read anything; the same range is asked for
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return -1;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

// Lets unique_ptr close the stream on every way out, exceptions included. A null pointer never
// reaches the deleter, so a failed open needs no test here.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads errno, so it has to be called right after the failure, before another library call can
// change it.
std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

void readLas(RawPoints& points, const std::filesystem::path& path)
{
    const std::string file = path.string();
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw InputError{file, 0, systemReason("cannot open")};
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    if (sizeError)
        throw InputError{file, 0, "cannot read its size: " + sizeError.message()};

    unsigned char header[kLasHeaderSize14] = {};
    // A short read is no failure in itself, as a small file of an older version can be under 375
    // bytes. ferror tells a real read error from the end of the file, and parseLasHeader judges
    // whether `got` is enough.
    const std::size_t got = std::fread(header, 1, sizeof header, in.get());
    if (got < sizeof header && std::ferror(in.get()))
        throw InputError{file, 0, systemReason("read failed")};
    const LasLayout layout = parseLasHeader(header, got, fileSize, file);
    if (layout.compressed)
    {
        // The stream is closed first because readLaz is given the path, not this handle.
        in.reset();
        readLaz(points, path);
        return;
    }

    startLasPoints(points, static_cast<std::size_t>(layout.pointCount));
    std::FILE* stream = in.get();
    auto readAt = [stream](std::uint64_t at, std::size_t size, std::string& out)
    {
        out.resize(size);
        return std::fseek(stream, static_cast<long>(at), SEEK_SET) == 0 &&
               std::fread(out.data(), 1, size, stream) == size;
    };
    points.crs = lasCoordinateSystem(readProjectionRecords(layout, fileSize, readAt));
    if (layout.pointCount > 0 &&
        std::fseek(in.get(), static_cast<long>(layout.pointOffset), SEEK_SET) != 0)
        throw InputError{file, 0, systemReason("cannot seek to the points")};
    // Runs of records are read at their offsets and decoded side by side, each into its own
    // stretch of the lists; the first failed run in file order is reported.
    const auto count = static_cast<std::size_t>(layout.pointCount);
    // Rounds up, so a remainder gets a shorter run of its own; no points give no runs.
    const std::size_t runs = (count + kLasRunRecords - 1) / kLasRunRecords;
    startLasRuns(points, count);
    std::vector<std::size_t> kept(runs);
    std::vector<int> failures(runs); // errno of a failed read, -1 for a short one
    const int fd = ::fileno(in.get());
    // One buffer per thread, reused from run to run, saves an allocation for each run.
    tbb::enumerable_thread_specific<std::vector<unsigned char>> buffers;
    // The tasks need no lock: pread takes its own offset and leaves the shared file position
    // alone, and each run writes only its own entries of `kept` and `failures` and its own stretch
    // of the lists.
    tbb::parallel_for(std::size_t{0}, runs,
                      [&](std::size_t run)
                      {
                          const std::size_t first = run * kLasRunRecords;
                          const std::size_t records = std::min(kLasRunRecords, count - first);
                          std::vector<unsigned char>& block = buffers.local();
                          block.resize(records * layout.recordLength);
                          failures[run] =
                              readFully(fd, block.data(), block.size(),
                                        layout.pointOffset + first * layout.recordLength);
                          // After a failure the block may be filled only in part, so it is not
                          // decoded.
                          if (failures[run] == 0)
                              kept[run] = decodeLasRecordsInto(layout, block.data(), records,
                                                               points.positions.data() + first,
                                                               points.classes.data() + first);
                      });
    // Checked after all runs are done, in index order, so the error does not depend on how the
    // threads were scheduled.
    for (const int failure : failures)
        if (failure != 0)
            throw InputError{file, 0,
                             failure < 0 ? std::string("truncated while reading")
                                         : std::string("read failed: ") + std::strerror(failure)};
    // The gaps left by withheld points must be closed first, because finishLasPoints works from
    // the final size of the list.
    finishLasRuns(points, kept, kLasRunRecords);
    finishLasPoints(points, layout);
}

void readLasBytes(RawPoints& points, std::string_view bytes, const std::string& name)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char header[kLasHeaderSize14] = {};
    // Input shorter than the largest header is copied as far as it goes; the rest of the array
    // stays zero.
    const std::size_t available = std::min(bytes.size(), sizeof header);
    std::memcpy(header, data, available);
    const LasLayout layout = parseLasHeader(header, available, bytes.size(), name);
    if (layout.compressed)
    {
        readLazBytes(points, bytes, name);
        return;
    }
    startLasPoints(points, static_cast<std::size_t>(layout.pointCount));
    auto readAt = [bytes](std::uint64_t at, std::size_t size, std::string& out)
    {
        // Testing `at` first keeps the subtraction from wrapping. With 100 bytes, a read of 20 at
        // 90 is refused because only 10 remain.
        if (at > bytes.size() || size > bytes.size() - at)
            return false;
        out.assign(bytes.substr(static_cast<std::size_t>(at), size));
        return true;
    };
    points.crs = lasCoordinateSystem(readProjectionRecords(layout, bytes.size(), readAt));
    // parseLasHeader was given the view's size as the file size, so all announced records lie
    // within the view.
    decodeLasRecords(layout, data + layout.pointOffset, static_cast<std::size_t>(layout.pointCount),
                     points);
    finishLasPoints(points, layout);
}
