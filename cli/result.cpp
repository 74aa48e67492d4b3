#include "cli/result.hpp"

#include <algorithm>

#include "model/evaluation.hpp"

namespace tolvane {
namespace {

// A difference of two stored floats, formed in double and stored, as every value is.
float difference(float a, float b) {
  return static_cast<float>(static_cast<double>(a) - static_cast<double>(b));
}

}  // namespace

std::string_view status_word(quality_status status) {
  switch (status) {
    case quality_status::inside:
      return "dentro";
    case quality_status::above:
      return "acima";
    case quality_status::below:
      return "abaixo";
    case quality_status::on_target:
      return "no alvo";
  }
  return "";
}

void judge_quality(quality_row& row, penalty_model model) {
  if (model == penalty_model::band) {
    if (row.obtained > *row.max) {
      row.status = quality_status::above;
      row.deviation = difference(row.obtained, *row.max);
    } else if (row.obtained < *row.min) {
      row.status = quality_status::below;
      row.deviation = difference(row.obtained, *row.min);
    } else {
      row.status = quality_status::inside;
      row.deviation = 0.0f;
    }
    return;
  }
  row.deviation = difference(row.obtained, *row.target);
  if (row.obtained > *row.target) {
    row.status = quality_status::above;
  } else if (row.obtained < *row.target) {
    row.status = quality_status::below;
  } else {
    row.status = quality_status::on_target;
  }
}

blend_summary summarize_blend(const loaded_instance& loaded, std::span<const std::int32_t> blend,
                              float fo) {
  const blend_instance& instance = loaded.instance;
  const penalty_model model = loaded.instance.penalty_model;
  blend_summary summary;
  summary.blend.assign(blend.begin(), blend.end());
  summary.fo = fo;
  for (const std::int32_t lots : blend) {
    summary.total_lots += lots;
  }
  summary.produced = summary.total_lots * instance.lot_mass;
  summary.requested = instance.requested_quantity;
  summary.short_of_request = std::max(summary.requested - summary.produced, 0);
  summary.under_delivered = summary.short_of_request > instance.lot_mass;

  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    pile_row row;
    row.pile = loaded.pile_names[static_cast<std::size_t>(p)];
    row.lots = blend[static_cast<std::size_t>(p)];
    row.capacity = instance.capacity[p];
    row.left = row.capacity - row.lots;
    row.mass = row.lots * instance.lot_mass;
    if (summary.total_lots > 0) {
      row.share = static_cast<float>(static_cast<double>(row.lots) / summary.total_lots);
    }
    summary.piles.push_back(std::move(row));
  }

  // The same averages the report lines print and the evaluation scores.
  std::vector<float> obtained(static_cast<std::size_t>(instance.parameter_count));
  blend_quality(instance, blend, obtained);
  for (std::int32_t k = 0; k < instance.parameter_count; ++k) {
    const auto index = static_cast<std::size_t>(k);
    quality_row row;
    row.parameter = loaded.parameters[index].name;
    row.unit = loaded.parameters[index].unit;
    row.obtained = obtained[index];
    // The target model scores every parameter against its required value.
    if (loaded.has_target[index] || model == penalty_model::target) {
      row.target = instance.required_quality[k];
    }
    if (model == penalty_model::band) {
      row.min = instance.lower_limit[k];
      row.max = instance.upper_limit[k];
    }
    judge_quality(row, model);
    summary.quality.push_back(std::move(row));
  }
  return summary;
}

}  // namespace tolvane
