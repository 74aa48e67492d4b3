// The optimum of an instance as text and as the JSON result's "optimum" object: the status
// (proven, or the best found when the time limit came first), the proven lower bound, the gap,
// the nodes and the time of the search.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/result.hpp"
#include "loader/instance_file.hpp"
#include "optimum/mip.hpp"

namespace tolvane {

// The verdict of the blend, its lines, the heading of its status, "Funcao objetivo", the quantity
// line, the search's figures and the parameters' statuses.
void print_optimum(std::ostream& out, const loaded_instance& loaded, const blend_summary& summary,
                   const mip_result& optimum);

// {"status": "proven" | "limit", "bound", "gap", "nodes", "time_s"}.
nlohmann::json optimum_json(const mip_result& optimum);

// The progress line's text: the best fo, the bound and the gap as they move.
std::string optimum_progress_text(const mip_progress& progress);

}  // namespace tolvane
