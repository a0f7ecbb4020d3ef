// Work spread over threads without changing its result: a loop over indices whose every
// item writes only its own result, the calling thread among the workers. The analysis
// reads its data files, matches its recordings and fits its models through it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Runs work(i) for i = 0 .. count - 1 on `threads` threads (0 or less: the machine's
// hardware threads; never more threads than items), the calling thread among them, each
// taking the next index not yet taken. work(i) must write only item i's own data (or
// take a lock for anything shared), so the result does not depend on the thread count.
template <class Work> void for_each_index(std::size_t count, int threads, Work work) {
    int workers = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    workers = static_cast<int>(
        std::min<std::size_t>(std::max(workers, 1), std::max<std::size_t>(count, 1)));
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < workers; ++t)
        pool.emplace_back(run);
    run();
    for (std::thread &t : pool)
        t.join();
}
