/*
 * Turns the JSON of a sweep into one HTML string. render_sweep_page refuses input without the
 * basic shape, then passes a single page buffer from writer to writer, so the order of the calls
 * is the order of the sections. The writers read through member, text, number and list, which turn
 * an absent or mistyped value into null, an empty string, no value or an empty list, so a gap in
 * the input becomes a blank or a placeholder rather than an exception. Quality and blend entries
 * are matched to the instance's parameters and piles by their position in the lists.
 */
#include "page/sweep_page.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/html.hpp"
#include "page/page.hpp"

namespace tolvane {
namespace {

using json = nlohmann::json;

// The class names here are the ones the writers below put in their markup, so a rename has to be
// made in both places. The status colours are also described in words in the note of
// write_quality. When printed, the wide tables drop their scroll box, since paper cannot be
// scrolled.
constexpr std::string_view style = R"(
:root{color-scheme:light}
body{font-family:"DejaVu Sans",Arial,Helvetica,sans-serif;margin:20px auto;max-width:1200px;
padding:0 16px;color:#1d1d1d;line-height:1.35;background:#fff}
h1{font-size:1.45em;margin:0 0 .4em}
h2{font-size:1.12em;border-bottom:1px solid #999;margin:1.3em 0 .5em;padding-bottom:.15em}
h3{font-size:1em;margin:.9em 0 .2em}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:.1em 1em;margin:0}
dl.facts dt{font-weight:bold}dl.facts dd{margin:0;overflow-wrap:anywhere}
table{border-collapse:collapse;width:100%}
th,td{padding:2px 6px;border-bottom:1px solid #ddd;text-align:left;vertical-align:middle}
thead th{border-bottom:2px solid #666;font-size:.9em}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.chart{width:40%;min-width:150px;padding:0 4px}
svg{display:block;width:100%;height:auto;overflow:visible}
.axis{stroke:#555;stroke-width:1}
.band{fill:#dcebdc;stroke:#1b7a3a;stroke-width:1.5}
.target{stroke:#222;stroke-width:1.5;stroke-dasharray:3 2}
.status-dentro{fill:#1b7a3a}.status-acima{fill:#c0392b}.status-abaixo{fill:#b35c00}
.status-no-alvo{fill:#1b5fa8}.status-outro{fill:#666}
.mass-bar{fill:#7a8fa6}.requested{stroke:#c0392b;stroke-width:2.5}
td.met{color:#0f5323;font-weight:bold}td.missed{color:#7a1710;font-weight:bold}
td.none{color:#555}
tr.changed td.changes{font-weight:bold}
.note{color:#555;font-size:.9em}
.wide{overflow-x:auto}
table,tr,svg{page-break-inside:avoid;break-inside:avoid}
@media print{body{margin:0;max-width:none}.wide{overflow:visible}}
@page{size:A4;margin:14mm}
)";

// A member of an object, or null.
const json& member(const json& object, std::string_view key) {
  // Static, because the function returns a reference that has to outlive the call. As null is no
  // object, lookups can be chained: a missing outer member gives null, and asking null for an
  // inner one gives null again. A found member is a reference into the object, valid as long as
  // the object is.
  static const json none;
  if (!object.is_object()) {
    return none;
  }
  // find is used because operator[] on a const json must not be given a key that is absent.
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

// A value that is not a string gives the empty string, without conversion: the number 5 gives "",
// not "5".
std::string text(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Integers and floats both come back as double. Infinities and NaN count as no value, because one
// of them would spoil the shared scales and the coordinates computed from them.
std::optional<double> number(const json& value) {
  if (!value.is_number()) {
    return std::nullopt;
  }
  const double x = value.get<double>();
  return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// Gives callers something they can loop over, size and index without a check. The empty array is
// static for the same reason as the null in member.
const json& list(const json& value) {
  static const json empty = json::array();
  return value.is_array() ? value : empty;
}

// The output buffer with its three ways in. raw appends markup as it stands, so it is for
// literals, formatted numbers and the fixed class names of status_class; strings read from the
// JSON go through text or name. name writes tags, so it suits element content but not attribute
// values, where text is used.
struct page {
  std::string out;
  void raw(std::string_view piece) { out += piece; }
  void text(std::string_view piece) { html::append_escaped(out, piece); }
  // A name from the planner's files, isolated from the text around it.
  void name(std::string_view piece) {
    out += "<bdi>";
    html::append_escaped(out, piece);
    out += "</bdi>";
  }
};

// The result goes into a class attribute through raw, so it comes from a closed set and an unknown
// status is mapped to the grey class instead of being copied. "no alvo" needs its own case because
// its space would split it into two classes.
std::string status_class(std::string_view status) {
  if (status == "dentro" || status == "acima" || status == "abaixo") {
    return "status-" + std::string(status);
  }
  if (status == "no alvo") {
    return "status-no-alvo";
  }
  return "status-outro";
}

void write_header(page& p, const json& sweep) {
  const json& instance = member(sweep, "instance");
  const json& scenarios = list(member(sweep, "scenarios"));
  p.raw("<h1>Varredura de cenarios: ");
  p.name(text(member(instance, "name")));
  p.raw("</h1><dl class=\"facts\"><dt>Instancia</dt><dd>");
  p.name(text(member(instance, "file")));
  p.raw("</dd><dt>Modelo</dt><dd>");
  p.text(text(member(instance, "model")));
  p.raw("</dd><dt>Cenarios</dt><dd>");
  p.text(std::to_string(scenarios.size()) + " (");
  p.name(text(member(sweep, "scenarios_file")));
  p.raw(")</dd><dt>Metodo</dt><dd>");
  if (text(member(sweep, "method")) == "optimum") {
    p.text("otimo provado");
    // The limit is mentioned when the sweep carries one as a number; otherwise the method stands
    // alone.
    if (const std::optional<double> limit = number(member(sweep, "time_limit_s"))) {
      p.text(", limite de " + html::short_number(limit) + " s por cenario");
    }
  } else {
    p.text("annealing, " + html::whole(number(member(sweep, "runs"))) +
           " execucao(oes) por cenario");
  }
  std::size_t met = 0;
  std::size_t missed = 0;
  for (const json& row : scenarios) {
    const json& in = member(member(row, "verdict"), "in_specification");
    // A verdict that is not a boolean counts on neither side, so the two counts can add up to less
    // than the number of scenarios: true, true, false and null give 2 and 1 out of 4.
    if (in.is_boolean()) {
      (in.get<bool>() ? met : missed) += 1;
    }
  }
  p.raw("</dd><dt>Vereditos</dt><dd>");
  p.text(std::to_string(met) + " atendem, " + std::to_string(missed) + " nao atendem");
  p.raw("</dd></dl>");
}

// Joins the changes with "; ", and writes "-" where the old value is not a string: a change of x
// from 1 to 2 and one of y to 3 without a from give "x 1 → 2; y - → 3", the values being strings.
// The result is not escaped; the caller does that through name. An empty result means nothing
// changed.
std::string changes_text(const json& changes) {
  std::string out;
  for (const json& change : list(changes)) {
    out += (out.empty() ? "" : "; ") + text(member(change, "name")) + " " +
           (member(change, "from").is_string() ? text(member(change, "from")) : "-") + " → " +
           text(member(change, "to"));
  }
  return out;
}

void write_scenarios(page& p, const json& sweep) {
  // These two flags choose the columns, once for the header and again in each row: two score cells
  // for the limits model and one otherwise, plus one for the optimum method. Header and rows have
  // to be changed together or the cells shift under the wrong titles.
  const bool limits = text(member(member(sweep, "instance"), "model")) == "limits";
  const bool optimum = text(member(sweep, "method")) == "optimum";
  p.raw(
      "<section><h2>Cenarios</h2><table class=\"scenarios\"><thead><tr><th>Cenario</th>"
      "<th>O que muda</th><th>Veredito</th>");
  p.raw(limits ? "<th class=\"num\">Violacao</th><th class=\"num\">Objetivo</th>"
               : "<th class=\"num\">fo</th>");
  if (optimum) {
    p.raw("<th>Otimo</th>");
  }
  p.raw(
      "<th class=\"num\">Massa (t)</th><th class=\"num\">Requisitada (t)</th>"
      "<th class=\"chart\">Massa</th></tr></thead><tbody>");
  // The largest mass, produced or requested, over the scenarios. A first pass finds it so that the
  // bars of different rows share one scale and can be compared.
  double most = 0.0;
  for (const json& row : list(member(sweep, "scenarios"))) {
    const json& mass = member(row, "mass");
    most = std::max({most, number(member(mass, "produced")).value_or(0.0),
                     number(member(mass, "requested")).value_or(0.0)});
  }
  for (const json& row : list(member(sweep, "scenarios"))) {
    const json& verdict = member(row, "verdict");
    const json& in = member(verdict, "in_specification");
    const std::string scenario = text(member(row, "scenario"));
    p.raw(list(member(row, "changes")).empty() ? "<tr" : "<tr class=\"changed\"");
    p.raw(" data-scenario=\"");
    p.text(scenario);
    p.raw("\"><td>");
    p.name(scenario);
    p.raw("</td><td class=\"changes\">");
    const std::string changes = changes_text(member(row, "changes"));
    if (changes.empty()) {
      p.raw("os valores do arquivo");
    } else {
      p.name(changes);
    }
    // Three cases: met, missed, and no boolean verdict. Each branch leaves the title attribute
    // open; the verdict's text fills it and the next raw piece closes it.
    p.raw(in.is_boolean() ? (in.get<bool>() ? "</td><td class=\"met\" title=\""
                                            : "</td><td class=\"missed\" title=\"")
                          : "</td><td class=\"none\" title=\"");
    p.text(text(member(verdict, "text")));
    p.raw("\">");
    p.text(in.is_boolean() ? (in.get<bool>() ? "atendida" : "nao atendida") : "sem limites");
    p.raw("</td>");
    if (limits) {
      p.raw("<td class=\"num\">");
      p.text(html::short_number(number(member(row, "violation"))));
      p.raw("</td><td class=\"num\">");
      p.text(html::fixed(number(member(row, "objective")), 3));
      p.raw("</td>");
    } else {
      p.raw("<td class=\"num\">");
      p.text(html::fixed(number(member(row, "fo")), 6));
      p.raw("</td>");
    }
    if (optimum) {
      p.raw("<td>");
      const std::string status = text(member(member(row, "optimum"), "status"));
      // A status that is neither proven nor failed, an absent one included, is shown as the time
      // limit.
      p.text(status == "proven"   ? "provado"
             : status == "failed" ? "falha do resolvedor"
                                  : "limite de tempo");
      p.raw("</td>");
    }
    const json& mass = member(row, "mass");
    const std::optional<double> produced = number(member(mass, "produced"));
    const std::optional<double> requested = number(member(mass, "requested"));
    p.raw("<td class=\"num\">");
    p.text(html::exact(produced));
    p.raw("</td><td class=\"num\">");
    p.text(html::exact(requested));
    p.raw("</td><td class=\"chart\"><svg viewBox=\"0 0 300 16\" role=\"img\" aria-label=\"");
    p.text("massa " + html::exact(produced) + " t, requisitada " + html::exact(requested) + " t");
    p.raw("\">");
    // With no positive mass in the sweep there is no scale to divide by, and the chart stays
    // empty. Otherwise the largest mass spans the 300 units of the viewBox: with most at 4000, a
    // produced mass of 3000 gives a bar 225 wide and a request of 4000 a line at 300. A missing
    // mass is placed at 0.
    if (most > 0.0) {
      const double bar = 300.0 * produced.value_or(0.0) / most;
      const double line = 300.0 * requested.value_or(0.0) / most;
      p.raw("<rect class=\"mass-bar\" data-mass=\"produced\" data-value=\"" +
            html::exact(produced) + "\" x=\"0\" y=\"3\" width=\"" + html::coordinate(bar) +
            "\" height=\"10\"/><line class=\"requested\" data-mass=\"requested\" data-value=\"" +
            html::exact(requested) + "\" x1=\"" + html::coordinate(line) + "\" x2=\"" +
            html::coordinate(line) + "\" y1=\"0\" y2=\"16\"/>");
    }
    p.raw("</svg></td></tr>");
  }
  p.raw("</tbody></table></section>");
}

// One parameter: a row per scenario, its average against its own limits, on one scale for the
// whole parameter so the scenarios compare at a glance.
void write_parameter(page& p, const json& sweep, std::size_t k, const json& parameter) {
  const std::string name = text(member(parameter, "parameter"));
  const std::string unit = text(member(parameter, "unit"));
  // Starting from an inverted range lets the first value set both ends, and leaves it inverted if
  // no value turns up.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  const auto widen = [&](std::optional<double> value) {
    if (value) {
      lo = std::min(lo, *value);
      hi = std::max(hi, *value);
    }
  };
  const json& scenarios = list(member(sweep, "scenarios"));
  for (const json& row : scenarios) {
    const json& quality = list(member(row, "quality"));
    if (k < quality.size()) {
      widen(number(member(quality[k], "obtained")));
      widen(number(member(quality[k], "min")));
      widen(number(member(quality[k], "max")));
      widen(number(member(quality[k], "target")));
    }
  }
  // No scenario had a number for this parameter, so an arbitrary range keeps the axis coordinates
  // finite.
  if (!(lo <= hi)) {
    lo = 0.0;
    hi = 1.0;
  }
  // Keeps marks off the ends of the axis and the range wider than zero, since x_of divides by it.
  // Limits of 40 and 60 give 8 % of 20, so 38.4 to 61.6. When the values are all 50 the second
  // term gives 0.5, so 49.5 to 50.5; when they are all 0 the 1e-12 still leaves a small positive
  // pad.
  const double pad = std::max((hi - lo) * 0.08, std::max(std::abs(hi), 1e-12) * 0.01);
  lo -= pad;
  hi += pad;
  constexpr double x1 = 10.0;
  constexpr double x2 = 290.0;
  // Maps a value linearly to the 280 units between x1 and x2: on a range of 49.5 to 50.5, the
  // value 50 lands at 150.
  const auto x_of = [&](double value) { return x1 + (value - lo) / (hi - lo) * (x2 - x1); };
  p.raw("<h3 data-parameter=\"");
  p.text(name);
  p.raw("\">");
  p.name(name);
  if (!unit.empty()) {
    p.raw(" (");
    p.name(unit);
    p.raw(")");
  }
  p.raw(
      "</h3><table class=\"parameter\"><thead><tr><th>Cenario</th><th class=\"num\">Media</th>"
      "<th class=\"num\">min</th><th class=\"num\">max</th><th class=\"num\">alvo</th>"
      "<th>Situacao</th><th class=\"chart\">Media e limites</th></tr></thead><tbody>");
  for (const json& row : scenarios) {
    const json& quality = list(member(row, "quality"));
    // A row with a shorter quality list still gets its line, with empty readings. member on a null
    // value returns its static null, so the reference does not point into the temporary json.
    const json& q = k < quality.size() ? quality[k] : member(json(), "");
    const std::string status = text(member(q, "status"));
    const std::optional<double> obtained = number(member(q, "obtained"));
    const std::optional<double> min = number(member(q, "min"));
    const std::optional<double> max = number(member(q, "max"));
    const std::optional<double> target = number(member(q, "target"));
    p.raw("<tr class=\"parameter\" data-scenario=\"");
    p.text(text(member(row, "scenario")));
    p.raw("\" data-parameter=\"");
    p.text(name);
    p.raw("\" data-status=\"");
    p.text(status);
    p.raw("\"><td>");
    p.name(text(member(row, "scenario")));
    p.raw("</td><td class=\"num\">");
    p.text(html::fixed(obtained, 6));
    p.raw("</td><td class=\"num\">");
    p.text(html::short_number(min));
    p.raw("</td><td class=\"num\">");
    p.text(html::short_number(max));
    p.raw("</td><td class=\"num\">");
    p.text(html::short_number(target));
    p.raw("</td><td class=\"status\">");
    p.text(status.empty() ? std::string(html::missing) : status);
    p.raw("</td><td class=\"chart\"><svg viewBox=\"0 0 300 18\" role=\"img\" aria-label=\"");
    p.text(html::isolated(name) + " " + html::fixed(obtained, 6) + " " + status);
    p.raw("\"><line class=\"axis\" x1=\"" + html::coordinate(x1) + "\" x2=\"" +
          html::coordinate(x2) + "\" y1=\"9\" y2=\"9\" data-lo=\"" + html::exact(lo) +
          "\" data-hi=\"" + html::exact(hi) + "\"/>");
    // A missing limit extends the band to that end of the scale: with a max alone it starts at x
    // 10. Without either limit no band is drawn. If min lies above max the width would be
    // negative, which SVG does not allow, so it is held at 0.
    if (min || max) {
      const double from = x_of(std::max(min.value_or(lo), lo));
      const double to = x_of(std::min(max.value_or(hi), hi));
      p.raw("<rect class=\"band\" x=\"" + html::coordinate(from) + "\" y=\"4\" width=\"" +
            html::coordinate(std::max(to - from, 0.0)) + "\" height=\"10\" data-min=\"" +
            html::exact(min) + "\" data-max=\"" + html::exact(max) + "\"/>");
    }
    // SVG paints in document order, so the target line lies over the band, and the circle of the
    // average, written last, over both.
    if (target) {
      const double x = x_of(*target);
      p.raw("<line class=\"target\" x1=\"" + html::coordinate(x) + "\" x2=\"" +
            html::coordinate(x) + "\" y1=\"1\" y2=\"17\" data-target=\"" + html::exact(target) +
            "\"/>");
    }
    if (obtained) {
      p.raw("<circle class=\"mark " + status_class(status) + "\" cx=\"" +
            html::coordinate(x_of(*obtained)) + "\" cy=\"9\" r=\"4\" data-value=\"" +
            html::exact(obtained) + "\"/>");
    }
    p.raw("</svg></td></tr>");
  }
  p.raw("</tbody></table>");
}

void write_quality(page& p, const json& sweep) {
  p.raw(
      "<section><h2>Qualidade por cenario</h2><p class=\"note\">Cada parametro numa escala "
      "sua, a mesma para todos os cenarios: a faixa de min a max, o alvo tracejado e a media "
      "(verde dentro, vermelho acima, laranja abaixo).</p>");
  // The instance's list decides which parameters appear and in what order; its index is what ties
  // them to the rows' quality entries.
  const json& parameters = list(member(member(sweep, "instance"), "parameters"));
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    write_parameter(p, sweep, k, parameters[k]);
  }
  p.raw("</section>");
}

// Turns the data round: each scenario holds a list of lots by pile, while the table has a row per
// pile and a column per scenario. The scenarios are walked in the same order for the header and
// for each row, which keeps the columns aligned.
void write_blends(page& p, const json& sweep) {
  p.raw(
      "<section><h2>Misturas (lotes por pilha)</h2><div class=\"wide\"><table "
      "class=\"blends\"><thead><tr>"
      "<th>Pilha</th>");
  const json& scenarios = list(member(sweep, "scenarios"));
  for (const json& row : scenarios) {
    p.raw("<th class=\"num\">");
    p.name(text(member(row, "scenario")));
    p.raw("</th>");
  }
  p.raw("</tr></thead><tbody>");
  const json& piles = list(member(member(sweep, "instance"), "piles"));
  for (std::size_t j = 0; j < piles.size(); ++j) {
    p.raw("<tr data-pile=\"");
    p.text(text(piles[j]));
    p.raw("\"><td>");
    p.name(text(piles[j]));
    p.raw("</td>");
    for (const json& row : scenarios) {
      const json& blend = list(member(row, "blend"));
      p.raw("<td class=\"num\">");
      // blend[j] belongs to piles[j] by position alone. A blend shorter than the pile list gets
      // the placeholder, so the row keeps its number of cells.
      p.text(j < blend.size() ? html::whole(number(member(blend[j], "lots")))
                              : std::string(html::missing));
      p.raw("</td>");
    }
    p.raw("</tr>");
  }
  p.raw("</tbody></table></div></section>");
}

// The grades' uncertainty: per scenario the share of realisations whose blend meets every
// limit, and per parameter the P10, P50 and P90 of its average and the share meeting its limits.
void write_uncertainty(page& p, const json& sweep) {
  const json& uncertainty = member(sweep, "uncertainty");
  // The uncertainty part is optional: without it the section is left out altogether.
  if (!uncertainty.is_object()) {
    return;
  }
  // Shares are fractions in the JSON and percentages on the page: 0.975 is formatted as 97.5
  // followed by the sign.
  const auto share = [](const json& value) {
    const std::optional<double> x = number(value);
    return x ? html::fixed(*x * 100.0, 1) + " %" : std::string(html::missing);
  };
  p.raw("<section><h2>Incerteza dos teores</h2><p class=\"note\">");
  p.text(html::whole(number(member(uncertainty, "realisations"))) +
         " realizacoes dos teores das pilhas, sorteadas com os desvios de ");
  p.name(text(member(uncertainty, "sd_file")));
  // The type is tested first because get<bool> throws on a value that is not a boolean. An absent
  // replan therefore reads as false.
  p.text(member(uncertainty, "replan").is_boolean() && member(uncertainty, "replan").get<bool>()
             ? "; em cada uma, cada cenario planejado de novo."
             : "; em cada uma, a mistura de cada cenario.");
  p.raw(
      "</p><div class=\"wide\"><table class=\"uncertainty\"><thead><tr><th>Cenario</th>"
      "<th class=\"num\">Atende tudo</th>");
  const json& parameters = list(member(member(sweep, "instance"), "parameters"));
  for (const json& parameter : parameters) {
    p.raw("<th class=\"num\">");
    p.name(text(member(parameter, "parameter")));
    p.raw(" P10 / P50 / P90</th><th class=\"num\">atende</th>");
  }
  p.raw("</tr></thead><tbody>");
  for (const json& row : list(member(sweep, "scenarios"))) {
    const json& found = member(row, "uncertainty");
    p.raw("<tr data-scenario=\"");
    p.text(text(member(row, "scenario")));
    p.raw("\"><td>");
    p.name(text(member(row, "scenario")));
    p.raw("</td><td class=\"num\">");
    p.text(share(member(found, "compliant_share")));
    p.raw("</td>");
    // The header's columns come from the instance's parameters and these cells from the row's own
    // list, two for each parameter, so they line up when both lists have the same order and
    // length.
    for (const json& parameter : list(member(found, "parameters"))) {
      p.raw("<td class=\"num\">");
      p.text(html::short_number(number(member(parameter, "p10"))) + " / " +
             html::short_number(number(member(parameter, "p50"))) + " / " +
             html::short_number(number(member(parameter, "p90"))));
      p.raw("</td><td class=\"num\">");
      p.text(share(member(parameter, "meets_share")));
      p.raw("</td>");
    }
    p.raw("</tr>");
  }
  p.raw("</tbody></table></div></section>");
}

}  // namespace

std::string render_sweep_page(const json& sweep) {
  // Checks just what the page cannot do without: the format name, the scenarios array and the
  // instance object. Gaps deeper in the data are left to the reading helpers. An empty scenarios
  // array passes and gives tables without scenario rows.
  if (!sweep.is_object() || text(member(sweep, "format")) != "tolvane-sweep" ||
      !member(sweep, "scenarios").is_array() || !member(sweep, "instance").is_object()) {
    throw report_error("a pagina de uma varredura precisa do JSON de tolvane sweep");
  }
  page p;
  p.raw("<!DOCTYPE html>\n<html lang=\"pt\"><head><meta charset=\"utf-8\">");
  p.raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>");
  // A title element holds plain text, where the bdi tags of name would show up literally, so the
  // name is isolated with html::isolated instead.
  p.text("tolvane: varredura de " +
         html::isolated(text(member(member(sweep, "instance"), "name"))));
  p.raw("</title><style>");
  // Written raw because browsers do not decode character references inside a style element, so
  // escaped quotes would break the font list.
  p.raw(style);
  p.raw("</style></head><body>");
  write_header(p, sweep);
  write_scenarios(p, sweep);
  write_quality(p, sweep);
  write_uncertainty(p, sweep);
  write_blends(p, sweep);
  p.raw(
      "<footer class=\"note\"><p>Pagina gerada pelo tolvane a partir da varredura em JSON; os "
      "numeros sao os mesmos da saida --json.</p></footer></body></html>\n");
  // A member of a local object is not moved implicitly on return, so the move spares a copy of the
  // whole page.
  return std::move(p.out);
}

}  // namespace tolvane
