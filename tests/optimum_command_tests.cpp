// `tolvane optimum`: the built-in problems' proven answers through the instance files, in text
// and JSON, a search cut short by its limit, the model file, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "page/page.hpp"
#include "support/command_run.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string band_file = TOLVANE_SOURCE_DIR "/instances/band/plan.toml";
const std::string target_file = TOLVANE_SOURCE_DIR "/instances/target/plan.toml";
const std::string mine_file = TOLVANE_SOURCE_DIR "/instances/mina-exemplo/plan.toml";
const std::string ties_file = TOLVANE_SOURCE_DIR "/tests/fixtures/ties-8x1/plan.toml";

using testing::command_output;

command_output run(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "optimum");
  return testing::run_tolvane(arguments);
}

TEST(tolvane_optimum_command, proves_the_built_in_answers_in_text_and_json) {
  struct case_values {
    const std::string* file;
    const char* fo;
    std::vector<int> blend;
  };
  for (const case_values& values :
       {case_values{&band_file, "19764.769531", {40, 0, 0, 20, 32, 30}},
        case_values{&target_file, "200131.437500", {40, 0, 0, 20, 33, 30}}}) {
    SCOPED_TRACE(*values.file);
    const command_output text = run({*values.file});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Melhor solucao provada:\nFuncao objetivo = " + std::string(values.fo)),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Situacao = provada\nMetodo = enumeracao\nLimite inferior provado = " +
                            std::string(values.fo) + "\nGap = 0.000000 %\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.err, "");

    const command_output as_json = run({*values.file, "--json", "--threads", "2"});
    ASSERT_EQ(as_json.status, 0) << as_json.err;
    const json object = json::parse(as_json.out);
    EXPECT_EQ(object["command"], "optimum");
    EXPECT_EQ(object["optimum"]["status"], "proven");
    EXPECT_EQ(object["optimum"]["method"], "enumeration");
    EXPECT_EQ(object["optimum"]["bound"], object["fo"]);
    EXPECT_EQ(object["optimum"]["gap"], 0.0);
    EXPECT_GE(object["optimum"]["nodes"].get<long long>(), 0);
    EXPECT_GE(object["optimum"]["time_s"].get<double>(), 0.0);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%f", object["fo"].get<double>());
    EXPECT_EQ(std::string(printed), values.fo);
    std::vector<int> lots;
    for (const json& pile : object["blend"]) {
      lots.push_back(pile["lots"].get<int>());
    }
    EXPECT_EQ(lots, values.blend);
  }
}

// Each method asked for by name answers the same blend and fo, and every output names it: the
// text, the JSON, the table optimum.csv and the page.
TEST(tolvane_optimum_command, names_the_method_in_every_output) {
  struct case_values {
    const std::string* file;
    const char* method;   // --method
    const char* named;    // optimum.method
    const char* in_text;  // the text's line
    const char* on_page;  // the page's fact
  };
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_method_" + std::to_string(getpid()));
  for (const case_values& values : {
           case_values{&band_file, "auto", "enumeration", "Metodo = enumeracao\n",
                       "enumeration: enumeracao de toda mistura"},
           case_values{&band_file, "enumeration", "enumeration", "Metodo = enumeracao\n",
                       "enumeration: enumeracao de toda mistura"},
           case_values{&band_file, "mip", "mip", "Metodo = MIP\n", "mip: MIP (CBC)"},
           case_values{&target_file, "mip", "mip", "Metodo = MIP\n", "mip: MIP (CBC)"},
           case_values{&ties_file, "auto", "enumeration", "Metodo = enumeracao\n",
                       "enumeration: enumeracao de toda mistura"},
       }) {
    SCOPED_TRACE(*values.file + " --method " + values.method);
    const command_output text = run({*values.file, "--method", values.method});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nSituacao = provada\n" + std::string(values.in_text)),
              std::string::npos)
        << text.out;

    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string page = (folder / "page.html").string();
    const command_output as_json = run({*values.file, "--method", values.method, "--json", "--csv",
                                        (folder / "tables").string(), "--report", page});
    ASSERT_EQ(as_json.status, 0) << as_json.err;
    const json object = json::parse(as_json.out);
    EXPECT_EQ(object["optimum"]["method"], values.named);
    EXPECT_EQ(object["optimum"]["status"], "proven");
    std::ifstream table(folder / "tables" / "optimum.csv", std::ios::binary);
    std::string header;
    std::string row;
    std::getline(table, header);
    std::getline(table, row);
    EXPECT_EQ(header, "method,status,bound,gap,nodes,time_s");
    EXPECT_EQ(row.rfind(std::string(values.named) + ",proven,", 0), 0u) << row;
    std::ifstream page_file(page, std::ios::binary);
    const std::string page_text{std::istreambuf_iterator<char>(page_file),
                                std::istreambuf_iterator<char>()};
    EXPECT_NE(page_text.find(std::string("<dt>Metodo</dt><dd>") + values.on_page + "</dd>"),
              std::string::npos);
  }
  fs::remove_all(folder);

  // The methods agree: the same blend and fo from each.
  for (const std::string* file : {&band_file, &target_file}) {
    std::vector<json> answers;
    for (const char* method : {"enumeration", "mip"}) {
      const command_output result = run({*file, "--method", method, "--json"});
      ASSERT_EQ(result.status, 0) << result.err;
      answers.push_back(json::parse(result.out));
    }
    EXPECT_EQ(answers[0]["blend"], answers[1]["blend"]);
    EXPECT_EQ(answers[0]["fo"], answers[1]["fo"]);
  }

  // The limits model has one method, and names it too.
  const command_output limits =
      run({TOLVANE_SOURCE_DIR "/instances/limites-exemplo/plan.toml", "--json"});
  ASSERT_EQ(limits.status, 0) << limits.err;
  EXPECT_EQ(json::parse(limits.out)["optimum"]["method"], "mip");
}

// optimum.csv takes the requirements file's dialect, as the other tables do: a Portuguese
// spreadsheet's export (;, decimal comma, CRLF) gets its own form back.
TEST(tolvane_optimum_command, writes_optimum_csv_in_the_requirements_dialect) {
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_dialect_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path fixture = fs::path(ties_file).parent_path();
  fs::copy_file(fixture / "plan.toml", folder / "plan.toml");
  fs::copy_file(fixture / "piles.csv", folder / "piles.csv");
  std::ofstream(folder / "requirements.csv", std::ios::binary)
      << "parameter;unit;target;min;max\r\nA1;;0,5192;0,5192;0,5227\r\n";
  const command_output result =
      run({(folder / "plan.toml").string(), "--csv", (folder / "out").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  std::ifstream file(folder / "out" / "optimum.csv", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(
      text.rfind("method;status;bound;gap;nodes;time_s\r\nenumeration;proven;5,3400874;0;2479;0,",
                 0),
      0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  fs::remove_all(folder);
}

TEST(tolvane_optimum_command, a_time_limit_gives_the_best_found_and_a_bound_below_it) {
  const command_output result = run({mine_file, "--time-limit", "0.5", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json object = json::parse(result.out);
  EXPECT_EQ(object["optimum"]["status"], "limit");
  const double bound = object["optimum"]["bound"].get<double>();
  EXPECT_GE(bound, 0.0);
  EXPECT_LE(bound, object["fo"].get<double>());
  EXPECT_GT(object["optimum"]["gap"].get<double>(), 0.0);
  EXPECT_LE(object["optimum"]["gap"].get<double>(), 1.0);
}

TEST(tolvane_optimum_command, writes_the_model_whole_before_solving) {
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_lp_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const command_output written = run({band_file, "--write-lp", (folder / "band.lp").string()});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_GT(fs::file_size(folder / "band.lp"), 0u);

  const std::string missing = (folder / "nao-existe" / "band.lp").string();
  const command_output refused = run({band_file, "--write-lp", missing});
  EXPECT_EQ(refused.status, 73);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "tolvane: " + missing + ": nao foi possivel gravar na pasta " +
                             (folder / "nao-existe").string() + ": a pasta nao existe\n");
  EXPECT_FALSE(fs::exists(folder / "nao-existe"));
  fs::remove_all(folder);
}

TEST(tolvane_optimum_command, writes_the_page_of_its_own_json_or_nothing) {
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_page_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string page = (folder / "band.html").string();
  const command_output written = run({band_file, "--json", "--report", page});
  ASSERT_EQ(written.status, 0) << written.err;
  std::ifstream file(page, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, render_page(json::parse(written.out)));

  const std::string missing = (folder / "nao-existe" / "band.html").string();
  const command_output refused = run({band_file, "--report", missing});
  EXPECT_EQ(refused.status, 73);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.find("tolvane: " + missing + ": nao foi possivel gravar"), 0u)
      << refused.err;
  EXPECT_FALSE(fs::exists(folder / "nao-existe"));
  fs::remove_all(folder);
}

TEST(tolvane_optimum_command, refuses_bad_arguments_with_one_line_and_runs_nothing) {
  struct case_values {
    std::vector<std::string> arguments;
    int status;
    std::string message;  // the start of the one line
  };
  const std::vector<case_values> cases = {
      {{band_file, "--time-limit", "0"},
       64,
       "tolvane: --time-limit: esperado um numero de segundos"},
      {{band_file, "--time-limit", "-3"},
       64,
       "tolvane: --time-limit: esperado um numero de segundos"},
      {{band_file, "--time-limit", "dez"},
       64,
       "tolvane: --time-limit: esperado um numero de segundos"},
      {{band_file, "--time-limit", "nan"},
       64,
       "tolvane: --time-limit: esperado um numero de segundos"},
      {{band_file, "--threads", "0"}, 64, "tolvane: --threads: esperado um inteiro de 1 a 1024"},
      {{band_file, "--threads", "2x"}, 64, "tolvane: --threads: esperado um inteiro de 1 a 1024"},
      {{band_file, "--time-limt", "5"},
       64,
       "tolvane: optimum: opcao desconhecida: --time-limt; quis dizer --time-limit?"},
      {{band_file, "--method", "simplex"},
       64,
       "tolvane: --method: esperado enumeration, lattice, mip ou auto, encontrado \"simplex\""},
      {{band_file, "--method", "lattice"},
       64,
       "tolvane: --method lattice: so o modelo target tem o metodo lattice"},
      {{TOLVANE_SOURCE_DIR "/instances/limites-exemplo/plan.toml", "--method", "enumeration"},
       64,
       "tolvane: --method enumeration: o modelo limits tem so o metodo mip"},
      {{TOLVANE_SOURCE_DIR "/instances/nao-existe.toml"}, 66, "tolvane: "},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.arguments.back());
    const command_output result = run(values.arguments);
    EXPECT_EQ(result.status, values.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(values.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

}  // namespace
}  // namespace tolvane
