// The front panel's reader against the virtual module: the readings are the commands' in the
// quantity table's units, the identity comes once, a reader that must wait for the link says so
// and reads again once it has it, and a stop ends it also while it waits; the statements that
// the panel and its dialogs run; the version text of an image.
#include <gtest/gtest.h>

#include <memory>

#include "command_sim_fixture.h"
#include "eventually.h"
#include "prompt/panel_statements.h"
#include "tools/panel_readings.h"
#include "tools/upgrade_status.h"

namespace valdane::testing {
namespace {

class PanelReaderOnSim : public CommandsOnSim {
protected:
    std::unique_ptr<PanelReader> start() {
        PanelReader::Options options;
        options.period = std::chrono::milliseconds(20);
        options.waitShown = std::chrono::milliseconds(0);
        return std::make_unique<PanelReader>(std::shared_ptr<CommandContext>(&it, [](CommandContext*) {}), options);
    }
};

TEST_F(PanelReaderOnSim, ReadsTheQuantitiesAndTheIdentityOnce) {
    module.setRegister(reg::CTEMP, 0xF63C);  // -25.00 °C
    ASSERT_EQ(statusOf(run("channel", {Value(7LL)})), "OK");
    auto reader = start();
    ASSERT_TRUE(eventually([&] { return reader->snapshot().rounds >= 2; }));
    PanelSnapshot s = reader->snapshot();
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.answering) << s.problem;
    EXPECT_EQ(s.link, "COM51  9600 baud  direct  connected");
    EXPECT_EQ(s.values["ctemp"], -25.0);
    EXPECT_EQ(s.values["channel"], 7.0);
    EXPECT_EQ(s.values["oop"], intOf(run("oop")) / 100.0);
    EXPECT_EQ(s.values["lf"], realOf(run("lf")));
    EXPECT_EQ(s.values["statusF_FPWR"], 0.0);
    EXPECT_EQ(s.emission, (registerOf(run("resena"))->data() >> 3 & 1) != 0);
    EXPECT_EQ(s.serialNumber, "SIM0000001");
    EXPECT_EQ(s.model, "VSIM-1");
    EXPECT_EQ(s.firmware, "SIM 1.0.0");
    // Once read, the identity is not read again while the link stays.
    reader->requestStop();
    ASSERT_TRUE(eventually([&] { return reader->ended(); }));
    module.clearLog();
    reader = start();
    ASSERT_TRUE(eventually([&] { return reader->snapshot().rounds >= 3; }));
    reader->requestStop();
    ASSERT_TRUE(eventually([&] { return reader->ended(); }));
    unsigned identityReads = 0;
    for (const Frame& f : sent())
        if (f.address == reg::SERNO) ++identityReads;
    EXPECT_EQ(identityReads, 1u);
}

TEST_F(PanelReaderOnSim, WaitsForTheLinkSaysForWhatAndAStopEndsTheWait) {
    auto reader = start();
    ASSERT_TRUE(eventually([&] { return reader->snapshot().rounds >= 1; }));
    {
        std::lock_guard hold(it.linkLock());
        ASSERT_TRUE(eventually([&] { return reader->snapshot().waiting; }));
        EXPECT_EQ(reader->snapshot().waitingFor, "a statement or a script");
        {
            ITLA::BusyScope busy(it, "upgrade");
            EXPECT_EQ(reader->snapshot().waitingFor, "the upgrade");
        }
    }
    const std::uint64_t before = reader->snapshot().rounds;
    ASSERT_TRUE(eventually([&] { return reader->snapshot().rounds > before + 1 && !reader->snapshot().waiting; }));
    // Stopped while it waits for the link, it ends without getting it.
    std::lock_guard hold(it.linkLock());
    ASSERT_TRUE(eventually([&] { return reader->snapshot().waiting; }));
    reader->requestStop();
    EXPECT_TRUE(eventually([&] { return reader->ended(); }));
}

TEST_F(PanelReaderOnSim, AClosedLinkIsNotConnectedAndNothingIsRead) {
    it.disconnect();
    module.clearLog();
    auto reader = start();
    ASSERT_TRUE(eventually([&] { return reader->snapshot().rounds >= 2; }));
    EXPECT_FALSE(reader->snapshot().connected);
    EXPECT_EQ(reader->snapshot().link, "Not connected");
    EXPECT_TRUE(sent().empty());
}

TEST(PanelStatements, AreWhatAUserWouldType) {
    const std::pair<std::string, std::string> cases[] = {
        {prompt::connectStatement(3, std::nullopt), "it.connect(3)"},
        {prompt::connectStatement(1, 115200), "it.connect(1, 115200)"},
        {prompt::connectOrloStatement(2, 1, 3, 1), "it.connectOrlo(2, 1, 3, 1)"},
        {prompt::channelStatement(12), "it.channel(12)"},
        {prompt::powerStatement(13.5), "it.pwr(1350)  # 13.50 dBm"},
        {prompt::powerStatement(-0.05), "it.pwr(-5)  # -0.05 dBm"},
        {prompt::powerStatement(7.005), "it.pwr(701)  # 7.01 dBm"},
        {prompt::fineTuneStatement(-500), "it.ftf(-500)"},
        {prompt::emissionStatement(true), "it.resena(sena=1)"},
        {prompt::emissionStatement(false), "it.resena(sena=0)"},
        {prompt::upgradeStatement("/fw/it's.bin"), "it.upgrade('app', '/fw/it\\'s.bin')"},
    };
    for (const auto& [statement, expected] : cases) EXPECT_EQ(statement, expected);
}

TEST(PanelStatements, AnImagesVersionTextIsItsPrintableStartEndedByAZeroByte) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"MON 1\0body"s, "MON 1"},
        {"\0body"s, ""},               // no text
        {"MON 1 without an end"s, ""},  // no zero byte
        {"MO\x01N\0"s, ""},            // not printable
        {std::string(41, 'v') + '\0', ""},  // too long to be a version
    };
    for (const auto& [head, version] : cases) EXPECT_EQ(imageVersionText(head), version) << head;
}

}  // namespace
}  // namespace valdane::testing
