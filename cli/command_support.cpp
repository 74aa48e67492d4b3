#include "cli/command_support.hpp"

#include <charconv>
#include <exception>
#include <new>
#include <optional>
#include <system_error>

#include "cli/command.hpp"
#include "loader/text.hpp"

namespace tolvane {
std::string in_quotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty() || text.front() == '+') {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::int64_t number_option(std::string_view option, const std::string& text, std::int64_t least,
                           std::int64_t greatest) {
  const std::optional<std::int64_t> value = whole_number(text);
  if (!value || *value < least || *value > greatest) {
    throw usage_error{std::string(option) + ": esperado um inteiro de " + std::to_string(least) +
                      " a " + std::to_string(greatest) + ", encontrado " + in_quotes(text)};
  }
  return *value;
}

double seconds_option(std::string_view option, const std::string& text) {
  constexpr double most_seconds = 1e9;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '+' || error != std::errc() ||
      end != text.data() + text.size() || !(value > 0.0 && value <= most_seconds)) {
    throw usage_error{std::string(option) + ": esperado um numero de segundos maior que 0, " +
                      "encontrado " + in_quotes(text)};
  }
  return value;
}

void refuse_no_file_name(const char* option, const std::string& name) {
  if (name.empty()) {
    throw usage_error{std::string(option) + ": o nome do arquivo esta vazio"};
  }
  if (name.back() == '/') {
    throw usage_error{std::string(option) + " " + name +
                      ": o nome termina em /, e o de uma pasta; de o nome de um arquivo"};
  }
}

std::filesystem::path identity(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

void refuse_same_paths(const std::vector<named_path>& files,
                       const std::optional<std::filesystem::path>& folder,
                       const std::vector<named_path>& inputs) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (files[i].option != files[j].option &&
          identity(files[i].path) == identity(files[j].path)) {
        throw usage_error{files[i].option + " e " + files[j].option +
                          ": o mesmo arquivo duas vezes (" + files[j].path.string() + ")"};
      }
    }
    // A file of one option where another makes its folder.
    if (folder && files[i].option != "--csv" && identity(files[i].path) == identity(*folder)) {
      throw usage_error{files[i].option +
                        " e --csv: o mesmo caminho para um arquivo e para a pasta das tabelas (" +
                        folder->string() + ")"};
    }
    for (const named_path& input : inputs) {
      if (identity(files[i].path) == identity(input.path)) {
        throw usage_error{files[i].option + " e " + input.option +
                          ": o mesmo arquivo para ler e para gravar (" + files[i].path.string() +
                          ")"};
      }
    }
  }
}

void check_or_fail(const output_set& set) {
  try {
    check_outputs(set);
  } catch (const output_file_error& failure) {
    throw command_failure{cannot_create_status, {failure.what()}};
  }
}

void write_or_fail(const output_set& set, std::ostream& err) {
  try {
    for (const std::string& warning : write_whole(set)) {
      err << "tolvane: aviso: " << loading::one_line(warning) << '\n';
    }
  } catch (const output_file_error& failure) {
    throw command_failure{cannot_create_status, {failure.what()}};
  }
}

command_failure load_failure_of(const load_error& problems) {
  command_failure failure{
      problems.kind == load_failure::unreadable_file ? no_input_status : data_status, {}};
  for (const load_problem& problem : problems.problems) {
    failure.lines.push_back(to_string(problem));
  }
  if (failure.lines.empty()) {
    failure.lines.emplace_back(problems.what());
  }
  return failure;
}

int report_failure(std::ostream& err, const std::string& help) {
  try {
    throw;
  } catch (const usage_error& error) {
    err << "tolvane: " << loading::one_line(error.message) << " (veja " << help << "--help)\n";
    return usage_status;
  } catch (const command_failure& failure) {
    for (const std::string& message : failure.lines) {
      err << "tolvane: " << loading::one_line(message) << '\n';
    }
    return failure.status;
  } catch (const std::bad_alloc&) {
    err << "tolvane: falta memoria\n";
    return out_of_memory_status;
  } catch (const std::exception& failure) {
    // The loader refuses whatever a run would; reaching here is a fault of the program.
    err << "tolvane: erro interno: " << loading::one_line(failure.what()) << '\n';
    return internal_status;
  }
}

}  // namespace tolvane
