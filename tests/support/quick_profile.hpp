// An edition's profile with short searches, for tests that run thousands of dialogues: the
// same code and the same penalty model, weights and switches, with few trials per pass and
// per level and a search that stops cooling sooner.
#pragma once

#include "model/instance.hpp"

namespace tolvane::testing {

inline constexpr edition_profile quick_profile(edition_profile profile) {
  profile.probe_trials = 50;
  profile.trials_per_temperature = 4;
  profile.final_temperature = 1.0f;
  return profile;
}

}  // namespace tolvane::testing
