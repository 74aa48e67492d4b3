// Made-up instances of any size, for measuring how the cost grows and for checking that
// the search takes its sizes from the instance.
#pragma once

#include <cstdint>

#include "model/instance.hpp"

namespace tolvane {

// Qualities, capacities (20 to 40 lots), references and limits drawn from a generator of its
// own (the program's is left alone), the same for the same sizes every time. The requested
// quantity is about 60 % of the whole stock, with the lot mass of the built-in problem; the
// model and the demand weight are the given ones.
blend_instance synthetic_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                  tolvane::penalty_model model, float demand_weight);

// Instance `variant` of the same sizes: variant 0 is the one above, every other a fresh draw
// of its own, the same every time.
blend_instance synthetic_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                  tolvane::penalty_model model, float demand_weight,
                                  std::uint32_t variant);

}  // namespace tolvane
