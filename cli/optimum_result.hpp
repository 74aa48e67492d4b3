// The optimum of an instance as text, as the JSON result's "optimum" object and as the CSV
// table optimum.csv: the method that settled it, the status (proven, or the best found when the
// time limit came first), the proven lower bound, the gap, the nodes and the time of the search.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli/result.hpp"
#include "loader/instance_file.hpp"
#include "optimum/method.hpp"
#include "optimum/mip.hpp"

namespace tolvane {

inline constexpr const char* optimum_csv_name = "optimum.csv";

// The method in the text's words: "enumeracao", "reticulado" or "MIP".
const char* method_text(optimum_method method);

// The verdict of the blend, its lines, the heading of its status, "Funcao objetivo", the quantity
// line, the search's status, method and figures, and the parameters' statuses.
void print_optimum(std::ostream& out, const loaded_instance& loaded, const blend_summary& summary,
                   const mip_result& optimum, optimum_method method);

// {"method": "enumeration" | "lattice" | "mip", "status": "proven" | "limit", "bound", "gap",
// "nodes", "time_s"}.
nlohmann::json optimum_json(const mip_result& optimum, optimum_method method);

// Columns method, status, bound, gap, nodes, time_s, as in the JSON; one row.
std::string optimum_csv(const mip_result& optimum, optimum_method method,
                        const csv_dialect& dialect);

// The progress line's text: the best fo, the bound and the gap as they move.
std::string optimum_progress_text(const mip_progress& progress);

}  // namespace tolvane
