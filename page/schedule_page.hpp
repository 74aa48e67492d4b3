// The report page of a schedule (the JSON of `tolvane schedule`, format "tolvane-schedule"):
// one self-contained HTML file, inline CSS and SVG, no script. The verdict over the periods at
// the top; the plan as a stacked bar of tonnes per period, one colour a pile; each parameter's
// average over the periods against each period's limits; the stock each pile keeps after each
// period; and the plan's lots as a table. Every mark carries its value in data attributes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tolvane {

// Throws report_error (page/page.hpp) for an object that is no schedule result.
std::string render_schedule_page(const nlohmann::json& result);

}  // namespace tolvane
