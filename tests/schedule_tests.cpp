// Schedules over periods: the files read back value for value and every refusal in place; the
// stock carried and the grades mixed exactly; the annealing and the MIP against an enumeration
// of every plan of small schedules; the greedy plan missing a limit the whole plan meets; and
// the command's outputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/solver_process.hpp"
#include "loader/schedule_file.hpp"
#include "model/schedule.hpp"
#include "optimum/schedule_mip.hpp"
#include "search/schedule_search.hpp"
#include "support/case_name.hpp"
#include "support/changed_text.hpp"
#include "support/problem_lines.hpp"
#include "support/solver_faults.hpp"
#include "support/temporary_folder.hpp"

namespace tolvane {
namespace {

// A small schedule with every column of its own: a rate, a max_take above the first stock,
// a consistency weight, a window, overrides and an addition that leaves tonnes out of lots.
constexpr std::string_view plan_text =
    "model = \"limits\"\n"
    "lot_mass = 10\n"
    "requested_quantity = 40\n"
    "periods = \"periods.csv\"\n"
    "additions = \"additions.csv\"\n";
// P3 starts empty and gets its first lots from the addition. P1 leaves max_take blank and has a
// rate of 3 lots per period; P2 has a max_take of 6 over a stock of 4 and no rate.
constexpr std::string_view piles_text =
    "pile,capacity,Fe,SiO2,max_take,max_per_period\n"
    "P1,5,60,5,,3\n"
    "P2,4,66,2,6,\n"
    "P3,0,64,3,,\n";
// Blank cells matter here: SiO2 has no min and no consistency weight, and the weight is expected
// to read back as 0.
constexpr std::string_view requirements_text =
    "parameter,unit,min,max,consistency_weight\n"
    "Fe,%,62,70,0.5\n"
    "SiO2,%,,4,\n";
// A blank override keeps the requirement's limit, as in all of W1, while W2 tightens Fe.min from
// 62 to 63 and SiO2.max from 4 to 3.5. The note column is not a column the plan uses, and it must
// load without a complaint.
constexpr std::string_view periods_text =
    "period,requested_quantity,min_quantity,max_quantity,Fe.min,SiO2.max,note\n"
    "W1,40,30,50,,,\n"
    "W2,30,,,63,3.5,a tighter week\n";
// With lots of 10 t, 25.5 t make 2 whole lots and leave 5.5 t over.
constexpr std::string_view additions_text =
    "period,pile,added_t,Fe,SiO2\n"
    "W2,P3,25.5,65,2.5\n";

// Says which of the five texts a case edits; the other four are loaded as they stand above.
enum class text_of { plan, piles, requirements, periods, additions };

// Loads the small schedule from memory with at most one edit in one text. Called without arguments
// it loads the texts unchanged, so the tests that read values and those that expect refusals start
// from the same data.
loaded_schedule load_texts(text_of which = text_of::plan, const std::string& from = "",
                           const std::string& to = "") {
  // An edit with both strings empty counts as no edit. An empty `to` with a filled `from` is still
  // one: that is how a case deletes text.
  const auto pick = [&](text_of text, std::string_view base) {
    return which == text && !(from.empty() && to.empty()) ? testing::changed(base, from, to)
                                                          : std::string(base);
  };
  const std::string plan = pick(text_of::plan, plan_text);
  const std::string piles = pick(text_of::piles, piles_text);
  const std::string requirements = pick(text_of::requirements, requirements_text);
  const std::string periods = pick(text_of::periods, periods_text);
  const std::string additions = pick(text_of::additions, additions_text);
  // Each text is followed by the file name its problems are reported under, so the pairs must keep
  // this order for the expected messages to match.
  return load_schedule_from_texts({plan, "plan.toml", piles, "piles.csv", requirements,
                                   "requirements.csv", periods, "periods.csv", additions,
                                   "additions.csv"});
}

TEST(schedule_loader, reads_every_table_back_value_for_value) {
  const loaded_schedule loaded = load_texts();
  const schedule_instance& s = loaded.schedule;
  EXPECT_EQ(loaded.period_names, (std::vector<std::string>{"W1", "W2"}));
  // The counts are asserted, not just expected, because the lines below index into these lists.
  ASSERT_EQ(s.period_count(), 2);
  EXPECT_EQ(s.periods[0].requested_quantity, 40);
  EXPECT_EQ(s.periods[0].min_quantity, 30);
  EXPECT_EQ(s.periods[0].max_quantity, 50);
  EXPECT_EQ(s.periods[0].parameters[0].min, 62.0);  // the requirements' own
  EXPECT_EQ(s.periods[0].parameters[1].max, 4.0);
  EXPECT_EQ(s.periods[1].requested_quantity, 30);
  EXPECT_FALSE(s.periods[1].min_quantity.has_value());  // an empty cell is no limit
  EXPECT_EQ(s.periods[1].parameters[0].min, 63.0);      // overridden
  EXPECT_EQ(s.periods[1].parameters[0].max, 70.0);      // kept
  EXPECT_EQ(s.periods[1].parameters[1].max, 3.5);
  ASSERT_EQ(s.additions.size(), 1U);
  // Names become positions counted from 0: W2 is period 1 and P3 is pile 2.
  EXPECT_EQ(s.additions[0].period, 1);
  EXPECT_EQ(s.additions[0].pile, 2);
  EXPECT_EQ(s.additions[0].lots, 2);  // 25.5 t in lots of 10 t
  EXPECT_EQ(loaded.addition_left_t, (std::vector<double>{5.5}));
  EXPECT_EQ(s.additions[0].grades, (std::vector<double>{65.0, 2.5}));
  // A blank rate is read as no_rate_limit, not as 0, which would forbid every take from the pile.
  EXPECT_EQ(s.max_per_period, (std::vector<std::int64_t>{3, no_rate_limit, no_rate_limit}));
  // max_take as written, above the first stock of 4 lots: an addition may bring more.
  EXPECT_EQ(s.piles.max_take, (std::vector<std::int64_t>{no_rate_limit, 6, no_rate_limit}));
  EXPECT_EQ(s.consistency_weight, (std::vector<double>{0.5, 0.0}));
  EXPECT_EQ(s.piles.capacity, (std::vector<std::int64_t>{5, 4, 0}));
}

// added_t is held to the model's stock of 10^15 t, as stock_t is, not to the grades' 10^9.
TEST(schedule_loader, takes_an_addition_past_a_billion_tonnes) {
  // 2000000005.5 t in lots of 10 t are 200000000 lots, with the same 5.5 t left over as in the
  // small example.
  const loaded_schedule loaded = load_texts(text_of::additions, "25.5", "2000000005.5");
  ASSERT_EQ(loaded.schedule.additions.size(), 1U);
  EXPECT_EQ(loaded.schedule.additions[0].lots, 200000000);
  EXPECT_EQ(loaded.addition_left_t, (std::vector<double>{5.5}));
}

TEST(schedule_loader, takes_a_plan_without_additions_and_a_semicolon_dialect) {
  // With semicolons between the cells, "64,5" is a single cell and reads as 64.5. The columns also
  // set a target and a weight, the two overrides the other periods text does not use.
  const std::string periods = "period;requested_quantity;Fe.target;Fe.weight\nW1;40;64,5;2\n";
  // The key goes together with the text: the load below passes an empty text and an empty name for
  // the additions.
  const std::string plan = testing::changed(plan_text, "additions = \"additions.csv\"\n", "");
  // The requirements' decimal comma, found by the loader of one blend, holds for the weight.
  const std::string requirements =
      "parameter;unit;min;max;consistency_weight\nFe;%;62;70,5;0,25\nSiO2;%;;4;\n";
  // The piles still use commas as separators while the requirements and the periods use
  // semicolons, so a dialect must be found per file and not once for the whole plan.
  const loaded_schedule loaded =
      load_schedule_from_texts({plan, "plan.toml", piles_text, "piles.csv", requirements,
                                "requirements.csv", periods, "periods.csv", "", ""});
  EXPECT_EQ(loaded.schedule.consistency_weight, (std::vector<double>{0.25, 0.0}));
  EXPECT_TRUE(loaded.schedule.additions.empty());
  EXPECT_EQ(loaded.schedule.periods[0].parameters[0].target, 64.5);
  EXPECT_EQ(loaded.schedule.periods[0].parameters[0].weight, 2.0);
  EXPECT_EQ(loaded.periods_dialect.separator, ';');
  EXPECT_EQ(loaded.periods_dialect.decimal, ',');
}

// One edit of one text and the complete list of problems it must give, in order. A problem too
// many fails the case just as a missing one does.
struct bad_case {
  std::string name;
  text_of text;
  std::string from;
  std::string to;
  std::vector<std::string> expected;
};
using fixtures::PrintTo;

// Holds no state; it gives the table of cases below a suite to be run under.
class schedule_refusals : public ::testing::TestWithParam<bad_case> {};

TEST_P(schedule_refusals, name_each_problem_in_place) {
  const bad_case& row = GetParam();
  // The load runs inside the callable so that problem_lines can turn what it refuses into lines to
  // compare.
  EXPECT_EQ(testing::problem_lines([&] { return load_texts(row.text, row.from, row.to); }),
            row.expected);
}

using enum text_of;
const bad_case bad_cases[] = {
    {"no_periods_key",
     plan,
     "periods = \"periods.csv\"\n",
     "",
     {"plan.toml: falta a chave periods (a tabela dos periodos do plano, por exemplo periods = "
      "\"periods.csv\")"}},
    {"periods_in_the_band_model",
     plan,
     "model = \"limits\"",
     "model = \"band\"\ndemand_weight = 1",
     {"plan.toml:5:1: periods pertence ao modelo \"limits\" (model = \"limits\"), nao ao modelo "
      "\"band\"",
      "plan.toml:6:1: additions pertence ao modelo \"limits\" (model = \"limits\"), nao ao "
      "modelo \"band\"",
      "requirements.csv:3:3: falta o valor de min"}},
    {"period_without_a_name",
     periods,
     "W1,40",
     ",40",
     {"periods.csv:2:1: falta o nome do periodo"}},
    {"period_name_across_lines",
     periods,
     "W1,40",
     "\"W1\nW0\",40",
     {"periods.csv:2:1: o nome do periodo nao pode ter quebras de linha nem tabulacoes, "
      "encontrado \"W1?W0\""}},
    {"period_name_with_a_tab",
     periods,
     "W2,30",
     "W\t2,30",
     {"periods.csv:3:1: o nome do periodo nao pode ter quebras de linha nem tabulacoes, "
      "encontrado \"W?2\""}},
    {"repeated_period",
     periods,
     "W2,30",
     "w1,30",
     {"periods.csv:3:1: periodo \"w1\" repetido (ja na linha 2)"}},
    {"fractional_request",
     periods,
     "W1,40",
     "W1,40.5",
     {"periods.csv:2:2: requested_quantity deve ser um inteiro de 1 a 1000000000000000 (t), "
      "encontrado \"40.5\""}},
    {"window_without_the_request",
     periods,
     "W1,40,30,50",
     "W1,60,30,50",
     {"periods.csv:2:2: a janela min_quantity .. max_quantity do periodo \"W1\" nao contem "
      "requested_quantity \"60\""}},
    {"repeated_column",
     periods,
     "SiO2.max,note",
     "SiO2.max,fe.MIN",
     {"periods.csv:1:7: coluna \"fe.MIN\" repetida (ja na coluna 5)"}},
    {"no_request_column",
     periods,
     "requested_quantity",
     "requested",
     {"periods.csv:1: falta a coluna requested_quantity"}},
    {"override_of_an_unknown_parameter",
     periods,
     "Fe.min",
     "Fx.min",
     {"periods.csv:1:5: a coluna \"Fx.min\" muda o parametro \"Fx\", que nao e um parametro das "
      "exigencias; voce quis dizer \"Fe\"?"}},
    {"override_of_an_unknown_field",
     periods,
     "SiO2.max",
     "SiO2.maks",
     {"periods.csv:1:6: a coluna \"SiO2.maks\" muda \"maks\", que nao e min, max, target nem "
      "weight; voce quis dizer \"max\"?"}},
    {"override_that_is_no_number",
     periods,
     "W2,30,,,63",
     "W2,30,,,x63",
     {"periods.csv:3:5: Fe.min deve ser um numero entre -1000000000 e 1000000000, encontrado "
      "\"x63\""}},
    {"override_above_the_max",
     periods,
     "W2,30,,,63",
     "W2,30,,,71",
     {"periods.csv:3:5: no periodo \"W2\", Fe tem min 71 maior que max 70"}},
    {"negative_override_weight",
     periods,
     "Fe.min,SiO2.max,note\nW1,40,30,50,,,\nW2,30,,,63",
     "Fe.weight,SiO2.max,note\nW1,40,30,50,,,\nW2,30,,,-63",
     {"periods.csv:3:5: Fe.weight deve ser um numero >= 0, encontrado \"-63\""}},
    {"no_periods",
     periods,
     "W1,40,30,50,,,\nW2,30,,,63,3.5,a tighter week\n",
     "",
     {"periods.csv: a tabela de periodos nao tem linhas"}},
    {"addition_to_an_unknown_pile",
     additions,
     "W2,P3",
     "W2,Q9",
     {"additions.csv:2:2: pilha \"Q9\" nao e uma pilha de piles.csv; voce quis dizer \"P1\"?"}},
    {"addition_in_an_unknown_period",
     additions,
     "W2,P3",
     "W3,P3",
     {"additions.csv:2:1: periodo \"W3\" nao e um periodo de periods.csv; voce quis dizer "
      "\"W1\"?"}},
    {"negative_addition",
     additions,
     "25.5",
     "-1",
     {"additions.csv:2:3: added_t deve ser um numero de toneladas de 0 a 1000000000000000, "
      "encontrado \"-1\""}},
    {"addition_above_the_stock_limit",
     additions,
     "25.5",
     "1000000000000010",
     {"additions.csv:2:3: added_t deve ser um numero de toneladas de 0 a 1000000000000000, "
      "encontrado \"1000000000000010\""}},
    {"two_additions_to_a_pile_in_a_period",
     additions,
     "W2,P3,25.5,65,2.5\n",
     "W2,P3,25.5,65,2.5\nW2,p3,5,65,2.5\n",
     {"additions.csv:3:2: a pilha \"p3\" ja recebe no periodo \"W2\" (linha 2); junte as duas "
      "linhas"}},
    {"addition_without_a_grade_column",
     additions,
     "Fe,SiO2",
     "Fe,Si",
     {"additions.csv:1: o parametro \"SiO2\" nao tem coluna aqui (o teor do que chega); voce "
      "quis dizer \"Si\"?"}},
    {"addition_without_a_grade",
     additions,
     "65,2.5",
     "65,",
     {"additions.csv:2:5: falta o teor SiO2 do que chega"}},
    {"negative_rate",
     piles,
     "P1,5,60,5,,3",
     "P1,5,60,5,,-3",
     {"piles.csv:2:6: max_per_period deve ser um inteiro de 0 a 1000000000000000 (lotes por "
      "periodo), encontrado \"-3\""}},
    {"negative_consistency_weight",
     requirements,
     "62,70,0.5",
     "62,70,-0.5",
     {"requirements.csv:2:5: consistency_weight deve ser um numero >= 0, encontrado \"-0.5\""}},
};

INSTANTIATE_TEST_SUITE_P(schedule, schedule_refusals, ::testing::ValuesIn(bad_cases),
                         fixtures::case_name{});

TEST(schedule_loader, an_unreadable_periods_file_is_no_data_problem) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tolvane-schedule-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so each file is flushed and closed before the next statement runs.
  const auto write = [&](const char* name, std::string_view text) {
    std::ofstream(folder / name) << text;
  };
  write("plan.toml", plan_text);
  write("piles.csv", piles_text);
  write("requirements.csv", requirements_text);
  write("additions.csv", additions_text);
  try {
    // This goes through the disk, as the texts in memory cannot have a missing file. Four of the
    // five files were written above and periods.csv was left out.
    static_cast<void>(load_schedule(folder / "plan.toml"));
    ADD_FAILURE() << "loaded without periods.csv";
  } catch (const load_error& error) {
    // The kind separates a file that cannot be read from data that is wrong; the message alone
    // would not show that difference to a caller.
    EXPECT_EQ(error.kind, load_failure::unreadable_file);
    EXPECT_EQ(to_string(error.problems.at(0)),
              (folder / "periods.csv").string() + ": arquivo nao encontrado");
  }
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------------------
// The model.

// Two piles, one parameter, two periods of 2 lots each; lot mass 10.
schedule_instance tiny_schedule() {
  schedule_instance s;
  limits_instance& p = s.piles;
  p.pile_count = 2;
  p.parameter_count = 1;
  // One grade per pile, as there is one parameter: pile 0 is at 60, below the min of 62, and pile
  // 1 at 66, above it. Equal shares give 63.
  p.quality = {60.0, 66.0};
  // Together 5 lots, against the 4 that two periods of 20 t ask for in lots of 10 t, so one lot is
  // to spare.
  p.capacity = {3, 2};
  p.min_take = {0, 0};
  p.max_take = {no_rate_limit, no_rate_limit};
  p.cost = {0.0, 0.0};
  // The fields are min, max, target and weight, in that order: a min of 62, no max, no target and
  // a weight of 1.
  p.parameters = {limits_parameter{62.0, std::nullopt, std::nullopt, 1.0}};
  p.lot_mass = 10;
  p.requested_quantity = 20;
  p.demand_weight = 1.0;
  for (int t = 0; t < 2; ++t) {
    // Each period gets its own copy of the parameters, so a test can tighten one period and leave
    // the other alone.
    s.periods.push_back({20, std::nullopt, std::nullopt, p.parameters});
  }
  s.max_per_period = {no_rate_limit, no_rate_limit};
  s.consistency_weight = {0.0};
  return s;
}

TEST(schedule_model, mixes_an_addition_with_what_the_pile_still_holds) {
  schedule_instance s = tiny_schedule();
  // The fields are period, pile, lots and grades, with positions from 0: one lot at 63 reaches
  // pile 0 at the start of the second period.
  s.additions.push_back({1, 0, 1, {63.0}});
  // Period 1 takes 2 of pile 0's 3 lots: 1 lot at 60 and 1 at 63 make 61.5.
  const schedule_plan plan = {2, 0, 1, 1};
  const schedule_stocks stocks = stocks_of(s, plan);
  // Plans and stocks are laid out period by period, and pile by pile inside a period. Pile 0 goes
  // from 3 lots to 1 after the first take, then to 2 with the arrival, and ends at 1. The amounts
  // available therefore include what arrived in that period and come before its take.
  EXPECT_EQ(stocks.available, (std::vector<std::int64_t>{3, 2, 2, 2}));
  EXPECT_EQ(stocks.left, (std::vector<std::int64_t>{1, 2, 1, 1}));
  // Doubles are compared exactly, so the expected value is written as the weighted sum it comes
  // from instead of as a rounded literal.
  EXPECT_EQ(stocks.grades,
            (std::vector<double>{60.0, 66.0, (1.0 * 60.0 + 1.0 * 63.0) / 2.0, 66.0}));
  // Taking all 3 first leaves nothing to mix with: the addition's grade.
  EXPECT_EQ(stocks_of(s, schedule_plan{3, 0, 1, 1}).grades[2], 63.0);
}

TEST(schedule_model, mixes_dry_grades_over_dry_lots_and_moisture_over_wet_lots) {
  limits_instance piles;
  piles.parameter_count = 2;
  piles.moisture = 1;
  std::vector<double> grades = {60.0, 10.0};
  const std::vector<double> added = {64.0, 20.0};
  // Three lots at 60 with 10 of moisture receive one lot at 64 with 20. The mixed grades are
  // written over the old ones in `grades`, and the number of lots held is passed as it was before
  // the arrival.
  mix_addition(piles, 3, grades, 1, added);
  const double old_dry = 3.0 * (100.0 - 10.0);
  const double new_dry = 1.0 * (100.0 - 20.0);
  // The dry weights are 270 and 80, which give about 60.91. Weighting by wet lots would give 61,
  // so the test can tell the two apart.
  EXPECT_EQ(grades[0], (old_dry * 60.0 + new_dry * 64.0) / (old_dry + new_dry));
  // Moisture is a share of the wet mass and is weighted by the lots as they lie: 50 / 4 = 12.5.
  EXPECT_EQ(grades[1], (3.0 * 10.0 + 1.0 * 20.0) / 4.0);
}

TEST(schedule_model, allows_no_take_beyond_stock_rate_or_rules) {
  schedule_instance s = tiny_schedule();
  // Two lots reach pile 1 in the second period, so it can give 4 over the whole plan but no more
  // than 2 in the first.
  s.additions.push_back({1, 1, 2, {66.0}});
  // A least take binds a pile that is used: taking 0 from pile 0 stays allowed, while taking 1
  // does not.
  s.piles.min_take = {2, 0};
  s.max_per_period = {no_rate_limit, 3};
  struct row {
    const char* what;
    schedule_plan plan;
    bool allowed;
  };
  // Each plan reads as the two takes of the first period, then the two of the second. In {0, 1, 0,
  // 3} pile 1 keeps 1 lot, receives 2 and gives all 3, exactly its rate, so the plan is allowed.
  // In {0, 0, 0, 4} the stock would suffice with 2 + 2 lots, and it is the rate of 3 that refuses
  // the plan.
  const row rows[] = {
      {"within everything", {2, 0, 0, 2}, true},
      {"the addition arrives before the second period's take", {0, 2, 0, 2}, true},
      {"more than the stock over two periods", {2, 0, 2, 0}, false},
      {"below the least take", {1, 1, 0, 2}, false},
      {"above the rate, within the stock", {0, 1, 0, 3}, true},
      {"above the rate", {0, 0, 0, 4}, false},
      {"a period without lots", {2, 0, 0, 0}, false},
      {"a negative take", {2, 1, 0, -1}, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(plan_allowed(s, r.plan), r.allowed) << r.what;
  }
}

TEST(schedule_model, sums_the_periods_and_the_consistency_in_order) {
  schedule_instance s = tiny_schedule();
  s.consistency_weight = {2.0};
  // Raised in the second period alone, so the same grades are judged against 62 in one period and
  // 65 in the other.
  s.periods[1].parameters[0].min = 65.0;
  const schedule_plan plan = {1, 1, 2, 0};
  const schedule_evaluation e = evaluate_schedule(s, plan);
  ASSERT_EQ(e.periods.size(), 2U);
  EXPECT_EQ(e.periods[0].averages[0], (10.0 * 60.0 + 10.0 * 66.0) / 20.0);  // 63
  EXPECT_EQ(e.periods[1].averages[0], 60.0);
  EXPECT_EQ(e.periods[0].score.violation, 0.0);
  // A miss is measured relative to its limit: 5 below a min of 65 counts as about 0.077.
  EXPECT_EQ(e.periods[1].score.violation, (65.0 - 60.0) / 65.0);
  // The averages 63 and 60 lie 3 apart, and the weight of 2 makes that 6.
  EXPECT_EQ(e.consistency, 2.0 * 3.0);
  EXPECT_EQ(e.score.violation, e.periods[0].score.violation + e.periods[1].score.violation);
  // The order of the additions is part of what is checked, since sums of doubles can differ in the
  // last bit when regrouped. The periods come first and the consistency term last.
  EXPECT_EQ(e.score.objective,
            e.periods[0].score.objective + e.periods[1].score.objective + e.consistency);
}

// ---------------------------------------------------------------------------------------
// The searches against every plan.

// Every allowed plan of a small schedule, the best by `better`.
schedule_plan enumerated_best(const schedule_instance& s) {
  const std::size_t cells =
      static_cast<std::size_t>(s.period_count()) * static_cast<std::size_t>(s.piles.pile_count);
  // Each take at most what its pile ever holds, and its rate.
  const auto n = static_cast<std::size_t>(s.piles.pile_count);
  // These are upper bounds per cell, not exact limits: they ignore when an addition arrives and
  // what earlier periods took. Plans that break those rules are still built and are dropped by
  // plan_allowed, so a bound may be loose but must not be too tight.
  std::vector<std::int64_t> most = s.piles.capacity;
  for (const schedule_addition& a : s.additions) {
    most[static_cast<std::size_t>(a.pile)] += a.lots;
  }
  for (std::size_t j = 0; j < n; ++j) {
    // For a pile without a rate the smaller value is its stock, so the loop over the lots stays
    // finite.
    most[j] = std::min(most[j], s.max_per_period[j]);
  }
  schedule_plan plan(cells, 0);
  schedule_plan best;
  limits_score best_score{};
  // Fills one cell per level, where cell k is pile k % n of period k / n, and scores the plan once
  // all the cells are set. The number of plans is the product of the ranges: the contested
  // schedule without an addition has 4 values in each of 9 cells, or 262144 plans, so this suits
  // small schedules.
  const std::function<void(std::size_t)> walk = [&](std::size_t k) {
    if (k == cells) {
      if (plan_allowed(s, plan)) {
        const limits_score score = evaluate_schedule(s, plan).score;
        // An empty `best` means that no allowed plan has been met yet, and best_score holds
        // nothing to compare with until then. When no plan is allowed at all, the empty plan is
        // what the caller gets.
        if (best.empty() || better(score, best_score)) {
          best = plan;
          best_score = score;
        }
      }
      return;
    }
    for (std::int64_t lots = 0; lots <= most[k % n]; ++lots) {
      plan[k] = lots;
      walk(k + 1);
    }
    plan[k] = 0;
  };
  walk(0);
  return best;
}

// Three piles over three periods: a cheap high-grade pile that the first period would take
// whole, a tighter last period, a least take and a rate.
schedule_instance contested_schedule(bool mixing) {
  schedule_instance s;
  limits_instance& p = s.piles;
  p.pile_count = 3;
  p.parameter_count = 2;
  // Read in pairs, Fe then SiO2, one pair per pile. Pile 0 is the richest and, with the costs
  // below, also the cheapest.
  p.quality = {66.0, 3.0, 60.0, 6.0, 62.5, 4.0};
  p.capacity = {3, 5, 3};
  p.min_take = {0, 2, 0};
  p.max_take = {no_rate_limit, no_rate_limit, no_rate_limit};
  p.cost = {0.5, 1.0, 2.0};
  p.lot_mass = 10;
  p.demand_weight = 0.2;
  const std::vector<limits_parameter> limits = {{62.0, std::nullopt, 63.0, 1.0},
                                                {std::nullopt, 5.0, std::nullopt, 1.0}};
  for (int t = 0; t < 3; ++t) {
    // A request of 30 t with a window from 20 to 40 t means 2 to 4 lots in each period. The three
    // requests add up to 9 of the 11 lots in stock.
    s.periods.push_back({30, 20, 40, limits});
  }
  // Neither pile 1 at 60 nor pile 2 at 62.5 reaches 63, so the last period needs some of pile 0
  // unless an addition has raised pile 2.
  s.periods[2].parameters[0].min = 63.0;
  s.max_per_period = {no_rate_limit, 3, no_rate_limit};
  s.consistency_weight = {0.0, 0.0};
  if (mixing) {
    // Pile 2 may still hold lots at 62.5 when this lot at 65 arrives, so its grade afterwards
    // depends on what the first period took. That dependence is what makes the model non-linear.
    s.additions.push_back({1, 2, 1, {65.0, 3.5}});
  }
  return s;
}

// The parameter says whether the schedule has the addition that mixes.
class schedule_searches : public ::testing::TestWithParam<bool> {};

TEST_P(schedule_searches, find_the_best_plan_of_every_plan) {
  const schedule_instance s = contested_schedule(GetParam());
  const schedule_plan best = enumerated_best(s);
  ASSERT_FALSE(best.empty());
  const limits_score expected = evaluate_schedule(s, best).score;
  // Guards the example itself: the checks below expect no violation, which makes sense only when
  // some plan meets every limit.
  ASSERT_EQ(expected.violation, 0.0);

  const schedule_run run = run_schedule_seeded(s, {}, 7);
  ASSERT_TRUE(plan_allowed(s, run.best));
  // The reported score must equal a fresh evaluation of the reported plan to the last bit, as both
  // describe the same plan.
  EXPECT_EQ(run.best_score.violation, evaluate_schedule(s, run.best).score.violation);
  EXPECT_EQ(run.best_score.objective, evaluate_schedule(s, run.best).score.objective);
  EXPECT_EQ(run.best_score.violation, 0.0);
  // Here a tolerance is needed: another plan may be just as good and reach the same objective
  // through a different sum, so the last bits can differ.
  EXPECT_NEAR(run.best_score.objective, expected.objective, 1e-9 * std::fabs(expected.objective));

  const schedule_mip_result mip = schedule_optimum(s);
  ASSERT_TRUE(plan_allowed(s, mip.plan));
  EXPECT_EQ(mip.score.violation, 0.0);
  EXPECT_NEAR(mip.score.objective, expected.objective, 1e-9 * std::fabs(expected.objective));
  // Proven only where the model is linear: an addition that mixes leaves it open.
  EXPECT_EQ(mip.linear, !GetParam());
  EXPECT_EQ(mip.proven, !GetParam());
  // With the mixing addition the MIP finds the same objective as the enumeration and still answers
  // `limit`: the answer tells what was proven, not how good the plan is.
  EXPECT_EQ(mip.answer, GetParam() ? schedule_answer::limit : schedule_answer::compliant);
}

INSTANTIATE_TEST_SUITE_P(schedule, schedule_searches, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           // Names the two runs in the test output, where they would otherwise
                           // show as bare numbers.
                           return row.param ? "with_a_mixing_addition" : "linear";
                         });

// The models written for CBC's own command are those solved: one file per solve, and the
// answer is the one given without them.
TEST(schedule_searches, write_each_model_solved_without_changing_the_answer) {
  const schedule_instance s = contested_schedule(true);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tolvane-schedule-models-" + std::to_string(::getpid()));
  // Files left by an earlier process with the same id would break the count below, so the folder
  // starts out empty.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  schedule_mip_options options;
  // A prefix and not a whole file name: the solves add their number, counted from 0, and the
  // ending .mps.gz.
  options.model_file = (folder / "plan-").string();
  const schedule_mip_result written = schedule_optimum(s, options);
  const schedule_mip_result plain = schedule_optimum(s);
  EXPECT_EQ(written.plan, plain.plan);
  EXPECT_EQ(written.solves, plain.solves);
  ASSERT_GE(written.solves, 1);
  // Runs one past the last solve on purpose. With 2 solves, plan-0 and plan-1 must exist and
  // plan-2 must not, so a surplus file is caught as well as a missing one.
  for (std::int32_t k = 0; k <= written.solves; ++k) {
    const std::filesystem::path file = folder / ("plan-" + std::to_string(k) + ".mps.gz");
    EXPECT_EQ(std::filesystem::is_regular_file(file), k < written.solves) << file;
  }
  std::filesystem::remove_all(folder);
}

// The search rescores only what a move changes: its scores must still be evaluate_schedule's
// exactly, on a schedule where moves cascade through mixing additions, least takes, rates and
// consistency terms.
TEST(schedule_searches, keep_the_score_of_every_plan_they_report) {
  loaded_schedule loaded =
      load_schedule(std::string(TOLVANE_SOURCE_DIR) + "/instances/plano-exemplo/plan.toml");
  // A reference, so the changes below are made to the loaded schedule itself and `loaded` has to
  // outlive it.
  schedule_instance& s = loaded.schedule;
  s.consistency_weight = {200.0, 0.0, 0.0, 5000.0, 0.0};
  s.piles.min_take[3] = 4;
  s.additions.push_back({1, 4, 6, {58.0, 6.0, 2.6, 0.09, 9.5}});
  // The new addition was put at the end of the list although it belongs to the second period;
  // sorting places it by period and then by pile.
  std::stable_sort(s.additions.begin(), s.additions.end(), [](const auto& a, const auto& b) {
    return a.period != b.period ? a.period < b.period : a.pile < b.pile;
  });
  schedule_search_settings settings;
  settings.trials_per_temperature = 300;
  settings.probe_trials = 100;
  for (const std::uint32_t seed : {1U, 2U, 3U}) {
    const schedule_run run = run_schedule_seeded(s, settings, seed);
    ASSERT_TRUE(plan_allowed(s, run.best));
    const limits_score score = evaluate_schedule(s, run.best).score;
    // No tolerance is given: a running score that drifted from a full evaluation, even by
    // rounding, would fail here.
    EXPECT_EQ(run.best_score.violation, score.violation) << seed;
    EXPECT_EQ(run.best_score.objective, score.objective) << seed;
  }
}

TEST(schedule_searches, the_greedy_plan_misses_a_limit_the_whole_plan_meets) {
  const schedule_instance s = contested_schedule(false);
  const greedy_result greedy = greedy_schedule(s);
  EXPECT_TRUE(plan_allowed(s, greedy.plan));
  // Pile 0 holds the 3 lots that the last period needs to reach an Fe of 63. A plan built one
  // period at a time can spend them earlier, where they are the cheapest choice.
  EXPECT_GT(greedy.score.violation, 0.0);
  // All three periods were solved to a proof, so the miss comes from choosing them one by one and
  // not from a solve that stopped early.
  EXPECT_EQ(greedy.periods_proven, 3);
  EXPECT_EQ(schedule_optimum(s).score.violation, 0.0);
}

// A consistency weight compares ratios of lots, which the MIP only approximates: it finds the
// best plan of every plan here, and claims no proof of it.
TEST(schedule_searches, claim_no_proof_with_a_consistency_weight) {
  schedule_instance s = contested_schedule(false);
  s.consistency_weight = {0.5, 0.0};
  const limits_score expected = evaluate_schedule(s, enumerated_best(s)).score;
  const schedule_run run = run_schedule_seeded(s, {}, 7);
  EXPECT_NEAR(run.best_score.objective, expected.objective, 1e-9 * std::fabs(expected.objective));
  // The MIP is given the annealing's plan as its start, which is what the last check of this test
  // relies on.
  const schedule_mip_result mip = schedule_optimum(s, {0.0, 1, run.best, {}});
  EXPECT_FALSE(mip.linear);
  EXPECT_FALSE(mip.proven);
  EXPECT_EQ(mip.answer, schedule_answer::limit);
  EXPECT_FALSE(better(mip.score, expected));        // never better than every plan's best
  EXPECT_FALSE(better(run.best_score, mip.score));  // never worse than its start
}

TEST(schedule_searches, prove_that_no_plan_meets_the_limits) {
  schedule_instance s = contested_schedule(false);
  for (schedule_period& period : s.periods) {
    period.parameters[0].min = 65.0;  // above every mix but pile 0 alone, which runs out
  }
  const schedule_mip_result mip = schedule_optimum(s);
  // Even the smallest quantity in the window, 20 t, needs 2 lots of pile 0 to average 65. Three
  // periods would need 6 such lots and there are 3.
  EXPECT_EQ(mip.answer, schedule_answer::no_compliant);
  // What is proven is that no plan complies. A plan still comes back with that answer, and it must
  // be one that can be carried out.
  EXPECT_TRUE(mip.proven);
  EXPECT_GT(mip.score.violation, 0.0);
  EXPECT_TRUE(plan_allowed(s, mip.plan));
}

// Schedules where filling each period towards its request spends lots a later period needs,
// yet a plan gives every period lots: the start keeps them, and the run ends on such a plan.
TEST(schedule_searches, start_every_period_a_plan_can_give_lots) {
  struct case_values {
    std::string name;
    std::function<void(schedule_instance&)> change;
  };
  const std::vector<case_values> cases = {
      {"five periods on five lots",
       [](schedule_instance& s) {
         // Every period asks for 2 lots, but 5 lots over 5 periods leave exactly one for each. A
         // start that met the first request in full would leave some later period empty.
         s.periods.resize(5, s.periods[0]);  // 20 t each, 5 lots of 10 t in all
       }},
      {"an addition the next period needs",
       [](schedule_instance& s) {
         s.piles.capacity = {1, 0};
         // The first period has to live on the single lot of pile 0, and the second may take just
         // one of the 2 arriving lots so that the third has one.
         s.periods.resize(3, s.periods[0]);
         s.additions.push_back({1, 1, 2, {64.0}});  // 2 lots for periods 2 and 3
       }},
      {"a rate that leaves the first period short",
       [](schedule_instance& s) {
         s.periods.resize(3, s.periods[0]);
         s.periods[0].requested_quantity = 40;
         s.max_per_period = {2, 2};  // 4 lots in the first, 1 left for the other two
       }},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.name);
    schedule_instance s = tiny_schedule();
    values.change(s);
    for (const std::uint32_t seed : {1U, 2U, 3U}) {
      SCOPED_TRACE(seed);
      // The start is checked apart from the run, so a start that leaves a period empty shows up
      // even if the annealing would have repaired it.
      EXPECT_TRUE(plan_allowed(s, schedule_start(s, seed)));
      const schedule_run run = run_schedule_seeded(s, {}, seed);
      ASSERT_TRUE(plan_allowed(s, run.best));
      const limits_score score = evaluate_schedule(s, run.best).score;
      EXPECT_EQ(run.best_score.violation, score.violation);
      EXPECT_EQ(run.best_score.objective, score.objective);
    }
  }
}

TEST(schedule_searches, refuse_a_period_that_can_have_no_lot) {
  schedule_instance s = tiny_schedule();
  // One lot cannot be shared by two periods, and a plan with an empty period is not allowed. No
  // start exists, and the search must say so by throwing instead of returning a plan that breaks
  // the rule.
  s.piles.capacity = {1, 0};
  EXPECT_THROW(static_cast<void>(schedule_start(s, 1)), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------
// The command, in-process on the shipped example.

struct command_output {
  int status = 0;
  std::string out;
  std::string err;
};

command_output command(std::vector<std::string> arguments) {
  // run_command takes its arguments as main does, with the program's name in front.
  arguments.insert(arguments.begin(), "tolvane");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) {
    // These pointers lead into the strings of `arguments`, so that vector must not change between
    // here and the call.
    argv.push_back(argument.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  command_output result;
  result.status = run_command(static_cast<int>(argv.size()), argv.data(), out, err, {false, 2});
  result.out = out.str();
  result.err = err.str();
  return result;
}

const std::string example = std::string(TOLVANE_SOURCE_DIR) + "/instances/plano-exemplo/plan.toml";

TEST(schedule_command, plans_the_example_in_every_period_where_the_greedy_plan_misses) {
  const command_output result = command({"schedule", example, "--json", "--greedy"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Parsing the whole of the output also shows that nothing but the JSON was written to it.
  const nlohmann::json object = nlohmann::json::parse(result.out);
  EXPECT_EQ(object["format"], "tolvane-schedule");
  ASSERT_EQ(object["periods"].size(), 12U);
  EXPECT_EQ(object["verdict"]["compliant"], true);
  EXPECT_EQ(object["violation"], 0.0);
  // The same output must report a compliant plan and a greedy plan that misses, in at least one
  // period.
  EXPECT_EQ(object["greedy"]["compliant"], false);
  EXPECT_GT(object["greedy"]["periods_missing"].get<int>(), 0);
  // The stock after each period is the stock before it, less the take, plus what arrived.
  const nlohmann::json& week3 = object["periods"][2];
  EXPECT_EQ(week3["period"], "S03");
  // Fixes which parameter sits at position 3, as the check of the tighter week relies on that
  // position.
  EXPECT_EQ(week3["quality"][3]["parameter"], "P");
  EXPECT_EQ(object["periods"][10]["quality"][3]["max"], 0.072);  // the tighter week
}

TEST(schedule_command, writes_its_tables_and_its_page) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tolvane-schedule-csv-" + std::to_string(::getpid()));
  // The folder is removed and not made again: creating it is left to the command, and the tables
  // found in it below show that it did.
  std::filesystem::remove_all(folder);
  // The page lies beside the folder and not in it, so it has to be removed on its own.
  const std::string page = folder.string() + ".html";
  const command_output result =
      command({"schedule", example, "--csv", folder.string(), "--report", page});
  ASSERT_EQ(result.status, 0) << result.err;
  std::ifstream html(page);
  std::string first;
  std::getline(html, first);
  EXPECT_EQ(first, "<!DOCTYPE html>");
  std::filesystem::remove(page);
  // `--report -`: the page alone on standard output.
  const command_output on_standard_output = command({"schedule", example, "--report", "-"});
  ASSERT_EQ(on_standard_output.status, 0) << on_standard_output.err;
  EXPECT_TRUE(on_standard_output.out.starts_with("<!DOCTYPE html>\n"));
  for (const char* name : {"plan.csv", "quality.csv", "stock.csv", "verdict.csv"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
  }
  std::ifstream plan(folder / "plan.csv");
  std::string header;
  std::getline(plan, header);
  EXPECT_EQ(header, "period,pile,lots,wet_t");
  std::filesystem::remove_all(folder);
}

// The text, the JSON and the tables of one run tell the same plan: the tables are read back
// against the JSON, row for row.
TEST(schedule_command, tells_one_plan_in_every_output) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tolvane-schedule-same-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const command_output json_run =
      command({"schedule", example, "--seed", "5", "--json", "--csv", folder.string()});
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const nlohmann::json object = nlohmann::json::parse(json_run.out);
  // Reads a table as rows of text without its header. Cells are split at each comma with no regard
  // for quotes, and an empty last cell is dropped, which is enough for the first three columns
  // compared here.
  const auto rows = [&](const char* name) {
    std::ifstream in(folder / name);
    std::vector<std::vector<std::string>> table;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::stringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');) {
        fields.push_back(cell);
      }
      table.push_back(fields);
    }
    return table;
  };
  const auto plan = rows("plan.csv");
  const auto stock = rows("stock.csv");
  std::size_t k = 0;
  for (const nlohmann::json& period : object["periods"]) {
    // k counts rows over the whole table and is not reset at a new period, so the tables must list
    // the periods in the JSON's order and, inside each, the piles in the order of its blend.
    for (std::size_t j = 0; j < period["blend"].size(); ++j, ++k) {
      ASSERT_LT(k, plan.size());
      EXPECT_EQ(plan[k][0], period["period"]);
      EXPECT_EQ(plan[k][1], period["blend"][j]["pile"]);
      // Lots are compared as text, so "3" in the table matches but "3.0" would not.
      EXPECT_EQ(plan[k][2], std::to_string(period["blend"][j]["lots"].get<std::int64_t>()));
      EXPECT_EQ(stock[k][2], std::to_string(period["stock_left"][j]["lots"].get<std::int64_t>()));
    }
  }
  // The loop has shown that no row is missing; this shows that none is left over.
  EXPECT_EQ(k, plan.size());
  std::filesystem::remove_all(folder);

  // The text of the same seed: the same verdict, each period's, and a stock row per period.
  const command_output text_run = command({"schedule", example, "--seed", "5"});
  ASSERT_EQ(text_run.status, 0) << text_run.err;
  EXPECT_NE(text_run.out.find("\n" + object["verdict"]["text"].get<std::string>() + "\n"),
            std::string::npos);
  std::size_t at = 0;
  for (const nlohmann::json& period : object["periods"]) {
    const std::string line = "Periodo " + period["period"].get<std::string>() + ": " +
                             period["verdict"]["text"].get<std::string>() + "\n";
    // Each search starts where the last line was found, so the periods must appear in order. Once
    // one is not found, `at` is npos and the later ones fail too.
    at = text_run.out.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }
  const std::size_t stock_table = text_run.out.find("Estoque ao fim de cada periodo (t):");
  ASSERT_NE(stock_table, std::string::npos);
  // Looked for after the table's heading, because S12 also appears earlier in the text, in the
  // line with its verdict.
  EXPECT_NE(text_run.out.find("\nS12\t", stock_table), std::string::npos);
}

// A file name that is no UTF-8 (a path's stray byte) shows as U+FFFD in the JSON, as the other
// commands' JSON shows it, rather than failing the output.
TEST(schedule_command, writes_json_for_a_path_that_is_no_utf8) {
  // The byte FF occurs in no valid UTF-8 text. The hyphen after it also ends the hexadecimal
  // escape, which would go on through any further hex digits.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tolvane-schedule-\xff-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const char* name :
       {"plan.toml", "piles.csv", "requirements.csv", "periods.csv", "additions.csv"}) {
    // The example is copied whole, so the odd path is the one thing that sets this run apart from
    // an ordinary one.
    std::filesystem::copy_file(std::filesystem::path(example).parent_path() / name, folder / name);
  }
  const command_output result = command({"schedule", (folder / "plan.toml").string(), "--json"});
  EXPECT_EQ(result.status, 0) << result.err;
  const nlohmann::json object = nlohmann::json::parse(result.out);
  // EF BF BD is U+FFFD written in UTF-8.
  EXPECT_NE(object["instance"]["file"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST(schedule_command, refuses_bad_input_with_its_status_and_writes_nothing) {
  // This folder is not created here, so finding it after a refused command means that the command
  // made it.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tolvane-schedule-bad-" + std::to_string(::getpid()));
  struct row {
    std::vector<std::string> arguments;
    int status;
    std::string first_line;
  };
  const std::string limits_example =
      std::string(TOLVANE_SOURCE_DIR) + "/instances/limites-exemplo/plan.toml";
  // The statuses follow the usual sysexits values: 64 for a wrong command line, 65 for data that
  // is wrong and 66 for an input that cannot be opened. A row with --csv and another error must be
  // refused before its folder is made.
  const row rows[] = {
      {{"schedule", example, "--runs", "0", "--csv", folder.string()},
       64,
       "tolvane: --runs: esperado um inteiro de 1 a 10000, encontrado \"0\" (veja tolvane "
       "schedule --help)"},
      {{"schedule", example, "--json", "--report", "-"},
       64,
       "tolvane: --json e --report -: a saida padrao leva uma coisa so; grave uma delas num "
       "arquivo (veja tolvane schedule --help)"},
      {{"schedule", example, "--csv", "-"},
       64,
       "tolvane: --csv -: as tabelas de uma pasta nao vao para a saida padrao; de uma pasta (para "
       "uma pasta chamada -, --csv ./-) (veja tolvane schedule --help)"},
      {{"schedule", example, "--rnus", "3"},
       64,
       "tolvane: schedule: opcao desconhecida: --rnus; quis dizer --runs? (veja tolvane "
       "schedule --help)"},
      {{"schedule", example, "--time-limit", "5"},
       64,
       "tolvane: --time-limit: vale com --optimum ou --greedy (veja tolvane schedule --help)"},
      {{"schedule", limits_example, "--csv", folder.string()},
       65,
       "tolvane: " + limits_example +
           ": falta a chave periods (a tabela dos periodos do plano, por exemplo periods = "
           "\"periods.csv\")"},
      {{"schedule", "/nonexistent/plan.toml"},
       66,
       "tolvane: /nonexistent/plan.toml: arquivo nao encontrado"},
  };
  for (const row& r : rows) {
    const command_output result = command(r.arguments);
    EXPECT_EQ(result.status, r.status) << r.first_line;
    // Only the first line is compared, as a refusal may print more. Without a line break, find
    // gives npos and substr takes the whole text.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), r.first_line);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

// The MIP runs in a child process: its statuses are the optimum's, 0 for a proven plan, 75
// for one not proven (the limit came first, or the model is not linear), 70 with one line when
// the solver died, and the plan given is then the best known, the annealing's.
struct solver_fault {
  // The hook that was set before this one, put back by the destructor so that a fault lasts no
  // longer than its scope.
  solver_hook previous;
  explicit solver_fault(std::function<void()> fault) {
    previous = set_solver_hook([fault = std::move(fault)](solver_point at) {
      // Acts at the point where the solver has started and ignores the others. An empty fault is
      // skipped, since calling an empty std::function throws; this lets cases without a fault use
      // the same struct.
      if (at == solver_point::started && fault) {
        fault();
      }
    });
  }
  ~solver_fault() { set_solver_hook(previous); }
};

// Gathers what is taken in each period and leaves out the rest, so that two outputs can be
// compared by their plan even where their other fields differ.
std::vector<nlohmann::json> blends_of(const nlohmann::json& object) {
  std::vector<nlohmann::json> blends;
  for (const nlohmann::json& period : object["periods"]) {
    blends.push_back(period["blend"]);
  }
  return blends;
}

TEST(schedule_command, tells_how_the_mip_in_its_child_ended_by_its_status) {
  // The small schedule without its addition and its consistency weight: linear, so provable.
  const testing::temporary_folder folder;
  ASSERT_FALSE(folder.path.empty());
  const auto write = [&](const char* name, std::string_view text) {
    std::ofstream(folder.path / name) << text;
  };
  write("plan.toml", testing::changed(plan_text, "additions = \"additions.csv\"\n", ""));
  write("piles.csv", piles_text);
  // Written out without the consistency_weight column, as such a weight would leave the model
  // non-linear and no plan could be proven.
  write("requirements.csv", "parameter,unit,min,max\nFe,%,62,70\nSiO2,%,,4\n");
  write("periods.csv", periods_text);
  const std::string linear = (folder.path / "plan.toml").string();
  // Holds both the fault and the reason expected in the message. The two references below point
  // into it, so it has to live until the end of the test.
  const testing::segmentation_fault segmentation;
  const std::function<void()>& segv = segmentation.fault;
  const std::string& segv_reason = segmentation.reason;
  const std::function<void()> stuck = testing::stuck_for_ever;
  struct case_values {
    const char* name;
    std::string file;
    std::vector<std::string> options;
    std::function<void()> fault;
    // The status of the process and the status written in the JSON are checked side by side, as a
    // caller may read either one.
    int status;
    const char* optimum_status;
    std::string err;
    bool annealing_plan;  // the plan given is the annealing's start
  };
  // Status 75 is reached in two ways: by a model that cannot be proven within its second, and by a
  // solver that hangs and is ended at 0.2 seconds. The dead solver is the one case that writes to
  // standard error.
  const std::vector<case_values> cases = {
      {"proven", linear, {}, {}, 0, "proven", "", false},
      {"not linear, within its limit", example, {"--time-limit", "1"}, {}, 75, "limit", "", false},
      {"ended by the command at its limit",
       linear,
       {"--time-limit", "0.2"},
       stuck,
       75,
       "limit",
       "",
       true},
      {"dead",
       linear,
       {},
       segv,
       70,
       "failed",
       "tolvane: schedule: o resolvedor falhou (" + segv_reason +
           "); o plano dado e o melhor achado antes da falha, nao provado\n",
       true},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.name);
    std::vector<std::string> arguments = {"schedule", values.file, "--seed", "5", "--json"};
    // Runs before --optimum is added and without a fault. With the same file and seed it gives the
    // annealing's plan, against which the failed solves are compared.
    const command_output annealed = command(arguments);
    ASSERT_EQ(annealed.status, 0) << annealed.err;
    arguments.push_back("--optimum");
    arguments.insert(arguments.end(), values.options.begin(), values.options.end());
    command_output result;
    {
      // The inner braces end the fault right after the command, so the hook is already restored
      // when the checks run, even if one of them leaves the test.
      const solver_fault fault(values.fault);
      result = command(arguments);
    }
    EXPECT_EQ(result.status, values.status);
    EXPECT_EQ(result.err, values.err);
    const nlohmann::json object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object["optimum"]["status"], values.optimum_status);
    if (values.annealing_plan) {
      // With no answer from the solver, the plan must be the annealing's take for take, and there
      // is no bound to report.
      EXPECT_EQ(blends_of(object), blends_of(nlohmann::json::parse(annealed.out)));
      EXPECT_TRUE(object["optimum"]["bound"].is_null());
    }
  }
  // The text tells the death too, and the files are written as for any answer.
  const std::filesystem::path csv = folder.path / "dead";
  command_output text;
  {
    const solver_fault fault(segv);
    text = command({"schedule", linear, "--optimum", "--csv", csv.string()});
  }
  EXPECT_EQ(text.status, 70);
  EXPECT_NE(text.out.find("\nSituacao = falha do resolvedor\n"), std::string::npos) << text.out;
  // A dead solver gives status 70, yet the tables are there: a failed proof must not cost the user
  // the plan already found.
  EXPECT_TRUE(std::filesystem::is_regular_file(csv / "plan.csv"));
}

}  // namespace
}  // namespace tolvane
