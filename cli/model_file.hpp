// The MIP model in CBC's LP format, as `tolvane optimum --write-lp` writes it: the solver
// writes it by name into a private folder, and the text comes back for the command's one
// writer (whole_file.hpp), which puts it in place.
#pragma once

#include <string>

#include "model/instance.hpp"

namespace tolvane {

// The model's text. Throws output_file_error whose what() is the reason alone, to follow
// "FILE: nao foi possivel gravar: " (a temporary folder that cannot be made, a model the
// solver left cut short, with the system's reason).
std::string lp_model_text(const blend_instance& instance);

}  // namespace tolvane
