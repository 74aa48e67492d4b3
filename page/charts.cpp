/*
 * Appends SVG charts to a string of HTML: a parameter against its limits, the masses, series over
 * temperature levels, the runs and the bound of an optimum. Each chart function derives a scale
 * from the finite values it is given, opens an svg, adds its shapes from back to front and closes
 * it. Values that are missing or not finite get no mark. Next to the drawn shapes, data-
 * attributes carry the values and positions behind them. The functions share only constants, so
 * they can be called in any order.
 */
#include "page/charts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "page/html.hpp"
#include "page/scale.hpp"

namespace tolvane::charts {
namespace {

// Missing, NaN and infinite values all count as no value. The code below dereferences an optional
// only after this test, or after one that includes it.
bool finite(std::optional<double> value) {
  return value && std::isfinite(*value);
}

// ` name="value"`, the value escaped.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  // Starts with its own space, so calls can follow each other directly. Only the value is escaped;
  // the name goes out as it is and must be a plain attribute name.
  out += ' ';
  out += name;
  out += "=\"";
  html::append_escaped(out, value);
  out += '"';
}

void coordinate_attribute(std::string& out, std::string_view name, double value) {
  attribute(out, name, html::coordinate(value));
}

// A text at (x, y): anchored at its start near the left edge of a chart `width` wide, at its
// end near the right edge, else at its middle, so a label never leaves the chart.
void append_label(std::string& out, std::string_view css_class, double x, double y, double width,
                  std::string_view text) {
  // In a chart 640 wide, an x below 160 anchors at the start and one above 480 at the end.
  const std::string_view anchor = x < width * 0.25 ? "start" : x > width * 0.75 ? "end" : "middle";
  out += "<text";
  attribute(out, "class", css_class);
  coordinate_attribute(out, "x", x);
  coordinate_attribute(out, "y", y);
  attribute(out, "text-anchor", anchor);
  out += '>';
  // Escaped here, so callers pass plain text; text escaped beforehand would show its entities.
  html::append_escaped(out, text);
  out += "</text>";
}

// For lines that carry no data. Those with data- attributes are written out where they are drawn.
void append_line(std::string& out, std::string_view css_class, double x1, double y1, double x2,
                 double y2) {
  out += "<line";
  attribute(out, "class", css_class);
  coordinate_attribute(out, "x1", x1);
  coordinate_attribute(out, "y1", y1);
  coordinate_attribute(out, "x2", x2);
  coordinate_attribute(out, "y2", y2);
  out += "/>";
}

// The shape of a status, centred on (0, 0) and symmetric about x = 0, so its box's centre is
// the point it marks.
void append_status_shape(std::string& out, std::string_view status) {
  // The shape tells the statuses apart without colour. An unknown status gets a square, just as
  // status_class gives it a class of its own; a new status must be added in both.
  if (status == "dentro") {
    out += "<circle r=\"5\"/>";
  } else if (status == "acima") {
    out += "<path d=\"M0,-6L5.5,4.5H-5.5Z\"/>";
  } else if (status == "abaixo") {
    out += "<path d=\"M0,6L5.5,-4.5H-5.5Z\"/>";
  } else if (status == "no alvo") {
    out += "<path d=\"M0,-6L6,0L0,6L-6,0Z\"/>";
  } else {
    out += "<rect x=\"-4.5\" y=\"-4.5\" width=\"9\" height=\"9\"/>";
  }
}

// A chart `width` by `height` user units, as wide as the page allows.
void open_svg(std::string& out, std::string_view css_class, double width, double height,
              std::string_view description) {
  // Leaves the element open: the caller must append "</svg>" on every way out. With the role "img"
  // the chart is read as one picture, so the description has to say in words what it shows.
  out += "<svg";
  attribute(out, "class", css_class);
  attribute(out, "viewBox", "0 0 " + html::coordinate(width) + " " + html::coordinate(height));
  attribute(out, "role", "img");
  attribute(out, "aria-label", description);
  out += '>';
}

// The parameter chart's frame: the scale runs between the plot's edges, the value labels sit
// above the band and the limits below it.
constexpr double parameter_width = 480.0, parameter_height = 48.0;
// Leaves 12 units free on each side, enough for a mark at the end of the scale, whose shape
// reaches 6 from its centre.
constexpr double parameter_left = 12.0, parameter_right = 468.0;
// mark_y is the middle of the band, (15 + 33) / 2 = 24; move the three together.
constexpr double band_top = 15.0, band_bottom = 33.0, mark_y = 24.0;
constexpr double value_y = 11.0, limit_y = 45.0;
// The share of the span of a chart's values left free on each side of them.
constexpr double chart_margin = 0.15;

// A parameter of the target model: a target and no limit; drawn with its distance to the target.
bool is_target_only(const parameter_mark& mark) {
  return !finite(mark.min) && !finite(mark.max) && finite(mark.target);
}

// A band model's parameter: its limits, target and average, with room around them. A target
// model's: centred on the target and wide enough for a twentieth of it on each side, so the
// distance to the average shows its size against the target's (a miss of 0.3 on 68.5 looks
// small, one of 0.003 on 0.02 does not).
linear_scale parameter_scale(const parameter_mark& mark) {
  if (is_target_only(mark)) {
    const double target = *mark.target;
    const double distance = finite(mark.obtained) ? std::fabs(*mark.obtained - target) : 0.0;
    // For a target of 68.5 missed by 0.3, half is the larger of 0.39 and 3.425, so the mark stays
    // near the centre. For 0.02 missed by 0.003 it is the larger of 0.0039 and 0.001, and the mark
    // lands about 77% of the way to the edge.
    const double half = std::fmax(distance * (1.0 + 2.0 * chart_margin), std::fabs(target) / 20.0);
    const std::optional<double> ends[] = {target - half, target + half};
    // No margin is asked for, because `half` already includes the room.
    return scale_around(ends, 0.0, parameter_left, parameter_right);
  }
  const std::optional<double> values[] = {mark.min, mark.max, mark.target, mark.obtained};
  return scale_around(values, chart_margin, parameter_left, parameter_right);
}

}  // namespace

// Maps a status to a fixed class name. "no alvo" has a space and would read as two classes if used
// as it is, and unknown text ends in one common class.
std::string_view status_class(std::string_view status) {
  if (status == "dentro") {
    return "status-dentro";
  }
  if (status == "acima") {
    return "status-acima";
  }
  if (status == "abaixo") {
    return "status-abaixo";
  }
  if (status == "no alvo") {
    return "status-no-alvo";
  }
  return "status-outro";
}

void append_status_symbol(std::string& out, std::string_view status) {
  // The box runs from -7 to 7 and so holds every shape, none of which reaches beyond 6. Hidden
  // from screen readers, so the status needs words next to the symbol.
  out += "<svg class=\"symbol\" viewBox=\"-7 -7 14 14\" aria-hidden=\"true\"><g";
  attribute(out, "class", status_class(status));
  out += '>';
  append_status_shape(out, status);
  out += "</g></svg>";
}

// Later elements are painted over earlier ones, so the order matters: axis, band or limits,
// target, distance and the mark on top. The scale covers every finite value of the parameter, so
// each one falls inside the plot.
void append_parameter_chart(std::string& out, const parameter_mark& mark) {
  // A band needs both limits; with just one, the other branch draws it as a line.
  const bool has_band = finite(mark.min) && finite(mark.max);
  const bool target_only = is_target_only(mark);
  const linear_scale scale = parameter_scale(mark);
  open_svg(out, "parameter-chart", parameter_width, parameter_height,
           html::isolated(mark.name) + ": " + html::fixed(mark.obtained, 6) + ", " +
               std::string(mark.status));

  // Written out instead of using append_line because it carries the ends of the scale, from which
  // a position can be turned back into a value.
  out += "<line class=\"axis\"";
  coordinate_attribute(out, "x1", scale.x0);
  coordinate_attribute(out, "y1", mark_y);
  coordinate_attribute(out, "x2", scale.x1);
  coordinate_attribute(out, "y2", mark_y);
  attribute(out, "data-lo", html::exact(scale.lo));
  attribute(out, "data-hi", html::exact(scale.hi));
  out += "/>";

  if (has_band) {
    // Limits in the wrong order are drawn between them all the same; the table shows them.
    const double left = scale.at(std::fmin(*mark.min, *mark.max));
    const double right = scale.at(std::fmax(*mark.min, *mark.max));
    out += "<rect class=\"band\"";
    coordinate_attribute(out, "x", left);
    coordinate_attribute(out, "y", band_top);
    // Taking the smaller limit as the left edge keeps the width at 0 or more, which a rect needs.
    coordinate_attribute(out, "width", right - left);
    coordinate_attribute(out, "height", band_bottom - band_top);
    // The data keeps the limits as they were given, even when the drawing swaps them.
    attribute(out, "data-min", html::exact(mark.min));
    attribute(out, "data-max", html::exact(mark.max));
    out += "/>";
    // The limits sit outside the band's edges, so equal limits still read apart.
    out += "<text class=\"limit\"";
    coordinate_attribute(out, "x", left - 4.0);
    coordinate_attribute(out, "y", limit_y);
    out += " text-anchor=\"end\">min ";
    out += html::escaped(html::short_number(mark.min));
    out += "</text><text class=\"limit\"";
    coordinate_attribute(out, "x", right + 4.0);
    coordinate_attribute(out, "y", limit_y);
    out += " text-anchor=\"start\">max ";
    out += html::escaped(html::short_number(mark.max));
    out += "</text>";
  } else {
    // A lone limit (the other one missing) as a line of its own.
    for (const auto& [limit, name] : {std::pair{mark.min, "min"}, std::pair{mark.max, "max"}}) {
      if (finite(limit)) {
        const double x = scale.at(*limit);
        out += "<line class=\"limit-line\"";
        coordinate_attribute(out, "x1", x);
        coordinate_attribute(out, "y1", band_top);
        coordinate_attribute(out, "x2", x);
        coordinate_attribute(out, "y2", band_bottom);
        // The name is "min" or "max" from the list above, so the attribute is data-min or
        // data-max, as on the band.
        attribute(out, std::string("data-") + name, html::exact(limit));
        out += "/>";
        append_label(out, "limit", x, limit_y, parameter_width,
                     std::string(name) + " " + html::short_number(limit));
      }
    }
  }
  if (finite(mark.target)) {
    const double x = scale.at(*mark.target);
    out += "<line class=\"target\"";
    coordinate_attribute(out, "x1", x);
    // Reaches 3 units past the band at both ends, so the target still shows where it meets an edge
    // or a limit line.
    coordinate_attribute(out, "y1", band_top - 3.0);
    coordinate_attribute(out, "x2", x);
    coordinate_attribute(out, "y2", band_bottom + 3.0);
    attribute(out, "data-target", html::exact(mark.target));
    coordinate_attribute(out, "data-x", x);
    out += "/>";
    // Labelled only when there are no limits, because their labels use the same line of text and
    // would run into it.
    if (target_only) {
      append_label(out, "limit", x, limit_y, parameter_width,
                   "meta " + html::short_number(mark.target));
    }
  }

  // The axis, limits and target are already drawn and stay useful. This path has to close the svg
  // itself before it returns.
  if (!finite(mark.obtained)) {
    append_label(out, "no-value", parameter_width / 2.0, value_y, parameter_width,
                 "sem valor obtido");
    out += "</svg>";
    return;
  }
  const double x = scale.at(*mark.obtained);
  std::string label = html::fixed(mark.obtained, 6);
  if (target_only) {
    // Drawn before the mark, which then covers its end. target_only has already shown that the
    // target is finite.
    append_line(out, "distance", scale.at(*mark.target), mark_y, x, mark_y);
    // The deviation comes with the mark and is not worked out again from the target and the
    // average.
    label += " (" + html::signed_fixed(mark.deviation, 6) + ")";
  }
  // The class can go in unescaped because status_class returns only fixed words.
  out += "<g class=\"mark ";
  out += status_class(mark.status);
  out += '"';
  attribute(out, "data-parameter", mark.name);
  attribute(out, "data-value", html::exact(mark.obtained));
  attribute(out, "data-status", mark.status);
  coordinate_attribute(out, "data-x", x);
  // The shapes are drawn around (0, 0), and this moves them to the average on the axis.
  attribute(out, "transform",
            "translate(" + html::coordinate(x) + " " + html::coordinate(mark_y) + ")");
  out += '>';
  append_status_shape(out, mark.status);
  out += "</g>";
  append_label(out, "value", x, value_y, parameter_width, label);
  out += "</svg>";
}

// The scale starts at 0, so the bar's length is proportional to the mass. With 900 produced and
// 1000 requested it runs to 1100: the bar ends near x = 493 and the line stands near 547.
void append_mass_chart(std::string& out, std::optional<double> produced,
                       std::optional<double> requested) {
  constexpr double width = 640.0, height = 54.0, left = 12.0, right = 600.0;
  constexpr double bar_top = 16.0, bar_bottom = 32.0;
  // Starting from 0 leaves negative masses out of the range; if no mass is positive, the scale
  // falls back to 0 to 1.
  double top = 0.0;
  for (const std::optional<double>& v : {produced, requested}) {
    if (finite(v)) {
      top = std::fmax(top, *v);
    }
  }
  // The largest double caps the added tenth, which could otherwise overflow to infinity and spoil
  // every position.
  const linear_scale scale{
      0.0, top > 0.0 ? std::fmin(top * 1.1, std::numeric_limits<double>::max()) : 1.0, left, right};
  open_svg(out, "mass-chart", width, height,
           "massa produzida " + html::whole(produced) + " t, requisitada " +
               html::whole(requested) + " t");
  append_line(out, "axis", scale.x0, bar_bottom, scale.x1, bar_bottom);
  if (finite(produced)) {
    // A negative mass is drawn with no length, since a rect cannot have a negative width;
    // data-value still holds the real number.
    const double x = scale.at(std::fmax(*produced, 0.0));
    out += "<rect class=\"mass-bar\" data-mass=\"produced\"";
    attribute(out, "data-value", html::exact(produced));
    coordinate_attribute(out, "data-x", x);
    coordinate_attribute(out, "x", scale.x0);
    coordinate_attribute(out, "y", bar_top);
    coordinate_attribute(out, "width", x - scale.x0);
    coordinate_attribute(out, "height", bar_bottom - bar_top);
    out += "/>";
    append_label(out, "value", x, bar_bottom + 14.0, width,
                 "produzida " + html::whole(produced) + " t");
  }
  // Drawn after the bar so that the line shows on top of it. Its label sits above, at y = 10, and
  // the bar's below, at 46, so they stay apart even when both masses are equal.
  if (finite(requested)) {
    const double x = scale.at(std::fmax(*requested, 0.0));
    out += "<line class=\"requested\" data-mass=\"requested\"";
    attribute(out, "data-value", html::exact(requested));
    coordinate_attribute(out, "data-x", x);
    coordinate_attribute(out, "x1", x);
    coordinate_attribute(out, "y1", bar_top - 4.0);
    coordinate_attribute(out, "x2", x);
    coordinate_attribute(out, "y2", bar_bottom + 4.0);
    out += "/>";
    append_label(out, "value", x, bar_top - 6.0, width,
                 "requisitada " + html::whole(requested) + " t");
  }
  out += "</svg>";
}

namespace {

// The vertical scale of a chart over the levels, linear or by powers of ten.
struct value_axis {
  // Tells which of the two scales is in force. The linear one is filled in either case, the
  // decades only when this is true.
  bool logarithmic;
  linear_scale linear;
  log_scale decades;
  // Ask this before at(): a logarithmic scale has no place for 0 or negative values.
  bool shows(double v) const { return std::isfinite(v) && (!logarithmic || v > 0.0); }
  double at(double v) const { return logarithmic ? decades.at(v) : linear.at(v); }
};

constexpr double level_width = 640.0, level_height = 214.0;
// y grows downwards, so the bottom has the larger number; the scales take it first to put low
// values at the foot of the chart.
constexpr double level_left = 78.0, level_right = 600.0, level_top = 14.0, level_bottom = 178.0;
// A logarithmic scale serves once the values span this factor; below it a linear one reads
// better.
constexpr double log_scale_span = 100.0;

// All series share one axis, so its range covers the finite values of every one of them. Values
// from 0.5 to 60 get a logarithmic scale, as 60 is at least 50; values from 1 to 60 stay linear.
value_axis axis_for(std::span<const level_series> series) {
  std::vector<std::optional<double>> all;
  bool positive = true;
  double lo = 0.0, hi = 0.0;
  for (const level_series& s : series) {
    for (const std::optional<double>& v : s.values) {
      if (!finite(v)) {
        continue;
      }
      // An empty list marks the first finite value, so the push_back below must stay after these
      // two lines.
      lo = all.empty() ? *v : std::fmin(lo, *v);
      hi = all.empty() ? *v : std::fmax(hi, *v);
      positive = positive && *v > 0.0;
      all.push_back(v);
    }
  }
  const linear_scale linear = scale_around(all, 0.05, level_bottom, level_top);
  // A single value of 0 or less in any series rules out the logarithmic scale for all of them.
  if (!all.empty() && positive && hi >= lo * log_scale_span) {
    return {true, linear, decades_around(lo, hi, level_bottom, level_top)};
  }
  return {false, linear, {}};
}

void append_value_ticks(std::string& out, const value_axis& axis) {
  std::vector<double> ticks;
  if (axis.logarithmic) {
    const double decades = axis.decades.log_hi - axis.decades.log_lo;
    // Keeps the labels from crowding: up to 8 decades get a tick each, while 12 get one every 2,
    // seven in all. The step must not be 0, or the loop would not end; a logarithmic axis spans at
    // least a factor of 100, so it is 1 or more.
    const double step = std::ceil(decades / 8.0);
    for (double k = axis.decades.log_lo; k <= axis.decades.log_hi; k += step) {
      ticks.push_back(std::pow(10.0, k));
    }
  } else {
    // Round steps, 1, 2 or 5 times a power of ten, of about a quarter of the range.
    const double rough = (axis.linear.hi - axis.linear.lo) / 4.0;
    // Needs hi above lo, as the logarithm of 0 is not finite. For a range from 0 to 130, rough is
    // 32.5, power 10 and ratio 3.25, so the step is 20 and the ticks run from 0 to 120.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double ratio = rough / power;
    const double step = power * (ratio < 1.5 ? 1.0 : ratio < 3.5 ? 2.0 : ratio < 7.5 ? 5.0 : 10.0);
    // Counts whole steps and multiplies, instead of adding the step over and over, so rounding
    // errors do not build up along the axis. The first tick is the first multiple at or above the
    // low end.
    for (double k = std::ceil(axis.linear.lo / step); k * step <= axis.linear.hi; k += 1.0) {
      ticks.push_back(k * step);
    }
  }
  for (const double t : ticks) {
    const double y = axis.at(t);
    append_line(out, "grid", level_left, y, level_right, y);
    out += "<text class=\"tick\"";
    coordinate_attribute(out, "x", level_left - 4.0);
    // Text hangs on its baseline, so it is lowered by 4 to sit level with the grid line.
    coordinate_attribute(out, "y", y + 4.0);
    out += " text-anchor=\"end\">";
    out += html::escaped(html::short_number(t));
    out += "</text>";
  }
}

}  // namespace

// Draws the ticks and axes first and the series over them. The title is not drawn; it becomes the
// description read in place of the picture.
void append_level_chart(std::string& out, std::string_view title,
                        std::span<const level_series> series) {
  // The longest series sets the horizontal axis, and shorter ones end before its right edge.
  std::size_t levels = 0;
  for (const level_series& s : series) {
    levels = std::max(levels, s.values.size());
  }
  const value_axis axis = axis_for(series);
  open_svg(out, "level-chart", level_width, level_height, title);
  out += "<g";
  attribute(out, "data-scale", axis.logarithmic ? "log" : "linear");
  out += '>';
  append_value_ticks(out, axis);
  // A single level is placed in the middle, which also avoids dividing by 0. With 5 levels, the
  // second is at 78 + 522 / 4 = 208.5.
  const auto level_x = [&](std::size_t i) {
    return levels < 2 ? (level_left + level_right) / 2.0
                      : level_left + (level_right - level_left) * static_cast<double>(i) /
                                         static_cast<double>(levels - 1);
  };
  append_line(out, "axis", level_left, level_bottom, level_right, level_bottom);
  append_line(out, "axis", level_left, level_bottom, level_left, level_top);
  // The first and last levels and three between them, each numbered once.
  std::vector<std::size_t> numbered;
  // Ten levels give positions 0, 2, 4, 6 and 9, numbered 1, 3, 5, 7 and 10. With no levels the
  // test on `levels` comes first, because levels - 1 would wrap round.
  for (std::size_t k = 0; levels > 0 && k <= 4; ++k) {
    const std::size_t i = (levels - 1) * k / 4;
    // Positions only grow, so with few levels any repeats are neighbours and comparing with the
    // last one is enough.
    if (numbered.empty() || numbered.back() != i) {
      numbered.push_back(i);
    }
  }
  for (const std::size_t i : numbered) {
    out += "<text class=\"tick\"";
    coordinate_attribute(out, "x", level_x(i));
    coordinate_attribute(out, "y", level_bottom + 15.0);
    out += " text-anchor=\"middle\">";
    // Levels are counted from 0 in the data and from 1 on the chart.
    out += std::to_string(i + 1);
    out += "</text>";
  }
  out += "<text class=\"tick\"";
  coordinate_attribute(out, "x", (level_left + level_right) / 2.0);
  coordinate_attribute(out, "y", level_height - 4.0);
  out += " text-anchor=\"middle\">nivel de temperatura</text>";

  for (const level_series& s : series) {
    std::string points;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      // A skipped value leaves no gap: the line joins the points on either side of it. The others
      // keep the x of their own level.
      if (!finite(s.values[i]) || !axis.shows(*s.values[i])) {
        continue;
      }
      points += shown++ == 0 ? "" : " ";
      points += html::coordinate(level_x(i));
      points += ',';
      points += html::coordinate(axis.at(*s.values[i]));
    }
    // Written even when no point is shown, so that each series has its element, with data-points
    // then at 0.
    out += "<polyline";
    attribute(out, "class", "series " + std::string(s.key));
    attribute(out, "data-series", s.key);
    attribute(out, "data-points", std::to_string(shown));
    attribute(out, "points", points);
    out += "/>";
  }
  out += "</g></svg>";
}

// One row per run, in the order given, with a mark on a scale shared by all rows and the value as
// text on the right.
void append_runs_chart(std::string& out, std::span<const run_point> runs) {
  constexpr double width = 640.0, row = 20.0, left = 110.0, right = 430.0;
  std::vector<std::optional<double>> values;
  std::optional<double> best;
  for (const run_point& r : runs) {
    values.push_back(r.fo);
    // Only a finite value can be the reference for the differences; if several runs are flagged,
    // the last one counts.
    if (r.best && finite(r.fo)) {
      best = r.fo;
    }
  }
  const linear_scale scale = scale_around(values, 0.05, left, right);
  // The chart grows with its rows: 5 runs make it 5 * 20 + 8 = 108 high.
  const double height = row * static_cast<double>(runs.size()) + 8.0;
  open_svg(out, "runs-chart", width, height, "fo de cada execucao");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const run_point& r = runs[i];
    // The middle of the row, after 4 units of space at the top: 14 for the first run, 34 for the
    // second.
    const double y = row * static_cast<double>(i) + row / 2.0 + 4.0;
    out += "<text class=\"tick\" x=\"4\"";
    coordinate_attribute(out, "y", y + 4.0);
    out += ">semente ";
    // The seed is escaped by hand because this goes straight into the text; in data-seed below,
    // attribute() does it.
    out += html::isolated(html::escaped(r.seed));
    out += "</text>";
    append_line(out, "grid", left, y, right, y);
    std::string label = html::fixed(r.fo, 6);
    // A run without a finite value keeps its row, seed and label but gets no mark.
    if (finite(r.fo)) {
      const double x = scale.at(*r.fo);
      out += "<g";
      attribute(out, "class", r.best ? "run best" : "run");
      attribute(out, "data-seed", r.seed);
      attribute(out, "data-value", html::exact(r.fo));
      attribute(out, "data-best", r.best ? "true" : "false");
      coordinate_attribute(out, "data-x", x);
      attribute(out, "transform",
                "translate(" + html::coordinate(x) + " " + html::coordinate(y) + ")");
      out += r.best ? "><path d=\"M0,-7L2,-2H7L3,1L4.5,6.5L0,3L-4.5,6.5L-3,1L-7,-2H-2Z\"/></g>"
                    : "><circle r=\"4\"/></g>";
      // The difference is taken from the best run, so 12.5 against 12.3 shows 0.2. If no run is
      // marked best, value_or compares the run with itself and the difference is 0.
      label += r.best ? "  melhor"
                      : "  (" + html::signed_fixed(*r.fo - best.value_or(*r.fo), 6) + " da melhor)";
    }
    out += "<text class=\"value\"";
    coordinate_attribute(out, "x", right + 12.0);
    coordinate_attribute(out, "y", y + 4.0);
    out += '>';
    html::append_escaped(out, label);
    out += "</text>";
  }
  out += "</svg>";
}

// Shows how far the value found is from its bound. Either one may be missing, and the other is
// then drawn alone.
void append_optimum_chart(std::string& out, std::optional<double> bound, std::optional<double> fo) {
  constexpr double width = 640.0, height = 50.0, y = 22.0;
  const std::optional<double> values[] = {bound, fo};
  const linear_scale scale = scale_around(values, chart_margin, 12.0, 628.0);
  open_svg(out, "optimum-chart", width, height, "limitante e fo da mistura");
  append_line(out, "axis", scale.x0, y, scale.x1, y);
  // Drawn before both marks so that they cover its ends; it needs both values.
  if (finite(bound) && finite(fo)) {
    append_line(out, "gap", scale.at(*bound), y, scale.at(*fo), y);
  }
  if (finite(bound)) {
    const double x = scale.at(*bound);
    out += "<line class=\"bound\"";
    attribute(out, "data-value", html::exact(bound));
    coordinate_attribute(out, "data-x", x);
    coordinate_attribute(out, "x1", x);
    coordinate_attribute(out, "y1", y - 9.0);
    coordinate_attribute(out, "x2", x);
    coordinate_attribute(out, "y2", y + 9.0);
    out += "/>";
    // The bound's label goes below the axis, at y = 44, and the one for fo above it, at 12, so
    // they do not overlap when the two values meet.
    append_label(out, "value", x, y + 22.0, width, "limitante " + html::fixed(bound, 6));
  }
  if (finite(fo)) {
    const double x = scale.at(*fo);
    out += "<circle class=\"fo\" r=\"5\"";
    attribute(out, "data-value", html::exact(fo));
    coordinate_attribute(out, "data-x", x);
    coordinate_attribute(out, "cx", x);
    coordinate_attribute(out, "cy", y);
    out += "/>";
    append_label(out, "value", x, y - 10.0, width, "fo " + html::fixed(fo, 6));
  }
  out += "</svg>";
}

}  // namespace tolvane::charts
