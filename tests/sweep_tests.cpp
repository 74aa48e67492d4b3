// tolvane sweep: the overrides of an instance (loader/overrides.hpp) against the same values
// written in the files by hand, their refusals and where they are told; the scenarios run on
// any number of threads and in any order; slices merged into the bytes of a whole run, and
// the parts a merge refuses; the command line's refusals; the page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/solver_process.hpp"
#include "cli/sweep.hpp"
#include "loader/instance_file.hpp"
#include "loader/overrides.hpp"
#include "page/page.hpp"
#include "page/sweep_page.hpp"
#include "support/case_name.hpp"
#include "support/command_run.hpp"
#include "support/solver_faults.hpp"
#include "support/temporary_folder.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using fixtures::PrintTo;
using testing::run_tolvane;
using testing::temporary_folder;

// Three piles of the band model, the requirements as a Portuguese spreadsheet writes them
// (`;`, decimal commas), the piles in plain CSV; the TOML file gives no seed.
constexpr std::string_view band_toml =
    "# three piles\n"
    "name = \"Tres pilhas\"\n"
    "model = \"band\"\n"
    "lot_mass = 10\n"
    "requested_quantity = 300   # t\n"
    "demand_weight = 10\n";
constexpr std::string_view band_piles =
    "pile,capacity,Fe,SiO2\n"
    "A,10,60.5,4.1\n"
    "B,20,64.0,3.2\n"
    "C,15,66.2,2.5\n";
constexpr std::string_view band_requirements =
    "parameter;unit;min;max\n"
    "Fe;%;62;68\n"
    "SiO2;%;0;4,5\n";

// The limits model: stocks in tonnes, a closed pile, costs, a window on the mass.
constexpr std::string_view limits_toml =
    "model = \"limits\"\n"
    "lot_mass = 100\n"
    "requested_quantity = 3000\n"
    "min_quantity = 2500\n"
    "max_quantity = 3500\n"
    "seed = 3\n"
    "\n"
    "[search]\n"
    "trials_per_temperature = 200\n";
constexpr std::string_view limits_piles =
    "pile,stock_t,Fe,SiO2,max_take,cost\n"
    "R1,2000,58,5,,1.5\n"
    "R2,1500.5,61,3,,2\n"
    "R3,900,56,7,0,1\n";
constexpr std::string_view limits_requirements =
    "parameter,unit,min,max,target,weight\n"
    "Fe,%,57.5,,58.5,10\n"
    "SiO2,%,,6,,\n";

instance_texts texts_of(std::string_view toml, std::string_view piles,
                        std::string_view requirements) {
  return {"plan.toml",        std::string(toml),  "piles.csv",
          std::string(piles), "requirements.csv", std::string(requirements)};
}

instance_texts band_texts() {
  return texts_of(band_toml, band_piles, band_requirements);
}
instance_texts limits_texts() {
  return texts_of(limits_toml, limits_piles, limits_requirements);
}

std::string hex(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

std::string hex(const std::optional<double>& value) {
  return value ? hex(*value) : "-";
}

// Every number of the instance the search and the outputs read, exactly.
std::string describe(const loaded_instance& loaded) {
  std::ostringstream out;
  out << "name=" << loaded.name << " seed=" << (loaded.seed ? std::to_string(*loaded.seed) : "-")
      << "\n";
  if (loaded.limits) {
    const limits_instance& l = *loaded.limits;
    out << "lot=" << l.lot_mass << " req=" << l.requested_quantity
        << " min=" << (l.min_quantity ? std::to_string(*l.min_quantity) : "-")
        << " max=" << (l.max_quantity ? std::to_string(*l.max_quantity) : "-")
        << " dw=" << hex(l.demand_weight) << " basis=" << static_cast<int>(l.basis)
        << " moisture=" << (l.moisture ? std::to_string(*l.moisture) : "-") << "\n";
    for (std::int32_t j = 0; j < l.pile_count; ++j) {
      const auto p = static_cast<std::size_t>(j);
      out << "pile " << l.capacity[p] << " " << l.min_take[p] << " " << l.max_take[p] << " "
          << hex(l.cost[p]);
      for (std::int32_t i = 0; i < l.parameter_count; ++i) {
        out << " " << hex(l.grade(j, i));
      }
      out << "\n";
    }
    for (const limits_parameter& parameter : l.parameters) {
      out << "parameter " << hex(parameter.min) << " " << hex(parameter.max) << " "
          << hex(parameter.target) << " " << hex(parameter.weight) << "\n";
    }
  } else {
    const blend_instance& b = loaded.instance;
    out << "lot=" << b.lot_mass << " req=" << b.requested_quantity
        << " dw=" << hex(static_cast<double>(b.demand_weight)) << "\n";
    for (std::int32_t j = 0; j < b.pile_count; ++j) {
      out << "pile " << b.capacity[j];
      for (std::int32_t i = 0; i < b.parameter_count; ++i) {
        out << " " << hex(static_cast<double>(b.quality[j][i]));
      }
      out << "\n";
    }
    for (std::int32_t i = 0; i < b.parameter_count; ++i) {
      out << "parameter " << hex(static_cast<double>(b.lower_limit[i])) << " "
          << hex(static_cast<double>(b.upper_limit[i])) << " "
          << hex(static_cast<double>(b.required_quality[i])) << "\n";
    }
  }
  for (const double left : loaded.stock_left_t) {
    out << "left " << hex(left) << "\n";
  }
  return out.str();
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<override_value> overrides_of(
    const loaded_instance& base, const std::vector<std::pair<std::string, std::string>>& cells) {
  std::vector<override_value> values;
  int column = 2;
  for (const auto& [name, value] : cells) {
    const override_resolution found = resolve_override(base, name);
    EXPECT_TRUE(found.target) << name << ": " << found.message;
    if (found.target) {
      values.push_back({*found.target, value, "scenarios.csv", 2, column});
    }
    ++column;
  }
  return values;
}

// An override is the file with the value written in it: each case's overridden instance holds
// exactly the numbers of the files edited by hand.
struct override_case {
  std::string name;
  bool limits;
  std::vector<std::pair<std::string, std::string>> cells;
  std::string toml;  // the files edited by hand; empty: the fixture's
  std::string piles;
  std::string requirements;
};

class OverrideAsFileEdit : public ::testing::TestWithParam<override_case> {};

TEST_P(OverrideAsFileEdit, GivesTheInstanceOfTheEditedFiles) {
  const override_case& row = GetParam();
  const instance_texts base = row.limits ? limits_texts() : band_texts();
  const instance_texts edited =
      texts_of(row.toml.empty() ? base.toml : row.toml, row.piles.empty() ? base.piles : row.piles,
               row.requirements.empty() ? base.requirements : row.requirements);
  const loaded_instance loaded = load_texts(base);
  const std::vector<override_value> values = overrides_of(loaded, row.cells);
  EXPECT_EQ(describe(load_overridden(base, values)), describe(load_texts(edited)));
  EXPECT_NE(describe(load_overridden(base, values)), describe(loaded));
}

const std::string band_toml_text(band_toml);
const std::string band_piles_text(band_piles);
const std::string band_requirements_text(band_requirements);
const std::string limits_toml_text(limits_toml);
const std::string limits_piles_text(limits_piles);
const std::string limits_requirements_text(limits_requirements);

INSTANTIATE_TEST_SUITE_P(
    Sweep, OverrideAsFileEdit,
    ::testing::Values(
        override_case{
            "setting_replaced_in_place",
            false,
            {{"requested_quantity", "250"}},
            replaced(band_toml_text, "requested_quantity = 300   # t", "requested_quantity = 250"),
            "",
            ""},
        override_case{"setting_the_file_lacks",
                      false,
                      {{"seed", "42"}},
                      band_toml_text + "seed = 42\n",
                      "",
                      ""},
        override_case{"text_setting_that_looks_like_a_number",
                      false,
                      {{"name", "2027"}},
                      replaced(band_toml_text, "\"Tres pilhas\"", "\"2027\""),
                      "",
                      ""},
        override_case{"decimal_setting",
                      false,
                      {{"demand_weight", "2,5"}},
                      replaced(band_toml_text, "demand_weight = 10", "demand_weight = 2.5"),
                      "",
                      ""},
        override_case{"point_into_a_decimal_comma_table",
                      false,
                      {{" sio2 .max", "4.25"}},
                      "",
                      "",
                      replaced(band_requirements_text, "SiO2;%;0;4,5", "SiO2;%;0;4,25")},
        override_case{"comma_into_a_decimal_point_table",
                      true,
                      {{"SiO2.max", "5,5"}},
                      "",
                      "",
                      replaced(limits_requirements_text, "SiO2,%,,6,", "SiO2,%,,5.5,")},
        override_case{"pile_capacity_and_requirement_together",
                      false,
                      {{"C.capacity", "5"}, {"Fe.min", "63"}},
                      "",
                      replaced(band_piles_text, "C,15,", "C,5,"),
                      replaced(band_requirements_text, "Fe;%;62;", "Fe;%;63;")},
        override_case{"a_column_the_table_lacks",
                      false,
                      {{"A.max_take", "3"}},
                      "",
                      "pile,capacity,Fe,SiO2,max_take\nA,10,60.5,4.1,3\nB,20,64.0,3.2,\n"
                      "C,15,66.2,2.5,\n",
                      ""},
        override_case{"the_last_of_two_wins",
                      false,
                      {{"Fe.max", "67"}, {"fe.MAX", "66"}},
                      "",
                      "",
                      replaced(band_requirements_text, "Fe;%;62;68", "Fe;%;62;66")},
        override_case{"limits_window_and_stock",
                      true,
                      {{"max_quantity", "4000"}, {"R2.stock_t", "1250.25"}},
                      replaced(limits_toml_text, "max_quantity = 3500", "max_quantity = 4000"),
                      replaced(limits_piles_text, "R2,1500.5,", "R2,1250.25,"),
                      ""},
        override_case{"limits_pile_rules",
                      true,
                      {{"R3.max_take", "5"}, {"R1.min_take", "2"}, {"R1.cost", "0.75"}},
                      "",
                      "pile,stock_t,Fe,SiO2,max_take,cost,min_take\nR1,2000,58,5,,0.75,2\n"
                      "R2,1500.5,61,3,,2,\nR3,900,56,7,5,1,\n",
                      ""},
        override_case{"limits_requirement_weight_and_an_empty_cell",
                      true,
                      {{"Fe.weight", "3"}, {"SiO2.min", "1"}},
                      "",
                      "",
                      "parameter,unit,min,max,target,weight\nFe,%,57.5,,58.5,3\nSiO2,%,1,6,,\n"},
        override_case{"limits_basis_and_moisture_the_file_lacks",
                      true,
                      {{"moisture", "SiO2"}, {"mass_basis", "dry"}},
                      "moisture = \"SiO2\"\nmass_basis = \"dry\"\n" + limits_toml_text,
                      "",
                      ""}),
    fixtures::case_name{});

// The value before the override, as the file writes it; none where the file gives none.
TEST(SweepOverrides, KeepWhatEachValueWasBefore) {
  const instance_texts base = limits_texts();
  const loaded_instance loaded = load_texts(base);
  const std::vector<override_value> values = overrides_of(loaded, {{"max_quantity", "4000"},
                                                                   {"R2.stock_t", "1000"},
                                                                   {"R2.max_take", "4"},
                                                                   {"R1.min_take", "1"},
                                                                   {"Fe.min", "57"},
                                                                   {"name", "x"}});
  const overridden_texts applied = apply_overrides(base, values);
  ASSERT_EQ(applied.previous.size(), 6U);
  EXPECT_EQ(applied.previous[0], "3500");
  EXPECT_EQ(applied.previous[1], "1500.5");
  EXPECT_EQ(applied.previous[2], std::nullopt);  // an empty cell
  EXPECT_EQ(applied.previous[3], std::nullopt);  // no column
  EXPECT_EQ(applied.previous[4], "57.5");
  EXPECT_EQ(applied.previous[5], std::nullopt);  // no key
}

// A name that names no override is refused with the reason and, for a slip, the nearest name.
struct refused_name {
  std::string name;
  bool limits;
  std::string column;
  std::string words;
};

class RefusedOverrideName : public ::testing::TestWithParam<refused_name> {};

TEST_P(RefusedOverrideName, SaysWhyWithTheNearestName) {
  const refused_name& row = GetParam();
  const loaded_instance loaded = load_texts(row.limits ? limits_texts() : band_texts());
  const override_resolution found = resolve_override(loaded, row.column);
  EXPECT_FALSE(found.target);
  EXPECT_NE(found.message.find(row.words), std::string::npos) << found.message;
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, RefusedOverrideName,
    ::testing::Values(
        refused_name{"misspelt_setting", false, "requested_quantty",
                     "voce quis dizer \"requested_quantity\"?"},
        refused_name{"misspelt_parameter", false, "Fee.min", "voce quis dizer \"Fe\"?"},
        refused_name{"misspelt_pile", true, "R4.cost", "nao e uma pilha; voce quis dizer \"R1\"?"},
        refused_name{"misspelt_field", false, "Fe.minn", "voce quis dizer \"min\"?"},
        refused_name{"field_the_model_does_not_read", false, "Fe.weight",
                     "o modelo \"band\" nao le \"weight\""},
        refused_name{"rule_of_the_limits_model", false, "A.cost", "precisa do modelo \"limits\""},
        refused_name{"setting_of_the_limits_model", false, "min_quantity",
                     "precisa do modelo \"limits\""},
        refused_name{"the_other_stock_column", true, "R1.capacity", "use \"R1.stock_t\""},
        refused_name{"what_the_instance_is_made_of", false, "piles", "nao muda de um cenario"}),
    fixtures::case_name{});

// A value the loader refuses is told at the override's cell, with the loader's reason; one that
// breaks a rule between two values, at the row, with the place in the instance's file (its own
// line, the lines an added key shifts taken back).
struct refused_value {
  std::string name;
  bool limits;
  std::vector<std::pair<std::string, std::string>> cells;
  std::string place;
  std::string words;
};

class RefusedOverrideValue : public ::testing::TestWithParam<refused_value> {};

TEST_P(RefusedOverrideValue, IsToldWhereItIsWritten) {
  const refused_value& row = GetParam();
  const instance_texts base = row.limits ? limits_texts() : band_texts();
  const std::vector<override_value> values = overrides_of(load_texts(base), row.cells);
  try {
    static_cast<void>(load_overridden(base, values));
    FAIL() << "accepted";
  } catch (const load_error& failure) {
    ASSERT_FALSE(failure.problems.empty());
    const std::string told = to_string(failure.problems.front());
    EXPECT_EQ(told.rfind(row.place, 0), 0U) << told;
    EXPECT_NE(told.find(row.words), std::string::npos) << told;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, RefusedOverrideValue,
    ::testing::Values(
        refused_value{"not_a_number",
                      false,
                      {{"lot_mass", "abc"}},
                      "scenarios.csv:2:2: ",
                      "lot_mass = \"abc\": lot_mass deve ser um inteiro"},
        refused_value{
            "min_above_max", false, {{"Fe.min", "70"}}, "scenarios.csv:2:2: ", "maior que max"},
        refused_value{"capacity_past_the_stock_limit",
                      false,
                      {{"A.capacity", "99999999"}},
                      "scenarios.csv:2:2: ",
                      "acima do limite"},
        refused_value{"negative_rule",
                      true,
                      {{"R1.max_take", "-1"}},
                      "scenarios.csv:2:2: ",
                      "max_take deve ser um inteiro >= 0"},
        refused_value{
            "line_break", false, {{"name", "a\nb"}}, "scenarios.csv:2:2: ", "quebras de linha"},
        refused_value{"request_above_the_window",
                      true,
                      {{"requested_quantity", "4000"}},
                      "scenarios.csv:2: com estes valores, plan.toml:5:",
                      "max_quantity 3500 abaixo de requested_quantity 4000"},
        // The name is added first, so the file's line 5 is the text's 6th.
        refused_value{"window_after_an_added_key",
                      true,
                      {{"name", "x"}, {"requested_quantity", "4000"}},
                      "scenarios.csv:2: com estes valores, plan.toml:5:",
                      "abaixo de requested_quantity"}),
    fixtures::case_name{});

// The scenarios' table: its own problems, each at its line and column.
TEST(SweepScenarios, RefusesTheTableWithEveryProblemAtItsPlace) {
  const loaded_instance loaded = load_texts(band_texts());
  const auto problems_of = [&](std::string_view text) {
    try {
      static_cast<void>(override_table_from_text(text, "s.csv", "scenario", loaded));
    } catch (const load_error& failure) {
      return std::string(failure.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(problems_of("name,Fe.min\nx,63\n"),
            "s.csv:1: falta a coluna \"scenario\", o nome de cada linha");
  EXPECT_EQ(problems_of("scenario,Fe.min,fe.min\nx,63,64\n"),
            "s.csv:1:3: a coluna \"fe.min\" aparece duas vezes (coluna 2)");
  EXPECT_EQ(problems_of("scenario,Fe.min\nx,63\n,64\nX,65\n"),
            "s.csv:3:1: falta o nome da linha\ns.csv:4:1: o nome \"X\" ja e o da linha 2");
  EXPECT_EQ(problems_of("scenario\n"), "accepted");  // no scenario is a sweep of none
}

// A sweep's fixture on disk: an instance, a table of scenarios, and a folder for outputs.
struct sweep_files {
  temporary_folder folder;
  std::string plan;
  std::string scenarios;

  sweep_files(std::string_view toml, std::string_view piles, std::string_view requirements,
              std::string_view table) {
    write("plan.toml", toml);
    write("piles.csv", piles);
    write("requirements.csv", requirements);
    write("scenarios.csv", table);
    plan = path("plan.toml");
    scenarios = path("scenarios.csv");
  }
  std::string path(std::string_view name) const { return (folder.path / name).string(); }
  void write(std::string_view name, std::string_view text) const {
    std::ofstream(folder.path / name, std::ios::binary) << text;
  }
  std::string read(std::string_view name) const {
    std::ifstream file(folder.path / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

// As a Portuguese spreadsheet saves it: a byte order mark, `;`, decimal commas, CRLF.
constexpr std::string_view band_scenarios =
    "\xEF\xBB\xBFscenario;requested_quantity;Fe.min;B.capacity;seed\r\n"
    "base;;;;\r\n"
    "more;350;;;\r\n"
    "higher Fe;;63,5;;\r\n"
    "small B;;;5;9\r\n"
    "=formula;200;;;\r\n";

// The same rows on one thread and on fifteen, and each row as it is when run alone: a row
// depends on its scenario, never on the threads or on which scenarios run beside it.
TEST(SweepRuns, DoNotDependOnThreadsOrOnTheOtherScenarios) {
  for (const bool optimum : {false, true}) {
    for (const bool limits : {false, true}) {
      const std::string_view table =
          limits ? "scenario,requested_quantity,R3.max_take,Fe.min\nbase,,,\nmore,3400,,\n"
                   "open,,9,\nstrict,,,58.2\n"
                 : band_scenarios;
      sweep_options options;
      options.optimum = optimum;
      options.runs = optimum ? 1 : 3;
      const sweep_inputs inputs =
          sweep_inputs_from(limits ? limits_texts() : band_texts(), table, "s.csv", options);
      std::vector<std::size_t> all;
      for (std::size_t k = 0; k < inputs.scenarios.rows.size(); ++k) {
        all.push_back(k);
      }
      options.threads = 1;
      const std::vector<nlohmann::json> one = run_scenarios(inputs, options, all);
      options.threads = 15;
      const std::vector<nlohmann::json> fifteen = run_scenarios(inputs, options, all);
      ASSERT_EQ(one.size(), all.size());
      for (std::size_t k = 0; k < all.size(); ++k) {
        const std::vector<std::size_t> alone = {all.size() - 1 - k};
        EXPECT_EQ(one[k], fifteen[k]) << k;
        EXPECT_EQ(run_scenarios(inputs, options, alone).front(), one[all.size() - 1 - k]) << k;
      }
      // The scenarios differ: each ran its own instance.
      EXPECT_TRUE(std::any_of(one.begin(), one.end(), [&](const nlohmann::json& row) {
        return row["blend"] != one[0]["blend"];
      }));
    }
  }
}

// A scenario without overrides is the instance itself: its row is the result `anneal` gives
// for the same seed and runs (the instance's seed, else 1), and with --optimum that of
// `optimum`.
TEST(SweepRuns, BaseScenarioIsTheSubcommandsResult) {
  for (const bool limits : {false, true}) {
    const sweep_files files(limits ? limits_toml : band_toml, limits ? limits_piles : band_piles,
                            limits ? limits_requirements : band_requirements, "scenario\nbase\n");
    const std::string seed = limits ? "3" : "1";
    const testing::command_output sweep =
        run_tolvane({"sweep", files.plan, files.scenarios, "--runs", "4", "--json"});
    const testing::command_output anneal =
        run_tolvane({"anneal", files.plan, "--seed", seed, "--runs", "4", "--json"});
    const testing::command_output optimum_sweep =
        run_tolvane({"sweep", files.plan, files.scenarios, "--optimum", "--json"});
    const testing::command_output optimum = run_tolvane({"optimum", files.plan, "--json"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    ASSERT_EQ(anneal.status, 0) << anneal.err;
    ASSERT_EQ(optimum.status, 0) << optimum.err;
    ASSERT_EQ(optimum_sweep.status, 0) << optimum_sweep.err;
    const nlohmann::json row = nlohmann::json::parse(sweep.out)["scenarios"][0];
    const nlohmann::json result = nlohmann::json::parse(anneal.out);
    const nlohmann::json optimum_row = nlohmann::json::parse(optimum_sweep.out)["scenarios"][0];
    const nlohmann::json optimum_result = nlohmann::json::parse(optimum.out);
    for (const char* key : {"verdict", "blend", "quality", "mass"}) {
      EXPECT_EQ(row[key], result[key]) << key;
      EXPECT_EQ(optimum_row[key], optimum_result[key]) << key;
    }
    EXPECT_EQ(row["best_seed"], result["seeds"][result["best_run"].get<std::size_t>()]);
    EXPECT_EQ(optimum_row["optimum"]["status"], "proven");
  }
}

// Each scenario's optimum is solved in a child process of its own. A fault of one solver
// (here the one of scenario "more", chosen by the test hook, which the child runs) costs that
// scenario its proof alone: its row keeps the annealing's blend and says why, the other rows
// are those of a sweep without the fault, on any threads; the status tells a script the worst
// ending, 70 for a death (a line each on standard error), 75 for a limit, and a merge of slices
// (each of which exits 0 once its part is written) answers the same.
TEST(SweepRuns, TellTheWorstEndingOfTheScenariosSolvesByTheStatus) {
  const sweep_files files(band_toml, band_piles, band_requirements, band_scenarios);
  const testing::segmentation_fault segmentation;
  const std::function<void()>& segv = segmentation.fault;
  const std::string& segv_reason = segmentation.reason;
  const std::function<void()> stuck = testing::stuck_for_ever;
  const std::vector<std::string> sweep = {"sweep", files.plan, files.scenarios, "--optimum",
                                          "--json"};
  const auto with = [&sweep](std::vector<std::string> more) {
    std::vector<std::string> arguments = sweep;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  const testing::command_output clean = run_tolvane(with({"--threads", "1"}));
  ASSERT_EQ(clean.status, 0) << clean.err;
  const nlohmann::json clean_rows = nlohmann::json::parse(clean.out)["scenarios"];
  const testing::command_output annealed =
      run_tolvane({"sweep", files.plan, files.scenarios, "--json"});
  ASSERT_EQ(annealed.status, 0) << annealed.err;
  const nlohmann::json start = nlohmann::json::parse(annealed.out)["scenarios"][1];
  ASSERT_EQ(start["scenario"], "more");

  struct case_values {
    const char* name;
    std::function<void()> fault;
    std::vector<std::string> options;
    int status;
    const char* row_status;
    std::string err;
  };
  const std::vector<case_values> cases = {
      {"one solver dies",
       segv,
       {"--threads", "4"},
       70,
       "failed",
       "tolvane: sweep: cenario \"more\": o resolvedor falhou (" + segv_reason +
           "); a mistura dada e a melhor achada antes da falha, nao provada\n"},
      {"one solver is ended at its limit",
       stuck,
       {"--threads", "4", "--time-limit", "2"},
       75,
       "limit",
       ""},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.name);
    const solver_hook previous = set_solver_hook([&values](solver_point at) {
      if (at == solver_point::started && solver_task() == "more") {
        values.fault();
      }
    });
    const testing::command_output run = run_tolvane(with(values.options));
    std::vector<testing::command_output> slices;
    for (const char* slice : {"0/2", "1/2"}) {
      std::vector<std::string> options = values.options;
      options.insert(options.end(), {"--slice", slice, "--part",
                                     files.path(std::string("part-") + slice[0] + ".json")});
      slices.push_back(run_tolvane(with(options)));
    }
    set_solver_hook(previous);
    EXPECT_EQ(run.status, values.status);
    EXPECT_EQ(run.err, values.err);
    const nlohmann::json rows = nlohmann::json::parse(run.out)["scenarios"];
    ASSERT_EQ(rows.size(), clean_rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (rows[k]["scenario"] != "more") {
        EXPECT_EQ(rows[k], clean_rows[k]) << k;
        continue;
      }
      EXPECT_EQ(rows[k]["optimum"]["status"], values.row_status);
      EXPECT_EQ(rows[k]["blend"], start["blend"]);
      EXPECT_EQ(rows[k]["optimum"].contains("reason"), values.status == 70);
    }
    for (const testing::command_output& slice : slices) {
      EXPECT_EQ(slice.status, 0) << slice.err;
    }
    const testing::command_output merged =
        run_tolvane({"sweep", "--merge", files.path("part-0.json"), files.path("part-1.json"),
                     "--report", files.path("page.html")});
    EXPECT_EQ(merged.status, values.status);
    EXPECT_EQ(merged.err, values.err);
    const std::string word = values.status == 70 ? "falha do resolvedor" : "limite de tempo";
    EXPECT_NE(merged.out.find(word), std::string::npos) << merged.out;
    EXPECT_NE(files.read("page.html").find(word), std::string::npos);
  }
}

void merge_into_whole_run(const sweep_files& files, const std::vector<std::string>& extra);

// Slices merged in any order give the bytes of the whole run: text, JSON, the CSV table and
// the page, with slices of one scenario, of several, and empty ones.
TEST(SweepSlices, MergeIntoTheBytesOfAWholeRun) {
  const sweep_files files(band_toml, band_piles, band_requirements, band_scenarios);
  files.write("sd.csv", "parameter,sd\nFe,0.5\n");
  for (const bool uncertain : {false, true}) {
    merge_into_whole_run(files, uncertain ? std::vector<std::string>{"--realisations", "20", "--sd",
                                                                     files.path("sd.csv")}
                                          : std::vector<std::string>{});
  }
  // The CSV table is in the scenarios' dialect, a formula-like name guarded.
  const std::string table = files.read("whole/sweep.csv");
  EXPECT_EQ(table.rfind("\xEF\xBB\xBFscenario;verdict;fo;lots;produced;requested;Fe;Fe status;", 0),
            0U);
  EXPECT_NE(table.find("\r\n'=formula;"), std::string::npos) << table;
  EXPECT_NE(table.find("\r\nhigher Fe;"), std::string::npos) << table;
  // Every number with the decimal comma: no digit, point, digit anywhere.
  for (std::size_t at = 1; at + 1 < table.size(); ++at) {
    EXPECT_FALSE(table[at] == '.' && std::isdigit(static_cast<unsigned char>(table[at - 1])) &&
                 std::isdigit(static_cast<unsigned char>(table[at + 1])))
        << table.substr(at - 1, 8);
  }
}

void merge_into_whole_run(const sweep_files& files, const std::vector<std::string>& extra) {
  std::vector<std::string> run = {"sweep", files.plan, files.scenarios, "--runs", "2"};
  run.insert(run.end(), extra.begin(), extra.end());
  const auto with = [](std::vector<std::string> arguments, std::vector<std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  const testing::command_output text = run_tolvane(with(run, {"--threads", "3"}));
  const testing::command_output json = run_tolvane(
      with(run, {"--json", "--csv", files.path("whole"), "--report", files.path("whole.html")}));
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;
  for (const int slices : {1, 2, 5, 8}) {
    std::vector<std::string> merge = {"sweep", "--merge"};
    for (int i = slices - 1; i >= 0; --i) {  // in reverse order
      const std::string part = files.path("part" + std::to_string(i) + ".json");
      const testing::command_output sliced =
          run_tolvane(with(run, {"--slice", std::to_string(i) + "/" + std::to_string(slices),
                                 "--part", part, "--threads", std::to_string(1 + i % 3)}));
      ASSERT_EQ(sliced.status, 0) << sliced.err;
      EXPECT_EQ(sliced.out, "");
      merge.push_back(part);
    }
    const testing::command_output merged_text = run_tolvane(merge);
    EXPECT_EQ(merged_text.status, 0) << merged_text.err;
    EXPECT_EQ(merged_text.out, text.out) << slices;
    const std::string folder = "merged" + std::to_string(slices);
    const testing::command_output merged_json = run_tolvane(with(
        merge, {"--json", "--csv", files.path(folder), "--report", files.path(folder + ".html")}));
    EXPECT_EQ(merged_json.status, 0) << merged_json.err;
    EXPECT_EQ(merged_json.out, json.out) << slices;
    EXPECT_EQ(files.read(folder + "/sweep.csv"), files.read("whole/sweep.csv")) << slices;
    EXPECT_EQ(files.read(folder + ".html"), files.read("whole.html")) << slices;
  }
}

// Parts that do not make one sweep are refused, status 65, the part named; nothing is printed.
TEST(SweepSlices, MergeRefusesPartsThatDoNotBelongTogether) {
  const sweep_files files(band_toml, band_piles, band_requirements, band_scenarios);
  const auto slice = [&](const std::string& which, const std::string& name,
                         std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"sweep", files.plan, files.scenarios, "--slice",
                                          which,   "--part",   files.path(name)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const testing::command_output done = run_tolvane(arguments);
    EXPECT_EQ(done.status, 0) << done.err;
    return files.path(name);
  };
  const std::string p0 = slice("0/3", "p0.json");
  const std::string p1 = slice("1/3", "p1.json");
  const std::string p2 = slice("2/3", "p2.json");
  const std::string other_runs = slice("1/3", "runs.json", {"--runs", "2"});
  const std::string other_count = slice("1/4", "four.json");
  files.write("sd.csv", "parameter,sd\nFe,0.5\n");
  const std::string other_sd =
      slice("1/3", "sd.json", {"--realisations", "4", "--sd", files.path("sd.csv")});
  files.write("not-a-part.json", "{\"format\": \"tolvane-result\"}");
  std::string edited = files.read("p1.json");
  edited.replace(edited.find("\"index\": 1"), 10, "\"index\": 2");
  files.write("edited.json", edited);
  struct refusal {
    std::vector<std::string> parts;
    std::string words;
  };
  const std::vector<refusal> refusals = {
      {{p0, p2}, "falta a fatia 1/3"},
      {{p0, p1, p1, p2}, "p1.json: a fatia 1/3 ja veio em"},
      {{p0, other_runs, p2}, "runs.json: nao e da mesma varredura que"},
      {{p0, other_count, p2}, "four.json: a varredura foi dividida em 4 fatias"},
      {{p0, other_sd, p2}, "sd.json: nao e da mesma varredura que"},
      {{p0, files.path("not-a-part.json")}, "not-a-part.json: nao e uma parte de varredura"},
      {{p0, files.path("edited.json"), p2}, "edited.json: as linhas da parte nao sao as da fatia"},
  };
  for (const refusal& row : refusals) {
    std::vector<std::string> arguments = {"sweep", "--merge"};
    arguments.insert(arguments.end(), row.parts.begin(), row.parts.end());
    const testing::command_output merged = run_tolvane(arguments);
    EXPECT_EQ(merged.status, data_status) << row.words;
    EXPECT_EQ(merged.out, "");
    EXPECT_NE(merged.err.find(row.words), std::string::npos) << merged.err;
  }
  const testing::command_output missing =
      run_tolvane({"sweep", "--merge", p0, files.path("nowhere.json")});
  EXPECT_EQ(missing.status, no_input_status);
}

// What the command line refuses before reading anything (64), and a scenario that breaks a
// rule (65): one line each, nothing written.
TEST(SweepCommand, RefusesBeforeAnyWork) {
  const sweep_files files(limits_toml, limits_piles, limits_requirements,
                          "scenario,R1.max_take,R2.max_take\nopen,,\nclosed,0,0\n");
  struct refusal {
    std::vector<std::string> arguments;
    int status;
    std::string words;
  };
  const std::string plan = files.plan;
  const std::string table = files.scenarios;
  const std::string part = files.path("part.json");
  const std::vector<refusal> refusals = {
      {{plan, table, "--slice", "0/2"}, usage_status, "falta --part"},
      {{plan, table, "--slice", "2/2", "--part", part}, usage_status, "--slice: esperado I/N"},
      {{plan, table, "--part", part}, usage_status, "--part: so com --slice"},
      {{plan, table, "--time-limit", "5"}, usage_status, "so com --optimum"},
      {{plan, table, "--optimum", "--runs", "2"}, usage_status, "--runs e --optimum"},
      {{plan, "--merge", part}, usage_status, "--merge: junta partes"},
      {{plan}, usage_status, "falta o arquivo dos cenarios"},
      {{plan, table, "--csv", "-"}, usage_status, "--csv -"},
      {{plan, table, "--sd", table}, usage_status, "--sd: so com --realisations"},
      {{plan, table, "--realisations", "5"}, usage_status, "falta --sd"},
      {{plan, table, "--replan"}, usage_status, "--replan: so com --realisations"},
      {{plan, table, "--realisations", "0", "--sd", table},
       usage_status,
       "--realisations: esperado"},
      {{plan, table, "--json", "--report", "-"}, usage_status, "a saida padrao leva uma coisa so"},
      {{plan, table, "--report", table}, usage_status, "o mesmo arquivo para ler e para gravar"},
      {{plan, table, "--csv", files.path("out")},
       data_status,
       "scenarios.csv:3: cenario \"closed\": nenhuma pilha pode dar lotes"},
      {{plan, table, "--slice", "0/1", "--part", part}, data_status, "cenario \"closed\""},
  };
  for (const refusal& row : refusals) {
    std::vector<std::string> arguments = {"sweep"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const testing::command_output done = run_tolvane(arguments);
    EXPECT_EQ(done.status, row.status) << row.words << "\n" << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_NE(done.err.find(row.words), std::string::npos) << done.err;
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(files.path("out")));
  }
}

// The page compares the scenarios from the JSON alone: each average at its place on its
// parameter's scale, names escaped, nothing that runs or fetches.
TEST(SweepPage, ShowsEveryScenarioEscapedAndRunsNothing) {
  sweep_options options;
  options.runs = 1;
  const sweep_inputs inputs = sweep_inputs_from(
      band_texts(), "scenario,Fe.min\nbase,\n\"<b>&\"\"x\"\"\",63\n", "s.csv", options);
  const std::vector<std::size_t> all = {0, 1};
  const nlohmann::json sweep =
      sweep_json(sweep_header(inputs, options), run_scenarios(inputs, options, all));
  const std::string page = render_sweep_page(sweep);
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;x&quot;"), std::string::npos);
  for (const char* forbidden : {"<script", "<link", "<img", "url(", " onload", "http"}) {
    EXPECT_EQ(page.find(forbidden), std::string::npos) << forbidden;
  }
  // One row per scenario and parameter, its mark carrying the JSON's value.
  for (const char* parameter : {"Fe", "SiO2"}) {
    for (const nlohmann::json& row : sweep["scenarios"]) {
      const nlohmann::json& quality = row["quality"][std::string(parameter) == "Fe" ? 0 : 1];
      EXPECT_NE(page.find("data-parameter=\"" + std::string(parameter) + "\" data-status=\"" +
                          quality["status"].get<std::string>() + "\""),
                std::string::npos);
      EXPECT_NE(page.find("data-value=\"" + quality["obtained"].dump() + "\""), std::string::npos)
          << quality["obtained"].dump();
    }
  }
  EXPECT_THROW(render_sweep_page(nlohmann::json{{"format", "tolvane-result"}}), report_error);
}

// Each average's mark lies where its value falls on its parameter's axis, and inside the band
// exactly when its status is `dentro`, for averages inside, below and above their limits.
TEST(SweepPage, PutsEveryMarkWhereItsValueLies) {
  sweep_options options;
  const sweep_inputs inputs = sweep_inputs_from(
      band_texts(), "scenario,Fe.min,Fe.max,SiO2.max\nbase,,,\nlow,66,,\nhigh,,62.5,2\n", "s.csv",
      options);
  const std::vector<std::size_t> all = {0, 1, 2};
  const std::string page = render_sweep_page(
      sweep_json(sweep_header(inputs, options), run_scenarios(inputs, options, all)));
  const std::regex chart(
      "<line class=\"axis\" x1=\"([^\"]+)\" x2=\"([^\"]+)\" y1=\"9\" y2=\"9\" "
      "data-lo=\"([^\"]+)\" data-hi=\"([^\"]+)\"/>"
      "(?:<rect class=\"band\" x=\"([^\"]+)\" y=\"4\" width=\"([^\"]+)\"[^>]*/>)?"
      "(?:<line class=\"target\"[^>]*/>)?"
      "<circle class=\"mark status-([a-z-]+)\" cx=\"([^\"]+)\" cy=\"9\" r=\"4\" "
      "data-value=\"([^\"]+)\"/>");
  std::set<std::string> statuses;
  std::size_t marks = 0;
  for (auto match = std::sregex_iterator(page.begin(), page.end(), chart);
       match != std::sregex_iterator(); ++match) {
    const auto number = [&](std::size_t k) { return std::stod((*match)[k].str()); };
    const double x1 = number(1);
    const double x2 = number(2);
    const double lo = number(3);
    const double hi = number(4);
    const double cx = number(8);
    const double value = number(9);
    EXPECT_NEAR(cx, x1 + (value - lo) / (hi - lo) * (x2 - x1), 0.006) << match->str();
    const std::string status = (*match)[7].str();
    statuses.insert(status);
    ASSERT_TRUE((*match)[5].matched) << match->str();
    const double from = number(5);
    const double to = from + number(6);
    EXPECT_EQ(status == "dentro", cx >= from - 0.006 && cx <= to + 0.006) << match->str();
    ++marks;
  }
  EXPECT_EQ(marks, 6U);  // three scenarios, two parameters
  EXPECT_EQ(statuses, (std::set<std::string>{"dentro", "abaixo", "acima"}));
}

// The table of deviations, per parameter or per pile and parameter, and its refusals.
TEST(SweepUncertainty, ReadsDeviationsPerParameterOrPerPile) {
  const loaded_instance loaded = load_texts(band_texts());
  const grade_deviations per_parameter =
      grade_deviations_from_text("parameter,sd\nsio2,0.25\nFe,\n", "sd.csv", loaded);
  const grade_deviations per_pile =
      grade_deviations_from_text("pile;SiO2;Fe\nA;0,25;\nB;0.25;0\nC;0.25;\n", "sd.csv", loaded);
  EXPECT_EQ(per_parameter.sd, (std::vector<double>{0, 0.25, 0, 0.25, 0, 0.25}));
  EXPECT_EQ(per_pile.sd, per_parameter.sd);
  const auto refused = [&](std::string_view text) {
    try {
      static_cast<void>(grade_deviations_from_text(text, "sd.csv", loaded));
    } catch (const load_error& failure) {
      return std::string(failure.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refused("parameter,sd\nSiO3,1\n"),
            "sd.csv:2:1: \"SiO3\" nao e um parametro dos requisitos; voce quis dizer \"SiO2\"?");
  EXPECT_EQ(refused("parameter,sd\nFe,-1\n"),
            "sd.csv:2:2: o desvio padrao deve ser um numero de 0 a 1e9, encontrado \"-1\"");
  EXPECT_EQ(refused("pile,Fe\nA,1\na,2\n"), "sd.csv:3:1: \"a\" ja veio na linha 2");
  EXPECT_EQ(refused("pile,Fee\n"),
            "sd.csv:1:2: a coluna \"Fee\" nao e um parametro dos requisitos; voce quis dizer "
            "\"Fe\"?");
  EXPECT_NE(refused("grade,sd\n").find("a primeira coluna deve ser \"parameter\""),
            std::string::npos);
}

// Without deviations every realisation is the file: the percentiles are the row's average and
// the shares its verdict. With them, the spread of an average is that of its weighted draws,
// and the realisations are the same for every scenario and on any number of threads.
TEST(SweepUncertainty, DrawsAroundTheFilesGradesTheSameForEveryScenario) {
  sweep_options options;
  options.runs = 2;
  options.realisations = 400;
  const std::string table = "scenario,Fe.min,name\nbase,,\nrenamed,,other\nstrict,66,\n";
  const auto rows_of = [&](std::string_view deviations, std::int32_t threads) {
    const sweep_inputs inputs =
        sweep_inputs_from(band_texts(), table, "s.csv", options, deviations);
    options.threads = threads;
    const std::vector<std::size_t> all = {0, 1, 2};
    return run_scenarios(inputs, options, all);
  };
  for (const nlohmann::json& row : rows_of("parameter,sd\n", 4)) {
    const nlohmann::json& found = row["uncertainty"];
    EXPECT_EQ(found["compliant_share"], row["verdict"]["in_specification"].get<bool>() ? 1.0 : 0.0);
    for (std::size_t i = 0; i < 2; ++i) {
      const nlohmann::json& parameter = found["parameters"][i];
      for (const char* p : {"p10", "p50", "p90"}) {
        EXPECT_EQ(parameter[p], row["quality"][i]["obtained"]) << p;
      }
      EXPECT_EQ(parameter["meets_share"], row["quality"][i]["status"] == "dentro" ? 1.0 : 0.0);
    }
  }
  const std::vector<nlohmann::json> rows = rows_of("parameter,sd\nFe,1.0\n", 1);
  EXPECT_EQ(rows, rows_of("parameter,sd\nFe,1.0\n", 15));
  // The renamed scenario has the base's blend: it meets the very same realisations.
  ASSERT_EQ(rows[0]["blend"], rows[1]["blend"]);
  EXPECT_EQ(rows[0]["uncertainty"], rows[1]["uncertainty"]);
  for (const nlohmann::json& row : rows) {
    // The average's deviation: sqrt(sum of the lots' shares squared) x 1.0; P90 - P10 of a
    // normal is 2 x 1.2816 of it.
    double shares = 0.0;
    for (const nlohmann::json& pile : row["blend"]) {
      shares += std::pow(pile["share"].get<double>(), 2.0);
    }
    const nlohmann::json& fe = row["uncertainty"]["parameters"][0];
    const double spread = fe["p90"].get<double>() - fe["p10"].get<double>();
    EXPECT_NEAR(spread, 2.0 * 1.2816 * std::sqrt(shares), 0.15 * 2.0 * 1.2816 * std::sqrt(shares));
    EXPECT_NEAR(fe["p50"].get<double>(), row["quality"][0]["obtained"].get<double>(), 0.15);
    EXPECT_LE(fe["p10"].get<double>(), fe["p50"].get<double>());
    EXPECT_LE(fe["p50"].get<double>(), fe["p90"].get<double>());
    // SiO2 has no deviation: it stays the file's.
    EXPECT_EQ(row["uncertainty"]["parameters"][1]["p10"], row["quality"][1]["obtained"]);
  }
}

// With --replan every realisation is planned anew: a blend that knows the drawn grades meets
// at least as many as the one planned on the file's, on an instance where the limits bind.
TEST(SweepUncertainty, ReplanningMeetsTheLimitsAtLeastAsOften) {
  sweep_options options;
  options.runs = 2;
  options.realisations = 40;
  const std::string table = "scenario,Fe.min\ntight,58.4\n";
  const std::vector<std::size_t> all = {0};
  const sweep_inputs inputs =
      sweep_inputs_from(limits_texts(), table, "s.csv", options, "parameter,sd\nFe,0.6\n");
  const nlohmann::json fixed = run_scenarios(inputs, options, all).front();
  options.replan = true;
  const nlohmann::json replanned = run_scenarios(inputs, options, all).front();
  const double fixed_share = fixed["uncertainty"]["compliant_share"].get<double>();
  const double replanned_share = replanned["uncertainty"]["compliant_share"].get<double>();
  EXPECT_LT(fixed_share, 1.0);
  EXPECT_GT(replanned_share, fixed_share);
}

}  // namespace
}  // namespace tolvane
