// The objective value `fo` of a blend (smaller is better) and its average quality.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"

namespace tolvane {

// Average quality of the blend in every parameter, written into `obtained`
// (parameter_count entries). A blend without lots averages 0.
void blend_quality(const blend_instance& instance, std::span<const std::int32_t> solution,
                   std::span<float> obtained);

// `fo` of the blend: the quality penalty of the edition's model plus the weighted distance
// of the blend's mass from the requested one. Pure: keeps nothing and allocates nothing.
float evaluate_blend(const blend_instance& instance, const edition_profile& profile,
                     std::span<const std::int32_t> solution);

// `fo` given to a blend without lots: finite, and worse than that of any blend with lots.
float empty_blend_fo(const blend_instance& instance, const edition_profile& profile);

}  // namespace tolvane
