// tolvane-band: the second edition, scoring each parameter against its lower and upper limits.
#include "console/planner.hpp"

int main() {
  return tolvane::run_planner(tolvane::band_edition);
}
