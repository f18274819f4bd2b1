/*
 * Starts three virtual devices (a laser module, a chassis and an amplifier) and points
 * VALDANE_COM1, VALDANE_COM2 and VALDANE_COM3 at their device paths, replacing any value already
 * set.
 */
#include "console/simulation.h"

#include <cstdlib>

#include "sim/virtual_chassis.h"
#include "sim/virtual_amplifier.h"
#include "sim/virtual_module.h"

namespace valdane::console {

Simulation::Simulation()
    : module_(std::make_unique<sim::VirtualModule>()),
      chassis_(std::make_unique<sim::VirtualChassis>()),
      amplifier_(std::make_unique<sim::VirtualAmplifier>()) {
    ::setenv("VALDANE_COM1", module_->devicePath().c_str(), 1);
    ::setenv("VALDANE_COM2", chassis_->devicePath().c_str(), 1);
    ::setenv("VALDANE_COM3", amplifier_->devicePath().c_str(), 1);
}

Simulation::~Simulation() = default;

// The path is the module's, the one on COM1, and statusNote puts it into the status bar text.
const std::string& Simulation::devicePath() const { return module_->devicePath(); }

std::string Simulation::statusNote() const {
    return "Simulation: COM1 is a virtual laser module (" + devicePath() +
           "), COM2 a chassis with units in slots 1-4, COM3 an amplifier; try it.connect(1), "
           "it.connectCalvix(2) or it.connectAmbrel(3)";
}

}  // namespace valdane::console
