// The planner's state from one action to the next, and the two actions of the main menu.
#pragma once

#include <ostream>

#include "console/edition_profile.hpp"
#include "model/instance.hpp"
#include "model/storage.hpp"

namespace tolvane {

// Everything that lives from one action to the next: the edition's problem, how it is
// searched and shown, and the current blend.
struct planner_state {
  blend_instance instance;
  const search_settings& search;
  const print_switches& print;
  int_vector solution;
  float_vector obtained_quality;
  // The solution holds nothing until the first random start.
  bool solution_generated = false;
};

// Draws a new blend from a clock seed into the current solution and reports it with its fo.
void run_random_start(planner_state& state, std::ostream& out);

// Estimates the initial temperature of the current solution, anneals it and reports the
// best blend found. Refuses, with one line, while no solution has been generated.
void run_annealing(planner_state& state, std::ostream& out);

}  // namespace tolvane
