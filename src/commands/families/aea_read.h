#pragma once
// Reads of values longer than one register through the extended-address (AEA) mechanism: a read
// of the register answers "AEA" with a byte count, then AEA_EAR gives two bytes per read. In bridge
// mode the chassis controller has already delivered the bytes inline (the bridge payload).
#include <string>
#include <string_view>

#include "link/itla.h"
#include "link/value.h"

namespace valdane {

// (status, (character count, text)), or (status, (step, "Error")) when a read fails at step 0..4.
// Holds the link lock from the first read to the return.
Value aeaString(ITLA& itla, unsigned address);
// (status, (byte count, [words])); the list is empty on failure. Holds the link lock throughout.
Value aeaList(ITLA& itla, unsigned address);

// The text that extended-address bytes spell: cut before the first zero byte, then decoded as
// UTF-8 (DecodeError when they are not valid UTF-8).
std::string aeaText(std::string_view bytes);
// Number of characters (code points) of a valid UTF-8 text.
long long characterCount(std::string_view utf8);
// Words from consecutive byte pairs, first byte high; a lone last byte becomes a last word with
// that byte high and 0 low.
ListValue aeaWords(std::string_view bytes);

}  // namespace valdane
