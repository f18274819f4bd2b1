#pragma once
// The blocks of a pcapng capture file, as far as a recording of the link needs them: the section
// header, one interface description per kind of line, and an enhanced packet block per message,
// with its direction in the packet flags and its time in microseconds since 1970 (UTC; readers
// show it in local time). Little-endian, as the machine writes it; readers take either order.
#include <cstdint>
#include <string>
#include <string_view>

namespace valdane {

namespace pcapng {

// The link types of the three kinds of line: the user link types that pcapng leaves to private
// protocols (the project's dissector claims them).
inline constexpr std::uint16_t kLinkFrames = 147;      // 4-byte register frames, both ways
inline constexpr std::uint16_t kLinkController = 148;  // a chassis controller's text lines
inline constexpr std::uint16_t kLinkAmplifier = 149;   // an amplifier's text lines

enum class Direction : std::uint32_t { Inbound = 1, Outbound = 2 };

// The section header block; `application` names the writer (shb_userappl).
void appendSectionHeader(std::string& out, std::string_view application);
// An interface description block: link type, no length limit, if_name, if_description and a
// time resolution of microseconds.
void appendInterface(std::string& out, std::uint16_t link_type, std::string_view name, std::string_view description);
// An enhanced packet block on interface `interface_id` (numbered in the order described).
// `comment`, when not empty, goes into the block's opt_comment.
void appendPacket(std::string& out, std::uint32_t interface_id, std::uint64_t microseconds, Direction direction,
                  std::string_view data, std::string_view comment = {});

}  // namespace pcapng

}  // namespace valdane
