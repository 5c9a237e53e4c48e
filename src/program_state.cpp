/*
 * Holds the one shared state; resetting assigns a freshly default-built value.
 */
#include "program_state.h"

namespace korvane {

ProgramState state;

void resetProgramState() { state = ProgramState{}; }

}  // namespace korvane
