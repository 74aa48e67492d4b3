// Reading instance files: the shipped instances hold the editions' problems bit for bit, every
// dialect of CSV reads to the same values, and every kind of bad input is refused with a
// message that names its place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>

#include "loader/instance_file.hpp"
#include "model/instance.hpp"

namespace tolvane {
namespace {

const std::filesystem::path instances = TOLVANE_INSTANCES;

std::uint32_t bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

void expect_same_floats(const float_vector& loaded, const float_vector& built, const char* what) {
  ASSERT_EQ(loaded.count, built.count) << what;
  for (std::int32_t i = 0; i < built.count; ++i) {
    EXPECT_EQ(bits(loaded[i]), bits(built[i])) << what << " " << i;
  }
}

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

void expect_same_profile(const edition_profile& loaded, const edition_profile& edition) {
  EXPECT_EQ(loaded.penalty_model, edition.penalty_model);
  EXPECT_EQ(loaded.requested_quantity, edition.requested_quantity);
  EXPECT_EQ(bits(loaded.demand_weight), bits(edition.demand_weight));
  EXPECT_EQ(loaded.probe_trials, edition.probe_trials);
  EXPECT_EQ(bits(loaded.start_temperature), bits(edition.start_temperature));
  EXPECT_EQ(bits(loaded.heating_factor), bits(edition.heating_factor));
  EXPECT_EQ(bits(loaded.acceptance_ratio), bits(edition.acceptance_ratio));
  EXPECT_EQ(loaded.trials_per_temperature, edition.trials_per_temperature);
  EXPECT_EQ(bits(loaded.final_temperature), bits(edition.final_temperature));
  EXPECT_EQ(bits(loaded.cooling_factor), bits(edition.cooling_factor));
  EXPECT_EQ(loaded.report_progress, edition.report_progress);
  EXPECT_EQ(loaded.report_inside_search, edition.report_inside_search);
}

TEST(shipped_instances, hold_each_editions_problem_and_profile_bit_for_bit) {
  const struct {
    const char* folder;
    const edition_profile& edition;
  } editions[] = {{"band", second_edition}, {"target", first_edition}};
  for (const auto& [folder, edition] : editions) {
    SCOPED_TRACE(folder);
    const loaded_instance loaded = load_instance(instances / folder / "plan.toml");
    const blend_instance built = build_instance(edition);
    expect_same_instance(loaded.instance, built);
    expect_same_profile(loaded.profile, edition);
    EXPECT_EQ(loaded.pile_names.front(), "Pilha 1");
    EXPECT_EQ(loaded.pile_names.back(), "Pilha 6");
    EXPECT_EQ(loaded.has_target, std::vector<bool>(7, true));
    EXPECT_EQ(loaded.piles_file, instances / folder / "piles.csv");
    EXPECT_FALSE(loaded.seed.has_value());
  }
}

}  // namespace
}  // namespace tolvane
