// Simulated annealing of a blend. The algorithm reads as its steps in search/algorithm.hpp,
// written once over a kernel; this entry runs it with the certified kernel
// (search/certified_kernel.hpp), which makes it fast.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "model/instance.hpp"
#include "search/settings.hpp"
#include "search/tally.hpp"

namespace tolvane {

// What the search makes visible; the caller decides what is shown, and how, by the hooks it
// sets. Each is called only when set.
struct anneal_hooks {
  // At every new best, with the new fo_star.
  std::function<void(float fo_star)> new_best;
  // Once, before returning, with the best solution found.
  std::function<void(std::span<const std::int32_t> best)> best_found;
  // After every level, with the level's temperature, the current blend and the best blend so
  // far (for a trace or a progress display; it must not draw from the generator).
  std::function<void(float temperature, std::span<const std::int32_t> current,
                     std::span<const std::int32_t> best)>
      level_done;
};

// Improves the solution by one-lot moves judged by the Metropolis rule, from
// initial_temperature, cooling by the settings' cooling_factor after every
// trials_per_temperature trials while the temperature is above final_temperature. Leaves the best
// solution found in `solution` and returns its fo, which is exactly evaluate_blend of that
// solution. With no pile that can move it returns at once with the given solution and its fo. When
// `tally` is given, adds the call's work to it. Throws std::invalid_argument, before anything else,
// for a cooling factor not strictly between 0 and 1 (NaN included), and for levels that would run
// and could never end: an infinite initial temperature, or a final one below the least normal float
// (cooling_refusal, search/settings.hpp, says why).
float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             float initial_temperature, const search_settings& settings,
             const anneal_hooks& hooks = {}, search_tally* tally = nullptr);

}  // namespace tolvane
