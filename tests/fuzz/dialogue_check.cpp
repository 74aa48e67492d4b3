/*
 * Works out from the typed input which menus and actions must appear, then reads the printed
 * output against that list. Each expected event consumes its own stretch of the output through one
 * shared cursor, and the first mismatch is kept as the finding. Figures are checked against what
 * was printed before them: the lots of the last blend report give the averages, the fo and the
 * produced quantity, and the last accepted fo is the ceiling for the next annealing run. Events
 * must therefore be checked in order, each blend before the figures that depend on it.
 */
#include "tests/fuzz/dialogue_check.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "console/planner.hpp"
#include "model/evaluation.hpp"
#include "testkit/stepping_clock.hpp"
#include "tests/support/program_texts.hpp"
#include "tests/support/quick_profile.hpp"

namespace tolvane::testing {
namespace {

// The program's own texts, written out here again so that the check does not lean on the
// code it checks.
constexpr std::string_view main_menu_text = program_text::main_menu;
constexpr std::string_view generation_menu_text = program_text::generation_menu;
constexpr std::string_view refusal_text = program_text::refusal;
constexpr std::string_view random_heading = "\nSolucao construida de forma aleatoria:\n";
constexpr std::string_view annealing_heading =
    "\nSolucao construida usando o Metodo Simulated Annealing:\n";

constexpr std::int32_t lot_mass = 50;
// Indexed by pile number minus one, in the order the report prints the piles; required_texts is
// indexed the same way by parameter number.
constexpr std::array<std::int64_t, 6> capacities = {40, 40, 30, 20, 40, 30};
constexpr std::array<std::string_view, 7> required_texts = {
    "68.500000", "0.650000", "0.010000", "0.250000", "0.050000", "0.000000", "7.000000"};
// Far more heatings than any float temperature survives before it overflows.
constexpr int most_heatings = 300;
constexpr std::int64_t fixed_clock = 1'700'000'000;

// ---- What the answers call for ------------------------------------------------------

// The end of input at a prompt ends the dialogue, with a line break after the prompt.
enum class event { main_menu, generation_menu, random_start, annealing, refusal, end_of_input };

// One "%d" read as the menus make it: an answer in 0..3, or one of these.
constexpr int out_of_range = -1;
// Negative, like the other two markers, so that none can be mistaken for an answer in 0..3.
constexpr int not_integer = -2;
constexpr int end_of_input = -3;

// The six characters that count as white space in the C locale, spelled out so that the current
// locale has no say.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A cursor over the typed input. It only moves forward, so what one prompt leaves unread is what
// the next prompt starts from.
struct script {
  std::string_view text;
  std::size_t at = 0;
};

// Skips white space, line breaks included, then takes an optional sign and the digits and stops
// right after them. From "2x" the answer is 2, and the x waits for the next prompt, where it
// counts as not_integer.
int next_answer(script& in) {
  while (in.at < in.text.size() && is_space(in.text[in.at])) {
    ++in.at;
  }
  if (in.at == in.text.size()) {
    return end_of_input;
  }
  bool negative = false;
  if (in.text[in.at] == '+' || in.text[in.at] == '-') {
    negative = in.text[in.at] == '-';
    ++in.at;
  }
  // The sign is already consumed at this point. With "-\n1" the cursor stands on the line break,
  // drop_line removes just that, and the 1 answers the next prompt. A lone "-" at the very end is
  // not_integer, so one more menu is expected before end_of_input.
  if (in.at == in.text.size() || !is_digit(in.text[in.at])) {
    return not_integer;
  }
  std::int64_t value = 0;
  for (; in.at < in.text.size() && is_digit(in.text[in.at]); ++in.at) {
    // Once above 3 the value stops growing while its digits are still consumed, so a long number
    // cannot overflow: "129" stays at 12 and is out of range. Leading zeros change nothing: "003"
    // is 3.
    value = value > 3 ? value : value * 10 + (in.text[in.at] - '0');
  }
  // "-0" passes as 0; any other negative number is out of range, even "-2".
  if (value > 3 || (negative && value != 0)) {
    return out_of_range;
  }
  return static_cast<int>(value);
}

// The rest of a line with no integer where one was asked is dropped, its line break too.
void drop_line(script& in) {
  const std::size_t end = in.text.find('\n', in.at);
  in.at = end == std::string_view::npos ? in.text.size() : end + 1;
}

// An answer in 0..3, or end_of_input.
int ask(event menu, script& in, std::vector<event>& events) {
  for (;;) {
    events.push_back(menu);
    const int reply = next_answer(in);
    if (reply == end_of_input) {
      events.push_back(event::end_of_input);
      return end_of_input;
    }
    // A number out of range costs only itself: "7 1" shows the menu twice and then answers 1. A
    // non-integer costs the rest of its line, so in "x 1" the 1 is lost too.
    if (reply == not_integer) {
      drop_line(in);
    } else if (reply != out_of_range) {
      return reply;
    }
  }
}

// Plays the menus without running the planner. "2 1 1 2 0" gives main menu, refusal, main menu,
// generation menu, random start, main menu, annealing, main menu. The loop ends because each read
// or dropped line uses up input, and exhausted input yields end_of_input.
std::vector<event> expected_events(std::string_view input) {
  script in{input};
  std::vector<event> events;
  bool generated = false;
  for (;;) {
    const int choice = ask(event::main_menu, in, events);
    if (choice == 0 || choice == end_of_input) {
      return events;
    }
    if (choice == 1) {
      const int generation = ask(event::generation_menu, in, events);
      if (generation == end_of_input) {
        return events;
      }
      // Answers 0, 2 and 3 lead back to the main menu with no text of their own, as does 3 at the
      // main menu.
      if (generation == 1) {
        events.push_back(event::random_start);
        generated = true;
      }
    } else if (choice == 2) {
      // The flag is never cleared, so after the first random start each later 2 calls for an
      // annealing run.
      events.push_back(generated ? event::annealing : event::refusal);
    }
  }
}

// ---- Reading the output back --------------------------------------------------------

struct reader {
  // A view of the caller's output, which must stay alive while the reader is in use.
  std::string_view text;
  std::size_t at = 0;
  std::string problem;
};

// Keeps the first finding and ignores later ones. It returns false so that callers can return it
// or chain it after ||. The excerpt starts at the cursor, so the cursor's place at the call
// decides what the message quotes.
bool fail(reader& out, std::string_view what) {
  if (out.problem.empty()) {
    std::ostringstream message;
    message << what << " at byte " << out.at << ", before: \"" << out.text.substr(out.at, 60)
            << "\"";
    out.problem = message.str();
  }
  return false;
}

bool literal(reader& out, std::string_view expected) {
  if (!out.text.substr(out.at).starts_with(expected)) {
    return fail(out, "expected \"" + std::string(expected.substr(0, 40)) + "\"");
  }
  // The cursor moves only on a full match; after a mismatch it still stands on the text found
  // instead, which the message then quotes.
  out.at += expected.size();
  return true;
}

// "%i": an optional minus and the digits.
std::optional<std::int64_t> integer(reader& out) {
  const std::size_t start = out.at;
  std::size_t end = start + (out.text.substr(start).starts_with('-') ? 1 : 0);
  const std::size_t digits = end;
  // Twelve digits at most keep strtoll well inside 64 bits; any further digits stay unread for the
  // next check to trip over.
  while (end < out.text.size() && is_digit(out.text[end]) && end - digits < 12) {
    ++end;
  }
  if (end == digits) {
    fail(out, "expected an integer");
    return std::nullopt;
  }
  out.at = end;
  return std::strtoll(std::string(out.text.substr(start, end - start)).c_str(), nullptr, 10);
}

// "%f" of a finite value: an optional minus, digits, a point and six decimals.
std::optional<std::string_view> decimal(reader& out) {
  std::size_t end = out.at + (out.text.substr(out.at).starts_with('-') ? 1 : 0);
  const std::size_t digits = end;
  while (end < out.text.size() && is_digit(out.text[end])) {
    ++end;
  }
  // "inf" and "nan" fail here, having no digit in front of a point.
  bool whole = end > digits && end < out.text.size() && out.text[end] == '.';
  for (int i = 0; whole && i < 6; ++i) {
    // Steps first and tests afterwards: end starts on the point and finishes on the sixth decimal,
    // which is why one more step follows the loop.
    whole = ++end < out.text.size() && is_digit(out.text[end]);
  }
  if (!whole) {
    fail(out, "expected a finite value with six decimals");
    return std::nullopt;
  }
  ++end;
  const std::string_view value = out.text.substr(out.at, end - out.at);
  out.at = end;
  return value;
}

double value_of(std::string_view printed) {
  return std::strtod(std::string(printed).c_str(), nullptr);
}

std::string printed(float value) {
  // Room for any finite float: at most a sign, 39 digits, the point, six decimals and the
  // terminator, 48 bytes.
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%f", static_cast<double>(value));
  return text.data();
}

bool expect_number(reader& out, std::int64_t expected, std::string_view what) {
  const std::optional<std::int64_t> value = integer(out);
  // When integer finds no number it has already recorded the problem; fail is called here only for
  // a number that reads well but differs.
  return value && (*value == expected || fail(out, what));
}

// ---- The dialogue, event by event ---------------------------------------------------

struct dialogue {
  // Both references are borrowed, so the edition and the instance must outlive the dialogue.
  const edition_profile& edition;
  const blend_instance& instance;
  reader out;
  std::array<std::int32_t, 6> lots{};  // the blend of the last report
  std::int64_t lots_reported = 0;
  std::string start_fo;  // the fo of the current solution, as printed last
};

// The fo the evaluation gives the blend of the last report, as "%f" prints it.
std::string fo_of_last_report(const dialogue& d) {
  // Comparing texts needs no tolerance: the evaluated value goes through the same "%f" rounding as
  // the printed one.
  return printed(evaluate_blend(d.instance, d.lots));
}

// Pile lines and quality lines; returns the text they make up, empty on a finding.
std::string_view blend_report(dialogue& d) {
  // Leaves the lots and their sum in d for fo_of_last_report and quantity_line. A report that
  // passes begins with "Pilha ", so an empty view cannot be mistaken for a good one.
  reader& out = d.out;
  const std::size_t start = out.at;
  d.lots_reported = 0;
  for (std::int64_t pile = 1; pile <= 6; ++pile) {
    if (!literal(out, "Pilha ") || !expect_number(out, pile, "wrong pile number") ||
        !literal(out, "\t = ")) {
      return {};
    }
    const std::optional<std::int64_t> lots = integer(out);
    if (!lots) {
      return {};
    }
    // The range is tested before the store, so the narrowing cast is exact and the evaluation sees
    // only lots within capacity.
    if (*lots < 0 || *lots > capacities[static_cast<std::size_t>(pile - 1)]) {
      fail(out, "pile outside its capacity");
      return {};
    }
    d.lots[static_cast<std::size_t>(pile - 1)] = static_cast<std::int32_t>(*lots);
    d.lots_reported += *lots;
    if (!literal(out, "\n")) {
      return {};
    }
  }
  std::array<float, 7> obtained{};
  // Needs all six piles, so the averages are computed between the two loops.
  blend_quality(d.instance, d.lots, obtained);
  for (std::int64_t parameter = 1; parameter <= 7; ++parameter) {
    const auto k = static_cast<std::size_t>(parameter - 1);
    const bool line =
        literal(out, "Meta Requerida ") &&
        expect_number(out, parameter, "wrong parameter number") && literal(out, "\t = ") &&
        literal(out, required_texts[k]) && literal(out, "\t Meta Obtida ") &&
        expect_number(out, parameter, "wrong parameter number") && literal(out, "\t = ");
    if (!line) {
      return {};
    }
    const std::size_t value_at = out.at;
    const std::optional<std::string_view> average = decimal(out);
    if (!average) {
      return {};
    }
    if (*average != printed(obtained[k])) {
      // Moves the cursor back in front of the average, so that the message quotes the wrong value
      // and not the text after it.
      out.at = value_at;
      fail(out, "obtained quality is not the average of the blend printed above");
      return {};
    }
    if (!literal(out, "\n")) {
      return {};
    }
  }
  return out.text.substr(start, out.at - start);
}

bool quantity_line(dialogue& d) {
  reader& out = d.out;
  // The line ends in a tab with no line break, so the next menu must follow at once. With 120 lots
  // printed, the produced quantity must read 6000.
  return literal(out, "Quantidade Requisitada = ") &&
         expect_number(out, d.edition.objective.requested_quantity, "wrong requested quantity") &&
         literal(out, "\t Quantidade produzida = ") &&
         expect_number(out, d.lots_reported * lot_mass,
                       "produced quantity is not 50 times the lots printed") &&
         literal(out, "\t");
}

bool random_start(dialogue& d) {
  reader& out = d.out;
  if (blend_report(d).empty() || !literal(out, random_heading) ||
      !literal(out, "Funcao objetivo = ")) {
    return false;
  }
  const std::optional<std::string_view> fo = decimal(out);
  if (!fo || !literal(out, "\n")) {
    return false;
  }
  if (*fo != fo_of_last_report(d)) {
    return fail(out, "objective value is not the fo of the blend printed above");
  }
  // Becomes the ceiling for the next annealing run.
  d.start_fo = *fo;
  return quantity_line(d);
}

bool initial_temperature(dialogue& d) {
  reader& out = d.out;
  if (!literal(out, "\nTemperatura Inicial = ")) {
    return false;
  }
  const std::optional<std::string_view> shown = decimal(out);
  if (!shown || !literal(out, " \n")) {
    return false;
  }
  float temperature = d.edition.search.start_temperature;
  for (int heatings = 0; heatings <= most_heatings; ++heatings) {
    if (printed(temperature) == *shown) {
      return true;
    }
    // Rounds to float after each heating, since the printed digits depend on that rounding; one
    // power computed in double could print differently. A start of 10 and a factor of 2, for
    // example, would allow 10, 20, 40 and so on.
    temperature = static_cast<float>(static_cast<double>(d.edition.search.heating_factor) *
                                     static_cast<double>(temperature));
  }
  return fail(out, "initial temperature is no power of the heating factor times the start");
}

// The first edition's "fo_star" lines: each strictly below the one before, the first below
// the start. Returns the last one, or the start's fo when there is none.
std::optional<std::string> progress_lines(dialogue& d) {
  reader& out = d.out;
  std::string last = d.start_fo;
  // Without report_progress the loop never runs, and a stray "fo_star" line is left for the next
  // check to refuse.
  while (d.edition.print.report_progress && out.text.substr(out.at).starts_with("fo_star = ")) {
    out.at += std::string_view("fo_star = ").size();
    const std::optional<std::string_view> fo_star = decimal(out);
    if (!fo_star || !literal(out, " \n")) {
      return std::nullopt;
    }
    if (!(value_of(*fo_star) < value_of(last))) {
      fail(out, "a new best that is not strictly lower");
      return std::nullopt;
    }
    last = *fo_star;
  }
  return last;
}

bool annealing(dialogue& d) {
  reader& out = d.out;
  if (!initial_temperature(d)) {
    return false;
  }
  const std::optional<std::string> last_best = progress_lines(d);
  if (!last_best) {
    return false;
  }
  std::string_view inner;
  // The extra report is read only for editions that print one inside the search; the second call
  // then overwrites its lots, which the text comparison below shows to be the same.
  if (d.edition.print.report_inside_search && (inner = blend_report(d)).empty()) {
    return false;
  }
  const std::string_view report = blend_report(d);
  if (report.empty()) {
    return false;
  }
  if (d.edition.print.report_inside_search && inner != report) {
    return fail(out, "the search's report differs from the run's");
  }
  if (!literal(out, annealing_heading) || !literal(out, "\nMelhor fo encontrada = ")) {
    return false;
  }
  const std::optional<std::string_view> best = decimal(out);
  if (!best || !literal(out, " \n")) {
    return false;
  }
  if (value_of(*best) > value_of(d.start_fo)) {
    return fail(out, "best fo above the fo of the start");
  }
  // With no progress line last_best is the start's fo, so the run must then report exactly that
  // value.
  if (d.edition.print.report_progress && *best != *last_best) {
    return fail(out, "best fo differs from the last progress line");
  }
  if (*best != fo_of_last_report(d)) {
    return fail(out, "best fo is not the fo of the blend reported");
  }
  // A following annealing run is measured against this best, not against the original random
  // start.
  d.start_fo = *best;
  return quantity_line(d);
}

bool next_event(dialogue& d, event expected) {
  switch (expected) {
    case event::main_menu:
      return literal(d.out, main_menu_text);
    case event::generation_menu:
      return literal(d.out, generation_menu_text);
    case event::random_start:
      return random_start(d);
    case event::annealing:
      return annealing(d);
    case event::refusal:
      return literal(d.out, refusal_text);
    case event::end_of_input:
      return literal(d.out, "\n");
  }
  return false;
}

}  // namespace

fuzz_case split_fuzz_input(std::span<const unsigned char> bytes) {
  if (bytes.empty()) {
    return {&band_edition, {}};
  }
  const bool first = (bytes[0] & 1U) != 0;
  // The view points into the caller's bytes just past the first one. A first byte of '1' (0x31)
  // picks target_edition, '0' (0x30) band_edition.
  return {first ? &target_edition : &band_edition,
          {reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1}};
}

std::string run_dialogue(const edition_profile& edition, std::string_view input) {
  const edition_profile profile = quick_profile(edition);
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  const int status = run_planner(profile, in, out);
  if (status != 0) {
    // Appended to the output so that a nonzero status surfaces as text the dialogue does not
    // allow.
    out << "\n[exit status " << status << "]";
  }
  return out.str();
}

std::string check_dialogue(const edition_profile& edition, std::string_view input,
                           std::string_view output) {
  // The run uses quick_profile of this edition while the check uses the edition itself, so both
  // must agree on the objective, the print options, the start temperature and the heating factor.
  const blend_instance instance = build_instance(edition.objective);
  dialogue d{edition, instance, {output, 0, {}}, {}, 0, {}};
  for (const event expected : expected_events(input)) {
    if (!next_event(d, expected)) {
      return d.out.problem;
    }
  }
  // Each event may have matched and still leave output behind, which is a finding too.
  if (d.out.at != output.size()) {
    fail(d.out, "text after the last menu");
  }
  return d.out.problem;
}

std::string check_fuzz_input(std::span<const unsigned char> bytes) {
  const fuzz_case input = split_fuzz_input(bytes);
  // Set before the run, so that each input starts from the same clock reading whatever ran
  // earlier.
  set_stepping_clock(fixed_clock);
  const std::string output = run_dialogue(*input.edition, input.input);
  return check_dialogue(*input.edition, input.input, output);
}

}  // namespace tolvane::testing
