/*
 * Settles and closes claims under the budget's mutex. A settling claim sleeps until its need fits,
 * and each claim settled or closed wakes the sleepers to count again. Claims are held by pointer,
 * so one must be closed before it is destroyed.
 */
#include "app/memory_budget.hpp"

#include <algorithm>

namespace
{

// `room` with `bytes` less under every limit it sets.
MemoryRoom lessBy(const MemoryRoom& room, double bytes)
{
    auto less = [bytes](const std::optional<double>& limit) -> std::optional<double>
    {
        // A limit that is not set stays unset; 0 would refuse any need above zero.
        if (!limit)
            return std::nullopt;
        return std::max(0.0, *limit - bytes);
    };
    return {less(room.available), less(room.cgroup), less(room.addressSpace)};
}

} // namespace

std::optional<std::string> settleClaim(MemoryClaim& claim, double meshingBytes, double heldBytes)
{
    MemoryBudget& budget = *claim.budget;
    const double needed = meshingBytes + heldBytes;
    std::unique_lock lock(budget.mutex);
    for (;;)
    {
        double others = 0.0;
        // Two unsettled inputs never wait for each other: only the later one counts the earlier.
        bool waitFor = false; // an input that will end without waiting for this one
        for (const MemoryClaim* other : budget.claims)
            if (other != &claim)
            {
                others += other->bytes;
                waitFor = waitFor || other->settled || other->order < claim.order;
            }
        if (!waitFor || !memoryShortfall(others + needed, budget.room))
        {
            // With a room of 10, 2 held and 9 for meshing, 9 is checked against 8 and refused.
            if (!waitFor)
                if (std::optional<std::string> shortfall =
                        memoryShortfall(meshingBytes, lessBy(budget.room, heldBytes)))
                    return shortfall;
            claim.bytes = needed;
            claim.settled = true;
            budget.changed.notify_all();
            return std::nullopt;
        }
        budget.changed.wait(lock);
    }
}

void closeClaim(MemoryClaim& claim)
{
    if (claim.budget == nullptr)
        return;
    MemoryBudget& budget = *claim.budget;
    const std::lock_guard lock(budget.mutex);
    std::erase(budget.claims, &claim);
    claim.budget = nullptr;
    budget.changed.notify_all();
}
