// The search written literally from its rule, with nothing to make it fast and sharing none
// of the search's code but the evaluation's averages and the draws: every draw of a trial
// evaluates the blend before the move afresh, every evaluation recomputes the averages into a
// heap scratch vector of its own, every move that does not lower fo computes its exponential.
// The oracle the tests hold both search kernels to: for the same seed and start blend, the
// same blend, the same fo_star and the same lines.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"
#include "search/anneal.hpp"
#include "search/settings.hpp"
#include "search/tally.hpp"

namespace tolvane::literal {

// fo of the blend: the averages go into a heap scratch vector (blend_quality), then the
// parameter terms and the mass term are summed from it.
float evaluate_blend(const blend_instance& instance, std::span<const std::int32_t> solution,
                     search_tally* count = nullptr);

// As tolvane::estimate_initial_temperature, with a fresh fo_before at every draw.
float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   const search_settings& settings, search_tally* count = nullptr);

// As tolvane::anneal, with a fresh fo_before at every draw and one fo_after per trial.
float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             float initial_temperature, const search_settings& settings,
             const anneal_hooks& hooks = {}, search_tally* count = nullptr);

}  // namespace tolvane::literal
