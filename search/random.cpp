#include "search/random.hpp"

#include <ctime>
#include <random>

namespace tolvane {

detail::mt19937_32 detail::generator;

void reseed_from_clock() {
  seed_generator(static_cast<std::uint32_t>(std::time(nullptr)));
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
