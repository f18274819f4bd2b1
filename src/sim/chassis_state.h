#pragma once
// The text side of the virtual chassis controller: takes "pass", "quiet" and "byp" lines and
// answers them the way a multi-laser chassis does. Frame lines for chassis 1, device 1, slots
// 1 to N reach the units (each a ModuleState); an extended-address reply is read out by the
// controller itself and sent back inline in the long form. Not thread-safe by itself.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/bridge_line.h"
#include "sim/module_state.h"
#include "sim/module_types.h"

namespace valdane::sim {

// One-shot faults of the controller's reply lines, each applied to the next answered frame line.
enum class ChassisFault {
    None,         // the reply line as usual (queued before a fault, it lets the fault hit a later line)
    Silence,      // no reply line at all
    CutOff,       // the first half of the line and no ";"
    BadField,     // a field that is not a hexadecimal byte
    FewCommas,    // a line of two fields
    BadChecksum,  // a short line whose checksum nibble is wrong
};

struct ChassisOptions {
    std::string password = bridgePassword();  // the host's setting, so both ends agree by default
    Options unit;        // the settings of every unit
    unsigned units = 4;  // units in slots 1..units of chassis 1, device 1
    // Controllers that differ from the quiet default:
    bool echo_pass = false;  // sends the pass line it heard back after its answer
    bool refuse = false;     // answers a wrong password with "Error: wrong password;" instead of silence
};

class ChassisState {
public:
    explicit ChassisState(const ChassisOptions& options);

    // Takes the complete lines (up to and including ";") from the front of `pending` and returns
    // the answers, each line ended by CR LF (none for a line that gets no answer).
    Bytes consume(Bytes& pending);

    // The unit in a slot (1..units); std::out_of_range for another slot.
    ModuleState& unit(unsigned slot);
    const ModuleState& unit(unsigned slot) const;

    bool passed() const { return passed_; }
    bool quiet() const { return quiet_; }
    void queueFault(ChassisFault fault) { faults_.push_back(fault); }
    // Every line received, without its ";", oldest first.
    const std::vector<std::string>& lines() const { return lines_; }

private:
    Bytes answer(const std::string& line);
    Bytes frameLine(std::string_view fields);

    ChassisOptions options_;
    std::vector<std::unique_ptr<ModuleState>> units_;
    bool passed_ = false;
    bool quiet_ = false;
    std::deque<ChassisFault> faults_;
    std::vector<std::string> lines_;
};

}  // namespace valdane::sim
