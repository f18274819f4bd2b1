/*
 * Builds the three virtual devices of a simulation from one SimulatedLaser and points
 * VALDANE_COM1, VALDANE_COM2 and VALDANE_COM3 at their pseudo-terminals. The helpers below turn
 * the laser settings into each device's options. start() wraps the constructor so that any
 * std::exception comes out as one std::runtime_error with a fixed prefix.
 */
#include "sim/simulation.h"

#include <cstdlib>
#include <stdexcept>

#include "sim/virtual_amplifier.h"
#include "sim/virtual_chassis.h"
#include "sim/virtual_module.h"

namespace valdane::sim {

namespace {

Options laserOptions(const SimulatedLaser& laser) {
    Options options;
    options.noise = laser.noise;
    options.seed = laser.seed;
    options.pace = laser.line;
    return options;
}

ChassisOptions chassisOptions(const SimulatedLaser& laser) {
    ChassisOptions options;
    options.unit = laserOptions(laser);
    options.unit.seed += 1;  // lasers of their own, not the module's twins
    return options;
}

AmplifierOptions amplifierOptions(const SimulatedLaser& laser) {
    AmplifierOptions options;
    options.pace = laser.line;
    return options;
}

}  // namespace

// Members are built in declaration order: module, chassis, amplifier. If one throws, those already
// made are destroyed again. The environment is set only once all three exist.
Simulation::Simulation(SimulatedLaser laser)
    : module_(std::make_unique<VirtualModule>(laserOptions(laser))),
      chassis_(std::make_unique<VirtualChassis>(chassisOptions(laser))),
      amplifier_(std::make_unique<VirtualAmplifier>(amplifierOptions(laser))) {
    ::setenv("VALDANE_COM1", module_->devicePath().c_str(), 1);
    ::setenv("VALDANE_COM2", chassis_->devicePath().c_str(), 1);
    ::setenv("VALDANE_COM3", amplifier_->devicePath().c_str(), 1);
}

Simulation::~Simulation() = default;

std::unique_ptr<Simulation> Simulation::start(SimulatedLaser laser) {
    try {
        return std::make_unique<Simulation>(laser);
    } catch (const std::exception& error) {
        // The prefix is added to whatever the failing device reported, for example a SerialError's
        // text.
        throw std::runtime_error(std::string("the virtual module cannot start: ") + error.what());
    }
}

const std::string& Simulation::devicePath() const { return module_->devicePath(); }

std::string Simulation::statusNote() const {
    // Short enough for the status bar of a window of the default size.
    return "Simulation: COM1 laser, COM2 chassis, COM3 amplifier";
}

}  // namespace valdane::sim
