// What the subcommands of the tolvane command share of their command lines and their failures:
// the two kinds of failure, the options read as numbers and file names, the one writer's
// failure and the one report of a failure on standard error.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/whole_file.hpp"
#include "loader/instance_file.hpp"

namespace tolvane {

// A bad argument found after the command line parsed: the one line to show.
struct usage_error {
  std::string message;
};

// An input or output failure with its status and the one line to show.
struct command_failure {
  int status;
  std::vector<std::string> lines;
};

std::string in_quotes(std::string_view text);

// A whole decimal integer: digits only, with a sign only when negative.
std::optional<std::int64_t> whole_number(std::string_view text);

// A whole decimal integer from `least` to `greatest`, with a sign only when negative; otherwise
// a usage_error naming `option`.
std::int64_t number_option(std::string_view option, const std::string& text, std::int64_t least,
                           std::int64_t greatest);

// Seconds: a decimal number above 0 (a day's worth of years at most).
double seconds_option(std::string_view option, const std::string& text);

// A file's name as an option gives it: not empty, and not a folder's (ending in `/`), which the
// writer could only find out after the work.
void refuse_no_file_name(const char* option, const std::string& name);

// The same file, however it is spelt (a relative path, a link to its folder).
std::filesystem::path identity(const std::filesystem::path& file);

// An output an option names, or an input it reads.
struct named_path {
  std::string option;
  std::filesystem::path path;
};

// Refuses (a usage error) two options' files that are one file however spelt, a file that is
// the --csv folder itself, and an output that is one of `inputs`, which it would replace.
void refuse_same_paths(const std::vector<named_path>& files,
                       const std::optional<std::filesystem::path>& folder,
                       const std::vector<named_path>& inputs = {});

// Judges the set as the writer would before any work, or fails with status 73.
void check_or_fail(const output_set& set);

// Writes the set, or fails with status 73; what the write could not clean up once the set stood
// is a warning on standard error.
void write_or_fail(const output_set& set, std::ostream& err);

// A loader's refusal as the command's failure: status 66 for a file not read, 65 for its data;
// one line a problem, or the refusal's own when it lists none.
command_failure load_failure_of(const load_error& problems);

// A subcommand's frame as every one has it: in the Subcomandos group, its help flag, no footer,
// and its first argument the instance's TOML file. Returns that argument, for the caller to make
// it required or not; `file` is a string, or an optional one where a form of the subcommand
// reads none.
template <typename File>
CLI::Option* add_instance_file(CLI::App* command, File& file) {
  command->footer("");
  command->group("Subcomandos");
  command->set_help_flag("-h,--help", "mostra esta ajuda e termina");
  return command->add_option("ARQUIVO", file, "o arquivo TOML da instancia")->type_name("");
}

// Called inside a catch block: reports the exception being handled on `err` and returns the
// exit status; `help` names the subcommand's help for a usage error (`tolvane sweep `). Anything
// thrown that is neither the command's failure nor a standard exception goes on up.
int report_failure(std::ostream& err, const std::string& help);

}  // namespace tolvane
