#include "app/memory_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

constexpr double kGB = 1e9;

MemoryBudget& budgetOf(MemoryBudget& budget, double availableBytes)
{
    budget.room.available = availableBytes;
    return budget;
}

const auto kNever = [] { return false; };

// Whether `flag` stays false for a while: a thread that should be waiting has not gone on.
bool staysFalse(const std::atomic<bool>& flag)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !flag.load();
}

} // namespace

// Guesses that fit together start at once; one more waits for a claim to end, and inputs start
// in input order whatever thread asks first.
TEST(MemoryBudgetTest, InputsStartInOrderWhileTheirGuessesFit)
{
    MemoryBudget budget;
    budgetOf(budget, 10 * kGB);
    MemoryClaim first;
    MemoryClaim second;
    MemoryClaim third;
    std::atomic<bool> thirdOpen = false;
    std::thread late(
        [&]
        {
            ASSERT_TRUE(openClaim(budget, third, 2, 4 * kGB, kNever));
            thirdOpen = true;
        });
    EXPECT_TRUE(staysFalse(thirdOpen)); // input 2 waits for inputs 0 and 1 to start
    ASSERT_TRUE(openClaim(budget, first, 0, 4 * kGB, kNever));
    ASSERT_TRUE(openClaim(budget, second, 1, 4 * kGB, kNever));
    EXPECT_TRUE(staysFalse(thirdOpen)); // 12 GB of guesses do not fit in 10
    closeClaim(first);
    late.join();
    EXPECT_TRUE(thirdOpen);
    closeClaim(second);
    closeClaim(third);
    EXPECT_TRUE(budget.claims.empty());
}

// One input always starts, however large its guess; a stop ends the wait of the others.
TEST(MemoryBudgetTest, OneInputAlwaysStartsAndAStopEndsTheWait)
{
    MemoryBudget budget;
    budgetOf(budget, 1 * kGB);
    MemoryClaim huge;
    ASSERT_TRUE(openClaim(budget, huge, 0, 50 * kGB, kNever));
    bool stop = false;
    MemoryClaim next;
    std::thread waiting([&] { EXPECT_FALSE(openClaim(budget, next, 1, 1, [&] { return stop; })); });
    {
        const std::lock_guard lock(budget.mutex);
        stop = true;
    }
    budget.changed.notify_all();
    waiting.join();
    EXPECT_EQ(budget.claims.size(), 1u);
    closeClaim(huge);
    closeClaim(next); // never opened: nothing to end
}

// The estimate replaces the guess. An estimate that does not fit beside an input already past
// its own waits for it to end; an earlier input does not wait for a later one that has not
// settled, so two inputs that fit only alone never wait for each other.
TEST(MemoryBudgetTest, AnEstimateThatDoesNotFitWaitsForTheInputsItMay)
{
    MemoryBudget budget;
    budgetOf(budget, 10 * kGB);
    MemoryClaim first;
    MemoryClaim second;
    ASSERT_TRUE(openClaim(budget, first, 0, 4 * kGB, kNever));
    ASSERT_TRUE(openClaim(budget, second, 1, 1 * kGB, kNever));
    std::atomic<bool> secondSettled = false;
    std::thread later(
        [&]
        {
            EXPECT_EQ(settleClaim(second, 6 * kGB, 1 * kGB), std::nullopt);
            secondSettled = true;
        });
    EXPECT_TRUE(staysFalse(secondSettled)); // 7 GB beside the 4 of input 0, earlier, unsettled
    // Input 0 has only a later, unsettled input beside it: it goes on with its 8 GB.
    EXPECT_EQ(settleClaim(first, 7 * kGB, 1 * kGB), std::nullopt);
    EXPECT_DOUBLE_EQ(first.bytes, 8 * kGB);
    EXPECT_TRUE(staysFalse(secondSettled)); // now 8 GB of a settled input are beside it
    closeClaim(first);
    later.join();
    EXPECT_DOUBLE_EQ(second.bytes, 7 * kGB);
    closeClaim(second);
}

// An input with nothing to wait for is refused when it does not fit the room alone, with the
// guard's reason: its meshing bytes against the room left beside the cloud it holds.
TEST(MemoryBudgetTest, AnInputThatDoesNotFitAloneIsRefusedWithTheGuardsReason)
{
    MemoryBudget budget;
    budgetOf(budget, 10 * kGB);
    MemoryClaim only;
    ASSERT_TRUE(openClaim(budget, only, 0, 1 * kGB, kNever));
    const std::optional<std::string> refused = settleClaim(only, 9 * kGB, 2 * kGB);
    MemoryRoom left;
    left.available = 8 * kGB;
    EXPECT_EQ(refused, memoryShortfall(9 * kGB, left));
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("9.0 GB"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("8.0 GB"), std::string::npos) << *refused;
    closeClaim(only);
}
