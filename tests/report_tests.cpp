// The report page as text: every name escaped, no NaN or infinity shown, nothing fetched or
// run, and what is refused. Where the marks land is checked in a browser
// (report_browser_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "report/report_page.hpp"
#include "support/made_up_results.hpp"

namespace tolvane {
namespace {

using nlohmann::json;

// A missing or malformed fixture makes json::parse throw, so the test fails here instead of going
// on to render an empty result.
json fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVANE_REPORT_FIXTURES) + "/" + name);
  return json::parse(in);
}

bool contains(const std::string& page, std::string_view text) {
  return page.find(text) != std::string::npos;
}

TEST(render_report_page, escapes_every_name_from_the_planners_files) {
  const std::string page = render_report_page(fixture("target_evaluate.json"));
  for (const char* raw : {"<script>alert(1)</script>", "Mina <Norte>", "P <0.02 & \"baixo\"",
                          "Pilha 'B' & C", "norte & sul", "Umidade 'H2O'"}) {
    // Absence alone would also hold for a page that dropped the names, which is why their escaped
    // forms are looked for further down.
    EXPECT_FALSE(contains(page, raw)) << raw;
  }
  // In element text and in attribute values alike.
  for (const char* escaped :
       {"<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>",
        "data-pile=\"&lt;script&gt;alert(1)&lt;/script&gt;\"",
        "<title>tolvane: Mina &lt;Norte&gt; &amp; &quot;Sul&quot;</title>",
        "minas/norte &amp; sul/plan.toml", "data-parameter=\"P &lt;0.02 &amp; &quot;baixo&quot;\"",
        "<th scope=\"row\">Umidade &#39;H2O&#39;", "Pilha &#39;B&#39; &amp; C"}) {
    EXPECT_TRUE(contains(page, escaped)) << escaped;
  }
}

TEST(render_report_page, needs_nothing_beyond_its_own_file) {
  const std::pair<const char*, json> results[] = {
      {"band_anneal", fixture("band_anneal.json")},
      {"band_optimum", fixture("band_optimum.json")},
      {"target_evaluate", fixture("target_evaluate.json")},
      {"1000 piles", testing::large_band_result(1000, 30, 1500, 16)},
  };
  for (const auto& [name, result] : results) {
    SCOPED_TRACE(name);
    const std::string page = render_report_page(result);
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html lang=\"pt\"><head><meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.ends_with("</body></html>\n"));
    // The search covers the whole page, text and attributes alike. One fixture has a pile whose
    // name is itself a script element, and it passes because the page writes the opening sign of
    // that name as an entity.
    for (const char* fetch_or_run : {"<script", "http:", "https:", "url(", "@import",
                                     "src=", "<link", "<img", "<iframe", "<object", "<embed"}) {
      EXPECT_FALSE(contains(page, fetch_or_run)) << fetch_or_run;
    }
    // The blank before "on" is part of the pattern: " onclick=" matches, while an attribute such
    // as "data-region=" does not.
    EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+=)")));  // an event handler
  }
}

TEST(render_report_page, shows_a_dash_for_every_value_that_is_no_number) {
  const json band = fixture("band_anneal.json");
  const std::pair<const char*, json> results[] = {
      {"NaN", testing::with_nan(band)},
      {"infinity", testing::with_infinity(band)},
      {"null", testing::with_nulls(band)},
  };
  // Word boundaries keep ordinary Portuguese words from matching, such as "financas", which holds
  // "nan", or "inferior", which holds "inf". Ignoring case catches "NaN" and "Infinity" as well.
  const std::regex not_a_number(R"(\b(nan|inf|infinity)\b)", std::regex::icase);
  for (const auto& [name, result] : results) {
    SCOPED_TRACE(name);
    const std::string page = render_report_page(result);
    EXPECT_FALSE(std::regex_search(page, not_a_number));
    // The parameter with no average has its row, a dash, and no mark.
    EXPECT_TRUE(contains(page, "<tr class=\"parameter\" data-parameter=\"Fe\""));
    EXPECT_TRUE(contains(page, "sem valor obtido"));
    EXPECT_FALSE(contains(page, "class=\"mark status-dentro\" data-parameter=\"Fe\""));
    EXPECT_TRUE(contains(page, "<dt>fo da mistura</dt><dd>-</dd>"));
    EXPECT_TRUE(contains(page, "<p>Produzida - t em 122 lotes"));
    // A band with a limit missing is not drawn; the limit shows as a dash.
    EXPECT_FALSE(contains(page, "data-max=\"-\""));
    EXPECT_FALSE(contains(page, "data-min=\"-\""));
  }
}

TEST(render_report_page, refuses_objects_that_are_no_result) {
  struct refusal {
    const char* name;
    // Changes a good result in place, by one edit, so that a refusal can be put down to that edit.
    std::function<void(json&)> spoil;
    // A fragment of the expected message, not the whole of it; the full text is printed when the
    // fragment is not found.
    const char* message;
  };
  // Messages count items from 1 while the JSON is indexed from 0: spoiling blend[2] must be
  // reported as item 3.
  const refusal refusals[] = {
      {"a list", [](json& r) { r = json::array({r}); }, "nao e um resultado do tolvane"},
      {"another format", [](json& r) { r["format"] = "result"; }, "nao e um resultado"},
      {"no format", [](json& r) { r.erase("format"); }, "nao e um resultado"},
      {"version 2", [](json& r) { r["version"] = 2; }, "versao do resultado"},
      {"no version", [](json& r) { r.erase("version"); }, "versao do resultado"},
      {"instance as text", [](json& r) { r["instance"] = "band"; }, "\"instance\""},
      {"blend as an object", [](json& r) { r["blend"] = json::object(); }, "\"blend\""},
      {"a pile as a number", [](json& r) { r["blend"][2] = 40; }, "o item 3 de \"blend\""},
      {"quality as text", [](json& r) { r["quality"] = "Fe"; }, "\"quality\""},
      {"a level as a list", [](json& r) { r["levels"][0] = json::array(); }, "\"levels\""},
      {"optimum as a number", [](json& r) { r["optimum"] = 1; }, "\"optimum\""},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Read afresh for each row, since spoil edits the object and one row's damage would otherwise
    // reach the next.
    json result = fixture("band_anneal.json");
    r.spoil(result);
    try {
      // Getting past this call means nothing was thrown, and the next line records that as a
      // failure. An exception of another type is not caught below and fails the test too, so a bad
      // result must end in report_error.
      render_report_page(result);
      ADD_FAILURE() << "rendered";
    } catch (const report_error& e) {
      EXPECT_TRUE(contains(e.what(), r.message)) << e.what();
    }
  }
}

}  // namespace
}  // namespace tolvane
