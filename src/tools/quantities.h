#pragma once
// The quantities that a monitor samples and a sweep measures: a view of the command table, whose
// rows say what they read (Measure: unit, scale, resolution); each is named like its command.
// Values come out in engineering units (dBm, °C, THz, mA), never in the module's ×100 units, and
// at the module's resolution (0.01 dBm, 1 MHz).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "commands/command_table.h"

namespace valdane {

using QuantityShape = MeasureShape;

// A command of the command table that carries a Measure: its name and what it reads.
struct Quantity {
    const char* name;     // the command of `it` that reads it
    const char* unit;     // engineering unit; "" for a count or a 0/1 flag
    double raw_per_unit;  // raw module units that make one engineering unit (100 for dBm×100)
    int decimals;         // the module's resolution in `unit`: 2 for 0.01 dBm, 6 for 1 MHz in THz
    QuantityShape shape;
    const char* help;
    const CommandSpec* command;  // its row of the command table
};

// One column of a monitor's or a sweep's table.
struct Column {
    std::string name;
    std::string unit;
    int decimals = 6;      // values are kept at this many decimals (the module's resolution)
    bool flag = false;     // a 0/1 field of a status register
    std::string quantity{};  // the quantity it comes from ("currents" for currents_2)
};

// The value rounded to `decimals` decimals: the module's resolution, without the noise of the
// binary arithmetic that made it (191.70000499999998 THz is 191.700005).
double atResolution(double value, int decimals);

// The commands that carry a Measure, in the order of their places in the listing.
const std::vector<Quantity>& quantityTable();
const Quantity* findQuantity(const std::string& name);
// The quantities by name; ValueError listing the known names for an unknown one or a repeated one.
std::vector<const Quantity*> quantitiesNamed(const std::vector<std::string>& names);
// "oop, ctemp, lf, ..." for messages.
std::string knownQuantityNames();

// What one read of a quantity gave: one value per column (nothing where the read failed) and,
// when it failed, why.
struct QuantityReading {
    std::vector<std::optional<double>> values;
    std::string error;  // empty when the read succeeded
};

// Reads the quantity once through its command (the link lock is taken as the command takes it).
// `columns` is the number of columns it has (see columnsOf); a list that comes back longer or
// shorter fills what fits and says so in `error`. Errors of use and of the serial device
// propagate: the link is closed or gone, and no later read can succeed either.
QuantityReading readQuantity(CommandContext& it, const Quantity& q, std::size_t columns);

// The columns of a quantity; a list quantity needs its length (read it once to learn it).
std::vector<Column> columnsOf(const Quantity& q, std::size_t list_length = 0);
// The columns of a quantity as the module has them: a list is read once to learn its length.
// A read that fails is a UsageError "Cannot <doing>: reading <name> to learn its length gave
// <status>." (`doing`: "start the monitor", "sweep").
std::vector<Column> columnsOnModule(CommandContext& it, const Quantity& q, const std::string& doing);

}  // namespace valdane
