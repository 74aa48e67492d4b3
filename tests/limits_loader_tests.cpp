// Reading the limits model, stocks in tonnes and the rules per pile: a complete instance read
// back value for value, stock_t rounded down to whole lots in every model, the large stocks the
// limits model takes, and every new refusal with its place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/edition_profile.hpp"
#include "loader/instance_file.hpp"
#include "model/limits.hpp"
#include "search/limits_search.hpp"
#include "support/case_name.hpp"
#include "support/changed_text.hpp"
#include "support/problem_lines.hpp"

namespace tolvane {
namespace {

// The three names serve as labels for the places in messages, such as plan.toml:5:1; the texts
// come from memory and no files of these names are needed.
loaded_instance load_texts(std::string_view plan, std::string_view piles,
                           std::string_view requirements) {
  return load_instance_from_texts(plan, "plan.toml", piles, "piles.csv", requirements,
                                  "requirements.csv");
}

// A small limits instance: a moisture, a dry basis, a window, every rule and column.
constexpr std::string_view limits_plan =
    "model = \"limits\"\n"
    "lot_mass = 50\n"
    "requested_quantity = 300\n"
    "moisture = \"H2O\"\n";
constexpr std::string_view limits_piles =
    "pile,capacity,Fe,SiO2,H2O,min_take,max_take,cost\n"
    "P1,4,68.5,1.5,8,,,\n"
    "P2,3,64.25,4.75,5,2,10,1.5\n";
constexpr std::string_view limits_requirements =
    "parameter,unit,min,max,target,weight\n"
    "Fe,%,60,70,65,2\n"
    "SiO2,%,,5,,\n"
    "H2O,%,,10,,\n";

// The band model's small instance, as the loader's other tests have it.
constexpr std::string_view band_plan =
    "model = \"band\"\n"
    "lot_mass = 50\n"
    "requested_quantity = 300\n"
    "demand_weight = 10\n";
// Has neither rules nor a cost, so it also serves the limits model where the defaults of those
// columns are tested.
constexpr std::string_view band_piles =
    "pile,capacity,Fe,SiO2\n"
    "P1,4,68.5,1.5\n"
    "P2,3,64.25,4.75\n";
// Has no target column, which is why the case that turns this instance into the target model
// expects a second problem, about that missing column.
constexpr std::string_view band_requirements =
    "parameter,unit,min,max\n"
    "Fe,%,60,70\n"
    "SiO2,%,0,5\n";

// Each text is written in its own way: the piles use semicolons and decimal commas, the
// requirements commas and decimal points, so the dialect has to be found per table. The moisture
// is given as h2o and must still find the parameter H2O.
TEST(limits_texts, read_back_every_value_exactly) {
  const loaded_instance loaded = load_texts(
      "name = \"Mina L\"\n"
      "model = \"limits\"\n"
      "lot_mass = 50\n"
      "requested_quantity = 300\n"
      "min_quantity = 250\n"
      "max_quantity = 350\n"
      "demand_weight = 0.1\n"
      "moisture = \"h2o\"\n"
      "mass_basis = \"dry\"\n"
      "seed = 3\n"
      "[search]\ncooling_factor = 0.5\n",
      "pile;capacity;Fe;SiO2;H2O;min_take;max_take;cost\n"
      "P1;4;68,123456789012345;1,5;8;;;\n"
      "P2;3;64,25;4,75;5;2;10;1,5\n"
      "P3;5;66;0,1;9,5;1;3;-2\n",
      "parameter,unit,min,max,target,weight\n"
      "Fe,%,60,70,65.1,2\n"
      "SiO2,%,,5,,\n"
      "H2O,%,0.3,,,0\n");
  ASSERT_TRUE(loaded.limits.has_value());
  const limits_instance& instance = *loaded.limits;
  // A limits instance is held in loaded.limits alone; the record of the other models stays empty.
  EXPECT_EQ(loaded.instance.pile_count, 0);
  EXPECT_EQ(loaded.name, "Mina L");
  EXPECT_EQ(loaded.seed, 3U);
  EXPECT_EQ(loaded.pile_names, (std::vector<std::string>{"P1", "P2", "P3"}));
  ASSERT_EQ(loaded.parameters.size(), 3U);
  EXPECT_EQ(loaded.parameters[2].name, "H2O");
  // Only Fe has a target; an empty field is no target, not a target of 0.
  EXPECT_EQ(loaded.has_target, (std::vector<bool>{true, false, false}));
  // The stock was given in lots, so there is no rounding and no list of tonnes left over.
  EXPECT_TRUE(loaded.stock_left_t.empty());
  EXPECT_EQ(loaded.piles_dialect.decimal, ',');
  // The model's search fitted to the instance, with the file's setting in it.
  EXPECT_EQ(loaded.search.cooling_factor, 0.5f);
  // The file sets the cooling factor alone, so the other settings must still be those fitted to
  // this instance.
  EXPECT_EQ(loaded.search.trials_per_temperature,
            limits_default_search(*loaded.limits).trials_per_temperature);
  EXPECT_FALSE(loaded.print.report_progress);

  EXPECT_EQ(instance.pile_count, 3);
  EXPECT_EQ(instance.parameter_count, 3);
  // Each the double nearest to its decimal, compared exactly.
  EXPECT_EQ(instance.quality,
            (std::vector<double>{68.123456789012345, 1.5, 8, 64.25, 4.75, 5, 66, 0.1, 9.5}));
  EXPECT_EQ(instance.capacity, (std::vector<std::int64_t>{4, 3, 5}));
  EXPECT_EQ(instance.min_take, (std::vector<std::int64_t>{0, 2, 1}));
  // No rule: the capacity; a rule above it: clipped to it.
  EXPECT_EQ(instance.max_take, (std::vector<std::int64_t>{4, 3, 3}));
  // An empty cost is 0, and a negative one is kept with its sign.
  EXPECT_EQ(instance.cost, (std::vector<double>{0.0, 1.5, -2.0}));
  ASSERT_EQ(instance.parameters.size(), 3U);
  // An optional equals a plain number only when it holds one, so these lines prove presence as
  // well as value.
  EXPECT_EQ(instance.parameters[0].min, 60.0);
  EXPECT_EQ(instance.parameters[0].max, 70.0);
  EXPECT_EQ(instance.parameters[0].target, 65.1);
  EXPECT_EQ(instance.parameters[0].weight, 2.0);
  EXPECT_FALSE(instance.parameters[1].min.has_value());
  EXPECT_EQ(instance.parameters[1].max, 5.0);
  EXPECT_FALSE(instance.parameters[1].target.has_value());
  // An empty weight becomes 1, even for a parameter without a target.
  EXPECT_EQ(instance.parameters[1].weight, 1.0);
  EXPECT_EQ(instance.parameters[2].min, 0.3);
  EXPECT_FALSE(instance.parameters[2].max.has_value());
  // A written 0 is kept as 0 and is not taken for an empty field, which would give 1.
  EXPECT_EQ(instance.parameters[2].weight, 0.0);
  EXPECT_EQ(instance.lot_mass, 50);
  EXPECT_EQ(instance.requested_quantity, 300);
  EXPECT_EQ(instance.min_quantity, 250);
  EXPECT_EQ(instance.max_quantity, 350);
  EXPECT_EQ(instance.demand_weight, 0.1);
  // The moisture is held as an index counted from 0 into the parameters, so 2 is H2O.
  EXPECT_EQ(instance.moisture, 2);
  EXPECT_EQ(instance.basis, mass_basis::dry);
  // The record reads as the model means it.
  EXPECT_EQ(least_take(instance, 1), 2);
  // Piles are also counted from 0: this is P3, whose max_take of 3 is below its 5 lots and stands
  // unclipped.
  EXPECT_EQ(most_take(instance, 2), 3);
}

// The smallest limits instance: three settings, piles without rule columns and parameters with
// only a name and a unit. Leaving out a whole column must give the same defaults as leaving its
// fields empty.
TEST(limits_texts, leave_out_what_is_optional_with_its_default) {
  const loaded_instance loaded =
      load_texts("model = \"limits\"\nlot_mass = 50\nrequested_quantity = 300\n", band_piles,
                 "parameter,unit\nFe,%\nSiO2,%\n");
  ASSERT_TRUE(loaded.limits.has_value());
  const limits_instance& instance = *loaded.limits;
  // The limits model fills in a demand weight of 1, so its plans may leave the setting out.
  EXPECT_EQ(instance.demand_weight, 1.0);
  EXPECT_FALSE(instance.min_quantity.has_value());
  EXPECT_FALSE(instance.max_quantity.has_value());
  EXPECT_FALSE(instance.moisture.has_value());
  EXPECT_EQ(instance.basis, mass_basis::wet);
  EXPECT_EQ(instance.min_take, (std::vector<std::int64_t>{0, 0}));
  // Without max_take each pile may give all its lots, so this equals the capacities 4 and 3.
  EXPECT_EQ(instance.max_take, (std::vector<std::int64_t>{4, 3}));
  EXPECT_EQ(instance.cost, (std::vector<double>{0.0, 0.0}));
  // Used as conditions, the optionals tell whether a value is present, so even a limit of 0 would
  // make this fail.
  EXPECT_FALSE(instance.parameters[0].min || instance.parameters[0].max ||
               instance.parameters[0].target);
  EXPECT_EQ(loaded.has_target, (std::vector<bool>{false, false}));
}

// The shipped limits instance: stocks in tonnes, a reclaimer's least take, a closed pile.
TEST(limits_texts, the_shipped_limits_mine_reads_with_its_rules) {
  // Reads real files from disk by the plan's path, unlike the other tests here, so a change to the
  // shipped tables may need new numbers below.
  const loaded_instance loaded =
      load_instance(std::filesystem::path(TOLVANE_INSTANCES) / "limites-exemplo" / "plan.toml");
  ASSERT_TRUE(loaded.limits.has_value());
  const limits_instance& instance = *loaded.limits;
  // Stops the test if the count is wrong, since the lines below index piles up to 13.
  ASSERT_EQ(instance.pile_count, 20);
  EXPECT_EQ(instance.parameter_count, 6);
  EXPECT_EQ(instance.lot_mass, 500);
  // The last of the six parameters, counted from 0.
  EXPECT_EQ(instance.moisture, 5);
  EXPECT_EQ(instance.basis, mass_basis::wet);
  // ROM 01: 335113.25 t, 670 lots of 500 t and 113.25 t left out.
  EXPECT_EQ(instance.capacity[0], 670);
  ASSERT_EQ(loaded.stock_left_t.size(), 20U);
  // 113.25 has an exact binary form, as do the stock and the whole lots it comes from, so the
  // doubles are compared without a tolerance.
  EXPECT_EQ(loaded.stock_left_t[0], 113.25);
  EXPECT_EQ(instance.cost[0], 2.58);
  EXPECT_EQ(instance.min_take[6], 4);   // ROM 07
  EXPECT_EQ(instance.max_take[13], 0);  // ROM 14
  EXPECT_EQ(instance.parameters[0].target, 58.5);
  EXPECT_EQ(instance.parameters[0].weight, 10.0);
}

// ---------------------------------------------------------------------------------------
// stock_t: whole lots rounded down, the tonnes left out kept per pile.

struct stock_case {
  // Ends up in the registered test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string model;
  std::string piles;
  std::int64_t lot_mass;
  // Expected capacity of each pile in file order, after any cap the model puts on it.
  std::vector<std::int64_t> lots;
  // Expected tonnes of each pile outside its whole lots. A cap by max_take adds nothing here:
  // 220.5 t in lots of 50 leave 20.5, even if only 2 of the 4 lots may be taken.
  std::vector<double> left_t;
};

// Has no state of its own; it ties the parameter type to the suite's name.
class stock_in_tonnes : public ::testing::TestWithParam<stock_case> {};
using fixtures::PrintTo;

// Lots are the stock over lot_mass, rounded down, and the rest is what remains: 49.75 t in lots of
// 50 give 0 lots and leave all 49.75, while 1.25e3 t give 25 lots and leave 0. The remainders are
// halves, quarters or whole numbers, which a double holds exactly, so they can be compared with
// ==. Keep to such values when adding a row.
const stock_case stock_cases[] = {
    {"band_rounded_down",
     "band",
     "pile,stock_t,Fe,SiO2\nP1,220.5,68.5,1.5\nP2,150,64.25,4.75\n",
     50,
     {4, 3},
     {20.5, 0.0}},
    {"band_below_one_lot_and_empty",
     "band",
     "pile,stock_t,Fe,SiO2\nP1,49.75,68.5,1.5\nP2,0,64.25,4.75\n",
     50,
     {0, 0},
     {49.75, 0.0}},
    {"band_decimal_comma",
     "band",
     "pile;stock_t;Fe;SiO2\nP1;220,5;68,5;1,5\nP2;150;64,25;4,75\n",
     50,
     {4, 3},
     {20.5, 0.0}},
    // max_take caps the band model's capacity; the tonnes left are those of the rounding.
    {"band_capped_by_max_take",
     "band",
     "pile,stock_t,max_take,Fe,SiO2\nP1,220.5,2,68.5,1.5\nP2,150,,64.25,4.75\n",
     50,
     {2, 3},
     {20.5, 0.0}},
    {"band_an_exponent",
     "band",
     "pile,stock_t,Fe,SiO2\nP1,1.25e3,68.5,1.5\nP2,1e2,64.25,4.75\n",
     50,
     {25, 2},
     {0.0, 0.0}},
    {"limits_whole_lots_of_a_large_lot",
     "limits",
     "pile,stock_t,Fe,SiO2\nP1,2999999999.5,68.5,1.5\nP2,1000000000,64.25,4.75\n",
     1000000000,
     {2, 1},
     {999999999.5, 0.0}},
};

// Runs each row through its own model and brings both results into one form, so a single
// comparison serves the two.
TEST_P(stock_in_tonnes, round_down_to_whole_lots_keeping_the_rest) {
  const stock_case& row = GetParam();
  // The band plans get a demand_weight; the limits plans go without, as their model has a default
  // for it.
  const std::string plan =
      "model = \"" + row.model + "\"\nlot_mass = " + std::to_string(row.lot_mass) +
      "\nrequested_quantity = 100\n" + (row.model == "band" ? "demand_weight = 10\n" : "");
  const loaded_instance loaded =
      load_texts(plan, row.piles, "parameter,unit,min,max\nFe,%,60,70\nSiO2,%,0,5\n");
  std::vector<std::int64_t> lots;
  // Whether limits is set tells which record was filled. The band record is copied entry by entry
  // up to its pile count, into the same 64-bit type the limits model uses.
  if (loaded.limits) {
    lots = loaded.limits->capacity;
  } else {
    for (std::int32_t j = 0; j < loaded.instance.pile_count; ++j) {
      lots.push_back(loaded.instance.capacity[j]);
    }
  }
  EXPECT_EQ(lots, row.lots);
  EXPECT_EQ(loaded.stock_left_t, row.left_t);
}

INSTANTIATE_TEST_SUITE_P(loader, stock_in_tonnes, ::testing::ValuesIn(stock_cases),
                         fixtures::case_name{});

// With lots of 1 t the lots equal the tonnes, so 999999999999 lots must pass through without being
// cut to 32 bits, and the 0.75 t beyond them must survive next to a number that large.
TEST(limits_texts, take_a_pile_of_a_billion_tonnes_in_one_tonne_lots) {
  const std::string plan = "model = \"limits\"\nlot_mass = 1\nrequested_quantity = 1000000000\n";
  const loaded_instance by_stock =
      load_texts(plan, "pile,stock_t,Fe\nP1,1000000000,68.5\nP2,999999999999.75,60\n",
                 "parameter,unit\nFe,%\n");
  EXPECT_EQ(by_stock.limits->capacity, (std::vector<std::int64_t>{1000000000, 999999999999}));
  EXPECT_EQ(by_stock.stock_left_t, (std::vector<double>{0.0, 0.75}));
  const loaded_instance by_lots =
      load_texts(plan, "pile,capacity,Fe\nP1,1000000000,68.5\n", "parameter,unit\nFe,%\n");
  // The same stock written in lots, to show that both columns reach the same size.
  EXPECT_EQ(by_lots.limits->capacity, (std::vector<std::int64_t>{1000000000}));
  // The whole stock at its limit, 10^15 t, in two piles.
  const loaded_instance at_limit =
      load_texts(plan, "pile,capacity,Fe\nP1,500000000000000,68.5\nP2,500000000000000,60\n",
                 "parameter,unit\nFe,%\n");
  // Two halves of 5 x 10^14 t add up to the limit exactly, so the limit itself is allowed; the
  // refusals below start just past it.
  EXPECT_EQ(at_limit.limits->capacity[1], 500'000'000'000'000);
  // A blend of both whole piles, the heaviest this instance allows. Its 10^15 t lie below 2^53, so
  // even a double holds the sum exactly.
  const std::int64_t lots[] = {500'000'000'000'000, 500'000'000'000'000};
  EXPECT_EQ(evaluate_limits(*at_limit.limits, lots).wet_mass, max_limits_stock);
}

// ---------------------------------------------------------------------------------------
// Refusals: each case changes one text of a small instance, and expects exactly these
// problems, place and message.

enum class base { band, limits };
// Which one of the three texts a case changes; the other two stay as the base instance has them,
// so a complaint can be traced to one edit.
enum class text_of { plan, piles, requirements };

// One edit to a sound instance and the complaints it must cause.
struct bad_case {
  std::string name;
  // The type is qualified because the member takes the same name.
  tolvane::base base;
  text_of text;
  std::string from;  // replaced, first occurrence; empty: appended
  std::string to;
  // The full list in the order reported. In the plan the second number of a place is the
  // character, in the tables it is the field: mass_basis = "dri" is refused at 14, where its
  // opening quote stands, and a wrong min at 3, the third column. A problem of a whole line or
  // table has a shorter place, such as piles.csv:1 for a missing column.
  std::vector<std::string> expected;
};

using testing::changed;

// Builds the three texts of a case, loads them and returns the complaints as lines.
std::vector<std::string> problems_of(const bad_case& row) {
  const bool band = row.base == base::band;
  const auto pick = [&](text_of which, std::string_view band_text, std::string_view limits_text) {
    const std::string_view text = band ? band_text : limits_text;
    return row.text == which ? changed(text, row.from, row.to) : std::string(text);
  };
  // The loading is handed over as a function, so that problem_lines runs it and can turn the
  // refusal into lines.
  return testing::problem_lines([&] {
    return load_texts(pick(text_of::plan, band_plan, limits_plan),
                      pick(text_of::piles, band_piles, limits_piles),
                      pick(text_of::requirements, band_requirements, limits_requirements));
  });
}

// As above, an empty fixture that gives the parameter type to the suite.
class limits_refusals : public ::testing::TestWithParam<bad_case> {};

// The lists must be equal, so a missing complaint fails, and so does an extra one that merely
// follows from the first.
TEST_P(limits_refusals, name_each_problem_in_place) {
  const bad_case& row = GetParam();
  EXPECT_EQ(problems_of(row), row.expected);
}

using enum text_of;
// The stock cases sit just past a limit after rounding. In the band model 149.9 t count as 2 lots,
// so the total is 16777200 + 100 = 16777300 t against 16777216. In the limits model 20000000000001
// lots of 50 t pass 10^15 t in one pile; 19999999999999 lots are 999999999999950 t, still allowed
// alone, and only P2's 150 t take the total past it. In the decimal comma case, 220,5 is the first
// number with a decimal mark, so the four values with a point after it are each refused.
const bad_case bad_cases[] = {
    // The settings.
    {"moisture_in_the_band_model",
     base::band,
     plan,
     "",
     "moisture = \"Fe\"\n",
     {"plan.toml:5:1: moisture pertence ao modelo \"limits\" (model = \"limits\"), nao ao modelo "
      "\"band\""}},
    {"mass_basis_in_the_target_model",
     base::band,
     plan,
     "model = \"band\"",
     "model = \"target\"\nmass_basis = \"wet\"",
     {"plan.toml:2:1: mass_basis pertence ao modelo \"limits\" (model = \"limits\"), nao ao "
      "modelo \"target\"",
      "requirements.csv:1: falta a coluna \"target\" (a meta de cada parametro, no modelo "
      "target)"}},
    {"misspelt_basis",
     base::limits,
     plan,
     "",
     "mass_basis = \"dri\"\n",
     {"plan.toml:5:14: mass_basis deve ser \"wet\" ou \"dry\", encontrado \"dri\"; voce quis "
      "dizer \"dry\"?"}},
    {"dry_basis_without_moisture",
     base::limits,
     plan,
     "moisture = \"H2O\"\n",
     "mass_basis = \"dry\"\n",
     {"plan.toml:4:14: mass_basis = \"dry\" precisa de moisture, o parametro da umidade de cada "
      "pilha"}},
    {"window_above_the_request",
     base::limits,
     plan,
     "",
     "min_quantity = 301\nmax_quantity = 299\n",
     {"plan.toml:5:16: min_quantity 301 acima de requested_quantity 300",
      "plan.toml:6:16: max_quantity 299 abaixo de requested_quantity 300"}},
    {"request_beyond_the_stock_limit",
     base::limits,
     plan,
     "requested_quantity = 300",
     "requested_quantity = 1000000000000001",
     {"plan.toml:3:22: requested_quantity deve ser um inteiro > 0 e <= 1000000000000000, "
      "encontrado 1000000000000001"}},
    {"demand_weight_beyond_its_range",
     base::limits,
     plan,
     "",
     "demand_weight = 1e10\n",
     {"plan.toml:5:17: demand_weight deve ser um numero entre 0 e 1000000000, encontrado 1e10"}},
    {"moisture_of_no_parameter",
     base::limits,
     plan,
     "\"H2O\"",
     "\"H20\"",
     {"plan.toml:4:12: moisture \"H20\" nao e um parametro das exigencias; voce quis dizer "
      "\"H2O\"?"}},
    // The requirements.
    {"min_above_max",
     base::limits,
     requirements,
     "Fe,%,60,70",
     "Fe,%,71,70",
     {"requirements.csv:2:3: min \"71\" maior que max \"70\""}},
    {"negative_weight",
     base::limits,
     requirements,
     "65,2",
     "65,-1",
     {"requirements.csv:2:6: weight deve ser um numero >= 0, encontrado \"-1\""}},
    {"weight_not_a_number",
     base::limits,
     requirements,
     "65,2",
     "65,alto",
     {"requirements.csv:2:6: weight deve ser um numero, encontrado \"alto\""}},
    {"infinite_limit",
     base::limits,
     requirements,
     "SiO2,%,,5",
     "SiO2,%,,inf",
     {"requirements.csv:3:4: max deve ser um numero finito, encontrado \"inf\""}},
    {"parameter_named_as_a_rule",
     base::limits,
     requirements,
     "SiO2,%",
     "Cost,%",
     {"piles.csv:1: o parametro \"Cost\" (requirements.csv:3) tem o nome de uma coluna fixa desta "
      "tabela; de outro nome a ele"}},
    // The piles' stock.
    {"capacity_and_stock_t",
     base::band,
     piles,
     "capacity,",
     "capacity,stock_t,",
     {"piles.csv:1:3: as colunas \"capacity\" (lotes) e \"stock_t\" (toneladas) dizem o estoque "
      "duas vezes; deixe so uma delas"}},
    {"neither_capacity_nor_stock_t",
     base::limits,
     piles,
     "capacity,",
     "stock,",
     {"piles.csv:1: falta a coluna \"capacity\" (os lotes de cada pilha) ou \"stock_t\" (as "
      "toneladas de cada pilha); voce quis dizer \"stock\"?"}},
    {"negative_stock_t",
     base::band,
     piles,
     "pile,capacity,Fe,SiO2\nP1,4,",
     "pile,stock_t,Fe,SiO2\nP1,-0.5,",
     {"piles.csv:2:2: stock_t deve ser um numero de toneladas de 0 a 1000000000000000, "
      "encontrado \"-0.5\""}},
    {"stock_t_beyond_any_limit",
     base::limits,
     piles,
     "pile,capacity,Fe,SiO2,H2O,min_take,max_take,cost\nP1,4,",
     "pile,stock_t,Fe,SiO2,H2O,min_take,max_take,cost\nP1,1.5e20,",
     {"piles.csv:2:2: stock_t deve ser um numero de toneladas de 0 a 1000000000000000, "
      "encontrado \"1.5e20\""}},
    {"stock_t_with_a_comma_in_a_point_file",
     base::band,
     piles,
     "pile,capacity,Fe,SiO2\nP1,4,",
     "pile,stock_t,Fe,SiO2\nP1,\"220,5\",",
     {"piles.csv:2:3: Fe usa ponto decimal, mas o arquivo usa virgula decimal desde a linha 2, "
      "encontrado \"68.5\"",
      "piles.csv:2:4: SiO2 usa ponto decimal, mas o arquivo usa virgula decimal desde a linha 2, "
      "encontrado \"1.5\"",
      "piles.csv:3:3: Fe usa ponto decimal, mas o arquivo usa virgula decimal desde a linha 2, "
      "encontrado \"64.25\"",
      "piles.csv:3:4: SiO2 usa ponto decimal, mas o arquivo usa virgula decimal desde a linha 2, "
      "encontrado \"4.75\""}},
    // The band model's limits hold after the rounding.
    {"band_pile_beyond_the_limit_in_tonnes",
     base::band,
     piles,
     "pile,capacity,Fe,SiO2\nP1,4,",
     "pile,stock_t,Fe,SiO2\nP1,16777250.5,",
     {"piles.csv:2:2: a pilha guarda 16777250 t em lotes inteiros, acima do limite de 16777216 "
      "t"}},
    {"band_total_beyond_the_limit_in_tonnes",
     base::band,
     piles,
     "pile,capacity,Fe,SiO2\nP1,4,68.5,1.5\nP2,3,",
     "pile,stock_t,Fe,SiO2\nP1,16777200,68.5,1.5\nP2,149.9,",
     {"piles.csv: o estoque total, 16777300 t (a soma dos lotes inteiros x lot_mass), passa do "
      "limite de 16777216 t"}},
    {"limits_pile_beyond_the_limit",
     base::limits,
     piles,
     "P1,4,",
     "P1,20000000000001,",
     {"piles.csv:2:2: a pilha guarda mais de 1000000000000000 t, o limite do estoque do modelo "
      "limits, encontrado \"20000000000001\""}},
    {"limits_total_beyond_the_limit",
     base::limits,
     piles,
     "P1,4,",
     "P1,19999999999999,",
     {"piles.csv: o estoque total passa do limite de 1000000000000000 t do modelo limits (a soma "
      "dos lotes x lot_mass)"}},
    // The rules.
    {"min_take_in_the_band_model",
     base::band,
     piles,
     "capacity,Fe,SiO2\nP1,4,68.5,1.5\nP2,3,",
     "capacity,min_take,Fe,SiO2\nP1,4,2,68.5,1.5\nP2,3,,",
     {"piles.csv:2:3: min_take precisa do modelo \"limits\" (model = \"limits\")"}},
    {"cost_in_the_band_model",
     base::band,
     piles,
     "SiO2\nP1,4,68.5,1.5\nP2,3,64.25,4.75\n",
     "SiO2,cost\nP1,4,68.5,1.5,\nP2,3,64.25,4.75,2.5\n",
     {"piles.csv:3:5: cost precisa do modelo \"limits\" (model = \"limits\")"}},
    {"fractional_min_take",
     base::limits,
     piles,
     "5,2,10,1.5",
     "5,2.5,10,1.5",
     {"piles.csv:3:6: min_take deve ser um inteiro >= 0 (lotes), encontrado \"2.5\""}},
    {"negative_max_take",
     base::limits,
     piles,
     "5,2,10,1.5",
     "5,2,-1,1.5",
     {"piles.csv:3:7: max_take deve ser um inteiro >= 0 (lotes), encontrado \"-1\""}},
    {"cost_beyond_the_magnitude",
     base::limits,
     piles,
     "5,2,10,1.5",
     "5,2,10,2e9",
     {"piles.csv:3:8: cost deve estar entre -1000000000 e 1000000000, encontrado \"2e9\""}},
    {"cost_not_a_number",
     base::limits,
     piles,
     "5,2,10,1.5",
     "5,2,10,nan",
     {"piles.csv:3:8: cost deve ser um numero finito, encontrado \"nan\""}},
    // The moisture's values.
    {"moisture_of_a_hundred",
     base::limits,
     piles,
     "1.5,8,",
     "1.5,100,",
     {"piles.csv:2:5: a umidade H2O deve estar de 0 a 100 (exclusive), em % da massa umida, "
      "encontrado \"100\""}},
    {"negative_moisture",
     base::limits,
     piles,
     "4.75,5,",
     "4.75,-0.1,",
     {"piles.csv:3:5: a umidade H2O deve estar de 0 a 100 (exclusive), em % da massa umida, "
      "encontrado \"-0.1\""}},
};

// The last argument makes each test's name from its row, so a failure names the case instead of a
// number.
INSTANTIATE_TEST_SUITE_P(loader, limits_refusals, ::testing::ValuesIn(bad_cases),
                         fixtures::case_name{});

// A limits-model value of the band model's columns, and a capacity in tonnes, say where it goes.
TEST(limits_refusals, a_capacity_in_tonnes_points_at_stock_t_in_every_model) {
  // A plain loop suffices, since both models must answer with the very same text. The tests made
  // from the table are registered under the prefix loader/, so this one does not share a suite
  // with them.
  for (const bool limits : {false, true}) {
    // Both pile tables contain "P1,4,", so one edit fits either model. The name stays empty
    // because this row is never registered as a test of its own.
    bad_case row{"",
                 limits ? base::limits : base::band,
                 piles,
                 "P1,4,",
                 "P1,220.5,",
                 {"piles.csv:2:2: capacity deve ser um inteiro >= 0 (lotes), encontrado \"220.5\"; "
                  "capacity conta lotes inteiros de lot_mass t, nao toneladas (o que passa do "
                  "ultimo lote inteiro fica fora); capacity e em lotes; para toneladas use "
                  "stock_t"}};
    // The model is added to the message, as the loop's two passes would otherwise look alike when
    // one fails.
    EXPECT_EQ(problems_of(row), row.expected) << (limits ? "limits" : "band");
  }
}

}  // namespace
}  // namespace tolvane
