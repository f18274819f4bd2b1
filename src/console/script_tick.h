#pragma once
// The script runner's place in start-up: the script state and the one-second script tick that
// runs script segments in the console namespace. Start-up calls these two functions last.
namespace valdane::console {

class App;

// Start-up: marks that no script is running.
void resetScriptState();

// Start-up: arms the script tick, a one-shot 1.0 s timer on a background thread that does not
// keep the program alive. Each tick runs at most one segment of a running script and arms the
// next one.
void armScriptTick(App& app);

}  // namespace valdane::console
