// The draws of the phases a fitted run adds after the editions' annealing (the transfer
// annealing, the walk within drawn bounds): splitmix64, whose sequence and mapping to draws are
// written here, so that they are the same on every platform and never touch the program's own
// generator.
#pragma once

#include <cstdint>

namespace tolvane {

// splitmix64's output function: a well-mixed 64-bit word from any 64-bit word.
constexpr std::uint64_t splitmix64_mix(std::uint64_t x) {
  x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31U);
}

inline constexpr std::uint64_t splitmix64_step = 0x9e3779b97f4a7c15ULL;

class phase_draws {
 public:
  explicit phase_draws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return splitmix64_mix(state_ += splitmix64_step); }
  // A whole number in [0, n), by a product of the draw's upper half, not a modulo.
  std::int32_t below(std::int32_t n) {
    return static_cast<std::int32_t>(((next() >> 32U) * static_cast<std::uint64_t>(n)) >> 32U);
  }
  // A number in [0, 1), on the grid of 2^-53.
  double unit() { return static_cast<double>(next() >> 11U) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

}  // namespace tolvane
