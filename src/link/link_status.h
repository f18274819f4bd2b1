#pragma once
// The link as one line of a status bar, from the link report (ITLA::linkReport).
#include <string>

#include "link/itla.h"

namespace valdane {

// "COM1  9600 baud  direct  connected", "COM2  115200 baud  bridge chassis 1 slot 3 device 1
// connected", "COM3  9600 baud  amplifier  connected", "... no reply" when the last exchange
// got no reply, "... connection lost" when a network port's connection ended under it,
// "COM7  finding the baud rate: trying 19200 (3 of 10)" while connect() searches, or "Not
// connected". A network port is named after the COM port: "COM5  rfc2217://lab-ts1:2001  9600
// baud  direct  connected".
std::string linkStatusText(const ITLA::LinkReport& report);

}  // namespace valdane
