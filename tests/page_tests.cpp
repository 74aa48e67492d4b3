// The report page as text: every name escaped and isolated, valid UTF-8 whatever a text's
// bytes, no NaN or infinity shown, nothing fetched or run, and what is refused; and the page
// the tolvane command writes. Where the marks land is checked in a browser
// (page_browser_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "page/page.hpp"
#include "support/child_process.hpp"
#include "support/temporary_folder.hpp"
#include "testkit/made_up_results.hpp"

namespace tolvane {
namespace {

using nlohmann::json;

json fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVANE_REPORT_FIXTURES) + "/" + name);
  return json::parse(in);
}

bool contains(const std::string& page, std::string_view text) {
  return page.find(text) != std::string::npos;
}

TEST(render_page, escapes_every_name_from_the_planners_files) {
  json result = fixture("target_evaluate.json");
  result["verdict"] = {{"in_specification", nullptr},
                       {"text", "Sem limites: <script>alert(2)</script>"}};
  const std::string page = render_page(result);
  for (const char* raw :
       {"<script>alert(1)</script>", "Mina <Norte>", "P <0.02 & \"baixo\"", "Pilha 'B' & C",
        "norte & sul", "Umidade 'H2O'", "<script>alert(2)</script>"}) {
    EXPECT_FALSE(contains(page, raw)) << raw;
  }
  // In element text and in attribute values alike.
  for (const char* escaped :
       {"<td><bdi>&lt;script&gt;alert(1)&lt;/script&gt;</bdi></td>",
        "data-pile=\"&lt;script&gt;alert(1)&lt;/script&gt;\"",
        "<title>tolvane: \xE2\x81\xA8Mina &lt;Norte&gt; &amp; &quot;Sul&quot;\xE2\x81\xA9</title>",
        "minas/norte &amp; sul/plan.toml", "data-parameter=\"P &lt;0.02 &amp; &quot;baixo&quot;\"",
        "<th scope=\"row\"><bdi>Umidade &#39;H2O&#39;</bdi>", "Pilha &#39;B&#39; &amp; C",
        "<div class=\"verdict none\" id=\"veredito\" role=\"status\"><bdi>Sem limites: "
        "&lt;script&gt;alert(2)&lt;/script&gt;</bdi></div>"}) {
    EXPECT_TRUE(contains(page, escaped)) << escaped;
  }
}

// Every name, unit and path is isolated from the direction of the text around it, so a
// right-to-left override it leaves open (U+202E) reverses nothing after it: in <bdi> in the
// page's elements, between U+2068 and U+2069 where no element can hold it.
TEST(render_page, isolates_every_name_from_its_neighbours_direction) {
  const std::string override = "\xE2\x80\xAE";                   // U+202E
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";  // U+2068, U+2069
  json result = fixture("band_anneal.json");
  result["instance"]["name"] = "Mina" + override + "N";
  result["instance"]["file"] = "minas/" + override + "n/plan.toml";
  result["quality"][0]["parameter"] = "P" + override + "RTL";
  result["quality"][0]["unit"] = "<b>u</b>&" + override;
  result["blend"][0]["pile"] = override + "AB";
  result["runs"][1]["seed"] = "7" + override + "x";
  result["verdict"] = {{"in_specification", false},
                       {"text", "Especificacao nao atendida: P" + override + "RTL 1 acima"}};
  const std::string page = render_page(result);
  struct isolation {
    const char* where;
    std::string markup;
  };
  const isolation isolations[] = {
      {"the title", "<title>tolvane: " + fsi + "Mina" + override + "N" + pdi + "</title>"},
      {"the heading", "<h1>Mistura de <bdi>Mina" + override + "N</bdi></h1>"},
      {"the instance", "<dt>Instancia</dt><dd><bdi>Mina" + override + "N</bdi></dd>"},
      {"the path", "<dt>Arquivo</dt><dd><bdi>minas/" + override + "n/plan.toml</bdi></dd>"},
      {"a parameter and its unit", "<th scope=\"row\"><bdi>P" + override +
                                       "RTL</bdi> <span class=\"note\">(<bdi>&lt;b&gt;u&lt;/" +
                                       "b&gt;&amp;" + override + "</bdi>)</span></th>"},
      {"a parameter's chart", "aria-label=\"" + fsi + "P" + override + "RTL" + pdi + ": "},
      {"a pile", "<td><bdi>" + override + "AB</bdi></td>"},
      {"a seed in a chart", ">semente " + fsi + "7" + override + "x" + pdi + "</text>"},
      {"the verdict",
       "role=\"status\"><bdi>Especificacao nao atendida: P" + override + "RTL 1 acima</bdi></div>"},
  };
  for (const isolation& i : isolations) {
    EXPECT_TRUE(contains(page, i.markup)) << i.where << ": " << i.markup;
  }
}

// Valid UTF-8 as a JSON dump checks it: nlohmann-json refuses to write anything else.
bool valid_utf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// A control character HTML does not allow in a page (all but the tab and the line breaks).
bool has_forbidden_control(const std::string& page) {
  return std::any_of(page.begin(), page.end(), [](char c) {
    return (c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
  });
}

// Whatever the bytes of the texts a result holds (a path comes from the command line as bytes),
// the page is valid UTF-8: an ill-formed sequence shows as U+FFFD, as --json prints it, and so
// does a control character.
TEST(render_page, is_valid_utf8_whatever_bytes_its_texts_hold) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct bytes_case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const bytes_case cases[] = {
      {"a stray byte", "bad\xff/plan", "bad" + r + "/plan"},
      {"a cut sequence", "a\xE2\x82z", "a" + r + "z"},
      {"a sequence cut at the end", "a\xF0\x9F\x98", "a" + r},
      {"an overlong form", "a\xC0\xAFz", "a" + r + r + "z"},
      {"a surrogate", "a\xED\xA0\x80z", "a" + r + r + r + "z"},
      // NUL, U+0001, DEL and U+0085 (a C1 control), in octal as hex would run on.
      {"control characters", std::string("a\0b\001c\177d\302\205e", 10),
       "a" + r + "b" + r + "c" + r + "d" + r + "e"},
      {"blanks HTML allows", "a\tb\nc", "a\tb\nc"},
      {"valid UTF-8", "Pilha \xC3\xA9 \xE2\x80\xAE", "Pilha \xC3\xA9 \xE2\x80\xAE"},
  };
  for (const bytes_case& c : cases) {
    SCOPED_TRACE(c.name);
    json result = fixture("band_anneal.json");
    result["instance"]["file"] = c.text;
    result["instance"]["name"] = c.text;
    result["blend"][0]["pile"] = c.text;
    result["quality"][0]["parameter"] = c.text;
    result["quality"][0]["unit"] = c.text;
    result["settings"][c.text] = c.text;
    const std::string page = render_page(result);
    EXPECT_TRUE(valid_utf8(page));
    EXPECT_FALSE(has_forbidden_control(page));
    EXPECT_TRUE(contains(page, "data-pile=\"" + c.shown + "\""));
    EXPECT_TRUE(contains(page, "data-parameter=\"" + c.shown + "\""));
  }
}

TEST(render_page, needs_nothing_beyond_its_own_file) {
  const std::pair<const char*, json> results[] = {
      {"band_anneal", fixture("band_anneal.json")},
      {"band_optimum", fixture("band_optimum.json")},
      {"target_evaluate", fixture("target_evaluate.json")},
      {"1000 piles", testing::large_band_result(1000, 30, 1500, 16)},
  };
  for (const auto& [name, result] : results) {
    SCOPED_TRACE(name);
    const std::string page = render_page(result);
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html lang=\"pt\"><head><meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.ends_with("</body></html>\n"));
    for (const char* fetch_or_run : {"<script", "http:", "https:", "url(", "@import",
                                     "src=", "<link", "<img", "<iframe", "<object", "<embed"}) {
      EXPECT_FALSE(contains(page, fetch_or_run)) << fetch_or_run;
    }
    EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+=)")));  // an event handler
  }
}

TEST(render_page, shows_a_dash_for_every_value_that_is_no_number) {
  const json band = fixture("band_anneal.json");
  const std::pair<const char*, json> results[] = {
      {"NaN", testing::with_nan(band)},
      {"infinity", testing::with_infinity(band)},
      {"null", testing::with_nulls(band)},
  };
  const std::regex not_a_number(R"(\b(nan|inf|infinity)\b)", std::regex::icase);
  for (const auto& [name, result] : results) {
    SCOPED_TRACE(name);
    const std::string page = render_page(result);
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

TEST(render_page, refuses_objects_that_are_no_result) {
  struct refusal {
    const char* name;
    std::function<void(json&)> spoil;
    const char* message;
  };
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
      {"verdict as text", [](json& r) { r["verdict"] = "atendida"; }, "\"verdict\""},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    json result = fixture("band_anneal.json");
    r.spoil(result);
    try {
      render_page(result);
      ADD_FAILURE() << "rendered";
    } catch (const report_error& e) {
      EXPECT_TRUE(contains(e.what(), r.message)) << e.what();
    }
  }
}

namespace fs = std::filesystem;

testing::program_run run_tolvane(std::vector<std::string> arguments) {
  testing::program_setup setup;
  setup.capture_errors = true;
  setup.arguments = std::move(arguments);
  return testing::run_program(TOLVANE_EXE, "", setup);
}

std::string band_plan() {
  return std::string(TOLVANE_SOURCE_DIR) + "/instances/band/plan.toml";
}

std::string file_text(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One source of numbers: the page the command writes is the page of the JSON it prints.
TEST(tolvane_report, writes_the_page_of_the_result_it_prints) {
  const std::vector<std::string> commands[] = {
      {"anneal", band_plan(), "--seed", "3", "--runs", "3", "--jobs", "2"},
      {"evaluate", band_plan(), "--blend", "40,0,0,20,32,30"},
  };
  for (std::vector<std::string> arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    const testing::temporary_folder folder;
    const fs::path page = folder.path / "pagina.html";
    arguments.insert(arguments.end(), {"--json", "--report", page.string()});
    const testing::program_run run = run_tolvane(arguments);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(file_text(page), render_page(json::parse(run.output)));
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"pagina.html"});
  }
}

// A path is bytes from the command line: one that is no UTF-8 reaches the JSON and the page
// with each ill-formed sequence as U+FFFD (the instance's name too, when it is the file's stem),
// and both stay valid UTF-8.
TEST(tolvane_report, shows_a_path_of_any_bytes_as_valid_utf8) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct path_case {
    const char* name;
    std::string folder, stem;              // as the files are named
    std::string shown_folder, shown_stem;  // as the JSON and the page show them
  };
  const path_case cases[] = {
      {"a stray byte in a folder and in the stem", "bad\xff", "plan\xfe", "bad" + r, "plan" + r},
      {"a line break in a folder", "two\nlines", "plan", "two\nlines", "plan"},
  };
  const fs::path band = fs::path(TOLVANE_SOURCE_DIR) / "instances" / "band";
  std::string plan = file_text(band / "plan.toml");
  const std::size_t name_line = plan.find("name = ");  // without it the name is the stem
  plan.erase(name_line, plan.find('\n', name_line) + 1 - name_line);
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::temporary_folder scratch;
    const fs::path folder = scratch.path / c.folder;
    fs::create_directory(folder);
    fs::copy_file(band / "piles.csv", folder / "piles.csv");
    fs::copy_file(band / "requirements.csv", folder / "requirements.csv");
    std::ofstream(folder / (c.stem + ".toml"), std::ios::binary) << plan;
    const fs::path page = scratch.path / "pagina.html";
    const testing::program_run run =
        run_tolvane({"anneal", (folder / (c.stem + ".toml")).string(), "--seed", "1", "--json",
                     "--report", page.string()});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    ASSERT_TRUE(valid_utf8(run.output));
    const json result = json::parse(run.output);
    EXPECT_EQ(result["instance"]["file"],
              (scratch.path / c.shown_folder / (c.shown_stem + ".toml")).string());
    EXPECT_EQ(result["instance"]["name"], c.shown_stem);
    const std::string written = file_text(page);
    EXPECT_TRUE(valid_utf8(written));
    EXPECT_FALSE(has_forbidden_control(written));
    EXPECT_EQ(written, render_page(result));
  }
}

// Whole or not at all: a page that cannot be written is refused before any work, and one
// that fails with the CSV tables leaves neither behind.
TEST(tolvane_report, a_page_not_written_leaves_nothing_and_gets_status_73) {
  const testing::temporary_folder folder;
  const fs::path taken = folder.path / "taken";
  fs::create_directories(taken / "quality.csv" / "inside");
  struct page_case {
    const char* name;
    std::vector<std::string> outputs;
    const char* message;
  };
  const page_case cases[] = {
      {"under a missing folder",
       {"--report", (folder.path / "missing" / "pagina.html").string()},
       "pagina.html: nao foi possivel gravar"},
      {"a folder in its place", {"--report", taken.string()}, "o caminho e uma pasta"},
      {"beside tables that fail",
       {"--report", (folder.path / "pagina.html").string(), "--csv", taken.string()},
       "quality.csv: nao foi possivel gravar"},
  };
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"anneal", band_plan(), "--seed", "1", "--json"};
    arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
    const testing::program_run run = run_tolvane(arguments);
    EXPECT_EQ(run.exit_status, 73);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.errors.starts_with("tolvane: ")) << run.errors;
    EXPECT_TRUE(contains(run.errors, c.message)) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  }
  EXPECT_EQ(entries(folder.path), std::vector<std::string>{"taken"});
  EXPECT_EQ(entries(taken), std::vector<std::string>{"quality.csv"});
}

}  // namespace
}  // namespace tolvane
