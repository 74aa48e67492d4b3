/*
 * Reads a TOML text and the two CSV tables it names into one loaded_instance, or throws the
 * problems found as a load_error. Both entry points check the TOML text's limits, then hand load a
 * csv_files, which hides whether the tables are on disk or in memory. load reads settings,
 * requirements and piles in that order, because each is read against what came before, and gathers
 * problems in one problem_list. Only if that list is empty does it build the instance, and then
 * the search settings, whose defaults may be computed from it.
 */
#include "loader/instance_file.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "loader/input_file.hpp"
#include "loader/plan_file.hpp"
#include "loader/problems.hpp"
#include "loader/tables.hpp"
#include "loader/text.hpp"
#include "search/fitted_schedule.hpp"
#include "search/limits_search.hpp"

namespace tolvane {

std::string to_string(const load_problem& problem) {
  std::string text = problem.file;
  if (problem.line > 0) {
    text += ':';
    text += std::to_string(problem.line);
    if (problem.column > 0) {
      text += ':';
      text += std::to_string(problem.column);
    }
  }
  text += ": ";
  text += problem.message;
  return text;
}

namespace {

// to_string yields at least ": ", so an empty text here can only mean the first problem.
std::string joined(const std::vector<load_problem>& problems) {
  std::string text;
  for (const load_problem& problem : problems) {
    if (!text.empty()) {
      text += '\n';
    }
    text += to_string(problem);
  }
  return text;
}

}  // namespace

// The base class is initialized before the members, so joined reads the list before it is moved
// into problems.
load_error::load_error(load_failure failure, std::vector<load_problem> found)
    : std::runtime_error(joined(found)), kind(failure), problems(std::move(found)) {}

namespace loading {

namespace {

// How the line of the problems left out names them.
constexpr std::array<std::string_view, problem_kind_count> kind_names = {
    "colunas repetidas",
    "parametros sem coluna",
    "linhas com o numero errado de campos",
    "campos longos demais",
    "campos com aspas fora do lugar",
    "valores que faltam",
    "numeros recusados",
    "nomes recusados",
    "nomes repetidos",
    "unidades recusadas",
    "capacidades recusadas",
    "parametros com min maior que max",
    "chaves desconhecidas",
    "regras de pilha recusadas",
};

}  // namespace

problem_list::kind_count& problem_list::count_of(problem_kind kind, std::string_view file) {
  auto counts = std::find_if(counts_.begin(), counts_.end(),
                             [&](const file_counts& entry) { return entry.file == file; });
  if (counts == counts_.end()) {
    counts = counts_.insert(counts_.end(), file_counts{std::string(file), {}});
  }
  // The enum value is the index here and in kind_names, so the two must keep the same order.
  return counts->kinds[static_cast<std::size_t>(kind)];
}

// Turns the counts of problems left out into entries of the list. A single one is put back whole;
// several become one line at the place of the first, which is counted too: 5 repeated names give
// "e mais 5 nomes repetidos".
void problem_list::tell_left_out() {
  for (file_counts& counts : counts_) {
    for (std::size_t kind = 0; kind < problem_kind_count; ++kind) {
      kind_count& of_kind = counts.kinds[kind];
      if (of_kind.left_out == 1) {
        problems_.push_back(std::move(of_kind.first_left_out));
      } else if (of_kind.left_out > 1) {
        const load_problem& first = of_kind.first_left_out;
        add(counts.file, first.line, first.column,
            "e mais " + std::to_string(of_kind.left_out) + " " + std::string(kind_names[kind]));
      }
      // Zeroed so that a second call adds nothing: sort_from and throw_if_any both call this on
      // the same list.
      of_kind.left_out = 0;
    }
  }
}

// Orders only the entries from `first` on, so problems of files read earlier stay ahead. The lines
// for problems left out are added before the sort so that they take part in it, and problems at
// one position keep the order in which they were found.
void problem_list::sort_from(std::size_t first) {
  tell_left_out();
  const auto begin = problems_.begin() + static_cast<std::ptrdiff_t>(first);
  std::stable_sort(begin, problems_.end(), [](const load_problem& a, const load_problem& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

// Tells what was left out since the last sort_from before looking at the list. Once unreadable_ is
// set, the failure is unreadable_file whatever else was found.
void problem_list::throw_if_any() {
  tell_left_out();
  if (!problems_.empty()) {
    throw load_error(unreadable_ ? load_failure::unreadable_file : load_failure::unusable_data,
                     std::move(problems_));
  }
}

namespace {

// A CSV file's text and the name it is reported under, or none when it could not be read.
struct csv_source {
  std::string name;
  std::filesystem::path path;
  std::optional<std::string> owned;
  std::optional<std::string_view> text;
};

// Where the CSV texts come from: files beside the TOML file, or texts given in memory.
class csv_files {
 public:
  virtual ~csv_files() = default;
  // For both methods `written` is the value of the TOML key. A source without text must have left
  // a problem in `problems`: load goes on without the table and relies on throw_if_any to stop it.
  virtual csv_source piles(const std::string& written, problem_list& problems) = 0;
  virtual csv_source requirements(const std::string& written, problem_list& problems) = 0;
};

class files_beside : public csv_files {
 public:
  explicit files_beside(std::filesystem::path folder) : folder_(std::move(folder)) {}
  csv_source piles(const std::string& written, problem_list& problems) override {
    return open(written, piles_limits, problems);
  }
  csv_source requirements(const std::string& written, problem_list& problems) override {
    return open(written, requirements_limits, problems);
  }

 private:
  csv_source open(const std::string& written, const text_limits& limits, problem_list& problems) {
    csv_source source;
    // An absolute `written` replaces the folder, by the rules of std::filesystem's `/`.
    source.path = folder_ / std::filesystem::path(written);
    source.name = source.path.string();
    source.owned = read_input_file(source.path, limits, problems);
    if (source.owned) {
      source.text = *source.owned;
    }
    return source;
  }

  std::filesystem::path folder_;
};

// Holds views of the caller's texts, which must outlive this object and the sources it returns.
// The names written in the TOML file are ignored; the given ones serve as both label and path.
class texts_given : public csv_files {
 public:
  texts_given(std::string_view piles_text, std::string_view piles_name,
              std::string_view requirements_text, std::string_view requirements_name)
      : piles_{std::string(piles_name), std::filesystem::path(piles_name), std::nullopt,
               piles_text},
        requirements_{std::string(requirements_name), std::filesystem::path(requirements_name),
                      std::nullopt, requirements_text} {}
  csv_source piles(const std::string&, problem_list& problems) override {
    return within(piles_, piles_limits, problems);
  }
  csv_source requirements(const std::string&, problem_list& problems) override {
    return within(requirements_, requirements_limits, problems);
  }

 private:
  // The text as given, or none beyond its limits.
  static csv_source within(csv_source source, const text_limits& limits, problem_list& problems) {
    if (!within_limits(*source.text, source.name, limits, problems)) {
      source.text.reset();
    }
    return source;
  }

  csv_source piles_;
  csv_source requirements_;
};

// Builds the band or target problem. load calls it only once throw_if_any has returned, so model
// and lot_mass are read unchecked. Any model but band is taken as target, so limits must not come
// here.
blend_instance built_instance(const instance_settings& settings,
                              const requirements_table& requirements, const pile_table& piles) {
  const auto pile_count = static_cast<std::int32_t>(piles.names.size());
  const auto parameter_count = static_cast<std::int32_t>(requirements.rows.size());
  const penalty_model model =
      *settings.model == file_model::band ? penalty_model::band : penalty_model::target;
  blend_instance instance = allocate_instance(pile_count, parameter_count, settings.objective);
  for (std::int32_t i = 0; i < parameter_count; ++i) {
    const requirements_row& row = requirements.rows[static_cast<std::size_t>(i)];
    // A missing target becomes 0; has_target in loaded_instance tells it from a target of 0.
    instance.required_quality[i] = row.target.value_or(0.0f);
    if (model == penalty_model::band) {
      instance.lower_limit[i] = row.lower;
      instance.upper_limit[i] = row.upper;
    }
  }
  for (std::int32_t j = 0; j < pile_count; ++j) {
    // Qualities lie pile after pile: with 3 parameters, pile 2 starts at 2 * 3 = 6 and takes
    // entries 6, 7 and 8.
    const auto row = static_cast<std::size_t>(j) * static_cast<std::size_t>(parameter_count);
    std::copy_n(piles.quality.begin() + static_cast<std::ptrdiff_t>(row), parameter_count,
                instance.quality[j]);
    instance.capacity[j] = static_cast<std::int32_t>(piles.capacity[static_cast<std::size_t>(j)]);
  }
  instance.lot_mass = static_cast<std::int32_t>(*settings.lot_mass);
  return instance;
}

// Moves the columns out of `piles`, which must not be read for them again; the names and
// stock_left_t stay for load to take.
limits_instance built_limits(const instance_settings& settings,
                             const requirements_table& requirements, pile_table& piles,
                             std::optional<std::size_t> moisture) {
  limits_instance instance;
  instance.pile_count = static_cast<std::int32_t>(piles.names.size());
  instance.parameter_count = static_cast<std::int32_t>(requirements.rows.size());
  instance.quality = std::move(piles.wide_quality);
  instance.capacity = std::move(piles.capacity);
  instance.min_take = std::move(piles.min_take);
  instance.max_take = std::move(piles.max_take);
  instance.cost = std::move(piles.cost);
  for (const requirements_row& row : requirements.rows) {
    instance.parameters.push_back(row.limits);
  }
  const limits_settings& limits = settings.limits;
  instance.lot_mass = *settings.lot_mass;
  instance.requested_quantity = *limits.requested_quantity;
  instance.min_quantity = limits.min_quantity;
  instance.max_quantity = limits.max_quantity;
  instance.demand_weight = limits.demand_weight;
  // The row number serves as the parameter's index because the loop above adds parameters in row
  // order.
  if (moisture) {
    instance.moisture = static_cast<std::int32_t>(*moisture);
  }
  instance.basis = limits.basis;
  return instance;
}

// The requirements row that `moisture` names, or none with a problem at the key.
std::optional<std::size_t> moisture_row(const instance_settings& settings,
                                        std::string_view toml_name,
                                        const requirements_table& requirements,
                                        problem_list& problems) {
  const limits_settings& limits = settings.limits;
  if (!limits.moisture) {
    return std::nullopt;
  }
  std::vector<std::string_view> names;
  // The first match wins. The names gathered on the way are complete only when no row matched, the
  // one case that uses them.
  for (std::size_t k = 0; k < requirements.rows.size(); ++k) {
    const std::string& name = requirements.rows[k].parameter.name;
    if (same_name(name, *limits.moisture)) {
      return k;
    }
    names.push_back(name);
  }
  // If the table is not complete, a name not found does not prove the key wrong, so no message is
  // added.
  if (requirements.complete) {
    problems.add(toml_name, limits.moisture_line, limits.moisture_column,
                 "moisture " + shown(*limits.moisture) + " nao e um parametro das exigencias" +
                     suggestion(*limits.moisture, names));
  }
  return std::nullopt;
}

// The search of a model whose defaults depend on the instance: those defaults, with every
// setting the file gives.
search_settings with_given(search_settings search, const instance_settings& settings) {
  const search_settings& given = settings.search;
  // `search` arrives holding the defaults, and only names in search_given overwrite them: a file
  // with just cooling_factor = 0.9 changes that field and keeps the other six. Names outside this
  // chain are passed over.
  for (const std::string& name : settings.search_given) {
    if (name == "probe_trials") {
      search.probe_trials = given.probe_trials;
    } else if (name == "trials_per_temperature") {
      search.trials_per_temperature = given.trials_per_temperature;
    } else if (name == "start_temperature") {
      search.start_temperature = given.start_temperature;
    } else if (name == "final_temperature") {
      search.final_temperature = given.final_temperature;
    } else if (name == "heating_factor") {
      search.heating_factor = given.heating_factor;
    } else if (name == "acceptance_ratio") {
      search.acceptance_ratio = given.acceptance_ratio;
    } else if (name == "cooling_factor") {
      search.cooling_factor = given.cooling_factor;
    }
  }
  return search;
}

bool given(const instance_settings& settings, std::string_view name) {
  return std::find(settings.search_given.begin(), settings.search_given.end(), name) !=
         settings.search_given.end();
}

// Whether the file gives every setting of the annealing: it then states the whole schedule, as
// the editions' own problems do, and runs with exactly that.
bool whole_schedule_given(const instance_settings& settings) {
  // The same seven names as in with_given, to be kept in step: with a name known only there, a
  // file that omits it would still count as a whole schedule, and the setting would not be fitted.
  for (const std::string_view name :
       {"probe_trials", "trials_per_temperature", "start_temperature", "final_temperature",
        "heating_factor", "acceptance_ratio", "cooling_factor"}) {
    if (!given(settings, name)) {
      return false;
    }
  }
  return true;
}

loaded_instance load(std::string_view toml_text, std::string_view toml_name,
                     const std::filesystem::path& toml_file, csv_files& files) {
  problem_list problems;
  instance_settings settings = read_settings(toml_text, toml_name, problems);
  problems.sort_from(0);

  std::optional<csv_source> requirements_source;
  std::optional<csv_source> piles_source;
  // Both tables are fetched before either is parsed, so two unreadable files are reported
  // together.
  if (settings.requirements) {
    requirements_source = files.requirements(*settings.requirements, problems);
  }
  if (settings.piles) {
    piles_source = files.piles(*settings.piles, problems);
  }

  std::optional<requirements_table> requirements;
  if (requirements_source && requirements_source->text) {
    // Marks where this table's problems begin; a failure to fetch either file is already in the
    // list and keeps its place.
    const std::size_t first = problems.size();
    requirements = read_requirements(*requirements_source->text, requirements_source->name,
                                     settings.model, problems);
    problems.sort_from(first);
  }
  std::optional<std::size_t> moisture;
  if (requirements) {
    moisture = moisture_row(settings, toml_name, *requirements, problems);
  }
  std::optional<pile_table> piles;
  // Piles are read against the requirements, so without those they are skipped, even if their text
  // was fetched.
  if (piles_source && piles_source->text && requirements) {
    const std::size_t first = problems.size();
    piles = read_piles(*piles_source->text, piles_source->name, *requirements,
                       requirements_source->name, {settings.model, settings.lot_mass, moisture},
                       problems);
    problems.sort_from(first);
  }
  // Past this point the sources, the tables and the required settings are dereferenced unchecked,
  // so whatever leaves one of them empty must also have added a problem.
  problems.throw_if_any();

  loaded_instance loaded;
  loaded.name = settings.name ? *settings.name : toml_file.stem().string();
  loaded.file = toml_file;
  loaded.piles_file = piles_source->path;
  loaded.requirements_file = requirements_source->path;
  loaded.piles_dialect = piles->dialect;
  loaded.requirements_dialect = requirements->dialect;
  loaded.stock_left_t = std::move(piles->stock_left_t);
  // Fills exactly one of the two problems, and must come before the search settings, which are
  // computed from it.
  if (settings.model == file_model::limits) {
    loaded.limits = built_limits(settings, *requirements, *piles, moisture);
  } else {
    loaded.instance = built_instance(settings, *requirements, *piles);
  }
  if (loaded.limits) {
    loaded.search = with_given(limits_default_search(*loaded.limits), settings);
  } else if (whole_schedule_given(settings)) {
    loaded.search = settings.search;
  } else {
    // The settings the file leaves out are fitted to the instance (search/fitted_schedule.md).
    loaded.search = with_given(fitted_search(loaded.instance), settings);
    loaded.schedule_fitted = true;
    // With only trials_per_temperature given, schedule_fitted is true and this false; with only
    // cooling_factor given, both are true.
    loaded.trials_fitted = !given(settings, "trials_per_temperature");
  }
  loaded.print = settings.print;
  // Moved only now, as both builders take the pile count from names.size().
  loaded.pile_names = std::move(piles->names);
  for (requirements_row& row : requirements->rows) {
    // built_instance takes its target from row.target and built_limits from row.limits, so one in
    // either place counts.
    loaded.has_target.push_back(row.target.has_value() || row.limits.target.has_value());
    loaded.parameters.push_back(std::move(row.parameter));
  }
  loaded.seed = settings.seed;
  loaded.periods = settings.periods;
  loaded.additions = settings.additions;
  return loaded;
}

}  // namespace
}  // namespace loading

loaded_instance load_instance(const std::filesystem::path& toml_file) {
  loading::problem_list problems;
  const std::optional<std::string> text =
      loading::read_input_file(toml_file, loading::plan_limits, problems);
  problems.throw_if_any();
  // For a bare "plan.toml" the parent path is empty, and relative table names then resolve against
  // the working directory.
  loading::files_beside files(toml_file.parent_path());
  return loading::load(*text, toml_file.string(), toml_file, files);
}

loaded_instance load_instance_from_texts(std::string_view toml_text, std::string_view toml_name,
                                         std::string_view piles_csv, std::string_view piles_name,
                                         std::string_view requirements_csv,
                                         std::string_view requirements_name) {
  loading::problem_list problems;
  // The result can be ignored, since a text beyond its limits leaves a problem for the next line
  // to throw. The CSV texts are checked later, when load asks texts_given for them.
  loading::within_limits(toml_text, toml_name, loading::plan_limits, problems);
  problems.throw_if_any();
  loading::texts_given files(piles_csv, piles_name, requirements_csv, requirements_name);
  return loading::load(toml_text, toml_name, std::filesystem::path(toml_name), files);
}

}  // namespace tolvane
