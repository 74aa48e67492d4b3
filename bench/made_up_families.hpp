// The made-up families of the optimum's benchmarks: the made-up instances of testkit/, and in
// the target model a variant whose targets a fractional blend meets exactly (every target the
// average of one blend of fractional lots with the requested total), where a MIP solver's bound
// on the quality part stays at 0.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "model/instance.hpp"
#include "testkit/synthetic_instance.hpp"

namespace tolvane {

// Instance `variant` (0, 1, 2, ...) of the family: the made-up instance of that size, its
// targets (target model) replaced by those of a fractional blend drawn from `variant`.
inline blend_instance reachable_target_instance(std::int32_t pile_count,
                                                std::int32_t parameter_count,
                                                std::uint32_t variant) {
  blend_instance instance = synthetic_instance(
      pile_count, parameter_count, target_objective.penalty_model, target_objective.demand_weight);
  std::minstd_rand draws(variant * 7919u + 17u);
  const double total = instance.requested_quantity / instance.lot_mass;
  std::vector<double> lots(static_cast<std::size_t>(pile_count));
  for (;;) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < pile_count; ++j) {
      const double share = 0.2 + 0.8 * static_cast<double>(draws() % 1001) / 1000.0;
      lots[static_cast<std::size_t>(j)] = share * instance.capacity[j];
      sum += lots[static_cast<std::size_t>(j)];
    }
    bool within = true;
    for (std::int32_t j = 0; j < pile_count; ++j) {
      lots[static_cast<std::size_t>(j)] *= total / sum;
      within = within && lots[static_cast<std::size_t>(j)] <= instance.capacity[j];
    }
    if (within) {
      break;
    }
  }
  for (std::int32_t i = 0; i < parameter_count; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < pile_count; ++j) {
      sum += lots[static_cast<std::size_t>(j)] * static_cast<double>(instance.quality[j][i]);
    }
    instance.required_quality[i] = static_cast<float>(sum / total);
  }
  return instance;
}

}  // namespace tolvane
