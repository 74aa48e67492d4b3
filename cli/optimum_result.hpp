// The optimum of an instance as text, as the JSON result's "optimum" object and as the CSV
// table optimum.csv: the method that settled it, the status (proven, or the best found when the
// time limit came first), the proven lower bound, the gap, the nodes and the time of the search.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli/optimum_process.hpp"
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
                   const mip_result& optimum, optimum_method method,
                   search_end end = search_end::finished);

// {"method": "enumeration" | "lattice" | "mip", "status": "proven" | "limit" | "failed",
// "bound", "gap", "nodes", "time_s"}.
nlohmann::json optimum_json(const mip_result& optimum, optimum_method method,
                            search_end end = search_end::finished);

// Columns method, status, bound, gap, nodes, time_s, as in the JSON; one row.
std::string optimum_csv(const mip_result& optimum, optimum_method method,
                        const csv_dialect& dialect, search_end end = search_end::finished);

// The status of an answer, in the JSON ("proven", "limit", or "failed" when the solver died
// and the answer is the best found before) and in the text ("provada", "limite de tempo",
// "falha do resolvedor"); both models.
const char* optimum_status_name(bool proven, search_end end);
const char* optimum_status_text(bool proven, search_end end);

// The progress line's text: the best fo, the bound and the gap as they move.
std::string optimum_progress_text(const mip_progress& progress);

}  // namespace tolvane
