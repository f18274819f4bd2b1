#pragma once
// The chassis controller's text lines: the frame line that carries a request to a unit
// ("byp c,s,d,a,rr,hh,ll;") and the reply line that carries the unit's reply back, in a short
// form (the 4 reply bytes) or a long form (register and the bytes of an extended-address value).
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace valdane {

// The password of the controller's pass line: VALDANE_BRIDGE_PASSWORD when set and not empty, else
// "marigold". It never goes into a trace or an error text.
std::string bridgePassword();
// "pass <password>;"
std::string bridgePassLine();

// One number of the unit address (chassis, slot, device) as the frame line carries it: decimal,
// no fraction digits, a fraction rounded to the nearest whole number with halves to even.
// ValueError for a number that is not finite.
std::string bridgeUnitNumber(long long n);
std::string bridgeUnitNumber(double n);

// "byp <unit>,<access>,<rr>,<hh>,<ll>;" with `unit` as "chassis,slot,device", lower-case hex.
// The address must be 0..255 and the data 0..65535.
std::string bridgeFrameLine(std::string_view unit, unsigned address, unsigned data, bool write);

struct BridgeReply {
    Bytes frame;            // the 4 reply frame bytes
    bool long_form = false;  // the line carried an extended-address value
    Bytes payload;          // its bytes (long form only; at least 3)
};

// Parses a reply line (what arrived up to and including the first ";"). Carriage returns and line
// feeds anywhere are dropped. A line with more than 3 commas is the long form "x,r,p1,...,pn;",
// whose frame is STATUS AEA for register r with data 0 and a valid checksum; a line with exactly 3
// commas is the short form "b0,b1,b2,b3;", taken as the unit's frame as it is (checksum included).
// Every field but x is a hex byte (upper or lower case, blanks around it allowed). Anything else
// (no ";", fewer commas, an empty or non-hex field, a value above 255, nothing at all) is a
// UsageError whose text quotes the line.
BridgeReply parseBridgeReply(std::string_view line);

// The line as an error text or a trace can show it: the password masked (maskPassword), printable
// ASCII as it is, other bytes as \r, \n or \xNN, cut after `limit` characters.
std::string quotedLine(std::string_view line, std::size_t limit = 120);

// Text from the controller's side of the line with every trace of the pass line hidden: each
// occurrence of the password, and whatever follows "pass " (as the pass line begins) up to its ";"
// or line end, become "********". A controller that echoes what it hears sends the pass line back.
std::string maskPassword(std::string_view text);

// Whether the controller's answer to the pass line is a plain refusal: its first word is "Error"
// or "Err", or it says "denied", "rejected", or "wrong", "invalid", "incorrect" or "bad" together
// with "password" (all without regard to case). Any other answer ended by ";" is taken as consent.
bool bridgePassRefused(std::string_view answer);

}  // namespace valdane
