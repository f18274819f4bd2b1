// valdane.scan_ports and valdane.scan_chassis: what is connected, found without the user's
// command object. Each probe runs without the GIL; Ctrl+C is seen between probes.
#include <chrono>
#include <cmath>
#include <limits>

#include "base/errors.h"
#include "binding/bindings.h"
#include "binding/conversions.h"
#include "binding/gil_release.h"
#include "tools/discovery.h"
#include "link/port_names.h"

namespace py = pybind11;

namespace valdane::binding {

namespace {

// The timeout is rounded up to whole milliseconds: 0.25 becomes 250 ms and 0.0004 becomes 1 ms.
// Because the test is negated, NaN is refused too, since every comparison with NaN is false.
std::chrono::milliseconds waitOf(double seconds) {
    if (!(seconds > 0 && seconds <= 60)) throw ValueError("timeout must be more than 0 and at most 60 seconds.");
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// The value goes through toUnsigned, so negatives and non-integers are refused there and bools
// count as 0 or 1. This function adds the long long limit: 2**63 passes toUnsigned but is too
// large here.
long long numberOf(py::handle obj, const char* what) {
    const std::uint64_t n = toUnsigned(obj);
    if (n > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
        throw ValueError(std::string(what) + " number is too large.");
    return static_cast<long long>(n);
}

// This runs pending Python signal handlers. A Ctrl+C raises KeyboardInterrupt, which ends the scan
// and discards whatever was found.
void checkSignals() {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace

void bindDiscovery(py::module_& m) {
    // The range is fetched once, when the module binds, and is used to build the default ranges,
    // range(1, 9) and range(1, 17).
    const py::object range = py::module_::import("builtins").attr("range");

    m.def(
        "scan_ports",
        [](py::iterable ports, double timeout) {
            // The timeout is checked before any port, so a bad timeout means nothing is probed.
            const auto wait = waitOf(timeout);
            py::list found;
            for (py::handle p : ports) {
                // Each port is converted when it is reached. A bad entry raises after the earlier
                // ports were already probed, and their results are lost.
                const long long port = numberOf(p, "A port");
                if (portHeldHere(port)) {
                    py::print("scan_ports: COM" + std::to_string(port) + " (" +
                              comPortDevice(static_cast<unsigned long>(port)) +
                              ") skipped: a command object of this process has it open, and a probe would take "
                              "its replies.");
                    continue;
                }
                std::optional<unsigned long long> rate;
                // The probe runs without the GIL. An empty result means no standard rate answered.
                rate = withoutGil([&] { return probePort(port, wait); });
                // Signals are checked after every probe, so Ctrl+C takes effect between ports.
                checkSignals();
                if (!rate) continue;
                py::dict entry;
                entry["port"] = port;
                entry["baud"] = *rate;
                entry["device"] = comPortDevice(static_cast<unsigned long>(port));
                found.append(entry);
            }
            return found;
        },
        py::arg("ports") = range(1, 9), py::arg("timeout") = 0.1,
        "scan_ports(ports=range(1, 9), timeout=0.1)\n\n"
        "The COM ports where a laser module answers, each as {'port': n, 'baud': rate, 'device': path}.\n"
        "Every standard rate is tried; `timeout` is each read's wait in seconds. The ports a\n"
        "VALDANE_COM<n> variable maps are found there (a device path, or a terminal server's\n"
        "rfc2217:// or socket:// address, which is the device then). The command object `it` is not touched: a\n"
        "port that a command object of this process has open is skipped, with a printed line.");

    m.def(
        "scan_chassis",
        [](py::handle port, py::handle chassis, py::iterable slots, py::handle device, double timeout) {
            const auto wait = waitOf(timeout);
            // All numbers, slots included, are converted before the port is opened, so a bad slot
            // fails without touching the port.
            const long long port_number = numberOf(port, "A port");
            const long long chassis_number = numberOf(chassis, "A chassis");
            const long long device_number = numberOf(device, "A device");
            std::vector<long long> wanted;
            for (py::handle s : slots) wanted.push_back(numberOf(s, "A slot"));
            std::optional<ChassisProbe> probe;
            // The lambda returns a pointer only because withoutGil needs a result. Emplacing into
            // the optional keeps the probe alive after the lambda returns.
            withoutGil([&] { return &probe.emplace(port_number, chassis_number, device_number, wait); });
            py::list answering;
            for (const long long slot : wanted) {
                // Signals are checked before each slot's probe.
                checkSignals();
                if (withoutGil([&] { return probe->slotAnswers(slot); })) answering.append(slot);
            }
            // The probe is destroyed without the GIL, so ending the probe does not block other
            // Python threads. The lambda returns true only to give withoutGil a value.
            withoutGil([&] {
                probe.reset();
                return true;
            });
            return answering;
        },
        py::arg("port"), py::arg("chassis") = 1, py::arg("slots") = range(1, 17), py::arg("device") = 1,
        py::arg("timeout") = 0.3,
        "scan_chassis(port, chassis=1, slots=range(1, 17), device=1, timeout=0.3)\n\n"
        "The slots of the chassis controller on the COM port whose unit answers, as a list of slot\n"
        "numbers. OSError when no controller answers on the port, or when a command object of this\n"
        "process has the port open. `timeout` is the wait for each reply line in seconds. The command\n"
        "object `it` is not touched.");
}

}  // namespace valdane::binding
