// The program's main loop and its two menus.
#pragma once

#include <istream>
#include <optional>
#include <ostream>

#include "model/instance.hpp"

namespace tolvane {

// Shows the main menu until the user answers 0 or input ends, then releases everything and
// returns the exit status, 0.
int run_planner(const edition_profile& profile, std::istream& in, std::ostream& out);
// The same on standard input and output.
int run_planner(const edition_profile& profile);

// Each menu prints itself, reads one answer and repeats until the answer is in 0..3, which it
// returns; after a token that is no integer it discards the rest of that line and asks again.
// At the end of input it ends the prompt's line with a line break, so that whatever follows
// (a shell's prompt) starts on a line of its own, and returns no answer: the dialogue is over.
std::optional<int> main_menu(std::istream& in, std::ostream& out);
std::optional<int> generation_menu(std::istream& in, std::ostream& out);

}  // namespace tolvane
