#pragma once
// The extended-address reads of the virtual module: the identity strings (DEVTYP to RELBACK) and
// the CURRENTS and TEMPS lists. A read of one of them answers AEA with its length and puts its
// bytes behind the extended address; each read of AEA_EAR then answers the next two bytes, the
// address moving as AEA_EAC says.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "sim/module_types.h"

namespace valdane::sim {

class ExtendedReads {
public:
    explicit ExtendedReads(const Options& options);

    // Whether the address is one of the string or list registers (read-only).
    static bool holdsContents(std::uint8_t address);
    // Whether the address is one of these registers or AEA_EAC, AEA_EA, AEA_EAR.
    static bool handles(std::uint8_t address);

    struct Answer {
        ReplyStatus status = ReplyStatus::OK;
        std::uint16_t data = 0;
    };
    // A read: of a string or list register, AEA with the length of its contents, which the
    // following AEA_EAR reads take from the start; of AEA_EAR, the next two bytes.
    Answer read(std::uint8_t address);
    // A write of AEA_EAC or AEA_EA (stored) or AEA_EAR (accepted and dropped: the contents are
    // read-only).
    void write(std::uint8_t address, std::uint16_t data);
    // What a read answers now, without its side effects (for a string or list: its length).
    std::uint16_t peek(std::uint8_t address) const;
    // Presets AEA_EAC or AEA_EA; the other registers ignore it.
    void poke(std::uint8_t address, std::uint16_t value);

    // The release string, as running a downloaded image changes it.
    void setRelease(const std::string& version);
    // The words of the CURRENTS or TEMPS list, as the laser reports them now.
    void setList(std::uint8_t address, const std::vector<std::uint16_t>& words);

private:
    std::map<std::uint8_t, Bytes> contents_;  // of the string and list registers
    Bytes buffer_;  // the contents being read out
    std::uint16_t eac_ = 0;
    std::uint16_t ea_ = 0;
};

}  // namespace valdane::sim
