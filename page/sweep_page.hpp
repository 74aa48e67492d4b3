// The HTML page of a sweep (`tolvane sweep --report`), drawn from its JSON object: the
// scenarios side by side, each with what it changed, its verdict, its score and its mass, then
// every parameter's average against its limits scenario by scenario, on one scale per
// parameter, and the blends. Like the result's page it is one file that runs no script and
// fetches nothing.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tolvane {

// Throws report_error (page/page.hpp) for an object that is no sweep.
std::string render_sweep_page(const nlohmann::json& sweep);

}  // namespace tolvane
