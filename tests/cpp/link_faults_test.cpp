// Faults of the line against the virtual module over a real pseudo-terminal: replies that come in
// parts, late, or with a stray byte after them, during commands and during a firmware upgrade.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_sim_fixture.h"
#include "sim/download_state.h"
#include "temp_folder.h"

using namespace valdane;
using namespace valdane::testing;
using sim::Fault;

namespace {

class LinkFaults : public CommandsOnSim {
protected:
    // The pause inside a split reply stays within the short read's attempts (8 x 50 ms); a late
    // reply comes after them.
    LinkFaults()
        : CommandsOnSim([] {
              sim::Options o;
              o.split_pause = std::chrono::milliseconds(100);
              o.late_delay = std::chrono::milliseconds(500);
              return o;
          }()) {}

    valdane::testing::TempFolder folder;

    // An image that the virtual module finds valid, of about `words` words.
    std::string imageFile(const std::string& version, std::size_t words) {
        const Bytes image = sim::DownloadState::makeImage(version, Bytes(2 * words - version.size() - 5, '\x5a'));
        const auto path = folder / "image.bin";
        std::ofstream(path, std::ios::binary) << image;
        return path.string();
    }
};

}  // namespace

// A reply in two parts with a pause inside the read's attempts is one reply; a reply that comes
// after the read gave up is dropped before the next request instead of answering it.
TEST_F(LinkFaults, SplitAndLateRepliesNeverAnswerTheWrongRequest) {
    module.setRegister(reg::FPOWTH, 0x1234);
    module.injectFault(Fault::Split);
    Value r = run("fPowTh");
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(intOf(r), 0x1234);

    module.injectFault(Fault::Late);
    EXPECT_EQ(statusOf(run("channel1")), "Register address mismatched");  // only the filler came
    ASSERT_TRUE(waitForUnreadBytes(4)) << "the late reply never came";    // it waits unread
    r = run("fPowTh");
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(intOf(r), 0x1234);
}

// One stray byte after an image word's reply is dropped before the next word: no word after it
// is reported as failed, and the image arrives whole.
TEST_F(LinkFaults, AStrayByteDuringTheUpgradeShiftsNothing) {
    const std::string image = imageFile("SIM 7.7.7", 100);
    module.injectFault(Fault::StrayByte, reg::EAR, 10);
    const Value result = run("upgrade", {"app", image});
    std::filesystem::remove(image);
    EXPECT_EQ(result.as<std::string>(), "Init_Run OK") << printed;
    EXPECT_EQ(printed.find("Write failed"), std::string::npos) << printed;
    EXPECT_EQ(module.counters().faults, 1u);
    EXPECT_EQ(valueOf(valueOf(run("release"))).as<std::string>(), "SIM 7.7.7");
}
