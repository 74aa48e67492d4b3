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
  // Bit e % 64 of the pattern allows move e (bit 2 x pile + direction), for every move of the
  // piles from `first_pile` on (those before it allow none: a mask that repeats every 32 piles
  // would not show a pile read modulo one word).
  std::uint64_t pattern;
  std::uint32_t seed;
  std::int32_t first_pile = 0;
};

bool allowed_in(const scan_case& c, std::int32_t pile, std::int32_t direction) {
  return pile >= c.first_pile && ((c.pattern >> ((2 * pile + direction) % 64)) & 1U) != 0;
}

move_mask mask_of(const scan_case& c) {
  move_mask mask;
  for (std::int32_t pile = 0; pile < c.piles; ++pile) {
    std::uint64_t moves = 0;
    for (std::int32_t direction = 0; direction < 2; ++direction) {
      moves |= (allowed_in(c, pile, direction) ? 1U : 0U) << direction;
    }
    mask.set_pile(pile, moves);
  }
  return mask;
}

class rejected_trials : public ::testing::TestWithParam<scan_case> {};

// Trials drawn one by one: a direction and a pile until the move is allowed, then u.
std::uint32_t draw_one_trial(const scan_case& c, const draw_bound& piles) {
  for (;;) {
    const std::int32_t direction = random_below(2);
    const std::int32_t pile = random_below(piles);
    if (allowed_in(c, pile, direction)) {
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
  const move_mask allowed = mask_of(c);
  std::int64_t trials = 0;
  while (trials < 1200000) {
    const std::int32_t drawn = draw_rejected_trials(scan, allowed, piles, 500);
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

INSTANTIATE_TEST_SUITE_P(
    masks, rejected_trials,
    ::testing::Values(scan_case{"every_move_of_6_piles", 6, 0xfff, 11},
                      scan_case{"7_of_12_moves", 6, 0b101110101101, 12},
                      scan_case{"one_move_of_6_piles", 6, 0b000000100000, 13},
                      scan_case{"one_pile_added_to", 1, 0b10, 14},
                      scan_case{"17_of_64_moves_of_32_piles", 32, 0x8421084210842108U, 15},
                      scan_case{"every_move_of_33_piles", 33, ~0ULL, 16},
                      scan_case{"a_third_of_the_moves_of_96_piles", 96, 0x9249249249249249U, 17},
                      scan_case{"eight_moves_of_256_piles_the_last_one_among_them", 256,
                                0x8000000000000000U, 18},
                      scan_case{"a_move_in_every_word_of_200_piles", 200, 0x8000000000000001U, 19},
                      scan_case{"every_move_past_the_first_word_of_96_piles", 96, ~0ULL, 20, 32},
                      scan_case{"the_last_six_piles_of_256", 256, ~0ULL, 21, 250}),
    fixtures::case_name{});

// The mask's words: a pile's two bits set, replaced and cleared without touching its
// neighbours, at the edges of a word (piles 31 and 32 share no word) and at the last pile; the
// allowed moves visited in order of entries, and the visit stopped at the first refusal.
TEST(move_mask, sets_each_piles_two_bits_and_visits_them_in_order) {
  move_mask mask;
  for (const std::int32_t pile : {0, 31, 32, 100, 255}) {
    mask.set_pile(pile, 3);
  }
  mask.set_pile(31, 2);   // its removal withdrawn
  mask.set_pile(100, 1);  // its addition withdrawn
  mask.set_pile(0, 0);
  std::vector<std::int32_t> visited;
  EXPECT_TRUE(mask.every_allowed(256, [&visited](std::int32_t entry) {
    visited.push_back(entry);
    return true;
  }));
  EXPECT_EQ(visited, (std::vector<std::int32_t>{63, 64, 65, 200, 510, 511}));
  for (const std::int32_t entry : visited) {
    EXPECT_TRUE(mask.allows(entry)) << entry;
  }
  EXPECT_FALSE(mask.allows(62));
  EXPECT_FALSE(mask.allows(201));
  EXPECT_TRUE(mask.allows(32, 1));
  // Only the words of the piles given are visited.
  visited.clear();
  EXPECT_TRUE(mask.every_allowed(32, [&visited](std::int32_t entry) {
    visited.push_back(entry);
    return true;
  }));
  EXPECT_EQ(visited, (std::vector<std::int32_t>{63}));
  visited.clear();
  EXPECT_FALSE(mask.every_allowed(256, [&visited](std::int32_t entry) {
    visited.push_back(entry);
    return entry < 65;
  }));
  EXPECT_EQ(visited, (std::vector<std::int32_t>{63, 64, 65}));
}

}  // namespace
