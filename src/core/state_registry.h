#pragma once
// The program's state as a fresh process starts with it. Every module with state registers the
// reset of that state beside its definition, at namespace scope:
//     const StateReset registered_reset(reset_dtmf_detector);
// A process starts fresh, so the program runs none of them; a harness that brings the program up
// more than once in one process runs them all before each (reset_all_state). The working arrays
// are not among them: each start-up replaces those of the one before (alloc_working_array).
// Resets only assign, so their order does not matter.
using ResetFunction = void (*)();

struct StateReset {
  explicit StateReset(ResetFunction reset);
};

void reset_all_state();
