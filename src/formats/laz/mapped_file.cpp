/*
 * Opens a file, maps it privately and read-only, and stores the pointer and size in a MappedFile,
 * whose destructor unmaps them. The descriptor is needed only while mapping, because a mapping
 * outlives the descriptor it was made from.
 */
#include "formats/laz/mapped_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

void unmapFile(MappedFile& mapped)
{
    if (mapped.data != nullptr)
        ::munmap(const_cast<std::uint8_t*>(mapped.data), mapped.size);
    mapped.data = nullptr;
    mapped.size = 0;
}

MappedFile::~MappedFile()
{
    unmapFile(*this);
}

void mapFile(MappedFile& mapped, const std::filesystem::path& path)
{
    const std::string file = path.string();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw InputError{file, 0, systemReason("cannot open")};
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
    {
        // Built before the close, which may overwrite the errno that the message is made from.
        const InputError error{file, 0, systemReason("cannot read its size")};
        ::close(fd);
        throw error;
    }
    if (!S_ISREG(status.st_mode))
    {
        ::close(fd);
        throw InputError{file, 0, "not a regular file"};
    }
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    void* data = nullptr;
    // mmap rejects a length of 0, so an empty file keeps a null pointer and size 0.
    if (size > 0)
    {
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED)
        {
            const InputError error{file, 0, systemReason("cannot map it")};
            ::close(fd);
            throw error;
        }
        // The chunks are read once each, by threads spread over the file.
        ::madvise(data, size, MADV_WILLNEED);
    }
    ::close(fd);
    // The old mapping goes only now, so a failure above leaves `mapped` as it was.
    unmapFile(mapped);
    mapped.data = static_cast<const std::uint8_t*>(data);
    mapped.size = size;
}
