#pragma once
// A sweep: steps one setting of the module (channel, power set point or fine-tune offset), waits
// until the module has settled, and measures quantities of the quantity table at each step. The
// loop over the steps belongs to the caller, which sees interrupts between steps.
#include <optional>
#include <string>
#include <vector>

#include "tools/quantities.h"
#include "tools/sample_table.h"

namespace valdane {

enum class SweepSetting {
    Channel,   // channel(n): whole channel numbers
    Power,     // pwr: the power set point in dBm (sent as dBm×100)
    FineTune,  // ftf: the fine-tune offset in MHz
};

struct SweepOptions {
    SweepSetting setting = SweepSetting::Channel;
    std::vector<std::string> measure;
    // Seconds to wait after each step; nothing: wait until NOP reports no pending operation.
    std::optional<double> settle;
    double settle_timeout = 10.0;  // the longest wait for the pending flags, in seconds
};

class Sweep {
public:
    // Checks the quantities (ValueError) and the settle times; reads each list quantity once to
    // learn its length. UsageError when the link is closed.
    Sweep(CommandContext& it, SweepOptions options);

    // The setting's column first ("channel", "power" in dBm, "ftf" in MHz), then the measured ones.
    const std::vector<Column>& columns() const { return columns_; }
    static Column settingColumn(SweepSetting setting);

    // ValueError when the value does not fit the setting's register (checked for every step
    // before the first one is made).
    void check(double value) const;

    // The setting as the module reports it now, in the column's unit; nothing when it cannot be read.
    std::optional<double> current();
    // Sets the value; empty text when the module took it, else why not (also a lost reply).
    std::string set(double value);
    // One step: set, settle, measure. A setting the module refuses leaves the row's cells empty
    // (nothing is measured); a settle time-out and failed reads are noted in the status text. A
    // lost or garbled reply costs only its cell, as on a direct link, whether it comes directly or
    // through a chassis controller. SerialError when the port fails, UsageError when the link is
    // closed; WaitCancelled when an interrupt ends a wait.
    Sample step(double value);

private:
    std::string settle();

    CommandContext& it_;
    SweepOptions options_;
    std::vector<const Quantity*> quantities_;
    std::vector<std::size_t> widths_;
    std::vector<Column> columns_;
};

}  // namespace valdane
