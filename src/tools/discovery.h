#pragma once
// Finding what is connected without touching the user's command object: the ports where a module
// answers (and at which rate), and the slots of a chassis controller whose unit answers. Each
// probe has a command object of its own, with short waits: a module answers within milliseconds,
// so a silent port or slot costs a fraction of a second instead of the link's full time-outs.
#include <chrono>
#include <optional>
#include <string>

#include "commands/command_context.h"

namespace valdane {

// The rate (9600 to 115200) at which a module answers a NOP on the port; nothing when the port
// cannot be opened or nothing answers at any rate. `wait` is each read's time-out.
std::optional<unsigned long long> probePort(long long port, std::chrono::milliseconds wait);

// Whether a command object of this process holds the port's device open. A probe there would
// take replies meant for it (a running monitor would lose a read), so the scans leave it alone.
bool portHeldHere(long long port);

// A connection to a chassis controller for asking which of its slots answer.
class ChassisProbe {
public:
    // Connects through the controller on the port; SerialError, saying why, when it does not
    // answer the pass line or refuses it, or when a command object of this process holds the port. `wait` is the time-out of each reply line.
    ChassisProbe(long long port, long long chassis, long long device, std::chrono::milliseconds wait);
    // Whether the unit in the slot answers a NOP with a valid reply.
    bool slotAnswers(long long slot);

private:
    CommandContext link_;
};

}  // namespace valdane
