/*
 * Runs a sweep one step at a time through the command table. The constructor checks the options
 * and builds the column list: the setting's column first, then each measured quantity's columns.
 * check vets a value before any step is made. step sends the setting, waits for the module to
 * settle and reads every quantity into one Sample. A failed exchange becomes empty cells and
 * status text, and rethrowIfTheLinkIsGone decides which errors end the sweep instead.
 */
#include "tools/sweep.h"

#include <chrono>
#include <cmath>

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "commands/command_table.h"

namespace valdane {

namespace {

// Maps each setting to its command-table name; the return after the switch covers a value outside
// the enum.
const char* commandOf(SweepSetting s) {
    switch (s) {
        case SweepSetting::Channel: return "channel";
        case SweepSetting::Power: return "pwr";
        case SweepSetting::FineTune: return "ftf";
    }
    return "channel";
}

// Power travels in hundredths of a dBm and the other settings in whole units, so 12.34 dBm is sent
// as 1234.
double rawPerUnit(SweepSetting s) { return s == SweepSetting::Power ? 100.0 : 1.0; }

// Item 0 of a command's result tuple holds the status text, which is "OK" on success.
const std::string& statusOf(const Value& result) { return result.as<TupleValue>().items.at(0).as<std::string>(); }

// An exchange that failed on its own (a missing or garbled reply line from a chassis controller)
// costs its cell, as a missing reply does on a direct link; a closed link or a failing port
// ends the sweep.
void rethrowIfTheLinkIsGone(const CommandContext& it) {
    // Must run inside a catch handler, because the bare throw re-raises the exception being
    // handled and with none active calls std::terminate. A SerialError always propagates, and so
    // does an exception not derived from std::exception. Any other std::exception propagates only
    // when the link has closed; otherwise this returns and the caller turns it into an empty cell.
    try {
        throw;
    } catch (const SerialError&) {
        throw;
    } catch (const std::exception&) {
        if (!it.isOpen()) throw;
    }
}

}  // namespace

Column Sweep::settingColumn(SweepSetting setting) {
    switch (setting) {
        case SweepSetting::Channel: return {"channel", "", 0, false, "channel"};
        case SweepSetting::Power: return {"power", "dBm", 2, false, "pwr"};
        case SweepSetting::FineTune: return {"ftf", "MHz", 0, false, "ftf"};
    }
    return {"channel", "", 0, false, "channel"};
}

Sweep::Sweep(CommandContext& it, SweepOptions options) : it_(it), options_(std::move(options)) {
    // settle, when given, and settle_timeout must each be finite and within 0 to 3600 s; the
    // negated tests also reject NaN, whose comparisons are all false.
    if (options_.settle && !(std::isfinite(*options_.settle) && *options_.settle >= 0 && *options_.settle <= 3600))
        throw ValueError("settle must be a time from 0 to 3600 seconds, or None to wait for the module.");
    if (!(std::isfinite(options_.settle_timeout) && options_.settle_timeout >= 0 && options_.settle_timeout <= 3600))
        throw ValueError("settle_timeout must be from 0 to 3600 seconds.");
    quantities_ = quantitiesNamed(options_.measure);
    if (!it_.isOpen())
        throw UsageError("No serial port is open. Connect first, for example it.connect(1), then sweep.");
    // The setting's column goes first so that step can fill cell 0 before anything is measured;
    // measuring the swept quantity itself is refused by name.
    columns_.push_back(settingColumn(options_.setting));
    for (const Quantity* q : quantities_)
        if (columns_.front().name == q->name)
            throw ValueError(std::string("The sweep's own column is ") + q->name + " (the value set at each step); measure other quantities.");
    for (const Quantity* q : quantities_) {
        // widths_ holds each quantity's column count in the order of quantities_, so that step
        // knows how many empty cells stand in for a failed read.
        std::vector<Column> own = columnsOnModule(it_, *q, "sweep");
        widths_.push_back(own.size());
        columns_.insert(columns_.end(), own.begin(), own.end());
    }
}

void Sweep::check(double value) const {
    // For example, power at 12.345 dBm gives 1234.5, rounded to 1235, which lies inside the signed
    // 16-bit range. A channel must fit 0 to 4294967295. NaN and infinity fail too.
    const double raw = std::round(value * rawPerUnit(options_.setting));
    const Column column = settingColumn(options_.setting);
    const bool fits = options_.setting == SweepSetting::Channel ? raw >= 0 && raw <= 4294967295.0
                                                                : raw >= -32768 && raw <= 32767;
    if (!std::isfinite(value) || !fits) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %g does not fit the module's register%s.", column.name.c_str(), value,
                      options_.setting == SweepSetting::Power   ? " (-327.68 to 327.67 dBm)"
                      : options_.setting == SweepSetting::FineTune ? " (-32768 to 32767 MHz)"
                                                                   : "");
        throw ValueError(text);
    }
}

std::optional<double> Sweep::current() {
    Value result;
    try {
        // A UsageError that leaves the link open makes the setting unknown rather than ending the
        // sweep.
        result = runCommand(it_, *findCommand(commandOf(options_.setting)), {});
    } catch (const UsageError&) {
        rethrowIfTheLinkIsGone(it_);
        return std::nullopt;
    }
    if (statusOf(result) != "OK") return std::nullopt;
    const Value& v = result.as<TupleValue>().items.at(1);
    // The raw reply is scaled back, so 1235 read for power becomes 12.35 dBm; a non-integer reply
    // or a negative channel counts as unreadable.
    if (!v.is<long long>() || (options_.setting == SweepSetting::Channel && v.as<long long>() < 0)) return std::nullopt;
    return static_cast<double>(v.as<long long>()) / rawPerUnit(options_.setting);
}

std::string Sweep::set(double value) {
    const double raw = std::round(value * rawPerUnit(options_.setting));
    const std::string name = commandOf(options_.setting);
    try {
        // The value is rounded to register units just as check does it. A refused value comes back
        // as the command name and the status, as in "pwr: <status>".
        const Value result = runCommand(it_, *findCommand(name), {Value(static_cast<long long>(raw))});
        const std::string& status = statusOf(result);
        return status == "OK" ? std::string() : name + ": " + status;
    } catch (const UsageError& e) {
        rethrowIfTheLinkIsGone(it_);
        return name + ": " + e.what();
    }
}

std::string Sweep::settle() {
    using Clock = std::chrono::steady_clock;
    // A fixed settle time is a plain pause in whole milliseconds (0.25 s gives 250 ms), and the
    // pending flags are not consulted.
    if (options_.settle) {
        pauseFor(std::chrono::milliseconds(static_cast<long long>(std::llround(*options_.settle * 1000))));
        return {};
    }
    // The deadline is tested only after a poll, so even a settle_timeout of 0 makes one NOP
    // exchange before the time-out text is returned.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(options_.settle_timeout));
    for (;;) {
        try {
            const TransactionResult r = it_.nop();
            // Settled means a successful NOP whose pending field reads 0; a failed transaction
            // just polls again.
            if (r.first.ok() && r.second->fieldByAccessor("fieldPending")->value() == 0) return {};
        } catch (const UsageError&) {
            rethrowIfTheLinkIsGone(it_);  // a lost reply says nothing about the pending flags
        }
        if (Clock::now() >= deadline) {
            char text[96];
            std::snprintf(text, sizeof text, "not settled after %g s", options_.settle_timeout);
            return text;
        }
        // Each poll is an exchange on the link; a short pause leaves the link to others meanwhile.
        pauseFor(std::chrono::milliseconds(2));
    }
}

Sample Sweep::step(double value) {
    Sample s;
    s.values.reserve(columns_.size());
    // The value as the module was sent it (12.3 for a step of 12.299999999999999 dBm).
    s.values.push_back(atResolution(value, columns_.front().decimals));
    std::string status = set(value);
    // The time is stamped here and again after settling, so a measured row carries the moment
    // measuring began.
    s.time = std::chrono::system_clock::now();
    if (!status.empty()) {
        // Measured now, the module would report the setting before: the row stays empty.
        s.values.resize(columns_.size());
        s.status = std::move(status);
        return s;
    }
    status = settle();
    s.time = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < quantities_.size(); ++i) {
        QuantityReading reading;
        try {
            reading = readQuantity(it_, *quantities_[i], widths_[i]);
        } catch (const std::exception& e) {
            rethrowIfTheLinkIsGone(it_);
            // A failed read still adds exactly widths_[i] empty cells, which keeps every later
            // cell under its column.
            reading.values.assign(widths_[i], std::nullopt);
            reading.error = quantities_[i]->name + std::string(": ") + e.what();
        }
        s.values.insert(s.values.end(), reading.values.begin(), reading.values.end());
        // Settle and read failures are joined into one status, as in "not settled after 10 s; oop:
        // ...".
        if (!reading.error.empty()) status += (status.empty() ? "" : "; ") + reading.error;
    }
    s.status = std::move(status);
    return s;
}

}  // namespace valdane
