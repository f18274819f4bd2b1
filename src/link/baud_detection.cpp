// Connecting at a given baud rate, or finding the rate the module answers at when none is given.
#include <iterator>

#include "base/errors.h"
#include "link/itla.h"
#include "link/network/network_address.h"

namespace valdane {

namespace {

// The network name a port number maps to, or nothing when it maps to a local device.
std::string networkNameOf(const std::optional<unsigned long>& number) {
    if (!number) return {};
    std::string device = comPortDevice(*number);
    return isNetworkPortName(device) ? device : std::string();
}

}  // namespace

Value ITLA::connect(const PortDesignation& port, std::optional<unsigned long long> baud) {
    // However it ends (an answer, none, an unavailable port, an interrupt), the link report says
    // what is open afterwards and that no search runs any more.
    struct EndSearch {
        ITLA& it;
        ~EndSearch() {
            std::lock_guard g(it.lock_);
            it.search_port_.clear();
            it.search_network_.clear();
            it.search_baud_ = 0;
            it.search_try_ = it.search_tries_ = 0;
            it.publish();
        }
    } endSearch{*this};
    if (baud) {
        std::lock_guard g(lock_);
        try {
            if (auto invalid = openPort(port, *baud)) return *invalid;
        } catch (const SerialError& e) {
            // A terminal server fails in more ways than a local device (nothing listens, no answer,
            // no COM Port Control, the port in use): the reason is printed with the outcome.
            if (!networkNameOf(port_).empty()) print(e.what());
            link_.reset();
            open_baud_ = 0;
            baud_ = 0;
            port_ = 0;
            return pair(0, "Could not connect");
        }
        return pair(static_cast<long long>(*baud), "Connected");
    }

    parsePort(port);  // a negative number is an error of use, not an unavailable port
    static constexpr unsigned kRates[] = {9600, 19200, 38400, 57600, 115200};
    constexpr int kTries = 2 * static_cast<int>(std::size(kRates));
    int tried = 0;
    for (unsigned rate : kRates) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            {
                std::lock_guard g(lock_);
                const std::optional<unsigned long> number = parsePort(port);
                search_port_ = number ? "COM" + std::to_string(*number) : std::string();
                search_network_ = networkNameOf(number);
                search_baud_ = rate;
                search_try_ = ++tried;
                search_tries_ = kTries;
                publish();
            }
            try {
                if (auto invalid = openPort(port, rate)) return *invalid;
            } catch (const SerialError& e) {
                std::lock_guard g(lock_);
                if (!networkNameOf(port_).empty()) print(e.what());
                link_.reset();
                open_baud_ = 0;
                return pair(0, "Port unavailable");
            } catch (const std::exception&) {
                std::lock_guard g(lock_);
                link_.reset();
                open_baud_ = 0;
                return pair(0, "Port unavailable");
            }
            bool ok = false;
            try {
                ok = nop().first.ok();
            } catch (const SerialError&) {
                throw;
            } catch (const std::exception&) {
                reset();
            }
            if (ok) {
                std::lock_guard g(lock_);
                baud_ = rate;
                return pair(static_cast<long long>(rate), "Connected");
            }
        }
    }
    std::lock_guard g(lock_);
    baud_ = 0;
    return pair(0, "Unit not responding");
}

}  // namespace valdane
