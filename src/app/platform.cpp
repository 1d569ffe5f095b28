/*
 * Wraps the Linux services a command-line run needs: its own executable path, input file search,
 * the usable core count and a clean end on SIGINT or SIGTERM. The pattern form of the search
 * strips its wildcard and hands over to the prefix form, which lists one directory without
 * descending into it. The name comparisons share one helper that folds case byte by byte.
 */
#include "app/platform.hpp"

#include "io/atomic_file.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sched.h>
#include <signal.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace
{

constexpr std::string_view kExtension = ".xyzn";

char lower(char c)
{
    // A plain char may be negative, as in UTF-8 names, and tolower is undefined for negative
    // values other than EOF.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    // The size test must come first: for a shorter text the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() &&
           startsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// Only async-signal-safe calls: the handler may interrupt anything, the allocator included.
void onInterrupt(int signalNumber)
{
    // Comes before the exit because _exit runs no destructors or atexit handlers that could clean
    // up later.
    removeUnfinishedFile();
    static const char kSigint[] = "\nerror: interrupted (SIGINT); the run stops here\n";
    static const char kSigterm[] = "\nerror: interrupted (SIGTERM); the run stops here\n";
    const bool isInt = signalNumber == SIGINT;
    // The 1 taken off the size leaves out the terminating null character.
    if (::write(STDERR_FILENO, isInt ? kSigint : kSigterm,
                (isInt ? sizeof kSigint : sizeof kSigterm) - 1) < 0)
    {
        // nothing more can be done about a failed message
    }
    ::_exit(128 + signalNumber);
}

} // namespace

std::string executablePath()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::vector<std::string> findInputs(const std::string& pattern)
{
    std::string_view prefix = pattern;
    // "data/tile*.xyzn" becomes the prefix "data/tile"; a pattern without this exact lower-case
    // ending is used whole as the prefix.
    if (prefix.size() >= 1 + kExtension.size() && prefix.substr(prefix.size() - 6) == "*.xyzn")
        prefix.remove_suffix(6);
    const std::string_view extensions[] = {kExtension};
    return findInputs(std::string(prefix), extensions);
}

std::vector<std::string> findInputs(const std::string& prefix,
                                    std::span<const std::string_view> extensions)
{
    const std::size_t slash = prefix.rfind('/');
    // The found names are joined to the directory part alone, never to the whole prefix.
    const std::string directory =
        slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
    // For "out/Ti" the directory is "out/" and this is "Ti"; it views into prefix, so prefix must
    // stay unchanged during the loop.
    const std::string_view namePrefix = std::string_view(prefix).substr(directory.size());

    std::vector<std::string> names;
    // Without an error code: a missing or unreadable directory, or a failure part-way through
    // the listing, throws filesystem_error for the caller to report.
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(directory.empty() ? "." : directory))
    {
        std::string name = entry.path().filename().string();
        if (!startsWithIgnoringCase(name, namePrefix))
            continue;
        const bool known =
            std::any_of(extensions.begin(), extensions.end(),
                        [&](std::string_view extension)
                        {
                            // Prefix and extension may not overlap in the name: with prefix
                            // "a.xy", the name "a.xyzn" has 6 characters, fewer than 4 + 5, and is
                            // left out.
                            return name.size() >= namePrefix.size() + extension.size() &&
                                   endsWithIgnoringCase(name, extension);
                        });
        if (!known)
            continue;
        // When the status cannot be read, is_directory returns false and the name is kept.
        std::error_code statError;
        if (entry.is_directory(statError))
            continue;
        names.push_back(std::move(name));
    }
    // Directory iteration has no specified order, so sorting makes the result repeatable; it
    // compares bytes, putting upper case before lower case.
    std::sort(names.begin(), names.end());
    for (std::string& name : names)
        name.insert(0, directory);
    return names;
}

bool hasExtensionIgnoringCase(const std::string& path, const std::string& extension)
{
    return endsWithIgnoringCase(path, extension);
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void installInterruptHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits, and the first one ends the process.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int signalNumber : {SIGINT, SIGTERM})
    {
        struct sigaction previous = {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

int availableCores()
{
    // This fixed-size set can be too small for a machine with very many CPUs; the call then fails
    // and the online count below is used.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}
