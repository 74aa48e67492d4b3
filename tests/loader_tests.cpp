// Reading instance files: the shipped instances hold the editions' problems bit for bit, every
// dialect of CSV reads to the same values, and every kind of bad input is refused with a
// message that names its place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console/edition_profile.hpp"
#include "loader/instance_file.hpp"
#include "model/instance.hpp"
#include "search/fitted_schedule.hpp"
#include "search/random.hpp"
#include "support/case_name.hpp"
#include "support/changed_text.hpp"
#include "support/child_process.hpp"
#include "support/problem_lines.hpp"
#include "support/under_asan.hpp"
#include "tests/fuzz/instance_check.hpp"

namespace tolvane {
namespace {

// Each shipped instance is a folder under this path, which the build supplies as a macro; the
// tests below join a folder and "plan.toml" to it.
const std::filesystem::path instances = TOLVANE_INSTANCES;

// Comparing patterns is stricter than ==, which takes 0.0 and -0.0 for equal, and it lets two
// identical NaNs match, which == does not.
std::uint32_t bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// An empty pair passes with the loop never entered, as with limits that a target instance does not
// hold. `what` labels the failure, since the same lines serve three vectors.
void expect_same_floats(const float_vector& loaded, const float_vector& built, const char* what) {
  // The ASSERT leaves this helper before the loop could index past the end of a shorter `loaded`;
  // the caller carries on with its next check.
  ASSERT_EQ(loaded.count, built.count) << what;
  for (std::int32_t i = 0; i < built.count; ++i) {
    EXPECT_EQ(bits(loaded[i]), bits(built[i])) << what << " " << i;
  }
}

// Sizes come first because the loops run over the built instance's counts and index the loaded one
// with them. An ASSERT here ends this helper alone, so a test that calls it still goes on to the
// profile and the names.
void expect_same_instance(const blend_instance& loaded, const blend_instance& built) {
  ASSERT_EQ(loaded.pile_count, built.pile_count);
  ASSERT_EQ(loaded.parameter_count, built.parameter_count);
  for (std::int32_t j = 0; j < built.pile_count; ++j) {
    EXPECT_EQ(loaded.capacity[j], built.capacity[j]) << "pile " << j;
    for (std::int32_t i = 0; i < built.parameter_count; ++i) {
      EXPECT_EQ(bits(loaded.quality[j][i]), bits(built.quality[j][i])) << j << "," << i;
    }
  }
  expect_same_floats(loaded.required_quality, built.required_quality, "required");
  expect_same_floats(loaded.lower_limit, built.lower_limit, "lower");
  expect_same_floats(loaded.upper_limit, built.upper_limit, "upper");
  EXPECT_EQ(loaded.lot_mass, built.lot_mass);
  EXPECT_EQ(loaded.requested_quantity, built.requested_quantity);
}

// The loaded objective (in the instance), search settings and print switches against the
// edition's profile.
void expect_same_profile(const loaded_instance& loaded, const edition_profile& edition) {
  // Floats go through bits() and integers, enums and switches are compared directly, so a setting
  // that is off by one float in the last place fails here.
  const blend_instance& instance = loaded.instance;
  EXPECT_EQ(instance.penalty_model, edition.objective.penalty_model);
  EXPECT_EQ(instance.requested_quantity, edition.objective.requested_quantity);
  EXPECT_EQ(bits(instance.demand_weight), bits(edition.objective.demand_weight));
  const search_settings& search = loaded.search;
  EXPECT_EQ(search.probe_trials, edition.search.probe_trials);
  EXPECT_EQ(bits(search.start_temperature), bits(edition.search.start_temperature));
  EXPECT_EQ(bits(search.heating_factor), bits(edition.search.heating_factor));
  EXPECT_EQ(bits(search.acceptance_ratio), bits(edition.search.acceptance_ratio));
  EXPECT_EQ(search.trials_per_temperature, edition.search.trials_per_temperature);
  EXPECT_EQ(bits(search.final_temperature), bits(edition.search.final_temperature));
  EXPECT_EQ(bits(search.cooling_factor), bits(edition.search.cooling_factor));
  EXPECT_EQ(loaded.print.report_progress, edition.print.report_progress);
  EXPECT_EQ(loaded.print.report_inside_search, edition.print.report_inside_search);
}

// The built instance comes from the edition's objective in memory and the loaded one from the
// files on disk, so a slip in either shows as a difference. A change to an edition's problem has
// to be made in its shipped files too.
TEST(shipped_instances, hold_each_editions_problem_and_profile_bit_for_bit) {
  const struct {
    const char* folder;
    const edition_profile& edition;
  } editions[] = {{"band", band_edition}, {"target", target_edition}};
  for (const auto& [folder, edition] : editions) {
    // The helpers report their own lines on a failure; the trace adds which edition was being
    // compared.
    SCOPED_TRACE(folder);
    const loaded_instance loaded = load_instance(instances / folder / "plan.toml");
    const blend_instance built = build_instance(edition.objective);
    expect_same_instance(loaded.instance, built);
    expect_same_profile(loaded, edition);
    EXPECT_EQ(loaded.pile_names.front(), "Pilha 1");
    EXPECT_EQ(loaded.pile_names.back(), "Pilha 6");
    // Seven parameters, each with a target, in both folders: the band edition's files carry
    // targets as well, although its model penalises by limits.
    EXPECT_EQ(loaded.has_target, std::vector<bool>(7, true));
    EXPECT_EQ(loaded.piles_file, instances / folder / "piles.csv");
    EXPECT_FALSE(loaded.seed.has_value());
  }
}

// The loader asks the search whether it takes the settings; the question must draw nothing,
// or a seed given before loading would no longer give the editions' start.
TEST(shipped_instances, loading_draws_nothing_from_the_generator) {
  // The generator is one state shared by the whole process, so the test seeds it twice. The first
  // draw after seed 17 is noted, the seed is given again, and the load runs between that seed and
  // the next draw. Had the load drawn once, the second number of the sequence would come out in
  // place of the first, and with a million possible values the two are very unlikely to agree.
  seed_generator(17);
  const std::int32_t first = random_below(1000000);
  seed_generator(17);
  // The instance itself is of no interest here, and the cast says that dropping it is intended.
  static_cast<void>(load_instance(instances / "target" / "plan.toml"));
  EXPECT_EQ(random_below(1000000), first);
}

// The made-up mine: a Portuguese spreadsheet's piles beside a plain CSV requirements.
TEST(shipped_instances, the_example_mine_reads_in_both_dialects) {
  // The two tables of one instance need not share a dialect: the separator and the decimal mark
  // are found for each file by itself, and kept apart in the loaded instance.
  const loaded_instance loaded = load_instance(instances / "mina-exemplo" / "plan.toml");
  EXPECT_EQ(loaded.name, "Mina exemplo");
  EXPECT_EQ(loaded.instance.pile_count, 30);
  EXPECT_EQ(loaded.instance.parameter_count, 12);
  EXPECT_EQ(loaded.piles_dialect.separator, ';');
  EXPECT_EQ(loaded.piles_dialect.decimal, ',');
  EXPECT_EQ(loaded.requirements_dialect.separator, ',');
  EXPECT_EQ(loaded.requirements_dialect.decimal, '.');
  // The name holds a comma while the requirements are separated by commas, so this also covers a
  // quoted field whose comma must not split it.
  EXPECT_EQ(loaded.parameters.back().name, "Finos -0,15 mm");
  // Targets may be given for some parameters and left out for others; has_target tells the two
  // apart, parameter by parameter.
  EXPECT_TRUE(loaded.has_target[0]);
  EXPECT_FALSE(loaded.has_target[2]);
  EXPECT_EQ(loaded.instance.quality[0][0], 62.01f);
  // An optional without a value never equals a number, so this one line checks both that the seed
  // is there and what it is.
  EXPECT_EQ(loaded.seed, 2026U);
}

// ---------------------------------------------------------------------------------------
// A small instance in texts, and the same written in every dialect a spreadsheet exports.

constexpr std::string_view small_plan =
    "model = \"band\"\n"
    "lot_mass = 50\n"
    "requested_quantity = 300\n"
    "demand_weight = 10\n";
constexpr std::string_view small_piles =
    "pile,capacity,Fe,SiO2\n"
    "P1,4,68.5,1.5\n"
    "P2,3,64.25,4.75\n";
// There is no target column, which is what the check for has_target being false relies on. Both
// parameters also name a column of small_piles, as the loader requires.
constexpr std::string_view small_requirements =
    "parameter,unit,min,max\n"
    "Fe,%,60,70\n"
    "SiO2,%,0,5\n";

// The file names serve as labels: problems begin with them, as in "piles.csv:2:2", and the
// instance takes its default name "plan" from the stem of "plan.toml". The argument order is plan,
// piles, requirements, while problems are told for the requirements before the piles.
loaded_instance load_texts(std::string_view plan, std::string_view piles,
                           std::string_view requirements) {
  return load_instance_from_texts(plan, "plan.toml", piles, "piles.csv", requirements,
                                  "requirements.csv");
}

// Flattens the table pile by pile, so that one comparison covers it. quality[j] points to the
// first value of pile j's row, and just parameter_count values are copied from there. The small
// instance gives 68.5, 1.5, 64.25, 4.75: both values of P1, then both of P2.
std::vector<float> qualities(const blend_instance& instance) {
  std::vector<float> all;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    all.insert(all.end(), instance.quality[j], instance.quality[j] + instance.parameter_count);
  }
  return all;
}

TEST(instance_texts, read_the_small_instance_with_names_units_and_defaults) {
  const loaded_instance loaded = load_texts(small_plan, small_piles, small_requirements);
  // The plan gives no name, so the instance is called after its file without the extension.
  EXPECT_EQ(loaded.name, "plan");
  EXPECT_EQ(loaded.pile_names, (std::vector<std::string>{"P1", "P2"}));
  // An ASSERT, since the next lines index the second parameter.
  ASSERT_EQ(loaded.parameters.size(), 2U);
  EXPECT_EQ(loaded.parameters[1].name, "SiO2");
  EXPECT_EQ(loaded.parameters[1].unit, "%");
  EXPECT_EQ(loaded.has_target, (std::vector<bool>{false, false}));
  // Without a target the required quality still has an element for the parameter, and it holds 0.
  // A reader has to ask has_target to tell a missing target from a target of 0.
  EXPECT_EQ(loaded.instance.required_quality[0], 0.0f);
  EXPECT_EQ(qualities(loaded.instance), (std::vector<float>{68.5f, 1.5f, 64.25f, 4.75f}));
  EXPECT_EQ(loaded.instance.lower_limit[0], 60.0f);
  EXPECT_EQ(loaded.instance.upper_limit[1], 5.0f);
  EXPECT_EQ(loaded.instance.capacity[1], 3);
  EXPECT_EQ(loaded.instance.requested_quantity, 300);
  EXPECT_EQ(loaded.instance.penalty_model, penalty_model::band);
  EXPECT_EQ(loaded.instance.demand_weight, 10.0f);
  // No [search]: the schedule fitted to the instance, every setting of it.
  const search_settings fitted = fitted_search(loaded.instance);
  // Two separate flags, one for the schedule and one for the trials. Both are true here because
  // the plan has no [search] table at all.
  EXPECT_TRUE(loaded.schedule_fitted);
  EXPECT_TRUE(loaded.trials_fitted);
  // The expected settings are computed again from the loaded instance rather than written out, so
  // a change to the fitting rules does not touch this test. Plain equality is enough for the
  // floats, as the same function gets the same instance.
  EXPECT_EQ(loaded.search.probe_trials, fitted.probe_trials);
  EXPECT_EQ(loaded.search.start_temperature, fitted.start_temperature);
  EXPECT_EQ(loaded.search.heating_factor, fitted.heating_factor);
  EXPECT_EQ(loaded.search.acceptance_ratio, fitted.acceptance_ratio);
  EXPECT_EQ(loaded.search.trials_per_temperature, fitted.trials_per_temperature);
  EXPECT_EQ(loaded.search.final_temperature, fitted.final_temperature);
  EXPECT_EQ(loaded.search.cooling_factor, fitted.cooling_factor);
  EXPECT_EQ(loaded.piles_dialect.separator, ',');
  EXPECT_EQ(loaded.piles_dialect.decimal, '.');
  EXPECT_EQ(loaded.piles_file, "piles.csv");
}

TEST(instance_texts, the_target_model_fits_the_settings_the_file_leaves_out) {
  // The plan has a name and a comment with non-ASCII letters, which are allowed in those two
  // places. The literal is split between "m\xc3\xa9" and "dia" because a hexadecimal escape takes
  // as many hex digits as follow it: joined, the d would become part of the escape.
  const loaded_instance loaded = load_texts(
      "model = \"target\"\nlot_mass = 50\nrequested_quantity = 300\n"
      "demand_weight = 10\nname = \"Mina S\xc3\xa3o Jo\xc3\xa3o\" # m\xc3\xa9"
      "dia\n"
      "seed = 4294967295\n"
      "[search]\ncooling_factor = 0.5\n",
      small_piles, "parameter,unit,target\nFe,%,65\nSiO2,%,2\n");
  EXPECT_EQ(loaded.name, "Mina S\xc3\xa3o Jo\xc3\xa3o");
  // 4294967295 is 2^32 - 1, the greatest seed accepted; the case seed_beyond_32_bits below refuses
  // the next number.
  EXPECT_EQ(loaded.seed, 4294967295U);
  // In the target model the limit vectors are empty rather than filled with zeros, so code that
  // reads limits must look at the model or the count before it indexes them.
  EXPECT_EQ(loaded.instance.lower_limit.count, 0);
  EXPECT_EQ(loaded.instance.required_quality[0], 65.0f);
  EXPECT_EQ(loaded.has_target, (std::vector<bool>{true, true}));
  EXPECT_EQ(loaded.instance.penalty_model, penalty_model::target);
  // A setting written in [search] stays as written and the fit fills in the rest. One given
  // setting does not turn fitting off: both flags checked below are still true.
  EXPECT_EQ(loaded.search.cooling_factor, 0.5f);
  const search_settings fitted = fitted_search(loaded.instance);
  EXPECT_TRUE(loaded.schedule_fitted);
  EXPECT_TRUE(loaded.trials_fitted);
  // fitted_search sees just the instance, not the file's cooling factor of 0.5. The equality
  // therefore also says that giving one setting leaves the fitted values of these others as they
  // were.
  EXPECT_EQ(loaded.search.trials_per_temperature, fitted.trials_per_temperature);
  EXPECT_EQ(loaded.search.final_temperature, fitted.final_temperature);
  // The progress lines are shown only when the file asks for them; the rest is the edition's.
  EXPECT_FALSE(loaded.print.report_progress);
  // The model chosen in the plan decides which edition supplies the remaining print switch; here
  // that is the target edition.
  EXPECT_EQ(loaded.print.report_inside_search, target_edition.print.report_inside_search);
}

// One row of the table of spellings. Both texts must describe the small instance, whatever their
// marks, column order or line ends, because the test compares the result with the plain reading.
struct dialect_case {
  std::string name;
  std::string piles;
  // Some rows fill this from small_requirements.data(). That works because the view covers a whole
  // literal, which ends in a null character; from a view of part of a longer text, data() would
  // bring the rest along.
  std::string requirements;
  // What the loader should report for the piles. The dialect of the requirements is not compared,
  // so a row may pair a tabbed pile table with requirements separated by semicolons.
  csv_dialect piles_dialect;
};

// GoogleTest names the suite after this class, so TEST_P and INSTANTIATE_TEST_SUITE_P have to use
// the same name. It adds nothing to the base, which hands out the row through GetParam().
class csv_dialects : public ::testing::TestWithParam<dialect_case> {};
using fixtures::PrintTo;

// Each one the small instance, as some spreadsheet or hand writes it.
const dialect_case dialect_cases[] = {
    {"semicolons_and_decimal_commas_with_bom_and_crlf",
     "\xEF\xBB\xBFpile;capacity;Fe;SiO2\r\nP1;4;68,5;1,5\r\nP2;3;64,25;4,75\r\n;;;\r\n\r\n",
     "\xEF\xBB\xBFparameter;unit;min;max\r\nFe;%;60;70\r\nSiO2;%;0;5\r\n",
     {';', ','}},
    {"semicolons_and_decimal_points",
     "pile;capacity;Fe;SiO2\nP1;4;68.5;1.5\nP2;3;64.25;4.75\n",
     "parameter;unit;min;max\nFe;%;60;70\nSiO2;%;0;5\n",
     {';', '.'}},
    {"quoted_fields_with_decimal_commas_between_commas",
     "\"pile\",\"capacity\",\"Fe\",\"SiO2\"\n\"P1\",4,\"68,5\",\"1,5\"\n\"P2\",3,\"64,25\",\"4,"
     "75\"\n",
     small_requirements.data(),
     {',', ','}},
    {"headers_in_any_case_and_order_blanks_and_extra_columns",
     " SiO2 , notes ,CAPACITY, Pile ,fe\n1.5, \"ver \"\"A\"\"; ok\" ,4,P1,68.5\n"
     "4.75,,3,P2,64.25\n\n\n",
     small_requirements.data(),
     {',', '.'}},
    {"no_decimals_at_all_in_a_semicolon_file",
     "pile;capacity;Fe;SiO2\nP1;4;68.5;1.5\nP2;3;64.25;4.75\n",
     "parameter;unit;min;max\nFe;%;60;70\nSiO2;%;0;5",
     {';', '.'}},
    // A spreadsheet's tab-separated text, with an empty field between two tabs and blanks
    // around a name.
    {"tabs_between_fields",
     "pile\tcapacity\tnotes\tFe\tSiO2\r\n P1 \t4\t\t68.5\t1.5\r\nP2\t3\tseco\t64.25\t4.75\r\n",
     "parameter\tunit\tmin\tmax\nFe\t%\t60\t70\nSiO2\t%\t0\t5\n",
     {'\t', '.'}},
    {"tabs_and_decimal_commas",
     "pile\tcapacity\tFe\tSiO2\nP1\t4\t68,5\t1,5\nP2\t3\t64,25\t4,75\n",
     "parameter;unit;min;max\nFe;%;60;70\nSiO2;%;0;5\n",
     {'\t', ','}},
};

TEST_P(csv_dialects, read_to_the_same_instance) {
  const dialect_case& row = GetParam();
  // The reference is loaded here instead of written out, so this test says that the dialects agree
  // with each other; the test of the small instance above pins the values themselves.
  const loaded_instance plain = load_texts(small_plan, small_piles, small_requirements);
  const loaded_instance loaded = load_texts(small_plan, row.piles, row.requirements);
  EXPECT_EQ(loaded.pile_names, plain.pile_names);
  // The spelling of a name comes from the requirements: one row heads its pile column "fe", and
  // the parameter is still called "Fe".
  EXPECT_EQ(loaded.parameters[0].name, "Fe");
  // Qualities follow the order of the requirements, not of the pile table's columns. In the row
  // whose header starts with SiO2 and ends with fe, the flattened values still begin with 68.5,
  // the Fe of P1.
  EXPECT_EQ(qualities(loaded.instance), qualities(plain.instance));
  EXPECT_EQ(loaded.instance.capacity[0], 4);
  EXPECT_EQ(loaded.instance.upper_limit[0], 70.0f);
  EXPECT_EQ(loaded.piles_dialect.separator, row.piles_dialect.separator);
  EXPECT_EQ(loaded.piles_dialect.decimal, row.piles_dialect.decimal);
}

// GoogleTest accepts letters, digits and underscores in the name of a parameterised test and wants
// the names unique in the suite, so the `name` of each row has to keep to that.
INSTANTIATE_TEST_SUITE_P(loader, csv_dialects, ::testing::ValuesIn(dialect_cases),
                         fixtures::case_name{});

// 1 + 3 x 2^-24 lies halfway between two floats; a decimal just below it belongs to the lower
// one, 1 + 2^-23, while the double nearest to that decimal is the halfway point itself, which
// then rounds to the even neighbour above: a reading through a double lands on the wrong float.
TEST(instance_numbers, are_the_float_nearest_to_the_decimal_even_near_halfway) {
  // The pattern of 1.0 is 0x3f800000, and one more in the last place adds 2^-23. The wrong answer,
  // the even neighbour above, would be 0x3f800002.
  constexpr std::uint32_t lower_neighbour = 0x3f800001;
  constexpr std::string_view decimal = "1.000000178813934325";
  // Checks the test's own premise: this decimal must really go wrong when read through a double.
  // With a decimal that reads the same both ways, the checks below would hold for a loader that
  // rounds twice.
  ASSERT_NE(bits(static_cast<float>(std::stod(std::string(decimal)))), lower_neighbour);
  std::string plan(small_plan);
  // 18 is the length of "demand_weight = 10", so the line break after it stays and the next text
  // starts on a line of its own.
  plan.replace(plan.find("demand_weight = 10"), 18, "demand_weight = " + std::string(decimal));
  // TOML allows underscores between digits, so this value must read as 0.999999, and the comment
  // behind it must not become part of the number.
  plan += "[search]\ncooling_factor = 0.999_999  # a comment after it\n";
  std::string piles(small_piles);
  // Puts the same decimal in the CSV table, so that both number readers, TOML and CSV, face the
  // halfway case. The quality is then about 1, far outside Fe's limits of 60 to 70, and the
  // instance still loads: limits bound the blend, not a single pile.
  piles.replace(piles.find("68.5"), 4, decimal);
  const loaded_instance loaded = load_texts(plan, piles, small_requirements);
  EXPECT_EQ(bits(loaded.instance.demand_weight), lower_neighbour);
  EXPECT_EQ(bits(loaded.instance.quality[0][0]), lower_neighbour);
  // Both sides are the float nearest to 0.999999, one read by the loader and one by the compiler,
  // so exact equality is right.
  EXPECT_EQ(loaded.search.cooling_factor, 0.999999f);
}

// ---------------------------------------------------------------------------------------
// Bad input: each case changes one of the small texts, and expects exactly these problems
// (a problem is expected by the start of its line: place and the distinctive words).

enum class text_of { plan, piles, requirements };

// A row makes one replacement in one of the three small texts; the other two go in unchanged. Its
// problems therefore all follow from that single edit, though they may be reported against another
// file, as when a renamed parameter has no pile column.
struct bad_case {
  std::string name;
  text_of text;
  std::string from;  // replaced, first occurrence; empty: appended
  // A replacement holding a null byte has to be built with its length, as a std::string made from
  // a bare literal stops at the first null. In the utf16 row the literal is also split after \0,
  // or the digit 2 behind it would be read as part of an octal escape.
  std::string to;
  // The list is complete and in order. A place is file, line and column, and the column means
  // different things: in the plan it counts characters, so the value after "lot_mass = " is at 12,
  // while in a CSV table it counts fields, so the capacity is at 2 however long the pile's name
  // is.
  std::vector<std::string> expected;
};

using testing::changed;

// Builds the three texts for a row and returns the lines of the refusal, one string for each
// problem. The texts are temporaries that live until load_texts has returned, which covers the
// time its views of them are used.
std::vector<std::string> problems_of(const bad_case& row) {
  // Leaves the texts that the row does not name as they are, so the same call can be written for
  // all three.
  const auto pick = [&](text_of which, std::string_view text) {
    return row.text == which ? changed(text, row.from, row.to) : std::string(text);
  };
  return testing::problem_lines([&] {
    return load_texts(pick(text_of::plan, small_plan), pick(text_of::piles, small_piles),
                      pick(text_of::requirements, small_requirements));
  });
}

// The suite for the table of refusals; two plain tests below share its name in their first
// argument, with a TEST of their own.
class bad_instances : public ::testing::TestWithParam<bad_case> {};

TEST_P(bad_instances, are_refused_with_each_problem_named_in_place) {
  const bad_case& row = GetParam();
  const std::vector<std::string> found = problems_of(row);
  // The exact count catches a problem too many as well as one too few, and it keeps expected[k] in
  // range below. The message prints the whole list found, since the sizes alone would not say
  // which problem is new.
  ASSERT_EQ(found.size(), row.expected.size()) << ::testing::PrintToString(found);
  for (std::size_t k = 0; k < found.size(); ++k) {
    // Matching the start lets a row stop at the distinctive words, but the order is compared too:
    // problem k of the loader must be problem k of the row.
    EXPECT_THAT(found[k], ::testing::StartsWith(row.expected[k]));
  }
}

// `count` quotes, each written twice as inside a quoted field.
std::string quotes_doubled(std::size_t count) {
  // For a count of 130 this is 260 characters, which stand for 130 quotes. That already passes the
  // field limit of 256 bytes, so in the row that uses it the two long names differ only in what
  // lies beyond the cut, and the second is reported as a repetition.
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    text += "\"\"";
  }
  return text;
}

using enum text_of;
// Several rows sit right at a limit. With lots of 50 t, 335545 lots are 16777250 t, past the
// 16777216 t one pile may hold. 335542 lots are 16777100 t, allowed for one pile, but the 3 lots
// of P2 bring the total to 335545 lots and past the same limit. In "a.b.c.d.e.f.g.h.i" the ninth
// name, the first beyond 8 levels, starts at column 17.
const bad_case bad_cases[] = {
    // The settings.
    {"misspelt_key",
     plan,
     "lot_mass",
     "lot_mas",
     {"plan.toml: falta a chave lot_mass (a massa de um lote, em t)",
      "plan.toml:2:1: chave desconhecida \"lot_mas\"; voce quis dizer \"lot_mass\"?"}},
    {"negative_lot_mass",
     plan,
     "lot_mass = 50",
     "lot_mass = -5",
     {"plan.toml:2:12: lot_mass deve ser um inteiro > 0 e <= 16777216, encontrado -5"}},
    {"zero_lot_mass",
     plan,
     "lot_mass = 50",
     "lot_mass = 0",
     {"plan.toml:2:12: lot_mass deve ser um inteiro > 0"}},
    {"fractional_lot_mass",
     plan,
     "lot_mass = 50",
     "lot_mass = 50.0",
     {"plan.toml:2:12: lot_mass deve ser um inteiro > 0 e <= 16777216, encontrado 50.0"}},
    {"missing_model",
     plan,
     "model = \"band\"\n",
     "",
     {"plan.toml: falta a chave model (\"band\", \"target\" ou \"limits\")"}},
    {"unknown_model",
     plan,
     "\"band\"",
     "\"bands\"",
     {"plan.toml:1:9: model deve ser \"band\", \"target\" ou \"limits\", encontrado \"bands\"; "
      "voce quis dizer \"band\"?"}},
    {"requested_mass_beyond_32_bits",
     plan,
     "= 300",
     "= 3_000_000_000",
     {"plan.toml:3:22: requested_quantity deve ser um inteiro > 0, encontrado 3_000_000_000"}},
    {"demand_weight_nan",
     plan,
     "demand_weight = 10",
     "demand_weight = nan",
     {"plan.toml:4:17: demand_weight deve ser um numero entre 0 e 1000000000 (NaN e infinito nao "
      "sao aceitos), encontrado nan"}},
    {"demand_weight_infinite",
     plan,
     "demand_weight = 10",
     "demand_weight = -inf",
     {"plan.toml:4:17: demand_weight deve ser um numero entre 0 e 1000000000 (NaN"}},
    {"demand_weight_as_text",
     plan,
     "demand_weight = 10",
     "demand_weight = \"10\"",
     {"plan.toml:4:17: demand_weight deve ser um numero entre 0 e 1000000000, encontrado \"10\""}},
    {"demand_weight_beyond_float",
     plan,
     "demand_weight = 10",
     "demand_weight = 1e39",
     {"plan.toml:4:17: demand_weight deve ser um numero entre 0 e 1000000000 (o numero passa do "
      "alcance de um float de 32 bits), encontrado 1e39"}},
    {"seed_beyond_32_bits",
     plan,
     "",
     "seed = 4294967296\n",
     {"plan.toml:5:8: seed deve ser um inteiro entre 0 e 4294967295, encontrado 4294967296"}},
    {"negative_seed",
     plan,
     "",
     "seed = -1\n",
     {"plan.toml:5:8: seed deve ser um inteiro entre 0 e 4294967295, encontrado -1"}},
    {"syntax_error",
     plan,
     "lot_mass = 50",
     "lot_mass = ",
     {"plan.toml:2:12: esperado um valor depois de '=', encontrado o fim da linha"}},
    {"empty_file_name",
     plan,
     "",
     "piles = \"\"\n",
     {"plan.toml:5:9: piles deve ser o nome de um arquivo CSV, entre aspas, encontrado \"\""}},
    {"search_not_a_table",
     plan,
     "",
     "search = 5\n",
     {"plan.toml:5:10: search deve ser uma tabela [search], encontrado 5"}},
    {"search_settings_the_search_refuses",
     plan,
     "",
     "[search]\ncooling_factor = 1.0\nheating_factor = 1\nstart_temperature = 0.0\n"
     "final_temperature = 1e-39\nacceptance_ratio = 1.5\nprobe_trials = 0\n"
     "trials_per_temperature = -3\nreport_progress = 1\n",
     {"plan.toml:6:18: cooling_factor deve ser um numero entre 0 e 1, exclusive, encontrado 1.0",
      "plan.toml:7:18: heating_factor deve ser um numero finito > 1, encontrado 1",
      "plan.toml:8:21: start_temperature deve ser um numero positivo e finito, de ao menos "
      "1.17549435e-38 (o menor float normal), encontrado 0.0",
      "plan.toml:9:21: final_temperature deve ser um numero positivo e finito",
      "plan.toml:10:20: acceptance_ratio deve ser um numero > 0 e <= 1, encontrado 1.5",
      "plan.toml:11:16: probe_trials deve ser um inteiro > 0, encontrado 0",
      "plan.toml:12:26: trials_per_temperature deve ser um inteiro > 0, encontrado -3",
      "plan.toml:13:19: report_progress deve ser true ou false, encontrado 1"}},
    {"keys_in_the_wrong_table",
     plan,
     "demand_weight = 10\n",
     "demand_weight = 10\ncooling_factor = 0.9\n[search]\nlot_mass = 50\ncoling_factor = 0.9\n",
     {"plan.toml:5:1: chave desconhecida \"cooling_factor\"; ela pertence a tabela [search]",
      "plan.toml:7:1: chave desconhecida \"lot_mass\"; ela pertence ao topo do arquivo",
      "plan.toml:8:1: chave desconhecida \"coling_factor\"; voce quis dizer \"cooling_factor\"?"}},
    // The requirements.
    {"min_above_max",
     requirements,
     "Fe,%,60,70",
     "Fe,%,71,70",
     {"requirements.csv:2:3: min \"71\" maior que max \"70\""}},
    {"missing_reference_column",
     requirements,
     ",max\n",
     ",mx\n",
     {"requirements.csv:1: falta a coluna \"max\" (o limite superior de cada parametro, no modelo "
      "band); voce quis dizer \"mx\"?"}},
    {"missing_reference_value",
     requirements,
     "Fe,%,60,70",
     "Fe,%,,70",
     {"requirements.csv:2:3: falta o valor de min"}},
    {"non_numeric_and_non_finite_limits",
     requirements,
     "Fe,%,60,70\nSiO2,%,0,5",
     "Fe,%,abc,70\nSiO2,%,0,NaN",
     {"requirements.csv:2:3: min deve ser um numero, encontrado \"abc\"",
      "requirements.csv:3:4: max deve ser um numero finito, encontrado \"NaN\""}},
    {"limit_beyond_the_magnitude_limit",
     requirements,
     "Fe,%,60,70",
     "Fe,%,60,2e9",
     {"requirements.csv:2:4: max deve estar entre -1000000000 e 1000000000, encontrado \"2e9\""}},
    {"duplicate_parameter",
     requirements,
     "SiO2,%,0,5",
     "fe,%,0,5",
     {"requirements.csv:3:1: parametro \"fe\" repetido (ja na linha 2)"}},
    {"requirements_row_of_wrong_length",
     requirements,
     "SiO2,%,0,5",
     "SiO2,%,0,5,",
     {"requirements.csv:3: a linha tem 5 campos, o cabecalho (linha 1) tem 4"}},
    {"empty_requirements",
     requirements,
     "Fe,%,60,70\nSiO2,%,0,5\n",
     "",
     {"requirements.csv: nenhum parametro: a tabela so tem o cabecalho"}},
    {"empty_requirements_file",
     requirements,
     "parameter,unit,min,max\nFe,%,60,70\nSiO2,%,0,5\n",
     "\n\n",
     {"requirements.csv: o arquivo esta vazio: falta o cabecalho"}},
    // The piles.
    {"negative_capacity",
     piles,
     "P1,4,",
     "P1,-5,",
     {"piles.csv:2:2: capacity deve ser um inteiro >= 0 (lotes), encontrado \"-5\""}},
    {"fractional_capacity",
     piles,
     "P1,4,",
     "P1,4.5,",
     {"piles.csv:2:2: capacity deve ser um inteiro >= 0 (lotes), encontrado \"4.5\"; capacity "
      "conta lotes inteiros de lot_mass t, nao toneladas (o que passa do ultimo lote inteiro "
      "fica fora); capacity e em lotes; para toneladas use stock_t"}},
    {"capacity_with_a_thousands_separator",
     piles,
     "P1,4,",
     "P1,\"1,856\",",
     {"piles.csv:2:2: capacity deve ser um inteiro >= 0 (lotes), encontrado \"1,856\"; sem "
      "separador de milhar (1856, nao 1,856); capacity e em lotes; para toneladas use stock_t"}},
    {"capacity_with_thousands_points",
     piles,
     "P1,4,",
     "P1,2.000.000,",
     {"piles.csv:2:2: capacity deve ser um inteiro >= 0 (lotes), encontrado \"2.000.000\"; sem "
      "separador de milhar (2000000, nao 2.000.000); capacity e em lotes; para toneladas use "
      "stock_t"}},
    {"pile_stock_beyond_the_limit",
     piles,
     "P1,4,",
     "P1,335545,",
     {"piles.csv:2:2: a pilha guarda 16777250 t (capacity x lot_mass), acima do limite de "
      "16777216 t; capacity e em lotes; para toneladas use stock_t"}},
    {"total_stock_beyond_the_limit",
     piles,
     "P1,4,",
     "P1,335542,",
     {"piles.csv: o estoque total, 16777250 t (a soma das capacidades x lot_mass), passa do limite "
      "de 16777216 t"}},
    {"parameter_without_a_column",
     piles,
     ",SiO2\n",
     ",Si02\n",
     {"piles.csv:1: o parametro \"SiO2\" (requirements.csv:3) nao tem coluna aqui; voce quis "
      "dizer \"Si02\"?"}},
    {"parameter_named_as_a_fixed_column",
     requirements,
     "SiO2,%,0,5",
     "Capacity,%,0,5",
     {"piles.csv:1: o parametro \"Capacity\" (requirements.csv:3) tem o nome de uma coluna fixa"}},
    {"missing_capacity_column",
     piles,
     "capacity",
     "lots",
     {"piles.csv:1: falta a coluna \"capacity\" (os lotes de cada pilha) ou \"stock_t\" (as "
      "toneladas de cada pilha)"}},
    {"repeated_column",
     piles,
     ",SiO2\n",
     ",SiO2,fe\n",
     {"piles.csv:1:5: coluna \"fe\" repetida (ja e a coluna 3)"}},
    {"pile_row_of_wrong_length",
     piles,
     "P2,3,64.25,4.75",
     "P2,3,64.25",
     {"piles.csv:3: a linha tem 3 campos, o cabecalho (linha 1) tem 4"}},
    {"duplicate_pile",
     piles,
     "P2,",
     "p1,",
     {"piles.csv:3:1: pilha \"p1\" repetida (ja na linha 2)"}},
    // A name is the same however it is written: in quotes or not, a quote doubled in them,
    // blanks around it, and cut at the limit of a field.
    {"duplicate_pile_written_otherwise",
     piles,
     "P1,4,68.5,1.5\nP2,3,64.25,4.75",
     "\"P\"\"1\",4,68.5,1.5\n\" p\"\"1 \",3,1,1\n\"p\"\"1\"\"\",3,1,1\np\"1,3,1,1\n\"" +
         quotes_doubled(130) + std::string(150, 'a') + "\",1,1,1\n\"" + quotes_doubled(130) +
         std::string(126, 'A') + "b\",1,1,1",
     {"piles.csv:3:1: pilha \"p\"1\" repetida (ja na linha 2)",
      "piles.csv:5:1: aspas dentro de um campo sem aspas",
      "piles.csv:5:1: pilha \"p\"1\" repetida (ja na linha 2)",
      "piles.csv:6:1: o campo passa de 256 bytes", "piles.csv:7:1: o campo passa de 256 bytes",
      "piles.csv:7:1: pilha "
      "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"...\" "
      "repetida (ja na linha 6)"}},
    {"empty_pile_table",
     piles,
     "P1,4,68.5,1.5\nP2,3,64.25,4.75\n",
     ",,,\n",
     {"piles.csv: nenhuma pilha: a tabela so tem o cabecalho"}},
    {"unnamed_pile_and_missing_quality",
     piles,
     "P1,4,68.5,1.5",
     ",4,68.5,",
     {"piles.csv:2:1: falta o nome da pilha", "piles.csv:2:4: falta o valor de SiO2"}},
    {"decimal_marks_mixed",
     piles,
     "P1,4,68.5,1.5\nP2,3,64.25,4.75",
     "P1,4,68.5,1.5\nP2,3,\"64,25\",4.75",
     {"piles.csv:3:3: Fe usa virgula decimal, mas o arquivo usa ponto decimal desde a linha 2, "
      "encontrado \"64,25\""}},
    {"thousands_separator",
     piles,
     "68.5",
     "\"1.068,5\"",
     {"piles.csv:2:3: Fe deve ser um numero, sem separador de milhar, encontrado \"1.068,5\""}},
    {"every_problem_of_a_file_at_once",
     piles,
     "P1,4,68.5,1.5\nP2,3,64.25,4.75",
     "P1,-1,68.5,x\nP1,3,inf,4.75\nP3,2,1,1,1",
     {"piles.csv:2:2: capacity deve ser um inteiro >= 0", "piles.csv:2:4: SiO2 deve ser um numero",
      "piles.csv:3:1: pilha \"P1\" repetida (ja na linha 2)",
      "piles.csv:3:3: Fe deve ser um numero finito", "piles.csv:4: a linha tem 5 campos"}},
    {"quote_left_open",
     piles,
     "P2,",
     "\"P2,",
     {"piles.csv:3:1: as aspas que abrem este campo nunca se fecham"}},
    {"quotes_misplaced",
     piles,
     "P1,4,",
     "P\"1\",\"4\"x,",
     {"piles.csv:2:1: aspas dentro de um campo sem aspas",
      "piles.csv:2:2: texto depois das aspas que fecham o campo"}},
    {"not_utf8",
     piles,
     "P2",
     "P\xe9",
     {"piles.csv:3: o texto nao e UTF-8 (salve o arquivo como CSV UTF-8)"}},
    {"utf16",
     piles,
     "P2",
     std::string("P\0"
                 "2",
                 3),
     {"piles.csv:3: o texto tem bytes nulos, como um texto UTF-16"}},
    {"line_break_in_a_name",
     piles,
     "P2,",
     "\"P\n2\",",
     {"piles.csv:3:1: o nome da pilha nao pode ter quebras de linha nem tabulacoes"}},
    // Characters the TOML reader is never shown (it would reach undefined behaviour on them).
    {"non_ascii_outside_strings",
     plan,
     "lot_mass = 50",
     "lot_mass = 50 \xc3\xa9",
     {"plan.toml:2:15: caractere \"\xc3\xa9\" fora de um texto entre aspas ou de um comentario"}},
    {"non_ascii_after_a_line_ending_backslash",
     plan,
     "",
     "name = \"\"\"\\  \n\n  \xc2\xa7\"\"\"\n",
     {"plan.toml:7:3: caractere \"\xc2\xa7\" logo depois de uma barra invertida"}},
    {"non_ascii_right_after_a_backslash",
     plan,
     "",
     "name = \"\"\"m\\\xef\xba\xbf\"\"\"\n",
     {"plan.toml:5:13: caractere \"\xef\xba\xbf\" logo depois de uma barra invertida"}},
    {"non_ascii_after_a_quote_inside_a_word",
     plan,
     "lot_mass = 50",
     "lot_mass = 5\"0\xc3\xa9\"",
     {"plan.toml:2:15: caractere \"\xc3\xa9\" fora de um texto entre aspas"}},
    {"non_ascii_in_what_only_looks_like_a_string",
     plan,
     "lot_mass = 50",
     "lot_mass = 5x=\"\"\"\xd0\x8a\"\"\"",
     {"plan.toml:2:13: numero invalido: esperado um algarismo, encontrado 'x'"}},
    {"settings_not_utf8", plan, "band", "b\xe9nd", {"plan.toml:1: o texto nao e UTF-8"}},
    {"unknown_key_near_no_name",
     plan,
     "lot_mass = 50",
     "lot_mass = 50\nx = 1",
     {"plan.toml:3:1: chave desconhecida \"x\""}},
    // Nesting past the limit, which the TOML reader is never shown (it recurses once a level):
    // counted at the key, header, list or inline table that passes it.
    {"dotted_key_past_the_nesting_limit",
     plan,
     "",
     "a.b.c.d.e.f.g.h.i = 1\n",
     {"plan.toml:5:17: mais de 8 niveis de aninhamento (chaves com pontos, tabelas e listas"}},
    {"table_header_past_the_nesting_limit",
     plan,
     "",
     "[a.b.c.d.e.f.g.h.i]\n",
     {"plan.toml:5:18: mais de 8 niveis de aninhamento"}},
    {"list_of_tables_header_past_the_nesting_limit",
     plan,
     "",
     "[[a.b.c.d.e.f.g.h]]\n",
     {"plan.toml:5:18: mais de 8 niveis de aninhamento"}},
    {"lists_and_inline_tables_past_the_nesting_limit",
     plan,
     "",
     "[search]\nx = [{y = [[{z = [[1]]}]]}]\n",
     {"plan.toml:6:19: mais de 8 niveis de aninhamento"}},
    {"nesting_at_the_limit_with_dots_inside_a_quoted_key",
     plan,
     "",
     "\"x.y.z\".b.c.d.e.f.g.h = 1\n",
     {"plan.toml:5:1: chave desconhecida \"x.y.z\""}},
    // Problems of one kind past five: the rest in one line at the first of them, when more
    // than one.
    {"six_repeated_columns_all_told",
     piles,
     ",SiO2\n",
     ",SiO2,fe,fe,fe,fe,fe,fe\n",
     {"piles.csv:1:5: coluna \"fe\" repetida (ja e a coluna 3)", "piles.csv:1:6: coluna",
      "piles.csv:1:7: coluna", "piles.csv:1:8: coluna", "piles.csv:1:9: coluna",
      "piles.csv:1:10: coluna \"fe\" repetida (ja e a coluna 3)"}},
    {"seven_repeated_columns_the_last_two_in_one_line",
     piles,
     ",SiO2\n",
     ",SiO2,fe,fe,fe,fe,fe,fe,fe\n",
     {"piles.csv:1:5: coluna", "piles.csv:1:6: coluna", "piles.csv:1:7: coluna",
      "piles.csv:1:8: coluna", "piles.csv:1:9: coluna",
      "piles.csv:1:10: e mais 2 colunas repetidas"}},
    {"capacities_refused_on_seven_lines_among_other_problems",
     piles,
     "P1,4,68.5,1.5\nP2,3,64.25,4.75",
     "P1,-1,1,1\nP2,-1,1,1\nP3,-1,1,1\nP4,-1,1,1\nP5,-1,1,x\nP6,-1,1,1\nP7,-1,1,1",
     {"piles.csv:2:2: capacity", "piles.csv:3:2: capacity", "piles.csv:4:2: capacity",
      "piles.csv:5:2: capacity", "piles.csv:6:2: capacity", "piles.csv:6:4: SiO2 deve ser um",
      "piles.csv:7:2: e mais 2 capacidades recusadas"}},
    {"unknown_keys_told_in_the_order_of_the_file",
     plan,
     "",
     "z = 1\ny = 1\nx = 1\nw = 1\nv = 1\nu = 1\nt = 1\n",
     {"plan.toml:5:1: chave desconhecida \"z\"", "plan.toml:6:1: chave desconhecida \"y\"",
      "plan.toml:7:1: chave desconhecida \"x\"", "plan.toml:8:1: chave desconhecida \"w\"",
      "plan.toml:9:1: chave desconhecida \"v\"", "plan.toml:10:1: e mais 2 chaves desconhecidas"}},
    // A field as written, quotes included, past its limit of 256 bytes; one at the limit is
    // read.
    {"field_past_its_limit",
     piles,
     "P1,4,68.5,1.5\nP2,",
     std::string(256, 'A') + ",4,68.5,1.5\n\"" + std::string(253, 'P') + "\"  ,",
     {"piles.csv:3:1: o campo passa de 256 bytes, o limite de um campo"}},
};

// The names of the rows end up in the names of the tests, so a new row needs a name of its own
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(loader, bad_instances, ::testing::ValuesIn(bad_cases),
                         fixtures::case_name{});

// One problem is planted in each text: no demand_weight, min above max, and a repeated pile. A
// loader that stopped at the first bad file would report the plan's alone.
TEST(bad_instances, problems_of_several_files_come_file_by_file) {
  try {
    static_cast<void>(load_texts("model = \"band\"\nlot_mass = 50\nrequested_quantity = 300\n",
                                 "pile,capacity,Fe,SiO2\nP1,4,68.5,1.5\nP1,3,64.25,4.75\n",
                                 "parameter,unit,min,max\nFe,%,80,70\nSiO2,%,0,5\n"));
    // Reached if the load succeeds, in which case FAIL ends the test; without it a load that
    // refuses nothing would pass silently.
    FAIL() << "loaded";
  } catch (const load_error& error) {
    // The whole message is compared, which fixes the order plan, requirements, piles, and that
    // lines are joined by a break with none after the last.
    EXPECT_EQ(std::string(error.what()),
              "plan.toml: falta a chave demand_weight (o peso do desvio de massa no fo)\n"
              "requirements.csv:2:3: min \"80\" maior que max \"70\"\n"
              "piles.csv:3:1: pilha \"P1\" repetida (ja na linha 2)");
  }
}

// Sizes beyond the program's limits: one pile or parameter too many.
TEST(bad_instances, sizes_beyond_the_limits_are_refused_with_the_limit) {
  std::string piles = "pile,capacity,Fe,SiO2\n";
  // The <= is deliberate: 0 to max_piles makes 100001 rows, one more than allowed. A capacity of 0
  // keeps the total stock at 0 t, so that the stock limit cannot be what refuses the file.
  for (std::int32_t j = 0; j <= max_piles; ++j) {
    piles += "P" + std::to_string(j) + ",0,1,1\n";
  }
  std::string requirements = "parameter,unit,min,max\n";
  // Again one too many, 1001 parameters for a limit of 1000.
  for (std::int32_t i = 0; i <= max_parameters; ++i) {
    requirements += "Q" + std::to_string(i) + ",%,0,1\n";
  }
  // Returns the text of the refusal, or "loaded" when there is none, so that an unexpected success
  // shows up as an ordinary mismatch of strings.
  const auto message = [](std::string_view plan, std::string_view pile_text,
                          std::string_view requirements_text) {
    try {
      static_cast<void>(load_texts(plan, pile_text, requirements_text));
    } catch (const load_error& error) {
      return std::string(error.what());
    }
    return std::string("loaded");
  };
  EXPECT_EQ(message(small_plan, piles, small_requirements),
            "piles.csv: 100001 pilhas passam do limite de 100000");
  // None of the Q names has a column in small_piles, yet the limit is the whole message: once the
  // requirements are refused for their number, the missing columns are not reported on top.
  EXPECT_EQ(message(small_plan, small_piles, requirements),
            "requirements.csv: 1001 parametros passam do limite de 1000");
}

// A refused table is refused in the memory of its widest row and of what its checks keep,
// whatever the size of its text: a field held as split takes some 56 bytes, and a file of
// 60 MB of one-byte fields, split whole, would take 1.7 GB. Each case is built and loaded in a
// child process, which tells how far its peak of resident memory rose above what it held once
// the texts were built.

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"), or 0 when it has none.
std::size_t status_kilobytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must come right after the key, so that a longer name beginning with the same
    // letters is not taken for it. The size is tested first, which keeps the index inside the
    // line.
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      // stoull skips the blanks before the figure and stops at the unit behind it.
      return std::stoull(line.substr(key.size() + 1));
    }
  }
  return 0;
}

// `row` repeated after `header` up to `bytes`, then `last`, the text reserved first so that
// building it leaves no peak of its own. A `#` in the row stands for its number.
std::string repeated_rows(std::string_view header, std::string_view row, std::size_t bytes,
                          std::string_view last = "") {
  std::string text;
  // `last` is counted in the reservation because it is appended after the loop has used up
  // `bytes`.
  text.reserve(bytes + last.size());
  text += header;
  const std::size_t mark = row.find('#');
  // The 8 spare bytes pay for the number that takes the place of the one-byte `#`: up to nine
  // digits fit. So the rows stay within `bytes`, the later append stays within the reservation,
  // and the text is never moved to a larger buffer.
  for (std::size_t number = 0; text.size() + row.size() + 8 <= bytes; ++number) {
    if (mark == std::string_view::npos) {
      text += row;
    } else {
      text += row.substr(0, mark);
      text += std::to_string(number);
      text += row.substr(mark + 1);
    }
  }
  text += last;
  return text;
}

// Writes the field `count` times with commas between and a line break after the last, all behind
// the prefix. The prefix "P,0," with the field "z" and a count of 3 gives "P,0,z,z,z". The break
// is written by the loop, so a count of 0 would leave the row without one.
std::string joined_fields(std::string_view prefix, std::string_view field, std::size_t count) {
  std::string row(prefix);
  for (std::size_t k = 0; k < count; ++k) {
    row += field;
    row += k + 1 < count ? ',' : '\n';
  }
  return row;
}

TEST(bad_instances, are_refused_in_memory_bounded_by_a_row_not_by_the_file) {
#if defined(TOLVANE_UNDER_ASAN)
  // Freed memory that is held back still counts as resident, so the rise measured below would say
  // nothing about the loader.
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
  constexpr std::size_t file_bytes = 60'000'000;
  // Beyond the texts, the load may rise by this much: far below the text of any such file.
  constexpr std::size_t most_kilobytes = 24 * 1024;
  // Exactly max_parameters names, the most that is accepted, so the case built from them gets past
  // the check of sizes and reaches the rows. The two commas in a row leave the unit empty.
  std::string thousand_parameters = "parameter,unit,min,max\n";
  std::string thousand_columns = "pile,capacity";
  for (std::int32_t i = 0; i < max_parameters; ++i) {
    thousand_parameters += "Q" + std::to_string(i) + ",,0,10\n";
    thousand_columns += ",Q" + std::to_string(i);
  }
  // The header is complete only here, after the loop has added a column for each parameter; the
  // case that uses it captures it by reference.
  thousand_columns += '\n';
  const struct {
    const char* name;
    // A function rather than a text, so that the 60 MB are built in the child that measures them
    // and no more than one such text is needed at a time.
    std::function<std::string()> piles;
    std::string requirements;
    std::string first_problem;
  } cases[] = {
      {"rows of one-byte fields as wide as a line",
       [] {
         // A row of n one-byte fields takes 2n - 1 bytes without its line break. With a line limit
         // of 257514 bytes, n is 128757 and the row 257513 bytes: the widest row of this kind that
         // is not refused for its length, and the field count the expected message gives.
         return repeated_rows("pile,capacity,Fe,SiO2\n",
                              joined_fields("", "x", (max_line_bytes + 1) / 2), file_bytes);
       },
       std::string(small_requirements),
       "piles.csv:2: a linha tem 128757 campos, o cabecalho (linha 1) tem 4"},
      {"a header as wide as a line, and rows as wide",
       [] {
         const std::string row = joined_fields("", "x", (max_line_bytes + 1) / 2);
         // The four real columns and their commas take 22 bytes, as much as 11 one-byte fields
         // with theirs. Taking 11 off the count keeps the header just as wide as the rows. The
         // first x is column 5, so the first repetition is found at column 6.
         return repeated_rows(
             joined_fields("pile,capacity,Fe,SiO2,", "x", (max_line_bytes + 1) / 2 - 11), row,
             file_bytes);
       },
       std::string(small_requirements), "piles.csv:1:6: coluna \"x\" repetida (ja e a coluna 5)"},
      {"rows of a thousand one-byte fields",
       [] {
         return repeated_rows("pile,capacity,Fe,SiO2\n", joined_fields("", "x", 1000), file_bytes);
       },
       std::string(small_requirements),
       "piles.csv:2: a linha tem 1000 campos, o cabecalho (linha 1) tem 4"},
      {"millions of short rows",
       [] { return repeated_rows("pile,capacity,Fe,SiO2\n", "a,1\n", file_bytes); },
       std::string(small_requirements), "pilhas passam do limite de 100000"},
      {"more rows of grades than piles",
       [] {
         // A row is 49 bytes, which makes over 1.2 million of them, about twelve times the limit.
         // They all bear the same name, yet the first problem told must be the number of piles and
         // not the repetition.
         return repeated_rows("pile,capacity,Fe,SiO2,Al2O3,P,Mn,TiO2,CaO,MgO\n",
                              "Pilha,1,68.80,0.80,0.51,0.04,0.12,0.03,0.02,0.01\n", file_bytes);
       },
       std::string(small_requirements), "pilhas passam do limite de 100000"},
      {"a thousand qualities a row, refused at the last row",
       [&] {
         // Rows of some 2000 bytes give about 30,000 piles, well below the limit of 100000, so the
         // loader has to go through the good rows before it meets the bad one at the end. The `#`
         // numbers the piles and keeps their names distinct.
         return repeated_rows(thousand_columns, joined_fields("P#,0,", "1", 1000), file_bytes,
                              joined_fields("P,0,", "z", 1000));
       },
       thousand_parameters, ":3: Q0 deve ser um numero, encontrado \"z\""},
      {"100,000 names of 256 bytes, refused at the last row",
       [] {
         // The two notes columns are padding that widens a row to over 600 bytes, so the file
         // holds about 96,000 rows and stays below 100000 piles. Without them there would be more
         // than twice as many, and the number of piles would refuse the file before its last row.
         // With five digits for the `#` a name has 255 bytes, inside the limit of a field.
         const std::string notes = "," + std::string(180, 'n') + "," + std::string(180, 'm');
         return repeated_rows("pile,capacity,Fe,SiO2,notas,mais\n",
                              std::string(250, 'p') + "#,1,1,1" + notes + "\n", file_bytes,
                              "P,1,1,z,n,m\n");
       },
       std::string(small_requirements), ":4: SiO2 deve ser um numero, encontrado \"z\""},
      {"the same names in quotes, each with a quote doubled",
       [] {
         const std::string notes = "," + std::string(180, 'n') + "," + std::string(180, 'm');
         // The three quotes are one that opens the field and one quote doubled. Each name
         // therefore differs from its written form, and the check for repeated names has to deal
         // with the unescaped text at the same scale as in the case before.
         return repeated_rows("pile,capacity,Fe,SiO2,notas,mais\n",
                              "\"\"\"" + std::string(240, 'p') + "#\",1,1,1" + notes + "\n",
                              file_bytes, "P,1,1,z,n,m\n");
       },
       std::string(small_requirements), ":4: SiO2 deve ser um numero, encontrado \"z\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A process's peak of resident memory does not fall when memory is freed, so a second case in
    // the same process could hide behind the peak of the first. Each case gets a process of its
    // own.
    const testing::child_result child = testing::run_in_child([&] {
      const std::string piles = row.piles();
      // Taken after the text is built and before the load, so the 60 MB of text are in this figure
      // and drop out of the difference below.
      const std::size_t before = status_kilobytes("VmRSS");
      std::string first = "loaded";
      try {
        static_cast<void>(load_texts(small_plan, piles, row.requirements));
      } catch (const load_error& error) {
        first = to_string(error.problems.front());
      }
      // The child reports through its output: the rise in kB, a blank, then the first problem. The
      // flush sends it before the child ends.
      std::cout << status_kilobytes("VmHWM") - before << ' ' << first << std::flush;
    });
    // Checked before the output is read, since a child that died may have written nothing or only
    // part of it.
    ASSERT_EQ(child.exit_status, 0);
    std::size_t rise = 0;
    std::istringstream told(child.output);
    told >> rise;
    std::string first;
    // The problem has blanks in it, so the rest of the line is taken whole, after skipping the one
    // blank that follows the figure.
    std::getline(told >> std::ws, first);
    // A substring, because the line number in front depends on how many rows fitted into the file.
    EXPECT_THAT(first, ::testing::HasSubstr(row.first_problem));
    // The bound is 24576 kB, while the text alone is about 58,600 kB: a loader that kept a second
    // copy of it would fail.
    EXPECT_LE(rise, most_kilobytes);
  }
}

// ---------------------------------------------------------------------------------------
// Files: the CSV files are found beside the TOML file; a missing or unreadable file is a
// failure of its own kind.

class instance_files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder's, so the tests of this fixture do not meet in one
    // folder even when they run at the same time in separate processes.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("tolvane-loader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left behind if it ended before TearDown; a folder that
    // is not there is no error.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "mina");
  }
  // Runs after a failed assertion or a skip as well. The file whose permissions one test takes
  // away can still be deleted, since that depends on the folder's permissions and not the file's.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Binary mode keeps the line ends as given. The stream is a temporary that closes at the end of
  // its statement, so the file is complete on disk before its path is returned. The folder must
  // exist already, and an existing file is replaced.
  std::filesystem::path write(const std::string& name, std::string_view text) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Hands the refusal back by value, so that a test can look at its kind and its text after the
  // catch is over.
  load_error failure(const std::filesystem::path& plan) {
    try {
      static_cast<void>(load_instance(plan));
    } catch (const load_error& error) {
      return error;
    }
    // The function returns a value, which rules out FAIL. The failure is recorded here, and an
    // error without problems goes back so that the caller can finish its comparisons.
    ADD_FAILURE() << "loaded " << plan;
    return load_error(load_failure::unusable_data, {});
  }

  std::filesystem::path folder_;
};

TEST_F(instance_files, are_found_beside_the_settings) {
  write("mina/pilhas.csv", small_piles);
  write("mina/requirements.csv", small_requirements);
  // The plan names its piles file but not its requirements, so both ways are covered: a name from
  // the settings and the default "requirements.csv". Both are looked for in the plan's own folder,
  // not in the directory the tests run from.
  const auto plan = write("mina/plano.toml", std::string(small_plan) + "piles = \"pilhas.csv\"\n");
  const loaded_instance loaded = load_instance(plan);
  EXPECT_EQ(loaded.name, "plano");
  EXPECT_EQ(loaded.file, plan);
  EXPECT_EQ(loaded.piles_file, folder_ / "mina" / "pilhas.csv");
  EXPECT_EQ(loaded.requirements_file, folder_ / "mina" / "requirements.csv");
  EXPECT_EQ(loaded.instance.pile_count, 2);
}

TEST_F(instance_files, missing_or_unreadable_are_a_failure_of_their_own_kind) {
  const load_error no_plan = failure(folder_ / "nada.toml");
  EXPECT_EQ(no_plan.kind, load_failure::unreadable_file);
  EXPECT_EQ(std::string(no_plan.what()),
            (folder_ / "nada.toml").string() + ": arquivo nao encontrado");

  // Two faults at once: requirements that can be read but are wrong, and a folder standing where
  // the piles file should be.
  write("mina/requirements.csv", "parameter,unit,min,max\nFe,%,80,70\n");
  std::filesystem::create_directories(folder_ / "mina" / "piles.csv");
  const load_error no_piles = failure(write("mina/plan.toml", small_plan));
  // The unreadable file decides the kind, even though there is also a problem in the data.
  EXPECT_EQ(no_piles.kind, load_failure::unreadable_file);
  // Both problems are still told, and the unreadable file comes first here, ahead of the
  // requirements' problem.
  EXPECT_EQ(std::string(no_piles.what()), (folder_ / "mina" / "piles.csv").string() +
                                              ": e uma pasta, nao um arquivo\n" +
                                              (folder_ / "mina" / "requirements.csv").string() +
                                              ":2:3: min \"80\" maior que max \"70\"");
}

// A file the system refuses to open is reported with the system's reason, in the program's
// words. A user who reads every file whatever its permissions (root) cannot be refused.
TEST_F(instance_files, that_cannot_be_opened_say_why) {
  write("mina/requirements.csv", small_requirements);
  const std::filesystem::path piles = write("mina/piles.csv", small_piles);
  const auto plan = write("mina/plan.toml", small_plan);
  std::filesystem::permissions(piles, std::filesystem::perms::none);
  // Tries the file instead of asking who the user is, which also covers a user who gets past
  // permissions in some way other than being root. If it opens, the refusal cannot be produced and
  // the test is skipped.
  if (std::ifstream(piles)) {
    GTEST_SKIP() << "this user reads files whatever their permissions";
  }
  const load_error refused = failure(plan);
  EXPECT_EQ(refused.kind, load_failure::unreadable_file);
  EXPECT_EQ(std::string(refused.what()),
            piles.string() + ": nao foi possivel ler o arquivo: permissao negada");
}

// Bytes this process has read through the system so far (rchar of /proc/self/io).
std::uint64_t bytes_read_so_far() {
  // The file is a list of names and figures, each name with its colon attached, so reading word
  // and number in turns walks through it. Reading it counts as well, which is part of what the
  // allowance for small reads has to cover.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// What a careless or hostile user can name as an input: a key nested past any use, a file of
// 1 GB, a device that never ends, a line of megabytes, a FIFO without a writer, a file the
// system cannot read. Each is refused with its reason, unreadable files apart from unusable
// data, having read no more than the plan, the requirements and what the limit needs.
TEST_F(instance_files, beyond_what_can_be_read_are_refused_reading_no_further) {
  const std::filesystem::path mina = folder_ / "mina";
  write("mina/requirements.csv", small_requirements);
  write("mina/piles.csv", small_piles);
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here. A loader that opened it like a plain file would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((mina / "fila").c_str(), 0600), 0);
  // Makes an empty file and stretches it to 2^30 bytes without writing them. Its row below allows
  // no more than the small reads, so it must be refused without reading its contents.
  std::filesystem::resize_file(write("mina/grande.csv", ""), std::uintmax_t{1} << 30);
  write("mina/cabecalho.csv",
        "pile,capacity,Fe,SiO2," + std::string(std::size_t{4} << 20, 'x') + "\nP1,4,68.5,1.5,x\n");
  std::string deep_key = "a";
  // The 10 bytes kept free leave room for " = 1" and its line break, so the plan stays within the
  // file limit and is refused for its nesting and not for its size.
  while (deep_key.size() + 2 < max_plan_file_bytes - small_plan.size() - 10) {
    deep_key += ".a";  // some 32,700 levels, within the file's limit
  }
  // The two file limits are written into the expected messages from the constants, so those rows
  // follow if a limit changes; the line limit in the header's row is spelled out as a number.
  const std::string plan_limit = std::to_string(max_plan_file_bytes);
  const std::string piles_limit = std::to_string(max_piles_file_bytes);
  const std::size_t small_reads = 4096;  // the plan and the requirements

  const struct fault {
    std::string name;
    std::string plan;  // after the small plan
    // The file handed to the loader. The row for a plan read from a FIFO names the FIFO here and
    // leaves the plan's text empty.
    std::string plan_file;
    load_failure kind;
    std::string expected;  // after the file's name
    // The most bytes the process may read during this load. A plan at its limit is allowed its
    // full size, and the long header one line plus 64 KiB for a block read ahead; devices, folders
    // and FIFOs get the small allowance alone.
    std::size_t most_read;
    std::string file;  // the file the problem names
  } faults[] = {
      {"deep_dotted_key", deep_key + " = 1\n", "mina/plan.toml", load_failure::unusable_data,
       ":5:17: mais de 8 niveis de aninhamento (chaves com pontos, tabelas e listas umas dentro "
       "das outras); as chaves deste arquivo usam 2",
       max_plan_file_bytes + small_reads, (mina / "plan.toml").string()},
      {"plan_past_its_limit", "# " + std::string(max_plan_file_bytes, '-') + "\n", "mina/plan.toml",
       load_failure::unusable_data,
       ": o arquivo passa de " + plan_limit + " bytes, o limite de um arquivo TOML de instancia",
       max_plan_file_bytes + small_reads, (mina / "plan.toml").string()},
      {"piles_of_1_gb", "piles = \"grande.csv\"\n", "mina/plan.toml", load_failure::unusable_data,
       ": o arquivo passa de " + piles_limit + " bytes, o limite de uma tabela de pilhas",
       small_reads, (mina / "grande.csv").string()},
      {"piles_from_dev_zero", "piles = \"/dev/zero\"\n", "mina/plan.toml",
       load_failure::unreadable_file, ": e um dispositivo, nao um arquivo", small_reads,
       "/dev/zero"},
      {"piles_from_dev_urandom", "piles = \"/dev/urandom\"\n", "mina/plan.toml",
       load_failure::unreadable_file, ": e um dispositivo, nao um arquivo", small_reads,
       "/dev/urandom"},
      {"a_header_line_of_4_mb", "piles = \"cabecalho.csv\"\n", "mina/plan.toml",
       load_failure::unusable_data, ":1: a linha passa de 257514 bytes, o limite de uma linha",
       max_line_bytes + (std::size_t{1} << 16) + small_reads, (mina / "cabecalho.csv").string()},
      {"piles_from_a_fifo", "piles = \"fila\"\n", "mina/plan.toml", load_failure::unreadable_file,
       ": e um pipe com nome (FIFO), nao um arquivo", small_reads, (mina / "fila").string()},
      {"plan_from_a_fifo", "", "mina/fila", load_failure::unreadable_file,
       ": e um pipe com nome (FIFO), nao um arquivo", small_reads, (mina / "fila").string()},
      {"piles_the_system_cannot_read", "piles = \"/proc/self/mem\"\n", "mina/plan.toml",
       load_failure::unreadable_file, ": nao foi possivel ler o arquivo: erro de entrada e saida",
       small_reads, "/proc/self/mem"},
      {"piles_in_a_folder", "piles = \"..\"\n", "mina/plan.toml", load_failure::unreadable_file,
       ": e uma pasta, nao um arquivo", small_reads, (mina / "..").string()},
  };
  for (const fault& row : faults) {
    SCOPED_TRACE(row.name);
    // The FIFO must not be written to: opening it for writing would wait for a reader that never
    // comes. The other rows replace the plan in full, so nothing of the row before is left in it.
    if (row.plan_file == "mina/plan.toml") {
      write(row.plan_file, std::string(small_plan) + row.plan);
    }
    // Taken after the plan is written and right before the load, so that the difference covers the
    // load and little else.
    const std::uint64_t before = bytes_read_so_far();
    const load_error refused = failure(folder_ / row.plan_file);
    // Checked ahead of the kind and the message, so nothing those comparisons do can add to the
    // count.
    EXPECT_LE(bytes_read_so_far() - before, row.most_read);
    EXPECT_EQ(refused.kind, row.kind);
    EXPECT_EQ(std::string(refused.what()), row.file + row.expected);
  }
}

// ---------------------------------------------------------------------------------------
// The fuzzer's kept inputs, replayed through its checker.

TEST(instance_fuzz_inputs, every_kept_input_passes_the_check) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVANE_INSTANCE_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    // The braces matter: with parentheses the compiler could take this for the declaration of a
    // function. The iterators copy the bytes unformatted, so blanks and line ends are kept.
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                           std::istreambuf_iterator<char>()};
    // The checker answers with an empty string when it finds nothing to object to, and otherwise
    // with a text that the failure prints beside the input's path.
    EXPECT_EQ(testing::check_instance_input(bytes), "") << entry.path();
    ++replayed;
  }
  // An empty folder would run the loop zero times and pass without having tested an input.
  EXPECT_GT(replayed, 0U);
}

// The first two "%%%" lines separate the plan, the piles and the requirements, and the line breaks
// around them belong to no text. Any later "%%%" stays in the requirements, so an input always
// gives three texts at most.
TEST(instance_fuzz_inputs, split_into_the_three_texts) {
  const std::string input = "a\n%%%\nb\n%%%\nc\n%%%\nd";
  const testing::instance_texts texts = testing::split_instance_input(
      {reinterpret_cast<const unsigned char*>(input.data()), input.size()});
  EXPECT_EQ(texts.plan, "a");
  EXPECT_EQ(texts.piles, "b");
  EXPECT_EQ(texts.requirements, "c\n%%%\nd");
}

}  // namespace
}  // namespace tolvane
