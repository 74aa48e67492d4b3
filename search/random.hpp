// Random draws and the copy of a blend (the one-lot moves are in search/moves.hpp). The generator
// is the program's one mutable state, one per thread (each edition runs on one thread; the tolvane
// command runs independent searches on several): the standard's mt19937 (see mt19937_32), whose
// sequence the C++ standard fixes, so one seed gives the same blends on every platform. Until it is
// first seeded it runs from its default state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane {

namespace detail {

// The generator itself, visible here only so that the draws below, which lie on the
// searches' hot path, are inlined; use the functions, never the generator.
// std::mt19937's sequence, which the standard defines by the engine's parameters alone,
// held in 32-bit words. Each output is tempered when the state is refilled, a whole state
// at a time, rather than as it is drawn: the outputs are the very same numbers, and a draw
// only reads the next one.
class mt19937_32 {
 public:
  static constexpr std::size_t state_size = 624;
  static constexpr std::uint32_t default_seed = 5489U;
  static constexpr std::uint32_t initialization_multiplier = 1812433253U;
  using words = std::array<std::uint32_t, state_size>;

  // Seeded at compile time, so that every thread's generator is ready without a run-time
  // initialiser (and a draw reaches it with no guard).
  constexpr mt19937_32() { seed(default_seed); }

  constexpr void seed(std::uint32_t value) {
    state_[0] = value;
    for (std::size_t i = 1; i < state_size; ++i) {
      const std::uint32_t previous = state_[i - 1];
      state_[i] = initialization_multiplier * (previous ^ (previous >> 30U)) +
                  static_cast<std::uint32_t>(i);
    }
    next_ = state_size;
  }

  // Left out of the undefined-behaviour sanitizer, whose null-pointer check GCC 12 gets wrong
  // here: it tests the address of the thread's generator for null on the flags of the
  // comparison before it, so a draw at position 623 of a sanitized build was reported as a
  // member access through a null pointer. The address is the thread's own storage, never null;
  // the address sanitizer still checks every access. (No effect outside sanitized builds.)
  __attribute__((no_sanitize("undefined"))) std::uint32_t operator()() {
    if (next_ >= state_size) {
      refill();
    }
    return tempered_[next_++];
  }

  // The words not drawn yet, for a reader that scans them itself (draw_rejected_trials):
  // [unread(), words_end()), after a refill when none are left; read_to then draws every
  // word before `position`. (Out of the undefined-behaviour sanitizer, as the draw above.)
  __attribute__((no_sanitize("undefined"))) const std::uint32_t* unread() {
    if (next_ >= state_size) {
      refill();
    }
    return tempered_.data() + next_;
  }
  __attribute__((no_sanitize("undefined"))) const std::uint32_t* words_end() const {
    return tempered_.data() + state_size;
  }
  __attribute__((no_sanitize("undefined"))) void read_to(const std::uint32_t* position) {
    next_ = static_cast<std::size_t>(position - tempered_.data());
  }
  // How many times the words have been refilled: words read at the same count are the same.
  __attribute__((no_sanitize("undefined"))) std::uint64_t refills() const { return refills_; }

 private:
  void refill();

  words state_{};
  words tempered_{};
  std::size_t next_ = state_size;
  std::uint64_t refills_ = 0;
};

extern constinit thread_local mt19937_32 generator;

// The refill of a state: the next state_size words of the sequence twisted into `state`, and
// their tempered outputs into `tempered_words`. One source, built for any machine and, on
// x86-64, for AVX2: the same words either way; the generator takes the AVX2 build when the
// machine has it.
void refill_generic(mt19937_32::words& state, mt19937_32::words& tempered_words);
#if defined(__x86_64__)
void refill_avx2(mt19937_32::words& state, mt19937_32::words& tempered_words);
bool machine_has_avx2();
#endif

inline constexpr std::uint32_t uniform_steps = 10000;
inline constexpr double uniform_step = 0.0001;

// Both kinds of draw advance the one state; the ordinary draw keeps 31 bits.
inline std::uint32_t long_range_draw() {
  return generator();
}
inline std::uint32_t ordinary_draw() {
  return generator() >> 1;
}

}  // namespace detail

// An integer in [0, n) from one long-range draw; 0, with nothing drawn, when n is 0.
inline std::int32_t random_below(std::int32_t n) {
  if (n <= 0) {
    return 0;
  }
  return static_cast<std::int32_t>(detail::long_range_draw() % static_cast<std::uint32_t>(n));
}

// A bound of random_below worked out once for many draws: the remainder of a draw by n is
// then found by multiplications with a 64-bit fixed-point inverse of n instead of a
// division, with the same result for every 32-bit draw.
struct draw_bound {
  std::uint32_t n;
  std::uint64_t inverse;  // floor((2^64 - 1) / n) + 1, modulo 2^64
};

inline draw_bound bound_of(std::int32_t n) {
  if (n <= 0) {
    return {0, 0};
  }
  const auto divisor = static_cast<std::uint32_t>(n);
  return {divisor, ~std::uint64_t{0} / divisor + 1};
}

// draw % bound.n: the fraction draw / n to 64 bits, times n, whose upper 64 bits are the
// remainder.
inline std::uint32_t remainder_of(std::uint32_t draw, const draw_bound& bound) {
  const std::uint64_t fraction = bound.inverse * draw;
#if defined(__SIZEOF_INT128__)
  // One 64 x 64-bit product gives the upper half at once.
  __extension__ using wide = unsigned __int128;
  return static_cast<std::uint32_t>((static_cast<wide>(fraction) * bound.n) >> 64U);
#else
  // The upper 64 bits of the 96-bit product fraction x n, from two 64-bit products.
  const std::uint64_t high = (fraction >> 32U) * bound.n;
  const std::uint64_t low = ((fraction & 0xffffffffU) * bound.n) >> 32U;
  return static_cast<std::uint32_t>((high + low) >> 32U);
#endif
}

// The same as random_below(bound.n), from the same one long-range draw.
inline std::int32_t random_below(const draw_bound& bound) {
  if (bound.n == 0) {
    return 0;
  }
  return static_cast<std::int32_t>(remainder_of(detail::long_range_draw(), bound));
}

// a + k * 0.0001 * (b - a) for k in 0..9999, from one ordinary draw; a itself, with nothing
// drawn, when a equals b. b is never reached.
inline double uniform_between(float a, float b);

// The two halves of uniform_between(a, b) for a different from b: the step k, from one
// ordinary draw, and the value it stands for. A caller that only needs to know whether k is
// 0 (the value is then a) can skip the second.
inline std::uint32_t draw_uniform_step() {
  return detail::ordinary_draw() % detail::uniform_steps;
}
inline double uniform_value(float a, float b, std::uint32_t k) {
  return static_cast<double>(a) + static_cast<double>(k) * detail::uniform_step *
                                      (static_cast<double>(b) - static_cast<double>(a));
}

inline double uniform_between(float a, float b) {
  if (a == b) {
    return static_cast<double>(a);
  }
  return uniform_value(a, b, draw_uniform_step());
}

// The calendar time in whole seconds, as a seed.
std::uint32_t clock_seed();

// Seeds the generator with the calendar time in whole seconds.
void reseed_from_clock();

// Seeds the generator with a chosen value, so that a run can be repeated.
void seed_generator(std::uint32_t seed);

// Every pile, in pile order, takes 0 to its capacity lots, both ends included.
void random_solution(std::span<const std::int32_t> capacity, std::int32_t pile_count,
                     std::span<std::int32_t> solution);

void copy_solution(std::span<std::int32_t> destination, std::span<const std::int32_t> source,
                   std::int32_t count);

}  // namespace tolvane
