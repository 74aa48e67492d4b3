// Why the system refused a read or a write, in the programs' own language: the one table of
// the system's error numbers that every message about standard input, standard output and
// the command's files takes its words from.
#pragma once

#include <string>

namespace tolvane {

// What was refused: the words differ where the same number means something else for a
// stream than for a file (a directory given as standard input, a descriptor opened the wrong
// way), and some numbers that only opening or reading a named file gives (too many symbolic
// links, too many open files) have words for files alone.
enum class refused_access { reading_stream, writing_stream, reading_file, writing_file };

// The reason for error number `error_number` (0 when the system gave none), as it ends a
// message; "erro N do sistema" for a number without words of its own.
std::string system_reason(int error_number, refused_access access);

}  // namespace tolvane
