// The last phase of a fitted run: an exact recombination of a few piles at a time. From a blend,
// every pile but k (2 to 4) is held, and every lot vector of those k piles whose total of lots
// stays within a couple of lots of the blend's and of the requested one is worked out, the best
// of them taken when its evaluate_blend is strictly lower. The band model's optima are points
// where several averages sit at a limit together, which the one-lot steps and transfers reach
// only through blends that cost more; a recombination of the few piles that move them reaches
// them in one step. The reasons and the figures are in search/fitted_schedule.md.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"
#include "search/seeded_run.hpp"

namespace tolvane {

struct recombination_outcome {
  float fo = 0.0f;               // evaluate_blend of the blend left
  std::int64_t screens = 0;      // lot vectors worked out in double
  std::int64_t evaluations = 0;  // exact evaluations made
  std::int64_t sets = 0;         // sets of piles recombined
  std::int64_t moves = 0;        // recombinations kept
};

// From `blend` (every pile within 0 .. its capacity), sets of piles in turn: every pair, in pile
// order, in sweeps until a sweep keeps none; then sets drawn from `seed` by a generator of the
// phase's own (the program's is left alone), each kept recombination followed by the pairs'
// sweeps again: with even odds, 3 to `largest_set` piles (at most 8) over their whole
// capacities, or 8 piles (all when fewer) each within 2 lots of its own. For a set, every lot
// vector of its piles within those ranges whose blend has a total of lots between the least of
// the blend's and the requested lots less `mass_window` and the most of them plus it (never 0)
// is worked out in double from the blend's sums of lots x quality, groups of them passed over
// where a bound on every parameter's term shows none can come near the best met; those within
// 1e-6 x (|fo| + 1) of the best met are evaluated exactly, and the lowest evaluate_blend is kept
// when strictly below the blend's. Ends when `most_screens` screens are spent (a lot
// vector or a bound one each, an exact evaluation piles of them) or `most_idle_sets` drawn sets
// in a row keep nothing. The blend left is never above the start by evaluate_blend, and the
// same seed and counts give the same blend.
inline constexpr std::int32_t mass_window = 2;
inline constexpr std::int32_t recombination_largest_set = 4;
recombination_outcome recombine_piles(const blend_instance& instance, std::span<std::int32_t> blend,
                                      std::uint64_t seed, std::int64_t most_screens,
                                      std::int64_t most_idle_sets, std::int32_t largest_set);

// The lot vectors a fitted run's recombination may work out: recombination_share
// (search/fitted_schedule.hpp) times the seconds of its editions' annealing of `run_trials` by the
// cost model, at the cost of one screen (recombination_screen_seconds).
std::int64_t recombination_screens(const blend_instance& instance, std::int64_t run_trials);

// The drawn sets a fitted run's recombination tries in a row without a gain before it ends.
std::int64_t recombination_idle_sets(const blend_instance& instance);

// The end of a fitted run whose editions' annealing made `run_trials` trials: the
// recombination of `run.best` with the counts above, drawn from a seed of its own from the
// run's; `run.fo_star` becomes the evaluation of the blend it leaves, and the tally counts its
// exact evaluations.
void recombine_run(const blend_instance& instance, seeded_run& run, std::int64_t run_trials);

// The seconds of working out one lot vector on one core, from the instance's size alone.
double recombination_screen_seconds(const blend_instance& instance);

}  // namespace tolvane
