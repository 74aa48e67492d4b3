// The program's main loop and its two menus.
#pragma once

#include <istream>
#include <optional>
#include <ostream>

#include "console/edition_profile.hpp"

namespace tolvane {

// Shows the main menu until the user answers 0 or input ends, then releases everything and
// returns the exit status: 0; unwritable_output_status (console/output.hpp) when `out`
// failed, in which case the dialogue ended at the first flush that found it so; or else
// unreadable_input_status (console/input.hpp) when it ended at a read of `in` that failed
// (`in` went bad), which is never taken for an answer or for the end of input.
int run_planner(const edition_profile& profile, std::istream& in, std::ostream& out);
// The same on standard input and output; a failure of either is also reported on standard
// error.
int run_planner(const edition_profile& profile);

// Each menu prints itself, reads one answer and repeats until the answer is in 0..3, which it
// returns; after a token that is no integer it discards the rest of that line and asks again.
// It returns no answer when the dialogue is over: when the menu could not be written (it then
// reads nothing), and at the end of input or at a read that failed, where it first ends the
// prompt's line with a line break so that what follows (a shell's prompt, a message) starts
// on a line of its own.
std::optional<int> main_menu(std::istream& in, std::ostream& out);
std::optional<int> generation_menu(std::istream& in, std::ostream& out);

}  // namespace tolvane
