// The report page in a real browser: headless Chromium lays the page out, a measuring script
// (added to the test's copy only; the page itself has none) reads where every mark landed, and
// the test holds each mark to the value the result gives it: its data attributes to the
// result's numbers exactly, its position in SVG user units and in laid-out pixels to its
// parameter's own scale, its band to the limits, its status to the result's; and a name that
// leaves a right-to-left override open, against the order of the text after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "page/page.hpp"
#include "page/sweep_page.hpp"
#include "support/browser.hpp"
#include "support/child_process.hpp"
#include "support/temporary_folder.hpp"
#include "testkit/made_up_results.hpp"

namespace tolvane {
namespace {

using nlohmann::json;

// A file that cannot be opened leaves the stream with nothing to read, so json::parse throws and
// the test that asked for it fails there instead of going on with an empty result.
json fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVANE_REPORT_FIXTURES) + "/" + name);
  return json::parse(in);
}

// Collects, for every element the checks need, its attributes and its laid-out box, and
// leaves them as JSON in <pre id="measured">.
constexpr std::string_view measuring_script = R"(<script>
(function () {
  const box = (e) => { const r = e.getBoundingClientRect();
                       return {left: r.left, right: r.right, centre: (r.left + r.right) / 2}; };
  const attributes = (e) => { const a = {};
    for (const at of e.attributes) { if (at.name !== 'points') a[at.name] = at.value; }
    return a; };
  const element = (e) => ({box: box(e), attributes: attributes(e)});
  const all = (selector) => Array.from(document.querySelectorAll(selector), element);
  const found = {parameters: [], runs: all('g.run'), mass: all('[data-mass]'),
                 piles: all('tr[data-pile]'), series: []};
  for (const row of document.querySelectorAll('tr.parameter')) {
    const p = {row: attributes(row), cells: Array.from(row.cells, (c) => c.textContent.trim())};
    for (const [key, selector] of [['axis', 'line.axis'], ['band', 'rect.band'],
                                   ['target', 'line.target'], ['mark', 'g.mark']]) {
      const e = row.querySelector(selector);
      if (e) p[key] = element(e);
    }
    found.parameters.push(p);
  }
  for (const e of document.querySelectorAll('polyline[data-series]')) {
    found.series.push({attributes: attributes(e), points: e.points.numberOfItems});
  }
  const pre = document.createElement('pre');
  pre.id = 'measured';
  pre.textContent = JSON.stringify(found);
  document.body.appendChild(pre);
})();
</script>)";

// Undoes the escaping of a serialised DOM in one pass from left to right, so nothing is decoded
// twice: `&amp;lt;` gives `&lt;`, not `<`, because the scan goes on after the `&amp;` it has just
// replaced.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, c] : {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'},
                                    std::pair{"&gt;", '>'}, std::pair{"&quot;", '"'}}) {
      if (text.substr(i).starts_with(entity)) {
        out += c;
        // The loop's own ++i takes the last step: for `&lt;`, four characters long, i moves by 3
        // here and by 1 there.
        i += std::string_view(entity).size() - 1;
        replaced = true;
        break;
      }
    }
    // Any other character, and an entity outside the four above, is copied as it stands.
    if (!replaced) {
      out += text[i];
    }
  }
  return out;
}

// The page of `result` as Chromium lays it out, measured by `script`; null when it could not
// be.
json measured_html(std::string page, std::string_view script) {
  // The script goes in just before the body's end tag, so the elements it queries have been parsed
  // by the time it runs.
  const std::size_t end = page.rfind("</body>");
  EXPECT_NE(end, std::string::npos);
  page.insert(end, script);
  const std::string dom = testing::dump_dom(page);
  // The script's own source is in the dumped DOM too, but it spells the id as an assignment and
  // never as this tag, so the search lands on the element the script appended.
  const std::string open = "<pre id=\"measured\">";
  const std::size_t start = dom.find(open);
  // A name that contains `</pre>` cannot end the measurement early: in serialised text its `<` is
  // written `&lt;`. When the opening tag was not found, start is npos and this search fails as
  // well.
  const std::size_t stop = dom.find("</pre>", start);
  if (start == std::string::npos || stop == std::string::npos) {
    ADD_FAILURE() << "no measurement in the DOM";
    return nullptr;
  }
  // The JSON was stored as the text of an element, so its `&`, `<` and `>` come back as entities
  // and must be decoded before it is parsed.
  return json::parse(
      unescaped(std::string_view(dom).substr(start + open.size(), stop - start - open.size())));
}

// The script can be replaced, as the order test does, but it must leave its JSON in a pre element
// with the id `measured`, which is what measured_html looks for.
json measured_page(const json& result, std::string_view script = measuring_script) {
  return measured_html(render_page(result), script);
}

// An absent key, a null, a text, a NaN and an infinity all come back as nullopt, so the checks
// have one way to ask whether the page has a number to draw. An integer counts as a number and is
// converted.
std::optional<double> finite_number(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number() || !std::isfinite(it->get<double>())) {
    return std::nullopt;
  }
  return it->get<double>();
}

// Reads an attribute as a number and demands that strtod use up the whole text: `12px` fails at
// the `p`, and an absent attribute fails as an empty text. The failure is recorded without
// stopping the test, and whatever strtod read is still returned.
double attribute_number(const json& element, const char* name) {
  const std::string text = element["attributes"].value(name, "");
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  EXPECT_TRUE(!text.empty() && *end == '\0') << name << "=\"" << text << "\"";
  return value;
}

// The laid-out positions are to a fraction of a pixel; the user units are written to 0.01.
constexpr double pixel_tolerance = 0.05;
// Rounding to 0.01 moves a number by up to 0.005; the rest is room for the arithmetic of the
// comparison.
constexpr double unit_tolerance = 0.006;

// Where a value lies on a parameter's axis, in user units and in laid-out pixels.
struct axis_position {
  // The same two ends of the axis three times over: as parameter values (lo, hi), in user units
  // (x1, x2) and in laid-out pixels (left, right). lo and hi must differ, since share() divides by
  // their distance.
  double lo, hi, x1, x2, left, right;
  // Of halves, so that no difference overflows between values near the largest doubles.
  double share(double v) const { return (v / 2 - lo / 2) / (hi / 2 - lo / 2); }
  // With lo 50, hi 70, x1 10 and x2 210, the value 55 has the share (27.5 - 25) / (35 - 25) = 0.25
  // and so lies at 10 + 0.25 * 200 = 60.
  double units(double v) const { return x1 + share(v) * (x2 - x1); }
  double pixels(double v) const { return left + share(v) * (right - left); }
};

// `no alvo` needs its own form because a blank in a class attribute would split it into two
// classes.
std::string status_class(const std::string& status) {
  return status == "no alvo" ? "status-no-alvo" : "status-" + status;
}

// Holds one entry of the result's quality list against the measured row of the same index. A
// failed ASSERT leaves this function only, so check_page still goes on to the next parameter.
void check_parameter(const json& expected, const json& seen) {
  const std::string name = expected["parameter"];
  const std::string status = expected["status"];
  SCOPED_TRACE(name);
  EXPECT_EQ(seen["row"]["data-parameter"], name);
  EXPECT_EQ(seen["row"]["data-status"], status);
  EXPECT_EQ(seen["cells"][7], status);  // the word beside the symbol

  ASSERT_TRUE(seen.contains("axis"));
  const json& axis = seen["axis"];
  // The value and user-unit ends come from the axis's attributes, the pixel ends from its laid-out
  // box, so the two conversions rest on separate readings of the same line.
  const axis_position at{attribute_number(axis, "data-lo"),
                         attribute_number(axis, "data-hi"),
                         attribute_number(axis, "x1"),
                         attribute_number(axis, "x2"),
                         axis["box"]["left"],
                         axis["box"]["right"]};
  // Both scales must run left to right with some length; equal ends would make share() divide by
  // zero and every position below meaningless.
  ASSERT_LT(at.lo, at.hi);
  ASSERT_LT(at.left, at.right);

  const std::optional<double> obtained = finite_number(expected, "obtained");
  const std::optional<double> min = finite_number(expected, "min");
  const std::optional<double> max = finite_number(expected, "max");
  const std::optional<double> target = finite_number(expected, "target");
  // The comparison is strict: a value exactly on an end of the axis fails too, so the scale has to
  // leave room beyond its outermost number. Values that are not finite are passed over.
  for (const std::optional<double>& v : {obtained, min, max, target}) {
    if (v) {
      EXPECT_TRUE(at.lo < *v && *v < at.hi) << *v << " outside the axis";
    }
  }

  // A band needs both limits. With one of them absent, null or not finite, the row must have no
  // band at all.
  if (min && max) {
    ASSERT_TRUE(seen.contains("band"));
    const json& band = seen["band"];
    EXPECT_EQ(attribute_number(band, "data-min"), *min);
    EXPECT_EQ(attribute_number(band, "data-max"), *max);
    EXPECT_NEAR(band["box"]["left"].get<double>(), at.pixels(*min), pixel_tolerance);
    EXPECT_NEAR(band["box"]["right"].get<double>(), at.pixels(*max), pixel_tolerance);
  } else {
    EXPECT_FALSE(seen.contains("band"));
  }
  // A target is a line with a width of its own, so its centre, not an edge, is held to the value.
  if (target) {
    ASSERT_TRUE(seen.contains("target"));
    EXPECT_EQ(attribute_number(seen["target"], "data-target"), *target);
    EXPECT_NEAR(seen["target"]["box"]["centre"].get<double>(), at.pixels(*target), pixel_tolerance);
  }

  // Without an average there is nothing to place: the row keeps a dash in its cell, has no mark,
  // and the checks below, which all measure the mark, are skipped.
  if (!obtained) {
    EXPECT_FALSE(seen.contains("mark"));
    EXPECT_EQ(seen["cells"][2], "-");
    return;
  }
  ASSERT_TRUE(seen.contains("mark"));
  const json& mark = seen["mark"];
  EXPECT_EQ(mark["attributes"]["data-parameter"], name);
  EXPECT_EQ(mark["attributes"]["data-status"], status);
  EXPECT_EQ(mark["attributes"]["class"], "mark " + status_class(status));
  EXPECT_EQ(attribute_number(mark, "data-value"), *obtained);
  const double x = attribute_number(mark, "data-x");
  EXPECT_NEAR(x, at.units(*obtained), unit_tolerance);
  // rfind with position 0 can match only at the start, so this asks whether the transform begins
  // with `translate(` and the very text of data-x. The place the mark is drawn at therefore cannot
  // drift from the number checked just above.
  EXPECT_EQ(mark["attributes"]["transform"].get<std::string>().rfind(
                "translate(" + mark["attributes"]["data-x"].get<std::string>() + " ", 0),
            0u);
  const double centre = mark["box"]["centre"];
  EXPECT_NEAR(centre, at.pixels(*obtained), pixel_tolerance);
  // The mark lies inside its band exactly when its status says so.
  if (min && max) {
    const double left = seen["band"]["box"]["left"], right = seen["band"]["box"]["right"];
    // Pixels are compared with the tolerance on the lenient side, because an average equal to a
    // limit is inside and its centre may land a fraction of a pixel past the edge.
    if (status == "dentro") {
      EXPECT_TRUE(left - pixel_tolerance <= centre && centre <= right + pixel_tolerance);
    } else if (status == "acima") {
      // An average barely over the limit can share the edge's pixel, so the position is only
      // required not to be clearly inside; the exact comparison of the numbers on the next line
      // settles the rest.
      EXPECT_GT(centre, right - pixel_tolerance);
      EXPECT_GT(*obtained, *max);
    } else {
      // With both limits present there is no fourth status, so whatever is neither `dentro` nor
      // `acima` has to be `abaixo`.
      EXPECT_EQ(status, "abaixo");
      EXPECT_LT(centre, left + pixel_tolerance);
      EXPECT_LT(*obtained, *min);
    }
  } else if (target && !expected.contains("min") && !expected.contains("max")) {
    // Reached only when the result has no min or max key at all, not when they are null. The
    // status is then read off the drawing: a centre more than 0.05 pixels right of the target must
    // be `acima`, one as far to the left `abaixo`, and anything between `no alvo`.
    const double t = seen["target"]["box"]["centre"];
    EXPECT_EQ(status, centre > t + pixel_tolerance   ? "acima"
                      : centre < t - pixel_tolerance ? "abaixo"
                                                     : "no alvo");
  }
}

// Parameters and piles are matched by index, so the page must keep the result's order as well as
// its values. The function returns void because gtest's ASSERT macros return without a value.
void check_page(const json& result, const json& seen) {
  // measured_html gives null when the DOM held no measurement; stopping here keeps the lookups
  // below from running on it.
  ASSERT_TRUE(seen.is_object());
  const json& quality = result["quality"];
  ASSERT_EQ(seen["parameters"].size(), quality.size());
  for (std::size_t k = 0; k < quality.size(); ++k) {
    check_parameter(quality[k], seen["parameters"][k]);
  }

  const json& blend = result["blend"];
  ASSERT_EQ(seen["piles"].size(), blend.size());
  for (std::size_t p = 0; p < blend.size(); ++p) {
    EXPECT_EQ(seen["piles"][p]["attributes"]["data-pile"], blend[p]["pile"]);
    // Attributes are text, so the count is turned into text the way an integer prints, and `40.0`
    // for 40 lots would fail.
    EXPECT_EQ(seen["piles"][p]["attributes"]["data-lots"],
              std::to_string(blend[p]["lots"].get<int>()));
  }

  // The text of data-mass is itself the key to look up in the result's mass object, so a mark with
  // an unknown key, or for a mass that is not finite, fails the assertion.
  for (const json& mass : seen["mass"]) {
    const std::string which = mass["attributes"]["data-mass"];
    const std::optional<double> value = finite_number(result["mass"], which.c_str());
    ASSERT_TRUE(value) << which;
    EXPECT_EQ(attribute_number(mass, "data-value"), *value);
  }
  const std::optional<double> produced = finite_number(result["mass"], "produced");
  // The requested mass is expected on the page in any case, the produced one only when it is
  // finite.
  ASSERT_EQ(seen["mass"].size(), produced ? 2u : 1u);
  // When both masses are equal, the right end of the first element, the produced bar, must meet
  // the centre of the second, the mark of the request.
  if (produced && *produced == result["mass"]["requested"].get<double>()) {
    EXPECT_NEAR(seen["mass"][0]["box"]["right"].get<double>(),
                seen["mass"][1]["box"]["centre"].get<double>(), pixel_tolerance);
  }

  // With several runs each one with a finite fo has its mark.
  const json& runs = result.value("runs", json::array());
  std::size_t marked_runs = 0;
  for (const json& run : runs) {
    // A single run gets no mark, whatever its fo.
    marked_runs += runs.size() > 1 && finite_number(run, "fo") ? 1u : 0u;
  }
  ASSERT_EQ(seen["runs"].size(), marked_runs);
  for (const json& run : seen["runs"]) {
    const std::string seed = run["attributes"]["data-seed"];
    std::size_t i = 0;
    // Runs without a finite fo have no mark, so the index of a mark need not be the index of its
    // run. The run is found by its seed instead, and i ends as its place in the result's list.
    while (i < runs.size() && std::to_string(runs[i]["seed"].get<int>()) != seed) {
      ++i;
    }
    // A seed that belongs to no run leaves i at the size of the list, which would be out of range
    // below.
    ASSERT_LT(i, runs.size()) << seed;
    EXPECT_EQ(attribute_number(run, "data-value"), runs[i]["fo"].get<double>());
    // best_run counts all runs, marked or not, so it is compared with the index found by seed and
    // not with the mark's own position.
    EXPECT_EQ(run["attributes"]["data-best"], i == result["best_run"] ? "true" : "false");
  }

  const json& levels = result.value("levels", json::array());
  // The presence of the levels key decides, not its length: an empty list still calls for three
  // polylines, with no points.
  ASSERT_EQ(seen["series"].size(), result.contains("levels") ? 3u : 0u);
  for (const json& series : seen["series"]) {
    const std::string key = series["attributes"]["data-series"];
    // A level whose value for this series is null or not finite adds no point. The count is held
    // both to the points Chromium parsed and to the number the page states in data-points.
    std::size_t drawable = 0;
    for (const json& level : levels) {
      drawable += finite_number(level, key.c_str()) ? 1u : 0u;
    }
    EXPECT_EQ(series["points"], drawable) << key;
    EXPECT_EQ(series["attributes"]["data-points"], std::to_string(drawable)) << key;
  }
}

// The JSON result the real tolvane command prints for `arguments` and --json.
json printed_result(std::vector<std::string> arguments) {
  // The callers leave `--json` out; it is added last, so that the command's output can be parsed
  // whole.
  arguments.push_back("--json");
  testing::program_setup setup;
  setup.capture_errors = true;
  setup.arguments = std::move(arguments);
  const testing::program_run run = testing::run_program(TOLVANE_EXE, "", setup);
  // The captured error text goes into the failure message, since otherwise a command that refused
  // its arguments would show only as a parse error.
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  return json::parse(run.output);
}

std::string shipped(const char* instance) {
  return std::string(TOLVANE_SOURCE_DIR) + "/instances/" + instance + "/plan.toml";
}

// The result is held as a function, not as a value, so that an annealing run or a fixture is made
// inside the test that uses it and not while the table is being initialised before main.
struct page_case {
  const char* name;
  std::function<json()> result;
};

// The cases go from results the real command computes, through stored ones, to variants of one
// stored result altered to strain the drawing. check_page works out what to expect from each
// result, so a new case needs only a name and a way to make it.
const page_case page_cases[] = {
    {"shipped_band_instance",
     [] {
       // Several runs give check_page run marks to look for, and the fixed seed keeps the numbers
       // the same from one execution to the next.
       return printed_result({"anneal", shipped("band"), "--seed", "1", "--runs", "4"});
     }},
    {"shipped_target_instance",
     [] {
       return printed_result({"anneal", shipped("target"), "--seed", "1"});
     }},
    {"band_anneal", [] { return fixture("band_anneal.json"); }},
    {"band_optimum", [] { return fixture("band_optimum.json"); }},
    {"target_evaluate", [] { return fixture("target_evaluate.json"); }},
    {"empty_blend", [] { return testing::with_empty_blend(fixture("band_anneal.json")); }},
    {"equal_limits", [] { return testing::with_equal_limits(fixture("band_anneal.json")); }},
    {"extreme_values", [] { return testing::with_extreme_values(fixture("band_anneal.json")); }},
    {"nan", [] { return testing::with_nan(fixture("band_anneal.json")); }},
    {"nulls", [] { return testing::with_nulls(fixture("band_anneal.json")); }},
    {"piles_1000", [] { return testing::large_band_result(1000, 30, 1500, 16); }},
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes; it has to stay in the namespace of page_case to be found.
void PrintTo(const page_case& c, std::ostream* out) {
  *out << c.name;
}

class report_in_browser : public ::testing::TestWithParam<page_case> {};

TEST_P(report_in_browser, puts_every_mark_where_its_value_lies) {
  const json result = GetParam().result();
  const json seen = measured_page(result);
  check_page(result, seen);
}

INSTANTIATE_TEST_SUITE_P(pages, report_in_browser, ::testing::ValuesIn(page_cases),
                         [](const ::testing::TestParamInfo<page_case>& param) {
                           // The name becomes part of the test's name, where gtest accepts only
                           // letters, digits and underscores and no duplicates.
                           return std::string(param.param.name);
                         });

// Where the first parameter's name (with the blank after it) and every character after it in
// its cell (the unit in brackets) landed, as JSON in <pre id="measured">.
constexpr std::string_view order_script = R"(<script>
(function () {
  const cell = document.querySelector('tr.parameter th');
  const note = cell.querySelector('span.note');
  const before = document.createRange();
  before.setStart(cell, 0);
  before.setEndBefore(note);
  const name = before.getBoundingClientRect();
  const after = [];
  const walker = document.createTreeWalker(note, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    for (let i = 0; i < n.length; ++i) {
      const range = document.createRange();
      range.setStart(n, i);
      range.setEnd(n, i + 1);
      const r = range.getBoundingClientRect();
      if (r.width > 0) after.push({character: n.data[i], left: r.left, right: r.right});
    }
  }
  const pre = document.createElement('pre');
  pre.id = 'measured';
  pre.textContent = JSON.stringify({name: {left: name.left, right: name.right}, after: after});
  document.body.appendChild(pre);
})();
</script>)";

// A name that leaves a right-to-left override open (U+202E) turns only itself around: the unit
// after it still reads left to right, after the name, as laid out.
TEST(names_in_browser, keep_the_text_after_an_open_override_in_its_order) {
  struct override_case {
    const char* name;
    std::string parameter, unit;
  };
  // The second name is joined from two literals because a hex escape takes in every hex digit that
  // follows, and the `F` of `Fe` is one. The first unit holds markup characters, so escaping and
  // direction are tried together.
  const override_case cases[] = {
      {"an override in the name", "P\xE2\x80\xAERTL", "<b>u</b>&"},
      {"an override and an embedding", std::string("\xE2\x80\xAE\xE2\x80\xAB") + "Fe", "%"},
      {"a right-to-left name", "\xD7\x90\xD7\x91", "ppm"},
  };
  for (const override_case& c : cases) {
    SCOPED_TRACE(c.name);
    json result = fixture("band_anneal.json");
    result["quality"][0]["parameter"] = c.parameter;
    result["quality"][0]["unit"] = c.unit;
    const json seen = measured_page(result, order_script);
    ASSERT_TRUE(seen.is_object());
    const json& after = seen["after"];
    // The script walks the text nodes in document order, so this is the order of the source, not
    // of the screen; the edges checked below give the order on the screen.
    std::string read;
    for (const json& character : after) {
      read += character["character"].get<std::string>();
    }
    EXPECT_EQ(read, "(" + c.unit + ")");
    // left_edge is where the character before ended, less the tolerance, and begins at the name's
    // right end. For the unit `%` the boxes of `(`, `%` and `)` must each start at or after it;
    // text turned around would step to the left and fail.
    double left_edge = seen["name"]["right"].get<double>() - pixel_tolerance;
    for (const json& character : after) {
      EXPECT_GE(character["left"].get<double>(), left_edge) << character["character"];
      left_edge = character["right"].get<double>() - pixel_tolerance;
    }
  }
}

// A schedule's page: every bar segment as tall as its tonnes on the plan's one scale, and every
// average and limit of a parameter at its height on that parameter's scale, as laid out.
constexpr std::string_view schedule_script = R"(<script>
(function () {
  const box = (e) => { const r = e.getBoundingClientRect();
                       return {top: r.top, bottom: r.bottom, middle: (r.top + r.bottom) / 2}; };
  const found = {segments: [], charts: []};
  for (const e of document.querySelectorAll('rect.segment')) {
    found.segments.push({t: e.getAttribute('data-t'), box: box(e)});
  }
  for (const svg of document.querySelectorAll('svg.parameter')) {
    const marks = Array.from(svg.querySelectorAll('circle.mark, line.limit-min, line.limit-max'),
      (e) => ({value: e.getAttribute('data-value'), status: e.getAttribute('data-status'),
               kind: e.getAttribute('class'), box: box(e)}));
    found.charts.push({parameter: svg.getAttribute('data-parameter'), marks: marks});
  }
  const pre = document.createElement('pre');
  pre.id = 'measured';
  pre.textContent = JSON.stringify(found);
  document.body.appendChild(pre);
})();
</script>)";

// Built by hand, not by the command, so the numbers the test counts on are fixed here. One pile is
// called `P<2>`, so a name that needs escaping passes through the page too.
json schedule_result() {
  // Fe has only a lower limit and SiO2 only an upper one, so each chart has one kind of limit
  // line. A lot is 500 tonnes: 40 lots give 20000.
  const auto period = [](const char* name, double fe, double si, double fe_min, int a, int b,
                         const char* fe_status) {
    return json{{"period", name},
                {"verdict", {{"compliant", true}, {"text", "Especificacao atendida"}}},
                {"blend", json::array({{{"pile", "P1"}, {"lots", a}, {"wet_t", a * 500}},
                                       {{"pile", "P<2>"}, {"lots", b}, {"wet_t", b * 500}}})},
                {"quality", json::array({{{"parameter", "Fe"},
                                          {"unit", "%"},
                                          {"obtained", fe},
                                          {"min", fe_min},
                                          {"max", nullptr},
                                          {"target", nullptr},
                                          {"status", fe_status}},
                                         {{"parameter", "SiO2"},
                                          {"unit", "%"},
                                          {"obtained", si},
                                          {"min", nullptr},
                                          {"max", 6.5},
                                          {"target", nullptr},
                                          {"status", "dentro"}}})},
                {"stock_left", json::array({{{"pile", "P1"}, {"lots", 10}, {"t", 5000.0}},
                                            {{"pile", "P<2>"}, {"lots", 4}, {"t", 2000.5}}})}};
  };
  // S3 takes no lots of the second pile, which leaves five segments from three periods of two
  // piles. Its Fe minimum is 59.0 against 58.0 in the other two, so the limit lines do not all lie
  // at one height.
  return json{{"format", "tolvane-schedule"},
              {"version", 1},
              {"instance", {{"name", "tres semanas"}, {"piles", json::array({"P1", "P<2>"})}}},
              {"verdict", {{"compliant", false}, {"text", "Limites nao atendidos em 1 de 3"}}},
              {"violation", 0.01},
              {"objective", 1234.5},
              {"periods", json::array({period("S1", 58.2, 5.1, 58.0, 40, 20, "dentro"),
                                       period("S2", 57.9, 6.4, 58.0, 10, 55, "abaixo"),
                                       period("S3", 59.1, 4.0, 59.0, 60, 0, "dentro")})}};
}

TEST(schedule_in_browser, puts_every_bar_and_mark_where_its_value_lies) {
  const json seen = measured_page(schedule_result(), schedule_script);
  ASSERT_TRUE(seen.is_object());
  // One scale of pixels per tonne for every segment (a lot of 0 tonnes draws none).
  ASSERT_EQ(seen["segments"].size(), 5U);
  // The first segment sets the scale and the others are held to it: if 20000 t were drawn 100
  // pixels high, that would be 0.005 pixels per tonne, and 5000 t would have to be 25 pixels high.
  std::optional<double> per_tonne;
  for (const json& segment : seen["segments"]) {
    const double t = std::stod(segment["t"].get<std::string>());
    const double height =
        segment["box"]["bottom"].get<double>() - segment["box"]["top"].get<double>();
    if (!per_tonne) {
      per_tonne = height / t;
    }
    EXPECT_NEAR(height, *per_tonne * t, pixel_tolerance) << t;
  }
  // Per parameter, height linear in the value, higher values higher on the page.
  ASSERT_EQ(seen["charts"].size(), 2U);
  for (const json& chart : seen["charts"]) {
    SCOPED_TRACE(chart["parameter"].get<std::string>());
    const json& marks = chart["marks"];
    // Three periods give three averages, and at least one limit line must be among the marks as
    // well.
    ASSERT_GE(marks.size(), 4U);
    const auto value = [](const json& m) { return std::stod(m["value"].get<std::string>()); };
    // Finds the marks with the lowest and the highest value, averages and limits alike. The
    // pointers refer to elements of `seen`, which outlives them.
    const json* low = &marks[0];
    const json* high = &marks[0];
    for (const json& m : marks) {
      low = value(m) < value(*low) ? &m : low;
      high = value(m) > value(*high) ? &m : high;
    }
    const double v0 = value(*low);
    const double y0 = (*low)["box"]["middle"].get<double>();
    // The straight line through the two extreme marks, in pixels per unit of value; the others
    // must lie on it. For Fe the extremes are 57.9 and 59.1, so 58.2 belongs a quarter of the way
    // up. The slope is negative because pixel positions grow downwards.
    const double slope = ((*high)["box"]["middle"].get<double>() - y0) / (value(*high) - v0);
    EXPECT_LT(slope, 0.0);
    for (const json& m : marks) {
      EXPECT_NEAR(m["box"]["middle"].get<double>(), y0 + slope * (value(m) - v0), pixel_tolerance)
          << m["kind"] << " " << value(m);
      // kind is the whole class attribute, so this picks out the averages, whose class must also
      // name their status; the limit lines are held to their height only.
      if (m["kind"].get<std::string>().starts_with("mark")) {
        const std::string status = m["status"];
        EXPECT_NE(m["kind"].get<std::string>().find("status-" + status), std::string::npos);
      }
    }
  }
}

// A sweep's page: every scenario's average at its place on its parameter's one axis, the band
// from its limits, the mark inside the band exactly when its status is `dentro`, and every mass
// bar on one scale of the sweep, as laid out, for scenarios inside, below and above a limit.
constexpr std::string_view sweep_script = R"(<script>
(function () {
  const box = (e) => { const r = e.getBoundingClientRect();
                       return {left: r.left, right: r.right, centre: (r.left + r.right) / 2}; };
  const element = (e) => { const a = {};
    for (const at of e.attributes) a[at.name] = at.value;
    return {box: box(e), attributes: a}; };
  const found = {rows: [], mass: Array.from(document.querySelectorAll('[data-mass]'), element)};
  for (const row of document.querySelectorAll('tr.parameter')) {
    const r = {row: element(row).attributes};
    for (const [key, selector] of [['axis', 'line.axis'], ['band', 'rect.band'],
                                   ['mark', 'circle.mark']]) {
      const e = row.querySelector(selector);
      if (e) r[key] = element(e);
    }
    found.rows.push(r);
  }
  const pre = document.createElement('pre');
  pre.id = 'measured';
  pre.textContent = JSON.stringify(found);
  document.body.appendChild(pre);
})();
</script>)";

TEST(sweep_in_browser, puts_every_mark_and_mass_bar_where_its_value_lies) {
  const testing::temporary_folder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string scenarios = (folder.path / "scenarios.csv").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the command reads it. The first scenario sets neither limit, the second a minimum of 66
  // for Fe, the third a maximum of 2 for SiO2.
  std::ofstream(scenarios) << "scenario,Fe.min,SiO2.max\nbase,,\nFe de 66,66,\nSiO2 ate 2,,2\n";
  const json sweep =
      printed_result({"sweep", shipped("limites-exemplo"), scenarios, "--runs", "1"});
  const json seen = measured_html(render_sweep_page(sweep), sweep_script);
  ASSERT_TRUE(seen.is_object());

  // The first scenario's count stands for all of them: the page must have one row per parameter
  // and scenario.
  const std::size_t parameters = sweep["scenarios"][0]["quality"].size();
  ASSERT_EQ(seen["rows"].size(), sweep["scenarios"].size() * parameters);
  std::map<std::string, std::pair<double, double>> scale_of;  // parameter: data-lo, data-hi
  std::set<std::string> statuses;
  for (const json& row : seen["rows"]) {
    const std::string parameter = row["row"]["data-parameter"];
    const std::string status = row["row"]["data-status"];
    SCOPED_TRACE(parameter + " in " + row["row"]["data-scenario"].get<std::string>());
    statuses.insert(status);
    ASSERT_TRUE(row.contains("axis") && row.contains("mark") && row.contains("band"));
    // The user-unit ends are left at zero because only pixels() is used here; units() would give 0
    // for any value.
    axis_position axis{attribute_number(row["axis"], "data-lo"),
                       attribute_number(row["axis"], "data-hi"),
                       0.0,
                       0.0,
                       row["axis"]["box"]["left"].get<double>(),
                       row["axis"]["box"]["right"].get<double>()};
    // One axis for the parameter in every scenario.
    const auto [known, first] = scale_of.try_emplace(parameter, axis.lo, axis.hi);
    // try_emplace stores the ends from a parameter's first row and leaves them alone afterwards,
    // so each later scenario is compared with the first, and exactly.
    EXPECT_EQ(known->second, std::make_pair(axis.lo, axis.hi));
    const double value = attribute_number(row["mark"], "data-value");
    const double centre = row["mark"]["box"]["centre"].get<double>();
    EXPECT_NEAR(centre, axis.pixels(value), pixel_tolerance) << value;
    // The band from the limits it has, the axis's end where it has none.
    const std::string min = row["band"]["attributes"]["data-min"];
    const std::string max = row["band"]["attributes"]["data-max"];
    // A limit beyond the axis is cut off at its end: on an axis from 60 to 70, a minimum of 50 and
    // a minimum of `-` both start the band at 60.
    const double from = min == "-" ? axis.lo : std::max(std::stod(min), axis.lo);
    const double to = max == "-" ? axis.hi : std::min(std::stod(max), axis.hi);
    EXPECT_NEAR(row["band"]["box"]["left"].get<double>(), axis.pixels(from), pixel_tolerance);
    EXPECT_NEAR(row["band"]["box"]["right"].get<double>(), axis.pixels(to), pixel_tolerance);
    // Both limits belong to the band, so an average equal to one of them is inside. The same
    // answer must come from the numbers, from the status and, on the next check, from the laid-out
    // centre.
    const bool inside = value >= from && value <= to;
    EXPECT_EQ(inside, status == "dentro") << value << " in " << from << " .. " << to;
    EXPECT_EQ(inside, centre >= axis.pixels(from) - pixel_tolerance &&
                          centre <= axis.pixels(to) + pixel_tolerance);
  }
  // Makes sure the scenarios really produced all three outcomes; otherwise the checks in the loop
  // could pass without ever seeing a mark outside its band.
  EXPECT_EQ(statuses, (std::set<std::string>{"abaixo", "acima", "dentro"}));

  // Every produced mass and its request on one scale of pixels per tonne, from the chart's left.
  ASSERT_EQ(seen["mass"].size(), 2 * sweep["scenarios"].size());
  std::optional<double> per_tonne;
  // The masses come in pairs, the produced bar and then its request, one pair per scenario. The
  // size asserted above keeps k + 1 in range.
  for (std::size_t k = 0; k < seen["mass"].size(); k += 2) {
    const json& bar = seen["mass"][k];
    const json& request = seen["mass"][k + 1];
    ASSERT_EQ(bar["attributes"]["data-mass"], "produced");
    ASSERT_EQ(request["attributes"]["data-mass"], "requested");
    const double produced = attribute_number(bar, "data-value");
    const double left = bar["box"]["left"].get<double>();
    const double width = bar["box"]["right"].get<double>() - left;
    // The first scenario's bar sets the pixels per tonne for the whole sweep, so bars scaled
    // scenario by scenario would fail.
    if (!per_tonne) {
      per_tonne = width / produced;
    }
    EXPECT_NEAR(width, *per_tonne * produced, pixel_tolerance) << produced;
    // The request is measured from the left end of its own bar, which is the zero of the scale: at
    // 0.01 pixels per tonne a request of 30000 t lies 300 pixels from there.
    EXPECT_NEAR(request["box"]["centre"].get<double>() - left,
                *per_tonne * attribute_number(request, "data-value"), pixel_tolerance);
  }
}

}  // namespace
}  // namespace tolvane
