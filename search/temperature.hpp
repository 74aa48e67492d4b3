// Initial temperature of an annealing run. The algorithm reads as its steps in
// search/algorithm.hpp; this entry runs it with the certified kernel.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"
#include "search/settings.hpp"
#include "search/tally.hpp"

namespace tolvane {

// Heats from the settings' start temperature, multiplying by heating_factor, until a pass
// of probe_trials one-lot moves (each undone at once) accepts at least acceptance_ratio of
// them, and returns that temperature. The solution comes back unchanged. Returns the start
// temperature at once when no pile lies strictly between empty and full, and never returns
// a temperature that is not finite. When `tally` is given, adds the call's work to it.
// Throws std::invalid_argument, before anything else, for settings with which the heating
// might never end: a start temperature that is not a positive, finite, normal float, or a
// heating factor of 1 or less (NaN included); heating_refusal (search/settings.hpp) says why.
float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   const search_settings& settings, search_tally* tally = nullptr);

}  // namespace tolvane
