// The walk within drawn bounds of a fitted run: cycles that each draw, around the best blend so
// far, a small box (a few piles free, each within a few lots of its best, every other pile held
// at its best) and anneal inside it over steps, transfers and three-pile moves at the mass (two
// lots out of one pile, one into each of two others, and the reverse). A box holds few blends,
// so a short annealing meets those where several parameters sit at a limit together, which a walk
// over every pile meets by chance. Its energy is fo in double from the blend's running sums; the
// blend it keeps is the lowest by evaluate_blend. In the band model, when the boxes stall, a
// cycle over every pile holds a drawn parameter or two on the other side of their lower limit,
// to reach another regime or mass than the best's. It draws from a generator of its own, seeded
// from the run's seed. The reasons are in search/fitted_schedule.md.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"

namespace tolvane {

struct bounded_walk_outcome {
  float fo = 0.0f;                 // evaluate_blend of the blend left
  std::int64_t trials = 0;         // moves drawn
  std::int64_t evaluations = 0;    // exact evaluations made
  std::int64_t cycles = 0;         // boxes walked
  std::int64_t regime_cycles = 0;  // of them, those over every pile in a drawn regime
};

// From `blend` (every pile within 0 .. its capacity), `trials` moves drawn from `seed`, shared
// between cycles of bounded_cycle_trials each (one when fewer). Each cycle starts from the best
// blend so far and draws its box: 8 to 12 piles (at most every pile), two in three of them among
// the piles the best blend holds strictly between empty and full, each between its best's lots
// less and more a radius of 1 to 6, within its capacity. Inside the box a trial draws a step of a
// lot in one free pile (a tenth), a transfer of a lot between two (four tenths) or a three-pile
// move, and takes it by the Metropolis rule at a temperature cooled geometrically from the median
// rise of a sample of the box's moves (taken half the time) to a hundredth of the rise a tenth of
// the way up. In the band model two box cycles in a row that kept nothing lower are followed by
// a regime cycle: its box is every pile over its whole capacity, and for its first two thirds of
// levels its energy holds one or two drawn parameters to the other side of their lower limit than
// the best blend has them on (the rest as the best has them), then the regime it has reached; the
// box cycles' energy keeps each parameter to the side of its band the best blend has it on: one at
// or below its lower limit pays above_band_factor a unit past it rather than the band's jump. Never
// leaves the box, so never the capacities, and never to a blend without lots. Leaves in `blend` the
// blend of lowest evaluate_blend met, `blend` itself when none is lower. With trials = 0 the blend
// stays.
bounded_walk_outcome walk_within_bounds(const blend_instance& instance,
                                        std::span<std::int32_t> blend, std::uint64_t seed,
                                        std::int64_t trials);

inline constexpr std::int64_t bounded_cycle_trials = 10000;

// The share of a fitted run's transfer trials (transfer_trials) that the walk within bounds
// takes, after the transfer annealing's: a trial of either costs about the same.
inline constexpr double bounded_walk_share = 0.5;

}  // namespace tolvane
