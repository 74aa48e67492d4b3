// An edition's profile with short searches, for tests that run thousands of dialogues: the
// same code, the same objective and print switches, and search settings with few trials per
// pass and per level and a cooling that stops sooner.
#pragma once

#include "console/edition_profile.hpp"

namespace tolvane::testing {

inline constexpr edition_profile quick_profile(edition_profile profile) {
  profile.search.probe_trials = 50;
  profile.search.trials_per_temperature = 4;
  profile.search.final_temperature = 1.0f;
  return profile;
}

}  // namespace tolvane::testing
