/*
 * Turns a period-by-period plan, given as a JSON object of format "tolvane-schedule" version 1,
 * into one HTML page held in a string. The entry function checks the format, collects the pile
 * names, then passes the growing string to the chart functions, which append their SVG to it in
 * page order, and it ends with a table of lots. Piles and parameters are matched by position:
 * index j means the same pile in the names, blends and stocks, and index i the same quality row in
 * each period. A missing list or a list item that is no object stops the page with report_error,
 * while a missing number or text becomes a placeholder, a zero or a gap.
 */
#include "page/schedule_page.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "page/html.hpp"
#include "page/page.hpp"

namespace tolvane {
namespace {

using nlohmann::json;

// The chart's frame in SVG user units.
constexpr double width = 760.0;
constexpr double left = 70.0;
constexpr double right = 740.0;
constexpr double top = 12.0;

// Absent, null, non-numeric and non-finite values all come back as nullopt, so callers have a
// single case to handle and no infinity or NaN reaches a coordinate. Integers count as numbers and
// are converted to double.
std::optional<double> number(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) {
    return std::nullopt;
  }
  const double value = it->get<double>();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::string text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>()
                                               : std::string(html::missing);
}

// The reference points into the caller's JSON, so that object must outlive its use. Checking each
// item here lets the chart code look up fields in the items without testing their kind again.
const json& list(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) {
    throw report_error(std::string("o resultado nao tem a lista ") + key);
  }
  for (const json& item : *it) {
    if (!item.is_object()) {
      throw report_error(std::string("um item de ") + key + " nao e um objeto");
    }
  }
  return *it;
}

// Hues are spread evenly round the circle by position: with 4 piles, pile 1 gets 90 and pile 3
// gets 270, both at the lighter 64%. Alternating the lightness keeps neighbours apart when many
// piles bring the hues close. The floor of 1 keeps the divisor from zero when there are no pile
// names.
std::string colour(std::size_t pile, std::size_t piles) {
  const long hue = std::lround(360.0 * static_cast<double>(pile) /
                               static_cast<double>(std::max<std::size_t>(piles, 1)));
  return "hsl(" + std::to_string(hue) + ",62%," + (pile % 2 == 0 ? "48%" : "64%") + ")";
}

// A linear scale from [lo, hi] onto [bottom, top] in user units.
struct scale {
  double lo = 0.0;
  double hi = 1.0;
  double bottom = 0.0;
  // SVG's y grows downwards, so lo lands on bottom and hi on the smaller coordinate top. It
  // divides by hi - lo, so whoever builds a scale must make hi greater than lo.
  double y(double value) const { return bottom - (value - lo) / (hi - lo) * (bottom - top); }
};

// Centre of the period's slot, the frame being cut into equal slots. With 4 periods a slot is
// 167.5 wide, so period 0 sits at 70 + 83.75 = 153.75. Callers call it only from loops over the
// periods, so the divisor is not zero.
double x_of(std::size_t period, std::size_t periods) {
  return left + (static_cast<double>(period) + 0.5) * (right - left) / static_cast<double>(periods);
}

void axis(std::string& out, const scale& s, std::string_view unit) {
  out += "<line class=\"axis\" x1=\"" + html::coordinate(left) + "\" y1=\"" +
         html::coordinate(s.bottom) + "\" x2=\"" + html::coordinate(right) + "\" y2=\"" +
         html::coordinate(s.bottom) + "\"/>";
  // The labels are the ends of the scale, padding included, not the extremes of the data. The 4
  // units added to y lower the baseline so that the digits sit roughly centred on their level.
  for (const double value : {s.lo, s.hi}) {
    out += "<text class=\"tick\" x=\"" + html::coordinate(left - 6) + "\" y=\"" +
           html::coordinate(s.y(value) + 4) + "\" text-anchor=\"end\">" +
           html::escaped(html::short_number(value)) + "</text>";
  }
  if (!unit.empty()) {
    out += "<text class=\"tick\" x=\"4\" y=\"" + html::coordinate(top + 10) + "\">";
    html::append_escaped(out, html::isolated(unit));
    out += "</text>";
  }
}

void period_labels(std::string& out, const json& periods, double y) {
  for (std::size_t t = 0; t < periods.size(); ++t) {
    out += "<text class=\"tick\" x=\"" + html::coordinate(x_of(t, periods.size())) + "\" y=\"" +
           html::coordinate(y) + "\" text-anchor=\"middle\">";
    html::append_escaped(out, html::isolated(text(periods[t], "period")));
    out += "</text>";
  }
}

void plan_chart(std::string& out, const json& periods, const std::vector<std::string>& piles) {
  constexpr double height = 300.0;
  // A first pass finds the tallest stack, because the scale has to be fixed before any segment is
  // drawn. The 5% added to it leaves headroom, and a plan without tonnes falls back to 0..1 so the
  // scale keeps a span.
  double most = 0.0;
  for (const json& period : periods) {
    double sum = 0.0;
    for (const json& pile : list(period, "blend")) {
      sum += number(pile, "wet_t").value_or(0.0);
    }
    most = std::max(most, sum);
  }
  const scale s{0.0, most > 0.0 ? most * 1.05 : 1.0, height - 30.0};
  out += "<svg class=\"chart plan\" viewBox=\"0 0 " + html::coordinate(width) + " " +
         html::coordinate(height) + "\" role=\"img\" aria-label=\"plano por periodo\">";
  axis(out, s, "t");
  const double bar =
      (right - left) / static_cast<double>(std::max<std::size_t>(periods.size(), 1)) * 0.7;
  for (std::size_t t = 0; t < periods.size(); ++t) {
    // Running top of the stack in tonnes. With 600 t and 400 t as the tallest stack, hi is 1050:
    // the first segment runs from y 270 up to 122.57, and the second starts there and ends at
    // 24.29.
    double base = 0.0;
    const json& blend = list(periods[t], "blend");
    out += "<g class=\"period\" data-period=\"" + html::escaped(text(periods[t], "period")) + "\">";
    for (std::size_t j = 0; j < blend.size(); ++j) {
      const double tonnes = number(blend[j], "wet_t").value_or(0.0);
      // Skipping the segment still advances j, so the later piles keep the colours they have in
      // the legend.
      if (tonnes <= 0.0) {
        continue;
      }
      const double y_top = s.y(base + tonnes);
      out += "<rect class=\"segment\" data-pile=\"" + html::escaped(text(blend[j], "pile")) +
             "\" data-t=\"" + html::exact(tonnes) + "\" x=\"" +
             html::coordinate(x_of(t, periods.size()) - bar / 2) + "\" y=\"" +
             html::coordinate(y_top) + "\" width=\"" + html::coordinate(bar) + "\" height=\"" +
             html::coordinate(s.y(base) - y_top) + "\" fill=\"" + colour(j, piles.size()) +
             "\"><title>";
      html::append_escaped(out, text(blend[j], "pile") + ": " + html::whole(tonnes) + " t");
      out += "</title></rect>";
      base += tonnes;
    }
    out += "</g>";
  }
  period_labels(out, periods, height - 12.0);
  out += "</svg>";
}

// Draws row i of every period's quality list, so each list must hold more than i rows, in the same
// parameter order. The heading and unit are those of the last period read.
void parameter_chart(std::string& out, const json& periods, std::size_t i) {
  constexpr double height = 190.0;
  std::vector<std::optional<double>> values;
  double lo = std::numeric_limits<double>::infinity();
  // Starting from an inverted infinite range lets the first value found set both ends. If none is
  // found, lo < hi stays false and the fallback below applies.
  double hi = -lo;
  std::string name;
  std::string unit;
  for (const json& period : periods) {
    const json& row = list(period, "quality").at(i);
    name = text(row, "parameter");
    unit = text(row, "unit");
    // Limits and targets widen the range as well, so their lines stay inside the frame even when
    // the obtained values are far from them.
    for (const char* key : {"obtained", "min", "max", "target"}) {
      if (const auto v = number(row, key)) {
        lo = std::min(lo, *v);
        hi = std::max(hi, *v);
      }
    }
    // Pushed even when empty, so that values[t] always belongs to periods[t].
    values.push_back(number(row, "obtained"));
  }
  // A range of no width would divide by zero in the scale. A single value 5 becomes 4..6, since hi
  // is taken from the lo already lowered; with no values at all the range is 0..2.
  if (!(lo < hi)) {
    lo = std::isfinite(lo) ? lo - 1.0 : 0.0;
    hi = lo + 2.0;
  }
  const double pad = (hi - lo) * 0.08;
  const scale s{lo - pad, hi + pad, height - 30.0};
  out += "<h3>";
  html::append_escaped(out, name);
  out += "</h3><svg class=\"chart parameter\" data-parameter=\"" + html::escaped(name) +
         "\" viewBox=\"0 0 " + html::coordinate(width) + " " + html::coordinate(height) +
         "\" role=\"img\">";
  axis(out, s, unit == html::missing ? "" : unit);
  const double step =
      (right - left) / static_cast<double>(std::max<std::size_t>(periods.size(), 1));
  std::string points;
  for (std::size_t t = 0; t < periods.size(); ++t) {
    const json& row = list(periods[t], "quality").at(i);
    const double x = x_of(t, periods.size());
    // Limits may differ from period to period, so each gets its own dash over 90% of the slot
    // instead of one line across the chart. With 4 periods, the dash of period 0 runs from 78.375
    // to 229.125.
    for (const auto& [key, css] : {std::pair{"min", "limit-min"}, std::pair{"max", "limit-max"},
                                   std::pair{"target", "target"}}) {
      if (const auto v = number(row, key)) {
        out += "<line class=\"" + std::string(css) + "\" data-period=\"" +
               html::escaped(text(periods[t], "period")) + "\" data-value=\"" + html::exact(*v) +
               "\" x1=\"" + html::coordinate(x - step * 0.45) + "\" x2=\"" +
               html::coordinate(x + step * 0.45) + "\" y1=\"" + html::coordinate(s.y(*v)) +
               "\" y2=\"" + html::coordinate(s.y(*v)) + "\"/>";
      }
    }
    // A period without a value adds no point, so the line joins its neighbours directly across the
    // gap.
    if (values[t]) {
      points += html::coordinate(x) + "," + html::coordinate(s.y(*values[t])) + " ";
    }
  }
  out += "<polyline class=\"series\" data-series=\"" + html::escaped(name) + "\" points=\"" +
         points + "\"/>";
  // The circles come after the polyline because SVG paints in document order, which puts the marks
  // on top of the line.
  for (std::size_t t = 0; t < periods.size(); ++t) {
    if (!values[t]) {
      continue;
    }
    const json& row = list(periods[t], "quality").at(i);
    const std::string status = text(row, "status");
    // A space in a class attribute would split "no alvo" into two classes, so it is hyphenated to
    // match the style rule; data-status keeps the original wording. A status with no rule of its
    // own keeps SVG's default black fill.
    out += "<circle class=\"mark status-" +
           html::escaped(status == "no alvo" ? "no-alvo" : status) + "\" data-period=\"" +
           html::escaped(text(periods[t], "period")) + "\" data-value=\"" +
           html::exact(*values[t]) + "\" data-status=\"" + html::escaped(status) + "\" cx=\"" +
           html::coordinate(x_of(t, periods.size())) + "\" cy=\"" +
           html::coordinate(s.y(*values[t])) + "\" r=\"4\"><title>";
    html::append_escaped(
        out, text(periods[t], "period") + ": " + html::fixed(values[t], 6) + " " + status);
    out += "</title></circle>";
  }
  period_labels(out, periods, height - 12.0);
  out += "</svg>";
}

void stock_chart(std::string& out, const json& periods, const std::vector<std::string>& piles) {
  constexpr double height = 260.0;
  double most = 0.0;
  for (const json& period : periods) {
    for (const json& pile : list(period, "stock_left")) {
      most = std::max(most, number(pile, "t").value_or(0.0));
    }
  }
  const scale s{0.0, most > 0.0 ? most * 1.05 : 1.0, height - 30.0};
  out += "<svg class=\"chart stock\" viewBox=\"0 0 " + html::coordinate(width) + " " +
         html::coordinate(height) + "\" role=\"img\" aria-label=\"estoque\">";
  axis(out, s, "t");
  // One line per named pile, fed by the stock entry at the same position. A stock of 0 is a real
  // point on the axis, while a missing number or a shorter stock list adds none.
  for (std::size_t j = 0; j < piles.size(); ++j) {
    std::string points;
    for (std::size_t t = 0; t < periods.size(); ++t) {
      const json& stock = list(periods[t], "stock_left");
      if (j < stock.size()) {
        if (const auto v = number(stock[j], "t")) {
          points +=
              html::coordinate(x_of(t, periods.size())) + "," + html::coordinate(s.y(*v)) + " ";
        }
      }
    }
    out += "<polyline class=\"stock-line\" data-series=\"" + html::escaped(piles[j]) +
           "\" stroke=\"" + colour(j, piles.size()) + "\" points=\"" + points + "\"><title>";
    html::append_escaped(out, piles[j]);
    out += "</title></polyline>";
  }
  period_labels(out, periods, height - 12.0);
  out += "</svg>";
}

// These class names must match those written by the chart functions and the banner. The stock-line
// rule sets no stroke on purpose of colour: a CSS rule would override the stroke attribute that
// gives each pile its own.
constexpr std::string_view style = R"(
body{font-family:"DejaVu Sans",Arial,Helvetica,sans-serif;margin:20px auto;max-width:1100px;
padding:0 16px;color:#1d1d1d;line-height:1.35;background:#fff}
h1{font-size:1.45em;margin:0 0 .4em}h2{font-size:1.12em;border-bottom:1px solid #999}
h3{font-size:1em;margin:.8em 0 .2em}
.banner{padding:.6em 1em;border-radius:4px;font-weight:bold}
.banner.compliant{background:#e3f4e1;border:1px solid #3c8d2f}
.banner.missing{background:#fbe4e1;border:1px solid #b3261e}
svg.chart{width:100%;height:auto;display:block}
.axis{stroke:#444;stroke-width:1}.tick{font-size:11px;fill:#333}
.series{fill:none;stroke:#1d1d1d;stroke-width:1.5}.stock-line{fill:none;stroke-width:1.5}
.limit-min,.limit-max{stroke:#b3261e;stroke-width:2;stroke-dasharray:5 3}
.target{stroke:#2f5fb3;stroke-width:1.5}
.mark{stroke:#1d1d1d;stroke-width:1}.status-dentro,.status-no-alvo{fill:#3c8d2f}
.status-acima,.status-abaixo{fill:#b3261e}
.legend span{display:inline-block;margin-right:1em;font-size:.9em}
.legend i{display:inline-block;width:.9em;height:.9em;margin-right:.3em;vertical-align:middle}
table{border-collapse:collapse;font-size:.85em}th,td{padding:2px 5px;border-bottom:1px solid #ddd}
.num{text-align:right;font-variant-numeric:tabular-nums}
)";

}  // namespace

std::string render_schedule_page(const json& result) {
  // The object test must come first, since value() throws the JSON library's own exception on
  // anything that is not an object.
  if (!result.is_object() || result.value("format", "") != "tolvane-schedule") {
    throw report_error(
        "o objeto nao e um plano por periodos do tolvane (format \"tolvane-schedule\")");
  }
  if (result.value("version", 0) != 1) {
    throw report_error("versao do resultado nao suportada (esperada 1)");
  }
  const json& periods = list(result, "periods");
  std::vector<std::string> piles;
  const auto instance = result.find("instance");
  if (instance != result.end() && instance->is_object() && instance->contains("piles") &&
      (*instance)["piles"].is_array()) {
    for (const json& pile : (*instance)["piles"]) {
      // A name that is not a string still takes a place in the list, because dropping it would
      // shift the later piles against their blends, stocks and colours.
      piles.push_back(pile.is_string() ? pile.get<std::string>() : std::string(html::missing));
    }
  }
  // A named object, so the verdict reference below has something that lives until the function
  // returns. Without a verdict object the banner takes the "missing" class and the placeholder
  // text.
  const json empty = json::object();
  const json& verdict =
      result.contains("verdict") && result["verdict"].is_object() ? result["verdict"] : empty;
  const bool compliant = verdict.value("compliant", false);

  std::string out;
  // Only a size estimate to avoid repeated reallocation: 12 periods and 10 piles reserve 65536 +
  // 48000 bytes. The string can still grow past it.
  out.reserve(64 * 1024 + periods.size() * piles.size() * 400);
  out +=
      "<!DOCTYPE html>\n<html lang=\"pt\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  const std::string name = instance != result.end() && instance->is_object()
                               ? text(*instance, "name")
                               : std::string(html::missing);
  // A title element holds text only, so the name is isolated by html::isolated here, whereas the
  // heading can use a bdi element.
  html::append_escaped(out, "tolvane: " + html::isolated(name));
  out += "</title><style>";
  out += style;
  out += "</style></head><body><h1>Plano por periodos: <bdi>";
  html::append_escaped(out, name);
  out += "</bdi></h1><p class=\"banner ";
  out += compliant ? "compliant" : "missing";
  out += "\" data-compliant=\"";
  out += compliant ? "true" : "false";
  out += "\">";
  html::append_escaped(out, text(verdict, "text"));
  out += "</p><p>Violacao = " + html::escaped(html::short_number(number(result, "violation"))) +
         "; objetivo = " + html::escaped(html::fixed(number(result, "objective"), 2)) + "</p>";

  out += "<h2>Plano: toneladas de cada pilha por periodo</h2><div class=\"legend\">";
  for (std::size_t j = 0; j < piles.size(); ++j) {
    out += "<span><i style=\"background:" + colour(j, piles.size()) + "\"></i><bdi>";
    html::append_escaped(out, piles[j]);
    out += "</bdi></span>";
  }
  out += "</div>";
  plan_chart(out, periods, piles);

  out += "<h2>Parametros por periodo, diante dos limites</h2>";
  // The first period decides how many parameter charts are drawn. The empty test also guards
  // periods[0], which must not be read from an empty list.
  const std::size_t parameters = periods.empty() ? 0 : list(periods[0], "quality").size();
  for (std::size_t i = 0; i < parameters; ++i) {
    parameter_chart(out, periods, i);
  }

  out += "<h2>Estoque de cada pilha ao fim de cada periodo</h2>";
  stock_chart(out, periods, piles);

  out += "<h2>Lotes por periodo</h2><table><thead><tr><th>Periodo</th>";
  for (const std::string& pile : piles) {
    out += "<th><bdi>";
    html::append_escaped(out, pile);
    out += "</bdi></th>";
  }
  out += "<th>Veredito</th></tr></thead><tbody>";
  for (const json& period : periods) {
    out += "<tr data-period=\"" + html::escaped(text(period, "period")) + "\"><td><bdi>";
    html::append_escaped(out, text(period, "period"));
    out += "</bdi></td>";
    // Cells follow the order of the blend, and the headers follow the pile names, so the two must
    // agree for a figure to stand under its own pile.
    for (const json& pile : list(period, "blend")) {
      out += "<td class=\"num\">" + html::escaped(html::whole(number(pile, "lots"))) + "</td>";
    }
    const auto v = period.find("verdict");
    out += "<td>";
    html::append_escaped(out, v != period.end() && v->is_object() ? text(*v, "text") : "-");
    out += "</td></tr>";
  }
  out +=
      "</tbody></table><footer><p>Pagina gerada pelo tolvane a partir do resultado em JSON; os "
      "numeros sao os mesmos da saida --json.</p></footer></body></html>\n";
  return out;
}

}  // namespace tolvane
