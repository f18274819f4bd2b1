#include "sim/simulation.h"

#include <cstdlib>
#include <stdexcept>

#include "sim/virtual_amplifier.h"
#include "sim/virtual_chassis.h"
#include "sim/virtual_module.h"

namespace valdane::sim {

Simulation::Simulation()
    : module_(std::make_unique<VirtualModule>()),
      chassis_(std::make_unique<VirtualChassis>()),
      amplifier_(std::make_unique<VirtualAmplifier>()) {
    ::setenv("VALDANE_COM1", module_->devicePath().c_str(), 1);
    ::setenv("VALDANE_COM2", chassis_->devicePath().c_str(), 1);
    ::setenv("VALDANE_COM3", amplifier_->devicePath().c_str(), 1);
}

Simulation::~Simulation() = default;

std::unique_ptr<Simulation> Simulation::start() {
    try {
        return std::make_unique<Simulation>();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("the virtual module cannot start: ") + error.what());
    }
}

const std::string& Simulation::devicePath() const { return module_->devicePath(); }

std::string Simulation::statusNote() const {
    // Short enough for the status bar of a window of the default size.
    return "Simulation: COM1 laser, COM2 chassis, COM3 amplifier";
}

}  // namespace valdane::sim
