// The tolvane command: its runs against the editions' own sessions, its results in text, JSON
// and CSV, and its refusals; in-process through run_command and end to end through the real
// executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/check.hpp"
#include "cli/command.hpp"
#include "cli/csv_result.hpp"
#include "cli/json_result.hpp"
#include "cli/progress.hpp"
#include "cli/whole_file.hpp"
#include "console/planner.hpp"
#include "loader/csv_text.hpp"
#include "loader/instance_file.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "model/limits.hpp"
#include "support/case_name.hpp"
#include "support/child_process.hpp"
#include "support/command_run.hpp"
#include "support/program_texts.hpp"
#include "support/unwritable_outputs.hpp"
#include "testkit/stepping_clock.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using fixtures::PrintTo;
using nlohmann::json;

// TOLVANE_SOURCE_DIR must expand to a string literal, since it is joined to the path beside it by
// literal concatenation. The edition cases keep the addresses of these two strings and the worked
// blends keep references to them, so they have to stay objects at namespace scope that outlive the
// tests.
const std::string band_file = TOLVANE_SOURCE_DIR "/instances/band/plan.toml";
const std::string target_file = TOLVANE_SOURCE_DIR "/instances/target/plan.toml";

using testing::command_output;

// Gives back the exit status, the output and the errors as separate values without starting a
// process, which keeps the tests that make dozens of runs affordable. What depends on a real
// process, such as a lost standard output, goes through run_executable instead.
command_output run(const std::vector<std::string>& arguments) {
  return testing::run_tolvane(arguments);
}

// Starts the built command as a child process. The output target is a pipe unless a test asks for
// another, as the one on lost output does; with a pipe, the output and the errors come back as
// text beside the exit status.
testing::program_run run_executable(std::vector<std::string> arguments,
                                    testing::output_target output = testing::output_target::pipe) {
  testing::program_setup setup;
  setup.output = output;
  // The refusal tests compare what the program writes on standard error and expect nothing on
  // standard output, so the two streams have to be told apart.
  setup.capture_errors = true;
  setup.arguments = std::move(arguments);
  return testing::run_program(TOLVANE_EXE, "", setup);
}

// The text of a float with six decimals: 3.5f gives "3.500000". The longest finite float takes a
// sign, 39 digits, a point and 6 decimals, 47 characters in all, so the buffer holds it with its
// ending null.
std::string printed(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// Narrows to float before printing. The numbers read from the JSON arrive as doubles, while the
// text result prints floats; going back to float gives both sides the same rounding, so their six
// decimals can be compared as strings.
std::string printed(double value) {
  return printed(static_cast<float>(value));
}

// A folder of its own for a test, removed with everything in it at the end.
struct scratch_folder {
  // The folder itself. Tests build their paths from it, and whatever they or the command create
  // under it goes when the object does.
  fs::path path;
  scratch_folder() {
    // mkdtemp writes the chosen name over the six X's in the buffer it is given and then creates
    // the folder, so the pattern has to be a string that can be modified, not a literal. A fresh
    // name each time lets tests run side by side without meeting in one folder.
    std::string pattern = (fs::temp_directory_path() / "tolvane-cli-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  // Removes the tree recursively, so output folders, FIFOs and files a test never listed go too.
  // Anything still needed from the folder must be read before this object leaves its scope.
  ~scratch_folder() { fs::remove_all(path); }
  // Two copies would own one path, and the first to be destroyed would delete the folder under the
  // other. Declaring the copy operations deleted also keeps the compiler from supplying moves, so
  // helpers take the folder by reference.
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  // Creates the file or replaces what it held; several tests rely on this to overwrite one file of
  // a small mine and keep the rest. Binary mode keeps "\r\n" and a byte order mark exactly as
  // given. The stream is a temporary, closed at the end of its statement, so the file is complete
  // when its path is returned.
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
  // The names directly inside a folder, not those further down. The order in which a directory is
  // iterated is unspecified, hence the sort: tests compare the result with a fixed list, which
  // also shows that no stray file was left.
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A small band instance exported as a Portuguese spreadsheet does: `;` between fields and a
// decimal comma, a quoted pile name holding the separator, and a pile without stock whose
// qualities no blend can have.
void write_small_mine(const scratch_folder& folder, std::string_view requested = "75") {
  // The requested quantity goes into the TOML as it stands, so it must be text that reads as a
  // number. The default of 75 is deliberately between two whole quantities: lots weigh 10, so 7 of
  // them make 70 and 8 make 80. The stock is 5 + 3 + 0 = 8 lots, or 80.
  folder.write("plan.toml", "model = \"band\"\nlot_mass = 10\nrequested_quantity = " +
                                std::string(requested) + "\ndemand_weight = 1\n");
  folder.write("piles.csv",
               "pile;capacity;Fe;SiO2\n"
               "\"Norte; leste\";5;60,5;1,25\n"
               "P2;3;62;0,75\n"
               "P3;0;70;0,1\n");
  // The minimum of 62.5 for Fe lies above the 62 of P2, the richest pile with stock, so each blend
  // with lots falls short of it. SiO2 runs from 0.75 to 1.25 over the piles with stock and can
  // meet its band of 0.8 to 2. Tests count on exactly one limit being out of reach.
  folder.write("requirements.csv",
               "parameter;unit;min;max\n"
               "Fe;%;62,5;63\n"
               "SiO2;%;0,8;2\n");
}

// A pile's line names it "Pilha <name>", or by its name alone when that starts with the word.
std::string label_of(const std::string& pile) {
  // "Pilha 4" stays as it is, while "P2" becomes "Pilha P2". Both the rewritten session and the
  // lookups in a text result use this, so they agree on how a pile's line begins.
  return pile.starts_with("Pilha") ? pile : "Pilha " + pile;
}

// The verdict's line that leads a text result, and what follows its blank line: the lines the
// editions print. Empty halves when the text does not start with a verdict.
struct verdict_and_rest {
  // Without its line break. Empty means that no verdict was recognised, which callers check before
  // they use the other half.
  std::string line;
  // Starts right after the blank line, so it can be compared byte for byte with what a session
  // prints.
  std::string rest;
};

// Cuts at the first blank line. When there is none, the line stays empty, matches no known opening
// and the function returns before the position is used, so substr is not called with an offset
// made from npos. Text that has a blank line but another opening gives empty halves as well.
verdict_and_rest split_verdict(const std::string& text) {
  const std::size_t end = text.find("\n\n");
  const std::string line = end == std::string::npos ? std::string() : text.substr(0, end);
  if (!line.starts_with("Especificacao atendida") &&
      !line.starts_with("Especificacao nao atendida: ") && !line.starts_with("Sem limites: ")) {
    return {};
  }
  return {line, text.substr(end + 2)};
}

// --- The editions' sessions --------------------------------------------------------------

// The menus go from an edition's session "1 1 2 0"; each after the first leaves the line
// break it starts with, which ends the quantity line before it. Pile and parameter numbers
// become the instance's names.
std::string edition_session(const edition_profile& profile, std::uint32_t second,
                            const loaded_instance& loaded) {
  // The clock is set before the session starts because the session's seed is taken from it: the
  // caller then runs the command with this same number as --seed and expects the same annealing.
  testing::set_stepping_clock(second);
  std::istringstream in("1 1 2 0");
  std::ostringstream out;
  EXPECT_EQ(run_planner(profile, in, out), 0);
  std::string text = out.str();
  // The command prints no menus, so the two that open the session are checked and cut off. The
  // check is an EXPECT since gtest's fatal assertions return without a value and cannot be used in
  // a function that returns a string.
  const std::string first_menus =
      std::string(program_text::main_menu) + std::string(program_text::generation_menu);
  EXPECT_TRUE(text.starts_with(first_menus));
  text.erase(0, first_menus.size());
  // Menus further on are replaced rather than erased: the line break each begins with also closes
  // the line before it. Erasing it whole would glue the quantity line to what follows and break
  // the match with the command's output.
  const std::string menu{program_text::main_menu};
  for (std::size_t at = text.find(menu); at != std::string::npos; at = text.find(menu, at)) {
    text.replace(at, menu.size(), "\n");
  }
  std::string named;
  std::istringstream lines(text);
  // Captures the pile's number and the rest of its line. Sessions count piles from 1 and the
  // loaded names from 0, so "Pilha 2" takes the name at index 1; at() throws on a number the
  // instance lacks instead of reading past the names.
  const std::regex pile_line(R"(^Pilha (\d+)\t(.*)$)");
  // Matches a line that carries the required and the obtained value of one parameter. The second
  // number is matched without being captured, because the name found for the first is written in
  // both places.
  const std::regex quality_line(R"(^Meta Requerida (\d+)\t(.*)\t Meta Obtida \d+\t(.*)$)");
  // getline drops the line breaks and each line gets one back, so the result ends in a line break
  // even where the session's text does not. Lines that match neither pattern pass through
  // unchanged.
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, pile_line)) {
      line = label_of(loaded.pile_names.at(std::stoul(match[1]) - 1)) + "\t" + match[2].str();
    } else if (std::regex_match(line, match, quality_line)) {
      const std::string& name = loaded.parameters.at(std::stoul(match[1]) - 1).name;
      line = "Meta Requerida " + name + "\t" + match[2].str() + "\t Meta Obtida " + name + "\t" +
             match[3].str();
    }
    named += line + "\n";
  }
  return named;
}

// One edition paired with the instance file that states the same problem, and the seeds at which
// the two must print alike.
struct edition_case {
  const char* name;
  const edition_profile* profile;
  const std::string* file;
  // Each number serves twice: as the clock second at which the session starts and as the value
  // given to --seed.
  std::vector<std::uint32_t> seeds;
};

class tolvane_anneal_of_an_edition : public ::testing::TestWithParam<edition_case> {};

// The session is rewritten into the command's wording first, then looked for right after the
// verdict. What the command adds beyond it is pinned at both ends: the parameters' situation must
// come next and the seed must be the last line.
TEST_P(tolvane_anneal_of_an_edition, repeats_its_session_at_the_clock_second_of_the_seed) {
  const edition_case& edition = GetParam();
  const loaded_instance loaded = load_instance(*edition.file);
  for (const std::uint32_t seed : edition.seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string expected = edition_session(*edition.profile, seed, loaded);
    const command_output result = run({"anneal", *edition.file, "--seed", std::to_string(seed)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The verdict leads; after it, the session's own bytes.
    const verdict_and_rest text = split_verdict(result.out);
    // Fatal, as the comparisons below mean nothing without a recognised verdict; the whole output
    // is shown to tell which opening was printed.
    ASSERT_FALSE(text.line.empty()) << result.out;
    ASSERT_TRUE(text.rest.starts_with(expected)) << "expected:\n"
                                                 << expected << "\nfound:\n"
                                                 << text.rest;
    // Taken only after the prefix was confirmed, so it is exactly what the command prints beyond
    // the session.
    const std::string rest = text.rest.substr(expected.size());
    EXPECT_TRUE(rest.starts_with("\nSituacao dos parametros:\n")) << rest;
    EXPECT_TRUE(rest.ends_with("\nSemente = " + std::to_string(seed) + "\n")) << rest;
  }
}

// The band seeds include both ends of what --seed accepts, 0 and 4294967295 (2^32 - 1). A seed
// that lost its top bit or was read as signed on one of the two paths would show up as a different
// run.
INSTANTIATE_TEST_SUITE_P(
    editions, tolvane_anneal_of_an_edition,
    ::testing::Values(
        edition_case{"band", &band_edition, &band_file, {0, 1, 5, 1700000000, 4294967295U}},
        edition_case{"target", &target_edition, &target_file, {1, 2, 1700000000}}),
    fixtures::case_name());

// Ties the two ways of running the command together: equal bytes on standard output for the same
// arguments. It supports reading the many in-process results in this file as what the program
// prints.
TEST(tolvane_anneal, the_executable_prints_what_the_command_does) {
  const command_output in_process = run({"anneal", band_file, "--seed", "5"});
  const testing::program_run real = run_executable({"anneal", band_file, "--seed", "5"});
  EXPECT_EQ(real.exit_status, 0);
  EXPECT_EQ(real.output, in_process.out);
  EXPECT_EQ(real.errors, "");
}

// A file shows the first edition's progress lines only when it asks for them
// (report_progress = true, as instances/target/ does) or the command line does (--trace).
TEST(tolvane_anneal, shows_the_progress_lines_only_when_asked) {
  const scratch_folder folder;
  const std::string sources = TOLVANE_SOURCE_DIR "/instances/target/";
  // The plan is written to a scratch folder, away from its tables, so it names the target's piles
  // and requirements by their full paths. With the same data, numbers and seed, the outputs can
  // differ by the progress lines alone.
  const std::string plan =
      "model = \"target\"\nlot_mass = 50\nrequested_quantity = 6130\n"
      "demand_weight = 10000\npiles = \"" +
      sources +
      "piles.csv\"\n"
      "requirements = \"" +
      sources +
      "requirements.csv\"\n"
      // The target edition's search, but for its two switches.
      "[search]\nprobe_trials = 500\nstart_temperature = 10.0\nheating_factor = 2.0\n"
      "acceptance_ratio = 0.9\ntrials_per_temperature = 5000\nfinal_temperature = 0.001\n"
      "cooling_factor = 0.98\n";
  const std::string quiet = folder.write("quiet.toml", plan).string();
  // Counts occurrences anywhere in the text, moving on one character past each hit so that the
  // search always advances. A search that returns npos ends the loop, giving 0 for the silent run.
  const auto progress_lines = [](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("fo_star = "); at != std::string::npos;
         at = text.find("fo_star = ", at + 1)) {
      ++count;
    }
    return count;
  };
  const command_output asked_by_the_file = run({"anneal", target_file, "--seed", "7"});
  const command_output silent = run({"anneal", quiet, "--seed", "7"});
  const command_output asked_by_the_line = run({"anneal", quiet, "--seed", "7", "--trace"});
  ASSERT_EQ(asked_by_the_file.status, 0);
  ASSERT_EQ(silent.status, 0);
  ASSERT_EQ(asked_by_the_line.status, 0);
  EXPECT_GT(progress_lines(asked_by_the_file.out), 0U);
  EXPECT_EQ(progress_lines(silent.out), 0U);
  // The same run, the same lines: --trace adds exactly what the file's switch shows.
  EXPECT_EQ(asked_by_the_line.out, asked_by_the_file.out);
  // Takes the progress lines out of the noisy output and expects the silent one. This shows that
  // the switch adds lines and changes nothing else: not the search, the blend or the other lines.
  std::string without_lines;
  std::istringstream lines(asked_by_the_file.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("fo_star = ")) {
      without_lines += line + "\n";
    }
  }
  EXPECT_EQ(silent.out, without_lines);
}

// --- Several runs ------------------------------------------------------------------------

json without_times(json result) {
  // Works on its own copy, so the caller keeps the times. The date, the total time and the time of
  // each run are what may differ between two equal commands; the rest is compared whole. Meant for
  // results that hold runs: on one without them, operator[] would add an empty "runs" entry.
  result.erase("date");
  result.erase("time_s");
  for (json& run : result["runs"]) {
    run.erase("time_s");
  }
  return result;
}

TEST(tolvane_anneal, runs_depend_on_their_seeds_alone) {
  const std::vector<std::string> eight_runs = {"anneal", band_file, "--seed", "100", "--runs", "8"};
  // Adds options to a copy of the common arguments, so the variants differ in their thread count
  // and output form alone.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = eight_runs;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run(arguments);
  };
  const command_output one_thread = with({"--jobs", "1", "--json"});
  const command_output eight_threads = with({"--jobs", "8", "--json"});
  ASSERT_EQ(one_thread.status, 0) << one_thread.err;
  ASSERT_EQ(eight_threads.status, 0) << eight_threads.err;
  const json serial = json::parse(one_thread.out);
  // The whole results are compared, times aside, so the order of the runs must not follow the
  // order in which threads finish.
  EXPECT_EQ(without_times(serial), without_times(json::parse(eight_threads.out)));
  const std::string text = with({"--jobs", "1"}).out;
  EXPECT_EQ(text, with({"--jobs", "8"}).out);

  // Each run is the single run of its seed; the best is the lowest fo, then the lowest seed.
  const json& runs = serial["runs"];
  ASSERT_EQ(runs.size(), 8U);
  // An index from 0 into the runs. The text counts from 1, which is why the lines expected below
  // use i + 1 and best + 1.
  const std::size_t best = serial["best_run"];
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string seed = std::to_string(100 + i);
    SCOPED_TRACE("seed " + seed);
    EXPECT_EQ(serial["seeds"][i], 100 + i);
    // A result of one run has that run as its best, so its fo and its trials can be read from the
    // top level and compared with the entry of the same seed among the eight.
    const json alone = json::parse(run({"anneal", band_file, "--seed", seed, "--json"}).out);
    EXPECT_EQ(runs[i]["seed"], alone["runs"][0]["seed"]);
    EXPECT_EQ(runs[i]["fo"], alone["fo"]);
    EXPECT_EQ(runs[i]["initial_temperature"], alone["runs"][0]["initial_temperature"]);
    EXPECT_EQ(runs[i]["trials"], alone["trials"]);
    // Checked against each run: the best is lower, or equal and not later. With fo values 5, 3 and
    // 3 the best must be index 1: 3 < 5 settles index 0, and the tie with index 2 holds since 1 <=
    // 2. Seeds rise with the index, so this is the lowest seed among ties.
    EXPECT_TRUE(runs[best]["fo"] < runs[i]["fo"] ||
                (runs[best]["fo"] == runs[i]["fo"] && best <= i));
    EXPECT_NE(text.find("Execucao " + std::to_string(i + 1) + "\t semente = " + seed +
                        "\t Temperatura Inicial = " +
                        printed(runs[i]["initial_temperature"].get<double>()) +
                        "\t fo = " + printed(runs[i]["fo"].get<double>()) + "\n"),
              std::string::npos);
  }
  // The verdict of the best blend, the line per run, then the best run as its seed alone prints
  // it after its own verdict, then the seeds.
  const std::string best_seed = std::to_string(100 + best);
  // Marks where the list of runs ends and the best run's own text begins; the position is used
  // below to compare everything after it.
  const std::string heading =
      "Melhor execucao = " + std::to_string(best + 1) + "\t semente = " + best_seed + "\n\n";
  const std::size_t at = text.find(heading);
  ASSERT_NE(at, std::string::npos) << text;
  // The best seed is run again by itself. Its verdict must open the text of the eight runs, and
  // its remaining lines must close it, so the two parts are needed separately.
  const verdict_and_rest led = split_verdict(run({"anneal", band_file, "--seed", best_seed}).out);
  ASSERT_FALSE(led.line.empty());
  EXPECT_TRUE(text.starts_with(led.line + "\n\nExecucao 1\t")) << text;
  std::string alone = led.rest;
  const std::string last_line = "\nSemente = " + best_seed + "\n";
  ASSERT_TRUE(alone.ends_with(last_line));
  // A single run ends with its one seed, several runs with their range and the best. That last
  // line is cut off here and the range's line is appended in the comparison.
  alone.resize(alone.size() - last_line.size());
  EXPECT_EQ(text.substr(at + heading.size()),
            alone + "\nSementes = 100 a 107\t melhor = " + best_seed + "\n");
}

// A file that leaves the search to the program: the made-up mine, whose runs the budget lays
// out before they start. The same command gives the same runs whatever the threads, the
// default is a budget of 0.5 s, and the best run is the single run of its seed.
TEST(tolvane_anneal, lays_a_budget_out_before_the_runs) {
  const std::string mine = TOLVANE_SOURCE_DIR "/instances/mina-exemplo/plan.toml";
  // Runs the made-up mine with further options and returns its JSON without times. The status
  // check is an EXPECT because the lambda returns a value; if the output is no JSON, the parser
  // throws and gtest reports the test as failed.
  const auto json_of = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"anneal", mine, "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const command_output output = run(arguments);
    EXPECT_EQ(output.status, 0) << output.err;
    return without_times(json::parse(output.out));
  };
  // A limit in seconds could easily make results depend on the machine's load. Equal results on
  // one and on three threads show that the work was fixed beforehand and not cut off when time ran
  // out.
  const json one_thread = json_of({"--time-limit", "0.02", "--jobs", "1"});
  EXPECT_EQ(one_thread, json_of({"--time-limit", "0.02", "--jobs", "3"}));
  const json& runs = one_thread["runs"];
  ASSERT_GE(runs.size(), 2U);
  const std::size_t best = one_thread["best_run"];
  // The same limit must be given again, because it decides how long the schedule is; with another
  // one, the same seed would follow a different run and find another blend.
  const json alone = json_of({"--time-limit", "0.02", "--runs", "1", "--seed",
                              std::to_string(one_thread["seeds"][best].get<std::uint32_t>())});
  EXPECT_EQ(alone["blend"], one_thread["blend"]);
  EXPECT_EQ(alone["fo"], one_thread["fo"]);

  // A longer budget runs longer schedules of the same fitted settings.
  const json longer = json_of({"--time-limit", "0.08"});
  // Four times the budget has to show up as more trials in total and more at each temperature,
  // while the final temperature stays. The budget thus lengthens the levels without moving where
  // the cooling stops.
  EXPECT_GT(longer["trials"].get<std::int64_t>(), one_thread["trials"].get<std::int64_t>());
  EXPECT_EQ(longer["settings"]["search"]["final_temperature"],
            one_thread["settings"]["search"]["final_temperature"]);
  EXPECT_GT(longer["settings"]["search"]["trials_per_temperature"].get<std::int64_t>(),
            one_thread["settings"]["search"]["trials_per_temperature"].get<std::int64_t>());
  // The default is compared by its total of trials, which a different budget would change.
  EXPECT_EQ(json_of({})["trials"], json_of({"--time-limit", "0.5"})["trials"]);

  // A file that states the whole schedule keeps one run, and a budget buys whole runs of it.
  const command_output edition = run({"anneal", band_file, "--seed", "1", "--json"});
  const command_output budget =
      run({"anneal", band_file, "--seed", "1", "--json", "--time-limit", "0.1"});
  ASSERT_EQ(edition.status, 0);
  ASSERT_EQ(budget.status, 0);
  EXPECT_EQ(json::parse(edition.out)["runs"].size(), 1U);
  const json runs_of_the_edition = json::parse(budget.out);
  EXPECT_GT(runs_of_the_edition["runs"].size(), 1U);
  EXPECT_EQ(runs_of_the_edition["settings"]["search"],
            json::parse(edition.out)["settings"]["search"]);

  // The limits model's budget buys runs of its own defaults, the same on any threads.
  const std::string limits = TOLVANE_SOURCE_DIR "/instances/limites-exemplo/plan.toml";
  // Takes the thread count as text because it goes straight into the arguments. The budget is the
  // same in both calls, so one and four threads must give equal results.
  const auto limits_json = [&](const std::string& jobs) {
    const command_output output =
        run({"anneal", limits, "--json", "--time-limit", "0.05", "--jobs", jobs});
    EXPECT_EQ(output.status, 0) << output.err;
    return without_times(json::parse(output.out));
  };
  const json limits_runs = limits_json("1");
  EXPECT_GT(limits_runs["runs"].size(), 1U);
  EXPECT_EQ(limits_runs, limits_json("4"));
}

// --- Given blends ------------------------------------------------------------------------

TEST(tolvane_evaluate, reports_the_worked_blends_as_the_editions_evaluate_them) {
  // A blend, the built-in problem it belongs to, the file stating that problem, and what the text
  // result must hold. The file and the objective are references, so they must name objects that
  // outlive the table.
  struct blend_case {
    const char* name;
    const std::string& file;
    const blend_objective& objective;
    std::vector<std::int32_t> blend;
    // Null where no value was worked out; the command's fo is then compared with the built-in
    // evaluation alone.
    const char* fo;  // as worked out beside the editions, where it is
    // Pieces of the parameters' lines from the obtained value on. They are looked for anywhere in
    // the output, so a case may list a few parameters and leave the others out.
    std::vector<const char*> status_lines;
  };
  // In the band model the deviation is the signed distance to the limit missed and zero inside the
  // band: 8.678688 against a maximum of 8.5 gives +0.178688, and 68.846886 within 68.5 to 70 gives
  // +0.000000. In the target model it is the signed distance to the target itself, so 68.800003
  // against 68.5 gives +0.300003.
  const blend_case cases[] = {
      {"band proven best",
       band_file,
       band_objective,
       {40, 0, 0, 20, 32, 30},
       "19764.769531",
       {"= 68.846886\t faixa 68.500000 a 70.000000\t desvio = +0.000000\t dentro",
        "= 8.678688\t faixa 0.000000 a 8.500000\t desvio = +0.178688\t acima"}},
      {"band every pile full",
       band_file,
       band_objective,
       {40, 40, 30, 20, 40, 30},
       nullptr,
       {"= 68.910995\t faixa 68.500000 a 70.000000\t desvio = +0.000000\t dentro",
        "= 8.900000\t faixa 0.000000 a 8.500000\t desvio = +0.400000\t acima"}},
      {"band no lots",
       band_file,
       band_objective,
       {0, 0, 0, 0, 0, 0},
       nullptr,
       {"= 0.000000\t faixa 68.500000 a 70.000000\t desvio = -68.500000\t abaixo",
        "= 0.000000\t faixa 0.000000 a 0.000000\t desvio = +0.000000\t dentro"}},
      {"target one lot of pile 1",
       target_file,
       target_objective,
       {1, 0, 0, 0, 0, 0},
       nullptr,
       {"= 68.800003\t meta 68.500000\t desvio = +0.300003\t acima",
        "= 0.000000\t meta 0.000000\t desvio = +0.000000\t no alvo",
        "= 0.037000\t meta 0.050000\t desvio = -0.013000\t abaixo"}},
  };
  for (const blend_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Joins the counts as --blend takes them, with commas and no spaces: "40,0,0,20,32,30". The
    // comma goes before each count but the first.
    std::string lots;
    for (const std::int32_t n : c.blend) {
      lots += (lots.empty() ? "" : ",") + std::to_string(n);
    }
    const command_output result = run({"evaluate", c.file, "--blend", lots});
    ASSERT_EQ(result.status, 0) << result.err;
    // The fo of the built-in problem, which the instance file holds value for value.
    blend_instance builtin = build_instance(c.objective);
    // Three values meet here: the evaluation of the built-in problem, the worked text where there
    // is one, and the command's output below. A slip in the instance file would separate the last
    // from the first.
    const std::string fo = printed(evaluate_blend(builtin, c.blend));
    // The fo is already text, so the instance can go before the checks. A fatal assertion placed
    // between building and freeing it would return from the test and skip this call.
    free_instance(builtin);
    if (c.fo != nullptr) {
      EXPECT_EQ(fo, c.fo);
    }
    EXPECT_NE(result.out.find("\nSolucao informada:\nFuncao objetivo = " + fo + "\n"),
              std::string::npos)
        << result.out;
    for (const char* line : c.status_lines) {
      EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
  }
}

// --- JSON --------------------------------------------------------------------------------

// The value of the line "<prefix><value>" followed by a tab, space or line break.
std::string value_after(const std::string& text, const std::string& prefix) {
  // Takes the last occurrence, so a prefix that also appears earlier in the output is read where
  // it was printed last. From "fo = 3.5\n" and the prefix "fo = " it returns "3.5".
  const std::size_t at = text.rfind(prefix);
  if (at == std::string::npos) {
    // An absent prefix gives an empty string, which equals no printed number, so the caller's
    // comparison fails and names the missing value.
    return {};
  }
  const std::size_t begin = at + prefix.size();
  // With no separator after the value, find_first_of returns npos; the count is then far too large
  // and substr cuts it at the end of the text.
  return text.substr(begin, text.find_first_of("\t \n", begin) - begin);
}

// The same command runs twice with one seed, once as text and once as JSON. Each number of the
// JSON is printed as the text prints it and compared with the value found there, so a field filled
// from the wrong place shows up.
TEST(tolvane_json, holds_the_numbers_the_text_prints) {
  for (const std::string& file : {band_file, target_file}) {
    SCOPED_TRACE(file);
    const command_output text = run({"anneal", file, "--seed", "7"});
    const command_output object = run({"anneal", file, "--seed", "7", "--json"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(object.status, 0) << object.err;
    const json result = json::parse(object.out);
    for (const char* field :
         {"format", "version", "command", "instance", "settings", "date", "blend", "quality", "fo",
          "mass", "seeds", "best_run", "runs", "levels", "trials", "exact_evaluations", "time_s"}) {
      EXPECT_TRUE(result.contains(field)) << field;
    }
    EXPECT_EQ(result["format"], "tolvane-result");
    EXPECT_EQ(result["version"], 1);
    EXPECT_EQ(result["command"], "anneal");
    EXPECT_EQ(result["seeds"], json::array({7}));
    EXPECT_EQ(result["runs"][0]["seed"], 7);
    EXPECT_TRUE(std::regex_match(result["date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    const double fo = result["fo"];
    EXPECT_EQ(printed(fo), value_after(text.out, "Melhor fo encontrada = "));
    // Narrowing to float and widening again changes nothing if the JSON holds the float's exact
    // value. A rounded decimal would fail: 0.1 as a double does not survive the trip, because the
    // nearest float is a little above it.
    EXPECT_EQ(fo, static_cast<double>(static_cast<float>(fo))) << "a float widened";
    EXPECT_EQ(printed(result["runs"][0]["initial_temperature"].get<double>()),
              value_after(text.out, "Temperatura Inicial = "));
    EXPECT_EQ(std::to_string(result["mass"]["produced"].get<int>()),
              value_after(text.out, "Quantidade produzida = "));
    EXPECT_EQ(std::to_string(result["mass"]["requested"].get<int>()),
              value_after(text.out, "Quantidade Requisitada = "));
    // The requested mass is given once, in mass.requested.
    EXPECT_FALSE(result["settings"].contains("requested_quantity"));
    // The pile's line is found by its label, and what is left must be the capacity less the lots
    // taken.
    for (const json& pile : result["blend"]) {
      const std::string name = pile["pile"];
      EXPECT_EQ(std::to_string(pile["lots"].get<int>()),
                value_after(text.out, label_of(name) + "\t = "));
      EXPECT_EQ(pile["left"], pile["capacity"].get<int>() - pile["lots"].get<int>());
    }
    for (const json& row : result["quality"]) {
      const std::string name = row["parameter"];
      EXPECT_EQ(printed(row["obtained"].get<double>()),
                value_after(text.out, "Meta Obtida " + name + "\t = "));
      char status[96];
      // "%+f" writes a sign even before zero, so a parameter inside its band is looked for as
      // "+0.000000". The tab and the line break in the format tie the deviation to its status at
      // the end of one line.
      std::snprintf(status, sizeof status, "desvio = %+f\t %s\n", row["deviation"].get<double>(),
                    row["status"].get<std::string>().c_str());
      EXPECT_NE(text.out.find(status), std::string::npos) << status;
    }

    // The trace of the run: one point per level, cooling, ending at the best blend's fo.
    const json& levels = result["levels"];
    // Fatal, because back() on an empty array is undefined.
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back()["best_fo"], result["fo"]);
    // Starts at the second level, as each is compared with the one before. The temperature must
    // fall strictly, while the best fo may stay the same through a level that found nothing
    // better.
    for (std::size_t i = 1; i < levels.size(); ++i) {
      EXPECT_LT(levels[i]["temperature"], levels[i - 1]["temperature"]);
      EXPECT_LE(levels[i]["best_fo"], levels[i - 1]["best_fo"]);
    }
    EXPECT_EQ(result["trials"], result["runs"][0]["trials"]);
    EXPECT_GT(result["exact_evaluations"], 0);
  }
}

// A blend short of the request by more than one lot is told, in the text and in the JSON; a
// shortfall of one lot or less is the rounding to whole lots of 50 t.
TEST(tolvane_evaluate, warns_of_a_blend_short_of_the_request_by_more_than_a_lot) {
  // Lots weigh 50 t and the request is 6100 t, or 122 lots. The first blend has exactly 122; 121
  // lots make 6050, short by one lot and not warned of; 120 make 6000, short by 100 and warned of.
  // The full stock of 200 lots exceeds the request.
  struct shortfall_case {
    const char* blend;
    int produced;
    bool warned;
  };
  for (const shortfall_case& c :
       {shortfall_case{"40,0,0,20,32,30", 6100, false},
        shortfall_case{"40,0,0,20,32,29", 6050, false},
        shortfall_case{"40,0,0,20,32,28", 6000, true}, shortfall_case{"0,0,0,0,0,1", 50, true},
        shortfall_case{"40,40,30,20,40,30", 10000, false}}) {
    SCOPED_TRACE(c.blend);
    const command_output text = run({"evaluate", band_file, "--blend", c.blend});
    const command_output object = run({"evaluate", band_file, "--blend", c.blend, "--json"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(object.status, 0) << object.err;
    // Built for the cases without a warning too, where the output must not end with it.
    const std::string warning = "\nAviso: a mistura tem " + std::to_string(c.produced) + " t, " +
                                std::to_string(6100 - c.produced) +
                                " t abaixo da quantidade requisitada (6100 t)\n";
    EXPECT_EQ(text.out.ends_with(warning), c.warned) << text.out;
    // A second look for the word alone: the check above would miss a warning printed with other
    // numbers or in another place.
    EXPECT_EQ(text.out.find("Aviso:") != std::string::npos, c.warned) << text.out;
    const json mass = json::parse(object.out)["mass"];
    // Clamped at zero, as a blend above the request is not short: 6100 - 10000 counts as 0.
    EXPECT_EQ(mass["short"], std::max(6100 - c.produced, 0));
    EXPECT_EQ(mass["under_delivered"], c.warned);
  }
}

TEST(tolvane_json, of_a_given_blend_holds_no_run) {
  const command_output object =
      run({"evaluate", band_file, "--blend", "40,0,0,20,32,30", "--json"});
  ASSERT_EQ(object.status, 0) << object.err;
  const json result = json::parse(object.out);
  EXPECT_EQ(result["command"], "evaluate");
  EXPECT_EQ(printed(result["fo"].get<double>()), "19764.769531");
  // The whole object is compared, so a field added or dropped is noticed. The counts add up as 40
  // + 20 + 32 + 30 = 122 lots, times 50 t.
  EXPECT_EQ(result["mass"], (json{{"lots", 122},
                                  {"produced", 6100},
                                  {"requested", 6100},
                                  {"short", 0},
                                  {"under_delivered", false}}));
  EXPECT_EQ(result["quality"][6]["status"], "acima");
  // These describe a search, and evaluating a given blend makes none. They must be absent, not
  // present with null or zero.
  for (const char* field : {"seeds", "best_run", "runs", "levels", "trials", "exact_evaluations"}) {
    EXPECT_FALSE(result.contains(field)) << field;
  }
}

// The object itself holds valid UTF-8, whichever program writes it out: the path as given and
// the name taken from its stem have each ill-formed sequence as U+FFFD.
TEST(tolvane_json, holds_a_path_of_any_bytes_as_valid_utf8) {
  const scratch_folder folder;
  write_small_mine(folder);
  // The bytes FF and FE cannot occur in UTF-8, so neither the folder nor the plan below has a
  // well-formed name. The tables are copied in beside the plan because it looks for them there.
  const fs::path bad = folder.path / "bad\xff";
  fs::create_directory(bad);
  for (const char* file : {"piles.csv", "requirements.csv"}) {
    fs::copy_file(folder.path / file, bad / file);
  }
  fs::copy_file(folder.path / "plan.toml", bad / "plan\xfe.toml");
  const loaded_instance loaded = load_instance(bad / "plan\xfe.toml");
  const std::vector<std::int32_t> blend = {2, 3, 0};
  // Built by hand to reach result_json directly, without the command in between. It holds the
  // loaded instance by pointer, so that object must outlive the result.
  const command_result result{
      "evaluate",
      &loaded,
      summarize_blend(loaded, blend, evaluate_blend(loaded.instance, blend)),
      "2026-12-24T01:02:03Z",
      nullptr,
      0.0};
  const json object = result_json(result);
  EXPECT_NO_THROW((void)object.dump());  // a strict dump throws on ill-formed UTF-8
  // Each bad byte becomes one U+FFFD, whose UTF-8 form is EF BF BD, and the rest of the path is
  // unchanged. This is what the JSON says, not a path that can be opened: the folder on disk keeps
  // its original bytes.
  EXPECT_EQ(object["instance"]["file"],
            (folder.path / "bad\xEF\xBF\xBD" / "plan\xEF\xBF\xBD.toml").string());
  EXPECT_EQ(object["instance"]["name"], "plan\xEF\xBF\xBD");
}

// --- The verdict -------------------------------------------------------------------------

// A band mine of one-pile blends whose averages lie where each verdict case needs them: A low
// in Fe, B inside, C high in SiO2, D both, E on both limits.
void write_verdict_mine(const scratch_folder& folder) {
  // Lots weigh 10 and the request is 10, so a blend of a single lot also delivers the quantity,
  // and the verdict cases differ by their qualities.
  folder.write("plan.toml",
               "model = \"band\"\nlot_mass = 10\nrequested_quantity = 10\ndemand_weight = 1\n");
  folder.write("piles.csv",
               "pile,capacity,Fe,SiO2\n"
               "A,10,57,5\n"
               "B,10,58,5.5\n"
               "C,10,58,6.5\n"
               "D,10,57,6.5\n"
               "E,10,57.5,6\n");
  // Fe must lie from 57.5 to 59 and SiO2 from 4.5 to 6. Pile A misses the first with 57, C the
  // second with 6.5, and E has exactly 57.5 and 6, which shows that the limits belong to the band.
  folder.write("requirements.csv",
               "parameter,unit,min,max\n"
               "Fe,%,57.5,59\n"
               "SiO2,%,4.5,6\n");
}

// Reads a file as raw bytes, so carriage returns and a byte order mark survive for the checks. A
// file that cannot be opened gives an empty string, which then fails the caller's comparison.
std::string text_of(const fs::path& file) {
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

// Splits at each comma and knows nothing of quotes, so it suits just the comma tables of the
// verdict cases, whose fields need none.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, ',');) {
    fields.push_back(cell);
  }
  // getline yields no field after a final comma, so it is added here. "atendida,,,,,," has six
  // commas: the loop finds six fields and this makes the seventh.
  if (line.ends_with(',')) {
    fields.emplace_back();
  }
  return fields;
}

// A missed limit reduced to what each output gives in its own form: the parameter's name and the
// side. The JSON and the CSV are both turned into lists of these and compared with the same
// expectation.
struct missed {
  std::string parameter;
  std::string side;
  bool operator==(const missed&) const = default;
};

// Every output leads with the verdict of the same blend: the text's first line, the JSON's
// "verdict", verdict.csv and the page's banner above everything else.
TEST(tolvane_verdict, leads_every_output_with_the_limits_the_blend_misses) {
  struct verdict_case {
    const char* name;
    bool band;  // the verdict mine, else the target instance
    const char* blend;
    std::string text;
    // Held as JSON because it has three states: true, false, and null for the target model, which
    // has no limits to meet.
    json in_specification;
    std::vector<missed> misses;
  };
  const std::string missed_line = "Especificacao nao atendida: ";
  // The averages are weighted by lots. "2,1,0,0,0" mixes two lots at 57 with one at 58: 172 / 3 =
  // 57.333332 as a float, below 57.5, while its SiO2 of 15.5 / 3 is inside the band. Several
  // misses are listed in the order of the parameters.
  const verdict_case cases[] = {
      {"compliant", true, "0,1,0,0,0", "Especificacao atendida", true, {}},
      {"averages on the limits", true, "0,0,0,0,1", "Especificacao atendida", true, {}},
      {"one miss below",
       true,
       "1,0,0,0,0",
       missed_line + "Fe 57 abaixo do minimo 57.5",
       false,
       {{"Fe", "min"}}},
      {"one miss above",
       true,
       "0,0,1,0,0",
       missed_line + "SiO2 6.5 acima do maximo 6",
       false,
       {{"SiO2", "max"}}},
      {"several misses",
       true,
       "0,0,0,1,0",
       missed_line + "Fe 57 abaixo do minimo 57.5; SiO2 6.5 acima do maximo 6",
       false,
       {{"Fe", "min"}, {"SiO2", "max"}}},
      {"an average of several piles",
       true,
       "2,1,0,0,0",
       missed_line + "Fe 57.333332 abaixo do minimo 57.5",
       false,
       {{"Fe", "min"}}},
      {"the target model",
       false,
       "1,0,0,0,0,0",
       "Sem limites: o modelo target mede a distancia dos alvos",
       nullptr,
       {}},
  };
  // One folder serves all the cases, and each overwrites the tables and the page of the one
  // before. The status is asserted after the command so that a failed run is not judged by files
  // left from an earlier case.
  const scratch_folder folder;
  write_verdict_mine(folder);
  const std::string mine = (folder.path / "plan.toml").string();
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& file = c.band ? mine : target_file;
    const command_output text = run({"evaluate", file, "--blend", c.blend});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(text.out.starts_with(c.text + "\n\nPilha ")) << text.out;

    const fs::path tables = folder.path / "tables";
    const fs::path page = folder.path / "page.html";
    // One command writes the JSON, the tables and the page, so the checks below compare views of a
    // single evaluation.
    const command_output object = run({"evaluate", file, "--blend", c.blend, "--json", "--csv",
                                       tables.string(), "--report", page.string()});
    ASSERT_EQ(object.status, 0) << object.err;
    const json verdict = json::parse(object.out)["verdict"];
    EXPECT_EQ(verdict["text"], c.text);
    EXPECT_EQ(verdict["in_specification"], c.in_specification);
    EXPECT_EQ(verdict["mass"], nullptr);
    std::vector<missed> misses;
    for (const json& miss : verdict["misses"]) {
      misses.push_back({miss["parameter"], miss["side"]});
      const double by = miss["by"];
      EXPECT_GT(by, 0.0);
      // The band model's deviation: the difference formed in double, stored as a float.
      const double exact = miss["obtained"].get<double>() - miss["limit"].get<double>();
      EXPECT_EQ(by, static_cast<double>(static_cast<float>(std::abs(exact))));
    }
    EXPECT_EQ(misses, c.misses);

    // The table has a heading, then one row per missed limit; a verdict without misses still has
    // one row, its word followed by six empty fields.
    std::istringstream rows(text_of(tables / "verdict.csv"));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "verdict,of,parameter,obtained,side,limit,by");
    // Null is asked about first, because reading a null as a bool throws.
    const char* word = c.in_specification.is_null()
                           ? "sem limites"
                           : (c.in_specification.get<bool>() ? "atendida" : "nao atendida");
    std::vector<missed> rows_missed;
    for (std::size_t row = 0; std::getline(rows, line); ++row) {
      const std::vector<std::string> fields = fields_of(line);
      // Fatal, as the fields are indexed from here on and a short row would be read past its end.
      ASSERT_EQ(fields.size(), 7U) << line;
      EXPECT_EQ(fields[0], word);
      if (!fields[2].empty()) {
        EXPECT_EQ(fields[1], "parameter");
        rows_missed.push_back({fields[2], fields[4]});
      } else {
        EXPECT_EQ(line, std::string(word) + ",,,,,,") << "only a verdict without misses";
      }
    }
    EXPECT_EQ(rows_missed, c.misses);

    const std::string html = text_of(page);
    // The verdict texts of these cases hold no character that HTML escapes, so they can be looked
    // for as they are.
    const std::string banner = "id=\"veredito\" role=\"status\"><bdi>" + c.text + "</bdi></div>";
    const std::string kind =
        c.in_specification.is_null() ? "none" : (c.in_specification.get<bool>() ? "met" : "missed");
    const std::size_t at = html.find("<div class=\"verdict " + kind + "\" " + banner);
    ASSERT_NE(at, std::string::npos) << html.substr(0, 4000);
    EXPECT_LT(at, html.find("<header>"));
    // "<body>" is six characters long, so the banner must begin right where the tag ends, with
    // nothing between them, not even a line break.
    EXPECT_EQ(html.find("<body>") + 6, at) << "the banner comes first";
  }
}

// The optimum is judged as the blend it returns: the same verdict `evaluate` gives that blend.
TEST(tolvane_verdict, of_the_optimum_is_that_of_its_blend) {
  const command_output text = run({"optimum", band_file});
  const command_output object = run({"optimum", band_file, "--json"});
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(object.status, 0) << object.err;
  const json result = json::parse(object.out);
  // Turns the optimum's blend back into an argument, in the order the JSON lists the piles, so
  // that `evaluate` can judge the same lots.
  std::string lots;
  for (const json& pile : result["blend"]) {
    lots += (lots.empty() ? "" : ",") + std::to_string(pile["lots"].get<int>());
  }
  const json evaluated =
      json::parse(run({"evaluate", band_file, "--blend", lots, "--json"}).out)["verdict"];
  EXPECT_EQ(result["verdict"], evaluated);
  EXPECT_TRUE(text.out.starts_with(evaluated["text"].get<std::string>() + "\n\nPilha "))
      << text.out;
}

// The limits model fills the same record from its own evaluation, the mass window too, and the
// outputs print it as they print the band model's: its doubles in their shortest text.
TEST(tolvane_verdict, is_filled_by_the_limits_model_from_its_evaluation) {
  // The qualities are laid out pile by pile: the first pile has Fe 60 and H2O 10, the second Fe 64
  // and H2O 5. One lot of each gives (60 + 64) / 2 = 62 and (10 + 5) / 2 = 7.5, so Fe sits on its
  // minimum of 62 and H2O is 0.5 above its maximum of 7.
  limits_instance instance;
  instance.pile_count = 2;
  instance.parameter_count = 2;
  instance.quality = {60.0, 10.0, 64.0, 5.0};
  instance.capacity = {5, 5};
  instance.min_take = {0, 0};
  instance.max_take = {5, 5};
  instance.cost = {0.0, 0.0};
  instance.parameters = {limits_parameter{}, limits_parameter{}};
  instance.parameters[0].min = 62.0;  // Fe 62 on the limit: inside
  instance.parameters[1].max = 7.0;   // H2O 7.5
  instance.lot_mass = 10;
  instance.requested_quantity = 30;
  instance.min_quantity = 25;  // 20 t
  const std::vector<std::string> names = {"Fe", "H2O"};
  const std::vector<std::int64_t> blend{1, 1};
  // Two lots of 10 make 20 t against a minimum of 25, so the mass is missed by 5. It is kept apart
  // from the parameters' misses and yet is enough to put the blend out of specification.
  const verdict judged = verdict_of_limits(instance, evaluate_limits(instance, blend), names);
  EXPECT_FALSE(judged.in_specification());
  ASSERT_EQ(judged.misses.size(), 1U);
  EXPECT_EQ(judged.misses[0].parameter, "H2O");
  EXPECT_EQ(judged.misses[0].side, limit_side::above_max);
  EXPECT_EQ(judged.misses[0].by, 0.5);
  ASSERT_TRUE(judged.mass);
  EXPECT_EQ(judged.mass->side, limit_side::below_min);
  EXPECT_EQ(judged.mass->by, 5.0);
  EXPECT_EQ(verdict_text(judged),
            "Especificacao nao atendida: H2O 7.5 acima do maximo 7; massa 20 t abaixo do minimo "
            "25 t");
  EXPECT_EQ(verdict_text(judged, ','),
            "Especificacao nao atendida: H2O 7,5 acima do maximo 7; massa 20 t abaixo do minimo "
            "25 t");
  // The mass takes a row of the same table, with "mass" in the second column and no parameter
  // name. Numbers use the decimal comma here, while the words min and max stay the same in each
  // dialect.
  EXPECT_EQ(verdict_csv(judged, csv_dialect{';', ',', false, false}),
            "verdict;of;parameter;obtained;side;limit;by\n"
            "nao atendida;parameter;H2O;7,5;max;7;0,5\n"
            "nao atendida;mass;;20;min;25;5\n");
  const json object = verdict_json(judged);
  EXPECT_EQ(object["in_specification"], false);
  EXPECT_EQ(object["mass"],
            (json{{"obtained", 20.0}, {"side", "min"}, {"limit", 25.0}, {"by", 5.0}}));

  // Raising the maximum to 8 takes in the 7.5, and the window becomes 20 to 40 with the 20 t on
  // its lower end. The request of 30 is still not reached: the verdict looks at the window, not at
  // the request.
  instance.parameters[1].max = 8.0;
  instance.max_quantity = 40;
  instance.min_quantity = 20;  // the window's ends are inside it
  const verdict met = verdict_of_limits(instance, evaluate_limits(instance, blend), names);
  EXPECT_TRUE(met.in_specification());
  EXPECT_EQ(verdict_text(met), "Especificacao atendida");
}

// --- CSV ---------------------------------------------------------------------------------

TEST(tolvane_csv, writes_the_tables_in_the_dialect_of_the_instance) {
  const scratch_folder folder;
  write_small_mine(folder);
  const fs::path out = folder.path / "out";
  // The output folder does not exist yet, but its parent does, so the command has to create it.
  const command_output result = run({"evaluate", (folder.path / "plan.toml").string(), "--blend",
                                     "2,3,0", "--csv", out.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  // The exact list of names: a temporary file left behind would show here.
  EXPECT_EQ(folder.entries(out),
            (std::vector<std::string>{"blend.csv", "quality.csv", "verdict.csv"}));
  std::stringstream blend;
  blend << std::ifstream(out / "blend.csv").rdbuf();
  // Two lots of five make 2/5 = 0.4 of the mix and leave 3 lots, or 30, in the pile. The name
  // holds the separator and is quoted again. The pile without stock keeps its row, with zeros.
  EXPECT_EQ(blend.str(),
            "pile;lots;mass;share;left_mass\n"
            "\"Norte; leste\";2;20;0,4;30\n"
            "P2;3;30;0,6;0\n"
            "P3;0;0;0;0\n");
  std::stringstream quality;
  quality << std::ifstream(out / "quality.csv").rdbuf();
  // Fe is (2 x 60.5 + 3 x 62) / 5 = 61.4, below 62.5. Its deviation reads -1,0999985 and not -1,1
  // because the float nearest 61.4 is slightly above it. SiO2 is (2 x 1.25 + 3 x 0.75) / 5 = 0.95,
  // inside its band.
  EXPECT_EQ(quality.str(),
            "parameter;unit;obtained;min;max;deviation;status\n"
            "Fe;%;61,4;62,5;63;-1,0999985;abaixo\n"
            "SiO2;%;0,95;0,8;2;0;dentro\n");
}

// The tables keep the byte order mark and the line ends of the file they answer: blend.csv
// those of piles.csv, quality.csv those of requirements.csv.
TEST(tolvane_csv, writes_back_the_byte_order_mark_and_line_ends_of_each_file) {
  struct form_case {
    const char* name;
    bool byte_order_mark;
    bool crlf;
  };
  for (const form_case& piles : {form_case{"plain", false, false}, form_case{"bom", true, false},
                                 form_case{"crlf", false, true}, form_case{"both", true, true}}) {
    SCOPED_TRACE(piles.name);
    const scratch_folder folder;
    write_small_mine(folder);
    // Leaves out the pile without stock, so the blend given below has two entries instead of
    // three.
    std::string text = "pile;capacity;Fe;SiO2\n\"Norte; leste\";5;60,5;1,25\nP2;3;62;0,75\n";
    if (piles.crlf) {
      text = std::regex_replace(text, std::regex("\n"), "\r\n");
    }
    folder.write("piles.csv", (piles.byte_order_mark ? "\xEF\xBB\xBF" : "") + text);
    const fs::path out = folder.path / "out";
    const command_output result = run({"evaluate", (folder.path / "plan.toml").string(), "--blend",
                                       "2,3", "--csv", out.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::stringstream blend;
    blend << std::ifstream(out / "blend.csv", std::ios::binary).rdbuf();
    // The line end expected in blend.csv alone. requirements.csv is written with plain line feeds
    // and no mark in each case, so quality.csv must stay that way whatever the piles' form is.
    const std::string end = piles.crlf ? "\r\n" : "\n";
    EXPECT_EQ(blend.str(), (piles.byte_order_mark ? "\xEF\xBB\xBF" : std::string()) +
                               "pile;lots;mass;share;left_mass" + end +
                               "\"Norte; leste\";2;20;0,4;30" + end + "P2;3;30;0,6;0" + end);
    std::stringstream quality;
    quality << std::ifstream(out / "quality.csv", std::ios::binary).rdbuf();
    EXPECT_TRUE(quality.str().starts_with("parameter;unit;")) << quality.str();
    EXPECT_EQ(quality.str().find('\r'), std::string::npos);
  }
}

// --- The dialect written back --------------------------------------------------------------

using table = std::vector<std::vector<std::string>>;

// Accepts a cell that is a number from end to end: an optional minus, digits, and perhaps the mark
// with digits after it. "60,5" counts with a comma, "P2" does not, and whole numbers count with
// either mark. The two patterns are static so they are compiled once.
bool decimal_number(const std::string& cell, char decimal) {
  static const std::regex point(R"(-?\d+(\.\d+)?)");
  static const std::regex comma(R"(-?\d+(,\d+)?)");
  return std::regex_match(cell, decimal == ',' ? comma : point);
}

// `rows`, their numbers written with a point, as a spreadsheet exports them in `dialect`.
std::string in_dialect(const table& rows, const csv_dialect& dialect) {
  std::string text = dialect.byte_order_mark ? "\xEF\xBB\xBF" : "";
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::string cell = row[i];
      // The mark is changed before the test for quotes below. With a comma as both separator and
      // decimal mark, 60.5 must first become 60,5 to be seen as needing quotes; the other way
      // round it would split into two fields.
      if (decimal_number(cell, '.')) {
        std::replace(cell.begin(), cell.end(), '.', dialect.decimal);
      }
      if (cell.find(dialect.separator) != std::string::npos) {
        // Quotes inside a cell are not doubled, so the tables given to this function must hold
        // none.
        cell = "\"" + cell + "\"";
      }
      text += (i == 0 ? "" : std::string(1, dialect.separator)) + cell;
    }
    text += dialect.crlf ? "\r\n" : "\n";
  }
  return text;
}

// A table the command wrote, read back by the loader's own splitter, its numbers with a point:
// it must be in `dialect` whole, and hold `expected`.
void expect_read_back(const fs::path& file, const csv_dialect& dialect, const table& expected) {
  SCOPED_TRACE(file.filename().string());
  const std::string text = text_of(file);
  EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), dialect.byte_order_mark);
  const auto lines = std::count(text.begin(), text.end(), '\n');
  // Each line feed needs its carriage return when the dialect has them, and there must be none
  // otherwise. Comparing the two counts catches a file that mixes both ends.
  const auto returns = std::count(text.begin(), text.end(), '\r');
  EXPECT_EQ(returns, dialect.crlf ? lines : 0) << text;
  loading::problem_list problems;
  table rows;
  // The splitter reports the separator it found and hands over each row through the callback. The
  // cells go back to a decimal point there, the reverse of in_dialect, so one expected table
  // serves each dialect.
  const std::optional<char> separator =
      loading::split_csv(text, file.string(), problems, [&](const loading::csv_row& row) {
        std::vector<std::string> cells;
        for (const loading::csv_field& field : row.fields) {
          std::string cell = field.text;
          if (decimal_number(cell, dialect.decimal)) {
            std::replace(cell.begin(), cell.end(), dialect.decimal, '.');
          }
          cells.push_back(cell);
        }
        rows.push_back(cells);
      });
  EXPECT_TRUE(problems.empty()) << text;
  // The separator is optional; finding none fails here just as finding the wrong one does.
  EXPECT_EQ(separator, dialect.separator) << text;
  EXPECT_EQ(rows, expected) << text;
}

// The tables are written in the whole dialect of the file each answers (separator, decimal
// mark, byte order mark, line ends): blend.csv in that of piles.csv, quality.csv and verdict.csv
// in that of requirements.csv, and read back in it as the planner's files do.
TEST(tolvane_csv, writes_back_the_whole_dialect_of_each_file) {
  struct dialect_case {
    const char* name;
    csv_dialect piles;
    csv_dialect requirements;
  };
  const csv_dialect portuguese{';', ',', true, true};
  const dialect_case cases[] = {
      {"comma and point", {',', '.', false, false}, {',', '.', false, false}},
      {"a Portuguese spreadsheet's export", portuguese, portuguese},
      {"tabs", {'\t', '.', false, true}, {'\t', '.', true, false}},
      {"commas with quoted decimal commas", {',', ',', true, false}, {',', ',', false, true}},
      {"each file its own", portuguese, {',', '.', false, false}},
  };
  // The first name holds a comma and a semicolon, so it needs quotes in the dialects separated by
  // either and none in the one separated by tabs.
  const table piles = {{"pile", "capacity", "Fe", "SiO2"},
                       {"Norte, leste; sul", "5", "60.5", "1.25"},
                       {"P2", "3", "62", "0.75"}};
  const table requirements = {
      {"parameter", "unit", "min", "max"}, {"Fe", "%", "62.5", "63"}, {"SiO2", "%", "0.8", "2"}};
  const table blend = {{"pile", "lots", "mass", "share", "left_mass"},
                       {"Norte, leste; sul", "2", "20", "0.4", "30"},
                       {"P2", "3", "30", "0.6", "0"}};
  const table quality = {{"parameter", "unit", "obtained", "min", "max", "deviation", "status"},
                         {"Fe", "%", "61.4", "62.5", "63", "-1.0999985", "abaixo"},
                         {"SiO2", "%", "0.95", "0.8", "2", "0", "dentro"}};
  // The verdict gives the distance without a sign, 1.0999985, where the quality table has it
  // negative. SiO2 is inside its band and has no row.
  const table verdict = {{"verdict", "of", "parameter", "obtained", "side", "limit", "by"},
                         {"nao atendida", "parameter", "Fe", "61.4", "min", "62.5", "1.0999985"}};
  for (const dialect_case& c : cases) {
    SCOPED_TRACE(c.name);
    const scratch_folder folder;
    write_small_mine(folder);
    // Overwrites the tables of the small mine and keeps its plan, so the lot mass of 10 and the
    // limits' numbers are the same in each dialect.
    folder.write("piles.csv", in_dialect(piles, c.piles));
    folder.write("requirements.csv", in_dialect(requirements, c.requirements));
    const fs::path out = folder.path / "out";
    const command_output result = run({"evaluate", (folder.path / "plan.toml").string(), "--blend",
                                       "2,3", "--csv", out.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    expect_read_back(out / "blend.csv", c.piles, blend);
    expect_read_back(out / "quality.csv", c.requirements, quality);
    expect_read_back(out / "verdict.csv", c.requirements, verdict);
  }
}

// The target model has one target column where the band model has a minimum and a maximum. The
// differences are printed as they come out of float values, which is why 68.8 - 68.5 reads
// 0.30000305.
TEST(tolvane_csv, gives_the_target_model_its_signed_distances) {
  const scratch_folder folder;
  const command_output result =
      run({"evaluate", target_file, "--blend", "1,0,0,0,0,0", "--csv", folder.path.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  std::stringstream quality;
  quality << std::ifstream(folder.path / "quality.csv").rdbuf();
  EXPECT_EQ(quality.str(),
            "parameter,unit,obtained,target,deviation,status\n"
            "Parametro 1,,68.8,68.5,0.30000305,acima\n"
            "Parametro 2,,0.8,0.65,0.15000004,acima\n"
            "Parametro 3,,0.01,0.01,0,no alvo\n"
            "Parametro 4,,0.22,0.25,-0.030000001,abaixo\n"
            "Parametro 5,,0.037,0.05,-0.013,abaixo\n"
            "Parametro 6,,0,0,0,no alvo\n"
            "Parametro 7,,8.8,7,1.8000002,acima\n");
}

// A text cell that a spreadsheet would read as a formula is led by an apostrophe, inside the
// quotes when it needs them; a number is written as a number, a negative one too.
TEST(tolvane_csv, writes_no_text_a_spreadsheet_would_take_for_a_formula) {
  // One text and how it must look in a table separated by commas and in one separated by
  // semicolons. The apostrophe depends on the first character, the quotes on what the cell holds,
  // so the two can appear in any combination.
  struct cell_case {
    const char* name;
    std::string text;
    std::string comma_cell;  // as written in each dialect
    std::string semicolon_cell;
  };
  const std::string hyperlink = "=HYPERLINK(\"http://x\",\"y\")";
  const std::string quoted_hyperlink = "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"";
  // "-2;3" needs quotes only where the semicolon separates, and "@SUM(A1,A2)" only where the comma
  // does. The hyperlink holds quotes of its own and is quoted, with those doubled, in both. A
  // carriage return calls for quotes, a tab does not, and a text that already starts with an
  // apostrophe gets no second one.
  const cell_case cases[] = {
      {"an equals sign", hyperlink, quoted_hyperlink, quoted_hyperlink},
      {"a plus", "+1+2", "'+1+2", "'+1+2"},
      {"a minus", "-2;3", "'-2;3", "\"'-2;3\""},
      {"an at sign", "@SUM(A1,A2)", "\"'@SUM(A1,A2)\"", "'@SUM(A1,A2)"},
      {"a tab", "\t=1", "'\t=1", "'\t=1"},
      {"a carriage return", "\r=1", "\"'\r=1\"", "\"'\r=1\""},
      {"a sign after the first character", "Fe-2=x", "Fe-2=x", "Fe-2=x"},
      {"an apostrophe already", "'=1", "'=1", "'=1"},
  };
  const csv_dialect comma{',', '.'};
  const csv_dialect semicolon{';', ','};
  for (const cell_case& c : cases) {
    SCOPED_TRACE(c.name);
    blend_summary summary;
    // The table shows 2 lots, a mass of 20, a share of 1 and 30 left; the 5 and the 3 between them
    // have no column of their own.
    summary.piles.push_back({c.text, 2, 5, 3, 20, 1.0f, 30});
    quality_row row;
    row.parameter = c.text;
    row.unit = c.text;
    // Negative numbers start with a minus as a formula might, yet must stay bare. The value -0.5
    // is below the minimum of -0.25, which makes the deviation negative as well: -0.25.
    row.obtained = -0.5f;
    row.min = -0.25f;
    row.max = 1.0f;
    // Fills in the deviation and the status from the numbers set above, so it comes after them and
    // before the row is copied into the summary.
    judge_quality(row, penalty_model::band);
    summary.quality.push_back(row);
    EXPECT_EQ(blend_csv(summary, comma),
              "pile,lots,mass,share,left_mass\n" + c.comma_cell + ",2,20,1,30\n");
    EXPECT_EQ(blend_csv(summary, semicolon),
              "pile;lots;mass;share;left_mass\n" + c.semicolon_cell + ";2;20;1;30\n");
    EXPECT_EQ(quality_csv(summary, penalty_model::band, comma),
              "parameter,unit,obtained,min,max,deviation,status\n" + c.comma_cell + "," +
                  c.comma_cell + ",-0.5,-0.25,1,-0.25,abaixo\n");
    EXPECT_EQ(quality_csv(summary, penalty_model::band, semicolon),
              "parameter;unit;obtained;min;max;deviation;status\n" + c.semicolon_cell + ";" +
                  c.semicolon_cell + ";-0,5;-0,25;1;-0,25;abaixo\n");
  }
}

// The same through the command, from a pile and a unit in the planner's files.
TEST(tolvane_csv, guards_the_names_of_the_planners_files) {
  const scratch_folder folder;
  write_small_mine(folder);
  // The quotes inside the name are doubled, as CSV asks, and the name holds the separator. The
  // loader must take it as one field, and the table must write it back with the apostrophe inside
  // the outer quotes.
  folder.write("piles.csv",
               "pile;capacity;Fe;SiO2\n"
               "\"=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";5;60,5;1,25\n"
               "-P2;3;62;0,75\n");
  // The units begin with an at sign and a plus: text from the requirements needs the same care as
  // the piles' names.
  folder.write("requirements.csv",
               "parameter;unit;min;max\n"
               "Fe;@%;62,5;63\n"
               "SiO2;+%;0,8;2\n");
  const fs::path out = folder.path / "out";
  const command_output result = run(
      {"evaluate", (folder.path / "plan.toml").string(), "--blend", "2,3", "--csv", out.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  std::stringstream blend;
  blend << std::ifstream(out / "blend.csv").rdbuf();
  EXPECT_EQ(blend.str(),
            "pile;lots;mass;share;left_mass\n"
            "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";2;20;0,4;30\n"
            "'-P2;3;30;0,6;0\n");
  std::stringstream quality;
  quality << std::ifstream(out / "quality.csv").rdbuf();
  EXPECT_EQ(quality.str(),
            "parameter;unit;obtained;min;max;deviation;status\n"
            "Fe;'@%;61,4;62,5;63;-1,0999985;abaixo\n"
            "SiO2;'+%;0,95;0,8;2;0;dentro\n");
}

TEST(tolvane_csv, an_unwritable_folder_gets_status_73_and_nothing_is_left) {
  const scratch_folder folder;
  write_small_mine(folder);
  const fs::path plan = folder.path / "plan.toml";
  const fs::path regular = folder.write("a-file", "x");
  const fs::path taken = folder.path / "taken";
  // A folder stands where quality.csv should go, and it is not empty, so a file cannot be renamed
  // over it. The failure comes from one table while the others could have been written.
  fs::create_directories(taken / "quality.csv" / "inside");
  struct folder_case {
    const char* name;
    fs::path folder;
    const char* message;
  };
  const folder_case cases[] = {
      {"a file, not a folder", regular, "o caminho nao e uma pasta"},
      {"under a missing folder", folder.path / "missing" / "out", "a pasta nao existe"},
      {"quality.csv taken by a folder", taken, "quality.csv: nao foi possivel gravar"},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::program_run result =
        run_executable({"evaluate", plan.string(), "--blend", "2,3,0", "--csv", c.folder.string()});
    EXPECT_EQ(result.exit_status, 73);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.errors.starts_with("tolvane: ")) << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    // One refusal, one line, even though several tables could not be written.
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  }
  // Neither the missing parent folder nor any temporary file was created beside the inputs.
  EXPECT_EQ(
      folder.entries(folder.path),
      (std::vector<std::string>{"a-file", "piles.csv", "plan.toml", "requirements.csv", "taken"}));
  // Shows that the tables are written together or not at all: blend.csv could have been stored
  // here, and must not be once quality.csv fails.
  EXPECT_EQ(folder.entries(taken), std::vector<std::string>{"quality.csv"});
}

TEST(write_whole, replaces_whole_files_with_the_usual_permissions) {
  const scratch_folder folder;
  // Longer than the text that replaces it, so a file written over without being cut would keep the
  // old tail.
  const fs::path old_file = folder.write("a.txt", "an old and longer text\n");
  EXPECT_TRUE(
      write_whole(output_set{{}, {{old_file, "new\n"}, {folder.path / "b.txt", ""}}}).empty());
  EXPECT_EQ(folder.entries(folder.path), (std::vector<std::string>{"a.txt", "b.txt"}));
  std::stringstream text;
  text << std::ifstream(old_file).rdbuf();
  EXPECT_EQ(text.str(), "new\n");
  // umask can be read only by setting it, so it is set to 0 and put back by the next line. The
  // value belongs to the whole process; a file created by another thread in between would get
  // wider permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The word struct is needed because a function of the same name hides the type.
  struct stat status {};
  ASSERT_EQ(::stat((folder.path / "b.txt").c_str(), &status), 0);
  // With the common mask of 022 this is 0644. A file created through mkstemp and just renamed
  // would keep 0600, which this check would notice.
  EXPECT_EQ(status.st_mode & 0777U, 0666U & ~mask);
}

// --- What an instance allows -------------------------------------------------------------

TEST(tolvane_check, judges_the_references_by_the_piles_with_stock) {
  const scratch_folder folder;
  write_small_mine(folder);
  const loaded_instance loaded = load_instance(folder.path / "plan.toml");
  const instance_check check = check_instance(loaded);
  ASSERT_EQ(check.parameters.size(), 2U);
  // P3 holds no lots: its Fe of 70 would otherwise reach the band.
  EXPECT_EQ(check.parameters[0].least, 60.5f);
  // The 62 of P2. The minimum asked for is 62.5, so it is the one reference out of reach, while
  // the maximum of 63 lies above any average and causes no trouble.
  EXPECT_EQ(check.parameters[0].greatest, 62.0f);
  EXPECT_EQ(check.parameters[0].unreachable, std::vector<std::string>{"minimo"});
  EXPECT_EQ(check.parameters[1].least, 0.75f);
  // SiO2 can be averaged from 0.75 to 1.25. That starts below the minimum of 0.8 but overlaps the
  // band, which is all that reaching it takes.
  EXPECT_TRUE(check.parameters[1].unreachable.empty());
  // 5 + 3 + 0 lots. The request of 75 is 7.5 lots of 10, so it lies between 7 and 8, and both are
  // within this stock.
  EXPECT_EQ(check.mass.stock_lots, 8);
  EXPECT_FALSE(check.mass.whole_lots);
  EXPECT_EQ(check.mass.lots_below, 7);
  EXPECT_EQ(check.mass.lots_above, 8);

  const command_output result = run({"check", (folder.path / "plan.toml").string()});
  // The status is 0 although a limit is out of reach: the command reports what it found about a
  // file that loaded, and that is not an error.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Fe (%)\t medias de 60.500000 a 62.000000\t faixa 62.500000 a "
                            "63.000000\t inalcancavel: o minimo esta acima da maior media\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Quantidade Requisitada = 75: nao e um numero inteiro de lotes de 10; "
                            "as mais proximas: 70 (7 lotes) e 80 (8 lotes)\n"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with(
      "Resultado: 1 referencia inalcancavel (Fe minimo); a quantidade nao pode ser atendida em "
      "lotes inteiros\n"))
      << result.out;
}

// A request above the whole stock is told as such, not as a matter of whole lots.
TEST(tolvane_check, names_a_request_above_the_stock_for_what_it_is) {
  const scratch_folder folder;
  // 500 is 50 whole lots of 10, against a stock of 8. Rounding to whole lots is therefore no part
  // of the problem, and the summary must name the stock.
  write_small_mine(folder, "500");
  const command_output result = run({"check", (folder.path / "plan.toml").string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Quantidade Requisitada = 500: acima do estoque total de 80 (8 lotes)"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with(
      "Resultado: 1 referencia inalcancavel (Fe minimo); a quantidade passa do estoque total\n"))
      << result.out;
}

// A request of more than 10,000 lots (within the stock) is a long walk for a search that moves
// one lot per trial: check warns of it.
TEST(tolvane_check, warns_of_a_request_of_very_many_lots) {
  // Lots have a mass of 1, so the request is also the number of lots, and the capacity applies to
  // each of two piles. 10000 is not warned of and 10001 is. With piles of 4000 the stock is 8000,
  // less than the 34500 asked for, so the warning on the long walk gives way.
  struct lots_case {
    const char* requested;
    const char* capacity;
    bool warned;
  };
  for (const lots_case& c :
       {lots_case{"34500", "20000", true}, lots_case{"10000", "20000", false},
        lots_case{"10001", "20000", true}, lots_case{"34500", "4000", false}}) {
    SCOPED_TRACE(std::string(c.requested) + " of " + c.capacity);
    const scratch_folder folder;
    folder.write("plan.toml", std::string("model = \"band\"\nlot_mass = 1\nrequested_quantity = ") +
                                  c.requested + "\ndemand_weight = 10\n");
    folder.write("piles.csv", std::string("pile,capacity,Fe\nA,") + c.capacity + ",60\nB," +
                                  c.capacity + ",65\n");
    folder.write("requirements.csv", "parameter,unit,min,max\nFe,%,62,64\n");
    const command_output result = run({"check", (folder.path / "plan.toml").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("Aviso: a quantidade pede ") != std::string::npos, c.warned)
        << result.out;
  }
}

TEST(tolvane_check, says_when_everything_can_be_met) {
  const command_output result = run({"check", band_file});
  EXPECT_EQ(result.status, 0) << result.err;
  // 40 + 40 + 30 + 20 + 40 + 30 = 200 lots of 50. The request of 6100 is 122 of them, so both the
  // stock and the whole lots are in order.
  EXPECT_NE(result.out.find("Estoque total = 200 lotes = 10000\n"), std::string::npos);
  EXPECT_NE(result.out.find("Parametro 1\t medias de 68.629997 a 69.040001\t faixa 68.500000 a "
                            "70.000000, meta 68.500000\t alcancavel\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Quantidade Requisitada = 6100: 122 lotes de 50, dentro do estoque"),
            std::string::npos);
  EXPECT_TRUE(
      result.out.ends_with("Resultado: nenhuma referencia inalcancavel por si so; a quantidade "
                           "pode ser atendida em lotes inteiros\n"))
      << result.out;
}

// --- Refusals ----------------------------------------------------------------------------

TEST(tolvane, refuses_bad_command_lines_with_one_line_and_its_status) {
  const scratch_folder folder;
  struct refusal {
    const char* name;
    std::vector<std::string> arguments;
    // The numbers follow sysexits.h: 64 for a wrong command line, 65 for bad data, 66 for an input
    // that cannot be opened or read, and 73 for an output that cannot be created.
    int status;
    std::string message;  // the start of the one line on standard error
  };
  const std::string anneal_help = " (veja tolvane anneal --help)\n";
  const std::string evaluate_help = " (veja tolvane evaluate --help)\n";
  const std::string fifo = (folder.path / "plan.fifo").string();
  // Opening a FIFO for reading blocks until somebody opens it for writing. Nobody does here, so a
  // program that did not look at the file's type first would hang and take the test with it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /proc/self/mem can be opened on Linux, but reading from its start gives an input error, as
  // nothing is mapped at address 0. This reaches the failure of a read, which a missing file or a
  // refused permission would not.
  const std::string unreadable_piles =
      folder
          .write("mem.toml",
                 "model = \"band\"\nlot_mass = 10\nrequested_quantity = 75\ndemand_weight = 1\n"
                 "piles = \"/proc/self/mem\"\n"
                 "requirements = \"" TOLVANE_SOURCE_DIR "/instances/band/requirements.csv\"\n")
          .string();
  // The messages are compared from their start, so a case states as much as it means to pin down;
  // those that end in the help hint cover the whole line. The seeds running past the range start
  // at 4294967295 with two runs: the second would need 4294967296, which does not fit in 32 bits.
  const refusal cases[] = {
      {"no subcommand",
       {},
       64,
       "tolvane: falta o subcomando: check, anneal, evaluate, optimum, schedule ou sweep"},
      {"an unknown subcommand",
       {"evaluat", band_file},
       64,
       "tolvane: subcomando desconhecido: evaluat; quis dizer evaluate?"},
      {"no file", {"anneal"}, 64, "tolvane: falta o arquivo da instancia"},
      {"a misspelt option",
       {"anneal", band_file, "--sed", "5"},
       64,
       "tolvane: anneal: opcao desconhecida: --sed; quis dizer --seed?" + anneal_help},
      {"an extra argument",
       {"check", band_file, "x"},
       64,
       "tolvane: check: argumento inesperado: x"},
      {"a seed that is no number",
       {"anneal", band_file, "--seed", "5s"},
       64,
       "tolvane: --seed: esperado um inteiro de 0 a 4294967295, encontrado \"5s\"" + anneal_help},
      {"a negative seed",
       {"anneal", band_file, "--seed=-1"},
       64,
       "tolvane: --seed: esperado um inteiro de 0 a 4294967295, encontrado \"-1\""},
      {"a seed beyond 32 bits",
       {"anneal", band_file, "--seed", "4294967296"},
       64,
       "tolvane: --seed: esperado um inteiro de 0 a 4294967295"},
      {"seeds running past 32 bits",
       {"anneal", band_file, "--seed", "4294967295", "--runs", "2"},
       64,
       "tolvane: --runs: as sementes 4294967295 a 4294967296 passam de 4294967295"},
      {"no runs",
       {"anneal", band_file, "--runs", "0"},
       64,
       "tolvane: --runs: esperado um inteiro de 1 a 10000, encontrado \"0\""},
      {"a negative time limit",
       {"anneal", band_file, "--time-limit=-1"},
       64,
       "tolvane: --time-limit: esperado um numero de segundos maior que 0, encontrado \"-1\"" +
           anneal_help},
      {"a time limit that is no number",
       {"anneal", band_file, "--time-limit", "nan"},
       64,
       "tolvane: --time-limit: esperado um numero de segundos maior que 0, encontrado \"nan\""},
      {"a time limit in words",
       {"anneal", band_file, "--time-limit", "1s"},
       64,
       "tolvane: --time-limit: esperado um numero de segundos maior que 0, encontrado \"1s\""},
      {"no threads",
       {"anneal", band_file, "--jobs", "0"},
       64,
       "tolvane: --jobs: esperado um inteiro de 1 a 1024, encontrado \"0\""},
      {"a seed given twice",
       {"anneal", band_file, "--seed", "1", "--seed", "2"},
       64,
       "tolvane: --seed: dada mais de uma vez"},
      {"an option without its value",
       {"anneal", band_file, "--runs"},
       64,
       "tolvane: --runs: falta o valor"},
      {"no blend", {"evaluate", band_file}, 64, "tolvane: falta --blend"},
      {"a blend too short",
       {"evaluate", band_file, "--blend", "40,0,0"},
       64,
       "tolvane: --blend: 3 entradas, mas a instancia tem 6 pilhas" + evaluate_help},
      {"a blend above a capacity",
       {"evaluate", band_file, "--blend", "40,0,0,21,32,30"},
       64,
       "tolvane: --blend: a entrada 4 (Pilha 4) vai de 0 a 20 lotes, encontrado 21"},
      {"a negative lot count",
       {"evaluate", band_file, "--blend", "-1,0,0,20,32,30"},
       64,
       "tolvane: --blend: a entrada 1 (Pilha 1) vai de 0 a 40 lotes, encontrado -1"},
      {"junk in a blend",
       {"evaluate", band_file, "--blend", "40,,0,20,32,30"},
       64,
       "tolvane: --blend: a entrada 2 (\"\") nao e um numero inteiro de lotes"},
      {"a fraction in a blend",
       {"evaluate", band_file, "--blend", "40,0.5,0,20,32,30"},
       64,
       "tolvane: --blend: a entrada 2 (\"0.5\") nao e um numero inteiro de lotes"},
      {"a missing file",
       {"anneal", (folder.path / "none.toml").string()},
       66,
       "tolvane: " + (folder.path / "none.toml").string()},
      {"a FIFO for the file, never waited on",
       {"check", fifo},
       66,
       "tolvane: " + fifo + ": e um pipe com nome (FIFO), nao um arquivo\n"},
      {"piles the system cannot read",
       {"check", unreadable_piles},
       66,
       "tolvane: /proc/self/mem: nao foi possivel ler o arquivo: erro de entrada e saida\n"},
  };
  // Run through the real program, so the exit status is the one a shell would see and nothing may
  // reach standard output.
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::program_run result = run_executable(c.arguments);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.errors.starts_with(c.message)) << result.errors;
    if (c.status == 64) {
      EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
  }
}

// Paths and arguments are bytes from the command line: a line break or a stray byte in one
// shows as '?', so its refusal stays one line.
TEST(tolvane, keeps_every_refusal_on_one_line_whatever_the_bytes_it_quotes) {
  const scratch_folder folder;
  write_small_mine(folder);
  const std::string plan = (folder.path / "plan.toml").string();
  // An ordinary file whose name holds a line break. It is later given as the folder for the
  // tables, so the refusal has to quote that name.
  const fs::path file = folder.write("a\nfile", "x");
  struct refusal {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // the start of the one line on standard error
  };
  // Each line break or stray byte is replaced by a single '?', and the rest of the path or
  // argument stays readable. The cases cover an input, a folder for tables, a page, a bare
  // argument and an option's value, which are quoted by different messages.
  const refusal cases[] = {
      {"a missing file with a line break",
       {"anneal", (folder.path / "no\nne.toml").string()},
       66,
       "tolvane: " + (folder.path / "no?ne.toml").string() + ": "},
      {"a missing file with a stray byte",
       {"anneal", (folder.path / "bad\xff.toml").string()},
       66,
       "tolvane: " + (folder.path / "bad?.toml").string() + ": "},
      {"a file in the place of the CSV folder",
       {"evaluate", plan, "--blend", "2,3,0", "--csv", file.string()},
       73,
       "tolvane: " + (folder.path / "a?file").string() + ": nao foi possivel gravar"},
      {"a page under a missing folder",
       {"anneal", plan, "--report", (folder.path / "mis\nsing" / "p.html").string()},
       73,
       "tolvane: " + (folder.path / "mis?sing" / "p.html").string() + ": nao foi possivel gravar"},
      {"an unexpected argument",
       {"check", plan, "x\ny"},
       64,
       "tolvane: check: argumento inesperado: x?y"},
      {"a seed with a line break",
       {"anneal", plan, "--seed", "5\n"},
       64,
       "tolvane: --seed: esperado um inteiro de 0 a 4294967295, encontrado \"5?\""},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::program_run result = run_executable(c.arguments);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.errors.starts_with(c.message)) << result.errors;
    // Counted for each status here, since a line break let through in any of these messages would
    // add a line.
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  }
}

TEST(tolvane, passes_on_every_problem_the_loader_finds_one_per_line) {
  const scratch_folder folder;
  write_small_mine(folder);
  // Replaces the good plan with one whose key lot_mas is unknown. Together with the negative
  // capacity written next, the instance has problems in two of its files, which the loader must
  // gather before it gives up.
  const fs::path misspelt = folder.write(
      "plan.toml", "model = \"band\"\nlot_mas = 10\nrequested_quantity = 75\ndemand_weight = 1\n");
  folder.write("piles.csv", "pile;capacity;Fe;SiO2\nP1;-5;60,5;1,25\n");
  std::string expected;
  // The expected lines come from the loader's own exception, so the test follows its wording and
  // order and checks just that the command passes them on. If the load succeeds, FAIL ends the
  // test.
  try {
    load_instance(misspelt);
    FAIL() << "loaded";
  } catch (const load_error& problems) {
    // With a single problem, stopping at the first would look the same as reporting them all.
    ASSERT_GE(problems.problems.size(), 2U);
    for (const load_problem& problem : problems.problems) {
      expected += "tolvane: " + to_string(problem) + "\n";
    }
  }
  for (const char* command : {"check", "anneal"}) {
    SCOPED_TRACE(command);
    const testing::program_run result = run_executable({command, misspelt.string()});
    EXPECT_EQ(result.exit_status, 65);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, expected);
  }
  // The blend has one entry and could be refused too, but the file's problems come first and
  // alone.
  const testing::program_run evaluate = run_executable(
      {"evaluate", misspelt.string(), "--blend", "1", "--csv", (folder.path / "out").string()});
  EXPECT_EQ(evaluate.exit_status, 65);
  EXPECT_EQ(evaluate.errors, expected);
  // The output folder is not even created when the instance does not load.
  EXPECT_FALSE(fs::exists(folder.path / "out"));
}

TEST(tolvane, ends_with_status_3_when_standard_output_is_lost) {
  // Each entry names an output that cannot be written and the message expected for it. The
  // evaluation itself would succeed, so the status must come from noticing that the result did not
  // get out.
  for (const testing::unwritable_output& output : testing::unwritable_outputs) {
    SCOPED_TRACE(output.name);
    const testing::program_run result =
        run_executable({"evaluate", band_file, "--blend", "40,0,0,20,32,30"}, output.output);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.errors, output.message);
  }
}

TEST(tolvane, shows_its_help_in_portuguese) {
  const testing::program_run whole = run_executable({"--help"});
  EXPECT_EQ(whole.exit_status, 0);
  // Only fragments are looked for, so the help can be reworded around them while the usage line
  // and the subcommands must stay.
  for (const char* text : {"Uso: tolvane [OPCOES] [SUBCOMANDO]", "check", "anneal", "evaluate"}) {
    EXPECT_NE(whole.output.find(text), std::string::npos) << text;
  }
  const testing::program_run anneal = run_executable({"anneal", "--help"});
  EXPECT_EQ(anneal.exit_status, 0);
  for (const char* text :
       {"Uso: tolvane anneal [OPCOES] ARQUIVO", "--seed N", "--runs K", "--jobs J",
        "--time-limit S", "--json", "--csv DIR", "--quiet", "(padrao: as que cabem"}) {
    EXPECT_NE(anneal.output.find(text), std::string::npos) << text;
  }
}

// --- Progress ----------------------------------------------------------------------------

TEST(progress_line, shows_the_runs_and_wipes_itself) {
  // The counters a search would fill in while it runs, set by hand before the line starts so that
  // the text it shows is known.
  run_watch watch;
  watch.levels_done = 7;
  watch.runs_done = 1;
  watch.best_fo = 3.5f;
  std::ostringstream err;
  {
    // The arguments after the watch are the total of runs and the seconds to wait before showing
    // anything. Zero makes the line appear at once, and the sleep leaves it time to be drawn.
    const progress_line line(err, watch, 2, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string shown = "tolvane: 1 de 2 execucoes, 7 niveis, melhor fo = 3.500000";
  EXPECT_TRUE(err.str().starts_with("\r" + shown)) << err.str();
  // The wipe goes back to the start of the line, covers the text with as many spaces, and goes
  // back again, so whatever is printed next starts on a clean line. It happens as the object is
  // destroyed, which is why the inner scope ends before the stream is read.
  EXPECT_TRUE(err.str().ends_with("\r" + std::string(shown.size(), ' ') + "\r")) << err.str();
}

TEST(progress_line, stays_silent_through_a_short_run) {
  run_watch watch;
  // The line is destroyed at once, long before its 60 seconds are over. It must neither wait for
  // them nor wipe a line it never showed, so the stream stays empty.
  std::ostringstream err;
  { const progress_line line(err, watch, 1, 60.0); }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace tolvane
