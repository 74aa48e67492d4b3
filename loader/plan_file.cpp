/*
 * Turns the text of an instance's TOML file into an instance_settings, adding what is wrong with
 * it to a problem_list instead of stopping at the first bad value. The text is checked for its
 * encoding and screened for the TOML reader, then parsed; a failure there ends the reading with
 * empty settings. After that the model is looked up, its edition's defaults are laid down, and the
 * keys of the root and of [search] are walked over them, so a refused or absent value leaves the
 * default standing. Rules that join several keys run after the walk, since the parser hands keys
 * over by name and not in file order. Unknown keys are gathered apart and added last, sorted by
 * their place.
 */
#include "loader/plan_file.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "console/edition_profile.hpp"
#include "loader/numbers.hpp"
#include "loader/text.hpp"
#include "loader/toml_messages.hpp"
#include "loader/toml_screen.hpp"
#include "search/settings.hpp"

namespace tolvane::loading {
namespace {

// These names feed the messages (suggestions, and the check for a key put in the wrong table);
// what is accepted is decided by the branches of read_root. A new key needs both an entry here and
// a branch there, and the array's size raised with it: a size larger than the list would leave
// empty names at its end.
constexpr std::array<std::string_view, 15> root_keys = {
    "name",       "model",        "lot_mass", "requested_quantity", "demand_weight", "seed",
    "piles",      "requirements", "search",   "min_quantity",       "max_quantity",  "moisture",
    "mass_basis", "periods",      "additions"};
// The keys of the limits model alone, refused in the others with the model they need.
constexpr std::array<std::string_view, 6> limits_keys = {
    "min_quantity", "max_quantity", "moisture", "mass_basis", "periods", "additions"};
// As with root_keys, the branches of read_search decide what is accepted, and this list must be
// kept in step with them.
constexpr std::array<std::string_view, 9> search_keys = {
    "probe_trials",     "start_temperature",      "heating_factor",
    "acceptance_ratio", "trials_per_temperature", "final_temperature",
    "cooling_factor",   "report_progress",        "report_inside_search"};
constexpr std::array<std::string_view, 3> model_names = {"band", "target", "limits"};
constexpr std::array<std::string_view, 2> basis_names = {"wet", "dry"};

// The tops are held as 64-bit values so that an integer from the file is compared before it is
// narrowed: 3000000000 is refused as a requested_quantity of the band model instead of wrapping to
// a negative number.
constexpr std::int64_t int32_top = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t uint32_top = std::numeric_limits<std::uint32_t>::max();
// For a float, min() is the smallest positive normal value, about 1.17549435e-38, not the most
// negative one.
constexpr float least_normal = std::numeric_limits<float>::min();

bool contains(std::span<const std::string_view> names, std::string_view name) {
  for (const std::string_view known : names) {
    if (known == name) {
      return true;
    }
  }
  return false;
}

// What a float setting must be, and how the message says it.
struct float_rule {
  // Given the value after rounding to float, so a bound is tested on the number the search will
  // really use.
  std::function<bool(float)> allows;
  std::string_view expected;
};

// A positive, finite, normal float: a temperature that heating and cooling always move.
bool normal_temperature(float value) {
  // NaN fails the first comparison and infinity the second; zero, negatives and subnormals fall
  // below least_normal.
  return value >= least_normal && std::isfinite(value);
}

// The defaults of a file of the model: its edition's objective, search and switches, but for
// the progress lines, which a file shows only when it asks for them (report_progress = true):
// a long run of the target model prints one at every new best, thousands of lines.
void take_edition(const edition_profile& edition, instance_settings& settings) {
  // Whole blocks are replaced, not merged, so this must run before any key is stored: called
  // later, it would wipe the values already read from the file.
  settings.objective = edition.objective;
  settings.search = edition.search;
  settings.print = edition.print;
  settings.print.report_progress = false;
}

// Serves one reading: the line table is built on construction, read() is called once, and the
// unknown keys pile up in the object until the end.
class settings_reader {
 public:
  settings_reader(std::string_view text, std::string_view file, problem_list& problems)
      : text_(text), file_(file), problems_(problems) {
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    line_starts_.push_back(start);
    // A line break at the very end adds one more start, equal to the text's size, which stands for
    // the empty last line.
    for (std::size_t at = start; at < text.size(); ++at) {
      if (text[at] == '\n') {
        line_starts_.push_back(at + 1);
      }
    }
  }

  instance_settings read() {
    // Checked before anything else because offset_of counts characters by their UTF-8 lead bytes.
    // The column is left at 0: only the line is told.
    if (const std::optional<std::size_t> invalid = invalid_utf8_at(text_)) {
      problems_.add(file_, line_of(*invalid), 0, "o texto nao e UTF-8");
      return {};
    }
    if (const std::optional<screened_character> unsafe = unsafe_for_toml_reader(text_)) {
      problems_.add(file_, unsafe->line, unsafe->column, unsafe->message);
      return {};
    }
    toml::table root;
    try {
      // Read first with plain letters for the non-ASCII characters (see toml_screen.hpp); the
      // reader's own description shows any of them as '?'.
      static_cast<void>(toml::parse(plain_non_ascii(text_), file_));
      // The first parse is thrown away; the values come from this one, which sees the real text.
      // Both sit in one try block, so a syntax error from either is reported the same way.
      root = toml::parse(text_, file_);
    } catch (const toml::parse_error& error) {
      const toml::source_position& at = error.source().begin;
      problem(at, toml_syntax_message(error.description(), text_, static_cast<int>(at.line),
                                      static_cast<int>(at.column)));
      return {};
    }
    instance_settings settings;
    take_edition(band_edition, settings);
    read_root(root, settings);
    // Has to follow read_root, which also walks [search]: only then are the unknown keys of both
    // tables gathered.
    add_unknown_keys();
    return settings;
  }

 private:
  // --- Positions and the text of values --------------------------------------------------

  void problem(const toml::source_position& at, std::string message) {
    problems_.add(file_, static_cast<int>(at.line), static_cast<int>(at.column),
                  std::move(message));
  }

  int line_of(std::size_t offset) const {
    const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    return static_cast<int>(after - line_starts_.begin());
  }

  // The byte offset of a line and character column, or none outside the text.
  std::optional<std::size_t> offset_of(const toml::source_position& at) const {
    // A position with line or column 0 is one the parser did not fill in.
    if (at.line == 0 || at.line > line_starts_.size() || at.column == 0) {
      return std::nullopt;
    }
    std::size_t offset = line_starts_[at.line - 1];
    // Each step passes one character: its first byte, then the continuation bytes (10xxxxxx) after
    // it. In "é=1", column 2 is byte 2 and column 3 is byte 3. The end of the text itself is a
    // valid result, as the end of a value on a last line without a line break.
    for (std::uint32_t column = 1; column < at.column; ++column) {
      if (offset >= text_.size()) {
        return std::nullopt;
      }
      ++offset;
      while (offset < text_.size() &&
             (static_cast<unsigned char>(text_[offset]) & 0xc0U) == 0x80U) {
        ++offset;
      }
    }
    return offset;
  }

  // The value as written in the file, when it lies on one line.
  std::optional<std::string_view> written(const toml::node& node) const {
    const toml::source_region& region = node.source();
    const std::optional<std::size_t> begin = offset_of(region.begin);
    const std::optional<std::size_t> end = offset_of(region.end);
    // The region's end is taken as one past the last character, so an equal begin and end means no
    // text. Callers must cope with none: found() falls back to a general phrase, the number
    // readers to the parser's double.
    if (!begin || !end || *end <= *begin || region.begin.line != region.end.line) {
      return std::nullopt;
    }
    return text_.substr(*begin, *end - *begin);
  }

  // A found value as the messages show it.
  std::string found(const toml::node& node) const {
    // Tables and lists are told by kind, since their text may be long or span lines. Strings show
    // their content, and the rest is quoted as the file writes it, so that 1e400 or 0x10 appears
    // in the message as typed.
    if (node.is_table()) {
      return "uma tabela";
    }
    if (node.is_array()) {
      return "uma lista";
    }
    if (const auto* string = node.as_string()) {
      return shown(string->get());
    }
    if (const std::optional<std::string_view> text = written(node)) {
      return one_line(*text);
    }
    return "outro tipo de valor";
  }

  void expected(const toml::node& node, std::string_view key, std::string_view what) {
    // Builds the common refusal, placed at the value and not at its key: probe_trials = 0 gives
    // "probe_trials deve ser um inteiro > 0, encontrado 0".
    problem(node.source().begin,
            std::string(key) + " deve ser " + std::string(what) + ", encontrado " + found(node));
  }

  // --- Values -----------------------------------------------------------------------------

  std::optional<std::int64_t> integer(const toml::node& node, std::string_view key,
                                      std::int64_t least, std::int64_t most) {
    // Both bounds are inclusive. The text is built even when the value turns out to be good; seed
    // = -1 would show "um inteiro entre 0 e 4294967295".
    std::string range = "um inteiro entre " + std::to_string(least) + " e " + std::to_string(most);
    if (least == 1) {
      range = most == int32_top ? "um inteiro > 0" : "um inteiro > 0 e <= " + std::to_string(most);
    }
    // Only a TOML integer passes: 2.0 and "2" are refused, not converted.
    const auto* value = node.as_integer();
    if (value == nullptr || value->get() < least || value->get() > most) {
      expected(node, key, range);
      return std::nullopt;
    }
    return value->get();
  }

  // The float nearest to the number as written: from its digits when it is written as a
  // float, which toml++ holds only as a double; an integer converts in one rounding.
  std::optional<float> number(const toml::node& node, std::string_view key,
                              const float_rule& rule) {
    std::optional<float> value;
    if (const auto* integer_value = node.as_integer()) {
      // A 64-bit integer may have more digits than a float holds: 16777217 becomes 16777216.
      value = static_cast<float>(integer_value->get());
    } else if (const auto* float_value = node.as_floating_point()) {
      // TOML allows inf and nan as floats; they are stopped here so that the message can say why,
      // whatever the rule would answer.
      if (!std::isfinite(float_value->get())) {
        expected(node, key, std::string(rule.expected) + " (NaN e infinito nao sao aceitos)");
        return std::nullopt;
      }
      // Going through the double could round twice. 1.000000059604644775390626 lies just above the
      // middle of two floats; as a double it lands exactly on the middle and then ties down to
      // 1.0, while its digits read directly give the float above 1.
      value = nearest_float_of(node, float_value->get());
      if (!value) {
        expected(node, key,
                 std::string(rule.expected) +
                     " (o numero passa do alcance de um "
                     "float de 32 bits)");
        return std::nullopt;
      }
    }
    // An empty value here means that the node was neither an integer nor a float, such as a text
    // or a boolean. The rule sees the rounded value: a cooling_factor of 0.99999999999 has become
    // 1.0 and is refused.
    if (!value || !rule.allows(*value)) {
      expected(node, key, rule.expected);
      return std::nullopt;
    }
    return value;
  }

  // From the digits as written (without TOML's underscores); should the text not be found,
  // from the double, which differs from the nearest float only for a decimal within a hair
  // of halfway between two floats.
  std::optional<float> nearest_float_of(const toml::node& node, double parsed) const {
    if (const std::optional<std::string_view> text = written(node)) {
      std::string digits;
      // TOML lets underscores group digits (1_000.5), so they are dropped before read_float sees
      // the number.
      for (const char c : *text) {
        if (c != '_') {
          digits += c;
        }
      }
      const float_reading reading = read_float(digits, '.');
      if (reading.status == number_status::ok) {
        return reading.value;
      }
      // None tells number() that the value passes the range of a float. Any other failed reading
      // goes on to the parser's double below.
      if (reading.status == number_status::out_of_range) {
        return std::nullopt;
      }
    }
    const auto narrowed = static_cast<float>(parsed);
    // Narrowing can end in infinity, or in zero for a number that was not zero, as 1e-50; both
    // count as out of range. A number that is really zero is kept.
    if (!std::isfinite(narrowed) || (narrowed == 0.0f && parsed != 0.0)) {
      return std::nullopt;
    }
    return narrowed;
  }

  // The double nearest to the number as written, between `least` and `most`: from its digits
  // when it is written as a float (toml++'s own reading need not be the nearest), an integer
  // converted in one rounding.
  std::optional<double> wide_number(const toml::node& node, std::string_view key, double least,
                                    double most, std::string_view what) {
    std::optional<double> value;
    if (const auto* integer_value = node.as_integer()) {
      value = static_cast<double>(integer_value->get());
    } else if (const auto* float_value = node.as_floating_point()) {
      if (!std::isfinite(float_value->get())) {
        expected(node, key, std::string(what) + " (NaN e infinito nao sao aceitos)");
        return std::nullopt;
      }
      // Stands as the answer unless the digits can be found and read; a reading with any status
      // but ok keeps it.
      value = float_value->get();
      if (const std::optional<std::string_view> text = written(node)) {
        std::string digits;
        for (const char c : *text) {
          if (c != '_') {
            digits += c;
          }
        }
        const double_reading reading = read_double(digits, '.');
        if (reading.status == number_status::ok) {
          value = reading.value;
        }
      }
    }
    // Written as a negated "within", so that a value that compares false with both bounds, as NaN
    // does, is refused as well.
    if (!value || !(*value >= least && *value <= most)) {
      expected(node, key, what);
      return std::nullopt;
    }
    return value;
  }

  // Takes only TOML's bare true and false; 1 or "true" is refused.
  std::optional<bool> boolean(const toml::node& node, std::string_view key) {
    if (const auto* value = node.as_boolean()) {
      return value->get();
    }
    expected(node, key, "true ou false");
    return std::nullopt;
  }

  std::optional<std::string> text(const toml::node& node, std::string_view key,
                                  std::string_view what) {
    const auto* value = node.as_string();
    // Empty texts are refused with the wrong types, so a text that is returned has at least one
    // character and stays on one line. It is returned as a copy, since the parsed table is gone
    // once read() ends.
    if (value == nullptr || value->get().empty() || has_control_character(value->get())) {
      expected(node, key, what);
      return std::nullopt;
    }
    return value->get();
  }

  // --- Tables -----------------------------------------------------------------------------

  void unknown_key(const toml::key& key, std::span<const std::string_view> known,
                   std::span<const std::string_view> elsewhere, std::string_view elsewhere_name) {
    std::string message = "chave desconhecida " + shown(key.str());
    // The other table is tried first, because an exact match there says more than a similar name
    // here: seed written under [search] is told to belong at the top of the file.
    if (contains(elsewhere, key.str())) {
      message += "; ela pertence " + std::string(elsewhere_name);
    } else {
      message += suggestion(key.str(), known);
    }
    const toml::source_position& at = key.source().begin;
    // Kept aside instead of added to problems_. This also keeps an unknown key out of the count by
    // which read_search decides whether to ask the search's rule.
    unknown_keys_.push_back({std::string(file_), static_cast<int>(at.line),
                             static_cast<int>(at.column), std::move(message)});
  }

  // The unknown keys in the order of the file (the reader's tables keep theirs by name), so
  // that those told one by one are the first.
  void add_unknown_keys() {
    std::stable_sort(unknown_keys_.begin(), unknown_keys_.end(),
                     [](const load_problem& a, const load_problem& b) {
                       return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    for (load_problem& key : unknown_keys_) {
      // The messages are moved out, so the list is spent afterwards and this may run only once.
      problems_.add(problem_kind::unknown_key, file_, key.line, key.column, std::move(key.message));
    }
  }

  void read_root(const toml::table& root, instance_settings& settings) {
    // The model first: it decides the defaults of every search setting.
    if (const toml::node* node = root.get("model")) {
      // Looked up on its own because the walk below goes by name and would meet demand_weight and
      // lot_mass before it.
      const auto* value = node->as_string();
      if (value != nullptr && value->get() == "band") {
        settings.model = file_model::band;
      } else if (value != nullptr && value->get() == "target") {
        settings.model = file_model::target;
      } else if (value != nullptr && value->get() == "limits") {
        settings.model = file_model::limits;
      } else {
        // The reading goes on after an unrecognised model, with the band edition's defaults, so
        // that problems in the other keys are told in the same run.
        std::string message =
            "model deve ser \"band\", \"target\" ou \"limits\", encontrado " + found(*node);
        if (value != nullptr) {
          message += suggestion(value->get(), model_names);
        }
        problem(node->source().begin, std::move(message));
      }
    }
    // The limits model searches as the band edition does, by default.
    take_edition(settings.model == file_model::target ? target_edition : band_edition, settings);
    const bool limits = settings.model == file_model::limits;

    // Stay empty in the limits model, whose own branches take requested_quantity and demand_weight
    // first and store them in settings.limits.
    std::optional<std::int32_t> requested;
    std::optional<float> weight;
    for (const auto& [key, node] : root) {
      const std::string_view name = key.str();
      if (name == "model") {
        continue;
      } else if (name == "name") {
        settings.name = text(node, name, "um texto nao vazio, sem quebras de linha");
      } else if (name == "lot_mass") {
        // The ceiling depends on the model, which is one more reason for it to be known before the
        // walk.
        settings.lot_mass = integer(node, name, 1, limits ? max_limits_stock : max_total_stock);
      } else if (limits && name == "requested_quantity") {
        settings.limits.requested_quantity = integer(node, name, 1, max_limits_stock);
      } else if (name == "requested_quantity") {
        if (const auto value = integer(node, name, 1, int32_top)) {
          requested = static_cast<std::int32_t>(*value);
        }
      } else if (contains(limits_keys, name) && !limits) {
        // Catching these keys here lets the branches below for min_quantity, moisture, periods and
        // the others assume the limits model. The value is not read, so a bad one gives no second
        // problem. The last part of the message is left out when the model is neither band nor
        // target.
        problem(key.source().begin,
                std::string(name) + " pertence ao modelo \"limits\" (model = \"limits\")" +
                    (settings.model == file_model::band     ? ", nao ao modelo \"band\""
                     : settings.model == file_model::target ? ", nao ao modelo \"target\""
                                                            : ""));
      } else if (name == "min_quantity") {
        // May be 0, a window open at its bottom, while max_quantity must be at least 1.
        settings.limits.min_quantity = integer(node, name, 0, max_limits_stock);
      } else if (name == "max_quantity") {
        settings.limits.max_quantity = integer(node, name, 1, max_limits_stock);
      } else if (name == "moisture") {
        settings.limits.moisture = text(node, name, "o nome de um parametro, entre aspas");
        // The place is recorded even when the value itself was refused.
        settings.limits.moisture_line = static_cast<int>(node.source().begin.line);
        settings.limits.moisture_column = static_cast<int>(node.source().begin.column);
      } else if (name == "mass_basis") {
        read_basis(node, settings.limits);
      } else if (limits && name == "demand_weight") {
        if (const auto value =
                wide_number(node, name, 0.0, max_magnitude, "um numero entre 0 e 1000000000")) {
          settings.limits.demand_weight = *value;
        }
      } else if (name == "demand_weight") {
        weight = number(node, name,
                        {[](float value) {
                           // The bound is tested in double, so max_magnitude is not itself rounded
                           // to a float for the comparison.
                           return value >= 0.0f && static_cast<double>(value) <= max_magnitude;
                         },
                         "um numero entre 0 e 1000000000"});
      } else if (name == "seed") {
        if (const auto value = integer(node, name, 0, uint32_top)) {
          settings.seed = static_cast<std::uint32_t>(*value);
        }
      } else if (name == "piles") {
        settings.piles = text(node, name, "o nome de um arquivo CSV, entre aspas");
      } else if (name == "requirements") {
        settings.requirements = text(node, name, "o nome de um arquivo CSV, entre aspas");
      } else if (name == "periods") {
        settings.periods = text(node, name, "o nome de um arquivo CSV, entre aspas");
      } else if (name == "additions") {
        settings.additions = text(node, name, "o nome de um arquivo CSV, entre aspas");
      } else if (name == "search") {
        if (const auto* table = node.as_table()) {
          read_search(*table, settings);
        } else {
          expected(node, name, "uma tabela [search]");
        }
      } else {
        unknown_key(key, root_keys, search_keys, "a tabela [search]");
      }
    }

    const auto missing = [&](std::string_view key, std::string_view meaning) {
      // Tests presence, not validity: a key whose value was refused has its own problem already
      // and is not called missing too. There is no place to point at, hence line and column 0.
      if (!root.contains(key)) {
        problems_.add(file_, 0, 0,
                      "falta a chave " + std::string(key) + " (" + std::string(meaning) + ")");
      }
    };
    missing("model", "\"band\", \"target\" ou \"limits\"");
    missing("lot_mass", "a massa de um lote, em t");
    missing("requested_quantity", "a massa pedida da mistura, em t");
    // The limits model may leave demand_weight out; the other two may not.
    if (!limits) {
      missing("demand_weight", "o peso do desvio de massa no fo");
    } else {
      // Waits for the end of the walk because, by name, min_quantity and max_quantity are met
      // before requested_quantity.
      check_window(root, settings.limits);
    }
    // The default name is for an absent key only. A refused value does not fall back to it, so the
    // file is not silently replaced by another.
    if (!root.contains("piles")) {
      settings.piles = "piles.csv";
    }
    if (!root.contains("requirements")) {
      settings.requirements = "requirements.csv";
    }
    // If the request was missing or refused, the edition's number stays in the objective; the
    // problem already added is what marks it as not the file's.
    if (requested) {
      settings.objective.requested_quantity = *requested;
    }
    if (weight) {
      settings.objective.demand_weight = *weight;
    }
  }

  void read_basis(const toml::node& node, limits_settings& settings) {
    // The match is exact, case included: "Dry" is refused. A refused value leaves the basis as it
    // was.
    const auto* value = node.as_string();
    if (value != nullptr && value->get() == "wet") {
      settings.basis = mass_basis::wet;
    } else if (value != nullptr && value->get() == "dry") {
      settings.basis = mass_basis::dry;
    } else {
      std::string message = "mass_basis deve ser \"wet\" ou \"dry\", encontrado " + found(node);
      if (value != nullptr) {
        message += suggestion(value->get(), basis_names);
      }
      problem(node.source().begin, std::move(message));
    }
  }

  // The window holds the request, and a dry basis has the moisture that makes a dry mass.
  void check_window(const toml::table& root, const limits_settings& settings) {
    const std::optional<std::int64_t>& requested = settings.requested_quantity;
    // Only values that passed their own checks are compared, since a refused one is empty. A value
    // that is set came from its key, so root.get finds a node. Equal is allowed: a minimum of 500
    // with a request of 500 passes, with a request of 400 it is reported.
    if (requested && settings.min_quantity && *settings.min_quantity > *requested) {
      problem(root.get("min_quantity")->source().begin,
              "min_quantity " + std::to_string(*settings.min_quantity) +
                  " acima de requested_quantity " + std::to_string(*requested));
    }
    if (requested && settings.max_quantity && *settings.max_quantity < *requested) {
      problem(root.get("max_quantity")->source().begin,
              "max_quantity " + std::to_string(*settings.max_quantity) +
                  " abaixo de requested_quantity " + std::to_string(*requested));
    }
    // Asks whether the key was written, not whether its value was accepted, so that a refused
    // moisture is not reported a second time here.
    if (settings.basis == mass_basis::dry && !root.contains("moisture")) {
      problem(root.get("mass_basis")->source().begin,
              "mass_basis = \"dry\" precisa de moisture, o parametro da umidade de cada pilha");
    }
  }

  void read_search(const toml::table& table, instance_settings& settings) {
    search_settings& search = settings.search;
    // Remembered so that the end of this function can tell whether [search] itself added a
    // problem; those of keys read earlier do not count.
    const std::size_t problems_before = problems_.size();
    const float_rule temperature{normal_temperature,
                                 "um numero positivo e finito, de ao menos 1.17549435e-38 (o "
                                 "menor float normal)"};
    for (const auto& entry : table) {
      // Named apart from the entry, not bound to it: the setters below capture them.
      const toml::key& key = entry.first;
      const toml::node& node = entry.second;
      const std::string_view name = key.str();
      // The setters leave the field alone when the value is refused, so the edition's default
      // remains in it.
      const auto set_float = [&](float& field, const float_rule& rule) {
        if (const auto value = number(node, name, rule)) {
          field = *value;
        }
      };
      const auto set_count = [&](std::int32_t& field) {
        if (const auto value = integer(node, name, 1, int32_top)) {
          field = static_cast<std::int32_t>(*value);
        }
      };
      const auto set_switch = [&](bool& field) {
        if (const auto value = boolean(node, name)) {
          field = *value;
        }
      };
      // Notes which search keys the file wrote, by name order. The two left out are switches of
      // what is printed and go to settings.print.
      if (name != "report_progress" && name != "report_inside_search") {
        settings.search_given.emplace_back(name);
      }
      if (name == "probe_trials") {
        set_count(search.probe_trials);
      } else if (name == "trials_per_temperature") {
        set_count(search.trials_per_temperature);
      } else if (name == "start_temperature") {
        set_float(search.start_temperature, temperature);
      } else if (name == "final_temperature") {
        set_float(search.final_temperature, temperature);
      } else if (name == "heating_factor") {
        // A factor of 1 would leave the temperature where it is, so the bound itself is shut out;
        // cooling_factor shuts it out from the other side.
        set_float(search.heating_factor,
                  {[](float value) { return value > 1.0f && std::isfinite(value); },
                   "um numero finito > 1"});
      } else if (name == "acceptance_ratio") {
        // Here 1 is allowed and 0 is not.
        set_float(
            search.acceptance_ratio,
            {[](float value) { return value > 0.0f && value <= 1.0f; }, "um numero > 0 e <= 1"});
      } else if (name == "cooling_factor") {
        set_float(search.cooling_factor, {[](float value) { return value > 0.0f && value < 1.0f; },
                                          "um numero entre 0 e 1, exclusive"});
      } else if (name == "report_progress") {
        set_switch(settings.print.report_progress);
      } else if (name == "report_inside_search") {
        set_switch(settings.print.report_inside_search);
      } else {
        unknown_key(key, search_keys, root_keys, "ao topo do arquivo, antes de [search]");
      }
    }
    // With a value already refused, the field holds a default the file did not ask for, and a
    // verdict on that mixture would mislead.
    if (problems_.size() == problems_before) {
      ask_the_search(search, table.source().begin);
    }
  }

  // The search refuses settings with which it might never end; the checks above are meant to
  // refuse all of them first, and this asks the search's own rule, so that no setting it would
  // refuse can pass.
  void ask_the_search(const search_settings& search, const toml::source_position& at) {
    // Judges the whole set, the file's values together with the defaults they were laid over, so a
    // refusal may come from a combination and is placed at the [search] table, not at one key.
    if (const auto refused = settings_refusal(search)) {
      problem(at, "a busca recusa estes ajustes: " + *refused);
    }
  }

  // Views, not copies: the caller's text and file name must outlive the reader.
  std::string_view text_;
  std::string_view file_;
  problem_list& problems_;
  // Byte offset of the first byte of each line, in ascending order, which the binary search of
  // line_of relies on.
  std::vector<std::size_t> line_starts_;
  std::vector<load_problem> unknown_keys_;
};

}  // namespace

instance_settings read_settings(std::string_view text, std::string_view file,
                                problem_list& problems) {
  // Returns settings even when problems were found, so the caller has to look at `problems` before
  // using them: a field may hold a default in the place of a refused value.
  return settings_reader(text, file, problems).read();
}

}  // namespace tolvane::loading
