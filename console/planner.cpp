/*
 * Runs the dialogue as a loop of menu, answer and action over one planner_state, built before the
 * first menu and released after the last. Both menus go through one asking loop, which gives
 * either a choice in range or nothing when the dialogue must end. The exit status is read from the
 * two streams afterwards, so the loop keeps no error flag of its own.
 */
#include "console/planner.hpp"

#include <string_view>

#include "console/actions.hpp"
#include "console/input.hpp"
#include "console/menu_answer.hpp"
#include "console/output.hpp"

namespace tolvane {
namespace {

constexpr std::int32_t lowest_choice = 0;
constexpr std::int32_t highest_choice = 3;

constexpr std::string_view main_menu_text =
    "\n***************Menu Principal************************* \n"
    "         1. Gere solucao inicial \n"
    "         2. Simulated Annealing \n"
    "         0. Sair \n"
    "         Escolha: ";

constexpr std::string_view generation_menu_text =
    "\n************Geracao da Solucao Inicial**************** \n"
    "                  1. Aleatoria \n"
    "                  escolha: ";

// The dialogue is over at the prompt: its line is ended, so that what follows (a shell's
// prompt, a message on standard error) starts on a line of its own.
std::optional<int> end_at_prompt(std::ostream& out) {
  out << '\n';
  return std::nullopt;
}

std::optional<int> ask(std::string_view menu, std::istream& in, std::ostream& out) {
  for (;;) {
    // The flush shows the prompt before the read waits for an answer, and brings a refused write
    // into the stream's state for the check below.
    out << menu << std::flush;
    if (!out) {
      // Whatever was lost, no answer to it is read and acted on.
      return std::nullopt;
    }
    const answer reply = read_answer(in);
    switch (reply.kind) {
      case answer_kind::end_of_input:
      case answer_kind::unreadable:
        return end_at_prompt(out);
      case answer_kind::not_integer:
        // read_answer leaves the offending character in the stream: for "abc" it stops at the a,
        // and without this the next turn would meet it again, without end.
        discard_line(in);
        if (in.bad()) {
          // A read failed in the dropped line: the menu is not shown again.
          return end_at_prompt(out);
        }
        break;
      case answer_kind::integer:
        // Numbers beyond 32 bits arrive clamped to just outside that range, so they fail here too.
        // The rest of the line is kept: "7 1" shows the menu once more and then returns 1.
        if (reply.value >= lowest_choice && reply.value <= highest_choice) {
          return static_cast<int>(reply.value);
        }
        break;
    }
  }
}

}  // namespace

std::optional<int> main_menu(std::istream& in, std::ostream& out) {
  return ask(main_menu_text, in, out);
}

std::optional<int> generation_menu(std::istream& in, std::ostream& out) {
  return ask(generation_menu_text, in, out);
}

int run_planner(const edition_profile& profile, std::istream& in, std::ostream& out) {
  planner_state state{build_instance(profile.objective), profile.search, profile.print, {}, {}};
  state.solution = alloc_int_vector(state.instance.pile_count);
  state.obtained_quality = alloc_float_vector(state.instance.parameter_count);

  for (;;) {
    const std::optional<int> choice = main_menu(in, out);
    if (!choice || *choice == 0) {
      break;
    }
    if (*choice == 1) {
      const std::optional<int> generation = generation_menu(in, out);
      if (!generation) {
        break;
      }
      // Answers 0, 2 and 3 start nothing and lead back to the main menu.
      if (*generation == 1) {
        run_random_start(state, out);
      }
    } else if (*choice == 2) {
      run_annealing(state, out);
    }
  }
  out << std::flush;

  free_vector(state.solution);
  free_vector(state.obtained_quality);
  free_instance(state.instance);
  // Lost output outranks a failed read when both happened; a plain end of input leaves bad() unset
  // and gives 0.
  if (!out) {
    return unwritable_output_status;
  }
  return in.bad() ? unreadable_input_status : 0;
}

int run_planner(const edition_profile& profile) {
  return run_on_standard_input([&profile](std::istream& in) {
    return run_on_standard_output(
        [&profile, &in](std::ostream& out) { return run_planner(profile, in, out); });
  });
}

}  // namespace tolvane
