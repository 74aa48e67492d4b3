#include "search/random.hpp"

#include <ctime>

namespace tolvane {

namespace {

// std::mt19937's parameters.
constexpr std::size_t shift_distance = 397;  // m
constexpr std::uint32_t twist_matrix = 0x9908b0dfU;
constexpr std::uint32_t upper_bit = 0x80000000U;
constexpr std::uint32_t lower_bits = 0x7fffffffU;

// The next word of the state from the word it replaces, the one after it and the one
// shift_distance further on; the matrix is applied by a mask, with no branch.
[[gnu::always_inline]] inline std::uint32_t twisted(std::uint32_t word, std::uint32_t next,
                                                    std::uint32_t far) {
  const std::uint32_t joined = (word & upper_bit) | (next & lower_bits);
  return far ^ (joined >> 1U) ^ ((0U - (joined & 1U)) & twist_matrix);
}

[[gnu::always_inline]] inline std::uint32_t tempered(std::uint32_t word) {
  word ^= word >> 11U;
  word ^= (word << 7U) & 0x9d2c5680U;
  word ^= (word << 15U) & 0xefc60000U;
  return word ^ (word >> 18U);
}

// The standard's refill in its three stretches, each a loop with no carried dependence
// shorter than a vector, then the tempering of every word. Written once and built twice on
// x86-64, for any x86-64 and for AVX2; each build is a function of its own, so that both can be
// called (and tested) by name, and the refill takes the one the machine can run.
[[gnu::always_inline]] inline void twist_and_temper(detail::mt19937_32::words& state,
                                                    detail::mt19937_32::words& tempered_words) {
  constexpr std::size_t n = detail::mt19937_32::state_size;
  constexpr std::size_t m = shift_distance;
  for (std::size_t k = 0; k < n - m; ++k) {
    state[k] = twisted(state[k], state[k + 1], state[k + m]);
  }
  for (std::size_t k = n - m; k < n - 1; ++k) {
    state[k] = twisted(state[k], state[k + 1], state[k + m - n]);
  }
  state[n - 1] = twisted(state[n - 1], state[0], state[m - 1]);
  for (std::size_t k = 0; k < n; ++k) {
    tempered_words[k] = tempered(state[k]);
  }
}

}  // namespace

void detail::refill_generic(mt19937_32::words& state, mt19937_32::words& tempered_words) {
  twist_and_temper(state, tempered_words);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void detail::refill_avx2(mt19937_32::words& state,
                                                         mt19937_32::words& tempered_words) {
  twist_and_temper(state, tempered_words);
}

bool detail::machine_has_avx2() {
  return __builtin_cpu_supports("avx2");
}
#endif

void detail::mt19937_32::refill() {
#if defined(__x86_64__)
  if (machine_has_avx2()) {
    refill_avx2(state_, tempered_);
  } else {
    refill_generic(state_, tempered_);
  }
#else
  refill_generic(state_, tempered_);
#endif
  next_ = 0;
  ++refills_;
}

constinit thread_local detail::mt19937_32 detail::generator;

std::uint32_t clock_seed() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

void reseed_from_clock() {
  seed_generator(clock_seed());
}

void seed_generator(std::uint32_t seed) {
  detail::generator.seed(seed);
}

void random_solution(std::span<const std::int32_t> capacity, std::int32_t pile_count,
                     std::span<std::int32_t> solution) {
  for (std::int32_t i = 0; i < pile_count; ++i) {
    const auto pile = static_cast<std::size_t>(i);
    solution[pile] = random_below(capacity[pile] + 1);
  }
}

void copy_solution(std::span<std::int32_t> destination, std::span<const std::int32_t> source,
                   std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[static_cast<std::size_t>(i)] = source[static_cast<std::size_t>(i)];
  }
}

}  // namespace tolvane
