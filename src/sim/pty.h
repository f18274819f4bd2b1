#pragma once
// A pseudo-terminal pair for the virtual module: the module talks on the master side, clients open
// the slave path like a serial device. The slave stays open here too, so that the line does not
// hang up while no client has it open and the client's line settings persist between opens.
#include <string>

namespace valdane::sim {

class Pty {
public:
    // Opens a raw master/slave pair; SerialError when the system refuses.
    explicit Pty(unsigned initial_baud);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slave_path_; }
    // The rate the client set on the line (the slave's output speed), 0 when it is not a known rate.
    unsigned lineBaud() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

}  // namespace valdane::sim
