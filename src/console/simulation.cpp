#include "console/simulation.h"

#include <cstdlib>

#include "sim/virtual_chassis.h"
#include "sim/virtual_module.h"

namespace valdane::console {

Simulation::Simulation()
    : module_(std::make_unique<sim::VirtualModule>()), chassis_(std::make_unique<sim::VirtualChassis>()) {
    ::setenv("VALDANE_COM1", module_->devicePath().c_str(), 1);
    ::setenv("VALDANE_COM2", chassis_->devicePath().c_str(), 1);
}

Simulation::~Simulation() = default;

const std::string& Simulation::devicePath() const { return module_->devicePath(); }

std::string Simulation::statusNote() const {
    return "Simulation: COM1 is a virtual laser module (" + devicePath() +
           "), COM2 a chassis with units in slots 1-4; try it.connect(1) or it.connectCalvix(2)";
}

}  // namespace valdane::console
