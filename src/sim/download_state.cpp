/*
 * Models a firmware download as a small state machine that configure() drives with flag bits and
 * word() feeds two bytes at a time. An image is a version string, a NUL, a body, and a big-endian
 * CRC-32 of everything before it. makeImage() builds such an image, and intact() checks one.
 * status() reports whether writing is in progress and, once any check time has passed, whether the
 * image is valid. Run is allowed only then, and it returns the version string.
 */
#include "sim/download_state.h"

namespace valdane::sim {

std::uint32_t DownloadState::crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // This is the reflected CRC-32 with polynomial 0xEDB88320. The mask is all ones when the
        // low bit is set.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes DownloadState::makeImage(const std::string& version, const Bytes& body) {
    Bytes image = version + '\0' + body;
    const std::uint32_t crc = crc32(image);
    for (int shift = 24; shift >= 0; shift -= 8) image.push_back(static_cast<char>((crc >> shift) & 0xFF));
    return image;
}

bool DownloadState::intact() const {
    const auto fits = [](std::string_view image) {
        // The version's NUL has to come before the four trailer bytes.
        if (image.size() < 5 || image.find('\0') >= image.size() - 4) return false;
        std::uint32_t trailer = 0;
        for (std::size_t i = image.size() - 4; i < image.size(); ++i)
            trailer = trailer << 8 | static_cast<unsigned char>(image[i]);
        return crc32(image.substr(0, image.size() - 4)) == trailer;
    };
    const std::string_view image = image_;
    // Words append two bytes at a time, so an image of odd length arrives with one zero pad byte.
    // That byte is tried off as well.
    return fits(image) || (!image.empty() && image.back() == '\0' && fits(image.substr(0, image.size() - 1)));
}

DownloadState::Result DownloadState::configure(std::uint16_t data) {
    Result result;
    // Flags are handled in this order within one call, so abort together with init-write still
    // leaves writing on.
    if (data & kAbort) {
        writing_ = valid_ = false;
        image_.clear();
    }
    if (data & kInitWrite) {
        writing_ = true;
        valid_ = false;
        image_.clear();
    }
    if (data & kDone) writing_ = false;
    if (data & kInitCheck) {
        writing_ = false;
        valid_ = intact();
        check_until_ = Clock::now() + check_time_;
        result.command_pending = check_time_.count() > 0;
    }
    // c_str() stops at the first NUL, which leaves just the version.
    if ((data & kInitRun) && valid_ && !checking()) result.run_version = std::string(image_.c_str());
    return result;
}

bool DownloadState::word(std::uint16_t data) {
    // Words outside a write are refused and not stored.
    if (!writing_) return false;
    image_.push_back(static_cast<char>(data >> 8));
    image_.push_back(static_cast<char>(data & 0xFF));
    return true;
}

std::uint16_t DownloadState::status() const {
    return static_cast<std::uint16_t>((writing_ ? 0x0002 : 0) | (valid_ && !checking() ? 0x0001 : 0));
}

}  // namespace valdane::sim
