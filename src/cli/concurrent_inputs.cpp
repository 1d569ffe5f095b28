#include "cli/concurrent_inputs.hpp"

#include "app/memory_guard.hpp"
#include "app/memory_room.hpp"
#include "app/platform.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// A guess of the peak bytes that meshing an input takes, before it is read: a multiple of its
// size (the grid and the quadtree of a dense xyzn scan take about 6.5 times the file's bytes).
// The guard in setUpGrid checks each file exactly once its bounds are known.
double peakBytesGuess(const std::string& path)
{
    constexpr double kBytesPerInputByte = 8.0;
    constexpr double kLeastBytes = 64.0 * 1024 * 1024;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? kLeastBytes
                 : std::max(kLeastBytes, kBytesPerInputByte * static_cast<double>(size));
}

// The output of one input in a concurrent run, held until the inputs before it are printed.
struct InputOutput
{
    std::string text;
    bool done = false;
    bool completed = false; // false when memory ran out
};

// How a run meshes its inputs side by side: how many at once, and the threads of each.
struct Concurrency
{
    std::size_t inputsAtOnce = 1;
    int threadsEach = 1;
};

// Keeps every thread busy in as few rounds of inputs as the threads allow: with more inputs than
// threads, one thread each; with fewer, every input at once and the threads shared out among
// them. 16 inputs on 15 threads, for example, run 8 at a time with 2 threads each rather than 15
// and then one alone. When the room holds fewer inputs at once than that (by the mean of their
// guesses), as many as it holds run, with the threads shared out among them.
Concurrency concurrencyFor(const std::vector<double>& guesses, int threads, const MemoryRoom& room)
{
    const std::size_t inputs = std::max<std::size_t>(1, guesses.size());
    const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(threads));
    const std::size_t rounds = (inputs + count - 1) / count;
    Concurrency shape;
    shape.inputsAtOnce = (inputs + rounds - 1) / rounds;
    double mean = 0.0;
    for (const double guess : guesses)
        mean += guess / static_cast<double>(inputs);
    while (shape.inputsAtOnce > 1 &&
           memoryShortfall(static_cast<double>(shape.inputsAtOnce) * mean, room))
        --shape.inputsAtOnce;
    shape.threadsEach = static_cast<int>(
        std::max<std::size_t>(1, (count + shape.inputsAtOnce / 2) / shape.inputsAtOnce));
    return shape;
}

} // namespace

// The threads of the run: `requested`, or every core the process may use when 0, at most as many
// as the address-space limit (ulimit -v) leaves room for. Each thread takes address space of its
// own: a stack, and a heap arena of the allocator (64 MB reserved), so a run under a tight limit
// would fail to start its threads, or run out of memory where one thread would not.
int threadsToUse(int requested)
{
    constexpr double kAddressSpacePerThread = 256.0 * 1024 * 1024;
    int threads = requested > 0 ? requested : availableCores();
    if (const std::optional<double> room = readMemoryRoom().addressSpace)
        threads = std::min(threads, std::max(1, static_cast<int>(*room / kAddressSpacePerThread)));
    return threads;
}

// Runs inputs 0 .. count-1 one after the other, printing as they go. Stops after an input that
// ran out of memory. Returns the number of inputs run, that one included.
std::size_t runInTurn(std::size_t count, const RunInput& runInput,
                      std::vector<InputReport>& reports)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!runInput(i, reports[i], stderr, nullptr))
            return i + 1;
    return count;
}

// Runs the inputs on `threadCount` threads, a few at a time (concurrencyFor), each in a oneTBB
// arena of its share of the threads, started in input order while the memory budget of the run
// admits them (see memory_budget.hpp; one input always runs). Prints each input's lines in input
// order, as a run in turn would, and stops starting inputs after one that ran out of memory.
// Returns the number of inputs whose results count: all, or those up to the one that ran out of
// memory.
std::size_t runConcurrently(const std::vector<FileJob>& jobs, int threadCount,
                            const RunInput& runInput, std::vector<InputReport>& reports)
{
    MemoryBudget budget;
    budget.room = readMemoryRoom();
    std::vector<double> guesses(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        guesses[i] = peakBytesGuess(jobs[i].inputPath);
    const Concurrency shape = concurrencyFor(guesses, threadCount, budget.room);
    std::vector<InputOutput> outputs(jobs.size());
    std::size_t next = 0;
    bool stop = false;
    auto work = [&]
    {
        for (;;)
        {
            std::size_t i = 0;
            {
                const std::lock_guard lock(budget.mutex);
                if (stop || next == jobs.size())
                    return;
                i = next++;
            }
            MemoryClaim claim;
            if (!openClaim(budget, claim, i, guesses[i], [&] { return stop; }))
                return;
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* out = ::open_memstream(&text, &size);
            bool completed = false;
            if (out != nullptr)
            {
                tbb::task_arena arena(shape.threadsEach);
                arena.execute([&] { completed = runInput(i, reports[i], out, &claim); });
                std::fclose(out);
            }
            closeClaim(claim);
            std::string printed;
            if (out != nullptr)
                printed.assign(text, size);
            else
            {
                reports[i].input = jobs[i].inputPath;
                reports[i].status = InputStatus::Failed;
                reports[i].message = jobs[i].inputPath + ": out of memory; the run stops here";
                printed = "error: " + reports[i].message + "\n";
            }
            std::free(text);
            const std::lock_guard lock(budget.mutex);
            outputs[i].text = std::move(printed);
            outputs[i].completed = completed;
            outputs[i].done = true;
            stop = stop || !completed;
            budget.changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    try
    {
        for (std::size_t w = 0; w < std::min(shape.inputsAtOnce, jobs.size()); ++w)
            threads.emplace_back(work);
    }
    catch (const std::system_error&)
    {
        // The system refused another thread: those started do the work.
    }
    if (threads.empty())
        work();
    std::size_t counted = jobs.size();
    {
        std::unique_lock lock(budget.mutex);
        for (std::size_t i = 0; i < jobs.size(); ++i)
        {
            budget.changed.wait(lock, [&] { return outputs[i].done; });
            std::fwrite(outputs[i].text.data(), 1, outputs[i].text.size(), stderr);
            if (!outputs[i].completed)
            {
                counted = i + 1;
                stop = true;
                budget.changed.notify_all();
                break;
            }
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    return counted;
}
