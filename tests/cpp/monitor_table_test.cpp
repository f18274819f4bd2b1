// The quantity table, the sample ring, the CSV file of a monitor, and the fair link lock.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "eventually.h"
#include "link/fair_lock.h"
#include "temp_folder.h"
#include "tools/quantities.h"
#include "tools/sample_table.h"

namespace valdane {
namespace {

using testing::TempFolder;

TEST(QuantityTable, NamesUnitsAndScales) {
    struct Row {
        const char* name;
        const char* unit;
        double raw_per_unit;
        int decimals;  // the module's resolution: 0.01 dBm, 1 MHz = 0.000001 THz
        QuantityShape shape;
    };
    const Row rows[] = {
        {"oop", "dBm", 100, 2, QuantityShape::Number},  {"ctemp", "°C", 100, 2, QuantityShape::Number},
        {"lf", "THz", 1, 6, QuantityShape::Number},     {"pwr", "dBm", 100, 2, QuantityShape::Number},
        {"currents", "mA", 10, 1, QuantityShape::List}, {"temps", "°C", 100, 2, QuantityShape::List},
        {"statusF", "", 1, 0, QuantityShape::Flags},    {"statusW", "", 1, 0, QuantityShape::Flags},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Quantity* q = findQuantity(r.name);
        ASSERT_NE(q, nullptr);
        EXPECT_STREQ(q->unit, r.unit);
        EXPECT_EQ(q->raw_per_unit, r.raw_per_unit);
        EXPECT_EQ(q->decimals, r.decimals);
        EXPECT_EQ(q->shape, r.shape);
        for (const Column& c : columnsOf(*q, 2)) EXPECT_EQ(c.decimals, r.decimals) << c.name;
        // The quantity is its command's row: the help line that states the module's units agrees.
        ASSERT_NE(q->command, nullptr);
        EXPECT_EQ(q->command->name, r.name);
        if (r.raw_per_unit != 1) {
            EXPECT_NE(q->command->help.find("*" + std::to_string(static_cast<int>(r.raw_per_unit))), std::string::npos)
                << q->command->help;
        }
    }
}

TEST(QuantityTable, UnknownOrRepeatedNamesAreRefusedWithTheKnownNames) {
    try {
        quantitiesNamed({"oop", "power"});
        FAIL() << "no error";
    } catch (const ValueError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("'power'"), std::string::npos) << text;
        for (const Quantity& q : quantityTable()) EXPECT_NE(text.find(q.name), std::string::npos) << q.name;
    }
    EXPECT_THROW(quantitiesNamed({"oop", "oop"}), ValueError);
    EXPECT_THROW(quantitiesNamed({}), ValueError);
}

TEST(QuantityTable, ColumnsOfListsAndFlags) {
    const auto currents = columnsOf(*findQuantity("currents"), 3);
    ASSERT_EQ(currents.size(), 3u);
    EXPECT_EQ(currents[0].name, "currents_1");
    EXPECT_EQ(currents[2].name, "currents_3");
    EXPECT_EQ(currents[2].unit, "mA");
    const auto flags = columnsOf(*findQuantity("statusF"), 0);
    ASSERT_EQ(flags.size(), 16u);
    EXPECT_EQ(flags.front().name, "statusF_SRQ");
    EXPECT_EQ(flags[5].name, "statusF_FFREQ");
    EXPECT_EQ(flags.back().name, "statusF_FPWRL");
}

TEST(SampleRing, KeepsTheLastSamplesInOrderAndCountsAll) {
    SampleRing ring(3);
    for (int i = 1; i <= 5; ++i) ring.push({{}, {double(i)}, {}});
    const auto kept = ring.snapshot();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(*kept[0].values[0], 3);
    EXPECT_EQ(*kept[2].values[0], 5);
    EXPECT_EQ(ring.total(), 5u);
    EXPECT_EQ(ring.size(), 3u);
}

// A chart takes the samples of its window before the newest one, and thins a long window to the
// points it asks for without losing a spike, a flag set for one sample, or a run of failed reads.
TEST(SampleRing, AChartWindowIsTheRecentSamplesThinnedWithoutLosingExtremes) {
    using namespace std::chrono;
    SampleRing ring(2000);
    EXPECT_EQ(chartWindow(ring, 600, {0}, 100).samples, 0u);
    const auto t0 = system_clock::time_point(seconds(1'700'000'000));
    const auto at = [&](int i) { return duration<double>((t0 + milliseconds(10 * i)).time_since_epoch()).count(); };
    for (int i = 0; i < 1500; ++i) {
        const std::optional<double> value = i == 1000 ? 99.0 : i == 1100 ? -99.0 : 5.0;
        const std::optional<double> flag = i == 1234 ? 1.0 : 0.0;
        const std::optional<double> failing = i >= 1300 ? std::nullopt : std::optional<double>(5.0);
        ring.push({t0 + milliseconds(10 * i), {value, flag, failing}, {}});
    }
    // The last 3 s: samples 1199 to 1499, fewer than the points asked for, each as it is.
    const ChartWindow recent = chartWindow(ring, 3.0, {1, 0}, 1000);
    ASSERT_EQ(recent.samples, 301u);
    ASSERT_EQ(recent.times.size(), 301u);
    EXPECT_EQ(recent.times.front(), at(1199));
    EXPECT_EQ(recent.times.back(), at(1499));
    ASSERT_EQ(recent.values.size(), 2u);
    EXPECT_EQ(recent.values[0][1234 - 1199], 1.0);
    EXPECT_EQ(recent.values[0][1233 - 1199], 0.0);
    EXPECT_EQ(recent.values[1][0], 5.0);

    // All 1500 samples thinned to 100 points.
    const ChartWindow all = chartWindow(ring, 600, {0, 1, 2}, 100);
    EXPECT_EQ(all.samples, 1500u);
    ASSERT_EQ(all.times.size(), 100u);
    EXPECT_EQ(all.times.front(), at(0));
    EXPECT_EQ(all.times.back(), at(1499));
    EXPECT_TRUE(std::is_sorted(all.times.begin(), all.times.end()));
    for (const auto& v : all.values) ASSERT_EQ(v.size(), 100u);
    EXPECT_EQ(*std::max_element(all.values[0].begin(), all.values[0].end()), 99.0);
    EXPECT_EQ(*std::min_element(all.values[0].begin(), all.values[0].end()), -99.0);
    EXPECT_EQ(std::count(all.values[1].begin(), all.values[1].end(), 1.0), 1);
    EXPECT_EQ(all.values[2].front(), 5.0);
    EXPECT_TRUE(std::isnan(all.values[2].back()));
}

TEST(SampleText, NumbersAndTimestamps) {
    EXPECT_EQ(numberText(-200 / 100.0), "-2");
    EXPECT_EQ(numberText(1234 / 100.0), "12.34");
    EXPECT_EQ(numberText(193 + 1000 / 10000.0), "193.1");
    EXPECT_EQ(numberText(NAN), "");
    // The sum of the frequency registers carries binary noise; at the module's 1 MHz it has none.
    EXPECT_EQ(numberText(atResolution(191 + 7000 / 10000.0 + 5 / 1000000.0, 6)), "191.700005");
    EXPECT_EQ(numberText(atResolution(191.69999600000003, 6)), "191.699996");
    EXPECT_EQ(numberText(atResolution(10.1 + 0.2, 2)), "10.3");
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1766000000123LL));
    EXPECT_TRUE(std::regex_match(isoTimestamp(t), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.123[+-]\d\d:\d\d)")))
        << isoTimestamp(t);
}

TEST(CsvLog, HeaderWithUnitsOneRowPerSampleAndEmptyCells) {
    TempFolder dir;
    const std::string path = (dir / "run.csv").string();
    const std::vector<Column> columns{{"oop", "dBm"}, {"currents_1", "mA"}, {"statusF_SRQ", ""}};
    {
        CsvLog log(path, columns, false);
        const auto t = std::chrono::system_clock::now();
        log.write({t, {12.5, std::nullopt, 1.0}, "currents: XE"});
        log.write({t, {-3.0, 41.5, 0.0}, "lf: a, \"quoted\" reason"});
        // Each row is in the file as soon as it is written, before the log is closed.
        const std::string text = dir.read("run.csv");
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "time,oop [dBm],currents_1 [mA],statusF_SRQ,status");
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"([0-9T:.+-]+,12\.5,,1,currents: XE)"))) << lines[1];
        EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"([0-9T:.+-]+,-3,41\.5,0,"lf: a, ""quoted"" reason")")))
            << lines[2];
    }
}

TEST(CsvLog, KeepsAnExistingFileUnlessToldToOverwrite) {
    TempFolder dir;
    dir.write("run.csv", "precious\n");
    const std::string path = (dir / "run.csv").string();
    try {
        CsvLog log(path, {{"oop", "dBm"}}, false);
        FAIL() << "overwrote";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errnum, EEXIST);
        EXPECT_NE(e.reason.find("overwrite=True"), std::string::npos);
    }
    EXPECT_EQ(dir.read("run.csv"), "precious\n");
    { CsvLog log(path, {{"oop", "dBm"}}, true); }
    EXPECT_EQ(dir.read("run.csv"), "time,oop [dBm],status\n");
    EXPECT_THROW(CsvLog((dir / "no-such-folder" / "run.csv").string(), {}, false), FileError);
}

// Only a regular file is a CSV file: a FIFO (whose open would wait for a reader for ever), a
// device or a folder is refused at once and left as it was; a name that names no file is an
// error of use.
TEST(CsvLog, OnlyARegularFileIsWrittenAndABadNameIsRefused) {
    TempFolder dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        int errnum;
        const char* reason;
    } refused[] = {
        {fifo, 0, "Not a regular file (a FIFO)"},
        {"/dev/null", 0, "Not a regular file (a character device)"},
        {dir.path().string(), EISDIR, "Is a directory"},
    };
    for (const auto& c : refused) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(c.path + (overwrite ? " overwrite" : ""));
            // Run where a hang cannot stop the test: an open that waits fails it here.
            auto made = std::async(std::launch::async, [&] { CsvLog log(c.path, {{"oop", "dBm"}}, overwrite); });
            ASSERT_EQ(made.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the open waited";
            try {
                made.get();
                ADD_FAILURE() << "written";
            } catch (const FileError& e) {
                EXPECT_EQ(e.errnum, c.errnum);
                EXPECT_EQ(e.reason.rfind(c.reason, 0), 0u) << e.reason;
                EXPECT_EQ(e.path, c.path);
            }
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    for (const std::string& bad : {std::string(), (dir / "run").string() + std::string(1, '\0') + ".csv"}) {
        EXPECT_THROW(CsvLog::checkName(bad), ValueError);
        EXPECT_THROW(CsvLog(bad, {}, true), ValueError);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "run"));
}

// A full disk takes part of a row and then refuses the rest: the file is cut back to its last
// whole row, and every later row fails as well. The size limit of a process (RLIMIT_FSIZE, with
// SIGXFSZ ignored) refuses writes as a full disk does, first in part and then with EFBIG; it is
// set in a child process of its own, so that nothing else of the tests meets it; the child's exit
// status says what it found (0: the file ends with the third whole row).
TEST(CsvLog, AFullDiskLeavesTheFileAtItsLastWholeRow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder dir;
    const std::string path = (dir / "full.csv").string();
    const std::vector<Column> columns{{"oop", "dBm"}, {"ctemp", "°C"}};
    const std::string header = CsvLog::headerLine(columns);
    const Sample sample{std::chrono::system_clock::now(), {12.5, 35.25}, ""};
    const std::string row = CsvLog::rowLine(sample);
    const std::size_t limit = header.size() + 3 * row.size() + row.size() / 2;
    const auto fillTheDisk = [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) std::_Exit(10);
        CsvLog log(path, columns, false);
        int written = 0;
        try {
            for (; written < 10; ++written) log.write(sample);
            std::_Exit(11);
        } catch (const FileError& e) {
            if (e.errnum != EFBIG || e.path != path) std::_Exit(12);
        }
        try {
            log.write(sample);
            std::_Exit(13);
        } catch (const FileError&) {
        }
        if (written != 3) std::_Exit(14);
        std::_Exit(dir.read("full.csv") == header + row + row + row ? 0 : 15);
    };
    EXPECT_EXIT(fillTheDisk(), ::testing::ExitedWithCode(0), "");
}

using testing::eventually;

TEST(FairLinkLock, AWaitingThreadGoesBeforeTheHoldersNextRequest) {
    FairLinkLock lock;
    std::vector<char> order;
    lock.lock();
    lock.lock();  // re-entrant
    std::thread other([&] {
        std::lock_guard g(lock);
        order.push_back('B');
    });
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    EXPECT_FALSE([&] {
        // A try from a third thread does not overtake the waiting one.
        bool got = false;
        std::thread([&] { got = lock.try_lock(); if (got) lock.unlock(); }).join();
        return got;
    }());
    lock.unlock();
    lock.unlock();
    lock.lock();  // relocking at once: the waiting thread has gone first
    order.push_back('A');
    lock.unlock();
    other.join();
    EXPECT_EQ(order, (std::vector<char>{'B', 'A'}));
}

TEST(FairLinkLock, AWaitGivesUpWhenAskedAndCountsTheExchangesItWaited) {
    FairLinkLock lock;
    std::atomic<bool> give_up{false};
    lock.lock();
    bool got = true;
    std::thread waiter([&] { got = lock.lockUnless([&] { return give_up.load(); }); });
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    give_up = true;
    lock.wake();
    waiter.join();
    EXPECT_FALSE(got);
    EXPECT_EQ(lock.waiting(), 0u);

    std::uint64_t waited = 99;
    std::thread counted([&] {
        std::lock_guard g(lock);
        waited = FairLinkLock::lastWaitExchanges();
    });
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    lock.countExchange();
    lock.countExchange();
    lock.unlock();
    counted.join();
    EXPECT_EQ(waited, 2u);
}

}  // namespace
}  // namespace valdane
