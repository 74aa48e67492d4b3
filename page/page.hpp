// The report page of a result of the tolvane command: one self-contained HTML file (inline
// CSS and SVG, no script, nothing fetched) drawn from the same JSON object `--json` prints, so
// the page and the JSON have one source of numbers.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace tolvane {

// The object is no tolvane result: not an object, another format or version, or a field of
// the wrong kind (a blend that is no list, a pile that is no object). Its message is in
// Portuguese without accents and names the field.
struct report_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole page of `result` (an object of format "tolvane-result", version 1, as the JSON
// output documents it): a banner of the verdict at the top, then the instance, seeds, settings and
// date; the blend pile by pile; each parameter's average on a scale of its own against its limits
// or its target, with its status as a symbol and a word; the mass against the requested mass; for
// an annealing run, fo and the temperature over the levels and each run's fo beside the best; for
// the optimum, its status, bound and gap. Every name from the planner's files is escaped and
// isolated from the direction of the text around it, and every text is shown as valid UTF-8. A
// number that is missing, null or not finite shows as "-" and draws no mark; nothing else is
// refused. Throws report_error only as said above.
std::string render_page(const nlohmann::json& result);

}  // namespace tolvane
