// The firmware upgrade step by step, against a scripted port that answers each frame or line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "commands/command_table.h"
#include "commands/firmware_upgrade.h"
#include "link/frame_codec.h"
#include "register_model/catalogue.h"
#include "scripted_port.h"
#include "temp_folder.h"
#include "test_timings.h"

using namespace valdane;
using namespace valdane::testing;

namespace {

constexpr unsigned kDlConfig = 0x14, kDlStatus = 0x15, kEar = 0x10;

// A reply frame as the controller's short reply line.
std::string line(const Bytes& frame) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x,%02X,%02x,%02X;", static_cast<unsigned char>(frame[0]),
                  static_cast<unsigned char>(frame[1]), static_cast<unsigned char>(frame[2]),
                  static_cast<unsigned char>(frame[3]));
    return buf;
}

struct Upgrade : ::testing::Test {
    std::shared_ptr<PortScript> script = std::make_shared<PortScript>();
    std::string printed;
    CommandContext it{[this](const std::string& s) { printed += s; }, scriptedOpener(script)};
    FirmwareUpgrade upgrade{it};
    valdane::testing::TempFolder folder;
    std::string tempFile(const std::string& name, const Bytes& content) {
        folder.write(name, content);
        return (folder / name).string();
    }
    std::string image = tempFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin",
                                 Bytes("\x12\x34\xAB\xCD\x7F", 5));

    Upgrade() {
        LinkTimings t = it.timings();
        t.upgrade_quiet_pause = std::chrono::milliseconds(0);
        t.upgrade_poll_pause = std::chrono::milliseconds(1);
        t.upgrade_run_pause = std::chrono::milliseconds(0);
        // A scripted line has its bytes at once or never: a controller's missing line costs 0.3 s.
        t.bridge_line_timeout = valdane::testing::shortTimings().bridge_line_timeout;
        it.setTimings(t);
    }
    ~Upgrade() override { std::filesystem::remove(image); }

    void direct() { it.connect(PortDesignation{3LL}, 9600); }
    // Answers for the steps around the image; `words` image frames answered OK in between.
    void answerAll(std::size_t words, unsigned check_status = 0, unsigned valid = 1) {
        script->respond({reply(kDlConfig, 2)});
        script->respond({reply(kDlConfig, 0x3001)});
        for (std::size_t i = 0; i < words; ++i) script->respond({reply(kEar, 0)});
        script->respond({reply(kDlConfig, 4)});
        script->respond({reply(kDlConfig, 0x10, check_status)});
        script->respond({reply(kDlStatus, valid)});
        script->respond({reply(kDlConfig, 0x320)});
    }
    // The frames written, 4 bytes each, as hex words "61140002".
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + 4 <= script->written.size(); i += 4) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08X", frameValue(std::string_view(script->written).substr(i, 4)));
            out.push_back(buf);
        }
        return out;
    }
};

}  // namespace

TEST_F(Upgrade, WorkedExampleSendsEveryStepInOrder) {
    direct();
    answerAll(3);
    EXPECT_EQ(upgrade.run(image), "Init_Run OK");
    const std::vector<std::string> expected = {"61140002", "61143001", "41101234", "0110ABCD", "81107F00",
                                               "01140004", "51140010", "40150000", "51140320"};
    EXPECT_EQ(frames(), expected);
    EXPECT_EQ(printed.rfind("Seconds elapsed ", 0), 0u) << printed;
    EXPECT_EQ(it.toModulePacket()->registerNumber(), kDlConfig);  // image frames leave the last frames alone
}

TEST_F(Upgrade, StepFailuresEndWithTheirTexts) {
    struct Case {
        const char* name;
        std::vector<Chunks> answers;
        std::string result;
        std::size_t frames_sent;
    };
    const std::string ok_image = reply(kEar, 0);
    const Case cases[] = {
        {"abort XE", {{reply(kDlConfig, 0, 1)}}, "Abrt XE", 1},
        {"done CP", {{reply(kDlConfig, 2)}, {reply(kDlConfig, 0)}, {ok_image}, {ok_image}, {ok_image},
                     {reply(kDlConfig, 4, 3)}}, "Done CP", 6},
        {"check XE", {{reply(kDlConfig, 2)}, {reply(kDlConfig, 0)}, {ok_image}, {ok_image}, {ok_image},
                      {reply(kDlConfig, 4)}, {reply(kDlConfig, 0, 1)}}, "Init_Check XE", 7},
        {"not valid", {{reply(kDlConfig, 2)}, {reply(kDlConfig, 0)}, {ok_image}, {ok_image}, {ok_image},
                       {reply(kDlConfig, 4)}, {reply(kDlConfig, 0)}, {reply(kDlStatus, 2)}}, "dlStatus invalid", 8},
        // A module busy with its new image stays silent at DLSTATUS (the filler names NOP), or
        // answers for another register: neither says that the image is valid.
        {"DLSTATUS silent", {{reply(kDlConfig, 2)}, {reply(kDlConfig, 0)}, {ok_image}, {ok_image}, {ok_image},
                             {reply(kDlConfig, 4)}, {reply(kDlConfig, 0)}, {}}, "dlStatus invalid", 8},
        {"DLSTATUS for DLCONFIG", {{reply(kDlConfig, 2)}, {reply(kDlConfig, 0)}, {ok_image}, {ok_image}, {ok_image},
                                   {reply(kDlConfig, 4)}, {reply(kDlConfig, 0)}, {reply(kDlConfig, 1)}},
         "dlStatus invalid", 8},
    };
    for (const Case& c : cases) {
        direct();
        script->written.clear();
        for (const Chunks& a : c.answers) script->respond(a);
        EXPECT_EQ(upgrade.run(image), c.result) << c.name;
        EXPECT_EQ(frames().size(), c.frames_sent) << c.name;
        script->responses.clear();
    }
    EXPECT_EQ(upgrade.run("/nonexistent/valdane.bin"), "Aborting. File not found");
    EXPECT_EQ(upgrade.run(std::filesystem::temp_directory_path().string()), "Aborting. File not found");
    EXPECT_THROW(FirmwareUpgrade::checkTarget("boot"), ValueError);
    EXPECT_THROW(FirmwareUpgrade::checkTarget("applications"), ValueError);
    for (const char* target : {"app", "Application", ""}) EXPECT_NO_THROW(FirmwareUpgrade::checkTarget(target));
}

// Every image word's reply is checked as a transaction's would be: XE, no reply at all (which must
// not pass on the filler bytes), a wrong checksum, a reply for another register and the
// communication-error bit are failed writes, printed with their bytes, and the upgrade goes on. A
// stray byte after a good reply is dropped before the next frame instead of shifting every later
// reply by a byte.
TEST_F(Upgrade, EveryImageWordReplyIsCheckedWholeAndTheUpgradeGoesOn) {
    const std::string seven_words = tempFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                               "_seven.bin",
                                           Bytes(14, '\0'));
    direct();
    std::string bad_checksum = reply(kEar, 0);
    bad_checksum[0] = static_cast<char>(bad_checksum[0] ^ 0x30);
    script->respond({reply(kDlConfig, 2)});
    script->respond({reply(kDlConfig, 0, 1)});  // announce XE: proceed
    script->respond({reply(kEar, 0x1234, 1)});  // XE
    script->respond({});                        // no reply
    script->respond({bad_checksum});
    script->respond({reply(0x11, 0)});           // the reply of another register
    script->respond({reply(kEar, 0, 0, true)});  // communication error
    script->respond({reply(kEar, 0), "\xA5"});   // fine, and a stray byte after it
    script->respond({reply(kEar, 0)});
    script->respond({reply(kDlConfig, 4)});
    script->respond({reply(kDlConfig, 0x10)});
    script->respond({reply(kDlStatus, 1)});
    script->respond({reply(kDlConfig, 0x320, 1)});
    EXPECT_EQ(upgrade.run(seven_words), "Init_Run XE");
    std::filesystem::remove(seven_words);
    const std::string expected = "Did not receive expected response from monitor; Proceeding for now;\n"
                                 "Write failed 0 ['0x41', '0x10', '0x12', '0x34']\n" +
                                 std::string(ITLA::kNoData) +
                                 "\nWrite failed 2 (no reply)\n"
                                 "Write failed 4 ['0x20', '0x10', '0x0', '0x0']\n"
                                 "Write failed 6 ['0x0', '0x11', '0x0', '0x0']\n"
                                 "Write failed 8 ['0x98', '0x10', '0x0', '0x0']\n";
    EXPECT_EQ(printed.substr(0, expected.size()), expected) << printed;
    EXPECT_EQ(printed.find("Write failed 1"), std::string::npos) << printed;  // neither 10 nor 12
}

// A module that stops answering in mid-image is given up after a run of silent words, with a text
// that says what state the module may be in; the steps after the image are not sent.
TEST_F(Upgrade, AModuleThatStopsAnsweringEndsTheUpgrade) {
    const std::string image16 = tempFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                             "_16.bin",
                                         Bytes(32, '\x11'));
    direct();
    script->respond({reply(kDlConfig, 2)});
    script->respond({reply(kDlConfig, 0x3001)});
    script->respond({reply(kEar, 0x1111)});  // then nothing more
    const std::optional<std::string> text = upgrade.run(image16);
    std::filesystem::remove(image16);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("Aborting. The module stopped answering: 10 image words in a row got no reply (the last at "
                          "byte offset 20). The download is incomplete and the module may be without working firmware",
                          0),
              0u)
        << *text;
    EXPECT_EQ(frames().size(), 2u + 11u);
    EXPECT_EQ(printed.find("Seconds elapsed"), std::string::npos);
}

TEST_F(Upgrade, PendingCheckPollsNopAndIsBounded) {
    direct();
    script->respond({reply(kDlConfig, 2)});
    script->respond({reply(kDlConfig, 0x3001)});
    for (int i = 0; i < 3; ++i) script->respond({reply(kEar, 0)});
    script->respond({reply(kDlConfig, 4)});
    script->respond({reply(kDlConfig, 0x0100, 3)});  // CP, pending flag 0x01
    script->respond({reply(0, 0x0110)});             // still pending
    // Replies that say nothing about the check: it is still pending for them.
    script->respond({});                             // silent (the filler reply reads pending 0)
    script->respond({reply(0, 0x0010, 1)});          // XE
    script->respond({reply(0, 0x0010, 0, true)});    // communication error
    script->respond({reply(0x01, 0x0000)});          // the reply of another register
    std::string garbled = reply(0, 0x0010);
    garbled[0] = static_cast<char>(garbled[0] ^ 0x40);
    script->respond({garbled});                      // wrong checksum
    script->respond({reply(0, 0x0210)});             // another flag: not ours
    script->respond({reply(kDlStatus, 1)});
    script->respond({reply(kDlConfig, 0x320)});
    EXPECT_EQ(upgrade.run(image), "Init_Run OK");
    EXPECT_EQ(frames().at(8), "00000000");
    EXPECT_EQ(frames().size(), 16u);  // 7 NOPs

    // A check that never ends is given up after the limit.
    LinkTimings t = it.timings();
    t.upgrade_check_limit = std::chrono::milliseconds(50);
    it.setTimings(t);
    script->written.clear();
    script->respond({reply(kDlConfig, 2)});
    script->respond({reply(kDlConfig, 0x3001)});
    for (int i = 0; i < 3; ++i) script->respond({reply(kEar, 0)});
    script->respond({reply(kDlConfig, 4)});
    script->respond({reply(kDlConfig, 0x0100, 3)});
    for (int i = 0; i < 1000; ++i) script->respond({reply(0, 0x0100)});
    const auto text = upgrade.run(image);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("Init_Check timed out", 0), 0u) << *text;
}

TEST_F(Upgrade, ThroughTheBridgeTheControllerIsQuietAndNeverLeftQuiet) {
    script->respond({"OK;"});
    it.connectOrlo(PortDesignation{4LL}, 1LL, 1LL, 1LL);

    // The controller does not confirm: nothing is sent to the unit, but it may have heard the
    // line, so "quiet 0;" follows; that answer lost too gives a warning.
    for (const Chunks& answer : {Chunks{"what?;"}, Chunks{}}) {
        script->written.clear();
        printed.clear();
        script->respond(answer);
        script->respond({"Quiet off;"});
        EXPECT_EQ(upgrade.run(image), std::nullopt);
        EXPECT_EQ(printed, "Quiet could not be turned on\n");
        EXPECT_EQ(script->written, "quiet 1;quiet 0;");
    }
    script->written.clear();
    printed.clear();
    EXPECT_EQ(upgrade.run(image), std::nullopt);
    EXPECT_EQ(printed.rfind("Quiet could not be turned on\nQuiet could not be turned off\nThe chassis controller did "
                            "not confirm \"quiet 0;\" and may still be quiet",
                            0),
              0u)
        << printed;
    EXPECT_EQ(script->written, "quiet 1;quiet 0;");
    printed.clear();

    // The whole sequence as lines.
    script->written.clear();
    script->respond({"Quiet on;"});
    for (const Bytes& r : {reply(kDlConfig, 2), reply(kDlConfig, 0x3001), reply(kEar, 0x1234), reply(kEar, 0xABCD),
                           reply(kEar, 0x7F00), reply(kDlConfig, 4), reply(kDlConfig, 0x10), reply(kDlStatus, 1),
                           reply(kDlConfig, 0x320)})
        script->respond({line(r)});
    script->respond({"Quiet off;"});
    EXPECT_EQ(upgrade.run(image), "Init_Run OK");
    EXPECT_EQ(script->written,
              "quiet 1;byp 1,1,1,1,14,00,02;byp 1,1,1,1,14,30,01;byp 1,1,1,1,10,12,34;byp 1,1,1,1,10,ab,cd;"
              "byp 1,1,1,1,10,7f,00;byp 1,1,1,1,14,00,04;byp 1,1,1,1,14,00,10;byp 1,1,1,0,15,00,00;"
              "byp 1,1,1,1,14,03,20;quiet 0;");

    // A failure text or an error on the way: "quiet 0;" still goes out.
    script->written.clear();
    script->responses.clear();
    script->respond({"Quiet on;"});
    script->respond({line(reply(kDlConfig, 2))});
    script->respond({line(reply(kDlConfig, 0x3001))});
    script->respond({"garbage;"});
    script->respond({"Quiet off;"});
    EXPECT_THROW(upgrade.run(image), UsageError);
    EXPECT_EQ(script->written.substr(script->written.size() - 8), "quiet 0;");

    script->written.clear();
    script->respond({"Quiet on;"});
    script->respond({line(reply(kDlConfig, 2, 1))});
    script->respond({"Quiet off;"});
    EXPECT_EQ(upgrade.run(image), "Abrt XE");
    EXPECT_EQ(script->written, "quiet 1;byp 1,1,1,1,14,00,02;quiet 0;");

    // "quiet 0;" not confirmed after a whole upgrade: the upgrade's own result stands, with a warning.
    script->written.clear();
    printed.clear();
    script->respond({"Quiet on;"});
    for (const Bytes& r : {reply(kDlConfig, 2), reply(kDlConfig, 0x3001), reply(kEar, 0x1234), reply(kEar, 0xABCD),
                           reply(kEar, 0x7F00), reply(kDlConfig, 4), reply(kDlConfig, 0x10), reply(kDlStatus, 1),
                           reply(kDlConfig, 0x320)})
        script->respond({line(r)});
    script->respond({});
    EXPECT_EQ(upgrade.run(image), "Init_Run OK");
    EXPECT_EQ(printed.rfind("Quiet could not be turned off\nThe chassis controller did not confirm", 0), 0u) << printed;
    EXPECT_NE(printed.find("\nSeconds elapsed "), std::string::npos) << printed;
    EXPECT_EQ(script->written.substr(script->written.size() - 8), "quiet 0;");
}

// Only a regular file of 1 byte to the size limit is an image: for anything else nothing is sent,
// directly or through the controller (which is not even asked to be quiet). An empty image would
// otherwise be "upgraded" by no words, and a module that still holds a valid image would run it.
TEST_F(Upgrade, FilesThatAreNoImageSendNothing) {
    const std::string empty = tempFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                           "_empty.bin",
                                       Bytes());
    const std::string large = empty + ".large";
    std::ofstream(large, std::ios::binary).close();
    std::filesystem::resize_file(large, FirmwareUpgrade::kMaxImageBytes + 1);
    const std::string fifo = empty + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it would block

    for (const bool bridge : {false, true}) {
        if (bridge) {
            script->respond({"OK;"});
            it.connectOrlo(PortDesignation{4LL}, 1LL, 1LL, 1LL);
        } else {
            direct();
        }
        script->written.clear();
        answerAll(0);  // a module that would report the image valid
        EXPECT_EQ(upgrade.run(empty), FirmwareUpgrade::kEmptyImage);
        for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/proc/self/mem")})
            EXPECT_EQ(upgrade.run(path), "Aborting. File not found") << path;
        try {
            upgrade.run(large);
            ADD_FAILURE() << "an image over the limit was read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errnum, EFBIG);
            EXPECT_EQ(error.reason, "Firmware image larger than 16 MiB");
        }
        EXPECT_EQ(script->written, "") << (bridge ? "bridge" : "direct");
        EXPECT_EQ(printed, "");
        script->responses.clear();
    }
    for (const std::string& path : {empty, large, fifo}) std::filesystem::remove(path);
}
