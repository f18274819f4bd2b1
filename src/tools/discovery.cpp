/*
 * Probes ports and chassis slots, each through a CommandContext of its own, with every reply wait
 * set to the caller's short `wait`. probePort connects, takes the rate from the first item of the
 * connect reply and disconnects. ChassisProbe connects once through the controller, and
 * slotAnswers then changes only the slot of the address before each NOP.
 */
#include "tools/discovery.h"

#include <exception>

#include "base/errors.h"
#include "link/serial_port.h"

namespace valdane {

namespace {

LinkTimings probeTimings(std::chrono::milliseconds wait) {
    LinkTimings t;
    t.read_timeout = wait;
    // A single read attempt, so a silent port costs one `wait` per read instead of several.
    t.read_attempts = 1;
    t.bridge_line_timeout = wait;
    return t;
}

long long rateOf(const Value& reply) {
    const Value& rate = reply.as<TupleValue>().items.at(0);
    // A rate that is not an integer counts as 0, which both callers take as no answer.
    return rate.is<long long>() ? rate.as<long long>() : 0;
}

const std::string& textOf(const Value& reply) { return reply.as<TupleValue>().items.at(1).as<std::string>(); }

}  // namespace

std::optional<unsigned long long> probePort(long long port, std::chrono::milliseconds wait) {
    CommandContext probe;
    probe.setTimings(probeTimings(wait));
    try {
        const long long rate = rateOf(probe.connect(PortDesignation{port}, std::nullopt));
        probe.disconnect();
        if (rate > 0) return static_cast<unsigned long long>(rate);
    } catch (const std::exception&) {
        // A port that fails while being probed has no module we could use.
    }
    return std::nullopt;
}

bool portHeldHere(long long port) {
    return port >= 0 && serialDeviceOpenHere(comPortDevice(static_cast<unsigned long>(port)));
}

ChassisProbe::ChassisProbe(long long port, long long chassis, long long device, std::chrono::milliseconds wait) {
    // Checked before the probe opens anything, so the port that is already open is not touched.
    if (portHeldHere(port))
        throw SerialError("COM" + std::to_string(port) + " (" + comPortDevice(static_cast<unsigned long>(port)) +
                          ") is open in a command object of this process: a scan would take its replies. "
                          "Scan the chassis before connecting, or after disconnect().");
    link_.setTimings(probeTimings(wait));
    const Value reply = link_.connectOrlo(PortDesignation{port}, Value(chassis), Value(1LL), Value(device));
    if (rateOf(reply) <= 0)
        throw SerialError("No chassis controller answers on COM" + std::to_string(port) + ": " + textOf(reply) + ".");
}

bool ChassisProbe::slotAnswers(long long slot) {
    try {
        link_.setAddressField("slot", Value(slot));
        return link_.nop().first.ok();
    } catch (const SerialError&) {
        throw;  // the controller's port failed: no later slot can answer either
    } catch (const std::exception&) {
        return false;  // no reply line, or one that is no reply
    }
}

}  // namespace valdane
