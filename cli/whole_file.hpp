// The one writer of the command's output files: every file is written whole or not at all,
// and a set of files is replaced whole or not at all. A file is staged under a temporary name
// in its own folder (created exclusively, never through a link), flushed to the device and
// checked, and only renamed onto its name once every file of the set is staged; the old files
// are kept under backup names until every rename is done, so a failure puts them back. A
// signal that ends the program (SIGINT, SIGTERM, SIGHUP) while a write is under way removes
// whatever the write made before the program ends, and waits while the renames run. The
// scheme, step by step, is in whole_file.cpp; what it guarantees, in docs/command.md.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct file_text {
  std::filesystem::path path;
  std::string text;
};

// The files of one result, written as one set.
struct output_set {
  // Folders the files go in, made when missing (their parent must exist). One made here is
  // removed again when the set fails; one another program makes at the same moment is used.
  std::vector<std::filesystem::path> folders;
  std::vector<file_text> files;
};

// An output that cannot be written, or refused: `what()` is the one line to show,
// "FILE: nao foi possivel gravar: REASON" or so; `error_number` is errno as the failing call
// left it, 0 for a refusal of the writer's own (a device, a link).
struct output_file_error : std::runtime_error {
  output_file_error(std::filesystem::path file, int error, const std::string& message);
  std::filesystem::path file;
  int error_number;
};

// Everything about `planned` that can be judged before the work (the texts are not looked
// at): every folder exists as one or can be made, every target is a regular file or absent,
// in a folder that exists (or is one of the set's) and takes a new file. Throws
// output_file_error with the true reason. Nothing is left behind.
void check_outputs(const output_set& planned);

// Writes the set: all of it in place, or, after a failure, the old files untouched and
// nothing of the set left behind; then throws output_file_error. An existing target must be a
// regular file; it is replaced, not written through (its other hard links keep the old text).
// Files are created with the usual permissions (0666 less the umask). Returns what could not be
// cleaned up once the new set stood (a backup the system refused to remove), one line each, for
// a warning: the set is written either way.
[[nodiscard]] std::vector<std::string> write_whole(const output_set& set);
[[nodiscard]] std::vector<std::string> write_whole(const std::filesystem::path& path,
                                                   const std::string& text);

// For a library that writes only to a name it opens itself (CBC's LP writer): runs `write`
// with the name `name` in a private folder (mkdtemp, mode 0700, under the system's temporary
// folder, $TMPDIR), where nobody else can plant a name to be followed, reads back what it
// wrote, and removes the folder, a signal's end included. Throws output_file_error whose
// what() is the reason alone.
std::string text_written_to_name(std::string_view name,
                                 const std::function<void(const std::filesystem::path&)>& write);

}  // namespace tolvane
