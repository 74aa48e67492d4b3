// Output files written whole or not at all: each is written under a temporary name in its own
// folder and renamed onto its name only once every file of the set has been written and
// flushed, so a reader never meets half a file and a failure leaves nothing behind.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace tolvane {

struct file_text {
  std::filesystem::path path;
  std::string text;
};

// A file that could not be written, with errno as the failing call left it.
struct output_file_error : std::runtime_error {
  output_file_error(std::filesystem::path file, int error, const std::string& message);
  std::filesystem::path file;
  int error_number;
};

// Writes every file of the set, or none: on any failure the temporary files are removed and
// output_file_error is thrown. Files are created with the usual permissions (0666 less the
// umask). Renaming is the last step; a rename that fails after others succeeded (which needs
// the folder itself to change under it) removes the files already renamed.
void write_whole(std::span<const file_text> files);
void write_whole(const std::filesystem::path& path, const std::string& text);

}  // namespace tolvane
