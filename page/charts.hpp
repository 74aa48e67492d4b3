// The report page's charts, drawn as inline SVG. Every mark carries its value in data
// attributes (data-value as the shortest text of the double it shows, data-x as its position
// in the SVG's user units), so a reader of the page can check each mark against its value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::charts {

// A parameter's average against its limits (band model) or its target (target model).
struct parameter_mark {
  std::string_view name;
  std::optional<double> obtained, min, max, target, deviation;
  std::string_view status;  // "dentro", "acima", "abaixo", "no alvo", or anything else
};

// The class that colours a status ("status-no-alvo"); "status-outro" for one not known.
std::string_view status_class(std::string_view status);

// The status's symbol, which tells it apart without colour: a circle inside, a triangle
// pointing up above, down below, a diamond on the target, a square for anything else.
void append_status_symbol(std::string& out, std::string_view status);

// One parameter on a scale of its own: the axis (data-lo, data-hi at x1, x2), the band from
// min to max (zero width when they are equal), the target, and the mark with its value above
// it. With no finite average the chart says so and has no mark.
void append_parameter_chart(std::string& out, const parameter_mark& mark);

// The blend's mass as a bar from zero, against a line at the requested mass.
void append_mass_chart(std::string& out, std::optional<double> produced,
                       std::optional<double> requested);

// One line of a chart over the annealing's levels: one point per level.
struct level_series {
  std::string_view key;    // data-series, and the CSS class that draws it
  std::string_view label;  // its name in the legend
  std::vector<std::optional<double>> values;
};

// The series over the levels, on a scale of powers of ten when every value is positive and
// they span two or more of them, else a linear one; the first and last values printed.
void append_level_chart(std::string& out, std::string_view title,
                        std::span<const level_series> series);

// Each run's fo on one scale, the best one marked as such, with its distance from the best.
struct run_point {
  std::string seed;
  std::optional<double> fo;
  bool best;
};
void append_runs_chart(std::string& out, std::span<const run_point> runs);

// The proven lower bound beside the blend's fo, and the gap between them.
void append_optimum_chart(std::string& out, std::optional<double> bound, std::optional<double> fo);

}  // namespace tolvane::charts
