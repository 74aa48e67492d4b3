#include "search/random.hpp"

#include <ctime>
#include <random>

namespace tolvane {
namespace {

constexpr std::uint32_t uniform_steps = 10000;
constexpr double uniform_step = 0.0001;

std::mt19937 generator;

// Both kinds of draw advance the one state; the ordinary draw keeps 31 bits.
std::uint32_t long_range_draw() {
  return static_cast<std::uint32_t>(generator());
}
std::uint32_t ordinary_draw() {
  return static_cast<std::uint32_t>(generator()) >> 1;
}

}  // namespace

std::int32_t random_below(std::int32_t n) {
  if (n <= 0) {
    return 0;
  }
  return static_cast<std::int32_t>(long_range_draw() % static_cast<std::uint32_t>(n));
}

double uniform_between(float a, float b) {
  if (a == b) {
    return a;
  }
  const std::uint32_t k = ordinary_draw() % uniform_steps;
  return static_cast<double>(a) +
         static_cast<double>(k) * uniform_step * (static_cast<double>(b) - static_cast<double>(a));
}

void reseed_from_clock() {
  seed_generator(static_cast<std::uint32_t>(std::time(nullptr)));
}

void seed_generator(std::uint32_t seed) {
  generator.seed(seed);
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
