/*
 * Turns a blend into the figures and the verdict that are shown for it. summarize_blend totals the
 * lots, fills a row per pile and per parameter, has judge_quality set each parameter's status and
 * deviation, and derives the verdict from those judged rows. verdict_of_limits reaches the same
 * kind of verdict straight from an evaluation in doubles, without rows. Either verdict can then go
 * to verdict_text, which needs nothing but the record.
 */
#include "cli/result.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/evaluation.hpp"

namespace tolvane {
namespace {

// A difference of two stored floats, formed in double and stored, as every value is.
float difference(float a, float b) {
  return static_cast<float>(static_cast<double>(a) - static_cast<double>(b));
}

// Without a precision, to_chars writes the fewest digits that read back as the same value of the
// argument's own type, so float and double give different texts. Fixed notation can take over 300
// characters for a very large or very small double, hence the buffer size.
std::string shortest(auto value, char decimal) {
  char text[400];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string number(text, written.ptr);
  std::replace(number.begin(), number.end(), '.', decimal);
  return number;
}

std::string side_text(limit_side side) {
  return side == limit_side::below_min ? "abaixo do minimo" : "acima do maximo";
}

// The side an average misses, if any; an average equal to a limit is within it.
std::optional<limit_side> missed_side(double value, std::optional<double> min,
                                      std::optional<double> max) {
  if (min && value < *min) {
    return limit_side::below_min;
  }
  if (max && value > *max) {
    return limit_side::above_max;
  }
  return std::nullopt;
}

// The side must come from missed_side with the same bounds: that guarantees the optional read here
// holds a value.
double side_limit(limit_side side, std::optional<double> min, std::optional<double> max) {
  return side == limit_side::below_min ? *min : *max;
}

}  // namespace

// A widened float converts back exactly, so narrowing loses nothing and restores the short text:
// the float nearest 57.08 prints as 57.08, while its double would print as 57.08000183 and further
// digits.
std::string verdict_number(const verdict& judged, double value, char decimal) {
  return judged.single_precision ? shortest(static_cast<float>(value), decimal)
                                 : shortest(value, decimal);
}

std::string_view side_name(limit_side side) {
  return side == limit_side::below_min ? "min" : "max";
}

std::string verdict_text(const verdict& judged, char decimal) {
  if (!judged.has_limits) {
    return "Sem limites: o modelo target mede a distancia dos alvos";
  }
  if (judged.in_specification()) {
    return "Especificacao atendida";
  }
  std::string text = "Especificacao nao atendida: ";
  bool first = true;
  for (const limit_miss& miss : judged.misses) {
    text += first ? "" : "; ";
    text += miss.parameter + " " + verdict_number(judged, miss.obtained, decimal) + " " +
            side_text(miss.side) + " " + verdict_number(judged, miss.limit, decimal);
    first = false;
  }
  if (judged.mass) {
    text += first ? "" : "; ";
    text += "massa " + verdict_number(judged, judged.mass->obtained, decimal) + " t " +
            side_text(judged.mass->side) + " " +
            verdict_number(judged, judged.mass->limit, decimal) + " t";
  }
  return text;
}

// Relies on judge_quality having run on every row, since it reads the stored status instead of
// comparing again. For a model other than band it returns early, with no limits and no misses.
verdict verdict_of_quality(std::span<const quality_row> quality, penalty_model model) {
  verdict judged;
  judged.single_precision = true;
  if (model != penalty_model::band) {
    judged.has_limits = false;
    return judged;
  }
  for (const quality_row& row : quality) {
    if (row.status != quality_status::above && row.status != quality_status::below) {
      continue;
    }
    limit_miss miss;
    miss.parameter = row.parameter;
    miss.obtained = row.obtained;
    miss.side = row.status == quality_status::below ? limit_side::below_min : limit_side::above_max;
    // A band row carries both limits, so the one on the missed side can be read directly.
    miss.limit = miss.side == limit_side::below_min ? *row.min : *row.max;
    // The deviation judge_quality stored: obtained - limit, formed as every value is.
    miss.by = std::abs(static_cast<double>(row.deviation));
    judged.misses.push_back(std::move(miss));
  }
  return judged;
}

verdict verdict_of_limits(const limits_instance& instance, const limits_evaluation& evaluation,
                          std::span<const std::string> names) {
  verdict judged;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const limits_parameter& parameter = instance.parameters[index];
    const double average = evaluation.averages[index];
    // Either bound may be absent, and an absent one is never missed; a parameter with neither adds
    // nothing to the verdict.
    if (const auto side = missed_side(average, parameter.min, parameter.max)) {
      const double limit = side_limit(*side, parameter.min, parameter.max);
      // Names are matched by position, so the span needs an entry for each parameter of the
      // instance, in the same order.
      judged.misses.push_back({names[index], average, *side, limit, std::abs(average - limit)});
    }
  }
  // Converts an optional whole-number bound to double, keeping an absent one absent, so that the
  // mass goes through the same side test as the averages.
  const auto window = [](std::optional<std::int64_t> bound) {
    return bound ? std::optional<double>(static_cast<double>(*bound)) : std::nullopt;
  };
  const std::optional<double> least = window(instance.min_quantity);
  const std::optional<double> most = window(instance.max_quantity);
  if (const auto side = missed_side(evaluation.mass, least, most)) {
    const double limit = side_limit(*side, least, most);
    judged.mass = mass_miss{evaluation.mass, *side, limit, std::abs(evaluation.mass - limit)};
  }
  return judged;
}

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
  // Reached only by a value that is none of the enumerators.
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
  // The total has to be complete before the pile loop, which divides by it for each share.
  for (const std::int32_t lots : blend) {
    summary.total_lots += lots;
  }
  summary.produced = summary.total_lots * instance.lot_mass;
  summary.requested = instance.requested_quantity;
  summary.short_of_request = std::max(summary.requested - summary.produced, 0);
  // With lots of 100 and 6000 requested, 5900 produced is short by 100, exactly one lot, and does
  // not count; 5800 is short by 200 and does.
  summary.under_delivered = summary.short_of_request > instance.lot_mass;

  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    pile_row row;
    row.pile = loaded.pile_names[static_cast<std::size_t>(p)];
    row.lots = blend[static_cast<std::size_t>(p)];
    row.capacity = instance.capacity[p];
    row.left = row.capacity - row.lots;
    row.mass = row.lots * instance.lot_mass;
    // Widened before multiplying, so the product is formed in 64 bits.
    row.left_mass = std::int64_t{row.left} * instance.lot_mass;
    // A blend without lots leaves the share at its initial 0 instead of dividing by zero.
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
      // In the band model the target is only carried along for display: judge_quality does not
      // read it there, and a parameter without one leaves it empty.
      row.target = instance.required_quality[k];
    }
    if (model == penalty_model::band) {
      row.min = instance.lower_limit[k];
      row.max = instance.upper_limit[k];
    }
    // Must follow the filling of target, min and max, and precede the move into the summary.
    judge_quality(row, model);
    summary.quality.push_back(std::move(row));
  }
  // Taken last, once every row has its status and deviation.
  summary.judged = verdict_of_quality(summary.quality, model);
  return summary;
}

}  // namespace tolvane
