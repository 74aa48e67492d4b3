// `tolvane optimum`: the built-in problems' proven answers through the instance files, in text
// and JSON, a search cut short by its limit, the model file, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/solver_process.hpp"
#include "loader/instance_file.hpp"
#include "optimum/enumeration.hpp"
#include "page/page.hpp"
#include "support/command_run.hpp"
#include "support/solver_faults.hpp"
#include "support/under_asan.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The directory macro must expand to a string literal, since it is joined to the path beside it at
// compile time. The paths then do not depend on the directory the tests are started from. The case
// tables below point at these strings instead of copying them.
const std::string band_file = TOLVANE_SOURCE_DIR "/instances/band/plan.toml";
const std::string target_file = TOLVANE_SOURCE_DIR "/instances/target/plan.toml";
const std::string mine_file = TOLVANE_SOURCE_DIR "/instances/mina-exemplo/plan.toml";
const std::string ties_file = TOLVANE_SOURCE_DIR "/tests/fixtures/ties-8x1/plan.toml";

using testing::command_output;

// Takes the arguments by value, because the subcommand's name is inserted in front of them; a
// caller passes just what follows `optimum` on the command line.
command_output run(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "optimum");
  return testing::run_tolvane(arguments);
}

// The blends can be checked by hand with the built-in lot mass of 50. The band answer has 40 + 20
// + 32 + 30 = 122 lots, which is exactly the 6100 asked for, so its whole fo is quality penalty.
// The target answer has 123 lots, 6150 against 6130: the 20 too many cost 20 * 10000 = 200000, and
// the remaining 131.4375 is quality.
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
    // The three facts are matched as one run of text, so their order and the line breaks between
    // them are pinned too. The bound must print the same digits as the fo, which is what a gap of
    // zero means.
    EXPECT_NE(text.out.find("Situacao = provada\nMetodo = enumeracao\nLimite inferior provado = " +
                            std::string(values.fo) + "\nGap = 0.000000 %\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.err, "");

    // The thread count is given here and not in the text run above, so the same blend and fo must
    // come out whatever number of threads the search uses.
    const command_output as_json = run({*values.file, "--json", "--threads", "2"});
    ASSERT_EQ(as_json.status, 0) << as_json.err;
    const json object = json::parse(as_json.out);
    EXPECT_EQ(object["command"], "optimum");
    EXPECT_EQ(object["optimum"]["status"], "proven");
    EXPECT_EQ(object["optimum"]["method"], "enumeration");
    // Compared as numbers with no tolerance: a proven answer has to carry its own fo as the bound,
    // not a value close to it.
    EXPECT_EQ(object["optimum"]["bound"], object["fo"]);
    EXPECT_EQ(object["optimum"]["gap"], 0.0);
    EXPECT_GE(object["optimum"]["nodes"].get<long long>(), 0);
    EXPECT_GE(object["optimum"]["time_s"].get<double>(), 0.0);
    char printed[32];
    // The JSON number is brought to the six decimals of the text before comparing, so one expected
    // string serves both outputs; 19764.76953125, for instance, prints as 19764.769531.
    std::snprintf(printed, sizeof printed, "%f", object["fo"].get<double>());
    EXPECT_EQ(std::string(printed), values.fo);
    std::vector<int> lots;
    for (const json& pile : object["blend"]) {
      lots.push_back(pile["lots"].get<int>());
    }
    // Comparing whole vectors also checks the number of piles and their order in the JSON array.
    EXPECT_EQ(lots, values.blend);
  }
}

// Each method asked for by name answers the same blend and fo, and every output names it: the
// text, the JSON, the table optimum.csv and the page.
TEST(tolvane_optimum_command, names_the_method_in_every_output) {
  // One row is one file and method, with the four spellings under which the method must appear.
  // Asking for `auto` must report the method that was chosen, never the word auto.
  struct case_values {
    const std::string* file;
    const char* method;   // --method
    const char* named;    // optimum.method
    const char* in_text;  // the text's line
    const char* on_page;  // the page's fact
  };
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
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
    // The leading line break makes the status start a line, and the method's line must follow it
    // directly.
    EXPECT_NE(text.out.find("\nSituacao = provada\n" + std::string(values.in_text)),
              std::string::npos)
        << text.out;

    // Emptied for every case: otherwise a table or page left by the case before could satisfy the
    // checks when this run wrote nothing.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string page = (folder / "page.html").string();
    // One run must serve all three outputs, the JSON on standard output, the tables and the page.
    // The folder `tables` is not made here, so the command has to create it.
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
    // Reading in binary and splitting at the line feed leaves a carriage return in the string, so
    // this equality also shows that the table has plain line ends.
    EXPECT_EQ(header, "method,status,bound,gap,nodes,time_s");
    // A reverse search limited to position 0 is a test for a prefix. The rest of the row is left
    // out because it holds the elapsed time, which changes from run to run.
    EXPECT_EQ(row.rfind(std::string(values.named) + ",proven,", 0), 0u) << row;
    std::ifstream page_file(page, std::ios::binary);
    const std::string page_text{std::istreambuf_iterator<char>(page_file),
                                std::istreambuf_iterator<char>()};
    // The match includes the closing tag, so the fact must end where the expected text ends.
    EXPECT_NE(page_text.find(std::string("<dt>Metodo</dt><dd>") + values.on_page + "</dd>"),
              std::string::npos);
  }
  fs::remove_all(folder);

  // The methods agree: the same blend and fo from each.
  for (const std::string* file : {&band_file, &target_file}) {
    // Filled in the order of the loop below: the enumeration's answer at index 0, the MIP's at
    // index 1. The ASSERT on the status leaves the test before either index is read if a run
    // fails.
    std::vector<json> answers;
    for (const char* method : {"enumeration", "mip"}) {
      const command_output result = run({*file, "--method", method, "--json"});
      ASSERT_EQ(result.status, 0) << result.err;
      answers.push_back(json::parse(result.out));
    }
    // The whole array of pile objects is compared, not just the lots, and the fo below must be the
    // same number, not merely a near one.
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
  // The plan and the piles are copied as they are and only the requirements are rewritten, so a
  // change of dialect in the output can come from that one file.
  const fs::path fixture = fs::path(ties_file).parent_path();
  fs::copy_file(fixture / "plan.toml", folder / "plan.toml");
  fs::copy_file(fixture / "piles.csv", folder / "piles.csv");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // command reads it. Binary mode keeps the CRLF exactly as written.
  std::ofstream(folder / "requirements.csv", std::ios::binary)
      << "parameter;unit;target;min;max\r\nA1;;0,5192;0,5192;0,5227\r\n";
  const command_output result =
      run({(folder / "plan.toml").string(), "--csv", (folder / "out").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  std::ifstream file(folder / "out" / "optimum.csv", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The expected prefix stops just after the decimal comma of the time, the one field that differs
  // between runs. The bound and the count of 2479 nodes are pinned, so a change to the order or
  // the pruning of the enumeration can show up here even when the answer stays right.
  EXPECT_EQ(
      text.rfind("method;status;bound;gap;nodes;time_s\r\nenumeration;proven;5,3400874;0;2479;0,",
                 0),
      0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  fs::remove_all(folder);
}

TEST(tolvane_optimum_command, a_time_limit_gives_the_best_found_and_a_bound_below_it) {
  // How far half a second of search gets depends on the machine, so no blend or fo is pinned
  // below, only the relations that hold wherever the search stops.
  const command_output result = run({mine_file, "--time-limit", "0.5", "--json"});
  ASSERT_EQ(result.status, 75) << result.err;  // not proven: a status of its own
  EXPECT_EQ(result.err, "");
  const json object = json::parse(result.out);
  EXPECT_EQ(object["optimum"]["status"], "limit");
  const double bound = object["optimum"]["bound"].get<double>();
  EXPECT_GE(bound, 0.0);
  EXPECT_LE(bound, object["fo"].get<double>());
  // Strictly above zero, since a gap of zero would mean the answer is proven. The JSON gives the
  // gap on a scale that ends at 1, whereas the text output writes a percentage.
  EXPECT_GT(object["optimum"]["gap"].get<double>(), 0.0);
  EXPECT_LE(object["optimum"]["gap"].get<double>(), 1.0);
}

// The solver dies inside its child process at a point the test chooses; the command still
// answers, with the best blend found before, the status 70 and one line that says so.
struct solver_fault {
  solver_point where;
  std::function<void()> fault;
  // Installs the fault for the lifetime of this object. The hook captures `this`, so the object
  // must stay where it was built until its destructor puts the earlier hook back; the tests
  // therefore keep it in a block of its own around the run.
  explicit solver_fault(solver_point point, std::function<void()> what)
      : where(point), fault(std::move(what)) {
    previous = set_solver_hook([this](solver_point at) {
      // The hook is called at other points of the solver too; those pass through untouched, and
      // only the chosen one sets off the fault.
      if (at == where) {
        fault();
      }
    });
  }
  ~solver_fault() { set_solver_hook(previous); }
  solver_hook previous;
};

// Lots in the order of the JSON array, so two answers compare equal only if they agree pile by
// pile.
std::vector<int> lots_of(const json& object) {
  std::vector<int> lots;
  for (const json& pile : object["blend"]) {
    lots.push_back(pile["lots"].get<int>());
  }
  return lots;
}

// The end of the one line on standard error, with its line break. The reason and a closing
// parenthesis come before it, as the check in the test below puts them together.
const std::string died_line = "; a mistura dada e a melhor achada antes da falha, nao provada\n";

// Two moments of death are covered. At `started` the solver has given nothing, so the answer must
// equal the annealing's; at `reported` something has already come back, and only its consistency
// can be checked.
TEST(tolvane_optimum_command, a_solver_that_dies_still_gets_an_answer_and_a_status) {
  struct case_values {
    const char* name;
    const std::string* file;
    solver_point where;
    std::function<void()> fault;
    const char* reason;  // empty: not checked (AddressSanitizer reports a SIGSEGV itself)
  };
  // The cases keep a pointer to this string, so it has to live as long as they do.
  const std::string limits_file = TOLVANE_SOURCE_DIR "/instances/limites-exemplo/plan.toml";
#ifdef TOLVANE_UNDER_ASAN
  const char* segv_reason = "";
#else
  const char* segv_reason = "sinal 11 (SIGSEGV)";
#endif
  const std::vector<case_values> cases = {
      {"segv after a report", &band_file, solver_point::reported, [] { std::raise(SIGSEGV); },
       segv_reason},
      {"abort at the start", &band_file, solver_point::started, [] { std::abort(); },
       "sinal 6 (SIGABRT)"},
      {"limits model, abort at the start", &limits_file, solver_point::started,
       [] { std::abort(); }, "sinal 6 (SIGABRT)"},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.name);
    // Declared outside the block so that the fault is removed before anything is checked, and
    // before `anneal` runs further down.
    command_output result;
    {
      const solver_fault fault(values.where, values.fault);
      // The MIP asked for by name: on these problems the enumeration would settle them first.
      result = run({*values.file, "--method", "mip", "--json"});
    }
    // A solver that fails gives 70, while one that runs out of time gives 75. In both cases a
    // blend is still printed, so a caller must look at the status to tell them from a proven
    // answer.
    ASSERT_EQ(result.status, 70) << result.err;
    ASSERT_EQ(result.err.rfind("tolvane: optimum: o resolvedor falhou (", 0), 0u) << result.err;
    // With an empty reason this still requires the closing parenthesis and the rest of the line;
    // only the name of the signal goes unchecked.
    EXPECT_NE(result.err.find(std::string(values.reason) + ")" + died_line), std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Standard output must still be one whole JSON document, although the command ends with an
    // error status.
    const json object = json::parse(result.out);
    EXPECT_EQ(object["optimum"]["status"], "failed");

    // Dead at its start, the solver found nothing: the answer is the annealing's start, the
    // blend `anneal` gives with the instance's seed.
    if (values.where == solver_point::started) {
      const command_output start = testing::run_tolvane({"anneal", *values.file, "--json"});
      ASSERT_EQ(start.status, 0) << start.err;
      EXPECT_EQ(lots_of(object), lots_of(json::parse(start.out)));
    } else {
      // How good the blend is at the moment of the report is not fixed, so the test asks only that
      // the bound does not exceed the fo.
      EXPECT_LE(object["optimum"]["bound"].get<double>(), object["fo"].get<double>());
    }
  }
}

// A solver stuck where it never looks at the clock is ended by the command at its limit: the
// answer is the best found so far (here the annealing's start), not proven.
TEST(tolvane_optimum_command, a_solver_stuck_past_its_limit_is_ended_and_the_best_found_given) {
  command_output result;
  {
    // The fault never returns, so the solver cannot notice the limit of 0.2 seconds by itself; the
    // run ends only if the command stops it from outside.
    const solver_fault fault(solver_point::started, testing::stuck_for_ever);
    result = run({band_file, "--method", "mip", "--time-limit", "0.2", "--json"});
  }
  // Being stopped at the limit counts as a limit, not as a failure: the status is 75 rather than
  // 70, and nothing is written on standard error.
  ASSERT_EQ(result.status, 75) << result.err;
  EXPECT_EQ(result.err, "");
  const json object = json::parse(result.out);
  EXPECT_EQ(object["optimum"]["status"], "limit");
  // The solver was stuck at its start and proved nothing, so the bound stays at zero.
  EXPECT_EQ(object["optimum"]["bound"], 0.0);
  const command_output start = testing::run_tolvane({"anneal", band_file, "--json"});
  ASSERT_EQ(start.status, 0) << start.err;
  EXPECT_EQ(lots_of(object), lots_of(json::parse(start.out)));
}

TEST(tolvane_optimum_command, a_dead_solver_is_told_in_the_text_and_the_files_are_written) {
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_dead_" + std::to_string(getpid()));
  // The folder is removed and not made again, so the command itself has to create it for its
  // tables.
  fs::remove_all(folder);
  command_output result;
  {
    const solver_fault fault(solver_point::started, [] { std::abort(); });
    result = run({band_file, "--method", "mip", "--csv", folder.string()});
  }
  EXPECT_EQ(result.status, 70);
  EXPECT_NE(result.out.find("\nSituacao = falha do resolvedor\n"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::exists(folder / "blend.csv"));
  fs::remove_all(folder);
}

TEST(tolvane_optimum_command, an_exception_in_the_solver_is_one_line_and_nothing_else) {
  command_output result;
  {
    // An exception is treated differently from a death by signal. The status is the same 70, but
    // no blend is given, and the exception's own text becomes the single line of the error.
    const solver_fault fault(solver_point::started,
                             [] { throw std::runtime_error("falha de teste"); });
    result = run({band_file, "--method", "mip"});
  }
  EXPECT_EQ(result.status, 70);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "tolvane: optimum: falha de teste\n");
}

TEST(tolvane_optimum_command, writes_the_model_whole_before_solving) {
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_lp_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const command_output written = run({band_file, "--write-lp", (folder / "band.lp").string()});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_GT(fs::file_size(folder / "band.lp"), 0u);

  // The folder of the model file is not created on demand, unlike the one given to `--csv`. The
  // command ends with 73, prints no answer and leaves no folder behind.
  const std::string missing = (folder / "nao-existe" / "band.lp").string();
  const command_output refused = run({band_file, "--write-lp", missing});
  EXPECT_EQ(refused.status, 73);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "tolvane: " + missing + ": nao foi possivel gravar na pasta " +
                             (folder / "nao-existe").string() + ": a pasta nao existe\n");
  EXPECT_FALSE(fs::exists(folder / "nao-existe"));
  fs::remove_all(folder);
}

// The lots of each pile in the solution file of the `cbc` program (lines "INDEX NAME VALUE
// REDUCED_COST" after the status line), for the columns x1..xN.
std::vector<int> cbc_lots(const fs::path& solution, std::size_t piles) {
  std::ifstream file(solution);
  std::string status;
  std::getline(file, status);
  EXPECT_EQ(status.rfind("Optimal", 0), 0u) << status;
  // A pile the file does not list stays at -1. No blend has a negative count, so a missing column
  // fails the comparison instead of passing for an empty pile.
  std::vector<int> lots(piles, -1);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string index;
    std::string name;
    double value = 0.0;
    fields >> index >> name >> value;
    // The length is tested first so that something is left after the `x`. What follows must be a
    // number, since `stoul` throws on anything else.
    if (name.size() > 1 && name[0] == 'x') {
      // Columns count from 1 and the vector from 0, so x1 goes to index 0. A number beyond the
      // piles is skipped by the test below.
      const std::size_t pile = std::stoul(name.substr(1)) - 1;
      if (pile < piles) {
        // The solver works in floating point and may write 19.9999999 for 20. Rounding gives 20,
        // where a plain cast would cut it down to 19.
        lots[pile] = static_cast<int>(std::lround(value));
      }
    }
  }
  return lots;
}

// Small instances whose best blend takes each branch of the band model's term (at or below
// the lower limit, inside, above the upper) and the target model's, as files.
struct model_fixture {
  // The plan text here is incomplete: the test that writes the files adds the names of the piles
  // and requirements files, which are built from `name`.
  const char* name;
  const char* plan;
  const char* piles;
  const char* requirements;
};

// In the last fixture no whole number of lots meets the 55 asked for: 5 and 6 lots of 10 both miss
// by 5 and cost 5 * 2 = 10, so the quality terms have to decide between them.
const model_fixture model_fixtures[] = {
    // The best, (2, 1, 0), averages 4.67: 0.33 below the lower limit 5, where a unit weighs
    // 0.01, costs 0.01; (0, 0, 3) inside the band, 0.1 below the upper limit, costs 0.3.
    {"band_below_the_lower_limit",
     "model = \"band\"\nlot_mass = 1\nrequested_quantity = 3\ndemand_weight = 100\n",
     "pile,capacity,A\nP1,3,2\nP2,3,10\nP3,3,5.9\n", "parameter,unit,target,min,max\nA,,5,5,6\n"},
    // The best, (2, 1), averages 4, inside: 1.5 below the upper limit 5.5 costs 4.5; (1, 2)
    // lies 0.5 above it, where a unit weighs ten times as much: 15.
    {"band_above_the_upper_limit_weighs_ten",
     "model = \"band\"\nlot_mass = 1\nrequested_quantity = 3\ndemand_weight = 100\n",
     "pile,capacity,A\nP1,3,2\nP2,3,8\n", "parameter,unit,target,min,max\nA,,0,0,5.5\n"},
    {"band_three_piles_two_parameters",
     "model = \"band\"\nlot_mass = 10\nrequested_quantity = 60\ndemand_weight = 1\n",
     "pile,capacity,A,B\nP1,4,60,0.5\nP2,4,64,1.5\nP3,4,70,0.9\n",
     "parameter,unit,target,min,max\nA,,65,63,66\nB,,0.5,0,1\n"},
    {"target_three_piles_two_parameters",
     "model = \"target\"\nlot_mass = 10\nrequested_quantity = 55\ndemand_weight = 2\n",
     "pile,capacity,A,B\nP1,4,60,0.5\nP2,4,64,1.5\nP3,4,70,0.9\n",
     "parameter,unit,target\nA,,65\nB,,1\n"},
};

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Another solver reads the planner's own model: the `cbc` program (Debian coinor-cbc), alone
// on the file --write-lp wrote, finds the blend the exact enumeration proves best.
TEST(tolvane_optimum_command, the_written_planners_model_solves_alone_to_the_best_blend) {
  // Two independent routes to one answer: the command writes the model and `cbc` solves it, while
  // `find_optimum` is called directly on the same instance. An error in how the model is written
  // shows as a different blend.
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_real_lp_" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<std::string> files = {band_file, target_file};
  for (const model_fixture& fixture : model_fixtures) {
    const fs::path plan = folder / (std::string(fixture.name) + ".toml");
    // The plans open no TOML table, so keys added at the end still belong to the top level. A
    // fixture whose plan ended inside a table would put them in the wrong place.
    write_text(plan, std::string(fixture.plan) + "piles = \"" + fixture.name +
                         "-piles.csv\"\nrequirements = \"" + fixture.name + "-req.csv\"\n");
    write_text(folder / (std::string(fixture.name) + "-piles.csv"), fixture.piles);
    write_text(folder / (std::string(fixture.name) + "-req.csv"), fixture.requirements);
    files.push_back(plan.string());
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const fs::path model = folder / "model.lp";
    const fs::path solution = folder / "solution.txt";
    const command_output written = run({file, "--write-lp", model.string()});
    ASSERT_EQ(written.status, 0) << written.err;

    // The quotes keep a temporary path with spaces in one piece. The program's own output goes to
    // a log in the folder, so it does not mix with the test's.
    const std::string command = "cbc '" + model.string() + "' solve solu '" + solution.string() +
                                "' > '" + (folder / "cbc.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "cbc (Debian coinor-cbc) did not run";

    const loaded_instance loaded = load_instance(file);
    optimum_options options;
    options.thread_count = 2;
    const optimum_result best = find_optimum(loaded.instance, options);
    // Lots are compared, not fo, so an instance added to this list needs a single best blend: with
    // a tie the two solvers could choose differently and both be right.
    EXPECT_EQ(cbc_lots(solution, best.blend.size()),
              std::vector<int>(best.blend.begin(), best.blend.end()));

    // Every quality as the very double of the planner's float, to the last bit.
    std::ifstream text_file(model);
    const std::string text{std::istreambuf_iterator<char>(text_file),
                           std::istreambuf_iterator<char>()};
    // Looks for one term per pile, with the quality of the first parameter.
    for (std::int32_t j = 0; j < loaded.instance.pile_count; ++j) {
      char term[64];
      // Seventeen significant digits are enough to give back any double exactly. A quality of 68.8
      // is held as a 32-bit float, so it must appear as 68.800003051757812 and not as 68.8.
      std::snprintf(term, sizeof term, " %.17g x%d",
                    static_cast<double>(loaded.instance.quality[j][0]), j + 1);
      EXPECT_NE(text.find(term), std::string::npos) << term;
    }
  }
  fs::remove_all(folder);
}

TEST(tolvane_optimum_command, writes_the_page_of_its_own_json_or_nothing) {
  const fs::path folder =
      fs::temp_directory_path() / ("tolvane_optimum_page_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string page = (folder / "band.html").string();
  // Both outputs come from the same run on purpose: the JSON holds the elapsed time, so a page
  // from a second run would not match byte for byte.
  const command_output written = run({band_file, "--json", "--report", page});
  ASSERT_EQ(written.status, 0) << written.err;
  std::ifstream file(page, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The page must be exactly what the renderer makes of the printed JSON, so it can hold nothing
  // that the JSON does not.
  EXPECT_EQ(text, render_page(json::parse(written.out)));

  const std::string missing = (folder / "nao-existe" / "band.html").string();
  const command_output refused = run({band_file, "--report", missing});
  EXPECT_EQ(refused.status, 73);
  // A page that cannot be written holds back the JSON as well, so a caller never gets half of what
  // was asked for.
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
  // Status 64 is for a command line that cannot be accepted, 66 for an instance file that cannot
  // be read. Some rows sit on an edge: `nan` reads as a number but is no duration, `2x` starts
  // with a valid count, and `m.lp` and `./m.lp` are two spellings of one file.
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
      {{band_file, "--write-lp", "-", "--write-certifying-lp", "-"},
       64,
       "tolvane: --write-lp - e --write-certifying-lp -: a saida padrao leva uma coisa so"},
      {{band_file, "--write-lp", "m.lp", "--write-certifying-lp", "./m.lp"},
       64,
       "tolvane: --write-lp e --write-certifying-lp: o mesmo arquivo duas vezes"},
      {{TOLVANE_SOURCE_DIR "/instances/limites-exemplo/plan.toml", "--write-lp", "m.lp"},
       64,
       "tolvane: --write-lp: o modelo limits ainda nao grava o seu modelo MIP"},
      {{TOLVANE_SOURCE_DIR "/instances/nao-existe.toml"}, 66, "tolvane: "},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.arguments.back());
    const command_output result = run(values.arguments);
    EXPECT_EQ(result.status, values.status);
    EXPECT_EQ(result.out, "");
    // Only the start of the message is compared, so a row may leave out the details that follow.
    // The count below still requires the whole error to be one finished line.
    EXPECT_EQ(result.err.rfind(values.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

}  // namespace
}  // namespace tolvane
