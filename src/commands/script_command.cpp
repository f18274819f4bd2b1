// The command that starts a script file; the program that hosts the command object runs it.
#include "commands/script_command.h"

#include <memory>
#include <mutex>

#include "base/errors.h"
#include "commands/command_table.h"
#include "commands/row_shapes.h"

namespace valdane {

namespace {

std::mutex starterMutex;
std::shared_ptr<const ScriptStarter> installedStarter;

std::shared_ptr<const ScriptStarter> currentStarter() {
    std::lock_guard lock(starterMutex);
    return installedStarter;
}

}  // namespace

void setScriptStarter(ScriptStarter starter) {
    std::lock_guard lock(starterMutex);
    installedStarter = starter ? std::make_shared<const ScriptStarter>(std::move(starter)) : nullptr;
}

void addScriptCommands(CommandTable& t) {
    Rows(t).add("script", {required("filename"), optional("echo", false)}, Category::General,
                "General; Run script from file; echo True if code should be in output",
                 [](ITLA&, const Args& a) -> Value {
                     if (!a[0].is<std::string>())
                         throw TypeError("script() needs the file name as text, not " + kindName(a[0]) + ".");
                     const std::shared_ptr<const ScriptStarter> starter = currentStarter();
                     if (!starter)
                         throw UsageError("script() runs script files in the Valdane CLI console and in valdane-run.");
                     return Value((*starter)(a[0].as<std::string>(), truthy(a[1])));
                 });
    // Starting a script sends nothing, and the program that runs it may wait for its own threads.
    t.back().one_unit = false;
}

}  // namespace valdane
