#pragma once
// --simulate: a virtual laser module inside the program, served on a pseudo-terminal that COM1
// is mapped to, and a chassis controller with four units on COM2.
#include <memory>
#include <string>

namespace valdane::sim {
class VirtualChassis;
class VirtualModule;
}

namespace valdane::console {

class Simulation {
public:
    // Starts the virtual module and the chassis and sets VALDANE_COM1 and VALDANE_COM2 to their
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
    std::unique_ptr<sim::VirtualChassis> chassis_;
};

}  // namespace valdane::console
