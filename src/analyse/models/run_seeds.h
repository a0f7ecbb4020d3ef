// Seeds derived from one run seed and the indices of what they seed (a subject, a
// model), so that work spread over threads (common/index_loop.h) draws the same numbers
// whatever the thread count.
#pragma once

#include <cstdint>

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

} // namespace models
