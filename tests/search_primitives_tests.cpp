// Random draws and one-lot moves: what each draw consumes, the ranges it covers, and the
// moves and copies the searches are built from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "search/moves.hpp"
#include "search/random.hpp"

namespace tolvane {
namespace {

constexpr std::uint32_t some_seed = 20261222;
constexpr std::int32_t wide = 1 << 30;
const std::array<std::int32_t, 6> builtin_capacity = {40, 40, 30, 20, 40, 30};

// The next few long-range draws, as random_below(wide) shows them.
std::vector<std::int32_t> next_draws(int count) {
  std::vector<std::int32_t> draws;
  for (int n = 0; n < count; ++n) {
    draws.push_back(random_below(wide));
  }
  return draws;
}

std::vector<std::int32_t> draws_after_seed(std::uint32_t seed, int skipped, int count) {
  seed_generator(seed);
  for (int n = 0; n < skipped; ++n) {
    random_below(wide);
  }
  return next_draws(count);
}

TEST(random_below, consumes_one_draw_for_every_bound_but_zero) {
  const std::vector<std::int32_t> fresh = draws_after_seed(some_seed, 0, 4);
  const std::vector<std::int32_t> one_skipped = draws_after_seed(some_seed, 1, 4);
  ASSERT_NE(fresh, one_skipped);

  seed_generator(some_seed);
  EXPECT_EQ(random_below(0), 0);
  EXPECT_EQ(next_draws(4), fresh) << "random_below(0) drew";

  seed_generator(some_seed);
  EXPECT_EQ(random_below(1), 0);
  EXPECT_EQ(next_draws(4), one_skipped) << "random_below(1) did not draw exactly once";
}

TEST(random_below, covers_exactly_zero_to_one_below_the_bound) {
  seed_generator(some_seed);
  for (const std::int32_t bound : {2, 6, 41}) {
    std::set<std::int32_t> seen;
    for (int n = 0; n < 5000; ++n) {
      seen.insert(random_below(bound));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(bound)) << bound;
    EXPECT_EQ(*seen.begin(), 0) << bound;
    EXPECT_EQ(*seen.rbegin(), bound - 1) << bound;
  }
}

TEST(uniform_between, equal_ends_give_that_value_without_drawing) {
  const std::vector<std::int32_t> fresh = draws_after_seed(some_seed, 0, 4);
  seed_generator(some_seed);
  EXPECT_EQ(uniform_between(0.25f, 0.25f), 0.25);
  EXPECT_EQ(next_draws(4), fresh);
}

// Both kinds of draw advance one state: a real draw moves the integer draws on by one.
TEST(uniform_between, draws_from_the_same_state_as_random_below) {
  const std::vector<std::int32_t> one_skipped = draws_after_seed(some_seed, 1, 4);
  seed_generator(some_seed);
  uniform_between(0.0f, 1.0f);
  EXPECT_EQ(next_draws(4), one_skipped);
}

TEST(uniform_between, from_zero_to_one_takes_the_ten_thousand_steps_below_one) {
  seed_generator(some_seed);
  std::set<long> steps;
  for (int n = 0; n < 200000; ++n) {
    const double value = uniform_between(0.0f, 1.0f);
    const long k = std::lround(value * 10000.0);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 9999);
    // The caller's 32-bit value is the float nearest k / 10000.
    ASSERT_EQ(static_cast<float>(value), static_cast<float>(static_cast<double>(k) / 10000.0))
        << value;
    steps.insert(k);
  }
  EXPECT_EQ(*steps.begin(), 0);
  EXPECT_EQ(*steps.rbegin(), 9999);
  EXPECT_GT(steps.size(), 9900u);
}

TEST(uniform_between, goes_down_from_a_when_a_is_greater) {
  seed_generator(some_seed);
  double highest = 0.0;
  double lowest = 3.0;
  for (int n = 0; n < 200000; ++n) {
    const double value = uniform_between(3.0f, 1.0f);
    ASSERT_LE(value, 3.0);
    ASSERT_GT(value, 1.0);
    highest = std::max(highest, value);
    lowest = std::min(lowest, value);
  }
  EXPECT_EQ(highest, 3.0);
  EXPECT_EQ(static_cast<float>(lowest), static_cast<float>(3.0 - 0.9999 * 2.0));
}

TEST(seed_generator, the_same_seed_gives_the_same_sequence_of_both_draws) {
  const auto mixed_sequence = [] {
    std::vector<double> values;
    for (int n = 0; n < 50; ++n) {
      values.push_back(random_below(n));
      values.push_back(uniform_between(0.0f, 1.0f));
    }
    return values;
  };
  seed_generator(some_seed);
  const std::vector<double> first = mixed_sequence();
  seed_generator(some_seed + 1);
  const std::vector<double> other = mixed_sequence();
  seed_generator(some_seed);
  EXPECT_EQ(mixed_sequence(), first);
  EXPECT_NE(other, first);
}

// The generator's sequence is fixed by the language standard, so a seed names one blend on
// every platform; a change of generator shows here.
TEST(random_solution, a_seed_names_one_blend) {
  std::array<std::int32_t, 6> solution{};
  seed_generator(1766371200);
  random_solution(builtin_capacity, 6, solution);
  EXPECT_EQ(solution, (std::array<std::int32_t, 6>{26, 23, 12, 10, 26, 9}));
}

// The generator is std::mt19937's sequence, draw for draw, past several refills of its state.
TEST(random_below, follows_std_mt19937_draw_for_draw) {
  constexpr std::int32_t widest = std::numeric_limits<std::int32_t>::max();
  std::mt19937 reference(some_seed);
  seed_generator(some_seed);
  for (int n = 0; n < 3000; ++n) {
    ASSERT_EQ(random_below(widest), static_cast<std::int32_t>(reference() % widest))
        << "draw " << n;
  }
}

// The engine's every 32-bit output is std::mt19937's: from its default state, and after a
// seed given in the middle of a state, whose partly drawn refill must not leak into the next.
TEST(mt19937_32, gives_std_mt19937_outputs_from_the_default_state_and_after_a_reseed) {
  detail::mt19937_32 engine;
  std::mt19937 reference;
  for (int n = 0; n < 1500; ++n) {
    ASSERT_EQ(engine(), reference()) << "draw " << n;
  }
  engine.seed(some_seed);
  reference.seed(some_seed);
  for (int n = 0; n < 1500; ++n) {
    ASSERT_EQ(engine(), reference()) << "draw " << n << " after the seed";
  }
}

TEST(random_solution, draws_each_pile_in_order_from_empty_to_full) {
  std::array<std::int32_t, 6> solution{};
  // One draw per pile, pile 1 first.
  seed_generator(some_seed);
  random_solution(builtin_capacity, 6, solution);
  seed_generator(some_seed);
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_EQ(solution[j], random_below(builtin_capacity[j] + 1)) << "pile " << j + 1;
  }

  std::array<std::set<std::int32_t>, 6> seen;
  for (int n = 0; n < 5000; ++n) {
    random_solution(builtin_capacity, 6, solution);
    for (std::size_t j = 0; j < 6; ++j) {
      ASSERT_GE(solution[j], 0);
      ASSERT_LE(solution[j], builtin_capacity[j]);
      seen[j].insert(solution[j]);
    }
  }
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_EQ(seen[j].size(), static_cast<std::size_t>(builtin_capacity[j] + 1))
        << "pile " << j + 1;
  }
}

TEST(step_pile, adds_a_lot_only_for_direction_one) {
  struct step_case {
    std::int32_t direction;
    std::int32_t change;
  };
  for (const auto& c : {step_case{1, 1}, step_case{0, -1}, step_case{-1, -1}, step_case{7, -1}}) {
    std::array<std::int32_t, 3> solution = {5, 0, 5};
    step_pile(solution, 1, c.direction);
    EXPECT_EQ(solution, (std::array<std::int32_t, 3>{5, c.change, 5})) << c.direction;
  }
}

TEST(copy_solution, copies_count_entries_and_nothing_more) {
  const std::array<std::int32_t, 4> source = {1, 2, 3, 4};
  std::array<std::int32_t, 4> destination = {9, 9, 9, 9};
  copy_solution(destination, source, 0);
  EXPECT_EQ(destination, (std::array<std::int32_t, 4>{9, 9, 9, 9}));
  copy_solution(destination, source, 3);
  EXPECT_EQ(destination, (std::array<std::int32_t, 4>{1, 2, 3, 9}));
}

// The remainder by multiplications against the remainder by division, at the ends of the
// 32-bit range and for bounds from 1 to the largest.
TEST(remainder_of, equals_the_remainder_of_a_division) {
  const std::uint32_t draws[] = {0U,          1U,          2U,          5U,
                                 6U,          7U,          0x7fffffffU, 0x80000000U,
                                 0xfffffffeU, 0xffffffffU, 0x12345678U, 0x9e3779b9U};
  const std::int32_t bounds[] = {1, 2, 3, 6, 7, 24, 96, 1000, 65537, 1000003, 0x7fffffff};
  std::minstd_rand more(3);
  for (const std::int32_t n : bounds) {
    const draw_bound bound = bound_of(n);
    const auto divisor = static_cast<std::uint32_t>(n);
    for (const std::uint32_t draw : draws) {
      EXPECT_EQ(remainder_of(draw, bound), draw % divisor) << draw << " % " << n;
    }
    for (int i = 0; i < 10000; ++i) {
      const std::uint32_t draw =
          static_cast<std::uint32_t>(more()) * 2U + static_cast<std::uint32_t>(i & 1);
      ASSERT_EQ(remainder_of(draw, bound), draw % divisor) << draw << " % " << n;
    }
  }
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Each build of the refill, called by name, against std::mt19937 over three refills of the
// state: the tempered words are the standard's outputs in order.
TEST(mt19937_32, every_build_of_the_refill_gives_std_mt19937_outputs) {
  struct refill_build {
    const char* name;
    void (*refill)(detail::mt19937_32::words&, detail::mt19937_32::words&);
  };
  std::vector<refill_build> builds = {{"generic", detail::refill_generic}};
#if defined(__x86_64__)
  if (detail::machine_has_avx2()) {
    builds.push_back({"avx2", detail::refill_avx2});
  }
#endif
  for (const refill_build& build : builds) {
    std::mt19937 reference(some_seed);
    // The state the engine is seeded with, as std::mt19937 defines it.
    detail::mt19937_32::words state{};
    state[0] = some_seed;
    for (std::size_t i = 1; i < state.size(); ++i) {
      state[i] =
          detail::mt19937_32::initialization_multiplier * (state[i - 1] ^ (state[i - 1] >> 30U)) +
          static_cast<std::uint32_t>(i);
    }
    detail::mt19937_32::words tempered{};
    for (int refill = 0; refill < 3; ++refill) {
      build.refill(state, tempered);
      for (std::size_t k = 0; k < tempered.size(); ++k) {
        ASSERT_EQ(tempered[k], reference())
            << build.name << ", refill " << refill << ", word " << k;
      }
    }
  }
}

}  // namespace
}  // namespace tolvane
