// The acceptance test both searches share.
#pragma once

namespace tolvane {

// Metropolis rule: a move that lowers fo is taken with no draw; any other is taken when
// exp(-delta / temperature), in double precision, is strictly above a uniform draw in
// [0, 1). A zero delta is therefore always taken.
bool metropolis_accepts(float delta, float temperature);

}  // namespace tolvane
