#pragma once

#include "io/errors.hpp"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

// A file being written in place of `target`: a hidden temporary file beside it (so both stay on
// one file system) that commitAtomicFile flushes to the disk and renames over the target. Until
// then the target is untouched, and a failure, an exception or an interruption
// (removeUnfinishedFile from a signal handler) removes the temporary file, so the target is never
// seen half-written. Up to kMaxUnfinishedFiles may be unfinished at once, from any threads: each
// temporary path is kept in a slot of a fixed table that a signal handler can walk.
//
// A writer killed outright (SIGKILL, a crash, the machine's end) leaves its temporary file; the
// next writer of the same target removes it. The writer holds an exclusive flock on its
// temporary file from its creation until after the rename, and the kernel drops that lock with
// the last descriptor of the file however the process ends, so a temporary file that can be
// locked is a leftover, and one that cannot is another live writer's and is left alone.
struct AtomicFile
{
    std::string target;
    std::filesystem::path directory;
    std::string temporary; // the hidden file's path
    int fd = -1;
    int slot = -1;               // its entry in the table of unfinished files
    bool open = false;           // the temporary file exists and is not renamed yet
    std::uint64_t written = 0;   // bytes appended so far
    std::uint64_t unstarted = 0; // the start of the bytes not yet handed to the disk's writeback

    AtomicFile() = default;
    ~AtomicFile(); // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
};

// Files that may be unfinished at the same time, in all threads together.
inline constexpr int kMaxUnfinishedFiles = 256;

// Removes the leftover temporary files of `path` (see AtomicFile), then creates its own with the
// permissions a plain create would give. Throws OutputError naming `path`.
void beginAtomicFile(AtomicFile& file, const std::filesystem::path& path);

// Removes the temporary files of `path` left by writers that ended before they renamed them:
// the hidden ".<name>.XXXXXX" files beside it that no process holds locked. Best effort: a file
// that cannot be opened or locked stays.
void removeLeftoverFiles(const std::filesystem::path& path);

// Bytes are handed to the disk in steps of this size as they are appended, so that the disk
// writes while the rest of the file is still being made and commitAtomicFile waits only for the
// last step.
inline constexpr std::size_t kWritebackStep = std::size_t{1} << 20;

// Appends `bytes`, starting the disk's writeback of every complete kWritebackStep (best effort:
// it only moves the flush earlier). Throws OutputError.
void appendAtomicFile(AtomicFile& file, std::string_view bytes);

// Flushes the file to the disk and renames it over the target. Throws OutputError.
void commitAtomicFile(AtomicFile& file);

// Writes `parts`, one after another, as the whole content of the file `path` through an
// AtomicFile. Throws OutputError naming `path`.
void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::string_view> parts);

// Removes every temporary file being written, in all threads. Async-signal-safe: for a SIGINT or
// SIGTERM handler that ends the process; a file committed or removed meanwhile by its own thread
// is left to it.
void removeUnfinishedFile() noexcept;
