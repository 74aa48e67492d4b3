// The batch of rejected trials against the trials drawn one by one as the annealing draws
// them: the same trials, the generator left at the same word, a stop before each trial that
// draws u = 0 and before one that would reach past the generator's buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "search/moves.hpp"
#include "search/random.hpp"
#include "search/rejected_trials.hpp"
#include "support/case_name.hpp"

namespace {

using namespace tolvane;
using fixtures::PrintTo;

struct scan_case {
  const char* name;
  std::int32_t piles;
  std::uint64_t allowed;  // bit 2 x pile + direction
  std::uint32_t seed;
};

class rejected_trials : public ::testing::TestWithParam<scan_case> {};

// Trials drawn one by one: a direction and a pile until the move is allowed, then u.
std::uint32_t draw_one_trial(const scan_case& c, const draw_bound& piles) {
  for (;;) {
    const std::int32_t direction = random_below(2);
    const std::int32_t pile = random_below(piles);
    if (((c.allowed >> (2 * pile + direction)) & 1U) != 0) {
      return draw_uniform_step();
    }
  }
}

// Batches of up to 500 trials, each followed by one trial drawn in full (as the search draws
// the trial a batch leaves), over more than a million trials: the batches' trials are the
// trials with u > 0 that the one-by-one draws make, in the same words.
TEST_P(rejected_trials, are_the_trials_drawn_one_by_one) {
  const scan_case& c = GetParam();
  const draw_bound piles = bound_of(c.piles);
  // The words of the one-by-one trials, read from a second run of the same seed.
  seed_generator(c.seed);
  std::vector<std::int32_t> batches;
  std::vector<std::uint32_t> next_words;
  rejected_trials_scan scan;
  std::int64_t trials = 0;
  while (trials < 1200000) {
    const std::int32_t drawn = draw_rejected_trials(scan, c.allowed, piles, 500);
    batches.push_back(drawn);
    draw_one_trial(c, piles);
    trials += drawn + 1;
  }
  const std::uint32_t after_batches = detail::long_range_draw();
  seed_generator(c.seed);
  std::int64_t zero_stops = 0;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    for (std::int32_t t = 0; t < batches[b]; ++t) {
      ASSERT_NE(draw_one_trial(c, piles), 0U) << "batch " << b << ", trial " << t;
    }
    // The trial after a batch: one of u = 0 where the batch stopped for it.
    zero_stops += draw_one_trial(c, piles) == 0U ? 1 : 0;
  }
  EXPECT_EQ(detail::long_range_draw(), after_batches);
  EXPECT_GT(zero_stops, 20);  // about one trial in 10,000 draws u = 0
}

INSTANTIATE_TEST_SUITE_P(masks, rejected_trials,
                         ::testing::Values(scan_case{"every_move_of_6_piles", 6, 0xfff, 11},
                                           scan_case{"7_of_12_moves", 6, 0b101110101101, 12},
                                           scan_case{"one_move_of_6_piles", 6, 0b000000100000, 13},
                                           scan_case{"one_pile_added_to", 1, 0b10, 14},
                                           scan_case{"17_of_64_moves_of_32_piles", 32,
                                                     0x8421084210842108U, 15}),
                         fixtures::case_name{});

}  // namespace
