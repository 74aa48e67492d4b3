// The search's cache of evaluations (whatever shares a slot, a lookup gives the fo of the
// blend asked for, and only a blend it does not hold costs an evaluation) and its draws below
// a bound without a division.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "model/evaluation.hpp"
#include "search/evaluation_cache.hpp"
#include "search/random.hpp"

namespace {

using namespace tolvane;

// Blends that differ in one pile only, so that many share a slot and only that pile tells
// them apart; every pile in turn. Each is looked up twice in a shuffled order.
TEST(evaluation_cache, blends_sharing_a_slot_get_their_own_fo) {
  for (const edition_profile& profile : {first_edition, second_edition}) {
    const blend_instance instance = build_instance(profile);
    evaluation_cache cache;
    start_evaluation_cache(cache, instance.pile_count);
    std::minstd_rand draws(5);
    for (std::int32_t pile = 0; pile < instance.pile_count; ++pile) {
      std::vector<std::int32_t> lots(3000);
      for (std::size_t k = 0; k < lots.size(); ++k) {
        lots[k] = static_cast<std::int32_t>(k % 1500);
      }
      std::shuffle(lots.begin(), lots.end(), draws);
      std::vector<std::int32_t> blend = {3, 1, 4, 1, 5, 9};
      for (const std::int32_t value : lots) {
        blend[static_cast<std::size_t>(pile)] = value;
        search_tally work;
        const float fo = cached_evaluate(cache, instance, profile, blend, blend_hash(blend), work);
        ASSERT_EQ(fo, evaluate_blend(instance, profile, blend))
            << "pile " << pile << " lots " << value;
      }
    }
  }
}

// The hash kept move by move equals the hash of the blend computed afresh, so a blend met
// again after any walk is found; a blend held costs no evaluation.
TEST(evaluation_cache, walk_back_to_a_blend_finds_it_without_evaluating) {
  const blend_instance instance = build_instance(second_edition);
  evaluation_cache cache;
  start_evaluation_cache(cache, instance.pile_count);
  std::vector<std::int32_t> blend = {10, 20, 5, 0, 40, 30};
  const std::vector<std::int32_t> start = blend;
  search_tally work;
  std::uint32_t hash = blend_hash(blend);
  cached_evaluate(cache, instance, second_edition, blend, hash, work);
  EXPECT_EQ(work.evaluations, 1);

  std::minstd_rand draws(11);
  std::vector<std::int32_t> steps;
  for (std::int32_t move = 0; move < 200; ++move) {
    const auto pile = static_cast<std::int32_t>(draws() % 6);
    const std::int32_t old_lots = blend[static_cast<std::size_t>(pile)];
    blend[static_cast<std::size_t>(pile)] += 1;
    hash = moved_hash(hash, pile, old_lots, old_lots + 1);
    steps.push_back(pile);
    ASSERT_EQ(hash, blend_hash(blend));
  }
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const std::int32_t old_lots = blend[static_cast<std::size_t>(*step)];
    blend[static_cast<std::size_t>(*step)] -= 1;
    hash = moved_hash(hash, *step, old_lots, old_lots - 1);
  }
  ASSERT_EQ(blend, start);
  const std::int64_t evaluations = work.evaluations;
  EXPECT_EQ(cached_evaluate(cache, instance, second_edition, blend, hash, work),
            evaluate_blend(instance, second_edition, blend));
  EXPECT_EQ(work.evaluations, evaluations);
}

// An instance too wide for a single slot is still evaluated right, every time afresh.
TEST(evaluation_cache, instance_too_wide_for_a_slot_evaluates_every_lookup) {
  constexpr std::int32_t piles = 9000;
  blend_instance instance = allocate_instance(piles, 1, penalty_model::target);
  instance.required_quality[0] = 1.0f;
  for (std::int32_t j = 0; j < piles; ++j) {
    instance.quality[j][0] = static_cast<float>(j % 7);
    instance.capacity[j] = 2;
  }
  instance.lot_mass = 50;
  instance.requested_quantity = 1000;
  evaluation_cache cache;
  start_evaluation_cache(cache, piles);
  EXPECT_EQ(cache.slot_count, 0);
  std::vector<std::int32_t> blend(piles, 0);
  search_tally work;
  for (std::int32_t step = 0; step < 3; ++step) {
    blend[static_cast<std::size_t>(step * 11)] = 1;
    EXPECT_EQ(cached_evaluate(cache, instance, first_edition, blend, blend_hash(blend), work),
              evaluate_blend(instance, first_edition, blend));
    EXPECT_EQ(cached_evaluate(cache, instance, first_edition, blend, blend_hash(blend), work),
              evaluate_blend(instance, first_edition, blend));
  }
  EXPECT_EQ(work.evaluations, 6);
}

}  // namespace

namespace {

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
      const std::uint32_t draw = static_cast<std::uint32_t>(more()) * 2U + (i & 1U);
      ASSERT_EQ(remainder_of(draw, bound), draw % divisor) << draw << " % " << n;
    }
  }
}

}  // namespace
