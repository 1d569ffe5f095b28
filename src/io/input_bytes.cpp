/*
 * Reads a file into one string by filling a buffer until a read returns nothing. The reported file
 * size only sets the starting buffer, so a file that grows or has no known size is still read to
 * its end.
 */
#include "io/input_bytes.hpp"

#include "io/errors.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::string readInputBytes(const std::filesystem::path& path)
{
    const std::string file = path.string();
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw InputError{file, 0, std::string("cannot open: ") + std::strerror(errno)};
    std::string bytes;
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    // The spare byte lets the end be found without doubling: a 10-byte file gets 11 bytes, the
    // first read fills 10 and the next returns 0.
    bytes.resize(sizeError ? std::size_t{1} << 20 : static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;)
    {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const std::size_t got =
            std::fread(bytes.data() + filled, 1, bytes.size() - filled, in.get());
        if (got == 0)
        {
            // A read of 0 bytes means either the end or an error; only the stream's error flag
            // tells them apart.
            if (std::ferror(in.get()))
                throw InputError{file, 0, std::string("read failed: ") + std::strerror(errno)};
            break;
        }
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}
