#pragma once
// --simulate: a virtual laser module and a virtual amplifier inside the program, served on
// pseudo-terminals that COM1 and COM3 are mapped to.
#include <memory>
#include <string>

namespace valdane::sim {
class VirtualModule;
class VirtualAmplifier;
}

namespace valdane::console {

class Simulation {
public:
    // Starts the virtual module and the amplifier and sets VALDANE_COM1 and VALDANE_COM3 to their
    // devices. Throws when no pseudo-terminal can be had.
    Simulation();
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    const std::string& devicePath() const;
    // The status bar text that says the console runs against the virtual module.
    std::string statusNote() const;

private:
    std::unique_ptr<sim::VirtualModule> module_;
    std::unique_ptr<sim::VirtualAmplifier> amplifier_;
};

}  // namespace valdane::console
