#include "commands/command_table.h"

#include <mutex>

#include "base/errors.h"

namespace valdane {

const CommandTable& commandTable() {
    // Never destroyed: a thread still inside a command while the process exits keeps using it.
    static const CommandTable& table = *new CommandTable([] {
        CommandTable t;
        addLinkCommands(t);
        addBridgeCommands(t);
        addIdentityCommands(t);
        addConfigurationCommands(t);
        addFrequencyCommands(t);
        addFirmwareCommands(t);
        addFeatureCommands(t);
        addIcrCommands(t);
        addAnalogArrayCommands(t);
        addMerrowCommands(t);
        addAmplifierCommands(t);
        addScriptCommands(t);
        addHelpCommand(t);
        return t;
    }());
    return table;
}

const CommandSpec* findCommand(std::string_view name) {
    for (const auto& spec : commandTable())
        if (spec.name == name) return &spec;
    return nullptr;
}

Value runCommand(CommandContext& it, const CommandSpec& spec, std::vector<Value> values) {
    if (values.size() > spec.params.size())
        throw TypeError(spec.name + "() takes " + std::to_string(spec.params.size()) + " arguments but " +
                        std::to_string(values.size()) + " were given");
    for (std::size_t i = 0; i < spec.params.size(); ++i) {
        if (i >= values.size()) {
            if (!spec.params[i].default_value)
                throw TypeError(spec.name + "() missing required argument: '" + spec.params[i].name + "'");
            values.push_back(*spec.params[i].default_value);
        }
    }
    // A command that makes several exchanges is one unit on the link: another thread's exchange
    // between them would tear what it reads or writes (a frequency made of three registers, a
    // channel switched and restored). The lock is recursive, so the exchanges take it again.
    std::unique_lock<FairLinkLock> hold;
    if (spec.one_unit) hold = std::unique_lock(it.linkLock());
    return spec.run(it, Args(spec.params, std::move(values)));
}

}  // namespace valdane
