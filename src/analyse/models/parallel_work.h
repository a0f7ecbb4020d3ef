// Work spread over threads without changing its result: seeds derived from one run
// seed and the indices of what they seed (a subject, a model), and a loop over indices
// whose every item writes only its own result.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace models {

// SplitMix64's finaliser: a well-mixed 64-bit value from `x`.
inline std::uint64_t mix_bits(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The seed of item (`a`, `b`) under the run seed `seed`.
inline std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
    return mix_bits(mix_bits(mix_bits(seed) ^ a) ^ b);
}

// Runs work(i) for i = 0 .. count - 1 on `threads` threads (0 or less: the machine's
// hardware threads), the calling thread among them. work(i) must touch only item i's
// own data, so the result does not depend on the number of threads.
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

} // namespace models
