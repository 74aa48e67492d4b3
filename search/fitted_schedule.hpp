// A schedule of the band and target models' annealing fitted to the instance, for files that
// leave the search to the program, and the fixed cost model that turns a time budget into runs
// and their trials before any search starts. The reasons are in search/fitted_schedule.md.
#pragma once

#include <cstdint>

#include "model/instance.hpp"
#include "model/limits.hpp"
#include "search/settings.hpp"

namespace tolvane {

// What the one-lot moves of a few fixed blends cost: the rises of fo, from blends drawn near
// the requested mass by a generator of their own (the program's is left alone). The same
// instance gives the same sample every time.
struct delta_sample {
  float typical_rise = 0.0f;      // the median rise, 0 when no move rises
  float smallest_rise = 0.0f;     // the rise below which a tenth of the rises lie
  std::int32_t piles_moving = 0;  // piles with a capacity of at least one lot
};

delta_sample sample_deltas(const blend_instance& instance);

// The settings of the annealing for this instance, for those its file leaves out: trials
// per temperature from the neighbourhood (two moves a pile), the estimate started near the
// sampled rises, the end a tenth of the smallest rise that matters.
search_settings fitted_search(const blend_instance& instance);

// The temperature the estimate is expected to return with `settings` on this instance: the
// heating repeated until the share of the sample's moves the Metropolis rule takes at that
// temperature, in expectation, reaches the acceptance ratio.
float expected_initial_temperature(const blend_instance& instance, const search_settings& settings);

// Trials of one run (the estimate's passes, then every level) expected with these settings.
std::int64_t expected_run_trials(const blend_instance& instance, const search_settings& settings);

// The fixed cost model: the seconds of one trial on one core, from the instance's size alone
// (measured on the made-up families, search/fitted_schedule.md).
double trial_seconds(const blend_instance& instance);

// The budget of a command whose file leaves the schedule to the program: what its runs spend
// together.
inline constexpr double default_budget_s = 0.5;
// The cores a budget counts: runs are laid out for this many at once, whatever the machine and
// the threads, so that the count of runs and their trials (and so the blend) never depend on
// either. On fewer cores the same runs take longer.
inline constexpr std::int32_t budget_cores = 8;
inline constexpr std::int32_t most_budget_runs = 10000;

// The runs of a budget and the settings they run with.
struct budget_plan {
  search_settings search;
  std::int32_t runs = 1;
};

// What a budget of `budget_s` seconds buys, from the cost model alone (no clock). With
// `trials_fitted` (the file leaves trials_per_temperature to the program), budget_cores runs,
// each with as many trials a level as fill the budget (at least one); else the settings
// as given, and as many whole runs as budget_cores cores finish in the budget. At least one
// run, at most most_budget_runs.
// A run of a fitted schedule (`schedule_fitted`) adds the transfer annealing, transfer_share
// times the seconds of its editions' annealing (search/transfer_anneal.hpp): the editions'
// annealing, which freezes at the requested mass, gets an eighth of the run.
inline constexpr double transfer_share = 7.0;
budget_plan plan_budget(const blend_instance& instance, const search_settings& settings,
                        double budget_s, bool trials_fitted, bool schedule_fitted);

// The limits model's runs of a budget with its settings as given: as many whole runs as
// budget_cores cores finish in it, at least one and at most most_budget_runs. Its cost model
// takes 180 levels (a ten-thousandfold cooling at 0.95, search/limits_search.md), the probes
// and a descent as long as both, and a plain evaluation per trial.
std::int32_t limits_budget_runs(const limits_instance& instance, const search_settings& settings,
                                double budget_s);

}  // namespace tolvane
