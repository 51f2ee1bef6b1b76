// A sweep checked whole before its first run: every distinct world loads as written, and with
// each distinct setting of the sweep applied on its own, so that a typo (`camera.pich`) or a
// value out of range refuses the sweep at once instead of failing every case. Settings are
// tried one at a time, not in every combination: a mistake is nearly always in one setting.
#pragma once

#include "linesim/sweep/sweep_file.hpp"

namespace linesim {

// Throws SweepFileError, one line naming the sweep file, the setting and the world.
void check_sweep(const Sweep& sweep);

}  // namespace linesim
