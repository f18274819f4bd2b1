#include "console/script_tick.h"

namespace valdane::console {

void resetScriptState() {
    // The script runner keeps its state here. The program has no script runner yet, so there is
    // no state to reset.
}

void armScriptTick(App&) {
    // The script runner starts its tick here. The program has no script runner yet, so no
    // timer is armed and no thread is started.
}

}  // namespace valdane::console
