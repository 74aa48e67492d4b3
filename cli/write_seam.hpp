// For tests only: a hook the writer of whole_file.hpp calls at fixed points of a write, so that
// a test can plant a name, make a rename fail or raise a signal at a moment it chooses rather
// than by timing. The command never sets it; without one the points cost a test of an empty
// function.
#pragma once

#include <filesystem>
#include <functional>

namespace tolvane {

enum class write_point {
  making_folder,  // a folder of the set is about to be made (`path`: the folder)
  creating,       // a temporary, backup or probe name is about to be created (`path`: that name)
  staged,         // a file of the set is staged, none renamed yet (`path`: its target), or
                  // a library wrote its file in the private folder (`path`: that file)
  renamed,        // in the commit, with the signals held: a target renamed into place
};

using write_hook = std::function<void(write_point point, const std::filesystem::path& path)>;

// Sets the hook (an empty one for none) and returns the one it replaces.
write_hook set_write_hook(write_hook hook);

}  // namespace tolvane
