// Connecting at a given baud rate, or finding the rate the module answers at when none is given.
#include "base/errors.h"
#include "link/itla.h"

namespace valdane {

Value ITLA::connect(const PortDesignation& port, std::optional<unsigned long long> baud) {
    if (baud) {
        std::lock_guard g(lock_);
        try {
            if (auto invalid = openPort(port, *baud)) return *invalid;
        } catch (const SerialError&) {
            link_.reset();
            baud_ = 0;
            port_ = 0;
            return pair(0, "Could not connect");
        }
        return pair(static_cast<long long>(*baud), "Connected");
    }

    parsePort(port);  // a negative number is an error of use, not an unavailable port
    static constexpr unsigned kRates[] = {9600, 19200, 38400, 57600, 115200};
    for (unsigned rate : kRates) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (auto invalid = openPort(port, rate)) return *invalid;
            } catch (const std::exception&) {
                std::lock_guard g(lock_);
                link_.reset();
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
