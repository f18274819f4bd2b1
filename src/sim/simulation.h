#pragma once
// --simulate: a virtual laser module, a chassis controller with four units and a virtual
// amplifier inside the program, served on pseudo-terminals that COM1, COM2 and COM3 are mapped to.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/line_pace.h"

namespace valdane::sim {

class VirtualChassis;
class VirtualModule;
class VirtualAmplifier;

// How far the lasers of a simulation (the module and the chassis units) stray from their set
// points, as Options::noise and Options::seed say: the live laser by default, noise 0 for fixed readings.
// `line`: whether the devices answer at once or keep the line's time (the programs' default).
struct SimulatedLaser {
    double noise = 1;
    std::uint64_t seed = 0;
    LinePace line{};
};

class Simulation {
public:
    // Starts the virtual module, the chassis and the amplifier and sets VALDANE_COM1 to VALDANE_COM3 to their
    // devices. Throws when no pseudo-terminal can be had.
    explicit Simulation(SimulatedLaser laser = {});
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    const std::string& devicePath() const;
    // The status bar text that says the console runs against the virtual module.
    std::string statusNote() const;

    // A started simulation; throws std::runtime_error that begins "the virtual module cannot
    // start: " when it cannot be had.
    static std::unique_ptr<Simulation> start(SimulatedLaser laser = {});

private:
    std::unique_ptr<VirtualModule> module_;
    std::unique_ptr<VirtualChassis> chassis_;
    std::unique_ptr<VirtualAmplifier> amplifier_;
};

}  // namespace valdane::sim
