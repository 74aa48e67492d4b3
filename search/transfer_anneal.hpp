// The annealing of a fitted run: after the editions' annealing, a second one whose neighbourhood
// holds, beside the one-lot steps, transfers of one to a few lots from one pile to another, which
// keep the blend's mass, so that the search walks along the requested mass. Its energy is fo in
// double, worked out from the blend's running sums; the blend it keeps is the lowest by
// evaluate_blend. It draws from a generator of its own, seeded from the run's seed, so a run still
// depends on its seed and settings alone. The reasons are in search/fitted_schedule.md.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"
#include "search/seeded_run.hpp"
#include "search/settings.hpp"

namespace tolvane {

struct transfer_anneal_outcome {
  float fo = 0.0f;               // evaluate_blend of the blend left
  std::int64_t trials = 0;       // moves drawn
  std::int64_t evaluations = 0;  // exact evaluations made
};

// From `blend` (every pile within 0 .. its capacity), `trials` moves drawn from `seed`: a step of
// one lot in one pile, or a transfer of 1 to 3 lots from one pile to another, each within the
// capacities and never to a blend without lots, taken by the Metropolis rule. The trials are
// shared between up to 16 cycles, each from the best blend so far, each cooled geometrically,
// level by level, from a temperature at which the typical rise of a one-lot transfer from its
// start is taken half the time down to a hundredth of the rise a tenth of the way up. The walk's
// energy is fo in double, except in the band model's first four fifths of a cycle's levels: there
// a parameter just above its lower limit costs no more than a ramp from that limit, whose slope
// grows from 1 to 10^8, so that the walk may cross the band from either side. Leaves in `blend`
// the blend of lowest evaluate_blend met, `blend` itself when none is lower (an exact evaluation
// is made whenever fo in double comes within 1e-6 relative of the kept one's). With trials = 0
// the blend stays.
transfer_anneal_outcome anneal_by_transfers(const blend_instance& instance,
                                            std::span<std::int32_t> blend, std::uint64_t seed,
                                            std::int64_t trials);

// The trials a fitted run's transfer annealing draws after an editions' annealing of
// `run_trials`: transfer_share (search/fitted_schedule.hpp) times that annealing's seconds by the
// cost model, at the cost of one transfer trial (transfer_trial_seconds).
std::int64_t transfer_trials(const blend_instance& instance, std::int64_t run_trials);

// The seconds of one trial of the transfer annealing or the walk within drawn bounds on one core,
// from the instance's model and size alone.
double transfer_trial_seconds(const blend_instance& instance);

// A whole fitted run: the editions' run from `seed` with `settings`, then the transfer annealing
// from its best and the walk within drawn bounds (search/bounded_walk.hpp), which share the
// transfer trials, then the descent over steps and transfers (search/transfer_descent.hpp). The
// run's fo_star is evaluate_blend of the blend it leaves; its tally counts all four.
seeded_run run_fitted(const blend_instance& instance, const search_settings& settings,
                      std::uint32_t seed, const run_hooks& hooks = {});

}  // namespace tolvane
