// A problem that frees itself, and a made-up one of any size with its edition's demand weight:
// what the tests of the fitted search and of its transfers build their instances from.
#pragma once

#include <cstdint>
#include <utility>

#include "model/instance.hpp"
#include "testkit/synthetic_instance.hpp"

namespace tolvane::fixtures {

struct owned_instance {
  blend_instance instance;
  explicit owned_instance(blend_instance made) : instance(std::move(made)) {}
  owned_instance(const owned_instance&) = delete;
  owned_instance& operator=(const owned_instance&) = delete;
  ~owned_instance() { free_instance(instance); }
};

inline owned_instance made_up(std::int32_t piles, std::int32_t parameters, penalty_model model,
                              std::uint32_t variant = 0) {
  const float weight =
      model == penalty_model::band ? band_objective.demand_weight : target_objective.demand_weight;
  return owned_instance(synthetic_instance(piles, parameters, model, weight, variant));
}

}  // namespace tolvane::fixtures
