// The numbers of a result, computed once: the verdict, the blend pile by pile, each parameter's
// average against its references with its status, fo and mass. The text, JSON, CSV and page
// outputs all read them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"
#include "model/limits.hpp"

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
  std::int32_t left = 0;       // capacity - lots
  std::int32_t mass = 0;       // lots x lot_mass
  float share = 0.0f;          // lots / total lots of the blend; 0 for a blend without lots
  std::int64_t left_mass = 0;  // left x lot_mass: the tonnes the pile keeps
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

// One limit a blend misses: its average against a parameter's min or max. The band model's
// values are its 32-bit floats widened, the limits model's its doubles.
struct limit_miss {
  std::string parameter;
  double obtained = 0.0;
  limit_side side = limit_side::below_min;
  double limit = 0.0;
  double by = 0.0;  // |obtained - limit|, > 0
};

// The blend's mass outside the window a model sets on it (t).
struct mass_miss {
  double obtained = 0.0;
  limit_side side = limit_side::below_min;
  double limit = 0.0;
  double by = 0.0;
};

// Whether a blend meets every limit of its model, and which ones it misses. Every output leads
// with it and draws it from this record alone, so a model fills it from its own evaluation.
// A model without limits (the target model, which measures distances from targets) has
// `has_limits` false: it neither meets nor misses a limit.
struct verdict {
  bool has_limits = true;
  std::vector<limit_miss> misses;  // in the parameters' order
  std::optional<mass_miss> mass;
  // The values are 32-bit floats widened: printed as the shortest text of the float.
  bool single_precision = false;

  bool in_specification() const { return has_limits && misses.empty() && !mass; }
};

// The verdict as one line, its numbers in their shortest exact text with `decimal` as the
// decimal mark: "Especificacao atendida", "Especificacao nao atendida: Fe 57.08 abaixo do
// minimo 57.5; SiO2 6.2 acima do maximo 6" (a mass miss last, "massa 5900 t abaixo do minimo
// 6000 t"), or "Sem limites: o modelo target mede a distancia dos alvos".
std::string verdict_text(const verdict& judged, char decimal = '.');

// The text of one value of a verdict, as verdict_text writes it.
std::string verdict_number(const verdict& judged, double value, char decimal = '.');

// "min" or "max", as the JSON and CSV name a side.
std::string_view side_name(limit_side side);

// The band model's verdict from the quality rows: a parameter below its min or above its max
// (an average equal to a limit is inside, as judge_quality has it). The target model's has no
// limits.
verdict verdict_of_quality(std::span<const quality_row> quality, penalty_model model);

// The limits model's verdict from its evaluation: each parameter's average against its hard
// limits, the mass in the basis against the window. `names` holds the parameters' names.
verdict verdict_of_limits(const limits_instance& instance, const limits_evaluation& evaluation,
                          std::span<const std::string> names);

struct blend_summary {
  verdict judged;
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
