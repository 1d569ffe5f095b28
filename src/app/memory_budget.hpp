#pragma once

#include "app/memory_guard.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The memory a run that meshes inputs side by side shares out among them. The room is read once,
// when the run starts; each input holds a claim on it from before it is read to its end: first a
// guess from the file's size, then, once its grid is known, the guard's estimate of its peak
// (meshingBytes) plus its point cloud. Inputs start in input order while their guesses fit beside
// the claims of those running, and an input whose estimate does not fit waits for earlier inputs
// and for those already past their estimate to end, so that the claims together never exceed the
// room. An input with nothing left to wait for is checked against the room alone, as a run in
// turn checks it.

struct MemoryClaim;

struct MemoryBudget
{
    MemoryRoom room;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MemoryClaim*> claims; // of the inputs running
    std::size_t opened = 0;           // inputs that have started, all before the next to start
};

struct MemoryClaim
{
    MemoryBudget* budget = nullptr;
    std::size_t order = 0; // the input's place in the run
    double bytes = 0.0;    // what it holds of the room
    bool settled = false;  // `bytes` is the estimate, no longer the guess
};

// Starts the claim of input `order` for `guessBytes`, after every earlier input has started and
// once the guess fits beside the claims held (at once when none is held). Returns false, with
// nothing claimed, when `stopped()` (called under the budget's lock) turns true meanwhile.
template <typename Stopped>
bool openClaim(MemoryBudget& budget, MemoryClaim& claim, std::size_t order, double guessBytes,
               Stopped stopped);

// Replaces the guess of `claim` by `meshingBytes` plus `heldBytes` (what the input holds already,
// its point cloud), waiting as described above. Empty when the input may go on; otherwise the
// reason it cannot be meshed, naming its meshing bytes against the room left beside what it
// holds (memoryShortfall's text).
std::optional<std::string> settleClaim(MemoryClaim& claim, double meshingBytes, double heldBytes);

// Ends the claim (no-op for one never opened).
void closeClaim(MemoryClaim& claim);

// ---- template definitions ----

template <typename Stopped>
bool openClaim(MemoryBudget& budget, MemoryClaim& claim, std::size_t order, double guessBytes,
               Stopped stopped)
{
    std::unique_lock lock(budget.mutex);
    auto held = [&]
    {
        double bytes = 0.0;
        for (const MemoryClaim* other : budget.claims)
            bytes += other->bytes;
        return bytes;
    };
    budget.changed.wait(
        lock,
        [&]
        {
            return stopped() ||
                   (budget.opened == order &&
                    (budget.claims.empty() || !memoryShortfall(held() + guessBytes, budget.room)));
        });
    if (stopped())
        return false;
    claim.budget = &budget;
    claim.order = order;
    claim.bytes = guessBytes;
    claim.settled = false;
    budget.claims.push_back(&claim);
    ++budget.opened;
    budget.changed.notify_all();
    return true;
}
