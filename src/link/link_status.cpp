/*
 * Turns a link report into one status-bar line. A baud search in progress wins over everything
 * else, and a closed link gives a fixed text. Otherwise the port, the optional network name, the
 * baud, the mode and the reply state are joined with double blanks, with bridge mode spelling out
 * its unit text through unitWords.
 */
#include "link/link_status.h"

namespace valdane {

namespace {

// "chassis 1 slot 3 device 1" from "1,3,1".
std::string unitWords(const std::string& unit) {
    static const char* const kNames[] = {"chassis", "slot", "device"};
    std::string out;
    std::size_t from = 0;
    // Only three fields get names. "1,3" stops early as "chassis 1 slot 3", and "1,3,1,5" gives
    // "chassis 1 slot 3 device 1" because the loop ends after the third name and drops the rest.
    for (const char* name : kNames) {
        const std::size_t comma = unit.find(',', from);
        if (!out.empty()) out += ' ';
        out += name;
        out += ' ';
        out += unit.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

}  // namespace

std::string linkStatusText(const ITLA::LinkReport& r) {
    using Mode = ITLA::LinkReport::Mode;
    using Reply = ITLA::LinkReport::Reply;
    const std::string where = r.network.empty() ? std::string() : "  " + r.network;
    // A nonzero searchBaud means connect() is still trying rates, so mode and reply are ignored;
    // an empty searchPort falls back to "Port".
    if (r.searchBaud != 0) {
        return (r.searchPort.empty() ? std::string("Port") : r.searchPort) + where +
               "  finding the baud rate: trying " +
               std::to_string(r.searchBaud) + " (" + std::to_string(r.searchTry) + " of " +
               std::to_string(r.searchTries) + ")";
    }
    if (r.mode == Mode::Closed) return "Not connected";
    std::string how;
    switch (r.mode) {
        case Mode::Direct: how = "direct"; break;
        case Mode::Bridge: how = "bridge " + unitWords(r.unit); break;
        case Mode::Accessory: how = r.accessory; break;
        case Mode::Closed: break;
    }
    // Lost is tested before None; any other reply reads as connected.
    const char* state = r.reply == Reply::Lost ? "connection lost" : r.reply == Reply::None ? "no reply" : "connected";
    return r.port + where + "  " + std::to_string(r.baud) + " baud  " + how + "  " + state;
}

}  // namespace valdane
