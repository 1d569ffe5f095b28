#include "formats/las_reader.hpp"

#include "formats/las_header.hpp"
#include "formats/las_records.hpp"
#include "formats/laz/laz_reader.hpp"
#include "io/errors.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Bytes of records read per block: small enough to be decoded from the cache the read left them
// in.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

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
    const std::size_t got = std::fread(header, 1, sizeof header, in.get());
    if (got < sizeof header && std::ferror(in.get()))
        throw InputError{file, 0, systemReason("read failed")};
    const LasLayout layout = parseLasHeader(header, got, fileSize, file);
    if (layout.compressed)
    {
        in.reset();
        readLaz(points, path);
        return;
    }

    startLasPoints(points, layout);
    if (layout.pointCount > 0 &&
        std::fseek(in.get(), static_cast<long>(layout.pointOffset), SEEK_SET) != 0)
        throw InputError{file, 0, systemReason("cannot seek to the points")};
    const std::size_t blockRecords = std::max<std::size_t>(1, kBlockBytes / layout.recordLength);
    std::vector<unsigned char> block(blockRecords * layout.recordLength);
    for (std::uint64_t done = 0; done < layout.pointCount;)
    {
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(blockRecords, layout.pointCount - done));
        const std::size_t bytes = count * layout.recordLength;
        if (std::fread(block.data(), 1, bytes, in.get()) != bytes)
            throw InputError{file, 0,
                             std::ferror(in.get()) ? systemReason("read failed")
                                                   : std::string("truncated while reading")};
        appendLasRecords(layout, block.data(), count, points);
        done += count;
    }
    finishLasPoints(points, layout);
}

void readLasBytes(RawPoints& points, std::string_view bytes, const std::string& name)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char header[kLasHeaderSize14] = {};
    const std::size_t available = std::min(bytes.size(), sizeof header);
    std::memcpy(header, data, available);
    const LasLayout layout = parseLasHeader(header, available, bytes.size(), name);
    if (layout.compressed)
    {
        readLazBytes(points, bytes, name);
        return;
    }
    startLasPoints(points, layout);
    appendLasRecords(layout, data + layout.pointOffset, static_cast<std::size_t>(layout.pointCount),
                     points);
    finishLasPoints(points, layout);
}
