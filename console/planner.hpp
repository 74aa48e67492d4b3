// The program's main loop, its two menus and the annealing run.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "model/instance.hpp"
#include "model/storage.hpp"

namespace tolvane {

// Everything that lives from one action to the next.
struct planner_state {
  const edition_profile& profile;
  blend_instance instance;
  int_vector solution;
  float_vector obtained_quality;
  // The solution holds nothing until the first random start.
  bool solution_generated = false;
};

// Shows the main menu until the user answers 0 (or input ends), then releases everything
// and returns the exit status, 0.
int run_planner(const edition_profile& profile, std::istream& in, std::ostream& out);
// The same on standard input and output.
int run_planner(const edition_profile& profile);

// Each menu prints itself, reads one answer and repeats until the answer is in 0..3. At the
// end of input it returns 0; after a token that is no integer it discards the rest of that
// line and asks again.
int main_menu(std::istream& in, std::ostream& out);
int generation_menu(std::istream& in, std::ostream& out);

// Estimates the initial temperature of the current solution, anneals it and reports the
// best blend found. Refuses, with one line, while no solution has been generated.
void run_annealing(planner_state& state, std::ostream& out);

}  // namespace tolvane
