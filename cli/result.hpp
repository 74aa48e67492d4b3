// The numbers of a result, computed once: the blend pile by pile, each parameter's average
// against its references with its status, fo and mass. The text, JSON and CSV outputs all
// read them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"

namespace tolvane {

// Where a parameter's average lies against its references: inside the band, above or
// below it (band model), or above, below or on the target (target model).
enum class quality_status { inside, above, below, on_target };

// The word every output shows: "dentro", "acima", "abaixo", "no alvo".
std::string_view status_word(quality_status status);

struct pile_row {
  std::string pile;
  std::int32_t lots = 0;
  std::int32_t capacity = 0;
  std::int32_t left = 0;  // capacity - lots
  std::int32_t mass = 0;  // lots x lot_mass
  float share = 0.0f;     // lots / total lots of the blend; 0 for a blend without lots
};

struct quality_row {
  std::string parameter;
  std::string unit;
  float obtained = 0.0f;  // the blend's average (0 for a blend without lots)
  std::optional<float> target;
  std::optional<float> min;  // band model only
  std::optional<float> max;  // band model only
  // Band model: obtained - max above the band, obtained - min below it, 0 inside.
  // Target model: obtained - target.
  float deviation = 0.0f;
  quality_status status = quality_status::inside;
};

struct blend_summary {
  std::vector<std::int32_t> blend;
  std::vector<pile_row> piles;
  std::vector<quality_row> quality;
  float fo = 0.0f;
  std::int32_t total_lots = 0;
  std::int32_t produced = 0;  // total_lots x lot_mass
  std::int32_t requested = 0;
  std::int32_t short_of_request = 0;  // requested - produced when positive, else 0
  // Short of the request by more than one lot: no rounding to whole lots explains it.
  bool under_delivered = false;
};

// The status and deviation of an average against a parameter's references. In the band model
// an average equal to a limit is inside the band; in the target model only an average equal to
// the target is on it.
void judge_quality(quality_row& row, penalty_model model);

// Everything the outputs show of `blend` (one entry per pile, within the capacities), whose
// fo the caller gives: the search's fo_star for an annealed blend, evaluate_blend otherwise.
blend_summary summarize_blend(const loaded_instance& loaded, std::span<const std::int32_t> blend,
                              float fo);

}  // namespace tolvane
