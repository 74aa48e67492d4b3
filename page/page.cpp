/*
 * Turns one JSON result into a self-contained HTML page, returned as a string. render_page hands a
 * schedule to its own renderer, checks the format and version of anything else, then runs the
 * section writers in page order; they append to one shared buffer and pass that same buffer to the
 * chart functions. The writers read the JSON through a few small lookups, where an absent or null
 * member becomes an empty optional, an empty container or "-", while object_member and
 * list_of_objects throw report_error on a value of the wrong kind. Text from the result has to
 * enter the buffer through the escaping methods, not through raw.
 */
#include "page/page.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "page/charts.hpp"
#include "page/html.hpp"
#include "page/schedule_page.hpp"

namespace tolvane {
namespace {

using charts::level_series;
using charts::parameter_mark;
using charts::run_point;
using nlohmann::json;

// --- Reading the result: a kind checked where the page relies on it, any number optional --

// The member `key` of `object`, when present and not null.
const json* member(const json& object, std::string_view key) {
  // find returns end() on a JSON value that is not an object, so a lookup in a number or a list
  // gives nullptr instead of throwing. The pointer returned below points into the object passed in
  // and lives no longer than it does.
  const auto it = object.find(std::string(key));
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A number as a double, for arithmetic, comparisons and charts. A string such as "12" is not
// converted and counts as absent. Integers above 2^53 can lose their last digits here, so counts
// and seeds are printed through count_text instead.
std::optional<double> number(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  // A JSON value built in memory can hold a NaN or an infinity; turning it into nullopt here lets
  // the callers do arithmetic after testing for presence alone.
  const double d = value->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A count (lots, a seed, trials) as written: integers exactly, anything else as a number.
std::string count_text(const json* value) {
  if (value == nullptr) {
    return std::string(html::missing);
  }
  // The unsigned test has to come first, because is_number_integer is also true for unsigned
  // values: read as int64_t, the seed 18446744073709551615 would print as -1.
  if (value->is_number_unsigned()) {
    return std::to_string(value->get<std::uint64_t>());
  }
  if (value->is_number_integer()) {
    return std::to_string(value->get<std::int64_t>());
  }
  // A float gets six significant digits, so 0.95 prints as "0.95" and 1234567.0 as "1.23457e+06".
  if (value->is_number_float()) {
    return html::short_number(value->get<double>());
  }
  // A string is returned as it stands, not escaped; the page's text methods do that later.
  // Booleans, lists, objects and an explicit null end up as "-".
  return value->is_string() ? value->get<std::string>() : std::string(html::missing);
}

std::string count_text(const json& object, std::string_view key) {
  return count_text(member(object, key));
}

// A text field, or a number written as one; "-" when absent.
std::string text(const json& object, std::string_view key) {
  // An empty string counts as present and is returned empty, so a caller that wants to leave out
  // blank fields has to test for both "" and "-", as the unit in write_quality does.
  const json* value = member(object, key);
  if (value != nullptr && value->is_string()) {
    return value->get<std::string>();
  }
  return count_text(value);
}

// An object to read further members from. When the member is absent the caller gets an empty
// object, so its lookups find nothing and print "-" with no test of their own; a member of another
// kind throws.
const json& object_member(const json& object, std::string_view key) {
  // The function returns a reference, so the empty object must outlive the call; a local without
  // static would leave the caller with a dangling reference.
  static const json none = json::object();
  const json* value = member(object, key);
  if (value == nullptr) {
    return none;
  }
  if (!value->is_object()) {
    throw report_error("o campo \"" + std::string(key) + "\" do resultado deve ser um objeto");
  }
  return *value;
}

// A list whose entries are objects (the blend, the quality, the runs, the levels).
const json& list_of_objects(const json& object, std::string_view key) {
  static const json none = json::array();
  const json* value = member(object, key);
  if (value == nullptr) {
    return none;
  }
  if (!value->is_array()) {
    throw report_error("o campo \"" + std::string(key) + "\" do resultado deve ser uma lista");
  }
  // Checking the entries here lets the writers loop over them without testing each one. The
  // message counts from 1, so a bad first entry is reported as item 1.
  for (std::size_t i = 0; i < value->size(); ++i) {
    if (!(*value)[i].is_object()) {
      throw report_error("o item " + std::to_string(i + 1) + " de \"" + std::string(key) +
                         "\" deve ser um objeto");
    }
  }
  return *value;
}

// Stops with a report_error before anything is written. A result that is not an object takes the
// same path as one without a format, since format is then nullptr.
void check_is_result(const json& result) {
  const json* format = result.is_object() ? member(result, "format") : nullptr;
  // Comparing the JSON value itself with the literal needs no kind check: a format that is a
  // number is simply unequal, where get<std::string>() would throw a JSON library error.
  if (format == nullptr || *format != "tolvane-result") {
    throw report_error("o objeto nao e um resultado do tolvane (format \"tolvane-result\")");
  }
  const json* version = member(result, "version");
  // JSON numbers compare by value, so 1 and 1.0 both pass, while the string "1" does not.
  if (version == nullptr || *version != 1) {
    throw report_error("versao do resultado nao suportada (esperada 1)");
  }
}

// --- Writing the page ---------------------------------------------------------------------

constexpr std::string_view style = R"(
:root{color-scheme:light}
body{font-family:"DejaVu Sans",Arial,Helvetica,sans-serif;margin:20px auto;max-width:1100px;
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
td.chart{width:42%;min-width:150px;padding:0 4px}
svg{display:block;width:100%;height:auto;overflow:visible}
svg.mass-chart,svg.level-chart,svg.runs-chart,svg.optimum-chart{max-width:700px}
svg text{font-size:11px;fill:#1d1d1d}
svg.symbol{display:inline-block;width:14px;height:14px;vertical-align:-2px;margin-right:.25em}
.axis{stroke:#555;stroke-width:1}.grid{stroke:#ddd;stroke-width:1}
.band{fill:#dcebdc;stroke:#1b7a3a;stroke-width:1.5}.limit-line{stroke:#1b7a3a;stroke-width:2}
.target{stroke:#222;stroke-width:1.5;stroke-dasharray:3 2}
.distance{stroke:#555;stroke-width:2}
.status-dentro{fill:#1b7a3a}.status-acima{fill:#c0392b}.status-abaixo{fill:#b35c00}
.status-no-alvo{fill:#1b5fa8}.status-outro{fill:#666}
.mark{stroke:#fff;stroke-width:1}
td.status{white-space:nowrap}tr.off td.status{font-weight:bold}
.legend{list-style:none;padding:0;margin:.3em 0;display:flex;flex-wrap:wrap;gap:.2em 1.6em}
.mass-bar{fill:#7a8fa6}.requested{stroke:#c0392b;stroke-width:2.5}
.series{fill:none;stroke-width:1.5}.series.fo{stroke:#1b5fa8}
.series.best_fo{stroke:#c0392b;stroke-dasharray:6 3}.series.temperature{stroke:#b35c00}
svg.sample{display:inline-block;width:34px;height:10px;vertical-align:middle;margin-right:.3em}
.run circle{fill:#7a8fa6}.run.best path{fill:#c0392b}
.gap{stroke:#c0392b;stroke-width:3}.bound{stroke:#222;stroke-width:2.5}.optimum-fo{fill:#1b5fa8}
.share-track{display:inline-block;width:7em;height:.75em;border:1px solid #bbb;
vertical-align:middle;margin-right:.5em}
.share-bar{display:block;height:100%;background:#7a8fa6}
tr.unused td{color:#777}
.note{color:#555;font-size:.9em}
.verdict{margin:0 0 1em;padding:.6em .9em;border:2px solid;border-radius:4px;font-weight:bold}
.verdict.met{border-color:#1a7f37;background:#e6f4ea;color:#0f5323}
.verdict.missed{border-color:#b42318;background:#fdecea;color:#7a1710}
.verdict.none{border-color:#777;background:#f2f2f2;color:#333}
@page{size:A4;margin:12mm}
@media print{body{margin:0;max-width:none;font-size:9pt}
svg,tr{break-inside:avoid}thead{display:table-header-group}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}
)";

// The page under construction: one string that grows at its end. Markup goes through raw, values
// through text, or through name and the helpers built on them. There is no tag stack, so a writer
// has to close the elements it opens.
struct page {
  std::string out;

  // Appends without escaping, so it is meant for markup and words fixed in the code; a "<" from
  // the result passed here would open a tag.
  void raw(std::string_view s) { out += s; }
  void text(std::string_view s) { html::append_escaped(out, s); }
  // The content is escaped but css_class goes into the attribute as it is, so callers pass
  // literals such as "num".
  void cell(std::string_view s, std::string_view css_class = {}) {
    out += css_class.empty() ? "<td>" : "<td class=\"" + std::string(css_class) + "\">";
    text(s);
    out += "</td>";
  }
  // A name, unit or path from the planner's files or the command line, in <bdi>: isolated
  // from the direction of its neighbours, so an override it leaves open ends with it.
  void name(std::string_view s) {
    out += "<bdi>";
    text(s);
    out += "</bdi>";
  }
  void fact(std::string_view term, std::string_view value) {
    out += "<dt>";
    text(term);
    out += "</dt><dd>";
    text(value);
    out += "</dd>";
  }
  // As fact, but the value goes through name and is isolated; used for the instance's name and
  // file, whose text comes from outside.
  void name_fact(std::string_view term, std::string_view value) {
    out += "<dt>";
    text(term);
    out += "</dt><dd>";
    name(value);
    out += "</dd>";
  }
};

// Wording for the model field. A model not listed is shown under its own name rather than dropped,
// so a new one still appears on the page.
std::string model_label(std::string_view model) {
  if (model == "band") {
    return "faixa (min e max)";
  }
  if (model == "target") {
    return "meta";
  }
  if (model == "limits") {
    return "limites (min e max rigidos)";
  }
  return std::string(model);
}

std::string command_label(std::string_view command) {
  if (command == "anneal") {
    return "anneal (recozimento simulado)";
  }
  if (command == "evaluate") {
    return "evaluate (avaliacao de uma mistura dada)";
  }
  if (command == "optimum") {
    return "optimum (mistura otima exata)";
  }
  return std::string(command);
}

// The seeds of the runs, as the result lists them.
std::string seed_list(const json& result) {
  // Seeds are plain values, not objects, so list_of_objects cannot read them. Anything but a
  // non-empty list gives an empty string, which write_header takes as the sign to leave the row
  // out.
  const json* seeds = member(result, "seeds");
  if (seeds == nullptr || !seeds->is_array() || seeds->empty()) {
    return {};
  }
  std::string list;
  for (const json& seed : *seeds) {
    list += list.empty() ? "" : ", ";
    list += count_text(&seed);
  }
  return list;
}

// How many parameters have each status, in the order they first appear ("6 dentro, 1 acima").
std::string status_summary(const json& quality) {
  std::vector<std::pair<std::string, int>> counts;
  for (const json& q : quality) {
    const std::string status = text(q, "status");
    // A linear search in a vector keeps the order of first appearance, which a sorted map would
    // lose. The statuses dentro, acima, dentro give the pairs (dentro, 2), (acima, 1) and the text
    // "2 dentro, 1 acima". An entry without a status is counted under "-".
    const auto seen = std::find_if(counts.begin(), counts.end(),
                                   [&](const auto& c) { return c.first == status; });
    if (seen == counts.end()) {
      counts.emplace_back(status, 1);
    } else {
      ++seen->second;
    }
  }
  std::string summary;
  for (const auto& [status, count] : counts) {
    summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + status;
  }
  return summary.empty() ? std::string(html::missing) : summary;
}

// The banner of the verdict, its line as the text result starts with it; coloured by whether
// the blend meets its limits, misses some, or has none to meet. A result without a verdict
// has no banner.
void write_verdict(page& p, const json& result) {
  if (member(result, "verdict") == nullptr) {
    return;
  }
  // The early return has dealt with an absent or null verdict, so the empty fallback cannot occur
  // here; a verdict that is a bare string throws.
  const json& verdict = object_member(result, "verdict");
  const json* met = member(verdict, "in_specification");
  // Three outcomes, not two: an absent, null or non-boolean in_specification gives "none", so it
  // is not mistaken for a missed limit. The word doubles as the CSS class that picks the banner's
  // colours.
  const std::string_view kind =
      met == nullptr || !met->is_boolean() ? "none" : (met->get<bool>() ? "met" : "missed");
  p.raw("<div class=\"verdict ");
  p.raw(kind);
  p.raw("\" id=\"veredito\" role=\"status\">");
  p.name(text(verdict, "text"));
  p.raw("</div>");
}

void write_header(page& p, const json& result) {
  const json& instance = object_member(result, "instance");
  p.raw("<header><h1>Mistura de ");
  p.name(text(instance, "name"));
  p.raw("</h1><dl class=\"facts\">");
  p.name_fact("Instancia", text(instance, "name"));
  p.name_fact("Arquivo", text(instance, "file"));
  p.fact("Modelo", model_label(text(instance, "model")));
  p.fact("Pilhas e parametros", count_text(instance, "piles") + " pilhas, " +
                                    count_text(instance, "parameters") + " parametros");
  p.fact("Comando", command_label(text(result, "command")));
  p.fact("Data", text(result, "date"));
  // A non-empty list proves that the seeds member exists and is an array, which is what allows the
  // size() call on the pointer in the next line without a null test.
  if (const std::string seeds = seed_list(result); !seeds.empty()) {
    p.fact(member(result, "seeds")->size() > 1 ? "Sementes" : "Semente", seeds);
  }
  // The presence of objective, not the model's name, chooses between the two sets of rows; an
  // objective of null counts as absent. write_optimum makes the same choice and has to stay in
  // step with this one.
  if (member(result, "objective") != nullptr) {
    // The limits model orders blends by violation, then objective: it has no fo.
    p.fact("Violacao", html::short_number(number(result, "violation")));
    p.fact("Objetivo", html::fixed(number(result, "objective"), 6));
  } else {
    p.fact("fo da mistura", html::fixed(number(result, "fo"), 6));
  }
  p.fact("Parametros", status_summary(list_of_objects(result, "quality")));
  p.raw("</dl></header>");
}

void write_mass(page& p, const json& result) {
  const json& mass = object_member(result, "mass");
  const std::optional<double> produced = number(mass, "produced");
  const std::optional<double> requested = number(mass, "requested");
  p.raw("<section class=\"mass\" id=\"massa\"><h2>Massa</h2>");
  charts::append_mass_chart(p.out, produced, requested);
  p.raw("<p>Produzida ");
  p.text(html::whole(produced));
  p.raw(" t em ");
  p.text(count_text(mass, "lots"));
  p.raw(" lotes; requisitada ");
  p.text(html::whole(requested));
  p.raw(" t; diferenca ");
  // The difference exists only when both masses do; otherwise it prints "-". With 6100 produced
  // and 6000 requested it reads "+100", and with equal masses "0" without a sign.
  p.text(html::signed_fixed(
      produced && requested ? std::optional(*produced - *requested) : std::nullopt, 0));
  p.raw(" t.</p></section>");
}

struct status_meaning {
  std::string_view status, meaning;
};

// Explains the symbols and colours that the quality table uses. The statuses here must match the
// strings append_status_symbol knows, or the legend would show the symbol for an unknown status.
void write_legend(page& p, bool band_model) {
  static constexpr status_meaning band[] = {
      {"dentro", "entre o minimo e o maximo"},
      {"acima", "acima do maximo"},
      {"abaixo", "abaixo do minimo"},
  };
  static constexpr status_meaning target[] = {
      {"no alvo", "igual a meta"},
      {"acima", "acima da meta"},
      {"abaixo", "abaixo da meta"},
  };
  p.raw("<ul class=\"legend\">");
  // Both branches of the conditional must have one type, and a span made from an array carries its
  // length. The two arrays therefore need the same number of entries; adding a line to one alone
  // would not compile.
  for (const status_meaning& s : band_model ? std::span(band) : std::span(target)) {
    p.raw("<li>");
    charts::append_status_symbol(p.out, s.status);
    p.raw("<b>");
    p.text(s.status);
    p.raw("</b>: ");
    p.text(s.meaning);
    p.raw("</li>");
  }
  p.raw(band_model
            ? "<li><b>faixa</b>: retangulo de min a max; <b>meta</b>: linha tracejada</li>"
            : "<li><b>meta</b>: linha tracejada; o segmento vai da meta ao valor obtido</li>");
  p.raw("</ul>");
}

void write_quality(page& p, const json& result) {
  const json& quality = list_of_objects(result, "quality");
  // Anything but "target" is drawn as a band, which includes the limits model and a result that
  // names no model.
  const bool band_model = text(object_member(result, "instance"), "model") != "target";
  p.raw("<section class=\"quality\" id=\"qualidade\"><h2>Qualidade</h2>");
  p.raw("<p class=\"note\">Cada parametro na sua propria escala.</p>");
  write_legend(p, band_model);
  p.raw(
      "<table class=\"quality\"><thead><tr><th>Parametro</th><th>Grafico</th>"
      "<th class=\"num\">Obtido</th><th class=\"num\">Min</th><th class=\"num\">Max</th>"
      "<th class=\"num\">Meta</th><th class=\"num\">Desvio</th><th>Situacao</th></tr></thead>"
      "<tbody>");
  for (const json& q : quality) {
    // The mark below holds string_views, so name and status must be named strings that live until
    // the end of the iteration; passing text(...) straight into it would leave views of destroyed
    // temporaries.
    const std::string name = text(q, "parameter");
    const std::string status = text(q, "status");
    const parameter_mark mark{name,
                              number(q, "obtained"),
                              number(q, "min"),
                              number(q, "max"),
                              number(q, "target"),
                              number(q, "deviation"),
                              status};
    // The class "off" sets the status in bold, so a parameter outside its limits or target stands
    // out without colour. An unknown or absent status is treated as off too.
    p.raw(status == "dentro" || status == "no alvo" ? "<tr class=\"parameter\""
                                                    : "<tr class=\"parameter off\"");
    p.raw(" data-parameter=\"");
    // Inside an attribute the value is escaped without <bdi>, since an attribute cannot hold
    // elements; the visible heading below uses name.
    p.text(name);
    p.raw("\" data-status=\"");
    p.text(status);
    p.raw("\"><th scope=\"row\">");
    p.name(name);
    // text gives "-" for an absent unit, so both that and an empty string are tested to avoid an
    // empty pair of brackets after the name.
    if (const std::string unit = text(q, "unit"); unit != html::missing && !unit.empty()) {
      p.raw(" <span class=\"note\">(");
      p.name(unit);
      p.raw(")</span>");
    }
    p.raw("</th><td class=\"chart\">");
    charts::append_parameter_chart(p.out, mark);
    p.raw("</td>");
    // Measured values and deviations get six fixed decimals so that the column lines up, while
    // limits and targets get six significant digits: 68.5 stays "68.5" rather than "68.500000".
    p.cell(html::fixed(mark.obtained, 6), "num");
    p.cell(html::short_number(mark.min), "num");
    p.cell(html::short_number(mark.max), "num");
    p.cell(html::short_number(mark.target), "num");
    p.cell(html::signed_fixed(mark.deviation, 6), "num");
    p.raw("<td class=\"status\">");
    charts::append_status_symbol(p.out, status);
    p.text(status);
    p.raw("</td></tr>");
  }
  p.raw("</tbody></table></section>");
}

void write_blend(page& p, const json& result) {
  const json& blend = list_of_objects(result, "blend");
  p.raw("<section class=\"blend\" id=\"mistura\"><h2>Mistura por pilha</h2>");
  p.raw(
      "<table class=\"blend\"><thead><tr><th>Pilha</th><th class=\"num\">Lotes</th>"
      "<th class=\"num\">Capacidade</th><th class=\"num\">Restam</th>"
      "<th class=\"num\">Massa (t)</th><th>Participacao</th></tr></thead><tbody>");
  for (const json& pile : blend) {
    // The doubles serve the comparisons below; the cells print the same fields through count_text,
    // which keeps integers exact.
    const std::optional<double> lots = number(pile, "lots");
    const std::optional<double> left = number(pile, "left");
    const std::optional<double> share = number(pile, "share");
    // A pile without a lots field is not called unused: only a count that is present and zero
    // greys the row.
    const bool unused = lots && *lots == 0.0;
    p.raw(unused ? "<tr class=\"unused\"" : "<tr");
    p.raw(" data-pile=\"");
    p.text(text(pile, "pile"));
    p.raw("\" data-lots=\"");
    p.text(count_text(pile, "lots"));
    p.raw("\"><td>");
    p.name(text(pile, "pile"));
    p.raw("</td>");
    p.cell(count_text(pile, "lots"), "num");
    p.cell(count_text(pile, "capacity"), "num");
    // A pile is marked exhausted when nothing is left and it is not unused. One with capacity 0
    // and 0 lots also has 0 left, but gets no mark because the blend took nothing from it.
    p.cell(count_text(pile, "left") + (!unused && left && *left == 0.0 ? " (esgotada)" : ""),
           "num");
    p.cell(html::whole(number(pile, "mass")), "num");
    p.raw(
        "<td class=\"share\"><span class=\"share-track\"><span class=\"share-bar\" style=\"width:");
    // share is a fraction of one. A share of 0.25 gives a width of 25.00%; the clamp keeps the bar
    // inside its track, and an absent share gives a width of zero.
    p.text(html::fixed(share ? std::clamp(*share * 100.0, 0.0, 100.0) : 0.0, 2));
    p.raw("%\"></span></span>");
    // The printed figure is not clamped, so a share of 1.2 reads "120.00 %" beside a full bar.
    p.text(share ? html::fixed(*share * 100.0, 2) + " %" : std::string(html::missing));
    p.raw("</td></tr>");
  }
  const json& mass = object_member(result, "mass");
  p.raw("</tbody><tfoot><tr><th>Total</th>");
  // The totals are read from the result's mass object, not summed from the rows above, so they
  // agree with the mass section even if the rows do not add up to them.
  p.cell(count_text(mass, "lots"), "num");
  p.raw("<td></td><td></td>");
  p.cell(html::whole(number(mass, "produced")), "num");
  p.raw("<td></td></tr></tfoot></table>");
  if (blend.empty()) {
    p.raw("<p class=\"note\">Nenhuma pilha no resultado.</p>");
  }
  p.raw("</section>");
}

// One series' first and last values, for the legend under its chart.
std::string ends_of(const level_series& s) {
  // front and back on an empty vector are undefined behaviour, so this test must come first. With
  // a single level both texts show the same value, and a level without a number shows "-".
  if (s.values.empty()) {
    return "sem niveis";
  }
  return html::fixed(s.values.front(), 6) + " no primeiro nivel, " +
         html::fixed(s.values.back(), 6) + " no ultimo";
}

void write_series_legend(page& p, std::span<const level_series> series) {
  p.raw("<ul class=\"legend\">");
  for (const level_series& s : series) {
    p.raw(
        "<li><svg class=\"sample\" viewBox=\"0 0 34 10\" aria-hidden=\"true\"><line "
        "class=\"series ");
    // The key is written unescaped into the class attribute, beside "series", so that the sample
    // line takes the same stroke as the curve. It has to be a plain class name fixed in the code,
    // as those in write_levels are.
    p.raw(s.key);
    p.raw("\" x1=\"0\" y1=\"5\" x2=\"34\" y2=\"5\"/></svg><b>");
    p.text(s.label);
    p.raw("</b>: ");
    p.text(ends_of(s));
    p.raw("</li>");
  }
  p.raw("</ul>");
}

// Draws the levels as two charts, fo with best fo, then the temperature alone. The series of one
// chart share a scale, so a temperature of another magnitude would flatten the fo curves.
void write_levels(page& p, const json& result) {
  const json& levels = list_of_objects(result, "levels");
  level_series fo{"fo", "fo da mistura corrente", {}};
  level_series best{"best_fo", "melhor fo ate o nivel", {}};
  level_series temperature{"temperature", "temperatura", {}};
  for (const json& level : levels) {
    // A level adds one entry to each of the three series, empty when the number is absent.
    // Skipping absent ones would shift later points to the wrong level and leave the series with
    // different lengths.
    fo.values.push_back(number(level, "fo"));
    best.values.push_back(number(level, "best_fo"));
    temperature.values.push_back(number(level, "temperature"));
  }
  p.raw("<h3>fo ao longo dos niveis (");
  p.text(std::to_string(levels.size()));
  p.raw(" niveis, um ponto por nivel)</h3>");
  // The three series are moved from here on and must not be read again under their old names. The
  // array is a named local because both the chart and the legend view it through a span.
  const level_series fo_series[] = {std::move(fo), std::move(best)};
  charts::append_level_chart(p.out, "fo e melhor fo por nivel", fo_series);
  write_series_legend(p, fo_series);
  p.raw("<h3>Temperatura ao longo dos niveis</h3>");
  const level_series temperature_series[] = {std::move(temperature)};
  charts::append_level_chart(p.out, "temperatura por nivel", temperature_series);
  write_series_legend(p, temperature_series);
}

void write_runs(page& p, const json& result) {
  const json& runs = list_of_objects(result, "runs");
  const std::optional<double> best_run = number(result, "best_run");
  std::vector<run_point> points;
  p.raw(
      "<h3>Execucoes</h3><table class=\"runs\"><thead><tr><th>Semente</th>"
      "<th class=\"num\">fo</th><th class=\"num\">Temperatura inicial</th>"
      "<th class=\"num\">Tentativas</th><th class=\"num\">Avaliacoes exatas</th>"
      "<th class=\"num\">Tempo (s)</th><th></th></tr></thead><tbody>");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const json& run = runs[i];
    // best_run is an index into runs counted from zero: 2 marks the third row. When it is absent
    // or matches no index, no run is marked.
    const bool best = best_run && *best_run == static_cast<double>(i);
    // The points are gathered in the same pass as the rows, so the chart and the table agree on
    // the order and on which run is best.
    points.push_back({count_text(run, "seed"), number(run, "fo"), best});
    p.raw("<tr>");
    p.cell(count_text(run, "seed"));
    p.cell(html::fixed(number(run, "fo"), 6), "num");
    p.cell(html::fixed(number(run, "initial_temperature"), 6), "num");
    p.cell(count_text(run, "trials"), "num");
    p.cell(count_text(run, "exact_evaluations"), "num");
    p.cell(html::fixed(number(run, "time_s"), 3), "num");
    p.cell(best ? "melhor" : "");
    p.raw("</tr>");
  }
  p.raw("</tbody></table>");
  // With a single run there is nothing to compare, so the table stands alone.
  if (runs.size() > 1) {
    p.raw("<h3>fo de cada execucao ao lado da melhor</h3>");
    charts::append_runs_chart(p.out, points);
  }
}

void write_search(page& p, const json& result) {
  // Either member is enough to show the section, even as an empty list. The missing one then reads
  // as an empty list: no levels gives "sem niveis" in the legends, no runs gives a table with its
  // headings alone.
  if (member(result, "levels") == nullptr && member(result, "runs") == nullptr) {
    return;
  }
  p.raw("<section class=\"search\" id=\"busca\"><h2>Busca</h2><dl class=\"facts\">");
  p.fact("Tentativas", count_text(result, "trials"));
  p.fact("Avaliacoes exatas", count_text(result, "exact_evaluations"));
  p.fact("Tempo", html::fixed(number(result, "time_s"), 3) + " s");
  p.raw("</dl>");
  write_levels(p, result);
  write_runs(p, result);
  p.raw("</section>");
}

void write_optimum(page& p, const json& result) {
  if (member(result, "optimum") == nullptr) {
    return;
  }
  const json& optimum = object_member(result, "optimum");
  const std::string status = text(optimum, "status");
  p.raw("<section class=\"optimum\" id=\"otimo\"><h2>Otimo</h2><dl class=\"facts\">");
  // Known statuses and methods keep the word from the JSON in front of its explanation, so the
  // page can be matched with the file; an unknown one is shown bare.
  p.fact("Situacao", status == "proven"  ? "proven: otimo provado"
                     : status == "limit" ? "limit: limite atingido, otimo nao provado"
                                         : status);
  // A result written before the method was named has none.
  if (member(optimum, "method") != nullptr) {
    const std::string method = text(optimum, "method");
    p.fact("Metodo", method == "enumeration" ? "enumeration: enumeracao de toda mistura"
                     : method == "lattice"   ? "lattice: reticulado, um total por vez"
                     : method == "mip"       ? "mip: MIP (CBC)"
                                             : method);
  }
  p.fact("Limitante inferior", html::fixed(number(optimum, "bound"), 6));
  if (member(result, "objective") != nullptr) {
    // The limits model orders blends by violation, then objective: it has no fo.
    p.fact("Violacao", html::short_number(number(result, "violation")));
    p.fact("Objetivo", html::fixed(number(result, "objective"), 6));
  } else {
    p.fact("fo da mistura", html::fixed(number(result, "fo"), 6));
  }
  // Six significant digits keep a tiny gap visible: 0.0000012 prints as "1.2e-06", where six fixed
  // decimals would show 0.000001.
  p.fact("Gap", html::short_number(number(optimum, "gap")));
  p.fact("Nos", count_text(optimum, "nodes"));
  p.fact("Tempo", html::fixed(number(optimum, "time_s"), 3) + " s");
  p.raw("</dl>");
  // The bound belongs to the optimum object but fo to the result itself. A result that has an
  // objective and no fo passes an empty optional for the second.
  charts::append_optimum_chart(p.out, number(optimum, "bound"), number(result, "fo"));
  p.raw("</section>");
}

struct setting_label {
  std::string_view key, label;
};

// The order of this table is the order of the rows on the page, and its keys also decide which
// settings count as known.
constexpr setting_label setting_labels[] = {
    {"lot_mass", "massa do lote (t)"},
    {"demand_weight", "peso da demanda"},
    {"probe_trials", "tentativas da sondagem"},
    {"start_temperature", "temperatura de partida"},
    {"heating_factor", "fator de aquecimento"},
    {"acceptance_ratio", "taxa de aceitacao"},
    {"trials_per_temperature", "tentativas por temperatura"},
    {"final_temperature", "temperatura final"},
    {"cooling_factor", "fator de resfriamento"},
};

// Returns the key itself when it has no label. write_settings relies on this to recognise unknown
// settings, so a label spelled exactly like its key would make that setting appear twice.
std::string setting_label_of(const std::string& key) {
  for (const setting_label& s : setting_labels) {
    if (s.key == key) {
      return std::string(s.label);
    }
  }
  return key;
}

// Every setting the result holds, the search's ones after the others.
void write_settings(page& p, const json& result) {
  const json& settings = object_member(result, "settings");
  p.raw(
      "<section class=\"settings\" id=\"parametros\"><h2>Configuracao</h2><table "
      "class=\"settings\"><thead><tr><th>Campo</th><th>Nome no arquivo</th><th "
      "class=\"num\">Valor</th></tr></thead><tbody>");
  // Writes one row. The prefix goes only into the column with the name in the file: cooling_factor
  // in the search table is labelled "fator de resfriamento" and named "search.cooling_factor".
  const auto row = [&](std::string_view key, const json& value, std::string_view prefix) {
    p.raw("<tr>");
    p.cell(setting_label_of(std::string(key)));
    p.cell(std::string(prefix) + std::string(key));
    p.cell(value.is_string() ? value.get<std::string>() : count_text(&value), "num");
    p.raw("</tr>");
  };
  // The known settings in the order a planner reads them, then any other the result holds.
  const auto rows = [&](const json& table, std::string_view prefix) {
    for (const setting_label& s : setting_labels) {
      // member skips a known setting whose value is null, and objects are skipped because a nested
      // table has no single value to print.
      if (const json* value = member(table, s.key); value != nullptr && !value->is_object()) {
        row(s.key, *value, prefix);
      }
    }
    // items() runs over the keys in the JSON object's own order. The comparison leaves out the
    // settings the loop above has handled, and an unknown one holding null gets a row with "-".
    for (const auto& [key, value] : table.items()) {
      if (!value.is_object() && setting_label_of(key) == key) {
        row(key, value, prefix);
      }
    }
  };
  // The first pass skips the nested search table, because it is an object; the second call opens
  // it. Without a search table the second call has an empty object and adds no rows.
  rows(settings, "");
  rows(object_member(settings, "search"), "search.");
  p.raw("</tbody></table></section>");
}

}  // namespace

// The entry point: returns the complete document, or throws report_error when the result is not
// one it can show. Nothing is returned in part, since the page exists only in a local buffer until
// the end.
std::string render_page(const json& result) {
  // The schedule test must precede check_is_result, which would refuse that format. is_object
  // comes first because value() throws a JSON library error on anything else; such input falls
  // through to the check and gets the report's own message.
  if (result.is_object() && result.value("format", "") == "tolvane-schedule") {
    return render_schedule_page(result);
  }
  check_is_result(result);
  // With 1,000 piles the reservation below comes to 65,536 + 320,000 = 385,536 bytes. It only
  // saves reallocations, as the string still grows past it when the other sections are long.
  page p;
  // A 1,000-pile blend takes about 300 bytes a row.
  p.out.reserve(64 * 1024 + 320 * list_of_objects(result, "blend").size());
  p.raw("<!DOCTYPE html>\n<html lang=\"pt\"><head><meta charset=\"utf-8\">");
  p.raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>");
  // A title can hold no elements, so the <bdi> that name writes would show up as text; the
  // isolating characters do the same work here.
  p.text("tolvane: " + html::isolated(text(object_member(result, "instance"), "name")));
  p.raw("</title><style>");
  // Browsers do not decode character references inside a style element, so the sheet must go in
  // raw: escaping it would turn the quotes around the font name into literal &quot;.
  p.raw(style);
  p.raw("</style></head><body>");
  write_verdict(p, result);
  write_header(p, result);
  write_quality(p, result);
  write_mass(p, result);
  write_blend(p, result);
  write_search(p, result);
  write_optimum(p, result);
  write_settings(p, result);
  p.raw(
      "<footer class=\"note\"><p>Pagina gerada pelo tolvane a partir do resultado em JSON; os "
      "numeros sao os mesmos da saida --json.</p></footer></body></html>\n");
  // out is a member of the local, not a local itself, so a plain return would copy the whole page;
  // the move hands over its buffer.
  return std::move(p.out);
}

}  // namespace tolvane
