// First use of store entries from many threads at once runs each initialiser once.
// Its own executable, so that nothing touches the entries before the threads do.
#include <gtest/gtest.h>

#include <array>

#include <barrier>
#include <thread>
#include <vector>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/elaboration_lists.hpp"
#include "solver/board/skryte.hpp"
#include "solver/board/skryte_scheme.hpp"

namespace solver::board {
namespace {

template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> hidden(const char (&text)[N]) {
    std::array<std::uint8_t, N - 1> run{};
    // The literal is copied without its terminating NUL and scrambled in place during constant
    // evaluation, so "korektor" becomes an 8-byte run.
    for (std::size_t i = 0; i + 1 < N; ++i) run[i] = static_cast<std::uint8_t>(text[i]);
    skryte_apply(run.data(), run.data(), run.size());
    return run;
}
constexpr auto kRun = hidden("korektor");
// The constinit entries hold only the scrambled run; their texts are produced on first access.
constinit HiddenText kText{kRun};
constinit HiddenList kList{kText};
int g_compound_calls = 0;  // written only inside the initialiser
std::vector<int> make_compound() {
    ++g_compound_calls;
    return {1, 2, 3};
}
// The compound entry calls make_compound on its first get; the call count below shows that happens
// once.
constinit HiddenCompound<std::vector<int>> kCompound{make_compound};

TEST(SkryteOnce, SixteenThreadsRunEachInitialiserOnce) {
    // All three probes have to be uninitialised at the start, or the run counts checked at the end
    // would prove nothing.
    ASSERT_FALSE(probe::netlist().initialised());
    ASSERT_FALSE(probe::tolerance_names().initialised());
    ASSERT_FALSE(probe::en_node().initialised());
    constexpr int kThreads = 16;
    // The barrier releases all 16 threads together, so their first accesses overlap as closely as
    // the scheduler allows.
    std::barrier start(kThreads);
    std::vector<const void*> netlists(kThreads), tables(kThreads), texts(kThreads), lists(kThreads),
        compounds(kThreads), sets(kThreads);
    std::vector<std::size_t> list_sizes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own slot t, and join finishes before any slot is read, so
        // the vectors need no lock.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            netlists[t] = board_netlist_text().data();
            tables[t] = m3_tolerances().data();
            texts[t] = en_node_name().data();
            lists[t] = kList.names().data();
            list_sizes[t] = kList.names().size();
            compounds[t] = &kCompound.get();
            // t % 3 spreads the threads over variants 0, 1 and 2. Each variant has its own
            // storage, so the later check compares against a fresh call for the same variant.
            sets[t] = block_descriptors(static_cast<std::uint8_t>(t % 3)).data();
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(netlists[t], netlists[0]);
        EXPECT_EQ(tables[t], tables[0]);
        EXPECT_EQ(texts[t], texts[0]);
        EXPECT_EQ(lists[t], lists[0]);
        EXPECT_EQ(compounds[t], compounds[0]);
        EXPECT_EQ(sets[t], block_descriptors(static_cast<std::uint8_t>(t % 3)).data());
        // The text "korektor" splits into a single name.
        EXPECT_EQ(list_sizes[t], 1u);
    }
    EXPECT_EQ(probe::netlist().initialiser_runs(), 1);
    EXPECT_EQ(probe::tolerance_names().initialiser_runs(), 1);
    EXPECT_EQ(probe::en_node().initialiser_runs(), 1);
    EXPECT_EQ(kText.guard().initialiser_runs(), 1);
    EXPECT_EQ(kList.guard().initialiser_runs(), 1);
    EXPECT_EQ(kCompound.guard().initialiser_runs(), 1);
    EXPECT_EQ(g_compound_calls, 1);
}

}  // namespace
}  // namespace solver::board
