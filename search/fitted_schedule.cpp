#include "search/fitted_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "model/evaluation.hpp"

namespace tolvane {
namespace {

// The sample: this many blends of each kind, every allowed one-lot move of each.
constexpr std::int32_t sample_blends = 8;
constexpr std::uint32_t sample_seed = 20261226u;

// The fitted settings (search/fitted_schedule.md gives the reasons).
constexpr std::int32_t trials_per_move = 10;  // a level tries each of the 2 x piles moves so often
constexpr std::int32_t least_trials_per_temperature = 200;
constexpr std::int32_t fitted_probe_trials = 500;
constexpr float fitted_acceptance_ratio = 0.9f;
constexpr float fitted_heating_factor = 2.0f;
constexpr float fitted_cooling_factor = 0.95f;
constexpr double final_share_of_smallest_rise = 0.1;
constexpr double smallest_rise_quantile = 0.1;

// The cost model of a trial on one core, in seconds, over the piles x parameters of the
// instance (e): in the target model a fixed part and a small one per entry (its mass steps
// decide most trials from the bounds), in the band model one that grows with e squared as
// well (its linear form's bounds are looser on wide instances, so more trials evaluate).
// Measured on the made-up families, one run at a time (search/fitted_schedule.md).
constexpr double target_trial_fixed_s = 35e-9;
constexpr double target_trial_per_entry_s = 4.5e-12;
constexpr double band_trial_fixed_s = 46e-9;
constexpr double band_trial_per_entry_s = 5.1e-11;
constexpr double band_trial_per_entry_squared_s = 9.2e-14;

std::int32_t moving_piles(const blend_instance& instance) {
  std::int32_t moving = 0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    moving += instance.capacity[j] >= 1 ? 1 : 0;
  }
  return moving;
}

// A blend of every pile drawn evenly, 0 to its capacity, as the random start draws one.
std::vector<std::int32_t> even_blend(const blend_instance& instance, std::minstd_rand& draws) {
  std::vector<std::int32_t> blend(static_cast<std::size_t>(instance.pile_count));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const auto span = static_cast<std::uint32_t>(instance.capacity[j]) + 1u;
    blend[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(draws() % span);
  }
  return blend;
}

// A blend near the requested mass: drawn shares of every pile, scaled to the requested lots.
std::vector<std::int32_t> blend_near_request(const blend_instance& instance,
                                             std::minstd_rand& draws) {
  std::vector<double> shares(static_cast<std::size_t>(instance.pile_count));
  double stock = 0.0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const double share = static_cast<double>(draws() % 1001) / 1000.0 * instance.capacity[j];
    shares[static_cast<std::size_t>(j)] = share;
    stock += share;
  }
  const double lots = instance.lot_mass > 0 ? static_cast<double>(instance.requested_quantity) /
                                                  static_cast<double>(instance.lot_mass)
                                            : 0.0;
  const double scale = stock > 0.0 ? lots / stock : 0.0;
  std::vector<std::int32_t> blend(static_cast<std::size_t>(instance.pile_count));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const double wanted = std::round(shares[static_cast<std::size_t>(j)] * scale);
    blend[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(
        std::clamp(wanted, 0.0, static_cast<double>(instance.capacity[j])));
  }
  return blend;
}

// The deltas of every one-lot move of `blend` that `allowed` lets through, appended.
template <typename Allowed>
void append_deltas(const blend_instance& instance, std::vector<std::int32_t>& blend,
                   Allowed allowed, std::vector<float>& deltas) {
  const float fo = evaluate_blend(instance, blend);
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    for (const std::int32_t step : {1, -1}) {
      std::int32_t& lots = blend[static_cast<std::size_t>(j)];
      if (!allowed(lots, instance.capacity[j], step)) {
        continue;
      }
      lots += step;
      deltas.push_back(static_cast<float>(static_cast<double>(evaluate_blend(instance, blend)) -
                                          static_cast<double>(fo)));
      lots -= step;
    }
  }
}

// The deltas of the estimate's moves from blends drawn as the random start draws them.
std::vector<float> start_deltas(const blend_instance& instance) {
  std::minstd_rand draws(sample_seed);
  std::vector<float> deltas;
  for (std::int32_t k = 0; k < sample_blends; ++k) {
    std::vector<std::int32_t> blend = even_blend(instance, draws);
    append_deltas(
        instance, blend,
        [](std::int32_t lots, std::int32_t capacity, std::int32_t) {
          return lots >= 1 && lots < capacity;
        },
        deltas);
  }
  return deltas;
}

// The rises of the annealing's moves from blends near the requested mass, in order.
std::vector<float> rises_near_request(const blend_instance& instance) {
  std::minstd_rand draws(sample_seed + 1u);
  std::vector<float> deltas;
  for (std::int32_t k = 0; k < sample_blends; ++k) {
    std::vector<std::int32_t> blend = blend_near_request(instance, draws);
    append_deltas(
        instance, blend,
        [](std::int32_t lots, std::int32_t capacity, std::int32_t step) {
          return step == 1 ? lots < capacity : lots >= 1;
        },
        deltas);
  }
  std::vector<float> rises;
  for (const float delta : deltas) {
    if (delta > 0.0f && std::isfinite(delta)) {
      rises.push_back(delta);
    }
  }
  std::sort(rises.begin(), rises.end());
  return rises;
}

float quantile(const std::vector<float>& sorted, double share) {
  if (sorted.empty()) {
    return 0.0f;
  }
  const auto at = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

// The share of `deltas` the Metropolis rule takes at `temperature`, in expectation: every
// fall and every zero, and a rise d with the chance exp(-d / T) (the draw's 10,000 values make
// it a little more; the model leaves that out).
double expected_acceptance(const std::vector<float>& deltas, float temperature) {
  if (deltas.empty()) {
    return 1.0;
  }
  double taken = 0.0;
  for (const float delta : deltas) {
    taken += delta <= 0.0f
                 ? 1.0
                 : std::exp(-static_cast<double>(delta) / static_cast<double>(temperature));
  }
  return taken / static_cast<double>(deltas.size());
}

float normal_float_at_least(double value) {
  const double least = std::numeric_limits<float>::min();
  const double most = std::numeric_limits<float>::max();
  if (!(value >= least)) {
    return static_cast<float>(least);
  }
  return static_cast<float>(std::min(value, most));
}

}  // namespace

delta_sample sample_deltas(const blend_instance& instance) {
  const std::vector<float> rises = rises_near_request(instance);
  return {quantile(rises, 0.5), quantile(rises, smallest_rise_quantile), moving_piles(instance)};
}

search_settings fitted_search(const blend_instance& instance) {
  const delta_sample sample = sample_deltas(instance);
  const double typical =
      sample.typical_rise > 0.0f ? static_cast<double>(sample.typical_rise) : 1.0;
  const double smallest =
      sample.smallest_rise > 0.0f ? static_cast<double>(sample.smallest_rise) : typical;
  const std::int64_t moves = 2 * static_cast<std::int64_t>(sample.piles_moving);
  const std::int64_t trials =
      std::clamp<std::int64_t>(trials_per_move * moves, least_trials_per_temperature,
                               std::numeric_limits<std::int32_t>::max());
  return search_settings{
      .probe_trials = fitted_probe_trials,
      .start_temperature =
          normal_float_at_least(typical / -std::log(static_cast<double>(fitted_acceptance_ratio))),
      .heating_factor = fitted_heating_factor,
      .acceptance_ratio = fitted_acceptance_ratio,
      .trials_per_temperature = static_cast<std::int32_t>(trials),
      .final_temperature = normal_float_at_least(final_share_of_smallest_rise * smallest),
      .cooling_factor = fitted_cooling_factor,
  };
}

float expected_initial_temperature(const blend_instance& instance,
                                   const search_settings& settings) {
  if (settings.probe_trials <= 0 || settings_refusal(settings)) {
    return settings.start_temperature;
  }
  const std::vector<float> deltas = start_deltas(instance);
  float temperature = settings.start_temperature;
  while (std::isfinite(temperature) && expected_acceptance(deltas, temperature) <
                                           static_cast<double>(settings.acceptance_ratio)) {
    temperature = settings.heating_factor * temperature;
  }
  return std::isfinite(temperature) ? temperature : std::numeric_limits<float>::max();
}

std::int64_t expected_run_trials(const blend_instance& instance, const search_settings& settings) {
  const float initial = expected_initial_temperature(instance, settings);
  const auto passes = static_cast<std::int64_t>(
      1.0 + std::floor(std::log(static_cast<double>(initial) /
                                static_cast<double>(settings.start_temperature)) /
                           std::log(static_cast<double>(settings.heating_factor)) +
                       1e-9));
  std::int64_t levels = 0;
  if (initial > settings.final_temperature) {
    levels = static_cast<std::int64_t>(std::ceil(
        std::log(static_cast<double>(settings.final_temperature) / static_cast<double>(initial)) /
        std::log(static_cast<double>(settings.cooling_factor))));
  }
  const std::int64_t probes = std::max<std::int64_t>(settings.probe_trials, 0) * passes;
  return probes + levels * std::max<std::int64_t>(settings.trials_per_temperature, 0);
}

double trial_seconds(const blend_instance& instance) {
  const double entries = static_cast<double>(instance.pile_count) * instance.parameter_count;
  if (instance.penalty_model == penalty_model::target) {
    return target_trial_fixed_s + target_trial_per_entry_s * entries;
  }
  return band_trial_fixed_s + band_trial_per_entry_s * entries +
         band_trial_per_entry_squared_s * entries * entries;
}

namespace {

double run_seconds(const blend_instance& instance, const search_settings& settings) {
  return static_cast<double>(expected_run_trials(instance, settings)) * trial_seconds(instance);
}

std::int32_t whole_runs(double core_s, double run_s, std::int32_t most) {
  const double runs = run_s > 0.0 ? std::floor(core_s / run_s) : most;
  return static_cast<std::int32_t>(std::clamp(runs, 1.0, static_cast<double>(most)));
}

}  // namespace

budget_plan plan_budget(const blend_instance& instance, const search_settings& settings,
                        double budget_s, bool trials_fitted, bool schedule_fitted) {
  const double core_s = budget_s * budget_cores;
  const double run_s =
      run_seconds(instance, settings) * (schedule_fitted ? 1.0 + transfer_share : 1.0);
  if (!trials_fitted) {
    return {settings, whole_runs(core_s, run_s, most_budget_runs)};
  }
  // Always budget_cores runs, so that they finish together in about the budget on as many cores;
  // too few runs of more trials each would take longer than the budget on the cores they leave
  // idle.
  budget_plan plan{settings, budget_cores};
  if (run_s > 0.0 && settings.trials_per_temperature > 0) {
    // The probes stay; the levels' trials grow or shrink to fill what is left of each run's
    // share. A run's trials are the probes' and levels x trials a level: the two counts at
    // trials and at twice as many give both parts.
    const std::int32_t trials_given = settings.trials_per_temperature;
    search_settings doubled = settings;
    doubled.trials_per_temperature = trials_given * 2;
    const auto at_given = static_cast<double>(expected_run_trials(instance, settings));
    const double per_trial_a_level =
        (static_cast<double>(expected_run_trials(instance, doubled)) - at_given) / trials_given;
    const double fixed = at_given - per_trial_a_level * trials_given;
    const double run_trials = core_s / plan.runs / (run_s / at_given);
    const double trials =
        per_trial_a_level > 0.0 ? std::floor((run_trials - fixed) / per_trial_a_level) : 1.0;
    plan.search.trials_per_temperature = static_cast<std::int32_t>(
        std::clamp(trials, 1.0, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  }
  return plan;
}

std::int32_t limits_budget_runs(const limits_instance& instance, const search_settings& settings,
                                double budget_s) {
  constexpr double levels = 180.0;
  constexpr double limits_trial_fixed_s = 50e-9;
  constexpr double limits_trial_per_entry_s = 1e-9;
  const double trials = 2.0 * (std::max(settings.probe_trials, 0) +
                               levels * std::max(settings.trials_per_temperature, 0));
  const double trial_s = limits_trial_fixed_s + limits_trial_per_entry_s *
                                                    static_cast<double>(instance.pile_count) *
                                                    static_cast<double>(instance.parameter_count);
  return whole_runs(budget_s * budget_cores, trials * trial_s, most_budget_runs);
}

}  // namespace tolvane
