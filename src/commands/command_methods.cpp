#include "commands/command_methods.h"

#include "commands/command_table.h"
#include "link/value.h"

namespace valdane {

std::string commandMethodsSource() {
    std::string src;
    std::size_t index = 0;
    for (const CommandSpec& spec : commandTable()) {
        std::string params, names;
        for (const ParamSpec& p : spec.params) {
            params += ", " + p.name;
            if (p.default_value) params += "=" + literal(*p.default_value);
            names += p.name + ", ";
        }
        // Commands are called by their index in the table: no name lookup on the hot path.
        src += "def " + spec.name + "(self" + params + "):\n    return self._call(" + std::to_string(index++) + ", (" +
               names + "))\n";
    }
    return src;
}

}  // namespace valdane
