// tolvane-target: the first edition, scoring each parameter by its distance from its target.
#include "console/planner.hpp"

int main() {
  return tolvane::run_planner(tolvane::target_edition);
}
